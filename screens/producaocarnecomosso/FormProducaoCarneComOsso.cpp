#include "screens/producaocarnecomosso/FormProducaoCarneComOsso.h"
#include "ui_FormProducaoCarneComOssoOrdens.h"
#include "ui_FormProducaoCarneComOssoOrdem.h"
#include "ui_FormProducaoCarneComOssoProducao.h"
#include "ui_FormProducaoCarneComOssoEstorno.h"
#include "ui_FormProducaoCarneComOssoPesagem.h"

#include "app/BarcodeField.h"
#include "app/FormFactor.h"
#include "app/FormsStyle.h"
#include "app/ZebraMobile.h"
#include "app/forms/FormPesquisa.h"
#include "platform/data/Exceptions.h"
#include "platform/widgets/Dialogs.h"
#include "platform/widgets/ListItemDelegate.h"
#include "platform/widgets/MultiView.h"
#include "platform/widgets/TableList.h"
#include "printing/DataModuleGlobal.h"
#include "production/ParamGlobal.h"
#include "scale/Rotinas.h"
#include "scale/WeighingStation.h"
#include "scale/widgets/WeightDisplay.h"
#include "screens/producaocarnecomosso/ProducaoCarneComOssoDados.h"
#include "screens/selecionarimpressora/FormSelecionarImpressora.h"
#include "util/DataHoraTerminal.h"
#include "util/FormatFloat.h"

#include <QButtonGroup>
#include <QListView>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTimer>

namespace {
using TDados = TProducaoCarneComOssoDados;

QVariant valor(const TFDMemTable &t, int recNo, QStringView name)
{
    const TField *field = t.FindField(name);
    return field ? t.RecordValue(recNo, field->Index()) : QVariant();
}

QString texto(const TFDMemTable &t, int recNo, QStringView name) { return valor(t, recNo, name).toString(); }

// Labels go to the printer from the screen's worker: the job holds everything it prints.
void imprime(const QString &impressora, const QString &zpl) { DataModuleGlobal->DoPrint(impressora, zpl); }
} // namespace

TFormProducaoCarneComOsso::TFormProducaoCarneComOsso(QWidget *parent)
    : TMDAppForm(parent), uiOrdens(std::make_unique<Ui::FormProducaoCarneComOssoOrdens>()),
      uiOrdem(std::make_unique<Ui::FormProducaoCarneComOssoOrdem>()),
      uiProducao(std::make_unique<Ui::FormProducaoCarneComOssoProducao>()),
      uiEstorno(std::make_unique<Ui::FormProducaoCarneComOssoEstorno>()),
      uiPesagem(std::make_unique<Ui::FormProducaoCarneComOssoPesagem>()), m_dados(std::make_unique<TDados>()),
      m_estacao(std::make_unique<WeighingStation>(WeighingStation::Screen::BoneIn))
{
    // One .ui per page, in the order the pages take.
    SetUpPages(*uiOrdens);
    SetUpPages(*uiOrdem);
    SetUpPages(*uiProducao);
    SetUpPages(*uiEstorno);
    SetUpPages(*uiPesagem);
    // Lists opened from the production tab (addresses, mixes, readings) and the printer
    // choice appear in the drawer on the right, in both layouts.
    ChooseAuxiliaryTarget(true);
    FormsStyle::Apply(LayoutClient());

    // The virtual scale panel: the weight display without its own confirmation (the
    // production's "Confirmar" confirms).
    WeightDisplayOptions opcoes;
    opcoes.ShowStatus = false;
    opcoes.InitialText = QStringLiteral("0.000");
    m_balanca = new WeightDisplay(*m_estacao, opcoes, uiProducao->lbiBalanca);
    m_balanca->btnConfirmar()->hide();
    m_balanca->btnConfirmar()->setObjectName(QStringLiteral("btnConfirmarBalanca"));
    m_balanca->txtPeso()->setObjectName(QStringLiteral("txtPesoVirtual"));
    m_balanca->txtPesoBruto()->setObjectName(QStringLiteral("txtPesoBrutoVirtual"));
    m_balanca->txtTara()->setObjectName(QStringLiteral("txtTaraVirtual"));
    m_balanca->GlyphPesagemAutomatica()->setObjectName(QStringLiteral("SwitchPesagemAutomaticaVirtual"));
    m_balanca->lblAtalhoConfirmar()->hide();
    uiProducao->lbiBalanca->layout()->addWidget(m_balanca);

    // The weighing tab's display: its button captures the derived product's weight (F5).
    WeightDisplayOptions pesagem;
    pesagem.ShowStatus = true;
    pesagem.InitialText = QStringLiteral("0.000");
    pesagem.Shortcut = QKeySequence(Qt::Key_F5);
    m_pesagem = new WeightDisplay(*m_estacao, pesagem, uiPesagem->pnlBalancaPesagem);
    uiPesagem->pnlBalancaPesagem->layout()->addWidget(m_pesagem);
    m_pesagem->btnConfirmar()->setObjectName(QStringLiteral("btnCapturarPeso"));
    m_pesagem->GlyphPesagemAutomatica()->setObjectName(QStringLiteral("SwitchPesagemAutomatica"));

    for (QWidget *item :
         {static_cast<QWidget *>(uiProducao->lbiEnderecamento), static_cast<QWidget *>(uiProducao->lbiLeiuras),
          static_cast<QWidget *>(uiProducao->lbiMixCortes), static_cast<QWidget *>(uiProducao->lbiPesoLiquido)}) {
        item->setMinimumHeight(48);
        for (QWidget *label : item->findChildren<QWidget *>())
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    uiProducao->txtLeituraOrigem->setStyleSheet(QStringLiteral("font-size: 13pt;"));
    uiProducao->btnConfirmar->setMinimumWidth(200);
    uiEstorno->btnEstornar->setMinimumWidth(200);
    uiProducao->btnReimprimir->setMinimumHeight(48);
    // Read-only tares: shown, never focused (the function keys stay with the tab).
    uiPesagem->edtTaraCarretilha->setFocusPolicy(Qt::NoFocus);
    uiPesagem->edtTaraGancheira->setFocusPolicy(Qt::NoFocus);
    uiProducao->labPendente->hide();
    // On a desktop the menu column beside the screen is the way back.
    uiOrdens->btnFechar->setVisible(!FormFactor::IsDesktop());

    m_modos = new QButtonGroup(this);
    m_modos->addButton(uiProducao->btnModoUnica, 0);
    m_modos->addButton(uiProducao->btnModoMultiplas, 1);
    m_modos->addButton(uiProducao->btnModoGancheira, 2);
    m_modos->setExclusive(true);

    // The order summary's action menu (reversal, printer choice): 205 wide, or as wide as its
    // longest item needs on a large font.
    DeclaraMenuAcao(uiOrdem->mviMenuAcao, uiOrdem->btnOPAcao, uiOrdem->ToolBarOP);

    ligaListas();
    m_codBarOrigem =
        new BarcodeField(uiProducao->edCodBarOrigem, uiProducao->btnBuscarOrigem, uiProducao->btnClearOrigem);
    m_codBarEstorno =
        new BarcodeField(uiEstorno->edtCodBarEstorno, uiEstorno->btnLocalizarEstorno, uiEstorno->btnClearEstorno);
    m_dados->OnMixMudou = [this] { mostrarProducao(); };
    connectHandlers();
    uiProducao->btnConfirmar->setEnabled(false);
    uiEstorno->btnEstornar->setEnabled(false);
    TabControlClient()->setCurrentWidget(uiOrdens->tbMain);
    mostrarProducao();
}

TFormProducaoCarneComOsso::~TFormProducaoCarneComOsso() { m_dados->OnMixMudou = nullptr; }

void TFormProducaoCarneComOsso::connectHandlers()
{
    Liga(uiOrdens->btnFechar, &QToolButton::clicked, &TFormProducaoCarneComOsso::btnFecharClick);
    Liga(uiOrdens->btnAtualizar, &QToolButton::clicked, &TFormProducaoCarneComOsso::btnAtualizarClick);
    Liga(uiOrdens->lviProducaoCCO, &QListView::clicked, &TFormProducaoCarneComOsso::lviProducaoCCOItemClick);
    Liga(TabControlClient(), &QStackedWidget::currentChanged, &TFormProducaoCarneComOsso::TabControlClientChange);
    Liga(uiOrdem->btnOPVoltar, &QToolButton::clicked, [this] { ActivateTab(uiOrdens->tbMain); });
    Liga(uiOrdem->lbiProduzir, &QPushButton::clicked, &TFormProducaoCarneComOsso::lbiProduzirClick);
    Liga(uiOrdem->lbiMenuEstornar, &QPushButton::clicked, &TFormProducaoCarneComOsso::lbiMenuEstornarClick);
    Liga(uiOrdem->lbiMenuSelecionarImpressora, &QPushButton::clicked,
         &TFormProducaoCarneComOsso::lbiMenuSelecionarImpressoraClick);
    Liga(uiProducao->btnProducaoVoltar, &QToolButton::clicked, [this] { ActivateTab(uiOrdem->tbOP); });
    Liga(uiProducao->lbiEnderecamento, &QPushButton::clicked, &TFormProducaoCarneComOsso::lbiEnderecamentoClick);
    Liga(uiProducao->btnBuscarOrigem, &QPushButton::clicked, &TFormProducaoCarneComOsso::btnBuscarOrigemClick);
    Liga(uiProducao->lbiLeiuras, &QPushButton::clicked, &TFormProducaoCarneComOsso::lbiLeiurasClick);
    Liga(uiProducao->lbiPesoLiquido, &QPushButton::clicked, &TFormProducaoCarneComOsso::lbiLeiurasClick);
    Liga(uiProducao->lbiMixCortes, &QPushButton::clicked, &TFormProducaoCarneComOsso::lbiMixCortesClick);
    Liga(uiProducao->lviDerivados, &QListView::clicked, &TFormProducaoCarneComOsso::lviDerivadosItemClick);
    Liga(uiProducao->btnDesfazer, &QPushButton::clicked, &TFormProducaoCarneComOsso::btnDesfazerClick);
    Liga(uiProducao->btnConfirmar, &QPushButton::clicked, &TFormProducaoCarneComOsso::btnConfirmarClick);
    Liga(m_modos, &QButtonGroup::idClicked, &TFormProducaoCarneComOsso::ModoClick);
    Liga(uiEstorno->btnLocalizarEstorno, &QPushButton::clicked, &TFormProducaoCarneComOsso::btnLocalizarEstornoClick);
    Liga(uiEstorno->btnEstornar, &QPushButton::clicked, &TFormProducaoCarneComOsso::btnEstornarClick);
    Liga(uiEstorno->btnEstornoVoltar, &QToolButton::clicked, &TFormProducaoCarneComOsso::btnEstornoVoltarClick);
    Liga(uiPesagem->btnPesagemVoltar, &QToolButton::clicked, &TFormProducaoCarneComOsso::btnPesagemVoltarClick);
    Liga(m_pesagem, &WeightDisplay::confirmRequested, &TFormProducaoCarneComOsso::btnCapturarPesoClick);
    Liga(uiProducao->btnReimprimir, &QPushButton::clicked, &TFormProducaoCarneComOsso::btnReimprimirClick);
    Liga(m_estacao.get(), &WeighingStation::automaticConfirmation, &TFormProducaoCarneComOsso::pesagemAutomatica);
    if (TMultiView *drawer = gaveta())
        Liga(drawer, &TMultiView::hidden, &TFormProducaoCarneComOsso::MultiViewSearchHidden);

    connect(m_estacao.get(), &WeighingStation::readingChanged, this, [this](const WeightReading &leitura) {
        m_dados->LeituraBalanca(leitura.Gross, leitura.Net, leitura.Ready);
        atualizaConfirmar();
    });
    connect(m_estacao.get(), &WeighingStation::confirmationEnabledChanged, this, [this] { atualizaConfirmar(); });
    connect(m_estacao.get(), &WeighingStation::scaleError, this,
            [this](const QString &mensagem) { Executa([&mensagem] { throw Exception(mensagem); }); });

    // F8 is the order summary's menu item.
    LigaTecla(QKeySequence(Qt::Key_F8), uiOrdem->lbiMenuEstornar);
    // F5, F6, F7 and F10 reach past their button's page: F5 confirms on the page in front and
    // completes a half-sent production from the list and the summary too; the reprint (F6),
    // the undo of a half-sent production (F7) and the printer choice (F10) act from the pages
    // where the operator meets them. Each acts only as its button would (enabled, a page of
    // its own in front).
    auto tecla = [this](Qt::Key key, QList<QWidget *> pages, QAbstractButton *button) {
        LigaTecla(QKeySequence(key), [this, pages, button] {
            if (pages.contains(ActiveTab()) && button->isEnabled())
                button->click();
        });
    };
    LigaTecla(QKeySequence(Qt::Key_F5), [this] {
        // A half-sent production is completed from the list and the summary too.
        if (m_dados->ConfirmacaoPendente() && (ActiveTab() == uiOrdens->tbMain || ActiveTab() == uiOrdem->tbOP)) {
            btnConfirmarClick();
            return;
        }
        for (QAbstractButton *button : {static_cast<QAbstractButton *>(uiProducao->btnConfirmar),
                                        static_cast<QAbstractButton *>(uiEstorno->btnEstornar),
                                        static_cast<QAbstractButton *>(m_pesagem->btnConfirmar())}) {
            if (button->isVisible() && button->isEnabled()) {
                button->click();
                return;
            }
        }
    });
    tecla(Qt::Key_F6, {uiOrdens->tbMain, uiOrdem->tbOP, uiProducao->tbProducao}, uiProducao->btnReimprimir);
    // F7 undoes a half-sent production wherever the operator stands.
    LigaTecla(QKeySequence(Qt::Key_F7), [this] {
        if (ActiveTab() == uiOrdens->tbMain || ActiveTab() == uiOrdem->tbOP || ActiveTab() == uiProducao->tbProducao)
            desfazPendente();
    });
    // The printer can be chosen on the production tab too, without leaving (and so losing)
    // the pieces read and the cuts weighed.
    tecla(Qt::Key_F10, {uiOrdem->tbOP, uiProducao->tbProducao}, uiOrdem->lbiMenuSelecionarImpressora);
}

TMultiView *TFormProducaoCarneComOsso::gaveta() const { return qobject_cast<TMultiView *>(TargetTab.data()); }

void TFormProducaoCarneComOsso::ligaListas()
{
    ShowTableInList(
        uiOrdens->lviProducaoCCO, m_dados->tProducaoCCO, [](const TFDMemTable &t, int recNo, int role) -> QVariant {
            if (role == Qt::DisplayRole)
                return valor(t, recNo, u"ID_TABELA_PCP_STR");
            if (role != TListItemDelegate::Lines)
                return QVariant();
            return QVariantList{QStringList{texto(t, recNo, u"ID_TABELA_PCP_STR"), texto(t, recNo, u"SITUACAO_OP")},
                                QStringList{texto(t, recNo, u"DESCRICAO_TABELA_PCP")}};
        });
    ShowTableInList(uiOrdem->lviPesagens, m_dados->tProducaoCCOResumo,
                    [](const TFDMemTable &t, int recNo, int role) -> QVariant {
                        if (role == Qt::DisplayRole)
                            return valor(t, recNo, u"CODIGO_PRODUTO");
                        if (role != TListItemDelegate::Lines)
                            return QVariant();
                        return QVariantList{QStringList{texto(t, recNo, u"CODIGO_PRODUTO"),
                                                        texto(t, recNo, u"QUANTIDADE_PECAS_STR"),
                                                        texto(t, recNo, u"PESO_CONSUMIDO_STR")},
                                            QStringList{texto(t, recNo, u"DESCRICAO_PRODUTO")}};
                    });
    const TDados *dados = m_dados.get();
    ShowTableInList(uiProducao->lviDerivados, m_dados->tDerivacaoProduto,
                    [dados](const TFDMemTable &t, int recNo, int role) -> QVariant {
                        if (role == Qt::DisplayRole)
                            return valor(t, recNo, u"CODIGO_PRODUTO");
                        if (role != TListItemDelegate::Lines)
                            return QVariant();
                        QVariantList linhas{QStringList{texto(t, recNo, u"CODIGO_PRODUTO"), dados->PesoDerivado(recNo)},
                                            QStringList{texto(t, recNo, u"DESCRICAO_PRODUTO")}};
                        if (valor(t, recNo, u"PALETIZAR").toInt() == 1) {
                            // The pallet being filled on two lines (a handheld is narrow), and
                            // the row's tap target for a new pallet.
                            auto par = [&t, recNo](QStringView rotulo, QStringView campo) {
                                return (texto(t, recNo, rotulo) + QLatin1Char(' ') + texto(t, recNo, campo)).trimmed();
                            };
                            const QString pallet = texto(t, recNo, u"PALLET_DESCRICAO");
                            QString novo = texto(t, recNo, u"LABEL_NOVO_PALLET");
                            novo = QStringLiteral("＋ ") + (novo.isEmpty() ? QStringLiteral("Novo pallet") : novo);
                            if (pallet.isEmpty()) {
                                linhas.append(QStringList{QStringLiteral("Sem pallet"), novo});
                            } else {
                                linhas.append(QStringList{pallet, par(u"LABEL_OCUPACAO_PALLET", u"PALLET_OCUPACAO")});
                                linhas.append(QStringList{par(u"LABEL_RESTANTE_PALLET", u"PALLET_RESTANTE"),
                                                          par(u"LABEL_PESO_PALLET", u"PALLET_PESO")});
                                linhas.append(QStringList{QString(), novo});
                            }
                        }
                        return linhas;
                    });
}

void TFormProducaoCarneComOsso::FormShow()
{
    TMDAppForm::FormShow();
    ZebraMobile->DisableTrigger();
    FComputerName = qEnvironmentVariable("COMPUTERNAME");
    // Without its scale parameters the screen still lists and reads; only the virtual
    // weighing needs them, and says so when started.
    Executa([this] { m_estacao->SetParameters(m_dados->ParametrosTerminal(FComputerName)); });
    Executa([this] { btnAtualizarClick(); });
    // What the journal holds for this screen (a restart, a screen closed meanwhile) comes
    // before new work: the half-sent production and the labels owed are offered.
    Executa([this] {
        const QStringList avisos = m_dados->RetomaDiario();
        mostrarProducao();
        // Inside the screen, so its keys (F5, F6, F7) act from the start.
        focoNaTela();
        if (!avisos.isEmpty())
            TDialogService::ShowWarning(avisos.join(QStringLiteral("\n\n")));
    });
}

// Leaving while a production is half-sent or labels are owed asks first: both stay in the
// journal and are offered again when the screen is opened.
QString TFormProducaoCarneComOsso::SaidaPendente() const
{
    QString pendente = m_dados->TextoPendente();
    if (pendente.isEmpty() && !m_dados->EtiquetasPendentes().isEmpty())
        pendente = textoEtiquetasPendentes();
    return pendente;
}

void TFormProducaoCarneComOsso::btnFecharClick()
{
    const QString pendente = SaidaPendente();
    if (pendente.isEmpty()) {
        CloseForm();
        return;
    }
    Pergunta(pendente +
                 QStringLiteral("\n\nSair assim mesmo? Tudo fica guardado e será oferecido ao abrir a tela "
                                "novamente."),
             uiOrdens->btnFechar, [this] { CloseForm(); });
}

QString TFormProducaoCarneComOsso::textoEtiquetasPendentes() const
{
    const qsizetype n = m_dados->EtiquetasPendentes().size();
    return n == 0 ? QString()
                  : QStringLiteral("%1 etiqueta(s) de produção gravada não foram impressas. Pressione F6 para "
                                   "imprimi-las.")
                        .arg(n);
}

void TFormProducaoCarneComOsso::btnAtualizarClick()
{
    const auto show = qScopeGuard([this] {
        uiOrdens->labMsg->setVisible(m_dados->OrdensCarregadas() && m_dados->tProducaoCCO.IsEmpty());
        m_estacao->SetAutomaticWeighing(false);
        mostrarProducao();
    });
    m_dados->CarregarOrdens();
}

void TFormProducaoCarneComOsso::lviProducaoCCOItemClick(const QModelIndex &item)
{
    if (!item.isValid())
        return;
    m_dados->AbrirOrdem(item.row() + 1);
    // A change of order ends automatic weighing.
    m_estacao->SetAutomaticWeighing(false);
    ActivateTab(uiOrdem->tbOP);
}

void TFormProducaoCarneComOsso::TabControlClientChange(int index)
{
    QWidget *page = TabControlClient()->widget(index);
    FechaMenuAcao();
    // Frames are decoded on the weighing tab and on the production tab (the virtual weighing's
    // panel; with the other forms only to see the scale come back to empty between cuts).
    m_estacao->SetReadingActive(page == uiPesagem->tbPesagem || page == uiProducao->tbProducao);
    if (page == uiOrdens->tbMain) {
        if (!m_dados->tProducaoCCO.IsEmpty() && m_dados->tProducaoCCO.RecNo() != 1)
            m_dados->tProducaoCCO.First();
        DelayedSetFocus(uiOrdens->lviProducaoCCO);
    } else if (page == uiOrdem->tbOP) {
        // The back button pressed on the production tab is hidden now: the focus comes to
        // the summary, where F8 and F10 act.
        DelayedSetFocus(uiOrdem->lviPesagens);
        mostrarOrdem();
        m_dados->CarregarResumo();
    } else if (page == uiEstorno->tbEstorno) {
        m_dados->tMovimentoEntrada.Close();
        m_dados->tEtiquetaEstornoCCO.Close();
        uiEstorno->btnEstornar->setEnabled(false);
        uiEstorno->edtCodBarEstorno->clear();
        mostrarEstorno();
        DelayedSetFocus(uiEstorno->edtCodBarEstorno);
    } else if (page == uiPesagem->tbPesagem) {
        mostrarPesagem();
    } else if (page == uiProducao->tbProducao) {
        // A half-sent confirmation keeps its readings on screen until it is completed.
        if (!m_dados->ConfirmacaoPendente())
            m_dados->ModoInicialProducao(FReset, false, false);
        FReset = false;
        if (m_dados->FormaPesagem() == TDados::TFormaPesagem::Virtual) {
            m_dados->FTara = m_dados->TaraMix();
            m_dados->PesagemEtiqueta.tara = m_dados->FTara;
            m_estacao->SetProduct(true, m_dados->FTara);
        }
        mostrarProducao();
        DelayedSetFocus(uiProducao->edCodBarOrigem);
    }
}

void TFormProducaoCarneComOsso::mostrarOrdem()
{
    const QString numero = m_dados->NumeroOrdem();
    uiOrdem->labOP->setText(numero.isEmpty() ? QString() : QStringLiteral("O.P. ") + numero);
    uiProducao->labOPProducao->setText(uiOrdem->labOP->text());
    uiOrdem->txtDescricaoOP->setText(TDadosTela::TextoAtual(m_dados->tProducaoCCO, u"DESCRICAO_TABELA_PCP"));
    uiOrdem->txtSituacaoOP->setText(TDadosTela::TextoAtual(m_dados->tProducaoCCO, u"SITUACAO_OP"));
}

void TFormProducaoCarneComOsso::lbiProduzirClick()
{
    FReset = true;
    ActivateTab(uiProducao->tbProducao);
}

// Action menu ------------------------------------------------------------------------------

void TFormProducaoCarneComOsso::lbiMenuEstornarClick()
{
    FechaMenuAcao();
    ActivateTab(uiEstorno->tbEstorno);
}

void TFormProducaoCarneComOsso::lbiMenuSelecionarImpressoraClick()
{
    ajustaGaveta();
    TFormSelecionarImpressora::Abre(*this);
}

// Production tab ---------------------------------------------------------------------------

void TFormProducaoCarneComOsso::ajustaGaveta()
{
    // Half the tab control, but never narrower than a readable list (320 px, or the whole
    // width of a smaller screen).
    const int largura = TabControlClient()->width();
    if (TMultiView *drawer = gaveta())
        drawer->SetDrawerWidth(qMax(largura / 2, qMin(largura, 320)));
}

void TFormProducaoCarneComOsso::abrePesquisa(TFDMemTable &table, const QString &field, const QString &title)
{
    ajustaGaveta();
    AbreAuxiliar<TFormPesquisa>()->SetParams(table, field, title);
}

void TFormProducaoCarneComOsso::lbiEnderecamentoClick()
{
    m_dados->CarregarEnderecamento();
    abrePesquisa(m_dados->tEnderecamento, QStringLiteral("DESCRICAO"), QStringLiteral("Endereçamento"));
}

void TFormProducaoCarneComOsso::btnBuscarOrigemClick()
{
    const auto show = qScopeGuard([this] { mostrarProducao(); });
    // Refused, or no label came back (unknown or consumed: nothing is said, nothing read): a
    // further label of the plural modes is emptied from the field; a single label stays
    // selected, so the next scan replaces it. The back and mode buttons follow the readings
    // kept (a refused further label leaves the first ones in place).
    auto naoLida = qScopeGuard([this] {
        if (m_dados->ModoPlural())
            uiProducao->edCodBarOrigem->clear();
        else
            m_codBarOrigem->KeepForNextScan();
        DelayedSetFocus(uiProducao->edCodBarOrigem);
    });
    const TDados::TResultadoLeitura lida = m_dados->LerEtiquetaOrigem(uiProducao->edCodBarOrigem->text());
    if (!lida.encontrada)
        return;
    naoLida.dismiss();
    uiProducao->edCodBarOrigem->clear();
    if (m_dados->ModoPlural())
        DelayedSetFocus(uiProducao->edCodBarOrigem);
    ParamGlobal->ClosePesquisa = false;
    if (m_dados->FormaPesagem() == TDados::TFormaPesagem::Virtual)
        iniciarPesagemVirtual();
    // The only derived product of the only mix: its weighing opens once, now.
    if (lida.pesarDerivado)
        selecionaDerivado(1);
}

void TFormProducaoCarneComOsso::lbiLeiurasClick()
{
    if (!m_dados->ModoPlural())
        return;
    abrePesquisa(m_dados->tLeituras, QStringLiteral("NUMERO_CAIXA"), QStringLiteral("Leituras"));
}

void TFormProducaoCarneComOsso::lbiMixCortesClick()
{
    m_dados->ExigeSemPendencia();
    const auto show = qScopeGuard([this] { mostrarProducao(); });
    if (!m_dados->CarregarMixCortes()) {
        ParamGlobal->ClosePesquisa = false;
        m_pesquisaMix = true;
        abrePesquisa(m_dados->tMixCortes, QStringLiteral("DESCRICAO_MIX_CORTE"), QStringLiteral("Mix de Cortes"));
        return;
    }
    if (m_dados->FormaPesagem() == TDados::TFormaPesagem::Virtual)
        iniciarPesagemVirtual();
    if (!m_dados->ModoPlural() && m_dados->DerivadoUnico())
        selecionaDerivado(1);
}

// The mix list closed: a mix with a single derived product opens its weighing by itself,
// once, and only with the production tab in front (nothing else open over it).
void TFormProducaoCarneComOsso::MultiViewSearchHidden()
{
    mostrarProducao();
    // The list's search box had the focus: it comes back to the tab in front, so the
    // function keys act again.
    focoNaTela();
    if (!m_pesquisaMix)
        return;
    m_pesquisaMix = false;
    ParamGlobal->ClosePesquisa = false;
    if (m_dados->FormaPesagem() == TDados::TFormaPesagem::Virtual)
        iniciarPesagemVirtual();
    if (ActiveTab() == uiProducao->tbProducao && !m_dados->ModoPlural() && m_dados->MixCarregado() &&
        m_dados->DerivadoUnico())
        selecionaDerivado(1);
}

void TFormProducaoCarneComOsso::lviDerivadosItemClick(const QModelIndex &item)
{
    if (!item.isValid() || Gravando())
        return;
    // A palletised product of a mix not weighed cut by cut: the row asks for a new pallet.
    if (m_dados->PedidoNovoPallet(item.row() + 1)) {
        novoPallet(item.row() + 1);
        return;
    }
    selecionaDerivado(item.row() + 1);
}

void TFormProducaoCarneComOsso::selecionaDerivado(int recNo)
{
    ParamGlobal->ClosePesquisa = false;
    switch (m_dados->SelecionarDerivado(recNo)) {
    case TDados::TAcaoDerivado::Nenhuma: return;
    case TDados::TAcaoDerivado::Pesar: abrirPesagem(); return;
    case TDados::TAcaoDerivado::PerguntarRepesar:
        Pergunta(QStringLiteral("Deseja pesar novamente o produto ") +
                     TDadosTela::TextoAtual(m_dados->tDerivacaoProduto, u"DESCRICAO_PRODUTO") + QStringLiteral("?"),
                 nullptr, [this] {
                     m_dados->ZerarPesoDerivado();
                     mostrarProducao();
                     abrirPesagem();
                 });
        return;
    }
}

// Opens the weighing of the current derived product (form "B"): its order item and tare, then
// the weighing tab; the scale link is started once, the first time a weighing needs it.
void TFormProducaoCarneComOsso::abrirPesagem()
{
    m_dados->CarregaDadosProduto(true);
    m_estacao->SetProduct(true, m_dados->FTara);
    ActivateTab(uiPesagem->tbPesagem);
    if (FPesagemAtiva)
        return;
    FPesagemAtiva = true;
    try {
        m_estacao->IniciarPesagem();
    } catch (...) {
        FPesagemAtiva = false;
        throw;
    }
}

void TFormProducaoCarneComOsso::mostrarPesagem()
{
    const TDados &d = *m_dados;
    const bool gancheira = d.Modo() == QLatin1String("G");
    uiPesagem->txtProdutoPesagem->setText(d.ProdutoPesagem());
    uiPesagem->txtDescricaoPesagem->setText(d.DescricaoPesagem());
    uiPesagem->lbQuantidade->setText(QString::number(d.QuantidadeLeituras()));
    uiPesagem->edtTaraCarretilha->setText(
        FormatFloat(QStringLiteral(",0.000"), TDadosTela::ValorAtual(d.tProdutosOP, u"TARA_CARRETILHA").toDouble()));
    uiPesagem->lblTaraGancheira->setEnabled(gancheira);
    uiPesagem->edtTaraGancheira->setText(
        gancheira
            ? FormatFloat(QStringLiteral(",0.000"), TDadosTela::ValorAtual(d.tProdutosOP, u"TARA_GANCHEIRA").toDouble())
            : QStringLiteral("0,000"));
}

// The weighing tab's "Confirmar" (F5, or automatic weighing): the stable weight on the scale
// becomes the current derived product's. The next capture waits for the scale to come back
// to empty, so a cut still on it is never taken for the next product.
void TFormProducaoCarneComOsso::btnCapturarPesoClick()
{
    if (Gravando() || ActiveTab() != uiPesagem->tbPesagem)
        return;
    const std::optional<double> peso = m_estacao->btnConfirmarClick();
    if (!peso)
        return;
    auto falhou =
        qScopeGuard([this] { m_estacao->ConfirmationFinished(WeighingStation::ConfirmationResult::NothingRecorded); });
    m_dados->CapturaPeso(*peso);
    falhou.dismiss();
    m_estacao->ConfirmationFinished(WeighingStation::ConfirmationResult::Recorded);
    FReset = false;
    ActivateTab(uiProducao->tbProducao);
    mostrarProducao();
    if (m_dados->DerivadoUnico())
        btnConfirmarClick();
}

void TFormProducaoCarneComOsso::btnPesagemVoltarClick()
{
    FReset = false;
    ActivateTab(uiProducao->tbProducao);
}

// Automatic weighing acts only where it belongs: a cut of form "B" on the weighing tab, the
// origin piece of form "V" on the production tab. Form "T" never confirms by itself.
void TFormProducaoCarneComOsso::pesagemAutomatica()
{
    const TDados::TFormaPesagem forma = m_dados->FormaPesagem();
    if (ActiveTab() == uiPesagem->tbPesagem && forma == TDados::TFormaPesagem::Balanca)
        btnCapturarPesoClick();
    else if (ActiveTab() == uiProducao->tbProducao && forma == TDados::TFormaPesagem::Virtual &&
             uiProducao->btnConfirmar->isEnabled())
        btnConfirmarClick();
}

// The production's "Confirmar" (F5 while enabled): the confirmation runs on the screen's
// worker, the screen showing that it waits; a second press meanwhile does nothing. A
// confirmation that stopped after writing began is resumed from its journal, never sent again,
// from the order list and the summary as well ("Concluir", F5).
void TFormProducaoCarneComOsso::btnConfirmarClick()
{
    if (Gravando())
        return;
    const bool pendente = m_dados->ConfirmacaoPendente();
    if (!pendente && ActiveTab() != uiProducao->tbProducao)
        return;
    const bool virtualPendente = !pendente && m_dados->FormaPesagem() == TDados::TFormaPesagem::Virtual;
    double pesoBalanca = 0;
    if (virtualPendente) {
        const std::optional<double> peso = m_estacao->btnConfirmarClick();
        if (!peso)
            return;
        pesoBalanca = *peso;
    }
    auto falhou = qScopeGuard([this, virtualPendente] {
        if (virtualPendente)
            m_estacao->ConfirmationFinished(WeighingStation::ConfirmationResult::Failed);
    });
    auto trabalho = m_dados->Confirmacao(pesoBalanca, FComputerName, imprime);
    falhou.dismiss();
    confirma(std::move(trabalho), virtualPendente);
}

// Runs a confirmation job (new, resumed, or resumed after a reversal) on the worker, once; the
// station hears whether the piece on the scale (form "V") was recorded.
void TFormProducaoCarneComOsso::confirma(TConfirmacaoCarneComOsso::TTrabalho trabalho, bool pesoNaBalanca)
{
    GravaPesagem(
        pesoNaBalanca ? m_estacao.get() : nullptr, std::move(trabalho),
        [this](TConfirmacaoCarneComOsso::TResultado &r, bool &gravada) {
            const TDados::TConfirmacaoAplicada aplicada = m_dados->AplicaConfirmacao(r);
            gravada = aplicada.gravou;
            if (!aplicada.estornar.isEmpty()) {
                // Boxes whose answer was lost: their readings' production is reversed and sent
                // again at once, once the operator agrees.
                Pergunta(aplicada.pergunta, nullptr, [this, leituras = aplicada.estornar] {
                    confirma(m_dados->Confirmacao(0, FComputerName, imprime, leituras), false);
                });
                return;
            }
            if (aplicada.parada) {
                m_estacao->SetAutomaticWeighing(false);
                std::rethrow_exception(aplicada.parada);
            }
            // One box for everything the operator should know: a second box would swallow
            // the key (or the scan) meant for the first.
            if (!aplicada.avisos.isEmpty())
                TDialogService::ShowWarning(aplicada.Aviso());
        },
        [this] { fimDaEscrita(); });
    mostrarProducao();
}

// A write is over (done, stopped or failed): the screen shows where it stands, and the focus
// that the fields disabled during the wait lost comes back into it.
void TFormProducaoCarneComOsso::fimDaEscrita()
{
    mostrarProducao();
    focoNaTela();
}

// "Desfazer" (F7) of a half-sent production: after a question naming its labels, their
// production is reversed on the server and the readings start over.
void TFormProducaoCarneComOsso::desfazPendente()
{
    if (Gravando() || !m_dados->ConfirmacaoPendente())
        return;
    const TDiarioConfirmacao &pendente = m_dados->DiarioPendente();
    Pergunta(m_dados->PerguntaEstorno(pendente.LeiturasNoServidor()), nullptr, [this] {
        GravaPesagem(
            nullptr, m_dados->Desfazimento(),
            [this](TDados::TDesfeito &desfeito, bool &) { m_dados->AplicaDesfazimento(desfeito); },
            [this] { fimDaEscrita(); });
        mostrarProducao();
    });
}

// Labels that did not print (boxes of a confirmation, a full pallet) are printed again from
// what the server stored and the journal owes: never a second confirmation.
void TFormProducaoCarneComOsso::btnReimprimirClick()
{
    if (Gravando() || m_dados->EtiquetasPendentes().isEmpty())
        return;
    GravaPesagem(
        nullptr, m_dados->Reimpressao(imprime),
        [](QString &aviso, bool &) {
            if (!aviso.isEmpty())
                TDialogService::ShowWarning(aviso);
        },
        [this] { fimDaEscrita(); });
    mostrarProducao();
}

// A new pallet for a palletised derived product, on request: asked once, sent once.
void TFormProducaoCarneComOsso::novoPallet(int recNo)
{
    // The list is disabled while asking: a second tap neither asks again nor makes a second pallet.
    Pergunta(QStringLiteral("Deseja criar novo pallet? O pallet atual será encerrado."), uiProducao->lviDerivados,
             [this, recNo] {
                 auto trabalho = m_dados->NovoPallet(recNo, imprime);
                 if (!trabalho || Gravando())
                     return;
                 GravaPesagem(
                     nullptr, std::move(trabalho),
                     [](QString &aviso, bool &) {
                         if (!aviso.isEmpty())
                             TDialogService::ShowWarning(aviso);
                     },
                     [this] {
                         // Whatever happened on the server, the list shows the pallets as they are now.
                         Executa([this] { m_dados->RecarregaDerivados(); });
                         fimDaEscrita();
                     });
                 mostrarProducao();
             });
}

void TFormProducaoCarneComOsso::iniciarPesagemVirtual()
{
    m_estacao->SetProduct(true, m_dados->FTara);
    if (FPesagemAtiva)
        return;
    FPesagemAtiva = true;
    m_estacao->IniciarPesagem();
}

void TFormProducaoCarneComOsso::btnDesfazerClick()
{
    if (m_dados->ConfirmacaoPendente()) {
        desfazPendente();
        return;
    }
    Pergunta(QStringLiteral("Deseja cancelar a operação atual?"), uiProducao->btnDesfazer, [this] {
        m_dados->ModoInicialProducao(true, false, true);
        mostrarProducao();
        DelayedSetFocus(uiProducao->edCodBarOrigem);
    });
}

void TFormProducaoCarneComOsso::ModoClick(int id)
{
    const auto show = qScopeGuard([this] { mostrarProducao(); });
    m_dados->ExigeSemPendencia();
    static const QString modos[] = {QStringLiteral("U"), QStringLiteral("M"), QStringLiteral("G")};
    m_dados->DefinirModo(modos[id]);
    DelayedSetFocus(uiProducao->edCodBarOrigem);
}

void TFormProducaoCarneComOsso::mostrarProducao()
{
    const TDados &d = *m_dados;
    const int leituras = d.QuantidadeLeituras();
    const bool lendo = leituras > 0;
    const TDados::TFormaPesagem forma = d.FormaPesagem();

    uiProducao->txtEnderecamento->setText(d.DescricaoEndereco());
    uiProducao->txtLeituraOrigem->setText(d.OrigemDescricao());
    uiProducao->lbiLeiuras->setVisible(d.ModoPlural());
    uiProducao->txtLeituras->setText(d.ModoPlural() ? QString::number(leituras) + QStringLiteral("  ›") : QString());
    uiProducao->txtMixCortes->setText(d.DescricaoMix());
    uiProducao->lbiBalanca->setVisible(forma == TDados::TFormaPesagem::Virtual);
    uiProducao->lbiPesoLiquido->setVisible(forma == TDados::TFormaPesagem::Etiqueta);
    uiProducao->txtPesoLiquido->setText(d.PesoLiquidoEtiqueta());

    const bool pendente = d.ConfirmacaoPendente();
    const bool livre = !Gravando() && !pendente;
    uiProducao->edCodBarOrigem->setEnabled(livre && (d.ModoPlural() || !lendo));
    uiProducao->btnProducaoVoltar->setEnabled(!Gravando() && (!lendo || pendente));
    uiProducao->lbiEnderecamento->setEnabled(livre);
    uiProducao->labPendente->setText(d.TextoPendente());
    uiProducao->labPendente->setVisible(pendente);
    const qsizetype etiquetas = d.EtiquetasPendentes().size();
    uiProducao->btnReimprimir->setVisible(etiquetas > 0);
    uiProducao->btnReimprimir->setEnabled(!Gravando());
    uiProducao->btnReimprimir->setText(QStringLiteral("Reimprimir etiquetas (%1)    F6").arg(etiquetas));
    // The order list and the summary tell the same, with the keys that work there.
    QStringList aviso;
    if (pendente)
        aviso << d.TextoPendente();
    if (etiquetas > 0)
        aviso << textoEtiquetasPendentes();
    for (QLabel *label : {uiOrdens->labPendenteMain, uiOrdem->labPendenteOP}) {
        label->setText(aviso.join(QLatin1Char(' ')));
        label->setVisible(!aviso.isEmpty());
    }
    uiProducao->btnConfirmar->setText(pendente ? QStringLiteral("Concluir    F5") : QStringLiteral("Confirmar    F5"));
    const int modo = d.Modo() == QLatin1String("M") ? 1 : d.Modo() == QLatin1String("G") ? 2 : 0;
    m_modos->button(modo)->setChecked(true);
    for (QAbstractButton *botao : m_modos->buttons())
        botao->setEnabled(livre && !lendo);
    uiProducao->lbiMixCortes->setEnabled(livre && lendo);
    uiProducao->btnDesfazer->setEnabled(!Gravando() && (lendo || pendente));
    uiProducao->btnDesfazer->setStyleSheet(uiProducao->btnDesfazer->isEnabled() ? QStringLiteral("color: #FF0000;")
                                                                                : QStringLiteral("color: #808080;"));
    atualizaConfirmar();
    uiProducao->lviDerivados->setEnabled(!Gravando());
    uiProducao->lviDerivados->viewport()->update();
}

// The focus of the tab in front, somewhere inside the screen so the function keys reach it:
// on the production tab the origin label field when it takes labels, else the derived list.
void TFormProducaoCarneComOsso::focoNaTela()
{
    QWidget *page = ActiveTab();
    if (page == uiProducao->tbProducao)
        DelayedSetFocus(uiProducao->edCodBarOrigem->isEnabled() ? static_cast<QWidget *>(uiProducao->edCodBarOrigem)
                                                                : uiProducao->lviDerivados);
    else if (page == uiOrdem->tbOP)
        DelayedSetFocus(uiOrdem->lviPesagens);
    else if (page == uiOrdens->tbMain)
        DelayedSetFocus(uiOrdens->lviProducaoCCO);
    else if (page == uiEstorno->tbEstorno)
        DelayedSetFocus(uiEstorno->edtCodBarEstorno);
    else if (page == uiPesagem->tbPesagem)
        DelayedSetFocus(m_pesagem->btnConfirmar());
}

// "Confirmar" follows what the production needs: every cut weighed (form "B"), a stable
// weight of the origin piece read after its label (form "V"), a label read (form "T"); a
// half-sent confirmation can always be completed.
void TFormProducaoCarneComOsso::atualizaConfirmar()
{
    const TDados &d = *m_dados;
    bool pronto = d.TodosProdutosForamPesados();
    if (d.FormaPesagem() == TDados::TFormaPesagem::Virtual)
        pronto = pronto && m_estacao->ConfirmationEnabled();
    uiProducao->btnConfirmar->setEnabled(!Gravando() && (d.ConfirmacaoPendente() || pronto));
}

// Reversal tab -----------------------------------------------------------------------------

void TFormProducaoCarneComOsso::mostrarEstorno()
{
    const TFDMemTable &e = m_dados->tEtiquetaEstornoCCO;
    const bool achada = e.Active() && !e.IsEmpty();
    auto campo = [&e, achada](QStringView name) { return achada ? TDadosTela::TextoAtual(e, name) : QString(); };
    uiEstorno->txtEstornoEtiqueta->setText(campo(u"NUMERO_CAIXA"));
    uiEstorno->txtEstornoProduto->setText(campo(u"DESCRICAO_PRODUTO"));
    const QVariant consumo = achada ? TDadosTela::ValorAtual(e, u"DATA_CONSUMO") : QVariant();
    uiEstorno->txtEstornoDataConsumo->setText(
        consumo.isNull() ? QString() : consumo.toDateTime().toString(DataHoraTerminal::kDataHora));
    uiEstorno->txtEstornoPeso->setText(campo(u"PESO_STR"));
}

void TFormProducaoCarneComOsso::btnLocalizarEstornoClick()
{
    const auto show = qScopeGuard([this] { mostrarEstorno(); });
    uiEstorno->btnEstornar->setEnabled(false);
    auto keep = qScopeGuard([this] { m_codBarEstorno->KeepForNextScan(); });
    m_dados->LocalizarEtiquetaEstorno(uiEstorno->edtCodBarEstorno->text());
    keep.dismiss();
    m_codBarEstorno->Ready();
    uiEstorno->btnEstornar->setEnabled(true);
}

void TFormProducaoCarneComOsso::btnEstornarClick()
{
    // The button is disabled before asking: a second press neither asks nor reverses again.
    Pergunta(QStringLiteral("Confirma o estorno da Etiqueta da Ordem de Produção?"), uiEstorno->btnEstornar, [this] {
        const auto show = qScopeGuard([this] { mostrarEstorno(); });
        m_dados->Estornar();
        FReset = true;
        ActivateTab(uiOrdem->tbOP);
    });
}

void TFormProducaoCarneComOsso::btnEstornoVoltarClick()
{
    FReset = true;
    ActivateTab(uiOrdem->tbOP);
}
