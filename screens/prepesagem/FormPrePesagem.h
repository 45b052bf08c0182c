#pragma once

#include "app/MDAppForm.h"
#include "scale/WeighingStation.h"
#include "screens/prepesagem/PrePesagemDados.h"

#include <functional>
#include <memory>

class BarcodeField;
class CamposPreEtiqueta;
class TFDMemTable;
class WeightDisplay;

namespace Ui {
class TFormPrePesagem;
class TFormPrePesagemEstorno;
class TFormPrePesagemSegundaVia;
class TFormPrePesagemDetalhes;
}

// "Pré Pesagem": weighs the packages of a pre-weighing order one at a time on the terminal's
// scale and records each as a pre-label, printed on the chosen printer; reprint of the last
// label, reversal, a second copy once, and the labels of the order's product.
//
// One confirmation at a time: from the confirmation until its label has been printed (or
// failed) the confirmation, the back button and the tabs stay closed, so a package is never
// recorded twice and a tab never acts on a label that changes under it. Server calls that
// must not stop the live weight run on the screen's worker, one after another; the tables
// they fill are loaded here, on the main thread.
class TFormPrePesagem : public TMDAppForm
{
    Q_OBJECT
public:
    explicit TFormPrePesagem(QWidget *parent = nullptr);
    ~TFormPrePesagem() override;

    void FormShow() override;
    QString SaidaPendente() const override;
    TPrePesagemDados &Dados() const { return *m_dados; }
    WeighingStation &Estacao() { return m_estacao; }

private:
    void montaPesagem();
    void connectHandlers();

    // Actions
    void ActOrdemProducaoClick();
    void ActProdutoClick();
    void ActEstornarClick();
    void ActUltimaEtiquetaClick();
    void ActSelecionarImpClick();
    void ActDetalhesClick();
    void ActSegundaViaClick();
    void btnVoltarClick();
    void btnVoltarProdutoClick();
    void TabControlClientChange();

    void btnConfirmarClick();
    void edtPecasExit();
    void btnEstornarClick();
    void btnLocalizaEtiquetaClick();
    void btnImprimirEtqSegundaViaClick();

    void IniciarProduto();
    void HabilitaQuantidadePecas();
    void AtualizaDadosPreEtiqueta();
    void ImprimeEtiquetas(double id, std::function<void()> depois = {});
    // Settles the screen's writes left by a lost answer or a stop, says what the server
    // holds, and prints the labels stored but never printed: the one of note `imprimeJa`
    // (the write the operator is acting on) at once, the others after a question.
    TPrePesagemDados::Resolucao ResolveEscritas(qint64 imprimeJa = 0);
    void MostraPreEtiqueta();
    void MostraTara();
    void MostraEstorno();
    void MostraSegundaVia();
    void AbrirPesquisa(TFDMemTable &tabela, const QString &campo, const QString &titulo,
                       std::function<void(bool escolheu)> aoFechar);
    // The order table back on the order the screen shows (a list left without a pick).
    void RestauraOrdem(double ordem);
    void FocoNaPesagem();
    // Where the focus rests on the weighing: the pieces when asked for, else the page.
    QWidget *AlvoDoFoco() const;
    // Tabs other than the weighing tab open only from it, never while a recording runs.
    void MostraAba(QWidget *aba);
    void AtualizaEstado();

    std::unique_ptr<TPrePesagemDados> m_dados;
    WeighingStation m_estacao{WeighingStation::Screen::PreWeighing};

    bool m_iniciandoForm = true;
    bool m_ordemEscolhida = false;
    double m_idEstorno = 0; // the label the reversal tab shows
    double m_idSegundaVia = 0; // the label the second-copy tab found
    bool m_segundaViaRegistrada = false;
    qint64 m_notaSegundaVia = 0; // its note in the journal, the copy owed until printed

    // One .ui per page: the weighing, the reversal, the second copy, the details.
    std::unique_ptr<Ui::TFormPrePesagem> ui;
    std::unique_ptr<Ui::TFormPrePesagemEstorno> uiEstorno;
    std::unique_ptr<Ui::TFormPrePesagemSegundaVia> uiSegundaVia;
    std::unique_ptr<Ui::TFormPrePesagemDetalhes> uiDetalhes;
    std::unique_ptr<CamposPreEtiqueta> m_camposEstorno;
    std::unique_ptr<CamposPreEtiqueta> m_camposSegundaVia;
    WeightDisplay *m_display = nullptr;
    BarcodeField *m_codBarSegundaVia = nullptr;
};
