#pragma once

#include "app/MDAppForm.h"
#include "screens/producaocarnecomosso/ConfirmacaoCarneComOsso.h"

#include <memory>

class BarcodeField;
class QButtonGroup;
class QModelIndex;
class TMultiView;
class TProducaoCarneComOssoDados;
class WeighingStation;
class WeightDisplay;

namespace Ui {
class FormProducaoCarneComOssoOrdens;
class FormProducaoCarneComOssoOrdem;
class FormProducaoCarneComOssoProducao;
class FormProducaoCarneComOssoEstorno;
class FormProducaoCarneComOssoPesagem;
}

// "Produção Carne com Osso": the bone-in orders of the working context's line, process and
// date; an order's summary with its action menu (reversal, printer choice); the production
// tab, where origin labels are read in one of three modes, a cut mix is chosen and its
// derived products listed (the origin piece weighed on the panel for a virtual mix); and
// the reversal of a consumed origin label. The rules live in TProducaoCarneComOssoDados;
// this class binds widgets.
class TFormProducaoCarneComOsso : public TMDAppForm
{
    Q_OBJECT
public:
    explicit TFormProducaoCarneComOsso(QWidget *parent = nullptr);
    ~TFormProducaoCarneComOsso() override;

    void FormShow() override;
    QString SaidaPendente() const override;
    TProducaoCarneComOssoDados &Dados() const { return *m_dados; }
    WeighingStation &Estacao() const { return *m_estacao; }

    // Whether the production tab is reset completely when next entered.
    bool FReset = false;

private:
    void btnFecharClick();
    void btnAtualizarClick();
    void lviProducaoCCOItemClick(const QModelIndex &item);
    void TabControlClientChange(int index);
    void lbiProduzirClick();
    void lbiMenuEstornarClick();
    void lbiMenuSelecionarImpressoraClick();
    void lbiEnderecamentoClick();
    void btnBuscarOrigemClick();
    void lbiLeiurasClick();
    void lbiMixCortesClick();
    void lviDerivadosItemClick(const QModelIndex &item);
    void btnDesfazerClick();
    void btnConfirmarClick();
    void btnCapturarPesoClick();
    void btnPesagemVoltarClick();
    void btnReimprimirClick();
    void pesagemAutomatica();
    void novoPallet(int recNo);
    void ModoClick(int id);
    void btnLocalizarEstornoClick();
    void btnEstornarClick();
    void btnEstornoVoltarClick();
    void MultiViewSearchHidden();

    void connectHandlers();
    void ligaListas();
    void confirma(TConfirmacaoCarneComOsso::TTrabalho trabalho, bool pesoNaBalanca);
    void desfazPendente();
    void fimDaEscrita();
    QString textoEtiquetasPendentes() const;
    void abrePesquisa(class TFDMemTable &table, const QString &field, const QString &title);
    void selecionaDerivado(int recNo);
    void abrirPesagem();
    void iniciarPesagemVirtual();
    void mostrarOrdem();
    void mostrarProducao();
    void mostrarEstorno();
    void mostrarPesagem();
    void atualizaConfirmar();
    void focoNaTela();
    TMultiView *gaveta() const;
    void ajustaGaveta();

    // The pages, one .ui each: the order list, the order's summary, the production, the
    // reversal and the weighing.
    std::unique_ptr<Ui::FormProducaoCarneComOssoOrdens> uiOrdens;
    std::unique_ptr<Ui::FormProducaoCarneComOssoOrdem> uiOrdem;
    std::unique_ptr<Ui::FormProducaoCarneComOssoProducao> uiProducao;
    std::unique_ptr<Ui::FormProducaoCarneComOssoEstorno> uiEstorno;
    std::unique_ptr<Ui::FormProducaoCarneComOssoPesagem> uiPesagem;
    std::unique_ptr<TProducaoCarneComOssoDados> m_dados;
    std::unique_ptr<WeighingStation> m_estacao;
    WeightDisplay *m_balanca = nullptr;
    WeightDisplay *m_pesagem = nullptr; // the weighing tab's display; its button captures
    BarcodeField *m_codBarOrigem = nullptr;
    BarcodeField *m_codBarEstorno = nullptr;
    QButtonGroup *m_modos = nullptr;
    QString FComputerName;
    bool FPesagemAtiva = false;
    bool m_pesquisaMix = false; // the mix list is open in the drawer
};
