/*
 * Tests the screen-hosting base form through two local subclasses: a screen with one extra page,
 * and a host with a second tab page and a choice of where auxiliary screens go. The tests check
 * how HandleException turns error messages and server replies into the text an error box shows,
 * and how FormOpen, FormOpenWith and CloseForm place a screen's content, pass on the host's
 * context and return to the tab that was active when the screen opened. Each test builds its own
 * host on the stack, so its screens go away when the test returns.
 */
#include "app/MDAppForm.h"
#include "app/FormFactor.h"
#include "platform/data/Exceptions.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/ChangeTabAction.h"
#include "platform/widgets/Dialogs.h"
#include "platform/widgets/MultiView.h"
#include "tests/common/GuiFixture.h"

#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

namespace {
// A screen with one extra page, counting how often it is shown and destroyed.
class SampleScreen : public TMDAppForm
{
public:
    SampleScreen()
    {
        // The pages exist only to be handed to AdoptPages and are deleted right after, so the base
        // form has to take from them whatever it keeps.
        auto *pages = new QWidget(this);
        auto *tbExtra = new QWidget(pages);
        tbExtra->setObjectName(QStringLiteral("tbExtra"));
        AdoptPages(pages);
        delete pages;
        ++created;
    }
    ~SampleScreen() override { ++destroyed; }
    void FormShow() override
    {
        TMDAppForm::FormShow();
        ++shows;
    }

    // Static, so the count carries across tests; a test that reads destroyed resets it first.
    static inline int created = 0;
    static inline int destroyed = 0;
    int shows = 0;
};

// A host with a second page standing for "some other tab".
class SampleHost : public TMDAppForm
{
public:
    // The tbOther page outlives the delete of its temporary parent, since page() later finds it
    // under TabControlClient().
    explicit SampleHost(bool alwaysDrawer)
    {
        auto *pages = new QWidget(this);
        auto *tbOther = new QWidget(pages);
        tbOther->setObjectName(QStringLiteral("tbOther"));
        AdoptPages(pages);
        delete pages;
        ChooseAuxiliaryTarget(alwaysDrawer);
        resize(800, 600);
    }
    // findChild searches all descendants by object name and gives null when no page has that name.
    QWidget *page(const char *name) const { return TabControlClient()->findChild<QWidget *>(QLatin1String(name)); }
};

// A stack line appended after a message; the rows expect everything from it onward to be cut away.
const QString kStack = QStringLiteral("ORA-06512: em \"TALVESSA.PKG_PRODUCAO\", line 120");
} // namespace

class TestScreenHost : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { GuiFixture::SetUp(); }
    // init runs before every test function, so each test starts with scripted dialogs even if an
    // earlier one changed the setting.
    void init() { TDialogService::SetScripted(true); }

    void cleansMessages_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("expected");

        // The HTTP status prefix goes, the line break before the stack line stays, and the trailer
        // follows: "Lote bloqueado para produção\n" plus "\r\n\r\n[1.4]".
        QTest::newRow("server prefix and stack line")
            << QStringLiteral("HTTP/1.1 500 Internal Server Error:\r\nLote bloqueado para produção\n") + kStack
            << QString() << QStringLiteral("Lote bloqueado para produção\n\r\n\r\n[1.4]");
        QTest::newRow("plain message") << QStringLiteral("Etiqueta não encontrada") << QString()
                                       << QStringLiteral("Etiqueta não encontrada\r\n\r\n[1.4]");
        // When the cut leaves no text, only the bracketed version remains, without the leading
        // blank line.
        QTest::newRow("marker within the first ten characters")
            << QStringLiteral("X: em \"PKG\", line 3") << QString() << QStringLiteral("[1.4]");
        // The only row that sets FVersion; its trailer is the same "[1.4]" as the rows that leave
        // it unset.
        QTest::newRow("second marker") << QStringLiteral("Falha ao gravar\nORA-20001: em line 4")
                                       << QStringLiteral("1.4") << QStringLiteral("Falha ao gravar\n\r\n\r\n[1.4]");
        QTest::newRow("database prefixes")
            << QStringLiteral("[FireDAC][Phys][Ora]EOCINativeException ORA-00001 violada") << QString()
            << QStringLiteral("ORA-00001 violada\r\n\r\n[1.4]");
        QTest::newRow("lower-case server prefix") << QStringLiteral("HTTP/1.1 500 internal server error:\r\nSem saldo")
                                                  << QString() << QStringLiteral("Sem saldo\r\n\r\n[1.4]");
        // Each escape sequence is removed with its parameter bytes, and so are the bell and the
        // direction mark: "Etiqueta\x1B[2J\x1B[H recusada" keeps a single space.
        QTest::newRow("escape sequences and control characters removed")
            << QStringLiteral("Etiqueta\x1B[2J\x1B[H recusada\x07\u202E") << QString()
            << QStringLiteral("Etiqueta recusada\r\n\r\n[1.4]");
        QTest::newRow("leading control characters trimmed")
            << QStringLiteral("\x01\t Aviso") << QString() << QStringLiteral("Aviso\r\n\r\n[1.4]");
    }
    void cleansMessages()
    {
        QFETCH(QString, message);
        QFETCH(QString, version);
        QFETCH(QString, expected);
        SampleHost host(false);
        if (!version.isNull())
            host.FVersion = version;
        QCOMPARE(host.HandleException(Exception(message)), expected);
    }

    void protocolErrorShowsServerText_data()
    {
        QTest::addColumn<QString>("responseText");
        QTest::addColumn<QString>("expected");
        // The JSON escapes are decoded before cleaning, so the accent comes out as "ã", and the
        // embedded line break survives the cut at the stack line.
        QTest::newRow("error member, escaped accents")
            << QStringLiteral("{\"error\":\"Etiqueta n\\u00e3o exportável\\nORA-20001: em \\\"PKG\\\", line 9\"}")
            << QStringLiteral("Etiqueta não exportável\n\r\n\r\n[1.4]");
        QTest::newRow("session expired") << QStringLiteral("{\"SessionExpired\":\"Sessão expirada\"}")
                                         << QStringLiteral("Sessão expirada\r\n\r\n[1.4]");
        QTest::newRow("not JSON: raw text")
            << QStringLiteral("<html>Bad Gateway</html>") << QStringLiteral("<html>Bad Gateway</html>\r\n\r\n[1.4]");
        // With no body, the error's own message is cleaned instead: its status prefix is stripped,
        // leaving "x" and the trailer.
        QTest::newRow("empty body: the error message") << QString() << QStringLiteral("x\r\n\r\n[1.4]");
        QTest::newRow("JSON without error member: raw text")
            << QStringLiteral("{\"result\":[]}") << QStringLiteral("{\"result\":[]}\r\n\r\n[1.4]");
    }
    void protocolErrorShowsServerText()
    {
        QFETCH(QString, responseText);
        QFETCH(QString, expected);
        SampleHost host(false);
        // Every row uses status 500 and the same message; only the response body differs.
        const EDSRestProtocolError error(500, QStringLiteral("HTTP/1.1 500 Internal Server Error:\r\nx"), responseText);
        QCOMPARE(host.HandleException(error), expected);
    }

    void formOpenHostsContentAndHandsOverContext()
    {
        SampleHost host(false);
        host.FVersion = QStringLiteral("v9");
        // The tab activated here is the one the screen records as LastTabItem when it opens.
        host.ActivateTab(host.page("tbOther"));
        auto *screen = host.FormOpen<SampleScreen>(host.LayoutContainer());
        QCOMPARE(screen->LayoutClient()->parentWidget(), host.LayoutContainer());
        QCOMPARE(screen->FVersion, QStringLiteral("v9"));
        QCOMPARE(screen->MenuForm.data(), &host);
        QCOMPARE(screen->LastTabItem.data(), host.page("tbOther"));
        // FormShow runs exactly once during FormOpen, while the screen's own window stays hidden;
        // only its LayoutClient is shown inside the host.
        QCOMPARE(screen->shows, 1);
        QVERIFY(!screen->isVisible());
        QCOMPARE(host.ActiveForm(), screen);
    }

    void secondOpenDestroysFirst()
    {
        SampleHost host(false);
        // Earlier tests leave screens destroyed, so the count is zeroed to measure only this test.
        SampleScreen::destroyed = 0;
        // QPointer becomes null when its object is deleted, which is how the test sees the first
        // screen and its content go.
        QPointer<SampleScreen> first = host.FormOpen<SampleScreen>(host.LayoutContainer());
        QPointer<QWidget> firstContent = first->LayoutClient();
        auto *second = host.FormOpen<SampleScreen>(host.LayoutContainer());
        QVERIFY(first.isNull());
        QVERIFY(firstContent.isNull());
        QCOMPARE(SampleScreen::destroyed, 1);
        // Only direct children are counted, so the single entry must be the second screen's
        // content.
        const auto children = host.LayoutContainer()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        QCOMPARE(children.size(), 1);
        QCOMPARE(children.first(), second->LayoutClient());
    }

    void closeReturnsToCapturedTab()
    {
        SampleHost host(false);
        host.ActivateTab(host.page("tbOther"));
        auto *screen = host.FormOpen<SampleScreen>(host.LayoutContainer());
        // The host switches tabs twice after the open; closing still goes back to the tab captured
        // at open, not to the last one active.
        host.ActivateTab(host.tbContainer());
        host.ActivateTab(host.tbMain());
        screen->CloseForm();
        QCOMPARE(host.ActiveTab(), host.page("tbOther"));
    }

    void closeInDrawerClosesDrawerAndKeepsTab()
    {
        SampleHost host(true);
        host.show();
        host.ActivateTab(host.page("tbOther"));
        auto *screen = host.FormOpen<SampleScreen>(host.TargetContainer);
        // With alwaysDrawer true, TargetTab is expected to be a TMultiView; the qobject_cast gives
        // null otherwise, and the check stops the test before any dereference.
        host.ActivateTab(host.TargetTab);
        auto *drawer = qobject_cast<TMultiView *>(host.TargetTab.data());
        QVERIFY(drawer && drawer->IsShowed());
        screen->CloseForm();
        // Closing hides the drawer and leaves the tab that was active before the open.
        QVERIFY(!drawer->IsShowed());
        QCOMPARE(host.ActiveTab(), host.page("tbOther"));
    }

    void handheldTargetsOwnContainer()
    {
        // The handheld layout is set only while the host is built and restored at once, so later
        // tests keep the desktop layout from SetUp. Even with alwaysDrawer false, the target is
        // then the host's own container and tab.
        FormFactor::SetDesktop(false);
        SampleHost host(false);
        FormFactor::SetDesktop(true);
        QCOMPARE(host.TargetContainer.data(), host.LayoutContainer());
        QCOMPARE(host.TargetTab.data(), host.tbContainer());
    }

    void failedCreationLeavesHostEmpty()
    {
        SampleHost host(false);
        // A screen is already open when the failing factory runs, so the checks show the earlier
        // screen gone as well, not only the failed one.
        host.FormOpen<SampleScreen>(host.LayoutContainer());
        QVERIFY_THROWS_EXCEPTION(Exception,
                                 host.FormOpenWith([]() -> TMDAppForm * { throw Exception(QStringLiteral("falhou")); },
                                                   host.LayoutContainer()));
        QVERIFY(!host.ActiveForm());
        QVERIFY(host.LayoutContainer()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly).isEmpty());
    }

    void delayedFocusAfterHandler()
    {
        SampleHost host(false);
        host.show();
        // The window must be active before a widget in it can take keyboard focus.
        QVERIFY(QTest::qWaitForWindowActive(&host));
        auto *edit = new QPushButton(host.tbMain());
        edit->setFocusPolicy(Qt::StrongFocus);
        edit->show();
        TMDAppForm::DelayedSetFocus(edit);
        // The focus is not given during the call; QTRY_VERIFY keeps the event loop running until
        // it arrives or the default timeout ends.
        QVERIFY(!edit->hasFocus());
        QTRY_VERIFY(edit->hasFocus());
    }
};

int main(int argc, char **argv)
{
    // The program's own application class is created instead of using a QTest main macro, and it
    // must exist before the tests run.
    TApplication app(argc, argv);
    TestScreenHost test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screenhost.moc"
