/*
 * Runs the production main window. Its pages are server, login, handheld menu, desktop menu and
 * calendar, held in a tab control and each built the first time it comes in front, beside a
 * container where module screens and the pick list open. At construction the saved state goes into
 * FEstadoLido and ParamGlobal before any page is built, and it decides whether the server page or
 * the login page shows first. The destructor writes the state back from the built pages. Login
 * goes through TContextoProducao and then to the menu. Menu items, keys and the calendar open
 * search lists or module screens, first closing any open screen after asking about pending work.
 */
#include "app/forms/FormProducao.h"
#include "ui_FormProducaoCalendario.h"
#include "ui_FormProducaoLogin.h"
#include "ui_FormProducaoMenu.h"
#include "ui_FormProducaoMenuDesktop.h"
#include "ui_FormProducaoServidor.h"

#include "production/ParamGlobal.h"
#include "app/BarcodeField.h"
#include "app/FormFactor.h"
#include "production/ContextoProducao.h"
#include "app/forms/DataLinks.h"
#include "app/forms/FormDiagnostico.h"
#include "app/forms/FormModuloIndisponivel.h"
#include "app/forms/FormPesquisa.h"
#include "app/FormsStyle.h"
#include "app/forms/SavedState.h"
#include "platform/log/LogCategories.h"
#include "platform/widgets/Dialogs.h"
#include "platform/widgets/MultiView.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCalendarWidget>
#include <QFrame>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPointer>
#include <QShortcut>
#include <QSignalBlocker>
#include <QScreen>
#include <QStackedWidget>

TFormProducao *FormProducao = nullptr;

// The images live in a static library; their registration has to be asked for.
static void InitResources() { Q_INIT_RESOURCE(forms); }

namespace {
// Empty means StateFilePath uses TSavedStateFile's default directory.
QString g_stateDirectory;
// Used only when no saved state exists: LeEstadoSalvo copies them into FEstadoLido before the
// server page is built.
QString g_firstRunServer;
QString g_firstRunPort;

// Login pages: a white card centred on a dark page.
QString LoginPageStyle()
{
    // Appended after FormsStyle::Page(), so these rules win over its rules of equal specificity.
    return FormsStyle::Page() +
        QStringLiteral("#tbServidor, #tbMain { background: #455a64; }"
                       "QFrame#Rectangle5, QFrame#Rectangle1 { background: white; border-radius: 12px; }"
                       "QFrame#Rectangle5 QLabel, QFrame#Rectangle1 QLabel { font-size: 14pt; color: #37474f; }"
                       "QPushButton#btnServer, QPushButton#btnLogin { background: #2e7d32; color: white; border: none;"
                       "  border-radius: 8px; font-size: 17pt; font-weight: bold; }"
                       "QPushButton#btnServer:pressed, QPushButton#btnLogin:pressed { background: #1b5e20; }"
                       "QPushButton#btnServer:focus, QPushButton#btnLogin:focus { border: 3px solid #a5d6a7; }"
                       "QPushButton#lbAlterarServidor, QPushButton#lbCancel { color: #757575; border: none;"
                       "  background: transparent; font-size: 13pt; }"
                       "QPushButton#lbAlterarServidor:pressed, QPushButton#lbCancel:pressed { color: #212121; }"
                       "QLabel#lbVersion { color: #a5d6a7; font-size: 12pt; }");
}

// Menu pages: white lists of large rows under grey group headers.
QString MenuPageStyle()
{
    return FormsStyle::Page() +
        QStringLiteral(
               "#tbMenu { background: #eceff1; }"
               "QScrollArea#lboMainMenu, QWidget#lboMainMenuItems { background: white; border: none; }"
               "QFrame#ListBoxMenu { background: white; border: none; border-right: 1px solid #cfd8dc; }"
               "QWidget#lbiHeaderDesktop { background: white; border-bottom: 1px solid #cfd8dc; }"
               "QWidget#LayoutDataDesktop { background: white; border-bottom: 1px solid #e0e0e0; }"
               "QLabel#lblEstacaoTrabalho, QLabel#lblEstacaoTrabalhoDesktop { color: darkcyan; font-size: 12pt; }"
               "QDateEdit { font-size: 14pt; }"
               "QDateEdit::drop-down { width: 36px; border-left: 1px solid #cfd8dc; }");
}

QString CalendarPageStyle()
{
    return FormsStyle::Page() +
        QStringLiteral("#tbCalendario { background: #eceff1; }"
                       "QCalendarWidget QAbstractItemView { font-size: 18pt; background: white;"
                       "  selection-background-color: #1565c0; selection-color: white; }"
                       "QCalendarWidget QWidget#qt_calendar_navigationbar { background: #37474f; min-height: 52px; }"
                       "QCalendarWidget QToolButton { font-size: 16pt; color: white; background: transparent;"
                       "  min-height: 44px; min-width: 44px; padding: 0 12px; qproperty-iconSize: 32px; }"
                       "QCalendarWidget QToolButton:pressed { background: #546e7a; }") +
        // A handheld's narrow screen: the seven columns and the month bar must fit.
        (FormFactor::IsDesktop() ? QString()
                                 : QStringLiteral("QCalendarWidget QAbstractItemView { font-size: 14pt; }"
                                                  "QCalendarWidget QToolButton { font-size: 13pt; padding: 0 4px;"
                                                  "  min-width: 40px; }"));
}

// Builds a page's controls under the style sheet set first, so each control is styled once, as
// it is created.
template <class UiForm, class Root> std::unique_ptr<UiForm> ConstroiComEstilo(Root *root, const QString &estilo)
{
    root->setStyleSheet(estilo);
    auto form = std::make_unique<UiForm>();
    form->setupUi(root);
    // The returned object keeps pointers to the created widgets, which belong to root.
    return form;
}

// Controls added to a page already on screen would be shown only later, by a queued call;
// the operator sees them now.
void MostraControlesNovos(QWidget *page)
{
    // A hidden page shows its children itself when it is shown.
    if (!page->isVisible())
        return;
    const auto children = page->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *child : children)
        if (!child->testAttribute(Qt::WA_WState_ExplicitShowHide))
            child->show();
}

QBoxLayout *NewBox(QBoxLayout::Direction direction, QWidget *parent)
{
    auto *box = new QBoxLayout(direction, parent);
    // No margins or spacing, so the nested widgets fill the box edge to edge.
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    return box;
}

} // namespace

TFormProducao::TFormProducao() : FContexto(std::make_unique<TContextoProducao>())
{
    // Runs before any page loads images from the resources.
    InitResources();
    {
        // The pages stand empty in the tab control until each is built.
        QWidget pages(this);
        const auto page = [&pages](const char *name) {
            auto *widget = new QWidget(&pages);
            widget->setObjectName(QLatin1String(name));
            return widget;
        };
        tbServidor = page("tbServidor");
        tbMainPage = page("tbMain");
        tbMenu = page("tbMenu");
        tbMenuDesktop = page("tbMenuDesktop");
        tbCalendario = page("tbCalendario");
        AdoptPages(&pages);
    }

    setObjectName(QStringLiteral("FormProducao"));
    setWindowTitle(QString::fromLatin1(kProductName) + QStringLiteral(" - Produção"));

    ChooseAuxiliaryTarget(/*alwaysDrawer=*/true);

    // tbContainer() comes last; module screens open there on a handheld (see AbreModulo).
    OrderPages({tbServidor, tbMainPage, tbMenu, tbMenuDesktop, tbCalendario, tbContainer()});
    // Before any handler of the page change: a page is built when it comes in front.
    connect(TabControlClient(), &QStackedWidget::currentChanged, this, [this] { ConstroiPagina(ActiveTab()); });
    Liga(TabControlClient(), &QStackedWidget::currentChanged, [this] { TabControlClientChange(); });

    if (FormFactor::IsDesktop()) {
        resize(1024, 768);
    } else {
        // The desktop menu column never shows here; its height must not make the page scroll.
        tbMenuDesktop->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        // A handheld's window is its whole screen, whatever its size and orientation.
        resize(screen()->availableGeometry().size());
    }

    // Fills FEstadoLido and ParamGlobal, then brings the first page in front, which builds it.
    LeEstadoSalvo();
    ConstroiPagina(ActiveTab()); // already in front when nothing switched pages
}

void TFormProducao::ConstroiPagina(QWidget *page)
{
    // Each builder returns at once when its page exists, so calling this on every page change
    // costs little; the container page matches none.
    if (page == tbServidor)
        Servidor();
    else if (page == tbMainPage)
        Login();
    else if (page == tbMenu)
        Menu();
    else if (page == tbMenuDesktop)
        MenuDesktop();
    else if (page == tbCalendario)
        Calendario();
}

void TFormProducao::MostraPagina(QWidget *page)
{
    // Built before it is activated, so the focus calls that follow find its controls.
    ConstroiPagina(page);
    ActivateTab(page);
}

Ui::TFormProducaoServidor &TFormProducao::Servidor()
{
    // Built once; later calls return the same UI.
    if (FServidor)
        return *FServidor;
    FServidor = ConstroiComEstilo<Ui::TFormProducaoServidor>(tbServidor, LoginPageStyle());
    auto &ui = *FServidor;
    ui.lbVersion->setText(QStringLiteral("Versão: %1.%2").arg(TP_VERSION_MAJOR).arg(TP_VERSION_MINOR));
    // Takes the values LeEstadoSalvo left in FEstadoLido; on a first run these are
    // g_firstRunServer and g_firstRunPort.
    ui.edtServer->setText(FEstadoLido.Servidor);
    ui.edtPort->setText(FEstadoLido.Porta);
    ui.SwitchSSL->setChecked(FEstadoLido.ConexaoSegura);
    ui.SwitchDeveloperMode->setChecked(FEstadoLido.ModoDesenvolvedor);

    Liga(ui.btnServer, &QPushButton::clicked, [this] { btnServerClick(); });
    // Enter moves from server to port, and Enter on the port goes on to the login page.
    Liga(ui.edtServer, &QLineEdit::returnPressed, [this] { DelayedSetFocus(FServidor->edtPort); });
    Liga(ui.edtPort, &QLineEdit::returnPressed, [this] { btnServerClick(); });
    // The technician's diagnostics page, before any login.
    new QShortcut(
        QKeySequence(Qt::Key_F12), tbServidor, this, [this] { TFormDiagnostico::Abre(AcessoDigitado(), this); },
        Qt::WidgetWithChildrenShortcut);
    MostraControlesNovos(tbServidor);
    return ui;
}

Ui::TFormProducaoLogin &TFormProducao::Login()
{
    if (FLogin)
        return *FLogin;
    FLogin = ConstroiComEstilo<Ui::TFormProducaoLogin>(tbMainPage, LoginPageStyle());
    auto &ui = *FLogin;
    ui.edtUsername->setText(FEstadoLido.Usuario);
    BarcodeField::UpperCase(ui.edtUsername);

    Liga(ui.lbAlterarServidor, &QPushButton::clicked, [this] { lbAlterarServidorClick(); });
    // Cancel closes the whole window, which goes through closeEvent.
    Liga(ui.lbCancel, &QPushButton::clicked, [this] { close(); });
    Liga(ui.btnLogin, &QPushButton::clicked, [this] { btnLoginClick(); });
    Liga(ui.edtUsername, &QLineEdit::returnPressed, [this] { DelayedSetFocus(FLogin->edtPassword); });
    Liga(ui.edtPassword, &QLineEdit::returnPressed, [this] {
        // Enter logs in only when both user and password have text; otherwise it does nothing.
        if (!FLogin->edtPassword->text().isEmpty() && !FLogin->edtUsername->text().isEmpty())
            btnLoginClick();
    });
    MostraControlesNovos(tbMainPage);
    return ui;
}

Ui::TFormProducaoMenu &TFormProducao::Menu()
{
    if (FMenu)
        return *FMenu;
    FMenu = ConstroiComEstilo<Ui::TFormProducaoMenu>(tbMenu, MenuPageStyle());
    auto &ui = *FMenu;
    FitToolBarTitles(tbMenu);
    // Module rows go right after the group header, each with its key letter in the row's circle.
    CriaItensDosModulos(ui.lbgProducao, /*comTecla=*/true);
    Liga(ui.btnSair, &QPushButton::clicked, [this] { close(); });
    Liga(ui.lbiLinha, &TMenuItem::clicked, [this] { lbiLinhaClick(); });
    Liga(ui.lbiProcesso, &TMenuItem::clicked, [this] { lbiProcessoClick(); });
    Liga(ui.lbiData, &TMenuItem::clicked, [this] { lbiDataClick(); });
    // Each row shows the description of the current line or process as the table moves.
    LigaDetalhes(ui.lbiLinha, ui.lbiProcesso);
    // A date set before the menu was built appears at once.
    MostraDataProgramacao();
    MostraControlesNovos(tbMenu);
    return ui;
}

Ui::TFormProducaoMenuDesktop &TFormProducao::MenuDesktop()
{
    if (FMenuDesktop)
        return *FMenuDesktop;
    // The menu column beside the screen it opens; only the column takes the menu's style, so
    // the screen keeps its own look.
    tbMenuDesktop->setStyleSheet(QStringLiteral("#tbMenuDesktop { background: #eceff1; }"));
    QBoxLayout *box = NewBox(QBoxLayout::LeftToRight, tbMenuDesktop);
    auto *coluna = new QFrame(tbMenuDesktop);
    coluna->setObjectName(QStringLiteral("ListBoxMenu"));
    // The menu style goes on the column only.
    FMenuDesktop = ConstroiComEstilo<Ui::TFormProducaoMenuDesktop>(coluna, MenuPageStyle());
    auto &ui = *FMenuDesktop;
    box->addWidget(coluna);
    CriaItensDosModulos(ui.ListBoxGroupHeader1, /*comTecla=*/false);
    // Module screens open here on a desktop (AbreModulo), and FormKeyUp checks focus against it.
    LayoutContainerDesktop = new QWidget(tbMenuDesktop);
    LayoutContainerDesktop->setObjectName(QStringLiteral("LayoutContainerDesktop"));
    NewBox(QBoxLayout::TopToBottom, LayoutContainerDesktop);
    box->addWidget(LayoutContainerDesktop);

    // Brazilian Portuguese day and month names.
    ui.edtDataProgramacao->setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    // Empty when COMPUTERNAME is not set.
    ui.lblEstacaoTrabalhoDesktop->setText(qEnvironmentVariable("COMPUTERNAME"));
    Liga(ui.lbiLinhaProducao_Desktop, &TMenuItem::clicked, [this] { lbiLinhaClick(); });
    Liga(ui.lbiProcesso_Desktop, &TMenuItem::clicked, [this] { lbiProcessoClick(); });
    // The date by keyboard too: the date field takes typing in developer mode only.
    Liga(ui.lbiDataProducao_Desktop, &TMenuItem::clicked, [this] { lbiDataClick(); });
    // The change closes the open screen and stores the date (edtDataProgramacaoChange);
    // MostraDataProgramacao blocks this signal when it sets the field itself.
    Liga(ui.edtDataProgramacao, &QDateEdit::dateChanged, [this](QDate date) { edtDataProgramacaoChange(date); });
    LigaDetalhes(ui.lbiLinhaProducao_Desktop, ui.lbiProcesso_Desktop);
    MostraDataProgramacao();
    MostraControlesNovos(tbMenuDesktop);
    return ui;
}

QCalendarWidget *TFormProducao::Calendario()
{
    // FCalendario is built last on this page, so once it is set the whole page exists.
    if (FCalendario)
        return FCalendario;
    FCalendarioPagina = ConstroiComEstilo<Ui::TFormProducaoCalendario>(tbCalendario, CalendarPageStyle());
    auto &ui = *FCalendarioPagina;
    FitToolBarTitles(tbCalendario);
    Liga(ui.btnVoltar, &QPushButton::clicked, [this] { btnVoltarClick(); });

    FCalendario = new QCalendarWidget(tbCalendario);
    FCalendario->setObjectName(QStringLiteral("calCalendario"));
    // The width follows the page rather than the calendar's own size hint, so a narrow handheld is
    // not widened.
    FCalendario->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    FCalendario->setGridVisible(false);
    // No week-number column.
    FCalendario->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    FCalendario->setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    ui.calendarioRow->addWidget(FCalendario);
    if (FormFactor::IsDesktop()) {
        // The desktop reaches the date through its own field; the calendar stays centred.
        FCalendario->setMaximumWidth(640);
        ui.calendarioRow->setAlignment(FCalendario, Qt::AlignHCenter);
    } else {
        // One letter per day name keeps seven columns on a narrow screen.
        FCalendario->setHorizontalHeaderFormat(QCalendarWidget::SingleLetterDayNames);
    }
    // A click or an activation (Enter or double click) picks the date; moving with the arrows
    // alone does not.
    Liga(FCalendario, &QCalendarWidget::clicked, [this](QDate date) { calCalendarioDateSelected(date); });
    Liga(FCalendario, &QCalendarWidget::activated, [this](QDate date) { calCalendarioDateSelected(date); });
    MostraControlesNovos(tbCalendario);
    return FCalendario;
}

void TFormProducao::CriaItensDosModulos(QWidget *groupHeader, bool comTecla)
{
    // The header's parent must have a QBoxLayout that holds the header.
    QWidget *lista = groupHeader->parentWidget();
    auto *box = qobject_cast<QBoxLayout *>(lista->layout());
    int at = box->indexOf(groupHeader);
    for (const TModuloMenu &modulo : TProductionScreens::Modulos()) {
        auto *item = new TMenuItem(lista);
        item->setObjectName(QLatin1String(comTecla ? modulo.Item : modulo.ItemDesktop));
        item->setTitle(QString::fromUtf8(modulo.Titulo));
        if (comTecla)
            item->setCircleText(QString(QLatin1Char(modulo.Tecla)));
        // Pre-increment places each item after the last one: a header at index 2 gives items at 3,
        // 4, 5.
        box->insertWidget(++at, item);
        // Each item captures its own module id by value.
        Liga(item, &TMenuItem::clicked, [this, id = modulo.Modulo] { AbreModulo(id); });
    }
}

void TFormProducao::LigaDetalhes(TMenuItem *linha, TMenuItem *processo)
{
    // The links stay in FDetalhes for the form's lifetime; the destructor clears them after the
    // open screen is deleted.
    const auto liga = [this](TFDMemTable &table, const char *field, TMenuItem *item) {
        FDetalhes.push_back(std::make_unique<TLinkPropertyToField>(
            table, QString::fromLatin1(field), [item](const QString &text) { item->setDetail(text); }));
    };
    liga(FContexto->tLinhaProducao, "DESCRICAO", linha);
    liga(FContexto->tProcesso, "DESCRICAO_PROCESSO", processo);
}

void TFormProducao::MostraDataProgramacao()
{
    const QDate data = ParamGlobal->DataProgramacao;
    // Without a date nothing changes, and earlier details stay.
    if (!data.isValid())
        return;
    if (FMenu)
        FMenu->lbiData->setDetail(data.toString(QStringLiteral("dd/MM/yyyy")));
    if (FMenuDesktop) {
        // Setting the field from the stored date must not feed dateChanged back into
        // edtDataProgramacaoChange.
        const QSignalBlocker blocker(FMenuDesktop->edtDataProgramacao);
        FMenuDesktop->edtDataProgramacao->setDate(data);
    }
}

TFormProducao::~TFormProducao()
{
    // Saved first, while the page controls still exist to be read.
    FormSaveState();
    // The open screen may be bound to our tables; it goes before they do.
    delete ActiveForm();
    FDetalhes.clear();
}

void TFormProducao::SetStateDirectory(const QString &directory) { g_stateDirectory = directory; }

void TFormProducao::SetFirstRunServer(const QString &server, const QString &port)
{
    g_firstRunServer = server;
    g_firstRunPort = port;
}

QString TFormProducao::StateFilePath()
{
    // The file is named after the running program, so "producao.exe" gives "producao".
    const QString directory = g_stateDirectory.isEmpty() ? TSavedStateFile::DefaultDirectory() : g_stateDirectory;
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    return QDir(directory).filePath(TSavedStateFile::FileName(program));
}

TProducaoSavedState TFormProducao::EstadoAtual() const
{
    // Starts from what was read, so pages never built keep their saved values; built pages
    // override them.
    TProducaoSavedState state = FEstadoLido;
    if (FServidor) {
        state.Servidor = FServidor->edtServer->text();
        state.Porta = FServidor->edtPort->text();
        state.ConexaoSegura = FServidor->SwitchSSL->isChecked();
        state.ModoDesenvolvedor = FServidor->SwitchDeveloperMode->isChecked();
    }
    if (FLogin)
        state.Usuario = FLogin->edtUsername->text();
    // ParamGlobal values are taken whether or not a page was built.
    state.Empresa = ParamGlobal->Empresa;
    state.IDLinhaProducao = ParamGlobal->IDLinhaProducao;
    state.IDProcesso = ParamGlobal->IDProcesso;
    state.ImpressoraPallet = ParamGlobal->ImpressoraPallet;
    return state;
}

void TFormProducao::AplicaEstado(const TProducaoSavedState &state)
{
    // Read before any page is built: each page takes its fields from here.
    FEstadoLido = state;
    ParamGlobal->Empresa = state.Empresa;
    ParamGlobal->IDLinhaProducao = state.IDLinhaProducao;
    ParamGlobal->IDProcesso = state.IDProcesso;
    ParamGlobal->ImpressoraPallet = state.ImpressoraPallet;
}

void TFormProducao::LeEstadoSalvo()
{
    TProducaoSavedState state = EstadoAtual();
    const QString path = StateFilePath();
    // state starts from EstadoAtual, so fields the file lacks keep their current values.
    switch (state.Read(TSavedStateFile(path).Load())) {
    case TProducaoSavedState::ReadResult::Empty:
        qCInfo(lcApp).noquote() << QStringLiteral("Nenhum estado salvo em %1: página do servidor").arg(path);
        // First-run values are used only when they were set.
        if (!g_firstRunServer.isEmpty()) {
            FEstadoLido.Servidor = g_firstRunServer;
            FEstadoLido.Porta = g_firstRunPort;
        }
        MostraPagina(tbServidor);
        DelayedSetFocus(Servidor().edtServer);
        break;
    case TProducaoSavedState::ReadResult::Complete:
        qCInfo(lcApp).noquote() << QStringLiteral("Estado salvo lido de %1").arg(path);
        AplicaEstado(state);
        MostraPagina(tbMainPage);
        // Server and user are known already, so the password is left to type.
        DelayedSetFocus(Login().edtPassword);
        break;
    case TProducaoSavedState::ReadResult::Damaged:
        qCWarning(lcApp).noquote()
            << QStringLiteral("Estado salvo danificado em %1: lido até onde foi possível").arg(path);
        // What could be read stays; the operator checks it on the login page.
        AplicaEstado(state);
        MostraPagina(tbMainPage);
        break;
    }
}

void TFormProducao::FormSaveState()
{
    const QString path = StateFilePath();
    // Creates missing parent directories; if they exist nothing changes.
    QDir().mkpath(QFileInfo(path).absolutePath());
    TSavedStateFile(path).Save(EstadoAtual().Write());
}

void TFormProducao::btnServerClick()
{
    MostraPagina(tbMainPage);
    DelayedSetFocus(Login().edtUsername);
}

void TFormProducao::lbAlterarServidorClick()
{
    MostraPagina(tbServidor);
    DelayedSetFocus(Servidor().edtServer);
}

TAcessoServidor TFormProducao::AcessoDigitado() const
{
    // EstadoAtual reads the built pages and otherwise FEstadoLido.
    const TProducaoSavedState estado = EstadoAtual();
    TAcessoServidor acesso;
    acesso.Servidor = estado.Servidor;
    acesso.Porta = estado.Porta;
    acesso.ConexaoSegura = estado.ConexaoSegura;
    acesso.ModoDesenvolvedor = estado.ModoDesenvolvedor;
    acesso.Usuario = estado.Usuario;
    // The password comes only from the login field, and is empty before that page exists.
    acesso.Senha = FLogin ? FLogin->edtPassword->text() : QString();
    return acesso;
}

void TFormProducao::btnLoginClick()
{
    FContexto->Login(AcessoDigitado());
    // Takes the state file's directory and the terminal name; a non-empty result is shown as a
    // warning once the menu is up.
    const QString diario =
        FContexto->AbreDiario(QFileInfo(StateFilePath()).path(), qEnvironmentVariable("COMPUTERNAME"));

    MostraDataProgramacao();
    MostraMenu();
    if (!diario.isEmpty())
        TDialogService::ShowWarning(diario);
}

void TFormProducao::MostraMenu() { MostraPagina(FormFactor::IsDesktop() ? tbMenuDesktop : tbMenu); }

void TFormProducao::TabControlClientChange()
{
    QWidget *page = ActiveTab();
    if (page == tbMenuDesktop)
        MenuDesktop().edtDataProgramacao->setEnabled(EstadoAtual().ModoDesenvolvedor);
    else if (page != tbMenu)
        return;
    // Reached only for the two menu pages.
    FContexto->MenuAtivado();
}

void TFormProducao::FechaTelaAberta() { delete ActiveForm(); }

void TFormProducao::FechaTelaAbertaEntao(std::function<void()> seguir)
{
    // A non-empty text describes pending work; empty means the screen closes at once.
    const QString pendente = ActiveForm() ? ActiveForm()->SaidaPendente() : QString();
    if (pendente.isEmpty()) {
        FechaTelaAberta();
        seguir();
        return;
    }
    // seguir is captured by value because this function returns before the lambda may run.
    Pergunta(pendente +
                 QStringLiteral("\n\nSair assim mesmo? Tudo fica guardado e será oferecido ao abrir a "
                                "tela novamente."),
             nullptr, [this, seguir] {
                 FechaTelaAberta();
                 seguir();
             });
}

void TFormProducao::AbrePesquisa(TFDMemTable &table, const QString &field, const QString &title)
{
    // table is one of FContexto's tables, which live as long as this form.
    FechaTelaAbertaEntao([this, &table, field, title] {
        auto *pesquisa = FormOpen<TFormPesquisa>(TargetContainer);
        pesquisa->SetParams(table, field, title);
        // The drawer is sized for the current width before it shows.
        AjustaGaveta();
        ActivateTab(TargetTab);
    });
}

void TFormProducao::lbiLinhaClick()
{
    AbrePesquisa(FContexto->tLinhaProducao, QStringLiteral("DESCRICAO"), QStringLiteral("Linhas de Produção"));
}

void TFormProducao::lbiProcessoClick()
{
    AbrePesquisa(FContexto->tProcesso, QStringLiteral("DESCRICAO_PROCESSO"), QStringLiteral("Processos de Produção"));
}

void TFormProducao::lbiDataClick()
{
    QCalendarWidget *calendario = Calendario();
    // Without a stored date the calendar keeps its own selection, which is today at first.
    if (ParamGlobal->DataProgramacao.isValid())
        calendario->setSelectedDate(ParamGlobal->DataProgramacao);
    ActivateTab(tbCalendario);
    // Arrows move the day, Enter picks it.
    DelayedSetFocus(calendario);
}

void TFormProducao::calCalendarioDateSelected(const QDate &date)
{
    // The desktop's field shows the date, and its change does what a new date asks for there.
    if (FormFactor::IsDesktop())
        MenuDesktop().edtDataProgramacao->setDate(date);
    // On a handheld no screen is closed here.
    ParamGlobal->DataProgramacao = date;
    MostraDataProgramacao();
    btnVoltarClick();
}

void TFormProducao::btnVoltarClick()
{
    MostraMenu();
    ReturnFocusToPage();
}

void TFormProducao::edtDataProgramacaoChange(const QDate &date)
{
    // Equal dates return here, as when MostraDataProgramacao sets the field or the calendar
    // already set the date.
    if (date == ParamGlobal->DataProgramacao)
        return;
    // A new date closes the screen beside the menu before it is stored.
    FechaTelaAberta();
    ParamGlobal->DataProgramacao = date;
}

void TFormProducao::AbreModulo(TModuloProducao modulo)
{
    if (FormFactor::IsDesktop() && ActiveForm()) {
        // Beside the menu column another screen may be open: it is closed first.
        FechaTelaAbertaEntao([this, modulo] { AbreModulo(modulo); });
        return;
    }
    // A module without a factory gets the placeholder page under the module's title.
    const TProductionScreens::Factory factory = TProductionScreens::Find(modulo);
    const auto create = [&]() -> TMDAppForm * {
        if (factory)
            return factory();
        auto *placeholder = new TFormModuloIndisponivel;
        placeholder->SetTitle(TProductionScreens::Title(modulo));
        return placeholder;
    };
    TMDAppForm *tela = nullptr;
    if (FormFactor::IsDesktop()) {
        tela = FormOpenWith(create, LayoutContainerDesktop);
    } else {
        tela = FormOpenWith(create, LayoutContainer());
        ActivateTab(tbContainer());
    }
    // The keyboard goes with the operator into the screen (unless the screen took it
    // already): left on the menu, Enter would open another screen over this one.
    QPointer<TMDAppForm> aberta(tela);
    // Queued, so it runs after the screen has finished opening and set any focus of its own.
    QMetaObject::invokeMethod(
        this,
        [aberta] {
            const QWidget *focus = QApplication::focusWidget();
            // The focus moves only when it is not already inside the screen.
            if (aberta && !(focus && aberta->LayoutClient()->isAncestorOf(focus)))
                aberta->ReturnFocusToPage();
        },
        Qt::QueuedConnection);
}

void TFormProducao::FormKeyUp(QKeyEvent *event)
{
    QWidget *page = ActiveTab();
    if (page == tbMenu || page == tbMenuDesktop) {
        // Keys typed into an open search list are the operator's search, not menu choices;
        // so are keys typed into the screen open beside the desktop menu.
        if (auto *drawer = qobject_cast<TMultiView *>(TargetTab.data()); drawer && drawer->IsShowed())
            return;
        const QWidget *focus = QApplication::focusWidget();
        if (focus && LayoutContainerDesktop && LayoutContainerDesktop->isAncestorOf(focus))
            return;
        // The key's text is used, so the letters L, P and D are matched in either case below.
        TeclaDoMenu(event->text());
    } else if (page == tbCalendario) {
        if (event->key() == Qt::Key_Escape)
            btnVoltarClick();
    } else if (page == tbContainer() && ActiveForm()) {
        // The open screen gets the key release as if it were its own.
        QCoreApplication::sendEvent(ActiveForm(), event);
    }
}

void TFormProducao::TeclaDoMenu(const QString &key)
{
    for (const TModuloMenu &modulo : TProductionScreens::Modulos()) {
        // Module keys must match exactly, case included.
        if (key == QLatin1Char(modulo.Tecla)) {
            AbreModulo(modulo.Modulo);
            return;
        }
    }
    if (key.compare(QLatin1String("L"), Qt::CaseInsensitive) == 0)
        lbiLinhaClick();
    else if (key.compare(QLatin1String("P"), Qt::CaseInsensitive) == 0)
        lbiProcessoClick();
    else if (key.compare(QLatin1String("D"), Qt::CaseInsensitive) == 0)
        lbiDataClick();
}

void TFormProducao::keyReleaseEvent(QKeyEvent *event)
{
    // Auto-repeat releases go to the base class, so a held key opens one screen only.
    if (event->isAutoRepeat()) {
        TMDAppForm::keyReleaseEvent(event);
        return;
    }
    FormKeyUp(event);
}

void TFormProducao::resizeEvent(QResizeEvent *event)
{
    TMDAppForm::resizeEvent(event);
    // The drawer follows the window's new width.
    AjustaGaveta();
}

void TFormProducao::AjustaGaveta()
{
    // Until the window is laid out the tab control has no real width; the window's own
    // width stands in for it then.
    const int width = isVisible() ? TabControlClient()->width() : this->width();
    // Half the page beside the menu on a desktop; the whole screen on a handheld.
    if (auto *drawer = qobject_cast<TMultiView *>(TargetTab.data()))
        drawer->SetDrawerWidth(FormFactor::IsDesktop() ? width / 2 : width);
}

void TFormProducao::closeEvent(QCloseEvent *event)
{
    // The open screen is deleted before the window closes, without any question about pending
    // work.
    FechaTelaAberta();
    TMDAppForm::closeEvent(event);
}
