#include "app/forms/FormProducao.h"
#include "ui_FormProducao.h"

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
#include <QCalendarWidget>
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
static void InitResources()
{
    Q_INIT_RESOURCE(forms);
}

namespace {
QString g_stateDirectory;
QString g_firstRunServer;
QString g_firstRunPort;

// Login pages: a white card centred on a dark page.
QString LoginPageStyle()
{
    return FormsStyle::Page() + QStringLiteral(
        "#tbServidor, #tbMain { background: #455a64; }"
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
    return FormsStyle::Page() + QStringLiteral(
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
    return FormsStyle::Page() + QStringLiteral(
        "#tbCalendario { background: #eceff1; }"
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

} // namespace

TFormProducao::TFormProducao()
    : ui(std::make_unique<Ui::TFormProducao>()), FContexto(std::make_unique<TContextoProducao>())
{
    InitResources();
    SetUpPages(*ui);

    setObjectName(QStringLiteral("FormProducao"));
    setWindowTitle(QString::fromLatin1(kProductName) + QStringLiteral(" - Produção"));
    // Styled page by page, so screens hosted in this window keep their own look, and each page
    // the first time it is shown: a style sheet set on a built page re-styles every widget in
    // it, and the menus and the calendar are not shown before a log-in, if at all.
    FEstilosPendentes = {
        {ui->tbServidor, [this] { ui->tbServidor->setStyleSheet(LoginPageStyle()); }},
        {ui->tbMain, [this] { ui->tbMain->setStyleSheet(LoginPageStyle()); }},
        {ui->tbMenu, [this] { ui->tbMenu->setStyleSheet(MenuPageStyle()); }},
        {ui->tbMenuDesktop,
         [this] {
             ui->tbMenuDesktop->setStyleSheet(QStringLiteral("#tbMenuDesktop { background: #eceff1; }"));
             ui->ListBoxMenu->setStyleSheet(MenuPageStyle());
         }},
        {ui->tbCalendario, [this] { ui->tbCalendario->setStyleSheet(CalendarPageStyle()); }},
    };
    connect(TabControlClient(), &QStackedWidget::currentChanged, this, [this] { EstilizaPagina(ActiveTab()); });
    ui->edtDataProgramacao->setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));

    ui->lbVersion->setText(QStringLiteral("Versão: %1.%2").arg(TP_VERSION_MAJOR).arg(TP_VERSION_MINOR));
    ui->lblEstacaoTrabalhoDesktop->setText(qEnvironmentVariable("COMPUTERNAME"));

    ChooseAuxiliaryTarget(/*alwaysDrawer=*/true);

    OrderPages({ui->tbServidor, ui->tbMain, ui->tbMenu, ui->tbMenuDesktop, ui->tbCalendario, tbContainer()});

    if (FormFactor::IsDesktop()) {
        resize(1024, 768);
    } else {
        // The desktop menu column never shows here; its height must not make the page scroll.
        ui->tbMenuDesktop->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        // A handheld's window is its whole screen, whatever its size and orientation.
        resize(screen()->availableGeometry().size());
    }

    LigaControles();
    LigaDetalhes();
    LeEstadoSalvo();
    EstilizaPagina(ActiveTab()); // already in front when nothing switched pages
}

void TFormProducao::EstilizaPagina(QWidget *page)
{
    const auto pending = FEstilosPendentes.find(page);
    if (pending == FEstilosPendentes.end())
        return;
    const std::function<void()> aplica = std::move(pending->second);
    FEstilosPendentes.erase(pending);
    aplica();
}

TFormProducao::~TFormProducao()
{
    FormSaveState();
    // The open screen may be bound to our tables; it goes before they do.
    delete ActiveForm();
    FDetalhes.clear();
}

void TFormProducao::SetStateDirectory(const QString &directory)
{
    g_stateDirectory = directory;
}

void TFormProducao::SetFirstRunServer(const QString &server, const QString &port)
{
    g_firstRunServer = server;
    g_firstRunPort = port;
}

QString TFormProducao::StateFilePath()
{
    const QString directory = g_stateDirectory.isEmpty() ? TSavedStateFile::DefaultDirectory() : g_stateDirectory;
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    return QDir(directory).filePath(TSavedStateFile::FileName(program));
}

void TFormProducao::LigaControles()
{
    Liga(ui->btnServer, &QPushButton::clicked, [this] { btnServerClick(); });
    Liga(ui->edtServer, &QLineEdit::returnPressed, [this] { DelayedSetFocus(ui->edtPort); });
    Liga(ui->edtPort, &QLineEdit::returnPressed, [this] { btnServerClick(); });
    Liga(ui->lbAlterarServidor, &QPushButton::clicked, [this] { lbAlterarServidorClick(); });
    // The technician's diagnostics page, before any login.
    new QShortcut(QKeySequence(Qt::Key_F12), ui->tbServidor, this,
                  [this] { TFormDiagnostico::Abre(AcessoDigitado(), this); }, Qt::WidgetWithChildrenShortcut);
    Liga(ui->lbCancel, &QPushButton::clicked, [this] { close(); });
    Liga(ui->btnSair, &QPushButton::clicked, [this] { close(); });
    Liga(ui->btnLogin, &QPushButton::clicked, [this] { btnLoginClick(); });
    Liga(ui->edtUsername, &QLineEdit::returnPressed, [this] { DelayedSetFocus(ui->edtPassword); });
    Liga(ui->edtPassword, &QLineEdit::returnPressed, [this] {
        if (!ui->edtPassword->text().isEmpty() && !ui->edtUsername->text().isEmpty())
            btnLoginClick();
    });
    BarcodeField::UpperCase(ui->edtUsername);

    Liga(TabControlClient(), &QStackedWidget::currentChanged, [this] { TabControlClientChange(); });

    for (TMenuItem *item : {ui->lbiLinha, ui->lbiLinhaProducao_Desktop})
        Liga(item, &TMenuItem::clicked, [this] { lbiLinhaClick(); });
    for (TMenuItem *item : {ui->lbiProcesso, ui->lbiProcesso_Desktop})
        Liga(item, &TMenuItem::clicked, [this] { lbiProcessoClick(); });
    // The date by keyboard too: the desktop's date field takes typing in developer mode only.
    for (TMenuItem *item : {ui->lbiData, ui->lbiDataProducao_Desktop})
        Liga(item, &TMenuItem::clicked, [this] { lbiDataClick(); });
    Liga(ui->btnVoltar, &QPushButton::clicked, [this] { btnVoltarClick(); });
    Liga(ui->edtDataProgramacao, &QDateEdit::dateChanged, [this](QDate date) { edtDataProgramacaoChange(date); });

    const std::pair<TMenuItem *, TModuloProducao> modulos[] = {
        {ui->lbiEntradaProducao, TModuloProducao::EntradaProducao},
        {ui->lbiEntradaProducao_Desktop, TModuloProducao::EntradaProducao},
        {ui->lbiEntradaInsumosRastreados, TModuloProducao::EntradaInsumosRastreados},
        {ui->lbiEntradaInsumosRastreados_Desktop, TModuloProducao::EntradaInsumosRastreados},
        {ui->lbiPrePesagem, TModuloProducao::PrePesagem},
        {ui->lbiPrePesagem_Desktop, TModuloProducao::PrePesagem},
        {ui->lbiColetaAmostras, TModuloProducao::ColetaAmostras},
        {ui->lbiApontamentoColetaAmostra_Desktop, TModuloProducao::ColetaAmostras},
        {ui->lbiProducaoCarneComOsso, TModuloProducao::ProducaoCarneComOsso},
        {ui->lbiProducaoCarneComOsso_Desktop, TModuloProducao::ProducaoCarneComOsso},
    };
    for (const auto &[item, modulo] : modulos)
        Liga(item, &TMenuItem::clicked, [this, modulo = modulo] { AbreModulo(modulo); });
}

void TFormProducao::LigaDetalhes()
{
    auto link = [this](TFDMemTable &table, const char *field, std::initializer_list<TMenuItem *> items) {
        std::vector<TMenuItem *> targets(items);
        FDetalhes.push_back(std::make_unique<TLinkPropertyToField>(
            table, QString::fromLatin1(field), [targets](const QString &text) {
                for (TMenuItem *item : targets)
                    item->setDetail(text);
            }));
    };
    link(FContexto->tLinhaProducao, "DESCRICAO", {ui->lbiLinha, ui->lbiLinhaProducao_Desktop});
    link(FContexto->tProcesso, "DESCRICAO_PROCESSO", {ui->lbiProcesso, ui->lbiProcesso_Desktop});
}

TProducaoSavedState TFormProducao::EstadoAtual() const
{
    TProducaoSavedState state;
    state.Servidor = ui->edtServer->text();
    state.Porta = ui->edtPort->text();
    state.ConexaoSegura = ui->SwitchSSL->isChecked();
    state.ModoDesenvolvedor = ui->SwitchDeveloperMode->isChecked();
    state.Usuario = ui->edtUsername->text();
    state.Empresa = ParamGlobal->Empresa;
    state.IDLinhaProducao = ParamGlobal->IDLinhaProducao;
    state.IDProcesso = ParamGlobal->IDProcesso;
    state.ImpressoraPallet = ParamGlobal->ImpressoraPallet;
    return state;
}

void TFormProducao::AplicaEstado(const TProducaoSavedState &state)
{
    ui->edtServer->setText(state.Servidor);
    ui->edtPort->setText(state.Porta);
    ui->SwitchSSL->setChecked(state.ConexaoSegura);
    ui->SwitchDeveloperMode->setChecked(state.ModoDesenvolvedor);
    ui->edtUsername->setText(state.Usuario);
    ParamGlobal->Empresa = state.Empresa;
    ParamGlobal->IDLinhaProducao = state.IDLinhaProducao;
    ParamGlobal->IDProcesso = state.IDProcesso;
    ParamGlobal->ImpressoraPallet = state.ImpressoraPallet;
}

void TFormProducao::LeEstadoSalvo()
{
    TProducaoSavedState state = EstadoAtual();
    const QString path = StateFilePath();
    switch (state.Read(TSavedStateFile(path).Load())) {
    case TProducaoSavedState::ReadResult::Empty:
        qCInfo(lcApp).noquote() << QStringLiteral("Nenhum estado salvo em %1: página do servidor").arg(path);
        if (!g_firstRunServer.isEmpty()) {
            ui->edtServer->setText(g_firstRunServer);
            ui->edtPort->setText(g_firstRunPort);
        }
        ActivateTab(ui->tbServidor);
        DelayedSetFocus(ui->edtServer);
        break;
    case TProducaoSavedState::ReadResult::Complete:
        qCInfo(lcApp).noquote() << QStringLiteral("Estado salvo lido de %1").arg(path);
        AplicaEstado(state);
        ActivateTab(ui->tbMain);
        DelayedSetFocus(ui->edtPassword);
        break;
    case TProducaoSavedState::ReadResult::Damaged:
        qCWarning(lcApp).noquote() << QStringLiteral("Estado salvo danificado em %1: lido até onde foi possível").arg(path);
        // What could be read stays; the operator checks it on the login page.
        AplicaEstado(state);
        ActivateTab(ui->tbMain);
        break;
    }
}

void TFormProducao::FormSaveState()
{
    const QString path = StateFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    TSavedStateFile(path).Save(EstadoAtual().Write());
}

void TFormProducao::btnServerClick()
{
    ActivateTab(ui->tbMain);
    DelayedSetFocus(ui->edtUsername);
}

void TFormProducao::lbAlterarServidorClick()
{
    ActivateTab(ui->tbServidor);
    DelayedSetFocus(ui->edtServer);
}

TAcessoServidor TFormProducao::AcessoDigitado() const
{
    TAcessoServidor acesso;
    acesso.Servidor = ui->edtServer->text();
    acesso.Porta = ui->edtPort->text();
    acesso.ConexaoSegura = ui->SwitchSSL->isChecked();
    acesso.ModoDesenvolvedor = ui->SwitchDeveloperMode->isChecked();
    acesso.Usuario = ui->edtUsername->text();
    acesso.Senha = ui->edtPassword->text();
    return acesso;
}

void TFormProducao::btnLoginClick()
{
    FContexto->Login(AcessoDigitado());
    const QString diario =
        FContexto->AbreDiario(QFileInfo(StateFilePath()).path(), qEnvironmentVariable("COMPUTERNAME"));

    const QSignalBlocker blocker(ui->edtDataProgramacao);
    ui->edtDataProgramacao->setDate(ParamGlobal->DataProgramacao);
    ui->lbiData->setDetail(ParamGlobal->DataProgramacao.toString(QStringLiteral("dd/MM/yyyy")));
    MostraMenu();
    if (!diario.isEmpty())
        TDialogService::ShowWarning(diario);
}

void TFormProducao::MostraMenu()
{
    ActivateTab(FormFactor::IsDesktop() ? ui->tbMenuDesktop : ui->tbMenu);
}

void TFormProducao::TabControlClientChange()
{
    QWidget *page = ActiveTab();
    if (page == ui->tbMenuDesktop)
        ui->edtDataProgramacao->setEnabled(ui->SwitchDeveloperMode->isChecked());
    else if (page != ui->tbMenu)
        return;
    FContexto->MenuAtivado();
}

void TFormProducao::FechaTelaAberta()
{
    delete ActiveForm();
}

void TFormProducao::FechaTelaAbertaEntao(std::function<void()> seguir)
{
    const QString pendente = ActiveForm() ? ActiveForm()->SaidaPendente() : QString();
    if (pendente.isEmpty()) {
        FechaTelaAberta();
        seguir();
        return;
    }
    Pergunta(pendente + QStringLiteral("\n\nSair assim mesmo? Tudo fica guardado e será oferecido ao abrir a "
                                       "tela novamente."),
             nullptr, [this, seguir] {
                 FechaTelaAberta();
                 seguir();
             });
}

void TFormProducao::AbrePesquisa(TFDMemTable &table, const QString &field, const QString &title)
{
    FechaTelaAbertaEntao([this, &table, field, title] {
        auto *pesquisa = FormOpen<TFormPesquisa>(TargetContainer);
        pesquisa->SetParams(table, field, title);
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
    if (ParamGlobal->DataProgramacao.isValid())
        calendario->setSelectedDate(ParamGlobal->DataProgramacao);
    ActivateTab(ui->tbCalendario);
    // Arrows move the day, Enter picks it.
    DelayedSetFocus(calendario);
}

QCalendarWidget *TFormProducao::Calendario()
{
    if (FCalendario)
        return FCalendario;
    FCalendario = new QCalendarWidget(ui->tbCalendario);
    FCalendario->setObjectName(QStringLiteral("calCalendario"));
    FCalendario->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    FCalendario->setGridVisible(false);
    FCalendario->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    FCalendario->setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    ui->calendarioRow->addWidget(FCalendario);
    if (FormFactor::IsDesktop()) {
        // The desktop reaches the date through its own field; the calendar stays centred.
        FCalendario->setMaximumWidth(640);
        ui->calendarioRow->setAlignment(FCalendario, Qt::AlignHCenter);
    } else {
        FCalendario->setHorizontalHeaderFormat(QCalendarWidget::SingleLetterDayNames);
    }
    Liga(FCalendario, &QCalendarWidget::clicked, [this](QDate date) { calCalendarioDateSelected(date); });
    Liga(FCalendario, &QCalendarWidget::activated, [this](QDate date) { calCalendarioDateSelected(date); });
    return FCalendario;
}

void TFormProducao::calCalendarioDateSelected(const QDate &date)
{
    // The desktop's field shows the date, and its change does what a new date asks for there.
    if (FormFactor::IsDesktop())
        ui->edtDataProgramacao->setDate(date);
    ParamGlobal->DataProgramacao = date;
    ui->lbiData->setDetail(date.toString(QStringLiteral("dd/MM/yyyy")));
    btnVoltarClick();
}

void TFormProducao::btnVoltarClick()
{
    MostraMenu();
    ReturnFocusToPage();
}

void TFormProducao::edtDataProgramacaoChange(const QDate &date)
{
    if (date == ParamGlobal->DataProgramacao)
        return;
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
        tela = FormOpenWith(create, ui->LayoutContainerDesktop);
    } else {
        tela = FormOpenWith(create, LayoutContainer());
        ActivateTab(tbContainer());
    }
    // The keyboard goes with the operator into the screen (unless the screen took it
    // already): left on the menu, Enter would open another screen over this one.
    QPointer<TMDAppForm> aberta(tela);
    QMetaObject::invokeMethod(
        this,
        [aberta] {
            const QWidget *focus = QApplication::focusWidget();
            if (aberta && !(focus && aberta->LayoutClient()->isAncestorOf(focus)))
                aberta->ReturnFocusToPage();
        },
        Qt::QueuedConnection);
}

void TFormProducao::FormKeyUp(QKeyEvent *event)
{
    QWidget *page = ActiveTab();
    if (page == ui->tbMenu || page == ui->tbMenuDesktop) {
        // Keys typed into an open search list are the operator's search, not menu choices;
        // so are keys typed into the screen open beside the desktop menu.
        if (auto *drawer = qobject_cast<TMultiView *>(TargetTab.data()); drawer && drawer->IsShowed())
            return;
        const QWidget *focus = QApplication::focusWidget();
        if (focus && ui->LayoutContainerDesktop->isAncestorOf(focus))
            return;
        TeclaDoMenu(event->text());
    } else if (page == ui->tbCalendario) {
        if (event->key() == Qt::Key_Escape)
            btnVoltarClick();
    } else if (page == tbContainer() && ActiveForm()) {
        QCoreApplication::sendEvent(ActiveForm(), event);
    }
}

void TFormProducao::TeclaDoMenu(const QString &key)
{
    const std::pair<const char *, TModuloProducao> modulos[] = {
        {"1", TModuloProducao::EntradaProducao},
        {"2", TModuloProducao::EntradaInsumosRastreados},
        {"3", TModuloProducao::PrePesagem},
        {"4", TModuloProducao::ColetaAmostras},
        {"5", TModuloProducao::ProducaoCarneComOsso},
    };
    for (const auto &[digit, modulo] : modulos) {
        if (key == QLatin1String(digit)) {
            AbreModulo(modulo);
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
    if (event->isAutoRepeat()) {
        TMDAppForm::keyReleaseEvent(event);
        return;
    }
    FormKeyUp(event);
}

void TFormProducao::resizeEvent(QResizeEvent *event)
{
    TMDAppForm::resizeEvent(event);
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
    FechaTelaAberta();
    TMDAppForm::closeEvent(event);
}
