#pragma once

#include "app/MDAppForm.h"
#include "scale/WeighingStation.h"
#include "screens/prepesagem/PrePesagemDados.h"

#include <functional>
#include <memory>

class BarcodeField;
class CamposPreEtiqueta;
class QFrame;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QSpinBox;
class QToolButton;
class TFDMemTable;
class WeightDisplay;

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
    void buildPages();
    QWidget *buildMain();
    QWidget *buildEstorno();
    QWidget *buildSegundaVia();
    QWidget *buildDetalhes();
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
    double m_idEstorno = 0;      // the label the reversal tab shows
    double m_idSegundaVia = 0;   // the label the second-copy tab found
    bool m_segundaViaRegistrada = false;
    qint64 m_notaSegundaVia = 0; // its note in the journal, the copy owed until printed

    QWidget *tbMainPage = nullptr;
    QWidget *tbEstorno = nullptr;
    QWidget *tbSegundaVia = nullptr;
    QWidget *tbDetalhes = nullptr;
    QWidget *LayoutMain = nullptr;
    QWidget *m_areaPrincipal = nullptr; // LayoutMain's scroll area
    QWidget *LayoutSumario = nullptr;
    QWidget *LayoutMensagem = nullptr;
    QWidget *lbiPrePesagemPecas = nullptr;
    QFrame *mviMenuAcao = nullptr;
    QLabel *labMsg = nullptr;
    QLabel *txtImpressora = nullptr;
    QLabel *txtResumoPrePesagemLote = nullptr;
    QLabel *txtResumoPrePesagemSeq = nullptr;
    QLabel *txtResumoPrePesagemPeso = nullptr;
    QLabel *txtResumoPrePesagemMaximo = nullptr;
    QLabel *txtDataProducao = nullptr;
    QLabel *txtLinhaProducao = nullptr;
    QLabel *txtOrdemProducao = nullptr;
    QLabel *txtCodigoProduto = nullptr;
    QLabel *txtDescricaoProduto = nullptr;
    QPushButton *lbiPrePesagemOrdemProducao = nullptr;
    QPushButton *lbiPrePesagemProduto = nullptr;
    QSpinBox *edtPecas = nullptr;
    QToolButton *btnVoltar = nullptr;
    QToolButton *btnFerramentas = nullptr;
    WeightDisplay *m_display = nullptr;

    QPushButton *ActOrdemProducao = nullptr;
    QPushButton *ActProduto = nullptr;
    QPushButton *ActPesagemAutomatica = nullptr;
    QPushButton *ActEstornar = nullptr;
    QPushButton *ActUltimaEtiqueta = nullptr;
    QPushButton *ActSelecionarImp = nullptr;
    QPushButton *ActDetalhes = nullptr;
    QPushButton *ActSegundaVia = nullptr;

    CamposPreEtiqueta *txtEstorno = nullptr;
    QLabel *GlyphAmostra = nullptr;
    QPushButton *btnEstornar = nullptr;

    QLineEdit *edtEtiqueta = nullptr;
    QPushButton *btnLocalizaEtiqueta = nullptr;
    QPushButton *btnImprimirEtqSegundaVia = nullptr;
    CamposPreEtiqueta *txtSegundaVia = nullptr;
    QLabel *GlyphSegAmostra = nullptr;
    BarcodeField *m_codBarSegundaVia = nullptr;

    QLabel *txtDetalhesCodigoProduto = nullptr;
    QLabel *txtDetalhesDescricaoProduto = nullptr;
    QListView *lviDetalhesEtiquetas = nullptr;
};
