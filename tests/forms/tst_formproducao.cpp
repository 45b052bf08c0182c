/*
 * Drives the production window TFormProducao through Qt Test against a simulated server process
 * that initTestCase starts once for the whole run, on a fixed server date. The tests cover the
 * first run against a saved state file, refused and failed logins, which pages get built and when,
 * menu navigation by mouse and keyboard on desktop and handheld layouts, choosing lines, processes
 * and the programming date, module screens opened from the menu, and what is written back on exit.
 * Shared state is the global ParamGlobal, reset in init, and a fresh state directory per test.
 * Dialogs are recorded by TDialogService: init empties the record and cleanup requires it to be
 * empty, so each test must take every dialog it expects. main creates the globals before qExec and
 * frees them afterwards.
 */
#include "production/ParamGlobal.h"
#include "app/FormFactor.h"
#include "app/ZebraMobile.h"
#include "production/ContextoProducao.h"
#include "app/forms/FormProducao.h"
#include "app/forms/MenuItem.h"
#include "app/forms/ProductionScreens.h"
#include "app/forms/SavedState.h"
#include "platform/data/Exceptions.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/ChangeTabAction.h"
#include "platform/widgets/Dialogs.h"
#include "platform/widgets/MultiView.h"
#include "server/ClientModule.h"
#include "tests/common/GuiFixture.h"
#include "tests/common/SimProcess.h"

#include <QCalendarWidget>
#include <QAbstractButton>
#include <QApplication>
#include <QDateEdit>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Passed to the simulated server as its date in dd/MM/yyyy; tests expect
// ParamGlobal->DataProgramacao, the desktop date edit and the handheld date detail to show this
// value after login.
const QDate kServerDate(2024, 3, 15);

// Reads an expected file from the forms test data directory as raw bytes. A missing file calls
// qFatal and stops the whole run, so it never becomes an empty expected value that a comparison
// would then report as a mismatch.
QByteArray fixture(const char *name)
{
    QFile file(QStringLiteral(TP_TEST_DATA_DIR "/forms/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return file.readAll();
}

// A production screen standing in for a real one: records the keys handed to it.
class KeyScreen : public TMDAppForm
{
public:
    // Static, so it outlives the screen object the window creates and destroys. It is shared
    // across tests, which is why keysReachTheOpenScreen clears it before use.
    static inline QStringList keys;

protected:
    // Records on key release, not press. For a digit key the recorded text is the digit itself,
    // which is what keysReachTheOpenScreen compares.
    void keyReleaseEvent(QKeyEvent *event) override { keys << event->text(); }
};

// A screen holding work that leaving it would leave behind.
class PendingScreen : public TMDAppForm
{
public:
    // A non-empty result marks pending work. leavingAScreenWithPendingWorkAsks checks that the
    // single confirmation dialog contains part of this text.
    QString SaidaPendente() const override { return QStringLiteral("Produção da etiqueta 20020005 pela metade."); }
};
} // namespace

// Each slot builds its own window from scratch. The simulated server in m_sim is shared, so tests
// that need a refusing server start a second SimProcess locally.
class TestFormProducao : public QObject
{
    Q_OBJECT

    SimProcess m_sim{{QStringLiteral("--date"), kServerDate.toString(QStringLiteral("dd/MM/yyyy"))}};
    // Replaced in init for every test, which deletes the previous directory. Each test therefore
    // starts with no state file unless it writes or copies one.
    std::unique_ptr<QTemporaryDir> m_stateDir;

    // Finds a descendant by object name and type. A missing widget calls qFatal because nearly
    // every caller dereferences the result at once. The type defaults to QWidget for calls that
    // only need focus or parentage.
    template <class T = QWidget> static T *child(TFormProducao &window, const char *name)
    {
        T *found = window.findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("no widget %s", name);
        return found;
    }
    // The object name of the active tab, such as tbMain or tbMenu. Tests compare it against page
    // names rather than widget pointers.
    static QString page(TFormProducao &window) { return window.ActiveTab()->objectName(); }

    // From the login page to the server page, as the operator goes.
    static void showServerPage(TFormProducao &window)
    {
        // A failing QCOMPARE inside this helper only returns from the helper, so the calling test
        // keeps running after the failure is logged.
        QTest::mouseClick(child<QPushButton>(window, "lbAlterarServidor"), Qt::LeftButton);
        QCOMPARE(page(window), QStringLiteral("tbServidor"));
    }

    // The pages of the window that hold controls.
    static QStringList builtPages(TFormProducao &window)
    {
        // A page counts as built once it has any child widget. The result follows the order of
        // this fixed list, and the expected lists in onlyPagesShownAreBuilt_data are written in
        // that same order.
        QStringList built;
        for (const char *name : {"tbServidor", "tbMain", "tbMenu", "tbMenuDesktop", "tbCalendario"})
            if (!child(window, name)->findChildren<QWidget *>().isEmpty())
                built << QLatin1String(name);
        return built;
    }

    // SetDesktop is called before the window exists, so the window is constructed under the chosen
    // form factor. Tests that reuse a variable replace the old window, which destroys it.
    std::unique_ptr<TFormProducao> openWindow(bool desktop)
    {
        FormFactor::SetDesktop(desktop);
        auto window = std::make_unique<TFormProducao>();
        window->show();
        GuiFixture::Settle();
        return window;
    }

    // Must run before openWindow, since the window reads the state file while opening. The path
    // lies in the directory set by init. A failed open only returns from this helper.
    void saveState(const TProducaoSavedState &state)
    {
        QFile file(TFormProducao::StateFilePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(state.Write());
    }

    // The server value keeps its surrounding spaces. firstRunTakesServerFromCommandLine expects
    // them back unchanged in edtServer, and logins with this state still reach the server. Line
    // and process default to 0.
    TProducaoSavedState simState(double linha = 0, double processo = 0)
    {
        TProducaoSavedState state;
        state.Servidor = QStringLiteral(" 127.0.0.1 ");
        state.Porta = QString::number(m_sim.httpPort());
        state.Usuario = QStringLiteral("DEMO");
        state.IDLinhaProducao = linha;
        state.IDProcesso = processo;
        return state;
    }

    // Types the password and presses "Entrar".
    void login(TFormProducao &window, const QString &password = QStringLiteral("demo"))
    {
        // Settles on both sides of the click, because callers read the page and the dialog record
        // right after this returns.
        GuiFixture::Settle();
        child<QLineEdit>(window, "edtPassword")->setText(password);
        QTest::mouseClick(child<QPushButton>(window, "btnLogin"), Qt::LeftButton);
        GuiFixture::Settle();
    }

    // Logs in with a saved line and process, expecting the menu.
    std::unique_ptr<TFormProducao> loggedIn(bool desktop, double linha, double processo)
    {
        // A refused login only logs a warning with the first dialog's text. TakeShown empties the
        // record, so cleanup does not add a second failure and the caller's own page checks report
        // the problem.
        saveState(simState(linha, processo));
        auto window = openWindow(desktop);
        login(*window);
        const auto shown = TDialogService::TakeShown();
        if (!shown.isEmpty())
            qWarning("login failed: %s", qPrintable(shown.first().text));
        return window;
    }

    // Taps the row of the open search list whose text is `text`.
    void pick(TFormProducao &window, const QString &text)
    {
        // Searches the list model's column 0 by display text. The click goes to the viewport at
        // the centre of the row's visual rect, because a QListView takes mouse input on its
        // viewport.
        GuiFixture::Settle();
        auto *list = window.findChild<QListView *>(QStringLiteral("lviPesquisa"));
        QVERIFY(list);
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            const QModelIndex index = list->model()->index(row, 0);
            if (index.data().toString() == text) {
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
                GuiFixture::Settle();
                return;
            }
        }
        // Reached only when no row matches. QFAIL returns from this helper, and the caller
        // continues with the process or line unchanged.
        QFAIL(qPrintable(QStringLiteral("no row %1").arg(text)));
    }

    static TMultiView *drawer(TFormProducao &window)
    {
        // Looks the search drawer up by name on every call and may return null. Callers call
        // IsShowed on it directly.
        return window.findChild<TMultiView *>(QStringLiteral("MultiViewSearch"));
    }

private Q_SLOTS:
    // Starts the shared server once. A failure here fails initTestCase, and Qt Test then skips
    // every test slot.
    void initTestCase()
    {
        QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
        GuiFixture::SetUp();
    }

    void init()
    {
        *ParamGlobal = TParamGlobal();
        // Assigning the new directory destroys the previous one along with its state file.
        m_stateDir = std::make_unique<QTemporaryDir>();
        TFormProducao::SetStateDirectory(m_stateDir->path());
        // Clears any command-line server a previous test set, so first runs start with empty
        // server fields.
        TFormProducao::SetFirstRunServer(QString(), QString());
        // Drops dialogs left over from building the previous test, so cleanup counts only this
        // test's dialogs.
        TDialogService::TakeShown();
    }

    // Any dialog a test showed but did not take with TakeShown fails that test here.
    void cleanup() { QCOMPARE(TDialogService::TakeShown().size(), 0); }

    void firstRunShowsServerPage_data()
    {
        QTest::addColumn<bool>("desktop");
        QTest::newRow("desktop") << true;
        QTest::newRow("handheld") << false;
    }
    // With no state file the window opens on the server page. btnServer moves on to the login page
    // even though the fields are empty, and lbAlterarServidor goes back.
    void firstRunShowsServerPage()
    {
        QFETCH(bool, desktop);
        auto window = openWindow(desktop);
        QCOMPARE(page(*window), QStringLiteral("tbServidor"));
        QCOMPARE(window->windowTitle(), QStringLiteral("Talvessa - Produção"));
        QCOMPARE(child<QLabel>(*window, "lbVersion")->text(),
                 QStringLiteral("Versão: %1.%2").arg(TP_VERSION_MAJOR).arg(TP_VERSION_MINOR));
        // QTRY polls, because focus may be set after show has returned.
        QTRY_VERIFY(child(*window, "edtServer")->hasFocus());

        QTest::mouseClick(child<QPushButton>(*window, "btnServer"), Qt::LeftButton);
        QCOMPARE(page(*window), QStringLiteral("tbMain"));
        QTRY_VERIFY(child(*window, "edtUsername")->hasFocus());
        QTest::mouseClick(child<QPushButton>(*window, "lbAlterarServidor"), Qt::LeftButton);
        QCOMPARE(page(*window), QStringLiteral("tbServidor"));
    }

    // The first-run server and port fill the server page only when no state file exists. The
    // second half shows that a saved state wins over them.
    void firstRunTakesServerFromCommandLine()
    {
        TFormProducao::SetFirstRunServer(QStringLiteral("10.0.0.5"), QStringLiteral("8184"));
        auto window = openWindow(true);
        QCOMPARE(child<QLineEdit>(*window, "edtServer")->text(), QStringLiteral("10.0.0.5"));
        QCOMPARE(child<QLineEdit>(*window, "edtPort")->text(), QStringLiteral("8184"));
        // Destroying the window may write a state file. saveState on the next step overwrites it
        // either way.
        window.reset();

        // With a saved state the command line does not override what the operator typed.
        saveState(simState());
        window = openWindow(true);
        showServerPage(*window);
        // The saved value comes back with its surrounding spaces, which shows the field is filled
        // from the state and not from the command line.
        QCOMPARE(child<QLineEdit>(*window, "edtServer")->text(), QStringLiteral(" 127.0.0.1 "));
    }

    // Closing on the first run without logging in still writes a state file, and its bytes must
    // equal the first-run fixture exactly, including the typed fields and the SSL switch.
    void firstRunClosedWithoutLoginSavesTheRecord()
    {
        auto window = openWindow(false);
        QTest::keyClicks(child(*window, "edtServer"), QStringLiteral("127.0.0.1"));
        QTest::keyClicks(child(*window, "edtPort"), QStringLiteral("8184"));
        QTest::mouseClick(child<QAbstractButton>(*window, "SwitchSSL"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(*window, "btnServer"), Qt::LeftButton);
        // Typed in lower case, kept in upper case; "ã" cannot be typed key by key.
        QTest::keyClicks(child(*window, "edtUsername"), QStringLiteral("jo"));
        // insert places the character directly, because keyClicks sends it key by key, which this
        // character cannot take.
        child<QLineEdit>(*window, "edtUsername")->insert(QStringLiteral("ã"));
        QTest::keyClicks(child(*window, "edtUsername"), QStringLiteral("o"));
        QTest::keyClicks(child(*window, "edtPassword"), QStringLiteral("segredo"));
        // lbCancel closes the window from the login page. The next check shows it is hidden rather
        // than left on another page.
        QTest::mouseClick(child<QPushButton>(*window, "lbCancel"), Qt::LeftButton);
        QVERIFY(!window->isVisible());
        // The file is read only after the window is destroyed, so whatever writes it on close or
        // destruction has already run.
        window.reset();

        QFile saved(TFormProducao::StateFilePath());
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), fixture("first-run.state"));
    }

    void savedStateOpensLoginPage()
    {
        // QFile::copy refuses to overwrite an existing file. The fresh directory from init
        // guarantees the target is absent.
        QFile::copy(QStringLiteral(TP_TEST_DATA_DIR "/forms/after-login.state"), TFormProducao::StateFilePath());
        auto window = openWindow(true);
        QCOMPARE(page(*window), QStringLiteral("tbMain"));
        QCOMPARE(child<QLineEdit>(*window, "edtUsername")->text(), QStringLiteral("DEMO"));
        // These globals are filled from the state file as the window opens, before any login or
        // server call.
        QCOMPARE(ParamGlobal->Empresa, QStringLiteral("1"));
        QCOMPARE(ParamGlobal->IDLinhaProducao, 12.0);
        QCOMPARE(ParamGlobal->IDProcesso, 3.0);
        QCOMPARE(ParamGlobal->ImpressoraPallet, QStringLiteral("ZEBRA-DESOSSA1"));
        QTRY_VERIFY(child(*window, "edtPassword")->hasFocus());
        showServerPage(*window);
        QCOMPARE(child<QLineEdit>(*window, "edtServer")->text(), QStringLiteral("srv-planta"));
        // Developer mode is on and SSL off, taken from the fixture, so both switches are read from
        // the state even though the server page is shown only later.
        QVERIFY(child<QAbstractButton>(*window, "SwitchDeveloperMode")->isChecked());
        QVERIFY(!child<QAbstractButton>(*window, "SwitchSSL")->isChecked());
    }

    void damagedStateKeepsWhatWasRead()
    {
        // The truncated state keeps the fields read before the break: the line is 12. The process
        // falls back to 0 because it was not read.
        QFile::copy(QStringLiteral(TP_TEST_DATA_DIR "/forms/truncated.state"), TFormProducao::StateFilePath());
        auto window = openWindow(true);
        QCOMPARE(page(*window), QStringLiteral("tbMain"));
        QCOMPARE(ParamGlobal->IDLinhaProducao, 12.0);
        QCOMPARE(ParamGlobal->IDProcesso, 0.0);
        // Waits briefly so any delayed focus change has time to happen before the negative check
        // below.
        QTest::qWait(20);
        QVERIFY(!child(*window, "edtPassword")->hasFocus());
        showServerPage(*window);
        QCOMPARE(child<QLineEdit>(*window, "edtServer")->text(), QStringLiteral("srv-planta"));
    }

    void onlyPagesShownAreBuilt_data()
    {
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<bool>("savedState");
        QTest::addColumn<QStringList>("atStart");
        QTest::addColumn<QStringList>("afterLogin");
        const QStringList login{QStringLiteral("tbMain")};
        // Each row lists the pages built at start and after login. A first run builds only the
        // server page, a saved state only the login page, and login adds the menu for the form
        // factor.
        QTest::newRow("first run, desktop")
            << true << false << QStringList{QStringLiteral("tbServidor")}
            << QStringList{QStringLiteral("tbServidor"), QStringLiteral("tbMain"), QStringLiteral("tbMenuDesktop")};
        QTest::newRow("first run, handheld")
            << false << false << QStringList{QStringLiteral("tbServidor")}
            << QStringList{QStringLiteral("tbServidor"), QStringLiteral("tbMain"), QStringLiteral("tbMenu")};
        QTest::newRow("saved state, desktop")
            << true << true << login << QStringList{QStringLiteral("tbMain"), QStringLiteral("tbMenuDesktop")};
        QTest::newRow("saved state, handheld")
            << false << true << login << QStringList{QStringLiteral("tbMain"), QStringLiteral("tbMenu")};
    }
    void onlyPagesShownAreBuilt()
    {
        QFETCH(bool, desktop);
        QFETCH(bool, savedState);
        QFETCH(QStringList, atStart);
        QFETCH(QStringList, afterLogin);
        if (savedState)
            saveState(simState(1, 1));
        else
            TFormProducao::SetFirstRunServer(QStringLiteral("127.0.0.1"), QString::number(m_sim.httpPort()));
        auto window = openWindow(desktop);
        QCOMPARE(builtPages(*window), atStart);
        if (!savedState) {
            // A first run has no saved user, so the test moves to the login page and types one
            // before logging in.
            QTest::mouseClick(child<QPushButton>(*window, "btnServer"), Qt::LeftButton);
            child<QLineEdit>(*window, "edtUsername")->setText(QStringLiteral("DEMO"));
        }
        login(*window);
        QCOMPARE(page(*window), desktop ? QStringLiteral("tbMenuDesktop") : QStringLiteral("tbMenu"));
        QCOMPARE(builtPages(*window), afterLogin);
        // A page built late is whole and shown: the menu's module items are there.
        QVERIFY(child<TMenuItem>(*window, desktop ? "lbiPrePesagem_Desktop" : "lbiPrePesagem")->isVisible());
    }

    // The desktop window opens straight on the login page, so the server page stays unbuilt. The
    // file written back must still match the input byte for byte, with the server fields kept as
    // they were read.
    void savedStateOfPagesNeverBuiltIsKept()
    {
        // The server page is never shown: what the saved state held for it is written back.
        QFile::copy(QStringLiteral(TP_TEST_DATA_DIR "/forms/after-login.state"), TFormProducao::StateFilePath());
        auto window = openWindow(true);
        QVERIFY(!builtPages(*window).contains(QStringLiteral("tbServidor")));
        window.reset();
        QFile saved(TFormProducao::StateFilePath());
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), fixture("after-login.state"));
    }

    void refusedLogins_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("secure");
        QTest::addColumn<QString>("message");
        // The dialog text is compared whole, line breaks included. Every refusal gives the same
        // text except a port that is not a number.
        const QString refused = QStringLiteral("Falha de acesso ao servidor\r\n\r\n[1.4]");
        const QString port = QString::number(m_sim.httpPort());
        QTest::newRow("wrong password") << "DEMO"
                                        << "errada" << port << false << refused;
        QTest::newRow("unknown user") << "NINGUEM"
                                      << "demo" << port << false << refused;
        QTest::newRow("blocked user") << "INATIVO"
                                      << "inativo" << port << false << refused;
        QTest::newRow("https to an http server") << "DEMO"
                                                 << "demo" << port << true << refused;
        // A port where no simulated server listens gives the same refusal as a wrong password.
        QTest::newRow("nobody listening") << "DEMO"
                                          << "demo"
                                          << "1" << false << refused;
        QTest::newRow("port not a number")
            << "DEMO"
            << "demo"
            << "81a4" << false << QStringLiteral("'81a4' não é um valor inteiro válido\r\n\r\n[1.4]");
    }
    // Each refusal shows exactly one dialog, keeps the login page and leaves ParamGlobal->Usuario
    // empty. An empty user means no step of the login took effect.
    void refusedLogins()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, port);
        QFETCH(bool, secure);
        QFETCH(QString, message);
        TProducaoSavedState state = simState();
        state.Usuario = user;
        state.Porta = port;
        state.ConexaoSegura = secure;
        saveState(state);
        auto window = openWindow(false);
        login(*window, password);
        const auto shown = TDialogService::TakeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().text, message);
        QCOMPARE(page(*window), QStringLiteral("tbMain"));
        QVERIFY(ParamGlobal->Usuario.isEmpty());
    }

    void failedCallDuringLoginStaysOnLoginPage()
    {
        // A second server that fails the named call with the given message. It lives only for this
        // test, while the shared server keeps running for the others.
        SimProcess failing(
            {QStringLiteral("--fail"), QStringLiteral("TProducao.GetProcesso:Linha bloqueada para produção")});
        QVERIFY2(failing.start(), qPrintable(failing.errorText()));
        TProducaoSavedState state = simState(1, 1);
        state.Porta = QString::number(failing.httpPort());
        saveState(state);
        auto window = openWindow(true);
        login(*window);
        const auto shown = TDialogService::TakeShown();
        QCOMPARE(shown.size(), 1);
        // Only the start of the server's message is checked, as it appears somewhere inside the
        // dialog text.
        QVERIFY2(shown.first().text.contains(QStringLiteral("Linha bloqueada para produ")),
                 qPrintable(shown.first().text));
        QCOMPARE(page(*window), QStringLiteral("tbMain"));
        // The user was already set when the later call failed, and that effect is not rolled back.
        QCOMPARE(ParamGlobal->Usuario, QStringLiteral("DEMO")); // steps done so far keep their effect
    }

    void linesByCompany_data()
    {
        QTest::addColumn<QString>("company");
        QTest::addColumn<QStringList>("lines");
        // Company "0" lists the lines of every company, and an unknown company yields an empty
        // table rather than an error.
        QTest::newRow("every company") << "0"
                                       << QStringList{"DESOSSA BOVINOS", "PRÉ PESAGEM MIÚDOS", "CORTES COM OSSO",
                                                      "DESOSSA SERRA"};
        QTest::newRow("first company") << "1"
                                       << QStringList{"DESOSSA BOVINOS", "PRÉ PESAGEM MIÚDOS", "CORTES COM OSSO"};
        QTest::newRow("second company") << "2" << QStringList{"DESOSSA SERRA"};
        QTest::newRow("unknown company") << "3" << QStringList{};
    }
    void linesByCompany()
    {
        QFETCH(QString, company);
        QFETCH(QStringList, lines);
        // The module is returned by reference and is destroyed only once, in main after all tests.
        // Its connection settings are therefore set again here before each use.
        TClientModuleProducao &module = CreateClientModuleProducao();
        module.SetConnectionSettings(QStringLiteral("127.0.0.1"), m_sim.httpPort(), QStringLiteral("DEMO"),
                                     QStringLiteral("demo"), false, false);
        TContextoProducao contexto;
        // LoadTable fills the context's line table from the server's answer. The loop walks it
        // with First, Eof and Next and collects DESCRICAO in the order the server returned.
        module.LoadTable(contexto.tLinhaProducao, module.ProducaoClient()->GetLinhaProducao(company));
        QStringList found;
        for (contexto.tLinhaProducao.First(); !contexto.tLinhaProducao.Eof(); contexto.tLinhaProducao.Next())
            found << contexto.tLinhaProducao.FieldByName(u"DESCRICAO").AsString();
        QCOMPARE(found, lines);
    }

    void badIdsAreRefusedByTheServer()
    {
        TClientModuleProducao &module = CreateClientModuleProducao();
        module.SetConnectionSettings(QStringLiteral("127.0.0.1"), m_sim.httpPort(), QStringLiteral("DEMO"),
                                     QStringLiteral("demo"), false, false);
        try {
            // "1,5" is not a valid line code. The server must answer with a protocol error, status
            // 500, whose message ends with that reason; any other exception type escapes and fails
            // the test.
            module.ProducaoClient()->GetProcesso(QStringLiteral("1,5"));
            QFAIL("accepted a broken id");
        } catch (const EDSRestProtocolError &error) {
            QCOMPARE(error.Status(), 500);
            QVERIFY2(error.Message().endsWith(QStringLiteral("'1,5' não é um código de linha de produção válido")),
                     qPrintable(error.Message()));
        }
    }

    void loginShowsMenu_data()
    {
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<bool>("developerMode");
        QTest::addColumn<QString>("menu");
        QTest::newRow("desktop") << true << false << "tbMenuDesktop";
        QTest::newRow("desktop, developer mode") << true << true << "tbMenuDesktop";
        QTest::newRow("handheld") << false << false << "tbMenu";
    }
    // After login, ParamGlobal holds the user and company, the saved line and process, the
    // warehouse and label layout values, and the server's date. The menu items show the names of
    // the line and process.
    void loginShowsMenu()
    {
        QFETCH(bool, desktop);
        QFETCH(bool, developerMode);
        QFETCH(QString, menu);
        TProducaoSavedState state = simState(1, 2);
        state.ModoDesenvolvedor = developerMode;
        saveState(state);
        auto window = openWindow(desktop);
        login(*window);
        QCOMPARE(page(*window), menu);
        QCOMPARE(ParamGlobal->Usuario, QStringLiteral("DEMO"));
        QCOMPARE(ParamGlobal->Empresa, QStringLiteral("1"));
        QCOMPARE(ParamGlobal->IDLinhaProducao, 1.0);
        QCOMPARE(ParamGlobal->IDProcesso, 2.0);
        QCOMPARE(ParamGlobal->IDEnderecoAlmoxarifadoLP, 101.0);
        QCOMPARE(ParamGlobal->Codigo_AlmoxarifadoLP, 10.0);
        QCOMPARE(ParamGlobal->IdLayoutEtqEntradaDesossa, 2.0);
        QCOMPARE(ParamGlobal->DataProgramacao, kServerDate);
        QCOMPARE(window->Contexto().tEmpresa.FieldByName(u"RAZAO_SOCIAL").AsString(),
                 QStringLiteral("FRIGORÍFICO VALE DO TAQUARI LTDA"));
        const char *lineItem = desktop ? "lbiLinhaProducao_Desktop" : "lbiLinha";
        const char *processItem = desktop ? "lbiProcesso_Desktop" : "lbiProcesso";
        QCOMPARE(child<TMenuItem>(*window, lineItem)->detail(), QStringLiteral("DESOSSA BOVINOS"));
        QCOMPARE(child<TMenuItem>(*window, processItem)->detail(), QStringLiteral("REFILE"));
        // The handheld layout shows the date only as an item detail in dd/MM/yyyy, so the test
        // ends here.
        if (!desktop) {
            QCOMPARE(child<TMenuItem>(*window, "lbiData")->detail(),
                     kServerDate.toString(QStringLiteral("dd/MM/yyyy")));
            return;
        }
        auto *dateField = child<QDateEdit>(*window, "edtDataProgramacao");
        QCOMPARE(dateField->date(), kServerDate);
        // The desktop date edit always shows the server date but is enabled only in developer
        // mode.
        QCOMPARE(dateField->isEnabled(), developerMode);
    }

    void passwordEnterNeedsUserAndPassword_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("expectedPage");
        QTest::newRow("empty user") << ""
                                    << "demo"
                                    << "tbMain";
        QTest::newRow("empty password") << "DEMO"
                                        << ""
                                        << "tbMain";
        QTest::newRow("both typed") << "DEMO"
                                    << "demo"
                                    << "tbMenu";
    }
    // Return in the password field logs in only when both user and password are present. The user
    // comes from the saved state, so an empty saved user blocks the login.
    void passwordEnterNeedsUserAndPassword()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, expectedPage);
        TProducaoSavedState state = simState();
        state.Usuario = user;
        saveState(state);
        auto window = openWindow(false);
        child<QLineEdit>(*window, "edtPassword")->setText(password);
        QTest::keyClick(child(*window, "edtPassword"), Qt::Key_Return);
        QCOMPARE(page(*window), expectedPage);
    }

    void savedLineNoLongerListedFallsBackToFirst_data()
    {
        QTest::addColumn<double>("savedLine");
        QTest::addColumn<double>("savedProcess");
        QTest::addColumn<double>("line");
        QTest::addColumn<double>("process");
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("companyName");
        const QString vale = QStringLiteral("FRIGORÍFICO VALE DO TAQUARI LTDA");
        QTest::newRow("line gone, process on the first line") << 77.0 << 3.0 << 1.0 << 3.0 << "1" << vale;
        QTest::newRow("line gone, process gone") << 77.0 << 99.0 << 1.0 << 1.0 << "1" << vale;
        QTest::newRow("deactivated line") << 9.0 << 2.0 << 1.0 << 2.0 << "1" << vale;
        QTest::newRow("line and process kept") << 3.0 << 6.0 << 3.0 << 6.0 << "1" << vale;
        QTest::newRow("line of the second company")
            << 4.0 << 0.0 << 4.0 << 1.0 << "2" << QStringLiteral("FRIGORÍFICO SERRA GAÚCHA S.A.");
    }
    // Besides ParamGlobal, the context's FLastLinha and FLastProcesso must match what was chosen,
    // so the next menu activation does not see a change and reload.
    void savedLineNoLongerListedFallsBackToFirst()
    {
        QFETCH(double, savedLine);
        QFETCH(double, savedProcess);
        QFETCH(double, line);
        QFETCH(double, process);
        QFETCH(QString, company);
        QFETCH(QString, companyName);
        auto window = loggedIn(false, savedLine, savedProcess);
        QCOMPARE(page(*window), QStringLiteral("tbMenu"));
        QCOMPARE(ParamGlobal->IDLinhaProducao, line);
        QCOMPARE(ParamGlobal->IDProcesso, process);
        QCOMPARE(ParamGlobal->Empresa, company);
        QCOMPARE(window->Contexto().tEmpresa.FieldByName(u"RAZAO_SOCIAL").AsString(), companyName);
        QCOMPARE(window->Contexto().FLastLinha, line);
        QCOMPARE(window->Contexto().FLastProcesso, process);
    }

    void choosingLineReloadsProcesses_data()
    {
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<QString>("lineText");
        QTest::addColumn<double>("line");
        QTest::addColumn<double>("process");
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("processText");
        QTest::addColumn<QString>("laterProcessText");
        QTest::addColumn<double>("laterProcess");
        // From line 1 with process 2 "REFILE".
        QTest::newRow("new line runs the process") << false << "DESOSSA SERRA" << 4.0 << 2.0 << "2"
                                                   << "REFILE"
                                                   << "CONGELAMENTO" << 6.0;
        QTest::newRow("new line lacks the process") << false << "CORTES COM OSSO" << 3.0 << 4.0 << "1"
                                                    << "CORTE COM OSSO"
                                                    << "CONGELAMENTO" << 6.0;
        QTest::newRow("desktop") << true << "PRÉ PESAGEM MIÚDOS" << 2.0 << 5.0 << "1"
                                 << "PRÉ PESAGEM"
                                 << "EMBALAGEM PRIMÁRIA" << 3.0;
    }
    void choosingLineReloadsProcesses()
    {
        QFETCH(bool, desktop);
        QFETCH(QString, lineText);
        QFETCH(double, line);
        QFETCH(double, process);
        QFETCH(QString, company);
        QFETCH(QString, processText);
        QFETCH(QString, laterProcessText);
        QFETCH(double, laterProcess);
        auto window = loggedIn(desktop, 1, 2);
        // The line item opens the search drawer, titled with the list it searches.
        QTest::mouseClick(child<TMenuItem>(*window, desktop ? "lbiLinhaProducao_Desktop" : "lbiLinha"), Qt::LeftButton);
        QVERIFY(drawer(*window)->IsShowed());
        QCOMPARE(window->findChild<QLabel *>(QStringLiteral("labHeader"))->text(),
                 QStringLiteral("Linhas de Produção"));

        pick(*window, lineText);

        // Picking a row closes the drawer and applies the line at once, reloading the processes
        // for that line.
        QVERIFY(!drawer(*window)->IsShowed());
        QCOMPARE(ParamGlobal->IDLinhaProducao, line);
        QCOMPARE(ParamGlobal->IDProcesso, process);
        QCOMPARE(ParamGlobal->Empresa, company);
        const char *processItem = desktop ? "lbiProcesso_Desktop" : "lbiProcesso";
        QCOMPARE(child<TMenuItem>(*window, processItem)->detail(), processText);
        QCOMPARE(page(*window), desktop ? QStringLiteral("tbMenuDesktop") : QStringLiteral("tbMenu"));

        // A process chosen afterwards survives a visit to a screen and back to the menu.
        QTest::mouseClick(child<TMenuItem>(*window, processItem), Qt::LeftButton);
        pick(*window, laterProcessText);
        QCOMPARE(ParamGlobal->IDProcesso, laterProcess);
        // Leaving for the calendar and returning runs the menu's activation. It must keep the
        // process chosen after the line rather than load the line's first process again.
        window->ActivateTab(child(*window, "tbCalendario"));
        window->ActivateTab(child(*window, desktop ? "tbMenuDesktop" : "tbMenu"));
        QCOMPARE(ParamGlobal->IDProcesso, laterProcess);
        QCOMPARE(child<TMenuItem>(*window, processItem)->detail(), laterProcessText);
    }

    void lineChangedElsewhereReloadsProcessesOnMenu()
    {
        auto window = loggedIn(false, 1, 2);
        // The line moved while the menu still counts on line 1's processes.
        window->Contexto().tLinhaProducao.Locate(QStringLiteral("ID_LINHA_PRODUCAO"), 3.0);
        window->Contexto().FLastLinha = 1;
        ParamGlobal->IDProcesso = 6;
        window->ActivateTab(child(*window, "tbCalendario"));
        window->ActivateTab(child(*window, "tbMenu"));
        QCOMPARE(window->Contexto().FLastLinha, 3.0);
        QCOMPARE(ParamGlobal->IDProcesso, 4.0);
        QCOMPARE(window->Contexto().FLastProcesso, 4.0);
    }

    void failedProcessLoadIsRetriedOnMenu()
    {
        SimProcess failing({QStringLiteral("--fail"), QStringLiteral("TProducao.GetProcesso:Processos indisponíveis")});
        QVERIFY2(failing.start(), qPrintable(failing.errorText()));
        ParamGlobal->IDLinhaProducao = 1;
        ParamGlobal->IDProcesso = 2;
        TContextoProducao contexto;
        TAcessoServidor acesso;
        acesso.Servidor = QStringLiteral("127.0.0.1");
        acesso.Porta = QString::number(m_sim.httpPort());
        acesso.Usuario = QStringLiteral("DEMO");
        acesso.Senha = QStringLiteral("demo");
        contexto.Login(acesso);
        QCOMPARE(ParamGlobal->IDProcesso, 2.0);

        // The operator picks line 3 while the server refuses its processes.
        TClientModuleProducao &module = CreateClientModuleProducao();
        module.SetConnectionSettings(acesso.Servidor, failing.httpPort(), acesso.Usuario, acesso.Senha, false, false);
        QVERIFY_THROWS_EXCEPTION(Exception, contexto.tLinhaProducao.Locate(QStringLiteral("ID_LINHA_PRODUCAO"), 3.0));
        QCOMPARE(ParamGlobal->IDLinhaProducao, 3.0);

        // Back on the menu with the server answering again, line 3's processes are loaded.
        module.SetConnectionSettings(acesso.Servidor, m_sim.httpPort(), acesso.Usuario, acesso.Senha, false, false);
        contexto.MenuAtivado();
        QCOMPARE(contexto.FLastLinha, 3.0);
        QCOMPARE(contexto.tProcesso.FieldByName(u"DESCRICAO_PROCESSO").AsString(), QStringLiteral("CORTE COM OSSO"));
        QCOMPARE(ParamGlobal->IDProcesso, 4.0);
        QCOMPARE(contexto.FLastProcesso, 4.0);
    }

    // The process drawer lists only the current line's processes. Picking one changes the process
    // but leaves the line as it was.
    void choosingProcess()
    {
        auto window = loggedIn(false, 1, 1);
        QTest::mouseClick(child<TMenuItem>(*window, "lbiProcesso"), Qt::LeftButton);
        QCOMPARE(window->findChild<QLabel *>(QStringLiteral("labHeader"))->text(),
                 QStringLiteral("Processos de Produção"));
        pick(*window, QStringLiteral("EMBALAGEM PRIMÁRIA"));
        QCOMPARE(ParamGlobal->IDProcesso, 3.0);
        QCOMPARE(ParamGlobal->IDLinhaProducao, 1.0);
        QCOMPARE(child<TMenuItem>(*window, "lbiProcesso")->detail(), QStringLiteral("EMBALAGEM PRIMÁRIA"));
        // The next visit of the menu takes the chosen process over without reloading.
        window->ActivateTab(child(*window, "tbCalendario"));
        window->ActivateTab(child(*window, "tbMenu"));
        // The menu takes the chosen process as its last one, so activating it again neither
        // reloads nor resets the process.
        QCOMPARE(window->Contexto().FLastProcesso, 3.0);
        QCOMPARE(ParamGlobal->IDProcesso, 3.0);
    }

    void handheldMenuKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expectedPage");
        QTest::addColumn<QString>("opened"); // module title or search title; empty when nothing opens
        // Digits open module screens in tbContainer, D opens the calendar page, L/P open the
        // search drawers in either case, and any other letter does nothing.
        QTest::newRow("1") << "1"
                           << "tbContainer"
                           << "Entrada da Produção";
        QTest::newRow("2") << "2"
                           << "tbContainer"
                           << "Entrada Insumos Rastreados";
        QTest::newRow("3") << "3"
                           << "tbContainer"
                           << "Pré Pesagem";
        QTest::newRow("4") << "4"
                           << "tbContainer"
                           << "Coleta Amostras";
        QTest::newRow("5") << "5"
                           << "tbContainer"
                           << "Produção Carne com Osso";
        QTest::newRow("D") << "D"
                           << "tbCalendario"
                           << "";
        QTest::newRow("L") << "L"
                           << "tbMenu"
                           << "Linhas de Produção";
        QTest::newRow("l") << "l"
                           << "tbMenu"
                           << "Linhas de Produção";
        QTest::newRow("P") << "P"
                           << "tbMenu"
                           << "Processos de Produção";
        QTest::newRow("p") << "p"
                           << "tbMenu"
                           << "Processos de Produção";
        QTest::newRow("other letter") << "x"
                                      << "tbMenu"
                                      << "";
    }
    void handheldMenuKeys()
    {
        QFETCH(QString, key);
        QFETCH(QString, expectedPage);
        QFETCH(QString, opened);
        auto window = loggedIn(false, 1, 1);
        // The key goes to the window itself. toLatin1 gives the char overload of keyClick, which
        // sends the character's key.
        QTest::keyClick(window.get(), key.at(0).toLatin1());
        QCOMPARE(page(*window), expectedPage);
        if (opened.isEmpty()) {
            QVERIFY(!window->ActiveForm());
            QVERIFY(!drawer(*window)->IsShowed());
            return;
        }
        QVERIFY(window->ActiveForm());
        // The opened title is looked for among every label of the active form's client widget.
        // Rows L and P show that a search list is also an active form.
        const QStringList texts = [&] {
            QStringList all;
            for (QLabel *label : window->ActiveForm()->LayoutClient()->findChildren<QLabel *>())
                all << label->text();
            return all;
        }();
        QVERIFY2(texts.contains(opened), qPrintable(texts.join(QLatin1Char('|'))));
    }

    // The desktop menu by keyboard as well: its letters and digits, and Enter on an item.
    void desktopMenuKeys_data()
    {
        QTest::addColumn<QString>("key"); // a letter or digit, or the item that takes Enter
        QTest::addColumn<QString>("expectedPage");
        QTest::addColumn<QString>("drawerTitle");
        QTest::addColumn<bool>("screenOpened");
        QTest::newRow("L") << "L"
                           << "tbMenuDesktop"
                           << "Linhas de Produção" << false;
        QTest::newRow("p") << "p"
                           << "tbMenuDesktop"
                           << "Processos de Produção" << false;
        QTest::newRow("1") << "1"
                           << "tbMenuDesktop"
                           << "" << true;
        QTest::newRow("D") << "D"
                           << "tbCalendario"
                           << "" << false;
        QTest::newRow("Enter on Linha") << "lbiLinhaProducao_Desktop"
                                        << "tbMenuDesktop"
                                        << "Linhas de Produção" << false;
        QTest::newRow("Enter on Pré Pesagem") << "lbiPrePesagem_Desktop"
                                              << "tbMenuDesktop"
                                              << "" << true;
        QTest::newRow("Enter on Data") << "lbiDataProducao_Desktop"
                                       << "tbCalendario"
                                       << "" << false;
    }
    // The window must be active before keys are sent. A key of a single character goes to the
    // window as a menu key, and a longer value names a menu item that receives Return.
    void desktopMenuKeys()
    {
        QFETCH(QString, key);
        QFETCH(QString, expectedPage);
        QFETCH(QString, drawerTitle);
        QFETCH(bool, screenOpened);
        auto window = loggedIn(true, 1, 1);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        if (key.size() == 1) {
            QTest::keyClick(window.get(), key.at(0).toLatin1());
        } else {
            auto *item = child<TMenuItem>(*window, qPrintable(key));
            QTest::keyClick(item, Qt::Key_Return);
        }
        QCOMPARE(page(*window), expectedPage);
        QCOMPARE(drawer(*window)->IsShowed(), !drawerTitle.isEmpty());
        if (!drawerTitle.isEmpty())
            QCOMPARE(child<QLabel>(*window, "labHeader")->text(), drawerTitle);
        // A search drawer also counts as an active form, so a screen is opened only when there is
        // an active form and no drawer is shown.
        QCOMPARE(window->ActiveForm() && !drawer(*window)->IsShowed(), screenOpened);
        if (screenOpened) // the keyboard went into the screen: Enter is not the menu's any more
            QTRY_VERIFY(window->ActiveForm()->LayoutClient()->isAncestorOf(QApplication::focusWidget()));
    }

    void menuKeysIgnoredElsewhere()
    {
        // Keys typed into the screen open beside the desktop menu are that screen's.
        TProductionScreens::Register<KeyScreen>(TModuloProducao::EntradaProducao);
        // KeyScreen is registered before login, so the Entrada item opens it beside the desktop
        // menu.
        auto window = loggedIn(true, 1, 1);
        QTest::mouseClick(child<TMenuItem>(*window, "lbiEntradaProducao_Desktop"), Qt::LeftButton);
        QWidget *screen = window->ActiveForm()->LayoutClient();
        // A plain widget does not take focus by default. StrongFocus lets setFocus move the
        // keyboard into the screen so the keys go there and not to the menu.
        screen->setFocusPolicy(Qt::StrongFocus);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        screen->setFocus();
        QTRY_VERIFY(screen->hasFocus());
        QTest::keyClick(screen, 'L');
        QTest::keyClick(screen, '2');
        // Unregistered before the checks, so a failing comparison cannot leave the registration in
        // place for later tests.
        TProductionScreens::Unregister(TModuloProducao::EntradaProducao);
        QCOMPARE(page(*window), QStringLiteral("tbMenuDesktop"));
        QVERIFY(!drawer(*window)->IsShowed());
        QVERIFY(dynamic_cast<KeyScreen *>(window->ActiveForm()));

        // Typing into an open search list on the handheld menu is a search, not a menu choice.
        window = loggedIn(false, 1, 1);
        QTest::keyClick(window.get(), 'L');
        QTest::keyClick(window->findChild<QLineEdit *>(QStringLiteral("SearchBox")), '1');
        QCOMPARE(page(*window), QStringLiteral("tbMenu"));
        QVERIFY(drawer(*window)->IsShowed());
    }

    // The programming date by keyboard, on either layout and outside developer mode: the
    // calendar has the keys, arrows move the day, Enter picks it, Esc goes back.
    void dateByKeyboard_data()
    {
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<int>("key");
        QTest::addColumn<QDate>("date");
        // Right moves the selection one day forward. Return takes it, so the date becomes the
        // server date plus one day, while Esc goes back without changing it.
        QTest::newRow("desktop, Right, Enter") << true << int(Qt::Key_Return) << kServerDate.addDays(1);
        QTest::newRow("desktop, Right, Esc") << true << int(Qt::Key_Escape) << kServerDate;
        QTest::newRow("handheld, Right, Enter") << false << int(Qt::Key_Return) << kServerDate.addDays(1);
    }
    void dateByKeyboard()
    {
        QFETCH(bool, desktop);
        QFETCH(int, key);
        QFETCH(QDate, date);
        auto window = loggedIn(desktop, 1, 1);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QTest::keyClick(window.get(), 'D');
        QCOMPARE(page(*window), QStringLiteral("tbCalendario"));
        auto *calendario = child<QCalendarWidget>(*window, "calCalendario");
        // The focus sits inside the calendar widget's own child view, so the test checks ancestry
        // and sends the keys to whatever widget holds focus.
        QTRY_VERIFY(calendario->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        // Both Return and Esc return to the menu of the form factor.
        QCOMPARE(page(*window), QLatin1String(desktop ? "tbMenuDesktop" : "tbMenu"));
        QCOMPARE(ParamGlobal->DataProgramacao, date);
        if (desktop)
            QCOMPARE(child<QDateEdit>(*window, "edtDataProgramacao")->date(), date);
    }

    void keysReachTheOpenScreen()
    {
        TProductionScreens::Register<KeyScreen>(TModuloProducao::EntradaProducao);
        KeyScreen::keys.clear();
        // KeyScreen is registered before login so the Entrada item opens it. The keys list was
        // cleared above, since it persists between tests.
        auto window = loggedIn(false, 1, 1);
        QTest::mouseClick(child<TMenuItem>(*window, "lbiEntradaProducao"), Qt::LeftButton);
        QCOMPARE(page(*window), QStringLiteral("tbContainer"));
        QVERIFY(dynamic_cast<KeyScreen *>(window->ActiveForm()));
        // Sent to the window, yet the key must reach the open screen, which records exactly one
        // key.
        QTest::keyClick(window.get(), '7');
        TProductionScreens::Unregister(TModuloProducao::EntradaProducao);
        QCOMPARE(KeyScreen::keys, QStringList{QStringLiteral("7")});
    }

    // Another screen picked beside the desktop menu while the open one holds work asks first;
    // on No the open screen stays as it was.
    void leavingAScreenWithPendingWorkAsks_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("Sim: closed") << true;
        QTest::newRow("Não: stays") << false;
    }
    void leavingAScreenWithPendingWorkAsks()
    {
        QFETCH(bool, yes);
        // The first screen reports pending work, so choosing another module asks first. The answer
        // is scripted before the click that raises the question.
        TProductionScreens::Register<PendingScreen>(TModuloProducao::EntradaProducao);
        auto window = loggedIn(true, 1, 1);
        QTest::mouseClick(child<TMenuItem>(*window, "lbiEntradaProducao_Desktop"), Qt::LeftButton);
        QPointer<TMDAppForm> first = window->ActiveForm();
        QVERIFY(dynamic_cast<PendingScreen *>(first.data()));
        TDialogService::ScriptAnswer(yes ? QMessageBox::Yes : QMessageBox::No);
        TProductionScreens::Register<KeyScreen>(TModuloProducao::EntradaInsumosRastreados);
        QTest::mouseClick(child<TMenuItem>(*window, "lbiEntradaInsumosRastreados_Desktop"), Qt::LeftButton);
        // first is a QPointer and becomes null once the screen is destroyed. QTRY polls because
        // the destruction may come after the click returns.
        QTRY_COMPARE(first.isNull(), yes);
        QCOMPARE(dynamic_cast<KeyScreen *>(window->ActiveForm()) != nullptr, yes);
        TProductionScreens::Unregister(TModuloProducao::EntradaProducao);
        TProductionScreens::Unregister(TModuloProducao::EntradaInsumosRastreados);
        const auto shown = TDialogService::TakeShown();
        // The only dialog is the question, and its text carries the pending-work message from the
        // first screen.
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown.first().text.contains(QLatin1String("20020005 pela metade")));
    }

    // No screen is registered for the Carne com Osso module. The screen it opens has a btnVoltar
    // that leads back to the handheld menu.
    void placeholderGoesBackToMenu()
    {
        auto window = loggedIn(false, 1, 1);
        QTest::mouseClick(child<TMenuItem>(*window, "lbiProducaoCarneComOsso"), Qt::LeftButton);
        QCOMPARE(page(*window), QStringLiteral("tbContainer"));
        auto *back = window->ActiveForm()->LayoutClient()->findChild<QPushButton *>(QStringLiteral("btnVoltar"));
        QTest::mouseClick(back, Qt::LeftButton);
        QCOMPARE(page(*window), QStringLiteral("tbMenu"));
    }

    // On desktop the screen's client is placed in LayoutContainerDesktop while the tab stays on
    // the menu. Picking another module replaces it at once, with no question, because this screen
    // reports no pending work.
    void desktopMenuOpensBesideColumn()
    {
        auto window = loggedIn(true, 1, 1);
        QTest::mouseClick(child<TMenuItem>(*window, "lbiPrePesagem_Desktop"), Qt::LeftButton);
        QPointer<TMDAppForm> first = window->ActiveForm();
        QVERIFY(first);
        QCOMPARE(first->LayoutClient()->parentWidget(), child(*window, "LayoutContainerDesktop"));
        QCOMPARE(page(*window), QStringLiteral("tbMenuDesktop"));
        QTest::mouseClick(child<TMenuItem>(*window, "lbiEntradaProducao_Desktop"), Qt::LeftButton);
        QVERIFY(first.isNull());
        QVERIFY(window->ActiveForm());
    }

    void handheldCalendar()
    {
        auto window = loggedIn(false, 1, 1);
        QCOMPARE(child<TMenuItem>(*window, "lbiData")->detail(), QStringLiteral("15/03/2024"));
        QTest::mouseClick(child<TMenuItem>(*window, "lbiData"), Qt::LeftButton);
        QCOMPARE(page(*window), QStringLiteral("tbCalendario"));
        // btnVoltar leaves the calendar without changing the date.
        QTest::mouseClick(child<QPushButton>(*window, "btnVoltar"), Qt::LeftButton);
        QCOMPARE(page(*window), QStringLiteral("tbMenu"));
        QCOMPARE(ParamGlobal->DataProgramacao, kServerDate);

        QTest::mouseClick(child<TMenuItem>(*window, "lbiData"), Qt::LeftButton);
        // The clicked signal is emitted directly instead of clicking a cell, whose position
        // depends on the calendar's layout. Clicking a day sets the date and returns to the menu.
        Q_EMIT child<QCalendarWidget>(*window, "calCalendario")->clicked(QDate(2024, 3, 18));
        QCOMPARE(ParamGlobal->DataProgramacao, QDate(2024, 3, 18));
        QCOMPARE(child<TMenuItem>(*window, "lbiData")->detail(), QStringLiteral("18/03/2024"));
        QCOMPARE(page(*window), QStringLiteral("tbMenu"));
    }

    void desktopDateChangeClosesOpenScreen()
    {
        TProducaoSavedState state = simState(1, 1);
        // Developer mode is needed because the desktop date edit is enabled only then. Changing
        // the date closes the screen open beside the menu.
        state.ModoDesenvolvedor = true;
        saveState(state);
        auto window = openWindow(true);
        login(*window);
        QTest::mouseClick(child<TMenuItem>(*window, "lbiPrePesagem_Desktop"), Qt::LeftButton);
        QVERIFY(window->ActiveForm());
        child<QDateEdit>(*window, "edtDataProgramacao")->setDate(QDate(2024, 3, 20));
        QVERIFY(!window->ActiveForm());
        QCOMPARE(ParamGlobal->DataProgramacao, QDate(2024, 3, 20));
    }

    void leavingSavesContext()
    {
        auto window = loggedIn(false, 1, 2);
        QTest::keyClick(window.get(), 'L');
        pick(*window, QStringLiteral("DESOSSA SERRA"));
        ParamGlobal->ImpressoraPallet = QStringLiteral("ZEBRA-01");
        QTest::mouseClick(child<QPushButton>(*window, "btnSair"), Qt::LeftButton);
        QVERIFY(!window->isVisible());
        window.reset();

        TProducaoSavedState saved;
        QFile file(TFormProducao::StateFilePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Complete means every field was read. A truncated file would give another result, and the
        // fields after the break would keep their defaults.
        QCOMPARE(saved.Read(file.readAll()), TProducaoSavedState::ReadResult::Complete);
        QCOMPARE(saved.Usuario, QStringLiteral("DEMO"));
        QCOMPARE(saved.Empresa, QStringLiteral("2"));
        QCOMPARE(saved.IDLinhaProducao, 4.0);
        QCOMPARE(saved.IDProcesso, 2.0);
        QCOMPARE(saved.ImpressoraPallet, QStringLiteral("ZEBRA-01"));
    }
};

// TApplication is created before any widget. The globals are created before qExec, since init and
// the tests use them, and the client module is destroyed before the globals are deleted.
int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    ZebraMobile = new TZebraMobile;
    ParamGlobal = new TParamGlobal;
    TestFormProducao test;
    // argc and argv are passed on so Qt Test's command-line options, such as choosing single test
    // functions, work.
    const int result = QTest::qExec(&test, argc, argv);
    DestroyClientModuleProducao();
    delete ParamGlobal;
    delete ZebraMobile;
    return result;
}

#include "tst_formproducao.moc"
