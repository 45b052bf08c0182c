#pragma once

#include "app/MDAppForm.h"

#include <functional>
#include <memory>

class BarcodeField;
class TApontamentoColetaAmostraDados;

namespace Ui {
class TFormApontamentoColetaAmostra;
}

// "Apontamento Coleta de Amostra": records that the sample set aside for a pre-label was
// collected (tbMain), and undoes such a record (tbEstorno). The rules live in
// TApontamentoColetaAmostraDados; this class binds widgets.
class TFormApontamentoColetaAmostra : public TMDAppForm
{
    Q_OBJECT
public:
    explicit TFormApontamentoColetaAmostra(QWidget *parent = nullptr);
    ~TFormApontamentoColetaAmostra() override;

    void FormShow() override;
    TApontamentoColetaAmostraDados &Dados() const { return *m_dados; }

private:
    void TabControlClientChange(int index);
    void btnLocalizaEtiquetaApontamentoClick();
    void ActConfirmarExecute();
    void ActEstornarExecute();
    void btnlocalizaEtiquetaEstornoClick();
    void btnEstornarClick();
    void Button3Click();
    void btnVoltarClick();

    void connectHandlers();
    void layoutForFormFactor();
    void CarregaDadosIniciais();
    void CarregaDadosEstorno();
    void limpaApontamento();
    void limpaEstorno();
    void mostrarDetalhes();
    // A Yes/No question about the action of `button`, which stays disabled while it is open.
    void pergunta(const QString &texto, QAbstractButton *button, std::function<void()> onYes,
                  std::function<void()> onNo);

    std::unique_ptr<Ui::TFormApontamentoColetaAmostra> ui;
    std::unique_ptr<TApontamentoColetaAmostraDados> m_dados;
    BarcodeField *m_codBar = nullptr;
    BarcodeField *m_codBarEstorno = nullptr;
};
