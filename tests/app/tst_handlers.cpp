// Errors stop at the handler, background jobs answer only a living screen, writes never
// run twice, and waiting for the server shows and swallows input.
//
// Runs under a plain QApplication: an exception that escaped a handler would unwind
// through Qt's dispatch, which nothing here would catch.

#include "app/BusyIndicator.h"
#include "app/MDAppForm.h"
#include "platform/data/Exceptions.h"
#include "platform/widgets/Dialogs.h"
#include "production/ScreenWorker.h"
#include "scale/WeighingStation.h"
#include "server/ClientModule.h"
#include "tests/common/GuiFixture.h"
#include "util/WaitNotice.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

namespace {
// A screen with one button whose handler is given by the test, and a function key for it.
class ActionScreen : public TMDAppForm
{
public:
    ActionScreen()
    {
        button = new QPushButton(QStringLiteral("Gravar"), tbMain());
        button->show();
        LigaTecla(QKeySequence(Qt::Key_F5), button);
        resize(400, 300);
    }
    QPushButton *button;
};

// A page with a tool bar whose ☰ button opens the action menu, and a code field.
class MenuScreen : public TMDAppForm
{
public:
    explicit MenuScreen(bool docked)
    {
        auto *page = new QVBoxLayout(tbMain());
        toolBar = new QFrame(tbMain());
        toolBar->setFixedHeight(40);
        toolBar->setProperty("role", QStringLiteral("toolbar"));
        auto *bar = new QHBoxLayout(toolBar);
        toggle = new QPushButton(QStringLiteral("☰"), toolBar);
        bar->addWidget(toggle);
        page->addWidget(toolBar);
        auto *body = new QHBoxLayout;
        field = new QLineEdit(tbMain());
        body->addWidget(field);
        menu = new QFrame(tbMain());
        item = new QPushButton(QStringLiteral("Estornar"), menu);
        (new QVBoxLayout(menu))->addWidget(item);
        body->addWidget(menu);
        page->addLayout(body);
        DeclaraMenuAcao(menu, toggle, toolBar, docked);
        Liga(item, &QPushButton::clicked, [this] { FechaMenuAcao(); });
        resize(360, 400);
    }
    QFrame *toolBar;
    QPushButton *toggle;
    QPushButton *item;
    QLineEdit *field;
    QFrame *menu;
};

QList<TDialogService::Shown> shown() { return TDialogService::TakeShown(); }

} // namespace

class TestHandlers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { GuiFixture::SetUp(); }
    void init() { shown(); }

    void handlerErrorsStopAtTheHandler_data()
    {
        QTest::addColumn<int>("kind"); // 0 failure, 1 refusal, 2 silent abort
        QTest::addColumn<int>("shownPerClick");
        QTest::addColumn<int>("dialogKind");
        QTest::addColumn<QString>("text");
        QTest::newRow("failure: the error box") << 0 << 1 << int(TDialogService::Kind::Error)
                                                << QStringLiteral("Falha na gravação") + GuiFixture::Trailer();
        QTest::newRow("refusal: a warning")
            << 1 << 1 << int(TDialogService::Kind::Warning) << QStringLiteral("Etiqueta de outra ordem");
        QTest::newRow("silent abort: nothing") << 2 << 0 << 0 << QString();
    }
    void handlerErrorsStopAtTheHandler()
    {
        QFETCH(int, kind);
        QFETCH(int, shownPerClick);
        QFETCH(int, dialogKind);
        QFETCH(QString, text);
        ActionScreen screen;
        screen.show();
        int runs = 0;
        screen.Liga(screen.button, &QPushButton::clicked, [&runs, kind] {
            ++runs;
            if (kind == 0)
                throw Exception(QStringLiteral("Falha na gravação"));
            if (kind == 1)
                throw ERecusa(QStringLiteral("Etiqueta de outra ordem"));
            Abort();
        });
        constexpr int kClicks = 1000;
        for (int i = 0; i < kClicks; ++i)
            QTest::mouseClick(screen.button, Qt::LeftButton);
        QCOMPARE(runs, kClicks);
        const auto dialogs = shown();
        QCOMPARE(dialogs.size(), kClicks * shownPerClick);
        for (const auto &dialog : dialogs) {
            QCOMPARE(int(dialog.kind), dialogKind);
            QCOMPARE(dialog.text, text);
        }
    }

    void handlersTakeTheSignalsArguments()
    {
        ActionScreen screen;
        QLineEdit edit;
        QString seen;
        screen.Liga(&edit, &QLineEdit::textChanged, [&seen](const QString &text) { seen = text; });
        int bare = 0;
        screen.Liga(&edit, &QLineEdit::textChanged, [&bare] { ++bare; });
        edit.setText(QStringLiteral("ABC"));
        QCOMPARE(seen, QStringLiteral("ABC"));
        QCOMPARE(bare, 1);
    }

    // A Yes/No question disables its action first: two taps, one question, one action.
    void questionAskedOnceActsOnce_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("actions");
        QTest::addColumn<bool>("enabledAfter");
        QTest::newRow("yes") << int(QMessageBox::Yes) << 1 << false;
        QTest::newRow("no") << int(QMessageBox::No) << 0 << true;
    }
    void questionAskedOnceActsOnce()
    {
        QFETCH(int, answer);
        QFETCH(int, actions);
        QFETCH(bool, enabledAfter);
        ActionScreen screen;
        screen.show();
        int acted = 0;
        screen.Liga(screen.button, &QPushButton::clicked, [&] {
            screen.Pergunta(QStringLiteral("Estornar a etiqueta 10010003?"), screen.button, [&acted] { ++acted; });
        });
        TDialogService::ScriptAnswer(QMessageBox::StandardButton(answer));
        QTest::mouseClick(screen.button, Qt::LeftButton);
        QVERIFY(!screen.button->isEnabled());
        QTest::mouseClick(screen.button, Qt::LeftButton); // the double tap
        QTest::keyClick(screen.button, Qt::Key_F5); // and its function key
        GuiFixture::Settle();
        QCOMPARE(shown().size(), 1);
        QCOMPARE(acted, actions);
        QCOMPARE(screen.button->isEnabled(), enabledAfter);
    }

    void functionKeyFollowsItsButton()
    {
        ActionScreen screen;
        screen.show();
        QVERIFY(QTest::qWaitForWindowActive(&screen));
        screen.button->setFocus();
        int clicks = 0;
        screen.Liga(screen.button, &QPushButton::clicked, [&clicks] { ++clicks; });
        QTest::keyClick(screen.button, Qt::Key_F5);
        QCOMPARE(clicks, 1);
        screen.button->setEnabled(false);
        QTest::keyClick(screen.button, Qt::Key_F5);
        QCOMPARE(clicks, 1);
    }

    // A key whose action decides for itself (one key, several pages): it acts with the
    // focus anywhere in the window, even outside the screen (a box or a drawer that closed
    // leaves it there), an error stops at it, and a hidden screen's key does nothing.
    void keyActionActsFromAnywhereInTheWindow()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *outside = new QLineEdit(&window);
        auto *screen = new ActionScreen;
        layout->addWidget(outside);
        layout->addWidget(screen);
        int runs = 0;
        screen->LigaTecla(QKeySequence(Qt::Key_F7), [&runs] {
            if (++runs == 2)
                throw ERecusa(QStringLiteral("Nada a desfazer."));
        });
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        outside->setFocus();
        QTest::keyClick(outside, Qt::Key_F7);
        QCOMPARE(runs, 1);
        QTest::keyClick(outside, Qt::Key_F7);
        QCOMPARE(runs, 2);
        const auto boxes = shown();
        QCOMPARE(boxes.size(), 1);
        QVERIFY(boxes.first().text.contains(QStringLiteral("Nada a desfazer.")));
        screen->hide();
        QTest::keyClick(outside, Qt::Key_F7);
        QCOMPARE(runs, 2);
    }

    // Pressed three ways while its first call is still on the server: one call.
    void writePressedTwiceCallsServerOnce()
    {
        Plant plant({QStringLiteral("--latency"), QStringLiteral("300")});
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        ActionScreen screen;
        screen.show();
        QVERIFY(QTest::qWaitForWindowActive(&screen));
        std::atomic<int> calls{0};
        QString answered;
        screen.Liga(screen.button, &QPushButton::clicked, [&] {
            screen.Grava(
                screen.button,
                [&calls](TClientModuleProducao &cliente) {
                    ++calls;
                    return cliente.TalvessaClient()->GetTimeStamp();
                },
                [&answered](const QString &stamp) { answered = stamp; });
        });
        QTest::mouseClick(screen.button, Qt::LeftButton);
        QTest::mouseClick(screen.button, Qt::LeftButton);
        QTest::mouseDClick(screen.button, Qt::LeftButton);
        QTest::keyClick(screen.button, Qt::Key_F5);
        QTRY_VERIFY_WITH_TIMEOUT(!answered.isEmpty(), 5000);
        QCOMPARE(calls.load(), 1);
        QVERIFY(screen.button->isEnabled());
        QVERIFY(shown().isEmpty());
    }

    // A weighing's write tells the station how it went once it is over: a package that may be
    // on the server is never confirmed again by itself (automatic weighing stays on), one
    // that is not may be (automatic weighing off, as after any failure).
    void weighingWriteTellsTheStation_data()
    {
        QTest::addColumn<bool>("jobFails");
        QTest::addColumn<bool>("recorded");
        QTest::addColumn<bool>("applyFails");
        QTest::addColumn<bool>("stationHeardRecorded");
        QTest::addColumn<int>("boxes");
        QTest::newRow("recorded") << false << true << false << true << 0;
        QTest::newRow("answer says nothing recorded") << false << false << false << false << 0;
        QTest::newRow("job failed") << true << false << false << false << 1;
        QTest::newRow("recorded, then applying failed") << false << true << true << true << 1;
    }
    void weighingWriteTellsTheStation()
    {
        QFETCH(bool, jobFails);
        QFETCH(bool, recorded);
        QFETCH(bool, applyFails);
        QFETCH(bool, stationHeardRecorded);
        QFETCH(int, boxes);
        CreateClientModuleProducao().SetConnectionSettings(QStringLiteral("127.0.0.1"), 1, QStringLiteral("DEMO"),
                                                           QStringLiteral("demo"), false, false);
        const auto module = qScopeGuard([] { DestroyClientModuleProducao(); });
        ActionScreen screen;
        WeighingStation station(WeighingStation::Screen::PreWeighing);
        station.StartStandardWeight(12.5, 0.3);
        station.SetAutomaticWeighing(true);
        QCOMPARE(station.btnConfirmarClick(), std::optional<double>(12.5));
        bool after = false;
        screen.GravaPesagem(
            &station,
            [jobFails](TClientModuleProducao &) {
                if (jobFails)
                    throw Exception(QStringLiteral("Falha na gravação"));
                return 7;
            },
            [recorded, applyFails](int &answer, bool &gravada) {
                QCOMPARE(answer, 7);
                gravada = recorded;
                if (applyFails)
                    throw Exception(QStringLiteral("Falha depois de gravar"));
            },
            [&after, &screen] {
                QVERIFY(!screen.Gravando());
                after = true;
            });
        QVERIFY(screen.Gravando());
        QTRY_VERIFY_WITH_TIMEOUT(after, 5000);
        QCOMPARE(station.FPesagemAutomatica(), stationHeardRecorded);
        QVERIFY(station.ConfirmationEnabled()); // a standard weight may always be confirmed again
        QCOMPARE(shown().size(), boxes);
    }

    // The action menu folds away until its button is pressed, then pops up under the tool bar
    // inside the page; an item that ran folds it and gives the keyboard back to the page. A
    // docked menu stays as it is.
    void actionMenuPopsUpAndFolds()
    {
        MenuScreen screen(false);
        screen.show();
        QVERIFY(QTest::qWaitForWindowActive(&screen));
        QVERIFY(!screen.menu->isVisible());
        QCOMPARE(screen.menu->parentWidget(), screen.tbMain());
        QTest::mouseClick(screen.toggle, Qt::LeftButton);
        QVERIFY(screen.menu->isVisible());
        QVERIFY(screen.menu->geometry().top() >= screen.toolBar->geometry().bottom());
        QVERIFY(screen.tbMain()->rect().contains(screen.menu->geometry()));
        QTest::mouseClick(screen.toggle, Qt::LeftButton);
        QVERIFY(!screen.menu->isVisible());
        QTest::mouseClick(screen.toggle, Qt::LeftButton);
        screen.item->setFocus();
        QTest::mouseClick(screen.item, Qt::LeftButton);
        QVERIFY(!screen.menu->isVisible());
        QTRY_VERIFY(screen.field->hasFocus());

        MenuScreen docked(true);
        docked.show();
        QVERIFY(QTest::qWaitForWindowExposed(&docked));
        QVERIFY(docked.menu->isVisible());
        QTest::mouseClick(docked.toggle, Qt::LeftButton);
        QTest::mouseClick(docked.item, Qt::LeftButton);
        QVERIFY(docked.menu->isVisible());
    }

    void jobsRunInOrderOffTheMainThreadAndAnswerOnIt()
    {
        ScreenWorker worker([](std::exception_ptr) { QFAIL("no job fails here"); },
                            [] { return TConnectionSettings{QStringLiteral("127.0.0.1"), 1, {}, {}, false, false}; });
        QStringList order;
        const auto mainThread = std::this_thread::get_id();
        std::atomic<bool> offMain{true};
        for (int i = 0; i < 20; ++i) {
            worker.Run(
                [i, mainThread, &offMain](TClientModuleProducao &) {
                    if (std::this_thread::get_id() == mainThread)
                        offMain = false;
                    std::this_thread::sleep_for(std::chrono::milliseconds(20 - i)); // later jobs are quicker
                    return i;
                },
                [&order, mainThread](int i) {
                    QCOMPARE(std::this_thread::get_id(), mainThread);
                    order << QString::number(i);
                });
        }
        QCOMPARE(worker.Pending(), 20);
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 20, 5000);
        QVERIFY(offMain);
        QCOMPARE(order.first(), QStringLiteral("0"));
        QCOMPARE(order.last(), QStringLiteral("19"));
        QVERIFY(std::is_sorted(order.begin(), order.end(),
                               [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); }));
        QVERIFY(!worker.Busy());
    }

    // A job's failure, and a job reaching for the main thread's client module, end in the
    // screen's error box; the worker keeps serving the next job.
    void jobFailuresReachTheScreen_data()
    {
        QTest::addColumn<bool>("globalModule");
        QTest::addColumn<QString>("text");
        QTest::newRow("job raises") << false << QStringLiteral("Produto não é um número");
        QTest::newRow("process-wide module from a worker")
            << true << QStringLiteral("O módulo de acesso ao servidor só atende a linha principal do programa.");
    }
    void jobFailuresReachTheScreen()
    {
        QFETCH(bool, globalModule);
        QFETCH(QString, text);
        ActionScreen screen;
        bool next = false;
        auto settings = [] { return TConnectionSettings{QStringLiteral("127.0.0.1"), 1, {}, {}, false, false}; };
        ScreenWorker worker([&screen](std::exception_ptr error) { screen.Mostra(error); }, settings);
        worker.Run(
            [globalModule](TClientModuleProducao &) {
                if (globalModule)
                    ClientModuleProducao();
                else
                    throw Exception(QStringLiteral("Produto não é um número"));
            },
            [] { QFAIL("a failed job has no answer"); });
        worker.Run([](TClientModuleProducao &) {}, [&next] { next = true; });
        QTRY_VERIFY_WITH_TIMEOUT(next, 5000);
        const auto dialogs = shown();
        QCOMPARE(dialogs.size(), 1);
        QCOMPARE(dialogs.first().text, text + GuiFixture::Trailer());
    }

    // The screen closes while its job waits for the server: the job ends, its answer is
    // dropped, nothing touches the destroyed screen.
    void answerAfterScreenClosedIsDropped()
    {
        Plant plant({QStringLiteral("--latency"), QStringLiteral("300")});
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        std::atomic<bool> called{false};
        bool answered = false;
        {
            auto screen = std::make_unique<ActionScreen>();
            screen->Grava(
                screen->button,
                [&called](TClientModuleProducao &cliente) {
                    called = true;
                    return cliente.TalvessaClient()->GetTimeStamp();
                },
                [&answered, button = screen->button](const QString &) {
                    answered = true;
                    button->setText(QStringLiteral("gravado")); // would be a use after free
                });
            QTRY_VERIFY_WITH_TIMEOUT(called, 5000);
        } // screen destroyed while the call is on the server
        QTest::qWait(600);
        QVERIFY(!answered);
        QVERIFY(shown().isEmpty());
        ScreenWorker::WaitForAll();
    }

    // While the main thread waits for the server, taps and keys are dropped, and a scan
    // begun during the wait is dropped whole (never cut into a shorter label): its rest,
    // typed at the scanner's pace once the wait is over, goes too.
    void scanCutByAWaitIsDroppedWhole()
    {
        QLineEdit edit;
        edit.show();
        QVERIFY(QTest::qWaitForWindowActive(&edit));
        {
            const WaitNotice::Scope waiting;
            QVERIFY(BusyIndicator::Showing());
            QVERIFY(QApplication::overrideCursor());
            QTest::keyClicks(&edit, QStringLiteral("1001"));
        }
        QVERIFY(!BusyIndicator::Showing());
        QVERIFY(!QApplication::overrideCursor());
        QTRY_VERIFY_WITH_TIMEOUT(!BusyIndicator::DroppingWaitInput(), 1000);
        QTest::keyClicks(&edit, QStringLiteral("0008"));
        QTest::keyClick(&edit, Qt::Key_Return); // the end of the read begun during the wait
        QCOMPARE(edit.text(), QString());
        QTest::keyClicks(&edit, QStringLiteral("10010003"));
        QCOMPARE(edit.text(), QStringLiteral("10010003"));
    }

    // A stray key or tap during a wait is dropped, and only it: the next scan is read whole.
    void strayInputDuringAWaitLeavesTheNextScanWhole_data()
    {
        QTest::addColumn<int>("key"); // 0: a tap
        QTest::addColumn<QString>("text");
        QTest::newRow("a letter") << int(Qt::Key_X) << QStringLiteral("x");
        QTest::newRow("a function key") << int(Qt::Key_F5) << QString();
        QTest::newRow("Shift") << int(Qt::Key_Shift) << QString();
        QTest::newRow("a tap") << 0 << QString();
    }
    void strayInputDuringAWaitLeavesTheNextScanWhole()
    {
        QFETCH(int, key);
        QFETCH(QString, text);
        QLineEdit edit;
        edit.show();
        QVERIFY(QTest::qWaitForWindowActive(&edit));
        {
            const WaitNotice::Scope waiting;
            if (key)
                QTest::sendKeyEvent(QTest::Click, &edit, Qt::Key(key), text, Qt::NoModifier);
            else
                QTest::mouseClick(&edit, Qt::LeftButton);
        }
        GuiFixture::Settle();
        QTest::keyClicks(&edit, QStringLiteral("10010007"));
        QTest::keyClick(&edit, Qt::Key_Return);
        QCOMPARE(edit.text(), QStringLiteral("10010007"));
    }

    // A handler may go on well after its last server call; what was queued during the
    // wait is delivered once it returns, and is dropped then, not run after the wait.
    void graceStartsWhenTheHandlerReturns()
    {
        QPushButton voltar(QStringLiteral("←"));
        int taps = 0;
        connect(&voltar, &QPushButton::clicked, [&taps] { ++taps; });
        voltar.show();
        QVERIFY(QTest::qWaitForWindowActive(&voltar));
        {
            const WaitNotice::Scope waiting; // the handler's last call
        }
        QThread::msleep(150); // the handler's own work after it, longer than the grace
        QCoreApplication::processEvents(); // the handler has returned: the queue drains
        QTest::mouseClick(&voltar, Qt::LeftButton); // the tap made during the wait
        QCOMPARE(taps, 0);
        GuiFixture::Settle();
        QTest::mouseClick(&voltar, Qt::LeftButton);
        QCOMPARE(taps, 1);
    }

    void serverCallsAnnounceTheirWait()
    {
        Plant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        GuiFixture::Settle();
        QVERIFY(!BusyIndicator::IgnoringInput());
        ClientModuleProducao()->TalvessaClient()->GetDate();
        QVERIFY(BusyIndicator::IgnoringInput()); // input queued during the call is still being dropped
        GuiFixture::Settle();
    }
};

QTEST_MAIN(TestHandlers)
#include "tst_handlers.moc"
