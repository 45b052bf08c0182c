#pragma once

#include "app/MDAppForm.h"

#include <memory>

class BarcodeField;
class QModelIndex;
class TEntradaInsumoReastreadoDados;

namespace Ui {
class TFormEntradaInsumoReastreado;
}

// "Entrada Insumos Rastreados": the inputs programmed for the plans of the working context's
// line, process and date; entries of an input read from its lot labels with the quantity the
// screen proposes; the registered entries; undo of the latest one. The rules live in
// TEntradaInsumoReastreadoDados; this class binds widgets.
//
// The registered entries are fetched in the background (the server call only; the table is
// loaded on the main thread). While that refresh or an undo is under way, the actions that
// read those entries or write new ones are disabled.
class TFormEntradaInsumoReastreado : public TMDAppForm
{
    Q_OBJECT
public:
    explicit TFormEntradaInsumoReastreado(QWidget *parent = nullptr);
    ~TFormEntradaInsumoReastreado() override;

    void FormShow() override;
    TEntradaInsumoReastreadoDados &Dados() const { return *m_dados; }
    // A refresh of the registered entries is under way.
    bool Atualizando() const { return m_atualizando; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void btnFecharClick();
    void btnAtualizarClick();
    void lviProgramacaoEntradaInsumosRastreadosItemClick(const QModelIndex &item);
    void TabControlClientChange(int index);
    void Button1Click();
    void Button3Click();
    void btnLeituraInsumosRastreadosCodBarClick();
    void edtEntradaInsumoRastreadoCodBarEdited();
    void edtLeituraInsumosRastreadosQtdeExit();
    void actConfirmarExecute();
    void actEstornarUltimaExecute();
    void actItensRegistradosExecute();
    void actProdutoExecute();

    void connectHandlers();
    void layoutForFormFactor();
    void ligaListas();
    void AtualizaDados();
    void mostrarEntrada();
    void mostrarUltimaEntrada();
    void mostrarProduto();
    void atualizaAcoes();

    std::unique_ptr<Ui::TFormEntradaInsumoReastreado> ui;
    std::unique_ptr<TEntradaInsumoReastreadoDados> m_dados;
    BarcodeField *m_codBar = nullptr;
    QWidget *m_abaAnterior = nullptr;
    bool m_atualizando = false;
};
