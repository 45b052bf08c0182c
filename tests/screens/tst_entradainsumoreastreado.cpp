// The tracked-input entry screen driven offscreen against planta-sim (seed/70-insumorastreado.sql):
// line 1 / process 1 today holds plan 701 (joint production: input 50012 in KG, 120 planned and
// 20 registered; 50020 with 0 planned; 50040 over-consumed) and plan 702 (per product: input
// 50030 in UN, 2,500 planned for product 2101 with 100 registered, 1,200 for 2102).

#include "app/FormFactor.h"
#include "app/MDAppForm.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/Dialogs.h"
#include "platform/widgets/ListItemDelegate.h"
#include "production/ParamGlobal.h"
#include "screens/entradainsumoreastreado/EntradaInsumoReastreadoDados.h"
#include "screens/entradainsumoreastreado/FormEntradaInsumoReastreado.h"
#include "server/ClientModule.h"
#include "tests/common/GuiFixture.h"
#include "tests/common/ScreenFixture.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {
// Besides the 40 KG left, recordJointEntry shows the stored entry takes its reception id 1010 and
// lot product 50012 from this label, and lotRefusals uses it as the lot that belongs to another
// input.
const QString kLote1010 = QStringLiteral("RP00000101000050012"); // 40 KG left
// This lot belongs to input 50030 of plan 702, so under plan 701 it is refused as another input's
// lot, and its 1,500 UN caps every proposal and entry made for products 2101 and 2102.
const QString kLote1050 = QStringLiteral("RP00000105000050030"); // 1,500 UN left

// A plain host with the tracked-input entry screen open in its container.
// The tracked-input screen and its steps.
class Screen : public ScreenFixture<TFormEntradaInsumoReastreado>
{
public:
    using ScreenFixture::ScreenFixture;
    // A function key, once input is taken again (a server call holds it for a moment).
    void key(Qt::Key key)
    {
        // Settling first drains the pending events, so the key is not sent while a request still
        // holds input. The key goes to the lot field, which is where the screen's function keys
        // are received.
        GuiFixture::Settle();
        QTest::keyClick(find("edtEntradaInsumoRastreadoCodBar"), key);
    }
    // Clicks the programmed input of a plan.
    void openInput(int tabela, int material)
    {
        // The list must reflect the latest programming load before its rows are matched against
        // the memory table.
        settle();
        auto *list = find<QListView>("lviProgramacaoEntradaInsumosRastreados");
        // The match assumes list row N shows table record N + 1: RecordValue counts records from 1
        // while view rows count from 0.
        const TFDMemTable &t = form->Dados().tProgramacaoEntradaInsumoRastreado;
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            if (t.RecordValue(row + 1, t.FieldByName(u"ID_TABELA_PCP").Index()).toInt() == tabela &&
                t.RecordValue(row + 1, t.FieldByName(u"CODIGO_MATERIAL").Index()).toInt() == material) {
                // The click lands at x 0 and a quarter of the row's height down, for example 20
                // pixels into an 80-pixel row, so it stays inside that row's visual rect.
                clickRow("lviProgramacaoEntradaInsumosRastreados", row,
                         QPoint(0, list->visualRect(list->model()->index(row, 0)).height() / 4));
                return;
            }
        }
        // qFatal ends the whole test process, so a seed row that is missing stops the run instead
        // of letting the caller go on with no input open.
        qFatal("input %d of plan %d not listed", material, tabela);
    }
    // The label goes through the fixture's read on the lot field, which is also what starts the
    // lot look-up.
    void readLot(const QString &label) { read("edtEntradaInsumoRastreadoCodBar", label); }
    // Types digits into the quantity; they enter from the right with five decimals.
    void typeQuantity(const QString &digits)
    {
        // The quantity field of the entry page is used, the one the look-up fills with its
        // proposal.
        auto *field = find<QLineEdit>("edtLeituraInsumosRastreadosQtde");
        field->setFocus();
        // Selecting all and erasing clears the proposal first, so the digits do not join what was
        // there; quantityKeysMeanWhatTheyShow instead types over the selection without erasing.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        // Nothing leaves the field here, so the raw digits stay in it until a click or a tab moves
        // the focus.
        QTest::keyClicks(field, digits);
    }
    void chooseProduct(const QString &codigo)
    {
        TFDMemTable &produtos = form->Dados().tProdutoInsumoRastreado;
        // The chosen product is the current record of this table. Locate moves it, which is why
        // proposedQuantity with 2102 gets that product's 1,200 remainder. A failed QVERIFY only
        // returns from this helper, not from the calling test.
        QVERIFY(produtos.Locate(QStringLiteral("CODIGO_PRODUTO"), codigo));
    }
};

// Entries of an input of a plan as the server holds them now.
int entradasNoServidor(int tabela, int material, TFDMemTable *into = nullptr)
{
    // A local table is used when the caller passes none; a caller that passes its own can read the
    // stored fields afterwards.
    TFDMemTable table(QStringLiteral("tInsumoRastreadoRegistrado"));
    TFDMemTable &t = into ? *into : table;
    // This is a fresh call to the server, not the screen's own copy, so the count shows what was
    // really stored or undone.
    ClientModuleProducao()->LoadTable(t,
                                      ClientModuleProducao()->ProducaoClient()->GetInsumoRastreadoRegistrado(
                                          QString::number(tabela), QString::number(material)));
    // Tests then read the newest entry with First(): after one recording on top of the seed's two,
    // the first record holds the quantity just typed.
    return t.RecordCount();
}

// The method name is counted as a substring anywhere in the log file. An unreadable log gives -1,
// which never equals an expected count.
int requests(const QString &logFile, const char *method)
{
    QFile log(logFile);
    if (!log.open(QIODevice::ReadOnly))
        return -1;
    // The whole file is read at each call, so the count covers every request logged so far.
    return int(log.readAll().count(method));
}
} // namespace

// Each test starts its own Plant and Screen. The counts they expect, such as 3 entries after one
// recording or 1 after one undo, assume the server begins from the seed's two entries for plan
// 701, input 50012.
class TestEntradaInsumoReastreado : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The GUI fixture is set up once for the whole run, before any screen is built.
    void initTestCase() { GuiFixture::SetUp(); }
    // Dialog texts left by an earlier test are discarded, so each ShownTexts comparison sees only
    // what this test caused.
    void init() { TDialogService::TakeShown(); }

    void rounding_data()
    {
        QTest::addColumn<double>("valor");
        QTest::addColumn<double>("arredondado");
        // This rounds at the fifth decimal, half to even: 0.000125 ends on an even 2 and stays
        // 0.00012.
        QTest::newRow("half to even, down") << 0.000125 << 0.00012;
        // 0.000135 has an odd 3 before the dropped 5, so it goes up to the even 4, giving 0.00014.
        QTest::newRow("half to even, up") << 0.000135 << 0.00014;
        QTest::newRow("plain") << 1500.123456 << 1500.12346;
        // -2.5 already has fewer than five decimals, so it stays -2.5; it is not rounded to a
        // whole number.
        QTest::newRow("negative") << -2.5 << -2.5;
    }
    void rounding()
    {
        QFETCH(double, valor);
        QFETCH(double, arredondado);
        // QCOMPARE on doubles is fuzzy, so small errors in the binary form of the inputs do not
        // fail these rows.
        QCOMPARE(TEntradaInsumoReastreadoDados::Arredonda(valor), arredondado);
    }

    void emptyProgrammingShowsMessage()
    {
        Plant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        // Process 2 holds no plans for today in the seed, so the screen loads an empty
        // programming.
        ParamGlobal->IDProcesso = 2;
        Screen s;
        QCOMPARE(s.find<QListView>("lviProgramacaoEntradaInsumosRastreados")->model()->rowCount(), 0);
        // An empty programming shows the label message rather than a dialog, as the empty
        // ShownTexts confirms.
        QVERIFY(s.find("labMsg")->isVisible());
        QVERIFY(GuiFixture::ShownTexts().isEmpty());
    }

    void programmingGroupedByPlan()
    {
        Plant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        QVERIFY(!s.find("labMsg")->isVisible());
        const QAbstractItemModel *model = s.find<QListView>("lviProgramacaoEntradaInsumosRastreados")->model();
        QStringList shown;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QString heading = model->index(row, 0).data(TListItemDelegate::GroupHeader).toString();
            // Only the first row of each plan carries a group header, so the text gets a "#plan "
            // prefix just where a new plan starts.
            shown << (heading.isEmpty() ? QString() : QLatin1Char('#') + heading + QLatin1Char(' ')) +
                    model->index(row, 0).data().toString();
        }
        // Plan 701's inputs are listed under one header and plan 702's under another, in the order
        // the table holds them.
        QCOMPARE(shown, QStringList({"#701 50012", "50020", "50040", "#702 50030"}));
        QCOMPARE(model->index(0, 0).data(TListItemDelegate::GroupDetail).toString(),
                 QStringLiteral("LINGUIÇA TOSCANA - LOTE 1"));
        // The list shows progress with one decimal: 20 of 120 is 16.67 %, shown as "16,7 %", while
        // the entry page rounds the same figure to "17 %".
        QCOMPARE(model->index(0, 0).data(TListItemDelegate::Lines).toList().last().toStringList(),
                 QStringList({"20 de 120 KG", "16,7 %"}));
    }

    void entryPageSummary_data()
    {
        QTest::addColumn<int>("tabela");
        QTest::addColumn<int>("material");
        // The texts column holds six captions in the order the screen's fields are read below.
        QTest::addColumn<QStringList>("texts"); // title, input, planned, registered, progress, quantity caption
        QTest::addColumn<bool>("produto");
        QTest::addColumn<QString>("ultima");
        QTest::newRow("joint production") << 701 << 50012 << QStringList{"701 - LINGUIÇA TOSCANA - LOTE 1",
                                                                         "50012 TRIPA NATURAL SUÍNA 32/34",
                                                                         "120 KG",
                                                                         "20 KG",
                                                                         "17 %",
                                                                         "Quantidade ( KG )"}
                                          << false << kLote1010;
        // A plan of 0 with nothing registered still shows "0 %", so a planned total of zero does
        // not break the progress figure.
        QTest::newRow("nothing planned") << 701 << 50020 << QStringList{"701 - LINGUIÇA TOSCANA - LOTE 1",
                                                                        "50020 CONDIMENTO PARA LINGUIÇA",
                                                                        "0 KG",
                                                                        "0 KG",
                                                                        "0 %",
                                                                        "Quantidade ( KG )"}
                                         << false << QString();
        // For a per-product plan the planned figure is summed over products: 2,500 for 2101 plus
        // 1,200 for 2102 gives 3700. The progress is 100 of 3700, which is 2.7 %, shown as "3 %".
        QTest::newRow("per product")
            << 702 << 50030
            << QStringList{"702 - SALSICHA HOT DOG", "50030 ETIQUETA ADESIVA SALSICHA", "3700 UN", "100 UN", "3 %",
                           "Quantidade ( UN )"}
            << true << kLote1050;
    }
    void entryPageSummary()
    {
        QFETCH(int, tabela);
        QFETCH(int, material);
        QFETCH(QStringList, texts);
        QFETCH(bool, produto);
        QFETCH(QString, ultima);
        Plant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.openInput(tabela, material);
        // Clicking an input moves the screen to the entry tab.
        QCOMPARE(s.activeTab()->objectName(), QStringLiteral("tbEntradaInsumoRastreado"));
        QCOMPARE(
            QStringList({s.text("txtHeaderEntradaInsumosRastreadoos"), s.text("txtInsumo"), s.text("txtProgramado"),
                         s.text("txtRegistrado"), s.text("txtProgresso"), s.text("labQuantidade")}),
            texts);
        // The product row appears only for per-product plans. There the first product, 2101, is
        // shown before any choice is made.
        QCOMPARE(s.find("lbiLeituraInsumosRastreadosProduto")->isVisible(), produto);
        QCOMPARE(s.text("txtProduto"), produto ? QStringLiteral("2101") : QString());
        // The last label is that of the latest entry on the server; an input with no entries shows
        // none.
        QCOMPARE(s.text("txtUltimaEtiqueta"), ultima);
        // Saving stays disabled until a lot passes the look-up.
        QVERIFY(!s.enabled("btnLeituraInsumosRastreadosSalvar"));
        QVERIFY(GuiFixture::ShownTexts().isEmpty());
    }

    void lotRefusals_data()
    {
        QTest::addColumn<int>("material");
        QTest::addColumn<QString>("etiqueta");
        QTest::addColumn<QString>("aviso");
        // The four format rows fail before any server look-up: the code must start with RP, be
        // exactly 19 characters long and have only digits after the prefix.
        const QString formato =
            QStringLiteral("Atenção. O Código Barras informado está fora do padrão para Código Barras Lote!");
        QTest::newRow("not RP") << 50012 << "XP00000101000050012" << formato;
        QTest::newRow("18 characters") << 50012 << "RP0000010100005001" << formato;
        QTest::newRow("20 characters") << 50012 << "RP000001010000500120" << formato;
        QTest::newRow("letters among the digits") << 50012 << "RP0000010A000050012" << formato;
        QTest::newRow("unknown") << 50012 << "RP00000999900050012"
                                 << "Atenção. Lote não localizado ou já consumido!";
        // This lot exists but has nothing left; it is the same label that becomes the latest entry
        // after undoLatest undoes the newer one.
        QTest::newRow("used up") << 50012 << "RP00000104000050012"
                                 << "Atenção. Lote não localizado ou já consumido!";
        QTest::newRow("quality control open")
            << 50012 << "RP00000102000050012"
            << "Atenção. Este Lote está bloqueado! O Controle de Qualidade de Insumos Rastreados não está encerrado.";
        QTest::newRow("blocked with reason")
            << 50012 << "RP00000102100050012"
            << "Atenção. Este Lote está bloqueado! Motivo: Laudo microbiológico pendente";
        // A block with no reason still prints "Motivo: " followed by an empty reason.
        QTest::newRow("blocked without reason") << 50012 << "RP00000102200050012"
                                                << "Atenção. Este Lote está bloqueado! Motivo: ";
        QTest::newRow("another input") << 50012 << kLote1050 << "Atenção. Este Lote não pertence ao Insumo Rastreado!";
        const QString nada = QStringLiteral(
            "Atenção. Nada a consumir! A quantidade programada deste Insumo Rastreado já foi registrada.");
        // The over-consumed input has a well-formed lot of its own, so it is refused for the
        // plan's consumption alone, not for the label.
        QTest::newRow("over-consumed plan") << 50040 << "RP00000106000050040" << nada;
    }
    void lotRefusals()
    {
        QFETCH(int, material);
        QFETCH(QString, etiqueta);
        QFETCH(QString, aviso);
        Plant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.openInput(701, material);
        s.readLot(etiqueta);
        QCOMPARE(GuiFixture::ShownTexts(), QStringList{aviso});
        // After any refusal the lot field is emptied and no consulted lot is kept, so saving has
        // nothing to record.
        QCOMPARE(s.input("edtEntradaInsumoRastreadoCodBar"), QString());
        QVERIFY(!s.enabled("btnLeituraInsumosRastreadosSalvar"));
        QCOMPARE(s.form->Dados().LoteConsultado(), QString());
    }

    void proposedQuantity_data()
    {
        QTest::addColumn<int>("tabela");
        QTest::addColumn<int>("material");
        QTest::addColumn<QString>("produto");
        QTest::addColumn<QString>("etiqueta");
        QTest::addColumn<QString>("proposta");
        // The proposal is the smaller of what is left in the lot and what is left to consume. Lot
        // 40 KG against 120 - 20 = 100 KG left in the plan gives 40.
        QTest::newRow("lot below what is left") << 701 << 50012 << "" << kLote1010 << "40,00000";
        QTest::newRow("small lot") << 701 << 50012 << ""
                                   << "RP00000101100050012"
                                   << "3,00000";
        // Product 2101 has 2,500 - 100 = 2,400 left, above the lot's 1,500, so the lot wins;
        // values of a thousand or more show a thousands point.
        QTest::newRow("lot of 1,500 within the product") << 702 << 50030 << "2101" << kLote1050 << "1.500,00000";
        // Product 2102 has 1,200 left, below the lot's 1,500, so the product's remainder is
        // proposed.
        QTest::newRow("product's remainder below the lot") << 702 << 50030 << "2102" << kLote1050 << "1.200,00000";
    }
    void proposedQuantity()
    {
        QFETCH(int, tabela);
        QFETCH(int, material);
        QFETCH(QString, produto);
        QFETCH(QString, etiqueta);
        QFETCH(QString, proposta);
        Plant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.openInput(tabela, material);
        if (!produto.isEmpty())
            s.chooseProduct(produto);
        s.readLot(etiqueta);
        QVERIFY(GuiFixture::ShownTexts().isEmpty());
        QCOMPARE(s.input("edtLeituraInsumosRastreadosQtde"), proposta);
        QVERIFY(s.enabled("btnLeituraInsumosRastreadosSalvar"));
        // A lot that passes keeps its label in the field, unlike a refused one.
        QCOMPARE(s.input("edtEntradaInsumoRastreadoCodBar"), etiqueta);
    }

    // The quantity is typed as meant: over the proposal (selected), the keys replace it, and
    // leaving the field shows the 5-decimal mask of what was typed, which is what is stored.
    void quantityKeysMeanWhatTheyShow_data()
    {
        QTest::addColumn<QString>("teclas");
        QTest::addColumn<QString>("mascara");
        QTest::addColumn<double>("gravada");
        QTest::newRow("whole") << "25"
                               << "25,00000" << 25.0;
        QTest::newRow("with decimals") << "2,5"
                                       << "2,50000" << 2.5;
        QTest::newRow("smallest") << "0,00123"
                                  << "0,00123" << 0.00123;
        // The letter is dropped and the sixth decimal is cut off, not rounded: 12,123456 becomes
        // 12,12345, not 12,12346.
        QTest::newRow("letters and a sixth decimal ignored") << "1x2,123456"
                                                             << "12,12345" << 12.12345;
    }
    void quantityKeysMeanWhatTheyShow()
    {
        QFETCH(QString, teclas);
        QFETCH(QString, mascara);
        QFETCH(double, gravada);
        Plant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.openInput(701, 50012);
        s.readLot(kLote1010);
        auto *quantidade = s.find<QLineEdit>("edtLeituraInsumosRastreadosQtde");
        QCOMPARE(quantidade->text(), QStringLiteral("40,00000"));
        // The look-up moves the focus to the quantity field, but not at once, so the test waits
        // for it.
        QTRY_VERIFY(quantidade->hasFocus());
        QTest::keyClicks(quantidade, teclas); // no tap, no erasing: the proposal goes
        // Tabbing out is what applies the five-decimal mask.
        QTest::keyClick(quantidade, Qt::Key_Tab);
        s.settle();
        QCOMPARE(quantidade->text(), mascara);
        s.click("btnLeituraInsumosRastreadosSalvar");
        QCOMPARE(GuiFixture::ShownTexts(), QStringList());
        TFDMemTable stored(QStringLiteral("tInsumoRastreadoRegistrado"));
        // Three entries means the seed's two plus this one.
        QCOMPARE(entradasNoServidor(701, 50012, &stored), 3);
        stored.First();
        QCOMPARE(stored.FieldByName(u"QUANTIDADE").AsFloat(), gravada);
    }

    void recordJointEntry()
    {
        Plant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.openInput(701, 50012);
        s.readLot(kLote1010);
        s.typeQuantity(QStringLiteral("12,5"));
        // While the field still has the focus, it shows the raw text as typed.
        QCOMPARE(s.input("edtLeituraInsumosRastreadosQtde"), QStringLiteral("12,5"));
        s.click("btnLeituraInsumosRastreadosSalvar");
        QCOMPARE(GuiFixture::ShownTexts(), QStringList());
        // 20 KG registered plus 12.5 gives 32.5 KG, and 32.5 of 120 is 27.08 %, shown as "27 %".
        QCOMPARE(s.text("txtRegistrado"), QStringLiteral("32,5 KG"));
        QCOMPARE(s.text("txtProgresso"), QStringLiteral("27 %"));
        QCOMPARE(s.text("txtUltimaQtde"), QStringLiteral("12,50000"));
        QCOMPARE(s.text("txtUltimaEtiqueta"), kLote1010);
        // A successful recording empties both fields and disables saving, so the next entry needs
        // a new look-up.
        QCOMPARE(s.input("edtEntradaInsumoRastreadoCodBar"), QString());
        QCOMPARE(s.input("edtLeituraInsumosRastreadosQtde"), QString());
        QVERIFY(!s.enabled("btnLeituraInsumosRastreadosSalvar"));

        // What the server stored: the lot's fields from the label, the plan's input item.
        TFDMemTable stored(QStringLiteral("tInsumoRastreadoRegistrado"));
        QCOMPARE(entradasNoServidor(701, 50012, &stored), 3);
        stored.First();
        QCOMPARE(stored.FieldByName(u"QUANTIDADE").AsFloat(), 12.5);
        // 7011 is plan 701's item for this input, so the entry is tied to the plan's input row.
        QCOMPARE(stored.FieldByName(u"ID_ITEM_TABELA_PCP_INSUMOS").AsInteger(), 7011);
        QCOMPARE(stored.FieldByName(u"ID_RECEPCAO_PRODUTO").AsInteger(), 1010);
        QCOMPARE(stored.FieldByName(u"CODIGO_PRODUTO_LOTE").AsString(), QStringLiteral("50012"));
        QCOMPARE(stored.FieldByName(u"NUMERO_ETIQUETA_LOTE").AsString(), kLote1010);
        // The entry's user is the one the client is connected as, while the seed's entries show
        // OPERADOR.
        QCOMPARE(stored.FieldByName(u"USUARIO_ENTRADA").AsString(), QStringLiteral("DEMO"));
        QCOMPARE(stored.FieldByName(u"CODIGO_UNIDADE_MEDIDA").AsString(), QStringLiteral("KG"));
        QCOMPARE(stored.FieldByName(u"DATA_ENTRADA").AsDateTime().date(), QDate::currentDate());
    }

    void recordPerProductEntryAboveThousand()
    {
        Plant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.openInput(702, 50030);
        s.readLot(kLote1050);
        s.typeQuantity(QStringLiteral("1200"));
        QCOMPARE(s.input("edtLeituraInsumosRastreadosQtde"), QStringLiteral("1200"));
        s.click("btnLeituraInsumosRastreadosSalvar");
        QCOMPARE(GuiFixture::ShownTexts(), QStringList());
        // The 100 UN already registered plus 1,200 gives 1300 UN, shown without a thousands point
        // on this page.
        QCOMPARE(s.text("txtRegistrado"), QStringLiteral("1300 UN"));
        TFDMemTable stored(QStringLiteral("tInsumoRastreadoRegistrado"));
        QCOMPARE(entradasNoServidor(702, 50030, &stored), 2);
        stored.First();
        QCOMPARE(stored.FieldByName(u"QUANTIDADE").AsFloat(), 1200.0);
        QCOMPARE(stored.FieldByName(u"ID_ITEM_TABELA_PCP_INSUMOS").AsInteger(), 7021);
        // The entry records the product chosen on the screen, here the default 2101.
        QCOMPARE(stored.FieldByName(u"CODIGO_PRODUTO").AsString(), QStringLiteral("2101"));
        // The product's remainder went down on the terminal.
        TFDMemTable &produtos = s.form->Dados().tProdutoInsumoRastreado;
        QVERIFY(produtos.Locate(QStringLiteral("CODIGO_PRODUTO"), QStringLiteral("2101")));
        // Under CONSUMO_PREVISTO the terminal holds what is left: 2,500 planned - 100 - 1,200 =
        // 1,200 for product 2101.
        QCOMPARE(produtos.FieldByName(u"CONSUMO_PREVISTO").AsFloat(), 1200.0);
    }

    // Each check reads the quantity as it would be stored, thousands points included.
    void recordingRefusals_data()
    {
        QTest::addColumn<int>("tabela");
        QTest::addColumn<int>("material");
        QTest::addColumn<QString>("produto");
        QTest::addColumn<QString>("etiqueta");
        QTest::addColumn<QString>("digitos");
        QTest::addColumn<QString>("aviso");
        QTest::newRow("zero") << 701 << 50012 << "" << kLote1010 << "0"
                              << "Operação não permitida. A Quantidade (Un) deverá ser maior que zero!";
        // 101 is above both the plan's 100 KG left and the lot's 40 KG, yet the plan's message is
        // the one shown, so the plan's remainder is checked before the lot.
        QTest::newRow("above the plan's remainder")
            << 701 << 50012 << "" << kLote1010 << "101"
            << "Operação não permitida. A Quantidade (Un) não poderá ser maior que a Quantidade (Un) restante!";
        // Product 2101 has 2,400 left, so 1,600 passes that check and fails only against the lot's
        // 1,500. The lot limit is printed without a thousands point.
        QTest::newRow("above the lot, from a thousand")
            << 702 << 50030 << "2101" << kLote1050 << "1600"
            << "Operação não permitida. A Quantidade (Un) não poderá ser maior que a Quantidade Un do Lote (1500)!";
        // 1,300 fits in the lot's 1,500 but not in the 1,200 left for product 2102, and that
        // remainder is printed in the five-decimal mask.
        QTest::newRow("above the product's remainder, from a thousand")
            << 702 << 50030 << "2102" << kLote1050 << "1300"
            << "Operação não permitida. A Quantidade (Un) não poderá ser maior que a Quantidade (1.200,00000) (Un) "
               "restante do produto 2102!";
    }
    void recordingRefusals()
    {
        QFETCH(int, tabela);
        QFETCH(int, material);
        QFETCH(QString, produto);
        QFETCH(QString, etiqueta);
        QFETCH(QString, digitos);
        QFETCH(QString, aviso);
        Plant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.openInput(tabela, material);
        if (!produto.isEmpty())
            s.chooseProduct(produto);
        // The count is taken before the lot is read, so any change a refused save might make would
        // show.
        const int antes = entradasNoServidor(tabela, material);
        s.readLot(etiqueta);
        s.typeQuantity(digitos);
        s.click("btnLeituraInsumosRastreadosSalvar");
        QCOMPARE(GuiFixture::ShownTexts(), QStringList{aviso});
        QCOMPARE(entradasNoServidor(tabela, material), antes);
        // No pending update is left in the local table, so a refused entry cannot be sent later by
        // a retry.
        QVERIFY(!s.form->Dados().tInsumoRastreadoRegistrado.UpdatesPending());
    }

    // The entry records the label that passed the look-up: an edit waits for a new look-up.
    void editedLabelDisablesConfirmation()
    {
        Plant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.openInput(701, 50012);
        s.readLot(kLote1010);
        QVERIFY(s.enabled("btnLeituraInsumosRastreadosSalvar"));
        auto *codBar = s.find<QLineEdit>("edtEntradaInsumoRastreadoCodBar");
        codBar->setFocus();
        codBar->end(false);
        QTest::keyClick(codBar, Qt::Key_Backspace);
        // The last digit of the label is changed, so the field no longer holds the code that
        // passed the look-up.
        QTest::keyClicks(codBar, QStringLiteral("3"));
        s.settle();
        QVERIFY(!s.enabled("btnLeituraInsumosRastreadosSalvar"));
        // F5 is the recording key, as refusedSendThenF5RecordsOnce shows. Here it records nothing
        // and raises no message.
        s.key(Qt::Key_F5);
        s.settle();
        QCOMPARE(GuiFixture::ShownTexts(), QStringList());
        QCOMPARE(entradasNoServidor(701, 50012), 2);
        // Editing the label also drops the consulted lot, not only the enabled state of the
        // button.
        QCOMPARE(s.form->Dados().LoteConsultado(), QString());
    }

    // The server answers an error after it stored the entry: its entries are read at once, the
    // operator is told the entry is stored, and neither F5 nor reading the lot again records
    // it twice; what is left counts it.
    void errorAfterStoringRecordsOnce()
    {
        // The simulator stores the ApplyChanges and then answers with the given error text.
        Plant plant(
            {QStringLiteral("--fail-after"), QStringLiteral("TProducao.ApplyChanges:Tempo de espera esgotado")});
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.openInput(701, 50012);
        s.readLot(kLote1010);
        s.typeQuantity(QStringLiteral("5"));
        s.click("btnLeituraInsumosRastreadosSalvar");
        QCOMPARE(
            GuiFixture::ShownTexts(),
            QStringList{QStringLiteral("O servidor respondeu com erro (Tempo de espera esgotado), mas a entrada de "
                                       "5,00000 KG do lote %1 foi registrada.")
                            .arg(kLote1010)});
        // With no writes pending and no cached updates, nothing remains that a later F5 could send
        // again.
        QVERIFY(s.form->Dados().EscritasPendentes().empty());
        QVERIFY(!s.form->Dados().tInsumoRastreadoRegistrado.UpdatesPending());
        QCOMPARE(entradasNoServidor(701, 50012), 3);
        // The figures come from the server's entries, read right after the error: 20 + 5 = 25 KG.
        QCOMPARE(s.text("txtRegistrado"), QStringLiteral("25 KG"));
        QCOMPARE(s.text("txtUltimaQtde"), QStringLiteral("5,00000"));
        QVERIFY(!s.enabled("btnLeituraInsumosRastreadosSalvar"));

        s.key(Qt::Key_F5);
        s.settle();
        QCOMPARE(entradasNoServidor(701, 50012), 3);
        s.readLot(kLote1010);
        QCOMPARE(GuiFixture::ShownTexts(), QStringList());
        // A new look-up proposes 40 - 5 = 35, so the lot's remainder already counts the entry that
        // came back with an error.
        QCOMPARE(s.input("edtLeituraInsumosRastreadosQtde"), QStringLiteral("35,00000")); // 40 in the lot, less 5
        QCOMPARE(entradasNoServidor(701, 50012), 3);
    }

    // The answer of a recording is lost: before anything else the operator reads that the
    // entry is stored, and the entries and figures shown are the server's.
    void lostAnswerSaysWhatTheServerHolds()
    {
        // The response of the first ApplyChanges is dropped after the server has stored it.
        Plant plant({QStringLiteral("--lose-response"), QStringLiteral("TProducao.ApplyChanges:1")});
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.openInput(701, 50012);
        s.readLot(kLote1010);
        s.typeQuantity(QStringLiteral("25"));
        s.click("btnLeituraInsumosRastreadosSalvar");
        QCOMPARE(GuiFixture::ShownTexts(),
                 QStringList{QStringLiteral("A resposta do servidor se perdeu, mas a entrada de 25,00000 KG do lote %1 "
                                            "foi registrada.")
                                 .arg(kLote1010)});
        QCOMPARE(entradasNoServidor(701, 50012), 3);
        // 20 KG + 25 gives 45 KG, which are the server's figures even though no answer came back.
        QCOMPARE(s.text("txtRegistrado"), QStringLiteral("45 KG"));
        QCOMPARE(s.text("txtUltimaQtde"), QStringLiteral("25,00000"));
        QCOMPARE(s.text("txtUltimaEtiqueta"), kLote1010);
        s.readLot(kLote1010);
        // F5 right after the look-up records the proposal without any typing, which is why the
        // count reaches 4.
        QCOMPARE(s.input("edtLeituraInsumosRastreadosQtde"), QStringLiteral("15,00000")); // what is left of the lot
        s.key(Qt::Key_F5);
        s.settle();
        QCOMPARE(entradasNoServidor(701, 50012), 4); // 15 more, on purpose, once
    }

    // A refresh that fails leaves no entries to undo rather than stale ones.
    void failedRefreshLeavesNothingToUndo()
    {
        // Each look-up of registered entries fails with this text, starting with the one made when
        // the input opens.
        Plant plant(
            {QStringLiteral("--fail"), QStringLiteral("TProducao.GetInsumoRastreadoRegistrado:Consulta indisponível")});
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.openInput(701, 50012);
        QCOMPARE(GuiFixture::ShownTexts(),
                 QStringList{QStringLiteral("Consulta indisponível") + GuiFixture::Trailer()});
        // The entries table stays closed rather than keeping older rows, so an undo has no latest
        // entry to act on.
        QVERIFY(!s.form->Dados().tInsumoRastreadoRegistrado.Active());
        QCOMPARE(s.text("txtUltimaEtiqueta"), QString());
        // The refusal is the same as for an input with no entries at all.
        s.click("btnEstornarUltima");
        QCOMPARE(GuiFixture::ShownTexts(),
                 QStringList{QStringLiteral("Operação não permitida. Não existem etiquetas para serem estornadas!")});
    }

    // A refused send leaves nothing on the server; F5 once it accepts again records one entry.
    void refusedSendThenF5RecordsOnce()
    {
        Plant plant({QStringLiteral("--fail"), QStringLiteral("TProducao.ApplyChanges:Tabela bloqueada")});
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        // A second simulator, started from the same seed, stands in for the server once it accepts
        // writes again.
        SimProcess recovered;
        QVERIFY2(recovered.start(), qPrintable(recovered.errorText()));
        Screen s;
        s.openInput(701, 50012);
        s.readLot(kLote1010);
        s.typeQuantity(QStringLiteral("5"));
        s.click("btnLeituraInsumosRastreadosSalvar");
        QCOMPARE(GuiFixture::ShownTexts(), QStringList{QStringLiteral("Tabela bloqueada") + GuiFixture::Trailer()});
        // The refused send stored nothing: the first server still holds the seed's two entries.
        QCOMPARE(entradasNoServidor(701, 50012), 2);

        // From here on both the screen and entradasNoServidor talk to the second server.
        ClientModuleProducao()->SetConnectionSettings(QStringLiteral("127.0.0.1"), recovered.httpPort(),
                                                      QStringLiteral("DEMO"), QStringLiteral("demo"), false, false);
        // The lot that passed the look-up is still held after the refusal, so F5 sends the same
        // entry again.
        s.key(Qt::Key_F5);
        s.settle();
        QCOMPARE(GuiFixture::ShownTexts(), QStringList());
        QCOMPARE(entradasNoServidor(701, 50012), 3);
        // The second server counts the seed's 20 KG plus the 5 just recorded.
        QCOMPARE(s.text("txtRegistrado"), QStringLiteral("25 KG"));
        // A further F5 has nothing to record: the confirmation waits for a new look-up.
        s.key(Qt::Key_F5);
        s.settle();
        QCOMPARE(entradasNoServidor(701, 50012), 3);
    }

    // Leaving the quantity with a text that is no number says so and takes the focus back.
    void unreadableQuantityOnLeaving()
    {
        Plant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        // Focus changes only take effect in the active window, and the check runs when the field
        // loses focus.
        s.host.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&s.host));
        s.openInput(701, 50012);
        s.readLot(kLote1010);
        auto *quantidade = s.find<QLineEdit>("edtLeituraInsumosRastreadosQtde");
        quantidade->setFocus();
        QTRY_VERIFY(quantidade->hasFocus());
        // setText bypasses the key handling that drops bad characters, so two commas reach the
        // check that runs on leaving.
        quantidade->setText(QStringLiteral("12,5,0"));
        s.find("edtEntradaInsumoRastreadoCodBar")->setFocus();
        s.settle();
        QCOMPARE(GuiFixture::ShownTexts(), QStringList{QStringLiteral("Peso inválido!")});
        // The focus comes back after the message, so the operator must fix the quantity before
        // moving on.
        QTRY_VERIFY(quantidade->hasFocus());
    }

    void undoLatest_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void undoLatest()
    {
        QFETCH(bool, yes);
        Plant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.openInput(701, 50012);
        // The scripted answer is given to the next question dialog instead of waiting for a real
        // click.
        TDialogService::ScriptAnswer(yes ? QMessageBox::Yes : QMessageBox::No);
        s.key(Qt::Key_F6);
        s.settle();
        QCOMPARE(GuiFixture::ShownTexts(),
                 QStringList{QStringLiteral("Deseja estornar a última entrada?\nLote: RP00000101000050012\n"
                                            "Quantidade: 10,00000 KG\nUsuário: OPERADOR")});
        // Yes undoes exactly one of the seed's two entries; No leaves both.
        QCOMPARE(entradasNoServidor(701, 50012), yes ? 1 : 2);
        QCOMPARE(s.text("txtRegistrado"), yes ? QStringLiteral("10 KG") : QStringLiteral("20 KG"));
        // After an undo the older entry becomes the latest and its label is shown.
        QCOMPARE(s.text("txtUltimaEtiqueta"), yes ? QStringLiteral("RP00000104000050012") : kLote1010);
        // The undo action stays enabled whatever the answer, so later undos remain possible.
        QVERIFY(s.enabled("btnEstornarUltima"));
    }

    void undoWithoutEntries()
    {
        Plant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        // Input 50020 has no registered entries, so there is nothing to undo.
        s.openInput(701, 50020);
        s.click("btnEstornarUltima");
        QCOMPARE(GuiFixture::ShownTexts(),
                 QStringList{QStringLiteral("Operação não permitida. Não existem etiquetas para serem estornadas!")});
    }

    // A second F6 while the first undo's refresh is under way does nothing: the server is
    // asked once.
    void undoPressedTwiceCallsServerOnce()
    {
        QTemporaryDir logs;
        const QString log = logs.filePath(QStringLiteral("requests.jsonl"));
        // Requests are delayed by 150 ms, which keeps the refresh after the undo running long
        // enough for keys to arrive during it; each request is written to the log file.
        Plant plant({QStringLiteral("--latency"), QStringLiteral("150"), QStringLiteral("--request-log"), log});
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.openInput(701, 50012);
        TDialogService::ScriptAnswer(QMessageBox::Yes);
        // A second Yes is queued in case a second question were asked; the single text checked
        // below proves it never is.
        TDialogService::ScriptAnswer(QMessageBox::Yes);
        s.key(Qt::Key_F6);
        s.key(Qt::Key_F6); // the question is open: the action is disabled
        // Waits up to 5,000 ms for the refresh that follows the undo to be under way.
        QTRY_VERIFY_WITH_TIMEOUT(s.form->Atualizando(), 5000);
        s.key(Qt::Key_F6); // the undo is done, its refresh under way
        // A direct mouse click on the button during the refresh must be ignored just like the key.
        QTest::mouseClick(s.find<QPushButton>("btnEstornarUltima"), Qt::LeftButton);
        s.settle();
        QCOMPARE(GuiFixture::ShownTexts().size(), 1);
        // The request log shows one undo call, whatever reached the key and the button.
        QCOMPARE(requests(log, "EstornaEntradaInsumoRastreado"), 1);
        // One undo leaves one of the seed's two entries.
        QCOMPARE(entradasNoServidor(701, 50012), 1);
    }

    void registeredEntriesAndBack()
    {
        Plant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.openInput(701, 50012);
        // F7 opens the page of registered labels.
        s.key(Qt::Key_F7);
        s.settle();
        QCOMPARE(s.activeTab()->objectName(), QStringLiteral("tbEtiquetasRegistradas"));
        QCOMPARE(s.text("txtRegistradasProduto"), QStringLiteral("50012 TRIPA NATURAL SUÍNA 32/34"));
        const QAbstractItemModel *model = s.find<QListView>("lviDetalhesEtiquetas")->model();
        // Both seed entries of input 50012 are listed.
        QCOMPARE(model->rowCount(), 2);
        const QVariantList lines = model->index(0, 0).data(TListItemDelegate::Lines).toList();
        // A per-product entry would have one more line, for the finished product.
        QCOMPARE(lines.size(), 3); // joint production: no finished product
        QCOMPARE(lines.at(0).toStringList(), QStringList{kLote1010});
        QCOMPARE(lines.at(1).toStringList(), QStringList({"10,00000 KG", "OPERADOR"}));
        // Button3 returns from the labels to the entry page and Button1 from the entry page to the
        // list.
        s.click("Button3");
        QCOMPARE(s.activeTab()->objectName(), QStringLiteral("tbEntradaInsumoRastreado"));
        s.click("Button1");
        QCOMPARE(s.activeTab()->objectName(), QStringLiteral("tbMain"));
        // Going back to the main list closes the product table, so the next input opened loads its
        // own products.
        QVERIFY(!s.form->Dados().tProdutoInsumoRastreado.Active());
    }

    void productChoiceInSearchList()
    {
        Plant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.openInput(702, 50030);
        // F2 opens the product search as a form of its own, reached through ActiveForm.
        s.key(Qt::Key_F2);
        s.settle();
        TMDAppForm *pesquisa = s.form->ActiveForm();
        QVERIFY(pesquisa);
        auto *list = pesquisa->LayoutClient()->findChild<QListView *>(QStringLiteral("lviPesquisa"));
        QVERIFY(list);
        // The search lists plan 702's two products, and the second row is 2102.
        QCOMPARE(list->model()->rowCount(), 2);
        const QRect item = list->visualRect(list->model()->index(1, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
        s.settle();
        QCOMPARE(s.text("txtProduto"), QStringLiteral("2102"));

        // The drawer closed: the scanner's next code lands in the lot field and is looked up.
        auto *codBar = s.find<QLineEdit>("edtEntradaInsumoRastreadoCodBar");
        QTRY_VERIFY(codBar->hasFocus());
        // The keys go to whatever widget has the focus, as a scanner's would, so this only works
        // if the focus really went back to the lot field.
        QTest::keyClicks(QApplication::focusWidget(), kLote1050);
        // Return ends the scan and starts the look-up.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        s.settle();
        QCOMPARE(GuiFixture::ShownTexts(), QStringList());
        QCOMPARE(s.form->Dados().LoteConsultado(), kLote1050);
        QVERIFY(s.enabled("btnLeituraInsumosRastreadosSalvar"));
    }

    // A 19-character lot code shows whole in its field, on a desktop as on a handheld: its
    // first character in sight with the cursor at the end (where a scan leaves it), its last
    // with the cursor at the start.
    void lotCodeShowsWhole_data()
    {
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<QSize>("size");
        QTest::newRow("desktop 1280x800") << true << QSize(1280, 800);
        QTest::newRow("handheld 480x800") << false << QSize(480, 800);
        QTest::newRow("handheld 360x640") << false << QSize(360, 640);
    }
    void lotCodeShowsWhole()
    {
        QFETCH(bool, desktop);
        QFETCH(QSize, size);
        Plant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        // The form factor is read when the screen is built, so it is set before construction and
        // put back to desktop at once, which keeps the following tests on desktop.
        FormFactor::SetDesktop(desktop);
        Screen s(size);
        FormFactor::SetDesktop(true);
        s.openInput(702, 50030);
        s.readLot(kLote1050);
        auto *field = s.find<QLineEdit>("edtEntradaInsumoRastreadoCodBar");
        QCOMPARE(field->text(), kLote1050);
        field->setFocus();
        // An empty string means the code showed whole; otherwise the text says what was cut off.
        const QString falta = s.codeNotShownWhole("edtEntradaInsumoRastreadoCodBar", "btnLeituraInsumosRastreadosCodBar");
        QVERIFY2(falta.isEmpty(), qPrintable(falta));
        // Any dialog texts raised here are discarded so they do not spill into the next
        // comparison.
        GuiFixture::ShownTexts();
    }

    void screenshots_data()
    {
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<QSize>("size");
        QTest::newRow("desktop") << true << QSize(1024, 700);
        QTest::newRow("desktop-1280") << true << QSize(1280, 800);
        QTest::newRow("handheld-480") << false << QSize(480, 800);
        QTest::newRow("handheld-360") << false << QSize(360, 640);
    }
    void screenshots()
    {
        QFETCH(bool, desktop);
        QFETCH(QSize, size);
        Plant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        FormFactor::SetDesktop(desktop);
        Screen s(size);
        FormFactor::SetDesktop(true);
        // Each data row writes files with its own tag in the name, so the four sizes do not
        // overwrite one another.
        const QString prefix =
            GuiFixture::ScreenshotPath(QStringLiteral("insumo-%1-").arg(QLatin1String(QTest::currentDataTag())));
        // Each grab settles first so pending layout and paints are done. A failed save inside the
        // lambda fails the test but returns only from the lambda, so later grabs still run.
        auto grab = [&](const char *name) {
            s.settle();
            QVERIFY(s.host.grab().save(prefix + QLatin1String(name) + QStringLiteral(".png")));
        };
        grab("tbMain");
        s.openInput(702, 50030);
        s.readLot(kLote1050);
        grab("tbEntradaInsumoRastreado");
        // The action menu is grabbed only on handhelds, where the test opens it through its
        // button.
        if (!desktop) {
            s.click("btnMenuAcao");
            grab("mvMenuAcao");
        }
        s.click("btnItensRegistrados");
        grab("tbEtiquetasRegistradas");
        // The dialog texts are taken so none are left over for the next row.
        GuiFixture::ShownTexts();
    }
};

int main(int argc, char **argv)
{
    // The app's own application class is built here instead of using QTEST_MAIN, so the screens
    // run on it as they would in the app.
    TApplication app(argc, argv);
    TestEntradaInsumoReastreado test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_entradainsumoreastreado.moc"
