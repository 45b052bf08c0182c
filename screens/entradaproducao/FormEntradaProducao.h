#pragma once

#include "app/MDAppForm.h"

#include <memory>

class BarcodeField;
class QModelIndex;
class TEntradaProducaoDados;

namespace Ui {
class TFormEntradaProducao;
}

// "Entrada de Produção": the entry programming of the working context's line,
// process and date; reading raw-material labels into the selected order; the
// order's read labels; reversal of one label; the order's label printed by the
// server. The rules live in TEntradaProducaoDados; this class binds widgets.
class TFormEntradaProducao : public TMDAppForm
{
    Q_OBJECT
public:
    explicit TFormEntradaProducao(QWidget *parent = nullptr);
    ~TFormEntradaProducao() override;

    void FormShow() override;
    TEntradaProducaoDados &Dados() const { return *m_dados; }

private:
    void btnFecharClick();
    void btnAtualizarClick();
    void lviProgramacaoEntradaItemClick(const QModelIndex &item);
    void TabControlClientChange(int index);
    void btnAdicionaEtiquetaClick();
    void lbiEntradaRegistradaClick();
    void btnEntradaVoltarClick();
    void lbiMenuAtualizaDadosClick();
    void lbiMenuEstornaUltimoClick();
    void lbiMenuEstornaEtiquetaClick();
    void lbiMenuImprimeEtiquetaClick();
    void lbiMenuSelecionaImpressoraClick();
    void btnLocalizarEtiquetaEstornoClick();
    void btnEstornarClick();
    void btnEstornoVoltarClick();

    void connectHandlers();
    void applyStyle();
    void preencherProgramacao();
    void ligaListas();
    void mostrarEntrada();
    void mostrarUltimaEtiqueta();
    void mostrarEstorno();

    std::unique_ptr<Ui::TFormEntradaProducao> ui;
    std::unique_ptr<TEntradaProducaoDados> m_dados;
    BarcodeField *m_codBar = nullptr;
    BarcodeField *m_codBarEstorno = nullptr;
};
