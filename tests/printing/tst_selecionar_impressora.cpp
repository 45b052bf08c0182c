// The printer choice screen, hosted in a drawer as the production screens host it.

#include "FakeSystemPrinters.h"

#include "production/ParamGlobal.h"
#include "app/FormFactor.h"
#include "platform/data/TerminalSettings.h"
#include "platform/widgets/ChangeTabAction.h"
#include "platform/widgets/Dialogs.h"
#include "platform/widgets/MultiView.h"
#include "printing/DataModuleGlobal.h"
#include "screens/selecionarimpressora/FormSelecionarImpressora.h"

#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QToolButton>

namespace {
// A production screen standing in for the hosts of the choice screen: auxiliary screens in
// its drawer.
class Host : public TMDAppForm
{
public:
    // Sets the host to open auxiliary screens in its drawer, as the production screens do, so the
    // choice screen lands there.
    Host()
    {
        ChooseAuxiliaryTarget(true);
        resize(800, 600);
    }
    // Opens the choice screen inside the target container and activates the target tab, so the
    // drawer is shown when this returns; reopeningShowsNewChoice calls it a second time to reopen
    // the screen.
    TFormSelecionarImpressora *openChoice()
    {
        auto *screen = FormOpen<TFormSelecionarImpressora>(TargetContainer);
        ActivateTab(TargetTab);
        return screen;
    }
    // Null when the target tab is not a TMultiView, since qobject_cast gives null on a type
    // mismatch.
    TMultiView *drawer() const { return qobject_cast<TMultiView *>(TargetTab.data()); }
};

// Looks the list up by object name under the screen's client layout; findChild gives null when no
// such list exists.
QListWidget *printerList(TFormSelecionarImpressora *screen)
{
    return screen->LayoutClient()->findChild<QListWidget *>(QStringLiteral("lboImpressoras"));
}

QStringList itemTexts(QListWidget *list)
{
    QStringList texts;
    for (int row = 0; row < list->count(); ++row)
        texts << list->item(row)->text();
    return texts;
}

// Empty when nothing is selected; the data rows compare against QStringList{} for that case.
QStringList selectedTexts(QListWidget *list)
{
    QStringList texts;
    for (const QListWidgetItem *item : list->selectedItems())
        texts << item->text();
    return texts;
}

// Clicks the center of the row's visual rect on the viewport, so the list must already be shown
// and laid out; each test calls host.show() before tapping.
void tap(QListWidget *list, int row)
{
    const QRect rect = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}
} // namespace

class TestSelecionarImpressora : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void showsPrintersWithChoiceSelected_data();
    void showsPrintersWithChoiceSelected();
    void itemsLookAsPrinters();
    void tapChoosesAndCloses();
    void backKeepsChoice();
    void keysChooseAndEscGoesBack_data();
    void keysChooseAndEscGoesBack();
    void reopeningShowsNewChoice();

private:
    void setUp(const QStringList &system, const QString &network = {});

    // Holds each test's terminal.ini; the directory goes away with the fixture.
    QTemporaryDir m_dir;
    // The parameters the screen reads and writes; initTestCase points ParamGlobal at it and init
    // resets it, so each test starts with no chosen printer.
    TParamGlobal m_param;
    // Print jobs the fake printers record; tapChoosesAndCloses checks it stays empty.
    QList<FakeSystemPrinters::Job> m_jobs;
    // Owns the printing module; setUp builds it before any screen opens, and cleanup destroys it
    // before the settings file is removed.
    std::unique_ptr<TDataModuleGlobal> m_printing;
};

void TestSelecionarImpressora::initTestCase()
{
    // Zero animation times let the drawer open and close within the call, so IsShowed() is checked
    // right after a tap or key without waiting.
    TChangeTabAction::SetAnimationMs(0);
    TMultiView::SetAnimationMs(0);
    FormFactor::SetDesktop(true);
    TDialogService::SetScripted(true);
    // The screen works on the global parameters, so pointing them at the member lets each test set
    // and read ImpressoraPallet directly.
    ParamGlobal = &m_param;
}

void TestSelecionarImpressora::init()
{
    // Resetting clears a choice left by the previous test, such as the "B" that
    // reopeningShowsNewChoice stores.
    m_param = TParamGlobal();
    TerminalSettings::setFilePath(m_dir.filePath(QStringLiteral("terminal.ini")));
}

void TestSelecionarImpressora::cleanup()
{
    // The module goes first, so nothing still uses the settings file when it is removed and its
    // path cleared.
    m_printing.reset();
    QFile::remove(TerminalSettings::filePath());
    TerminalSettings::setFilePath({});
}

void TestSelecionarImpressora::setUp(const QStringList &system, const QString &network)
{
    if (!network.isEmpty()) {
        QFile file(TerminalSettings::filePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[impressoras]\n" + network.toUtf8());
    }
    // The fake system printers list the given names and collect jobs in m_jobs; building the
    // module must make it the global DataModuleGlobal the screen uses, which the next line checks.
    m_printing = std::make_unique<TDataModuleGlobal>(std::make_unique<FakeSystemPrinters>(system, QString(), &m_jobs));
    QCOMPARE(DataModuleGlobal, m_printing.get());
}

void TestSelecionarImpressora::showsPrintersWithChoiceSelected_data()
{
    QTest::addColumn<QStringList>("system");
    QTest::addColumn<QString>("network");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QStringList>("selected");

    QTest::newRow("two printers, second chosen")
        << QStringList{"A", "B"} << QString() << "B" << QStringList{"A", "B"} << QStringList{"B"};
    QTest::newRow("nothing chosen") << QStringList{"A", "B"} << QString() << "" << QStringList{"A", "B"}
                                    << QStringList{};
    QTest::newRow("chosen printer no longer installed")
        << QStringList{"A", "B"} << QString() << "Removida" << QStringList{"A", "B"} << QStringList{};
    // Matching is case-sensitive: "zebra" chosen against an installed "Zebra" marks no row.
    QTest::newRow("names compare with case")
        << QStringList{"Zebra"} << QString() << "zebra" << QStringList{"Zebra"} << QStringList{};
    // Network printers follow the system ones: system {"Sistema"} plus network "Expedição" gives
    // items {"Sistema", "Expedição"}, and the network name can be the selected one.
    QTest::newRow("network printer chosen")
        << QStringList{"Sistema"} << QStringLiteral("Expedição=10.0.0.5\n") << "Expedição"
        << QStringList{"Sistema", "Expedição"} << QStringList{"Expedição"};
    QTest::newRow("no printer") << QStringList{} << QString() << "A" << QStringList{} << QStringList{};
}

void TestSelecionarImpressora::showsPrintersWithChoiceSelected()
{
    QFETCH(QStringList, system);
    QFETCH(QString, network);
    QFETCH(QString, chosen);
    QFETCH(QStringList, items);
    QFETCH(QStringList, selected);

    setUp(system, network);
    m_param.ImpressoraPallet = chosen;
    Host host;
    host.show();
    QListWidget *list = printerList(host.openChoice());

    QCOMPARE(itemTexts(list), items);
    QCOMPARE(selectedTexts(list), selected);
    QCOMPARE(m_param.ImpressoraPallet, chosen); // showing the list chooses nothing
}

void TestSelecionarImpressora::itemsLookAsPrinters()
{
    setUp({"A", "B"});
    Host host;
    host.show();
    TFormSelecionarImpressora *screen = host.openChoice();
    QListWidget *list = printerList(screen);

    auto *header = screen->LayoutClient()->findChild<QLabel *>(QStringLiteral("labHeader"));
    QVERIFY(header);
    QCOMPARE(header->text(), QStringLiteral("Impressoras"));
    QVERIFY(screen->LayoutClient()->findChild<QToolButton *>(QStringLiteral("btnVoltar")));
    // Every row must be selectable, at least 44 pixels tall as laid out, and carry a printer icon
    // in 16, 32 and 64 pixel sizes.
    for (int row = 0; row < list->count(); ++row) {
        const QListWidgetItem *item = list->item(row);
        QVERIFY(item->flags() & Qt::ItemIsSelectable);
        QCOMPARE(item->sizeHint().height(), TFormSelecionarImpressora::kItemHeight);
        QVERIFY(list->visualItemRect(item).height() >= 44); // a gloved finger's row
        const QIcon icon = item->icon();
        QVERIFY(!icon.isNull());
        QCOMPARE(icon.availableSizes(), (QList<QSize>{{16, 16}, {32, 32}, {64, 64}}));
    }
}

void TestSelecionarImpressora::tapChoosesAndCloses()
{
    setUp({"A", "B", "C"});
    m_param.ImpressoraPallet = QStringLiteral("A");
    Host host;
    host.show();
    QListWidget *list = printerList(host.openChoice());
    QVERIFY(host.drawer()->IsShowed());

    // Row 2 is "C" among A, B, C.
    tap(list, 2);

    QCOMPARE(m_param.ImpressoraPallet, QStringLiteral("C"));
    QVERIFY(!host.drawer()->IsShowed());
    QVERIFY(m_jobs.isEmpty()); // choosing prints nothing
}

void TestSelecionarImpressora::backKeepsChoice()
{
    setUp({"A", "B"});
    m_param.ImpressoraPallet = QStringLiteral("A");
    Host host;
    host.show();
    TFormSelecionarImpressora *screen = host.openChoice();

    QTest::mouseClick(screen->LayoutClient()->findChild<QToolButton *>(QStringLiteral("btnVoltar")), Qt::LeftButton);

    QCOMPARE(m_param.ImpressoraPallet, QStringLiteral("A"));
    QVERIFY(!host.drawer()->IsShowed());
}

void TestSelecionarImpressora::reopeningShowsNewChoice()
{
    setUp({"A", "B"});
    Host host;
    host.show();
    // Row 1 is "B"; the tap closes the drawer, and the next openChoice must build the list from
    // the new choice, marking "B" both selected and current.
    tap(printerList(host.openChoice()), 1);
    QCOMPARE(m_param.ImpressoraPallet, QStringLiteral("B"));

    QListWidget *list = printerList(host.openChoice());
    QCOMPARE(selectedTexts(list), QStringList{"B"});
    QCOMPARE(list->currentItem()->text(), QStringLiteral("B"));
}

QTEST_MAIN(TestSelecionarImpressora)
#include "tst_selecionar_impressora.moc"

// Without a touch screen: the list has the keys (not the field behind it), Up and Down mark
// a printer, Enter chooses it, Esc goes back without a change.
void TestSelecionarImpressora::keysChooseAndEscGoesBack_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("chosen");
    // Starting from "A": Down marks B; Down, Down, Up goes B, C, B before Enter; Esc keeps "A"
    // even after Down marked B.
    QTest::newRow("Down, Enter") << QList<int>{Qt::Key_Down, Qt::Key_Return} << QStringLiteral("B");
    QTest::newRow("Down, Down, Up, Enter")
        << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Return} << QStringLiteral("B");
    QTest::newRow("Down, Esc") << QList<int>{Qt::Key_Down, Qt::Key_Escape} << QStringLiteral("A");
}

void TestSelecionarImpressora::keysChooseAndEscGoesBack()
{
    QFETCH(QList<int>, keys);
    QFETCH(QString, chosen);
    setUp({"A", "B", "C"});
    m_param.ImpressoraPallet = QStringLiteral("A");
    Host host;
    // Placed in the main area behind the drawer and focused before the choice opens, so any Up or
    // Down that leaked to it would change its value from 1.
    auto *pecas = new QSpinBox(host.tbMain()); // the pieces field of the screen behind
    pecas->setValue(1);
    (new QVBoxLayout(host.tbMain()))->addWidget(pecas);
    host.show();
    host.activateWindow();
    // Keys go to the focus widget of the active window, so the window must be active before the
    // list can take focus.
    QVERIFY(QTest::qWaitForWindowActive(&host));
    pecas->setFocus();
    QListWidget *list = printerList(host.openChoice());
    // Opening the choice must move focus from the spin box to the list; QTRY waits because the
    // focus change may come through the event loop.
    QTRY_VERIFY(list->hasFocus());
    for (int key : keys)
        QTest::keyClick(host.windowHandle(), Qt::Key(key));
    QVERIFY(!host.drawer()->IsShowed());
    QCOMPARE(m_param.ImpressoraPallet, chosen);
    QCOMPARE(pecas->value(), 1);
}
