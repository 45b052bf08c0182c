// The pre-weighing screen driven offscreen against planta-sim (seed/60-prepesagem.sql): line 2
// / process 5 today, orders 601 (products 1201 to 1204; 1204 by standard weight) and 602. The
// terminal TERMINAL-DEMO reads the simulator's TCP scale, whose weight the test sets with
// control lines ("peso 12.345"); labels go to the simulator's ZPL printer, declared as a
// network printer in the terminal's settings.

#include "app/FormFactor.h"
#include "app/MDAppForm.h"
#include "platform/data/TerminalSettings.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/Dialogs.h"
#include "production/ParamGlobal.h"
#include "production/ScreenWorker.h"
#include "production/WriteJournal.h"
#include "scale/widgets/WeightDisplay.h"
#include "screens/prepesagem/FormPrePesagem.h"
#include "screens/prepesagem/PrePesagemDados.h"
#include "server/ClientClasses.h"
#include "server/ClientModule.h"
#include "tests/common/GuiFixture.h"
#include "util/Format.h"
#include "tests/common/ScreenFixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

namespace {
// Upper bound in ms for waiting on scale-driven events: the confirmation enabling, an automatic
// recording, or the warning showing.
const int kPesagemMs = 8000;

// planta-sim with an empty scale sending a frame every 50 ms, the screen's context and the
// simulator's printer.
class PrePlant : public Plant
{
public:
    // Every plant starts with an empty scale that sends a frame every 50 ms; a test's own options
    // are appended after these.
    explicit PrePlant(const QStringList &extra = {})
        : Plant(QStringList{QStringLiteral("--scale-weight"), QStringLiteral("0"), QStringLiteral("--scale-interval"),
                            QStringLiteral("50")} +
                extra)
    { }
    // Plant::start must succeed before the global context is touched; on failure this returns
    // false and changes nothing else.
    bool start(bool printerUp = true)
    {
        if (!Plant::start())
            return false;
        ParamGlobal->IDLinhaProducao = 2;
        ParamGlobal->IDProcesso = 5;
        // With false the printer is declared down; the failed-print and second-copy tests bring it
        // back later with declarePrinter(true).
        declarePrinter(printerUp);
        // The terminal name is taken from the environment; it matches the name of the journal
        // installed in init.
        qputenv("COMPUTERNAME", "TERMINAL-DEMO");
        return true;
    }
};

// One number the simulator's database file answers, read beside the server.
double conta(const QString &arquivo, const QString &sql)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(arquivo.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        qFatal("database not readable");
    sqlite3_busy_timeout(db, 2000);
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK)
        qFatal("bad query: %s", sqlite3_errmsg(db));
    // The first column of the first row; -1 only when the query yields no row (count(*) always
    // yields one).
    const double resultado = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_double(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return resultado;
}

// Pre-labels of an order's product as the server holds them now.
int onServer(double ordem, double produto)
{
    // Counts through the server, using the process-wide client module that Plant sets up, so the
    // answer is what the server returns now rather than what the screen holds.
    TFDMemTable table(QStringLiteral("tPreEtiquetaOP"));
    ClientModuleProducao()->LoadTable(table,
                                      ClientModuleProducao()->ProducaoClient()->GetPreEtiquetaOP(ordem, produto));
    return table.RecordCount();
}

// The id a printed label's barcode carries (characters 10 to 19).
double barcodeId(const QString &zpl)
{
    // The last ^FD field of the label, up to the ^FS that follows it; adding 3 skips the "^FD"
    // itself.
    const qsizetype start = zpl.lastIndexOf(QLatin1String("^FD"));
    const QString code = zpl.mid(start + 3, zpl.indexOf(QLatin1String("^FS"), start) - start - 3);
    return TPrePesagemDados::IdDoCodigoBarras(code);
}

// The pre-weighing screen at desktop size, its window active, and its steps.
class Screen : public ScreenFixture<TFormPrePesagem>
{
public:
    // Every test screen opens at desktop size; a window that fails to activate only warns, and
    // later key checks show any effect.
    Screen() : ScreenFixture(QSize(1024, 700))
    {
        host.activateWindow();
        if (!QTest::qWaitForWindowActive(&host))
            qWarning("window not active");
        settle();
    }
    QPushButton *confirmar() const { return host.findChild<WeightDisplay *>()->btnConfirmar(); }
    // Picks a row of the pick list the order or product item opened.
    void pick(const char *item, int row)
    {
        // Opens the list through the item, fails the run if the list did not appear, and clicks
        // the centre of the given row.
        click(item);
        auto *list = host.findChild<QListView *>(QStringLiteral("lviPesquisa"));
        if (!list || !list->isVisible())
            qFatal("pick list not shown");
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        settle();
    }
    // Idle means no recording in progress and no job queued on the screen's worker; waits up to 10
    // s.
    bool waitIdle()
    {
        return QTest::qWaitFor([this] { return !form->Gravando() && form->Worker().Pending() == 0; }, 10000);
    }
    // Waits for the weight display's confirm button to enable, which needs a stable reading the
    // screen accepts.
    bool waitConfirm()
    {
        return QTest::qWaitFor([this] { return confirmar()->isEnabled(); }, kPesagemMs);
    }
    // Waits until the station has shown `count` readings of this gross weight.
    bool waitReadings(const QString &bruto, int count = 1)
    {
        return GuiFixture::WaitReadings(form->Estacao(), bruto, count);
    }
};
} // namespace

class TestPrePesagem : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { GuiFixture::SetUp(); }
    void init()
    {
        // Drains dialogs left by the previous test, so ShownTexts sees only what this test causes.
        TDialogService::TakeShown();
        // Each test with a journal of its own: nothing owed carried from one to the next.
        WriteJournal::InstallTerminal(std::make_unique<WriteJournal>(QString(), QStringLiteral("TERMINAL-DEMO")));
    }
    // Clears the terminal settings path after each test, so a settings file set up in one test is
    // not used by the next.
    void cleanup() { TerminalSettings::setFilePath({}); }

    void withoutOrdersShowsOnlyTheNotice()
    {
        PrePlant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        ParamGlobal->IDLinhaProducao = 1;
        ParamGlobal->IDProcesso = 1;
        Screen s;
        QVERIFY(s.find("labMsg")->isVisible());
        QVERIFY(!s.find("LayoutMain")->isVisible());
        QVERIFY(!s.find("mviMenuAcao")->isVisible());
        // Having no orders shows only the notice, not a dialog.
        QCOMPARE(GuiFixture::ShownTexts(), QStringList());
    }

    // The main path: a package on the scale, one confirmation, one pre-label recorded and printed
    // with its id in the barcode; the same package is never confirmed again; the next is.
    void weighsRecordsAndPrintsOnePreLabelPerPackage()
    {
        PrePlant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        QVERIFY(s.find<QLabel>("txtImpressora")->text().contains(QLatin1String("ZEBRA-SIM")));
        s.pick("lbiPrePesagemOrdemProducao", 0);
        QCOMPARE(s.find<QLabel>("txtOrdemProducao")->text(), QStringLiteral("601"));
        QCOMPARE(s.find<QLabel>("txtCodigoProduto")->text(), QStringLiteral("1201"));
        // Taken from the server before weighing, so the checks compare against whatever the seed
        // already holds.
        const int antes = onServer(601, 12001);

        plant.weight(QStringLiteral("12.345"));
        QVERIFY(s.waitConfirm());
        s.click("btnConfirmar");
        QVERIFY(s.waitIdle());
        QCOMPARE(onServer(601, 12001), antes + 1);
        const double id = s.form->Dados().IdPreEtiqueta();
        QVERIFY(id > 9003);
        // Gross 12.345 less tare 0.250 gives 12.095, the net weight recorded.
        QCOMPARE(TDadosTela::ValorAtual(s.form->Dados().tPreEtiqueta, u"PESO_LIQUIDO").toDouble(),
                 12.095); // less 0.250
        // Printing follows the recording asynchronously, hence the polling up to 5 s.
        QTRY_COMPARE_WITH_TIMEOUT(plant.printed().size(), 1, 5000);
        QCOMPARE(barcodeId(plant.printed().first()), id);
        const QString zpl = plant.printed().first();
        QVERIFY(zpl.contains(QLatin1String("BOVINO CONGELADO^FS")));
        // The weight as the terminal writes it, the name in a field block, texts with ^FH escapes.
        QVERIFY2(zpl.contains(QStringLiteral("Peso líquido: 12,095 kg")), qPrintable(zpl));
        // ^FB740,2,4,L sets a 740-dot, two-line field block, and ^FH lets the field's text carry
        // hex escapes.
        QVERIFY(zpl.contains(QLatin1String("^FB740,2,4,L^FH^FD1201 - ")));

        // The package stays on the scale: its next readings confirm nothing, by button or F5.
        QVERIFY(s.waitReadings(QStringLiteral("12.345"), 3));
        QVERIFY(!s.confirmar()->isEnabled());
        s.key(Qt::Key_F5);
        QCOMPARE(onServer(601, 12001), antes + 1);

        // The scale must read 0 before a new package counts as new; only then does 8.75 enable the
        // confirmation again.
        plant.weight(QStringLiteral("0"));
        QVERIFY(s.waitReadings(QStringLiteral("0")));
        plant.weight(QStringLiteral("8.75"));
        QVERIFY(s.waitConfirm());
        s.key(Qt::Key_F5);
        QVERIFY(s.waitIdle());
        QCOMPARE(onServer(601, 12001), antes + 2);
        QTRY_COMPARE_WITH_TIMEOUT(plant.printed().size(), 2, 5000);
        QCOMPARE(GuiFixture::ShownTexts(), QStringList());
    }

    // Automatic weighing confirms a stable package once and waits for the scale to empty.
    void automaticWeighingRecordsEachPackageOnce()
    {
        PrePlant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.pick("lbiPrePesagemOrdemProducao", 0);
        const int antes = onServer(601, 12001);
        // The action toggles automatic weighing on the station, as checked next.
        s.click("ActPesagemAutomatica");
        QVERIFY(s.form->Estacao().FPesagemAutomatica());
        plant.weight(QStringLiteral("10.5"));
        // No click or key: a stable reading alone starts the recording.
        QTRY_COMPARE_WITH_TIMEOUT(onServer(601, 12001), antes + 1, kPesagemMs);
        QVERIFY(s.waitIdle());
        // The same package's next readings start no other recording.
        QVERIFY(s.waitReadings(QStringLiteral("10.5"), 3));
        QVERIFY(s.waitIdle());
        QCOMPARE(onServer(601, 12001), antes + 1);
        // Emptying the scale lets the next package, 11.25, start a second automatic recording.
        plant.weight(QStringLiteral("0"));
        QVERIFY(s.waitReadings(QStringLiteral("0")));
        plant.weight(QStringLiteral("11.25"));
        QTRY_COMPARE_WITH_TIMEOUT(onServer(601, 12001), antes + 2, kPesagemMs);
        QVERIFY(s.waitIdle());
        QTRY_COMPARE_WITH_TIMEOUT(plant.printed().size(), 2, 5000);
    }

    // A slow server and F5 pressed twice (and the button tapped): one recording.
    void doubleConfirmationRecordsOnce()
    {
        // A 400 ms latency keeps the first recording running while the second F5 and the click
        // arrive.
        PrePlant plant({QStringLiteral("--latency"), QStringLiteral("400")});
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.pick("lbiPrePesagemOrdemProducao", 0);
        const int antes = onServer(601, 12001);
        plant.weight(QStringLiteral("9.5"));
        QVERIFY(s.waitConfirm());
        s.key(Qt::Key_F5);
        s.key(Qt::Key_F5);
        QTest::mouseClick(s.confirmar(), Qt::LeftButton);
        // Checked at once: while the first recording runs, the back button is disabled.
        QVERIFY(s.form->Gravando());
        QVERIFY(!s.find("btnVoltar")->isEnabled());
        // No tab opens while the recording runs: the tabs never act on a label about to change.
        s.key(Qt::Key_F6);
        s.key(Qt::Key_F9);
        QCOMPARE(s.activeTab()->objectName(), QStringLiteral("tbMain"));
        QVERIFY(s.waitIdle());
        QCOMPARE(onServer(601, 12001), antes + 1);
        QTRY_COMPARE_WITH_TIMEOUT(plant.printed().size(), 1, 5000);
    }

    // A server refusal of the recording: its message in the error box, automatic weighing off,
    // nothing recorded, and the same package may be confirmed again.
    void recordingErrorIsShownAndSwitchesAutomaticOff()
    {
        // Only the first SetPreEtiquetaLote call is refused, with this message; later calls go
        // through, which the second confirmation below relies on.
        PrePlant plant({QStringLiteral("--fail-nth"),
                        QStringLiteral("TProducao.SetPreEtiquetaLote:1:Lote de separação bloqueado")});
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.pick("lbiPrePesagemOrdemProducao", 0);
        const int antes = onServer(601, 12001);
        s.click("ActPesagemAutomatica");
        plant.weight(QStringLiteral("10.75"));
        // The refusal must switch automatic weighing off; polled up to kPesagemMs.
        QTRY_VERIFY_WITH_TIMEOUT(!s.form->Estacao().FPesagemAutomatica(), kPesagemMs);
        QVERIFY(s.waitIdle());
        const QStringList shown = GuiFixture::ShownTexts();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().contains(QStringLiteral("Lote de separação bloqueado")), qPrintable(shown.first()));
        QCOMPARE(onServer(601, 12001), antes);
        QCOMPARE(plant.printed().size(), 0);
        // Nothing was recorded, so the package still on the scale may be confirmed again, and this
        // time it is stored.
        QVERIFY(s.waitConfirm());
        s.click("btnConfirmar");
        QVERIFY(s.waitIdle());
        QCOMPARE(onServer(601, 12001), antes + 1);
    }

    void confirmationRefusals()
    {
        PrePlant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        // No order has been picked yet, but a stable weight still enables the button; the refusal
        // comes when it is pressed.
        const int antes = onServer(601, 12001);
        // Before an order was picked from the list.
        plant.weight(QStringLiteral("10"));
        QVERIFY(s.waitConfirm());
        s.click("btnConfirmar");
        QCOMPARE(GuiFixture::ShownTexts(),
                 QStringList{QStringLiteral("Por favor informe a Ordem de Produção!") + GuiFixture::Trailer()});
        QCOMPARE(onServer(601, 12001), antes);

        // Pieces shown and 0.
        s.pick("lbiPrePesagemOrdemProducao", 0);
        // Row 1 of the product list is 1202, a product counted in pieces, so the pieces field
        // shows with its default of 4.
        s.pick("lbiPrePesagemProduto", 1); // 1202: 4 pieces a package
        QVERIFY(s.find("lbiPrePesagemPecas")->isVisible());
        QCOMPARE(s.find<QSpinBox>("edtPecas")->value(), 4);
        s.find<QSpinBox>("edtPecas")->setValue(0);
        // The scale goes to 0 and back to 10 before confirming again, with pieces now at 0.
        plant.weight(QStringLiteral("0"));
        QVERIFY(s.waitReadings(QStringLiteral("0")));
        plant.weight(QStringLiteral("10"));
        QVERIFY(s.waitConfirm());
        s.click("btnConfirmar");
        QCOMPARE(GuiFixture::ShownTexts(),
                 QStringList{QStringLiteral("Por favor informe a quantidade de peças!") + GuiFixture::Trailer()});
        // The refusal leaves 1202 with no pre-label on the server.
        QCOMPARE(onServer(601, 12002), 0);
    }

    // Net weights outside the recording window never enable the confirmation (tare 0.250).
    void weightWindowEdges_data()
    {
        QTest::addColumn<QString>("bruto");
        QTest::addColumn<bool>("grava");
        // Net is gross less 0.250, and the window is open at both ends: 1.25 gives exactly 1.000
        // and is refused, 1.251 gives 1.001 and is accepted; 300.249 gives 299.999 and is
        // accepted, 300.25 gives exactly 300 and is refused.
        QTest::newRow("net 0.8") << "1.05" << false;
        QTest::newRow("net exactly 1") << "1.25" << false;
        QTest::newRow("net 1.001") << "1.251" << true;
        QTest::newRow("net 299.999") << "300.249" << true;
        QTest::newRow("net exactly 300") << "300.25" << false;
        QTest::newRow("net 320") << "320.25" << false;
    }
    void weightWindowEdges()
    {
        QFETCH(QString, bruto);
        QFETCH(bool, grava);
        PrePlant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.pick("lbiPrePesagemOrdemProducao", 0);
        const int antes = onServer(601, 12001);
        plant.weight(bruto);
        // A stable reading is decided as it is shown: once the display shows this net weight
        // (tare 0.250) in the stable colour, the confirmation is enabled or not for good.
        const QLabel *liquido = s.host.findChild<WeightDisplay *>()->txtPeso();
        const double esperado = bruto.toDouble() - 0.25;
        QVERIFY(QTest::qWaitFor(
            [&] {
                // The shown text is parsed in the terminal's locale, which uses a comma; the
                // 0.0005 tolerance fits three decimals, and #00ff00 in the stylesheet marks the
                // stable colour.
                return qAbs(LocaleTerminal().toDouble(liquido->text()) - esperado) < 0.0005 &&
                    liquido->styleSheet().contains(QLatin1String("#00ff00"));
            },
            kPesagemMs));
        QCOMPARE(s.confirmar()->isEnabled(), grava);
        // F5 is pressed in every row: it records only when the button was enabled, and no dialog
        // appears either way.
        s.key(Qt::Key_F5);
        QVERIFY(s.waitIdle());
        QCOMPARE(onServer(601, 12001), antes + (grava ? 1 : 0));
        QCOMPARE(GuiFixture::ShownTexts(), QStringList());
    }

    // A product by standard weight needs no scale and records its PESO_LIQUIDO.
    void standardWeightProduct()
    {
        PrePlant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.pick("lbiPrePesagemOrdemProducao", 0);
        // Row 3 is 1204, which is weighed by standard weight, so the button is enabled without any
        // weight on the scale.
        s.pick("lbiPrePesagemProduto", 3); // 1204
        QVERIFY(s.confirmar()->isEnabled());
        s.click("btnConfirmar");
        QVERIFY(s.waitIdle());
        QCOMPARE(onServer(601, 12004), 1);
        // The recorded PESO_LIQUIDO is the product's standard weight, not a scale reading.
        QCOMPARE(TDadosTela::ValorAtual(s.form->Dados().tPreEtiqueta, u"PESO_LIQUIDO").toDouble(), 12.5);
    }

    // Pieces typed and F5 straight from the field: recorded with those pieces and their tare.
    void piecesTypedThenConfirmedUseTheirTare()
    {
        // A 150 ms latency makes the server's answers take time while the pieces are typed and
        // confirmed.
        PrePlant plant({QStringLiteral("--latency"), QStringLiteral("150")});
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.pick("lbiPrePesagemOrdemProducao", 0);
        s.pick("lbiPrePesagemProduto", 1); // 1202: tare 0.900 + 0.030 a piece
        // Waits for the product's loading to settle before the package goes on the scale.
        QVERIFY(s.waitIdle());
        plant.weight(QStringLiteral("20"));
        QVERIFY(s.waitConfirm());
        auto *pecas = s.find<QSpinBox>("edtPecas");
        pecas->setFocus();
        // The whole value is selected, so typing 7 replaces the default 4.
        pecas->selectAll();
        QTest::keyClicks(pecas, QStringLiteral("7"));
        // F5 goes to the spin box itself, without leaving the field first.
        QTest::keyClick(pecas, Qt::Key_F5);
        QVERIFY(s.waitIdle());
        const TFDMemTable &e = s.form->Dados().tPreEtiqueta;
        QCOMPARE(TDadosTela::ValorAtual(e, u"PECAS").toDouble(), 7.0);
        // With 7 pieces, 0.900 + 7 × 0.030 = 1.110.
        QCOMPARE(TDadosTela::ValorAtual(e, u"TARA").toDouble(), 1.11);
        QCOMPARE(onServer(601, 12002), 1);
    }

    // Picking another order weighs that order's products.
    void changingOrderWeighsItsOwnProducts()
    {
        PrePlant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.pick("lbiPrePesagemOrdemProducao", 0);
        // Picking the second row switches to order 602, whose first product, 1205, is counted in
        // pieces with a default of 6.
        s.pick("lbiPrePesagemOrdemProducao", 1);
        QCOMPARE(s.find<QLabel>("txtOrdemProducao")->text(), QStringLiteral("602"));
        QCOMPARE(s.find<QLabel>("txtCodigoProduto")->text(), QStringLiteral("1205"));
        QVERIFY(s.find("lbiPrePesagemPecas")->isVisible());
        QCOMPARE(s.find<QSpinBox>("edtPecas")->value(), 6);
        plant.weight(QStringLiteral("15"));
        QVERIFY(s.waitConfirm());
        s.click("btnConfirmar");
        QVERIFY(s.waitIdle());
        QCOMPARE(onServer(602, 12005), 1);
        // ID_TABELA_PCP carries the order the package was recorded for.
        QCOMPARE(TDadosTela::ValorAtual(s.form->Dados().tPreEtiqueta, u"ID_TABELA_PCP").toDouble(), 602.0);
    }

    // A failed print leaves the recorded pre-label: a warning, no new confirmation for the
    // package, and F7 prints it once the printer is back.
    void failedPrintIsReprintedWithF7()
    {
        PrePlant plant;
        // The printer is declared down, so the recording succeeds but its print fails.
        QVERIFY2(plant.start(false), qPrintable(plant.sim.errorText()));
        Screen s;
        s.pick("lbiPrePesagemOrdemProducao", 0);
        const int antes = onServer(601, 12001);
        plant.weight(QStringLiteral("13"));
        QVERIFY(s.waitConfirm());
        s.click("btnConfirmar");
        QVERIFY(s.waitIdle());
        const QStringList shown = GuiFixture::ShownTexts();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().startsWith(QLatin1String("Falha ao imprimir a etiqueta. ")), qPrintable(shown.first()));
        // The failed print does not undo the recording: the server holds exactly one new
        // pre-label.
        QCOMPARE(onServer(601, 12001), antes + 1);
        // The package counts as confirmed even though its label did not print.
        QVERIFY(!s.confirmar()->isEnabled());

        // With the printer back, F7 prints the label last recorded, with the same id, and records
        // nothing new.
        plant.declarePrinter(true);
        s.key(Qt::Key_F7);
        QVERIFY(s.waitIdle());
        QTRY_COMPARE_WITH_TIMEOUT(plant.printed().size(), 1, 5000);
        QCOMPARE(barcodeId(plant.printed().first()), s.form->Dados().IdPreEtiqueta());
        QCOMPARE(onServer(601, 12001), antes + 1);
    }

    // The screen closed while its recording runs: the label still prints, nothing crashes.
    void closedDuringRecordingStillPrints()
    {
        // The 400 ms latency keeps the recording running when the screen is destroyed at the end
        // of the inner scope.
        PrePlant plant({QStringLiteral("--latency"), QStringLiteral("400")});
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        const int antes = onServer(601, 12001);
        {
            Screen s;
            s.pick("lbiPrePesagemOrdemProducao", 0);
            plant.weight(QStringLiteral("14"));
            QVERIFY(s.waitConfirm());
            s.click("btnConfirmar");
            QVERIFY(s.form->Gravando());
        }
        // Waits for the background workers the closed screen left running; only then are the
        // recording and its print checked.
        ScreenWorker::WaitForAll();
        QCOMPARE(onServer(601, 12001), antes + 1);
        QTRY_COMPARE_WITH_TIMEOUT(plant.printed().size(), 1, 5000);
    }

    // A handheld folds the action menu away: its keys act all the same, and F2 reaches the
    // order's own control.
    void handheldKeysReachTheFoldedMenu()
    {
        PrePlant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        // The screen must be built in handheld mode; the scope guard restores desktop mode even
        // when a check fails early.
        FormFactor::SetDesktop(false);
        const auto desktop = qScopeGuard([] { FormFactor::SetDesktop(true); });
        Screen s;
        QVERIFY(!s.find("mviMenuAcao")->isVisible());
        // F2 opens the order list even with the menu folded away.
        s.key(Qt::Key_F2);
        auto *ordens = s.host.findChild<QListView *>(QStringLiteral("lviPesquisa"));
        QVERIFY(ordens && ordens->isVisible());
        QTest::mouseClick(ordens->viewport(), Qt::LeftButton, {},
                          ordens->visualRect(ordens->model()->index(0, 0)).center());
        s.settle();
        QVERIFY(s.waitIdle());
        s.key(Qt::Key_F6);
        QCOMPARE(s.activeTab()->objectName(), QStringLiteral("tbEstorno"));
        // Going back from the reversal tab to weighing, F9 then opens the details tab.
        s.click("btnVoltarEstorno");
        s.key(Qt::Key_F9);
        QCOMPARE(s.activeTab()->objectName(), QStringLiteral("tbDetalhes"));
        // Called only to drain any dialogs, without checking them.
        GuiFixture::ShownTexts();
    }

    // Reversal of the label shown, after a question naming it.
    void reversalAsksAndReversesTheLabelShown()
    {
        PrePlant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        // Picking the order shows product 1201's newest pre-label, whose id and text are read
        // next.
        s.pick("lbiPrePesagemOrdemProducao", 0);
        QVERIFY(s.waitIdle());
        const double id = s.form->Dados().IdPreEtiqueta();
        QVERIFY(id > 0);
        const QString etiqueta = TDadosTela::TextoAtual(s.form->Dados().tPreEtiqueta, u"ETIQUETA");
        const int antes = onServer(601, 12001);
        s.key(Qt::Key_F6);
        QCOMPARE(s.activeTab()->objectName(), QStringLiteral("tbEstorno"));
        QCOMPARE(s.find<QLabel>("txtEstornoEtiqueta")->text(), etiqueta);
        // Answering No leaves the label on the server; the question's text names the label.
        TDialogService::ScriptAnswer(QMessageBox::No);
        s.click("btnEstornar");
        QCOMPARE(onServer(601, 12001), antes);
        QVERIFY(GuiFixture::ShownTexts().first().contains(etiqueta));
        TDialogService::ScriptAnswer(QMessageBox::Yes);
        s.click("btnEstornar");
        // Answering Yes reverses one pre-label, and the screen goes back to weighing.
        QCOMPARE(onServer(601, 12001), antes - 1);
        QCOMPARE(s.activeTab()->objectName(), QStringLiteral("tbMain"));
    }

    void reversalWithoutALabelIsDisabled()
    {
        PrePlant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.pick("lbiPrePesagemOrdemProducao", 0);
        // Row 2 is 1203, which has no pre-label yet, so the id is 0 and both actions that need a
        // label are disabled.
        s.pick("lbiPrePesagemProduto", 2); // 1203: no pre-label yet
        QVERIFY(s.waitIdle());
        QCOMPARE(s.form->Dados().IdPreEtiqueta(), 0.0);
        QVERIFY(!s.find("ActEstornar")->isEnabled());
        QVERIFY(!s.find("ActUltimaEtiqueta")->isEnabled());
    }

    // Second copy: registered once, printed only after; a failed print retried without a
    // second registration; the label refused afterwards.
    void secondCopyOnceWithFailedPrintRetry()
    {
        PrePlant plant;
        // The printer is down, so the first second-copy print fails.
        QVERIFY2(plant.start(false), qPrintable(plant.sim.errorText()));
        Screen s;
        s.pick("lbiPrePesagemOrdemProducao", 0);
        s.key(Qt::Key_F10);
        QCOMPARE(s.activeTab()->objectName(), QStringLiteral("tbSegundaVia"));
        auto *edit = s.find<QLineEdit>("edtEtiqueta");
        edit->setFocus();
        // The barcode of pre-label 9002, typed as a scanner would enter it.
        QTest::keyClicks(edit, QStringLiteral("2000120010000009002"));
        QTest::keyClick(edit, Qt::Key_Return);
        s.settle();
        QVERIFY(s.find("btnImprimirEtqSegundaVia")->isEnabled());
        s.click("btnImprimirEtqSegundaVia");
        QVERIFY(s.waitIdle());
        QVERIFY(GuiFixture::ShownTexts().first().startsWith(QLatin1String("Falha ao imprimir a etiqueta. ")));
        QCOMPARE(plant.printed().size(), 0);
        // The failed print leaves the button enabled, so the copy can be retried.
        QVERIFY(s.find("btnImprimirEtqSegundaVia")->isEnabled());

        plant.declarePrinter(true);
        s.click("btnImprimirEtqSegundaVia");
        QVERIFY(s.waitIdle());
        QCOMPARE(GuiFixture::ShownTexts(), QStringList());
        // Printed once, carrying id 9002, and the button is disabled afterwards.
        QTRY_COMPARE_WITH_TIMEOUT(plant.printed().size(), 1, 5000);
        QCOMPARE(barcodeId(plant.printed().first()), 9002.0);
        QVERIFY(!s.find("btnImprimirEtqSegundaVia")->isEnabled());

        // Reading the same label again is refused: its second copy has already been printed.
        QTest::keyClicks(edit, QStringLiteral("2000120010000009002"));
        QTest::keyClick(edit, Qt::Key_Return);
        s.settle();
        QCOMPARE(GuiFixture::ShownTexts(),
                 QStringList{QStringLiteral("Etiqueta já foi impressa uma segunda via.") + GuiFixture::Trailer()});
        QVERIFY(!s.find("btnImprimirEtqSegundaVia")->isEnabled());
    }

    // The pick lists left by keyboard, as a scanner-and-keypad terminal leaves them, or by
    // their back button: the screen follows every way out. Enter picks; back (Esc, the back
    // button) picks no order and leaves the product list weighing again.
    void pickListsEveryWayOut_data()
    {
        QTest::addColumn<QString>("tecla"); // the list's function key
        // Steps are separated by commas; "voltar" stands for a click on the list's back button.
        QTest::addColumn<QString>("saida"); // "Down,Return", "Escape", "voltar" (the back button)
        QTest::addColumn<QString>("ordem"); // the order shown afterwards
        QTest::addColumn<QString>("produto"); // the product shown afterwards
        // 0 marks the rows where the confirmation must be refused because no order is picked.
        QTest::addColumn<double>("ordemGravada"); // where a package is recorded; 0: refused
        QTest::addColumn<double>("produtoGravado");

        // Return picks the highlighted first row, order 601, which brings product 1201.
        QTest::newRow("order list, Return") << "F2"
                                            << "Return"
                                            << "601"
                                            << "1201" << 601.0 << 12001.0;
        QTest::newRow("order list, Down Return") << "F2"
                                                 << "Down,Return"
                                                 << "602"
                                                 << "1205" << 602.0 << 12005.0;
        // Leaving the order list without a pick leaves the order empty, while the product label
        // shows 1201, and the confirmation is refused.
        QTest::newRow("order list, Esc") << "F2"
                                         << "Escape"
                                         << ""
                                         << "1201" << 0.0 << 0.0;
        QTest::newRow("order list, back button") << "F2"
                                                 << "voltar"
                                                 << ""
                                                 << "1201" << 0.0 << 0.0;
        QTest::newRow("product list, Down Return") << "F3"
                                                   << "Down,Return"
                                                   << "601"
                                                   << "1202" << 601.0 << 12002.0;
        // Leaving the product list without a pick keeps order 601 and product 1201, and the
        // package is recorded there.
        QTest::newRow("product list, Esc") << "F3"
                                           << "Escape"
                                           << "601"
                                           << "1201" << 601.0 << 12001.0;
        QTest::newRow("product list, back button") << "F3"
                                                   << "voltar"
                                                   << "601"
                                                   << "1201" << 601.0 << 12001.0;
    }
    void pickListsEveryWayOut()
    {
        QFETCH(QString, tecla);
        QFETCH(QString, saida);
        QFETCH(QString, ordem);
        QFETCH(QString, produto);
        QFETCH(double, ordemGravada);
        QFETCH(double, produtoGravado);
        PrePlant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        // The product list needs an order, so for F3 rows order 601 is picked first by keyboard.
        if (tecla == QLatin1String("F3")) {
            s.key(Qt::Key_F2);
            s.key(Qt::Key_Return); // order 601
        }
        // The column's text such as "F2" is turned into its Qt::Key through QKeySequence.
        s.key(QKeySequence(tecla)[0].key());
        auto *lista = s.host.findChild<QListView *>(QStringLiteral("lviPesquisa"));
        QVERIFY(lista && lista->isVisible());
        for (const QString &k : saida.split(QLatin1Char(','))) {
            if (k == QLatin1String("voltar")) {
                // The back button is looked up from the list's window, since the list itself does
                // not hold it.
                QTest::mouseClick(lista->parentWidget()->window()->findChild<QPushButton *>(
                                      QStringLiteral("btnVoltar"), Qt::FindChildrenRecursively),
                                  Qt::LeftButton);
                s.settle();
            } else {
                s.key(QKeySequence(k)[0].key());
            }
        }
        QVERIFY(!lista->isVisible());
        QCOMPARE(s.find<QLabel>("txtOrdemProducao")->text(), ordem);
        QCOMPARE(s.find<QLabel>("txtCodigoProduto")->text(), produto);
        // Once the list is closed, the scale comes back on; this polls the status text until it
        // does.
        QTRY_COMPARE(s.form->Estacao().StatusText(), QStringLiteral("Balança Ativada"));

        // The focus must be back inside the screen's own layout, or the F5 below would not reach
        // the screen.
        QVERIFY2(s.form->LayoutClient()->isAncestorOf(QApplication::focusWidget()),
                 qPrintable(QDebug::toString(QApplication::focusWidget())));
        plant.weight(QStringLiteral("12"));
        QVERIFY(s.waitConfirm());
        s.key(Qt::Key_F5); // the focus is back on the screen: its keys work
        QVERIFY(s.waitIdle());
        const QStringList shown = GuiFixture::ShownTexts();
        // Refused rows end here with the message shown and nothing printed.
        if (ordemGravada == 0) {
            QCOMPARE(shown,
                     QStringList{QStringLiteral("Por favor informe a Ordem de Produção!") + GuiFixture::Trailer()});
            QCOMPARE(plant.printed().size(), 0);
            return;
        }
        QCOMPARE(shown, QStringList());
        const TFDMemTable &e = s.form->Dados().tPreEtiqueta;
        QCOMPARE(TDadosTela::ValorAtual(e, u"ID_TABELA_PCP").toDouble(), ordemGravada);
        QCOMPARE(TDadosTela::ValorAtual(e, u"SEQUENCIAL_PRODUTO").toDouble(), produtoGravado);
        // Order 601 / 12001 already held pre-labels before this one, four in all now; the other
        // products hold only this one.
        QCOMPARE(onServer(ordemGravada, produtoGravado), produtoGravado == 12001 ? 4 : 1);
    }

    // A package confirmed stays confirmed for the terminal's scale: the screen opened again,
    // or the product picked again, says to take it off and records nothing until the scale
    // has been empty.
    void packageOnTheScaleStaysConfirmed_data()
    {
        QTest::addColumn<bool>("reabre");
        QTest::newRow("screen opened again") << true;
        QTest::newRow("same product picked again") << false;
    }
    void packageOnTheScaleStaysConfirmed()
    {
        QFETCH(bool, reabre);
        PrePlant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        // Held by pointer so the screen can be destroyed and rebuilt mid-test.
        auto s = std::make_unique<Screen>();
        s->pick("lbiPrePesagemOrdemProducao", 0);
        const int antes = onServer(601, 12001);
        plant.weight(QStringLiteral("12.345"));
        QVERIFY(s->waitConfirm());
        s->key(Qt::Key_F5);
        QVERIFY(s->waitIdle());
        QCOMPARE(onServer(601, 12001), antes + 1);

        if (reabre) {
            // The old screen is destroyed before the new one opens, so the new screen learns of
            // the confirmed package without inheriting the old one's state.
            s.reset();
            s = std::make_unique<Screen>();
        }
        s->pick("lbiPrePesagemOrdemProducao", 0);
        s->pick("lbiPrePesagemProduto", 0);
        auto *aviso = s->host.findChild<WeightDisplay *>()->txtAviso();
        // The warning to take the package off appears within kPesagemMs, and the same package
        // stays unconfirmable by button or F5.
        QTRY_VERIFY_WITH_TIMEOUT(aviso->isVisible(), kPesagemMs);
        QVERIFY(aviso->text().startsWith(QLatin1String("Retire o volume")));
        QVERIFY(!s->confirmar()->isEnabled());
        s->key(Qt::Key_F5);
        QVERIFY(s->waitIdle());
        QCOMPARE(onServer(601, 12001), antes + 1);

        plant.weight(QStringLiteral("0"));
        // Only a reading of 0 clears the wait for an empty scale; after that the warning hides and
        // a new package is recorded.
        QTRY_VERIFY_WITH_TIMEOUT(!s->form->Estacao().AwaitingEmptyScale(), kPesagemMs);
        QVERIFY(!aviso->isVisible());
        plant.weight(QStringLiteral("8.75"));
        QVERIFY(s->waitConfirm());
        s->key(Qt::Key_F5);
        QVERIFY(s->waitIdle());
        QCOMPARE(onServer(601, 12001), antes + 2);
    }

    // The tare shown is the tare of the package's pieces, as the server gives it for them.
    void tareFollowsThePieces()
    {
        PrePlant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.pick("lbiPrePesagemOrdemProducao", 0);
        // The tare shown depends on the number of pieces.
        s.pick("lbiPrePesagemProduto", 1); // 1202: 0.300, and 0.030 a piece beyond the first
        auto *tara = s.host.findChild<WeightDisplay *>()->txtTara();
        // With 4 pieces, 0.300 + 3 × 0.030 = 0.390, shown with a comma and a leading minus.
        QTRY_COMPARE(tara->text(), QStringLiteral("- 0,390")); // 4 pieces
        plant.weight(QStringLiteral("20"));
        QVERIFY(s.waitConfirm());
        QCOMPARE(tara->text(), QStringLiteral("- 0,390")); // readings leave it
        auto *pecas = s.find<QSpinBox>("edtPecas");
        pecas->setFocus();
        pecas->selectAll();
        QTest::keyClicks(pecas, QStringLiteral("7"));
        // Tab leaves the field, which commits the 7 pieces.
        QTest::keyClick(pecas, Qt::Key_Tab);
        // With 7 pieces, 0.300 + 6 × 0.030 = 0.480.
        QTRY_COMPARE(tara->text(), QStringLiteral("- 0,480"));
    }

    // A scale failure is an error (the error box), not a warning.
    void scaleErrorsAreErrors()
    {
        PrePlant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        // Drains what opening the screen may have shown, so only the scale error is counted.
        TDialogService::TakeShown();
        // The signal is emitted directly on the station; no real scale fails.
        emit s.form->Estacao().scaleError(
            QStringLiteral("Falha ao conectar na balança. Por favor verifique a parametrização do Terminal."));
        s.settle();
        const auto shown = TDialogService::TakeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().kind, TDialogService::Kind::Error);
    }

    // Keys that must work where the operator stands: right after the screen opened from a
    // menu whose item kept the focus, and after a printer was chosen in the F8 drawer, whose
    // name the strip shows at once.
    void keysWorkAfterOpeningAndAfterThePrinterChoice_data()
    {
        QTest::addColumn<bool>("desktop");
        QTest::newRow("desktop") << true;
        QTest::newRow("handheld") << false;
    }
    void keysWorkAfterOpeningAndAfterThePrinterChoice()
    {
        QFETCH(bool, desktop);
        PrePlant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        // The printer is cleared so the strip can only show the one chosen in the drawer.
        ParamGlobal->ImpressoraPallet.clear();
        FormFactor::SetDesktop(desktop);
        const auto volta = qScopeGuard([] { FormFactor::SetDesktop(true); });
        // The screen is opened inside a main window, not through Screen, to reproduce opening from
        // a menu whose item keeps the focus.
        TMDAppForm host;
        host.resize(desktop ? 1024 : 480, desktop ? 700 : 800);
        auto *menu = new QPushButton(QStringLiteral("3"), &host); // the main window's menu item
        host.show();
        host.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&host));
        // The menu item holds the focus at the moment the form opens.
        menu->setFocus();
        auto *form = host.FormOpen<TFormPrePesagem>(host.LayoutContainer());
        host.ActivateTab(host.tbContainer());
        GuiFixture::Settle();
        // Each key goes to whatever widget holds the focus, so a key only works if the focus
        // really landed on the screen; a missing focus widget fails the test.
        auto tecla = [&](Qt::Key k) {
            QWidget *foco = QApplication::focusWidget();
            QVERIFY(foco);
            QTest::keyClick(foco, k);
            GuiFixture::Settle();
        };
        auto listaAberta = [&] {
            auto *lista = host.findChild<QListView *>(QStringLiteral("lviPesquisa"));
            return lista && lista->isVisible();
        };
        tecla(Qt::Key_F2);
        QVERIFY(listaAberta());
        tecla(Qt::Key_Return);
        QVERIFY(!listaAberta());

        tecla(Qt::Key_F8);
        auto *impressoras = host.findChild<QListWidget *>(QStringLiteral("lboImpressoras"));
        QVERIFY(impressoras && impressoras->isVisible());
        // Exactly one item named ZEBRA-SIM is expected in the drawer's list.
        const auto zebra = impressoras->findItems(QStringLiteral("ZEBRA-SIM"), Qt::MatchExactly);
        QCOMPARE(zebra.size(), 1);
        QTest::mouseClick(impressoras->viewport(), Qt::LeftButton, {},
                          impressoras->visualItemRect(zebra.first()).center());
        GuiFixture::Settle();
        // Choosing a printer closes the drawer and shows the name in the strip immediately.
        QVERIFY(!impressoras->isVisible());
        QCOMPARE(host.findChild<QLabel *>(QStringLiteral("txtImpressora"))->text(),
                 QStringLiteral("Impressora: ZEBRA-SIM"));
        tecla(Qt::Key_F2);
        QVERIFY(listaAberta());
        // Esc closes the reopened list, and F9 must still reach the screen afterwards.
        tecla(Qt::Key_Escape);
        tecla(Qt::Key_F9);
        QCOMPARE(form->TabControlClient()->currentWidget()->objectName(), QStringLiteral("tbDetalhes"));
        // Called only to drain any dialogs left over.
        GuiFixture::ShownTexts();
    }

    // Each write of the screen, its answer lost, refused or timed out: the server holds it
    // once (counted on the simulator's database), its label prints once and only when it is
    // stored, the operator is told what the server holds, and the next one goes normally.
    void everyWriteOnceWhateverTheAnswer_data()
    {
        QTest::addColumn<QString>("escrita");
        QTest::addColumn<QString>("falha");
        // Three writes times three faults, nine rows named like "SetPreEtiquetaLote, perdida".
        for (const char *escrita : {"SetPreEtiquetaLote", "SetPreEtiquetaSegundaVia", "estornaPreEtiqueta"})
            for (const char *falha : {"perdida", "recusada", "tempo"})
                QTest::addRow("%s, %s", escrita, falha) << QString::fromLatin1(escrita) << QString::fromLatin1(falha);
    }
    void everyWriteOnceWhateverTheAnswer()
    {
        QFETCH(QString, escrita);
        QFETCH(QString, falha);
        // A database file of its own, passed with --data, so rows can be counted directly in the
        // file.
        QTemporaryDir dir;
        const QString banco = dir.filePath(QStringLiteral("planta.db"));
        const QString metodo = QStringLiteral("TProducao.") + escrita;
        QStringList opcoes{QStringLiteral("--data"), banco};
        // Every fault targets only the first call of the chosen write; later calls go through
        // normally.
        if (falha == QLatin1String("perdida"))
            opcoes << QStringLiteral("--lose-response") << metodo + QStringLiteral(":1");
        else if (falha == QLatin1String("recusada"))
            opcoes << QStringLiteral("--fail-nth") << metodo + QStringLiteral(":1:Falha simulada no servidor");
        else
            opcoes << QStringLiteral("--stall") << metodo + QStringLiteral(":1");
        PrePlant plant(opcoes);
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        // For time-out rows, timeout_s=1 is appended to the terminal's settings file and applied
        // to the client module, so the stalled answer ends as a time-out.
        if (falha == QLatin1String("tempo")) {
            QFile ini(TerminalSettings::filePath());
            QVERIFY(ini.open(QIODevice::Append));
            ini.write("[servidor]\ntimeout_s=1\n");
            ini.close();
            ClientModuleProducao()->ApplyTerminalSettings();
        }
        // Replaces the journal installed by init with one backed by a real file in the temporary
        // directory.
        WriteJournal::InstallTerminal(
            std::make_unique<WriteJournal>(dir.filePath(QStringLiteral("diario.db")), QStringLiteral("TERMINAL-DEMO")));
        // Only a refusal leaves nothing stored; a lost answer and a time-out both leave the write
        // on the server.
        const bool gravada = falha != QLatin1String("recusada");
        // Counts PRE_ETIQUETA rows in the database file that match the given condition.
        auto linhas = [&](const QString &onde) {
            return int(conta(banco, QStringLiteral("SELECT count(*) FROM PRE_ETIQUETA WHERE ") + onde));
        };
        auto lidas = [&] { // the labels printed, by the pre-label id their barcode carries
            QList<double> ids;
            for (const QString &zpl : plant.printed())
                ids << barcodeId(zpl);
            return ids;
        };
        Screen s;
        s.key(Qt::Key_F2);
        s.key(Qt::Key_Return); // order 601, product 1201
        QVERIFY(s.waitIdle());
        // "foi registrad" matches both the "registrada" and the "registrado" wordings of the
        // lost-answer message.
        const QStringList mensagemEsperada{gravada ? QStringLiteral("foi registrad")
                                                   : QStringLiteral("Falha simulada")};
        auto mostrou = [&](const QStringList &shown) {
            return std::any_of(shown.begin(), shown.end(),
                               [&](const QString &t) { return t.contains(mensagemEsperada.first()); });
        };

        if (escrita == QLatin1String("SetPreEtiquetaLote")) {
            // The 12.345 package: less the 0.250 tare, its net weight is 12.095.
            const QString doPacote =
                QStringLiteral("ID_TABELA_PCP = 601 AND SEQUENCIAL_PRODUTO = 12001 AND PESO_LIQUIDO = 12.095");
            plant.weight(QStringLiteral("12.345"));
            QVERIFY(s.waitConfirm());
            s.key(Qt::Key_F5);
            QVERIFY(s.waitIdle());
            // Also waits for the worker to drain completely before the database is counted.
            QVERIFY(QTest::qWaitFor([&] { return s.form->Worker().Pending() == 0; }, 5000));
            QCOMPARE(linhas(doPacote), gravada ? 1 : 0);
            const QStringList shown = GuiFixture::ShownTexts();
            QVERIFY2(mostrou(shown), qPrintable(shown.join(QLatin1Char('|'))));
            if (gravada) {
                QTRY_COMPARE_WITH_TIMEOUT(lidas().size(), 1, 5000);
                // The printed label carries the newest id in the table, the row just stored.
                QCOMPARE(lidas().first(),
                         conta(banco, QStringLiteral("SELECT max(ID_PRE_ETIQUETA) FROM PRE_ETIQUETA")));
            }
            // The package still on the scale is never recorded again; the next one is.
            s.key(Qt::Key_F5);
            QVERIFY(s.waitIdle());
            if (gravada) {
                QVERIFY(!s.confirmar()->isEnabled());
                QCOMPARE(linhas(doPacote), 1);
            }
            plant.weight(QStringLiteral("0"));
            QVERIFY(s.waitReadings(QStringLiteral("0")));
            plant.weight(QStringLiteral("8.75"));
            QVERIFY(s.waitConfirm());
            s.key(Qt::Key_F5);
            QVERIFY(s.waitIdle());
            // 8.75 less 0.25 gives 8.5; this next package is recorded once in every row.
            QCOMPARE(linhas(QStringLiteral("ID_TABELA_PCP = 601 AND PESO_LIQUIDO = 8.5")), 1);
            QCOMPARE(linhas(doPacote), gravada ? 1 : 0);
            // One print per stored package: two when the first was stored, otherwise only this
            // one.
            QTRY_COMPARE_WITH_TIMEOUT(lidas().size(), gravada ? 2 : 1, 5000);
        } else if (escrita == QLatin1String("SetPreEtiquetaSegundaVia")) {
            // Pre-label 9002 counts as copied once SEGUNDA_VIA_USUARIO is set.
            const QString copia = QStringLiteral("ID_PRE_ETIQUETA = 9002 AND SEGUNDA_VIA_USUARIO IS NOT NULL");
            s.key(Qt::Key_F10);
            auto *edit = s.find<QLineEdit>("edtEtiqueta");
            QTest::keyClicks(edit, QStringLiteral("2000120010000009002"));
            QTest::keyClick(edit, Qt::Key_Return);
            s.settle();
            s.click("btnImprimirEtqSegundaVia");
            QVERIFY(s.waitIdle());
            QCOMPARE(linhas(copia), gravada ? 1 : 0);
            const QStringList shown = GuiFixture::ShownTexts();
            QVERIFY2(mostrou(shown), qPrintable(shown.join(QLatin1Char('|'))));
            // Prints only when the copy was stored: exactly [9002], or nothing at all after a
            // refusal.
            QTRY_COMPARE_WITH_TIMEOUT(lidas(), gravada ? QList<double>{9002} : QList<double>{}, 5000);
            // Once only, and never made unprintable: after a refusal the copy is still there to print.
            QTest::keyClicks(edit, QStringLiteral("2000120010000009002"));
            QTest::keyClick(edit, Qt::Key_Return);
            s.settle();
            if (gravada) {
                QCOMPARE(
                    GuiFixture::ShownTexts(),
                    QStringList{QStringLiteral("Etiqueta já foi impressa uma segunda via.") + GuiFixture::Trailer()});
            } else {
                // After a refusal the copy can still be printed, and it is registered and printed
                // exactly once.
                s.click("btnImprimirEtqSegundaVia");
                QVERIFY(s.waitIdle());
                QCOMPARE(linhas(copia), 1);
                QTRY_COMPARE_WITH_TIMEOUT(lidas(), QList<double>{9002}, 5000);
            }
        } else {
            // The id of the label shown, which the first reversal targets.
            const double id = s.form->Dados().IdPreEtiqueta();
            QVERIFY(id > 0);
            const QString estornada = QStringLiteral("ESTORNADA = 1");
            s.key(Qt::Key_F6);
            TDialogService::ScriptAnswer(QMessageBox::Yes);
            s.click("btnEstornar");
            QVERIFY(s.waitIdle());
            // Exactly one row is reversed, and it is the label shown, unless the server refused.
            QCOMPARE(linhas(estornada), gravada ? 1 : 0);
            QCOMPARE(linhas(QStringLiteral("ESTORNADA = 1 AND ID_PRE_ETIQUETA = %1").arg(id)), gravada ? 1 : 0);
            const QStringList shown = GuiFixture::ShownTexts();
            QVERIFY2(mostrou(shown), qPrintable(shown.join(QLatin1Char('|'))));
            // Refused, the tab stays on its label; reversed, the weighing shows the product's
            // newest label, and the next reversal takes that one.
            QCOMPARE(s.activeTab()->objectName(), gravada ? QStringLiteral("tbMain") : QStringLiteral("tbEstorno"));
            if (gravada) {
                // The screen loads the product's newest remaining label, which has a different id.
                QTRY_VERIFY(s.form->Dados().IdPreEtiqueta() > 0);
                QVERIFY(s.form->Dados().IdPreEtiqueta() != id);
                s.key(Qt::Key_F6);
            }
            // When the first reversal went through, this one reverses the newer label, making 2;
            // after a refusal it reverses the shown label, making 1.
            TDialogService::ScriptAnswer(QMessageBox::Yes);
            s.click("btnEstornar");
            QVERIFY(s.waitIdle());
            QCOMPARE(linhas(estornada), gravada ? 2 : 1);
            // Either way the first label shown is reversed exactly once.
            QCOMPARE(linhas(QStringLiteral("ESTORNADA = 1 AND ID_PRE_ETIQUETA = %1").arg(id)), 1);
            // Reversals print nothing.
            QCOMPARE(plant.printed().size(), 0);
        }
        // Nothing owed to the server remains in the journal for user DEMO.
        QVERIFY(WriteJournal::Terminal().PendingOfUser(QStringLiteral("DEMO")).empty());
        GuiFixture::ShownTexts();
    }

    // Every page in both layouts at the handheld sizes and on the desktop: controls inside the
    // width (below only inside a scroll area), buttons finger-sized; screenshots in /tmp.
    void pagesFitEveryLayout_data()
    {
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<QSize>("size");
        QTest::newRow("handheld 480x800") << false << QSize(480, 800);
        QTest::newRow("handheld 360x640") << false << QSize(360, 640);
        QTest::newRow("desktop 1024x700") << true << QSize(1024, 700);
        QTest::newRow("desktop 1280x800") << true << QSize(1280, 800);
    }
    void pagesFitEveryLayout()
    {
        QFETCH(bool, desktop);
        QFETCH(QSize, size);
        PrePlant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        // The screen is built in the row's layout and desktop mode is restored immediately; the
        // built screen keeps its layout.
        FormFactor::SetDesktop(desktop);
        Screen s;
        FormFactor::SetDesktop(true);
        // The size is applied after the screen is built, so the layout must adapt to the resize.
        s.host.resize(size);
        QStringList failures;
        // Saves a screenshot of the page, then checks each visible button except Qt's internal
        // ones: inside the window's width, at least 40 px tall, and no narrower than its minimum
        // size hint; all failures are collected and reported together.
        auto check = [&](const QString &page) {
            s.settle();
            QWidget &window = s.host;
            window.grab().save(GuiFixture::ScreenshotPath(QStringLiteral("prepesagem-%1-%2x%3-%4.png")
                                                              .arg(QLatin1String(desktop ? "desktop" : "handheld"))
                                                              .arg(size.width())
                                                              .arg(size.height())
                                                              .arg(page)));
            for (QAbstractButton *b : window.findChildren<QAbstractButton *>()) {
                if (!b->isVisibleTo(&window) || b->objectName().startsWith(QLatin1String("qt_")))
                    continue;
                // The button's rectangle is mapped into window coordinates before comparing it
                // with the width.
                const QRect rect(b->mapTo(&window, QPoint(0, 0)), b->size());
                if (rect.right() > window.width() || rect.left() < 0)
                    failures << page + QLatin1Char(' ') + b->objectName() + QStringLiteral(" fora da largura");
                if (b->height() < 40)
                    failures << page + QLatin1Char(' ') + b->objectName() + QStringLiteral(" baixo demais");
                if (b->width() < b->minimumSizeHint().width())
                    failures << page + QLatin1Char(' ') + b->objectName() + QStringLiteral(" com o texto cortado");
            }
        };
        s.pick("lbiPrePesagemOrdemProducao", 0);
        plant.weight(QStringLiteral("12.5"));
        QVERIFY(s.waitConfirm());
        check(QStringLiteral("pesagem"));
        // On a handheld the actions sit in a folded menu, so it is opened before each action.
        if (!desktop) {
            s.click("btnFerramentas");
            check(QStringLiteral("menu"));
        }
        s.click("ActEstornar");
        check(QStringLiteral("estorno"));
        s.click("btnVoltarEstorno");
        if (!desktop)
            s.click("btnFerramentas");
        s.click("ActSegundaVia");
        auto *edit = s.find<QLineEdit>("edtEtiqueta");
        edit->setFocus();
        QTest::keyClicks(edit, QStringLiteral("2000120010000009003"));
        QTest::keyClick(edit, Qt::Key_Return);
        check(QStringLiteral("segunda-via"));
        s.click("btnVoltarSegundaVia");
        if (!desktop)
            s.click("btnFerramentas");
        s.click("ActDetalhes");
        // The details page is checked only once its table has loaded.
        QTRY_VERIFY(s.form->Dados().tPreEtiquetaOP.RecordCount() > 0);
        check(QStringLiteral("detalhes"));
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QStringLiteral("\n"))));
    }

    // F10 is there only for users allowed second copies; F6, F7 and F10 act only from weighing.
    void secondCopyNeedsPermissionAndTabsOpenOnlyFromWeighing()
    {
        PrePlant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.pick("lbiPrePesagemOrdemProducao", 0);
        s.key(Qt::Key_F9);
        QCOMPARE(s.activeTab()->objectName(), QStringLiteral("tbDetalhes"));
        // The details table for 601 / 1201 holds at least three pre-labels.
        QTRY_VERIFY(s.form->Dados().tPreEtiquetaOP.RecordCount() >= 3);
        QCOMPARE(s.find<QLabel>("txtDetalhesCodigoProduto")->text(), QStringLiteral("1201"));
        // From the details tab F10, F6 and F7 do nothing: the tab stays and nothing prints.
        s.key(Qt::Key_F10);
        s.key(Qt::Key_F6);
        s.key(Qt::Key_F7);
        QCOMPARE(s.activeTab()->objectName(), QStringLiteral("tbDetalhes"));
        QCOMPARE(plant.printed().size(), 0);

        // Reconnects the process-wide client as OPERADOR and sets the context user to match, so a
        // new screen sees that user's permissions.
        ClientModuleProducao()->SetConnectionSettings(QStringLiteral("127.0.0.1"), plant.sim.httpPort(),
                                                      QStringLiteral("OPERADOR"), QStringLiteral("operador"), false,
                                                      false);
        ParamGlobal->Usuario = QStringLiteral("OPERADOR");
        Screen operador;
        QVERIFY(!operador.find("ActSegundaVia")->isEnabled());
    }
};

// A hand-written main, so the tests run inside the platform's TApplication.
int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    TestPrePesagem test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_prepesagem.moc"
