#include "screens/producaocarnecomosso/FormProducaoCarneComOsso.h"
#include "ui_FormProducaoCarneComOsso.h"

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
#include "production/ScreenWorker.h"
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
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>

namespace {
using TDados = TProducaoCarneComOssoDados;

const int kLarguraMenu = 205;

QVariant valor(const TFDMemTable &t, int recNo, QStringView name)
{
    const TField *field = t.FindField(name);
    return field ? t.RecordValue(recNo, field->Index()) : QVariant();
}

QString texto(const TFDMemTable &t, int recNo, QStringView name)
{
    return valor(t, recNo, name).toString();
}

// Labels go to the printer from the screen's worker: the job holds everything it prints.
void imprime(const QString &impressora, const QString &zpl)
{
    DataModuleGlobal->DoPrint(impressora, zpl);
}
} // namespace

TFormProducaoCarneComOsso::TFormProducaoCarneComOsso(QWidget *parent)
    : TMDAppForm(parent), ui(std::make_unique<Ui::TFormProducaoCarneComOsso>()),
      m_dados(std::make_unique<TDados>()), m_estacao(std::make_unique<WeighingStation>(WeighingStation::Screen::BoneIn))
{
    SetUpPages(*ui);
    // Lists opened from the production tab (addresses, mixes, readings) and the printer
    // choice appear in the drawer on the right, in both layouts.
    ChooseAuxiliaryTarget(true);
    FormsStyle::Apply(LayoutClient());

    // The virtual scale panel: the weight display without its own confirmation (the
    // production's "Confirmar" confirms).
    WeightDisplayOptions opcoes;
    opcoes.ShowStatus = false;
    opcoes.InitialText = QStringLiteral("0.000");
    m_balanca = new WeightDisplay(*m_estacao, opcoes, ui->lbiBalanca);
    m_balanca->btnConfirmar()->hide();
    m_balanca->btnConfirmar()->setObjectName(QStringLiteral("btnConfirmarBalanca"));
    m_balanca->txtPeso()->setObjectName(QStringLiteral("txtPesoVirtual"));
    m_balanca->txtPesoBruto()->setObjectName(QStringLiteral("txtPesoBrutoVirtual"));
    m_balanca->txtTara()->setObjectName(QStringLiteral("txtTaraVirtual"));
    m_balanca->GlyphPesagemAutomatica()->setObjectName(QStringLiteral("SwitchPesagemAutomaticaVirtual"));
    m_balanca->lblAtalhoConfirmar()->hide();
    ui->lbiBalanca->layout()->addWidget(m_balanca);

    // The weighing tab's display: its button captures the derived product's weight (F5).
    WeightDisplayOptions pesagem;
    pesagem.ShowStatus = true;
    pesagem.InitialText = QStringLiteral("0.000");
    pesagem.Shortcut = QKeySequence(Qt::Key_F5);
    m_pesagem = new WeightDisplay(*m_estacao, pesagem, ui->pnlBalancaPesagem);
    ui->pnlBalancaPesagem->layout()->addWidget(m_pesagem);
    m_pesagem->btnConfirmar()->setObjectName(QStringLiteral("btnCapturarPeso"));
    m_pesagem->GlyphPesagemAutomatica()->setObjectName(QStringLiteral("SwitchPesagemAutomatica"));

    for (QWidget *item : {static_cast<QWidget *>(ui->lbiEnderecamento), static_cast<QWidget *>(ui->lbiLeiuras),
                          static_cast<QWidget *>(ui->lbiMixCortes), static_cast<QWidget *>(ui->lbiPesoLiquido)}) {
        item->setMinimumHeight(48);
        for (QWidget *label : item->findChildren<QWidget *>())
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    ui->txtLeituraOrigem->setStyleSheet(QStringLiteral("font-size: 13pt;"));
    ui->btnConfirmar->setMinimumWidth(200);
    ui->btnEstornar->setMinimumWidth(200);
    ui->btnReimprimir->setMinimumHeight(48);
    // Read-only tares: shown, never focused (the function keys stay with the tab).
    ui->edtTaraCarretilha->setFocusPolicy(Qt::NoFocus);
    ui->edtTaraGancheira->setFocusPolicy(Qt::NoFocus);
    ui->labPendente->hide();
    // On a desktop the menu column beside the screen is the way back.
    ui->btnFechar->setVisible(!FormFactor::IsDesktop());

    m_modos = new QButtonGroup(this);
    m_modos->addButton(ui->btnModoUnica, 0);
    m_modos->addButton(ui->btnModoMultiplas, 1);
    m_modos->addButton(ui->btnModoGancheira, 2);
    m_modos->setExclusive(true);

    ligaListas();
    m_codBarOrigem = new BarcodeField(ui->edCodBarOrigem, ui->btnBuscarOrigem, ui->btnClearOrigem);
    m_codBarEstorno = new BarcodeField(ui->edtCodBarEstorno, ui->btnLocalizarEstorno, ui->btnClearEstorno);
    m_dados->OnMixMudou = [this] { mostrarProducao(); };
    connectHandlers();
    ui->btnConfirmar->setEnabled(false);
    ui->btnEstornar->setEnabled(false);
    TabControlClient()->setCurrentWidget(ui->tbMain);
    mostrarProducao();
}

TFormProducaoCarneComOsso::~TFormProducaoCarneComOsso()
{
    m_dados->OnMixMudou = nullptr;
}

void TFormProducaoCarneComOsso::connectHandlers()
{
    Liga(ui->btnFechar, &QToolButton::clicked, &TFormProducaoCarneComOsso::btnFecharClick);
    Liga(ui->btnAtualizar, &QToolButton::clicked, &TFormProducaoCarneComOsso::btnAtualizarClick);
    Liga(ui->lviProducaoCCO, &QListView::clicked, &TFormProducaoCarneComOsso::lviProducaoCCOItemClick);
    Liga(TabControlClient(), &QStackedWidget::currentChanged, &TFormProducaoCarneComOsso::TabControlClientChange);
    Liga(ui->btnOPVoltar, &QToolButton::clicked, [this] { ActivateTab(ui->tbMain); });
    Liga(ui->lbiProduzir, &QPushButton::clicked, &TFormProducaoCarneComOsso::lbiProduzirClick);
    Liga(ui->btnOPAcao, &QToolButton::clicked, &TFormProducaoCarneComOsso::btnOPAcaoClick);
    Liga(ui->lbiMenuEstornar, &QPushButton::clicked, &TFormProducaoCarneComOsso::lbiMenuEstornarClick);
    Liga(ui->lbiMenuSelecionarImpressora, &QPushButton::clicked,
         &TFormProducaoCarneComOsso::lbiMenuSelecionarImpressoraClick);
    Liga(ui->btnProducaoVoltar, &QToolButton::clicked, [this] { ActivateTab(ui->tbOP); });
    Liga(ui->lbiEnderecamento, &QPushButton::clicked, &TFormProducaoCarneComOsso::lbiEnderecamentoClick);
    Liga(ui->btnBuscarOrigem, &QPushButton::clicked, &TFormProducaoCarneComOsso::btnBuscarOrigemClick);
    Liga(ui->lbiLeiuras, &QPushButton::clicked, &TFormProducaoCarneComOsso::lbiLeiurasClick);
    Liga(ui->lbiPesoLiquido, &QPushButton::clicked, &TFormProducaoCarneComOsso::lbiLeiurasClick);
    Liga(ui->lbiMixCortes, &QPushButton::clicked, &TFormProducaoCarneComOsso::lbiMixCortesClick);
    Liga(ui->lviDerivados, &QListView::clicked, &TFormProducaoCarneComOsso::lviDerivadosItemClick);
    Liga(ui->btnDesfazer, &QPushButton::clicked, &TFormProducaoCarneComOsso::btnDesfazerClick);
    Liga(ui->btnConfirmar, &QPushButton::clicked, &TFormProducaoCarneComOsso::btnConfirmarClick);
    Liga(m_modos, &QButtonGroup::idClicked, &TFormProducaoCarneComOsso::ModoClick);
    Liga(ui->btnLocalizarEstorno, &QPushButton::clicked, &TFormProducaoCarneComOsso::btnLocalizarEstornoClick);
    Liga(ui->btnEstornar, &QPushButton::clicked, &TFormProducaoCarneComOsso::btnEstornarClick);
    Liga(ui->btnEstornoVoltar, &QToolButton::clicked, &TFormProducaoCarneComOsso::btnEstornoVoltarClick);
    Liga(ui->btnPesagemVoltar, &QToolButton::clicked, &TFormProducaoCarneComOsso::btnPesagemVoltarClick);
    Liga(m_pesagem, &WeightDisplay::confirmRequested, &TFormProducaoCarneComOsso::btnCapturarPesoClick);
    Liga(ui->btnReimprimir, &QPushButton::clicked, &TFormProducaoCarneComOsso::btnReimprimirClick);
    Liga(m_estacao.get(), &WeighingStation::automaticConfirmation, &TFormProducaoCarneComOsso::pesagemAutomatica);
    if (TMultiView *drawer = gaveta())
        Liga(drawer, &TMultiView::hidden, &TFormProducaoCarneComOsso::MultiViewSearchHidden);

    connect(m_estacao.get(), &WeighingStation::readingChanged, this, [this](const WeightReading &leitura) {
        m_dados->LeituraBalanca(leitura.Gross, leitura.Net, leitura.Ready);
        atualizaConfirmar();
    });
    connect(m_estacao.get(), &WeighingStation::confirmationEnabledChanged, this, [this] { atualizaConfirmar(); });
    connect(m_estacao.get(), &WeighingStation::scaleError, this, [this](const QString &mensagem) {
        Executa([&mensagem] { throw Exception(mensagem); });
    });

    // F5 confirms on the page in front; F8 and F10 are the order summary's menu. Each acts
    // only as its button would (enabled, its page in front).
    auto tecla = [this](Qt::Key key, QList<QWidget *> pages, QAbstractButton *button) {
        auto *shortcut = new QShortcut(QKeySequence(key), LayoutClient(), nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, pages, button] {
            if (pages.contains(ActiveTab()) && button->isEnabled())
                button->click();
        });
    };
    auto *f5 = new QShortcut(QKeySequence(Qt::Key_F5), LayoutClient(), nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(f5, &QShortcut::activated, this, [this] {
        // A half-sent production is completed from the list and the summary too.
        if (m_dados->ConfirmacaoPendente() && (ActiveTab() == ui->tbMain || ActiveTab() == ui->tbOP)) {
            Executa([this] { btnConfirmarClick(); });
            return;
        }
        for (QAbstractButton *button : {static_cast<QAbstractButton *>(ui->btnConfirmar),
                                        static_cast<QAbstractButton *>(ui->btnEstornar),
                                        static_cast<QAbstractButton *>(m_pesagem->btnConfirmar())}) {
            if (button->isVisible() && button->isEnabled()) {
                button->click();
                return;
            }
        }
    });
    tecla(Qt::Key_F6, {ui->tbMain, ui->tbOP, ui->tbProducao}, ui->btnReimprimir);
    // F7 undoes a half-sent production wherever the operator stands.
    auto *f7 = new QShortcut(QKeySequence(Qt::Key_F7), LayoutClient(), nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(f7, &QShortcut::activated, this, [this] {
        if (ActiveTab() == ui->tbMain || ActiveTab() == ui->tbOP || ActiveTab() == ui->tbProducao)
            Executa([this] { desfazPendente(); });
    });
    tecla(Qt::Key_F8, {ui->tbOP}, ui->lbiMenuEstornar);
    // The printer can be chosen on the production tab too, without leaving (and so losing)
    // the pieces read and the cuts weighed.
    tecla(Qt::Key_F10, {ui->tbOP, ui->tbProducao}, ui->lbiMenuSelecionarImpressora);
}

TMultiView *TFormProducaoCarneComOsso::gaveta() const
{
    return qobject_cast<TMultiView *>(TargetTab.data());
}

void TFormProducaoCarneComOsso::ligaListas()
{
    ShowTableInList(ui->lviProducaoCCO, m_dados->tProducaoCCO, [](const TFDMemTable &t, int recNo, int role) -> QVariant {
        if (role == Qt::DisplayRole)
            return valor(t, recNo, u"ID_TABELA_PCP_STR");
        if (role != TListItemDelegate::Lines)
            return QVariant();
        return QVariantList{QStringList{texto(t, recNo, u"ID_TABELA_PCP_STR"), texto(t, recNo, u"SITUACAO_OP")},
                            QStringList{texto(t, recNo, u"DESCRICAO_TABELA_PCP")}};
    });
    ShowTableInList(ui->lviPesagens, m_dados->tProducaoCCOResumo, [](const TFDMemTable &t, int recNo, int role) -> QVariant {
        if (role == Qt::DisplayRole)
            return valor(t, recNo, u"CODIGO_PRODUTO");
        if (role != TListItemDelegate::Lines)
            return QVariant();
        return QVariantList{QStringList{texto(t, recNo, u"CODIGO_PRODUTO"), texto(t, recNo, u"QUANTIDADE_PECAS_STR"),
                                        texto(t, recNo, u"PESO_CONSUMIDO_STR")},
                            QStringList{texto(t, recNo, u"DESCRICAO_PRODUTO")}};
    });
    const TDados *dados = m_dados.get();
    ShowTableInList(ui->lviDerivados, m_dados->tDerivacaoProduto,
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
    Pergunta(pendente + QStringLiteral("\n\nSair assim mesmo? Tudo fica guardado e será oferecido ao abrir a tela "
                                       "novamente."),
             ui->btnFechar, [this] { CloseForm(); });
}

QString TFormProducaoCarneComOsso::textoEtiquetasPendentes() const
{
    const qsizetype n = m_dados->EtiquetasPendentes().size();
    return n == 0 ? QString()
                  : QStringLiteral("%1 etiqueta(s) de produção gravada não foram impressas. Pressione F6 para "
                                   "imprimi-las.").arg(n);
}

void TFormProducaoCarneComOsso::btnAtualizarClick()
{
    const auto show = qScopeGuard([this] {
        ui->labMsg->setVisible(m_dados->OrdensCarregadas() && m_dados->tProducaoCCO.IsEmpty());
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
    ActivateTab(ui->tbOP);
}

void TFormProducaoCarneComOsso::TabControlClientChange(int index)
{
    QWidget *page = TabControlClient()->widget(index);
    fecharMenu();
    // Frames are decoded on the weighing tab and on the production tab (the virtual weighing's
    // panel; with the other forms only to see the scale come back to empty between cuts).
    m_estacao->SetReadingActive(page == ui->tbPesagem || page == ui->tbProducao);
    if (page == ui->tbMain) {
        if (!m_dados->tProducaoCCO.IsEmpty() && m_dados->tProducaoCCO.RecNo() != 1)
            m_dados->tProducaoCCO.First();
        DelayedSetFocus(ui->lviProducaoCCO);
    } else if (page == ui->tbOP) {
        // The back button pressed on the production tab is hidden now: the focus comes to
        // the summary, where F8 and F10 act.
        DelayedSetFocus(ui->lviPesagens);
        mostrarOrdem();
        m_dados->CarregarResumo();
    } else if (page == ui->tbEstorno) {
        m_dados->tMovimentoEntrada.Close();
        m_dados->tEtiquetaEstornoCCO.Close();
        ui->btnEstornar->setEnabled(false);
        ui->edtCodBarEstorno->clear();
        mostrarEstorno();
        DelayedSetFocus(ui->edtCodBarEstorno);
    } else if (page == ui->tbPesagem) {
        mostrarPesagem();
    } else if (page == ui->tbProducao) {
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
        DelayedSetFocus(ui->edCodBarOrigem);
    }
}

void TFormProducaoCarneComOsso::mostrarOrdem()
{
    const QString numero = m_dados->NumeroOrdem();
    ui->labOP->setText(numero.isEmpty() ? QString() : QStringLiteral("O.P. ") + numero);
    ui->labOPProducao->setText(ui->labOP->text());
    ui->txtDescricaoOP->setText(TDadosTela::TextoAtual(m_dados->tProducaoCCO, u"DESCRICAO_TABELA_PCP"));
    ui->txtSituacaoOP->setText(TDadosTela::TextoAtual(m_dados->tProducaoCCO, u"SITUACAO_OP"));
}

void TFormProducaoCarneComOsso::lbiProduzirClick()
{
    FReset = true;
    ActivateTab(ui->tbProducao);
}

// Action menu ------------------------------------------------------------------------------

void TFormProducaoCarneComOsso::btnOPAcaoClick()
{
    QFrame *menu = ui->mviMenuAcao;
    if (menu->isVisible()) {
        fecharMenu();
        return;
    }
    // 205 wide, or as wide as its longest item needs on a large font.
    const int largura = qMin(ui->tbOP->width(), qMax(kLarguraMenu, menu->sizeHint().width()));
    menu->setGeometry(ui->tbOP->width() - largura, ui->ToolBarOP->geometry().bottom() + 1, largura,
                      menu->sizeHint().height());
    menu->raise();
    menu->show();
}

void TFormProducaoCarneComOsso::fecharMenu()
{
    ui->mviMenuAcao->hide();
}

void TFormProducaoCarneComOsso::lbiMenuEstornarClick()
{
    fecharMenu();
    ActivateTab(ui->tbEstorno);
}

void TFormProducaoCarneComOsso::lbiMenuSelecionarImpressoraClick()
{
    fecharMenu();
    ajustaGaveta();
    FormOpen<TFormSelecionarImpressora>(TargetContainer);
    ActivateTab(TargetTab);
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
    auto *pesquisa = FormOpen<TFormPesquisa>(TargetContainer);
    pesquisa->SetParams(table, field, title);
    ActivateTab(TargetTab);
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
            ui->edCodBarOrigem->clear();
        else
            m_codBarOrigem->KeepForNextScan();
        DelayedSetFocus(ui->edCodBarOrigem);
    });
    const TDados::TResultadoLeitura lida = m_dados->LerEtiquetaOrigem(ui->edCodBarOrigem->text());
    if (!lida.encontrada)
        return;
    naoLida.dismiss();
    ui->edCodBarOrigem->clear();
    if (m_dados->ModoPlural())
        DelayedSetFocus(ui->edCodBarOrigem);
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
    if (ActiveTab() == ui->tbProducao && !m_dados->ModoPlural() && m_dados->MixCarregado() && m_dados->DerivadoUnico())
        selecionaDerivado(1);
}

void TFormProducaoCarneComOsso::lviDerivadosItemClick(const QModelIndex &item)
{
    if (!item.isValid() || m_gravando)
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
    case TDados::TAcaoDerivado::Nenhuma:
        return;
    case TDados::TAcaoDerivado::Pesar:
        abrirPesagem();
        return;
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
    ActivateTab(ui->tbPesagem);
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
    ui->txtProdutoPesagem->setText(d.ProdutoPesagem());
    ui->txtDescricaoPesagem->setText(d.DescricaoPesagem());
    ui->lbQuantidade->setText(QString::number(d.QuantidadeLeituras()));
    ui->edtTaraCarretilha->setText(
        FormatFloat(QStringLiteral(",0.000"), TDadosTela::ValorAtual(d.tProdutosOP, u"TARA_CARRETILHA").toDouble()));
    ui->lblTaraGancheira->setEnabled(gancheira);
    ui->edtTaraGancheira->setText(
        gancheira ? FormatFloat(QStringLiteral(",0.000"), TDadosTela::ValorAtual(d.tProdutosOP, u"TARA_GANCHEIRA").toDouble())
                  : QStringLiteral("0,000"));
}

// The weighing tab's "Confirmar" (F5, or automatic weighing): the stable weight on the scale
// becomes the current derived product's. The next capture waits for the scale to come back
// to empty, so a cut still on it is never taken for the next product.
void TFormProducaoCarneComOsso::btnCapturarPesoClick()
{
    if (m_gravando || ActiveTab() != ui->tbPesagem)
        return;
    const std::optional<double> peso = m_estacao->btnConfirmarClick();
    if (!peso)
        return;
    auto falhou = qScopeGuard([this] { m_estacao->ConfirmationFinished(WeighingStation::ConfirmationResult::NothingRecorded); });
    m_dados->CapturaPeso(*peso);
    falhou.dismiss();
    m_estacao->ConfirmationFinished(WeighingStation::ConfirmationResult::Recorded);
    FReset = false;
    ActivateTab(ui->tbProducao);
    mostrarProducao();
    if (m_dados->DerivadoUnico())
        btnConfirmarClick();
}

void TFormProducaoCarneComOsso::btnPesagemVoltarClick()
{
    FReset = false;
    ActivateTab(ui->tbProducao);
}

// Automatic weighing acts only where it belongs: a cut of form "B" on the weighing tab, the
// origin piece of form "V" on the production tab. Form "T" never confirms by itself.
void TFormProducaoCarneComOsso::pesagemAutomatica()
{
    const TDados::TFormaPesagem forma = m_dados->FormaPesagem();
    if (ActiveTab() == ui->tbPesagem && forma == TDados::TFormaPesagem::Balanca)
        btnCapturarPesoClick();
    else if (ActiveTab() == ui->tbProducao && forma == TDados::TFormaPesagem::Virtual && ui->btnConfirmar->isEnabled())
        btnConfirmarClick();
}

// The production's "Confirmar" (F5 while enabled): the confirmation runs on the screen's
// worker, the screen showing that it waits; a second press meanwhile does nothing. A
// confirmation that stopped after writing began is resumed from its journal, never sent again,
// from the order list and the summary as well ("Concluir", F5).
void TFormProducaoCarneComOsso::btnConfirmarClick()
{
    if (m_gravando)
        return;
    const bool pendente = m_dados->ConfirmacaoPendente();
    if (!pendente && ActiveTab() != ui->tbProducao)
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

// Runs a confirmation job (new, resumed, or resumed after a reversal) on the worker.
void TFormProducaoCarneComOsso::confirma(TConfirmacaoCarneComOsso::TTrabalho trabalho, bool pesoNaBalanca)
{
    m_gravando = true;
    mostrarProducao();
    using TResultado = TConfirmacaoCarneComOsso::TResultado;
    auto gravada = std::make_shared<bool>(false);
    Worker().Run(
        std::move(trabalho),
        [this, gravada](TResultado &r) {
            const TDados::TConfirmacaoAplicada aplicada = m_dados->AplicaConfirmacao(r);
            *gravada = aplicada.gravou;
            m_gravando = false;
            mostrarProducao();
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
        [this, pesoNaBalanca, gravada] {
            m_gravando = false;
            // The piece on the scale was recorded, or may be confirmed again (also when the
            // job itself could not run).
            if (pesoNaBalanca)
                m_estacao->ConfirmationFinished(*gravada ? WeighingStation::ConfirmationResult::Recorded
                                                         : WeighingStation::ConfirmationResult::Failed);
            mostrarProducao();
            // The fields disabled during the wait lost the focus.
            focoNaTela();
        });
}

// "Desfazer" (F7) of a half-sent production: after a question naming its labels, their
// production is reversed on the server and the readings start over.
void TFormProducaoCarneComOsso::desfazPendente()
{
    if (m_gravando || !m_dados->ConfirmacaoPendente())
        return;
    const TDiarioConfirmacao &pendente = m_dados->DiarioPendente();
    Pergunta(m_dados->PerguntaEstorno(pendente.LeiturasNoServidor()), nullptr, [this] {
        m_gravando = true;
        mostrarProducao();
        Worker().Run(
            m_dados->Desfazimento(),
            [this](TDados::TDesfeito &desfeito) {
                m_gravando = false;
                const auto show = qScopeGuard([this] { mostrarProducao(); });
                m_dados->AplicaDesfazimento(desfeito);
            },
            [this] {
                m_gravando = false;
                mostrarProducao();
                focoNaTela();
            });
    });
}

// Labels that did not print (boxes of a confirmation, a full pallet) are printed again from
// what the server stored and the journal owes: never a second confirmation.
void TFormProducaoCarneComOsso::btnReimprimirClick()
{
    if (m_gravando || m_dados->EtiquetasPendentes().isEmpty())
        return;
    auto trabalho = m_dados->Reimpressao(imprime);
    m_gravando = true;
    mostrarProducao();
    Worker().Run(
        std::move(trabalho),
        [this](QString &aviso) {
            m_gravando = false;
            mostrarProducao();
            if (!aviso.isEmpty())
                TDialogService::ShowWarning(aviso);
        },
        [this] {
            m_gravando = false;
            mostrarProducao();
            focoNaTela();
        });
}

// A new pallet for a palletised derived product, on request: asked once, sent once.
void TFormProducaoCarneComOsso::novoPallet(int recNo)
{
    // The list is disabled while asking: a second tap neither asks again nor makes a second pallet.
    Pergunta(QStringLiteral("Deseja criar novo pallet? O pallet atual será encerrado."), ui->lviDerivados, [this, recNo] {
        const auto pedido = m_dados->PedidoNovoPallet(recNo);
        if (!pedido || m_gravando)
            return;
        m_gravando = true;
        mostrarProducao();
        Worker().Run(
            [pedido = *pedido](TClientModuleProducao &cliente) {
                return TConfirmacaoCarneComOsso::NovoPallet(cliente, pedido, imprime);
            },
            [this](QString &aviso) {
                m_gravando = false;
                m_dados->RecarregaDerivados();
                mostrarProducao();
                if (!aviso.isEmpty())
                    TDialogService::ShowWarning(aviso);
            },
            [this] {
                // The list was disabled during the wait: the focus comes back into the screen,
                // so F5 and the other keys act again.
                focoNaTela();
                if (!m_gravando)
                    return;
                m_gravando = false;
                // Whatever happened on the server, the list shows the pallets as they are now.
                Executa([this] { m_dados->RecarregaDerivados(); });
                mostrarProducao();
            });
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
    Pergunta(QStringLiteral("Deseja cancelar a operação atual?"), ui->btnDesfazer, [this] {
        m_dados->ModoInicialProducao(true, false, true);
        mostrarProducao();
        DelayedSetFocus(ui->edCodBarOrigem);
    });
}

void TFormProducaoCarneComOsso::ModoClick(int id)
{
    const auto show = qScopeGuard([this] { mostrarProducao(); });
    m_dados->ExigeSemPendencia();
    static const QString modos[] = {QStringLiteral("U"), QStringLiteral("M"), QStringLiteral("G")};
    m_dados->DefinirModo(modos[id]);
    DelayedSetFocus(ui->edCodBarOrigem);
}

void TFormProducaoCarneComOsso::mostrarProducao()
{
    const TDados &d = *m_dados;
    const int leituras = d.QuantidadeLeituras();
    const bool lendo = leituras > 0;
    const TDados::TFormaPesagem forma = d.FormaPesagem();

    ui->txtEnderecamento->setText(d.DescricaoEndereco());
    ui->txtLeituraOrigem->setText(d.OrigemDescricao());
    ui->lbiLeiuras->setVisible(d.ModoPlural());
    ui->txtLeituras->setText(d.ModoPlural() ? QString::number(leituras) + QStringLiteral("  ›") : QString());
    ui->txtMixCortes->setText(d.DescricaoMix());
    ui->lbiBalanca->setVisible(forma == TDados::TFormaPesagem::Virtual);
    ui->lbiPesoLiquido->setVisible(forma == TDados::TFormaPesagem::Etiqueta);
    ui->txtPesoLiquido->setText(d.PesoLiquidoEtiqueta());

    const bool pendente = d.ConfirmacaoPendente();
    const bool livre = !m_gravando && !pendente;
    ui->edCodBarOrigem->setEnabled(livre && (d.ModoPlural() || !lendo));
    ui->btnProducaoVoltar->setEnabled(!m_gravando && (!lendo || pendente));
    ui->lbiEnderecamento->setEnabled(livre);
    ui->labPendente->setText(d.TextoPendente());
    ui->labPendente->setVisible(pendente);
    const qsizetype etiquetas = d.EtiquetasPendentes().size();
    ui->btnReimprimir->setVisible(etiquetas > 0);
    ui->btnReimprimir->setEnabled(!m_gravando);
    ui->btnReimprimir->setText(QStringLiteral("Reimprimir etiquetas (%1)    F6").arg(etiquetas));
    // The order list and the summary tell the same, with the keys that work there.
    QStringList aviso;
    if (pendente)
        aviso << d.TextoPendente();
    if (etiquetas > 0)
        aviso << textoEtiquetasPendentes();
    for (QLabel *label : {ui->labPendenteMain, ui->labPendenteOP}) {
        label->setText(aviso.join(QLatin1Char(' ')));
        label->setVisible(!aviso.isEmpty());
    }
    ui->btnConfirmar->setText(pendente ? QStringLiteral("Concluir    F5") : QStringLiteral("Confirmar    F5"));
    const int modo = d.Modo() == QLatin1String("M") ? 1 : d.Modo() == QLatin1String("G") ? 2 : 0;
    m_modos->button(modo)->setChecked(true);
    for (QAbstractButton *botao : m_modos->buttons())
        botao->setEnabled(livre && !lendo);
    ui->lbiMixCortes->setEnabled(livre && lendo);
    ui->btnDesfazer->setEnabled(!m_gravando && (lendo || pendente));
    ui->btnDesfazer->setStyleSheet(ui->btnDesfazer->isEnabled() ? QStringLiteral("color: #FF0000;")
                                                                : QStringLiteral("color: #808080;"));
    atualizaConfirmar();
    ui->lviDerivados->setEnabled(!m_gravando);
    ui->lviDerivados->viewport()->update();
}

// The focus of the tab in front, somewhere inside the screen so the function keys reach it:
// on the production tab the origin label field when it takes labels, else the derived list.
void TFormProducaoCarneComOsso::focoNaTela()
{
    QWidget *page = ActiveTab();
    if (page == ui->tbProducao)
        DelayedSetFocus(ui->edCodBarOrigem->isEnabled() ? static_cast<QWidget *>(ui->edCodBarOrigem) : ui->lviDerivados);
    else if (page == ui->tbOP)
        DelayedSetFocus(ui->lviPesagens);
    else if (page == ui->tbMain)
        DelayedSetFocus(ui->lviProducaoCCO);
    else if (page == ui->tbEstorno)
        DelayedSetFocus(ui->edtCodBarEstorno);
    else if (page == ui->tbPesagem)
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
    ui->btnConfirmar->setEnabled(!m_gravando && (d.ConfirmacaoPendente() || pronto));
}

// Reversal tab -----------------------------------------------------------------------------

void TFormProducaoCarneComOsso::mostrarEstorno()
{
    const TFDMemTable &e = m_dados->tEtiquetaEstornoCCO;
    const bool achada = e.Active() && !e.IsEmpty();
    auto campo = [&e, achada](QStringView name) { return achada ? TDadosTela::TextoAtual(e, name) : QString(); };
    ui->txtEstornoEtiqueta->setText(campo(u"NUMERO_CAIXA"));
    ui->txtEstornoProduto->setText(campo(u"DESCRICAO_PRODUTO"));
    const QVariant consumo = achada ? TDadosTela::ValorAtual(e, u"DATA_CONSUMO") : QVariant();
    ui->txtEstornoDataConsumo->setText(consumo.isNull() ? QString()
                                                        : consumo.toDateTime().toString(DataHoraTerminal::kDataHora));
    ui->txtEstornoPeso->setText(campo(u"PESO_STR"));
}

void TFormProducaoCarneComOsso::btnLocalizarEstornoClick()
{
    const auto show = qScopeGuard([this] { mostrarEstorno(); });
    ui->btnEstornar->setEnabled(false);
    auto keep = qScopeGuard([this] { m_codBarEstorno->KeepForNextScan(); });
    m_dados->LocalizarEtiquetaEstorno(ui->edtCodBarEstorno->text());
    keep.dismiss();
    m_codBarEstorno->Ready();
    ui->btnEstornar->setEnabled(true);
}

void TFormProducaoCarneComOsso::btnEstornarClick()
{
    // The button is disabled before asking: a second press neither asks nor reverses again.
    Pergunta(QStringLiteral("Confirma o estorno da Etiqueta da Ordem de Produção?"), ui->btnEstornar, [this] {
        const auto show = qScopeGuard([this] { mostrarEstorno(); });
        m_dados->Estornar();
        FReset = true;
        ActivateTab(ui->tbOP);
    });
}

void TFormProducaoCarneComOsso::btnEstornoVoltarClick()
{
    FReset = true;
    ActivateTab(ui->tbOP);
}
