// The production entry screen driven offscreen against planta-sim (seed/50-entradaproducao.sql):
// line 1 / process 1 today holds programming table 501 (OP 47: product 1001, 10 pieces,
// export order, 2 labels recorded; OP 48: product 1002) and 502 (OP 49: product 1002;
// OP 50: product 1003, 2 of 2 recorded).

#include "production/ParamGlobal.h"
#include "app/MDAppForm.h"
#include "app/FormFactor.h"
#include "app/ZebraMobile.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/ChangeTabAction.h"
#include "platform/widgets/Dialogs.h"
#include "platform/widgets/MultiView.h"
#include "printing/DataModuleGlobal.h"
#include "screens/entradaproducao/EntradaProducaoDados.h"
#include "screens/entradaproducao/FormEntradaProducao.h"
#include "platform/widgets/ListItemDelegate.h"
#include "server/ClientModule.h"
#include "tests/common/GuiFixture.h"
#include "tests/common/ScreenFixture.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

// A plain host with the production entry screen open in its container.
// The production-entry screen and its steps.
class Screen : public ScreenFixture<TFormEntradaProducao>
{
public:
    // Clicks the programming item of an order (the list shows one item per programming row).
    void openOrder(int ordem)
    {
        // settle() runs before the list is read, so the rows and their rectangles are taken only
        // after whatever it waits for. Each view row is then matched against
        // lqListaProgramacaoEntrada by position.
        settle();
        auto *list = find<QListView>("lviProgramacaoEntrada");
        const TFDMemTable &lista = form->Dados().lqListaProgramacaoEntrada.Table();
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            // row + 1 maps the zero-based view row onto the table's record number, so view row 1
            // reads record 2. The order id is compared as an integer, so a stored 48.0 matches 48.
            if (lista.RecordValue(row + 1, lista.FieldByName(u"ID_ORDEM_PRODUCAO").Index()).toInt() == ordem) {
                // The click lands on the left edge, a quarter of the way down the item's
                // rectangle; for an 80-pixel item that is y = 20 within the item.
                clickRow("lviProgramacaoEntrada", row,
                         QPoint(0, list->visualRect(list->model()->index(row, 0)).height() / 4));
                return;
            }
        }
        // qFatal stops the whole test run, not just the current test, when the seed does not list
        // the order.
        qFatal("order %d not listed", ordem);
    }
    // This is the count of recorded labels for the open order, read from the summary query. Tests
    // compare it with the server's movement count and with its value before an action.
    double registrada() const
    {
        return form->Dados().lqEntradaProducao.FieldByName(u"quantidade_registrada").AsFloat();
    }
};

// Movements of an order as the server holds them now.
int movimentosNoServidor(int ordem)
{
    // A fresh table is loaded straight from the server, apart from the screen's own
    // tMovimentoEntrada, so the count reflects what the server holds and not what the screen
    // believes.
    TFDMemTable table(QStringLiteral("tMovimentoEntrada"));
    ClientModuleProducao()->LoadTable(
        table, ClientModuleProducao()->ProducaoClient()->GetMovimentoEntrada(QString::number(ordem)));
    // An exception thrown by the server call is not caught here;
    // recordedWithoutReadingTheOrderBack depends on that.
    return table.RecordCount();
}
} // namespace

// Each test that needs the server starts its own Plant and builds its own Screen, so no state
// carries over between tests except the globals that tests set before building the screen.
class TestEntradaProducao : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The GUI fixture is set up once, before the first test.
    void initTestCase() { GuiFixture::SetUp(); }
    // This runs before every test function and every data row. It takes away texts the dialog
    // service recorded earlier, so each test's ShownTexts holds only its own dialogs.
    void init() { TDialogService::TakeShown(); }

    // The order summary's texts over memory tables filled here (no server).
    void summaryTexts_data()
    {
        // Each row gives the programmed quantity and the number of recorded movements, with the
        // expected piece, percentage and weight texts of order 47's summary.
        QTest::addColumn<double>("quantidade");
        QTest::addColumn<int>("registradas");
        QTest::addColumn<QString>("pecas");
        QTest::addColumn<QString>("percentual");
        QTest::addColumn<QString>("peso");
        // Ten programmed and two recorded leave 10 - 2 = 8, which is 2/10 = 20,0 %. The weights
        // alternate 100.25 (i = 0) and 100.5 (i = 1), so the total is 200,750 Kg.
        QTest::newRow("usual") << 10.0 << 2 << "2/10 >> 8"
                               << "20,0 %"
                               << "200,750 Kg";
        // A thousand movements are 500 × 100.25 + 500 × 100.5 = 100375, shown as 100.375,000 Kg
        // with a dot for thousands. The piece counts stay ungrouped as 1000/1500, and 1000/1500
        // rounds to 66,7 %.
        QTest::newRow("thousands, numbers joined alike") << 1500.0 << 1000 << "1000/1500 >> 500"
                                                         << "66,7 %"
                                                         << "100.375,000 Kg";
        // With no movements the loop adds none, so the weight sums to zero and all 4 pieces
        // remain.
        QTest::newRow("nothing recorded") << 4.0 << 0 << "0/4 >> 4"
                                          << "0,0 %"
                                          << "0,000 Kg";
        // Recording more than programmed is not capped: 3 - 2 gives -1 remaining and 3/2 gives
        // 150,0 %. The weight is 100.25 + 100.5 + 100.25 = 301,000 Kg.
        QTest::newRow("above the programmed") << 2.0 << 3 << "3/2 >> -1"
                                              << "150,0 %"
                                              << "301,000 Kg";
    }
    // The summary is computed over memory tables filled here; no Plant is started, so no server is
    // involved.
    void summaryTexts()
    {
        QFETCH(double, quantidade);
        QFETCH(int, registradas);
        QFETCH(QString, pecas);
        QFETCH(QString, percentual);
        QFETCH(QString, peso);
        TEntradaProducaoDados dados;
        TFDMemTable &p = dados.tProgramacaoEntrada;
        p.Open();
        // Two programming rows for orders 47 and 48 share product and quantity. The summary for 47
        // must still give a single record (checked below), so the other order's row must not
        // duplicate it.
        for (const double ordem : {47.0, 48.0}) {
            p.Append();
            p.FieldByName(u"ID_TABELA_PCP").SetAsFloat(501);
            p.FieldByName(u"ID_ORDEM_PRODUCAO").SetAsFloat(ordem);
            p.FieldByName(u"CODIGO_PRODUTO").SetAsString(QStringLiteral("1001"));
            p.FieldByName(u"QUANTIDADE").SetAsFloat(quantidade);
            p.Post();
        }
        TFDMemTable &m = dados.tMovimentoEntrada;
        m.AfterPost = nullptr; // nothing is sent here
        m.Open();
        for (int i = 0; i < registradas; ++i) {
            m.Append();
            // Ids 70000 + i keep each movement distinct. The weight alternates with the parity of
            // i, which gives the sums traced in the data rows.
            m.FieldByName(u"ID_PESAGEM_DESOSSA").SetAsFloat(70000 + i);
            m.FieldByName(u"ID_ORDEM_PRODUCAO").SetAsFloat(47);
            m.FieldByName(u"PESO").SetAsFloat(i % 2 ? 100.5 : 100.25);
            m.Post();
        }
        m.Append(); // another order's movement counts nowhere here
        m.FieldByName(u"ID_PESAGEM_DESOSSA").SetAsFloat(80000);
        m.FieldByName(u"ID_ORDEM_PRODUCAO").SetAsFloat(48);
        m.FieldByName(u"PESO").SetAsFloat(1);
        m.Post();

        TLocalQuery &resumo = dados.lqEntradaProducao;
        // The parameter is passed as a double, 47.0, the same type the programming ids are stored
        // with above.
        resumo.SetParam(QStringLiteral("id_ordem_producao"), 47.0);
        resumo.Open();
        // Exactly one record comes back, even with two programming rows and a movement of order 48
        // in the tables.
        QCOMPARE(resumo.Table().RecordCount(), 1);
        QCOMPARE(resumo.FieldByName(u"progresso_pecas").AsString(), pecas);
        QCOMPARE(resumo.FieldByName(u"progresso_percentual").AsString(), percentual);
        QCOMPARE(resumo.FieldByName(u"peso_registrado").AsString(), peso);
        // quantidade_registrada counts movements rather than summing weights: two movements give
        // 2.0, not 200.75.
        QCOMPARE(resumo.FieldByName(u"quantidade_registrada").AsFloat(), double(registradas));
    }

    // The seed holds programming only for process 1, so setting process 2 before the screen is
    // built gives it an empty programming list.
    void emptyProgrammingShowsMessage()
    {
        Plant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        ParamGlobal->IDProcesso = 2;
        Screen s;
        QCOMPARE(s.find<QListView>("lviProgramacaoEntrada")->model()->rowCount(), 0);
        QVERIFY(s.find("labMsg")->isVisible());
        QCOMPARE(s.text("labMsg"), QStringLiteral("Não existem programações de entrada disponíveis"));
        // An empty list is reported only by the label, with no dialog.
        QVERIFY(GuiFixture::ShownTexts().isEmpty());
    }

    // The seed's two tables show as groups: the first item of each group carries the table number
    // as its header.
    void programmingGroupedByTable()
    {
        Plant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        auto *list = s.find<QListView>("lviProgramacaoEntrada");
        QVERIFY(!s.find("labMsg")->isVisible());
        const QAbstractItemModel *model = list->model();
        QStringList shown;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QString heading = model->index(row, 0).data(TListItemDelegate::GroupHeader).toString();
            // Items that start a group are written as "#<header> <text>"; the other items show
            // only their text, so the expected list reads each group's break.
            shown << (heading.isEmpty() ? QString() : QLatin1Char('#') + heading + QLatin1Char(' ')) +
                    model->index(row, 0).data().toString();
        }
        QCOMPARE(shown, QStringList({"#501 1001", "1002", "#502 1002", "1003"}));
        // The group's detail text comes from the seed's line and process.
        QCOMPARE(model->index(0, 0).data(TListItemDelegate::GroupDetail).toString(),
                 QStringLiteral("DESOSSA DIANTEIRO - TURNO A"));
        // The last of the item's Lines holds the progress. The seed's two of ten labels for order
        // 47 give "2 de 10 peças" and 20,0 %.
        QCOMPARE(model->index(0, 0).data(TListItemDelegate::Lines).toList().last().toStringList(),
                 QStringList({"2 de 10 peças", "20,0 %"}));
    }

    void addLabelRecordsAndCounts()
    {
        Plant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        // Opening order 47 switches to the entry tab and shows its table, 501, as the order's
        // heading.
        s.openOrder(47);
        QCOMPARE(s.activeTab()->objectName(), QStringLiteral("tbEntradaProducao"));
        QCOMPARE(s.text("labEntradaOP"), QStringLiteral("501"));
        QCOMPARE(s.text("txtProgressoPecas"), QStringLiteral("2/10 >> 8"));
        // The add button stays disabled while the code field is empty;
        // enterOnEmptyInputDoesNothing shows it enabling once text is typed.
        QVERIFY(!s.find("btnAdicionaEtiqueta")->isEnabled());

        // Reading a valid label records it at once: no dialog appears and the field is emptied for
        // the next scan.
        s.read("edtCodBar", QStringLiteral("10010003"));
        QCOMPARE(GuiFixture::ShownTexts(), QStringList());
        QCOMPARE(s.find<QLineEdit>("edtCodBar")->text(), QString());
        QCOMPARE(s.text("txtEntradasRegistradas"), QStringLiteral("3"));
        QCOMPARE(s.text("txtProgressoPecas"), QStringLiteral("3/10 >> 7"));
        // The two seeded labels weigh 199,650 Kg together; adding this label's 97,800 Kg gives
        // 297,450 Kg.
        QCOMPARE(s.text("txtPesoRegistrado"), QStringLiteral("297,450 Kg"));
        QCOMPARE(s.text("txtProgressoPercentual"), QStringLiteral("30,0 %"));
        QCOMPARE(s.text("txtUltimaEtiqueta"), QStringLiteral("10010003"));
        QCOMPARE(s.text("txtUltimaPeso"), QStringLiteral("97,800 Kg"));
        // After the send, the server already holds the new movement beside the two seeded ones.
        QCOMPARE(movimentosNoServidor(47), 3);

        // What the server stored for the movement, once the order is read again.
        TFDMemTable &m = s.form->Dados().tMovimentoEntrada;
        // The movement table has nothing pending, so the send completed before the refresh.
        QVERIFY(!m.UpdatesPending());
        // Refreshing from the action menu reloads the order from the server, so the fields checked
        // below are the ones the server stored, including the id it assigned.
        s.click("btnEntradaAcao");
        s.click("lbiMenuAtualizaDados");
        QCOMPARE(s.text("txtProgressoPecas"), QStringLiteral("3/10 >> 7"));
        QVERIFY(m.Locate(QStringLiteral("ETIQUETA_RASTREABILIDADE"), QStringLiteral("10010003")));
        QVERIFY(!m.FieldByName(u"ID_PESAGEM_DESOSSA").IsNull());
        QCOMPARE(m.FieldByName(u"NUMERO").AsInteger(), 2);
        QCOMPARE(m.FieldByName(u"ID_PARAMETRO_LOTE").AsInteger(), 701);
        QCOMPARE(m.FieldByName(u"FORMA_ENTRADA").AsString(), QStringLiteral("L"));
        QCOMPARE(m.FieldByName(u"NOME_TERMINAL").AsString(), QStringLiteral("Corvinatelmux-DEMO"));
        QCOMPARE(m.FieldByName(u"USUARIO").AsString(), QStringLiteral("DEMO"));
        QCOMPARE(m.FieldByName(u"ID_LOTE_ENTRADA").AsInteger(), 9003);
        // Only the day is compared, so the time of the movement does not matter.
        QCOMPARE(m.FieldByName(u"DATA_MOVIMENTO").AsDateTime().date(), QDate::currentDate());

        // Read labels list the new one with its product once read back from the server.
        s.click("lbiEntradaRegistrada");
        // Tapping the recorded-entries item opens the read-labels tab.
        QCOMPARE(s.activeTab()->objectName(), QStringLiteral("tbEtiquetasLidas"));
        auto *lidas = s.find<QListView>("lviEtiquetasLidas");
        // The list holds the two seeded labels plus the one just read.
        QCOMPARE(lidas->model()->rowCount(), 3);
        // The weight in this list has two decimals (98,45 Kg), unlike the three decimals of the
        // summary's weights.
        QCOMPARE(lidas->model()->index(0, 0).data(TListItemDelegate::Lines).toList().first().toStringList().last(),
                 QStringLiteral("98,45 Kg"));
    }

    void enterOnEmptyInputDoesNothing()
    {
        Plant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.openOrder(47);
        // Pressing Enter on an empty field records nothing and shows no dialog.
        s.read("edtCodBar", QString());
        QVERIFY(GuiFixture::ShownTexts().isEmpty());
        // The clear button is hidden while the field is empty.
        QVERIFY(!s.find("btnClear")->isVisible());
        QTest::keyClicks(s.find("edtCodBar"), QStringLiteral("abc"));
        // Typed text is turned to upper case, so "abc" reads as "ABC".
        QCOMPARE(s.find<QLineEdit>("edtCodBar")->text(), QStringLiteral("ABC"));
        // Any text, even one that is not a label, enables the add button and shows the clear
        // button.
        QVERIFY(s.find("btnAdicionaEtiqueta")->isEnabled());
        QVERIFY(s.find("btnClear")->isVisible());
    }

    void productSwitchGoesToFirstRowOfProduct()
    {
        Plant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        // Order 50 belongs to table 502, whose heading shows 502 before the switch.
        s.openOrder(50);
        QCOMPARE(s.text("labEntradaOP"), QStringLiteral("502"));
        s.read("edtCodBar", QStringLiteral("10020001")); // product 1002: OP 48 (table 501) comes before OP 49
        QCOMPARE(GuiFixture::ShownTexts(), QStringList());
        QCOMPARE(s.text("labEntradaOP"), QStringLiteral("501"));
        QCOMPARE(s.text("txtCodigoProduto"), QStringLiteral("1002"));
        // The summary now belongs to order 48, which is where the label was recorded.
        QCOMPARE(s.form->Dados().lqEntradaProducao.FieldByName(u"id_ordem_producao").AsString(), QStringLiteral("48"));
        QCOMPARE(s.registrada(), 1.0);
        // The label went to order 48 only; order 49, which has the same product, got nothing.
        QCOMPARE(movimentosNoServidor(48), 1);
        QCOMPARE(movimentosNoServidor(49), 0);
        auto *list = s.find<QListView>("lviProgramacaoEntrada");
        QCOMPARE(list->currentIndex().data().toString(), QStringLiteral("1002"));
        // The list selection follows the switch to row 1, the 1002 item under table 501.
        QCOMPARE(list->currentIndex().row(), 1);
    }

    void refusals_data()
    {
        QTest::addColumn<int>("ordem");
        QTest::addColumn<QString>("etiqueta");
        QTest::addColumn<QString>("mensagem");
        // Product 1009 is not a raw material of order 47, so the label is refused by name.
        QTest::newRow("raw material not programmed")
            << 47 << "10090001"
            << "Atenção! Produto 1009 - CUPIM BOVINO RESFRIADO não informando como Matéria-Prima nesta Ordem de Produção !";
        // Order 50 already has 2 of 2 recorded, so one more label of its product is refused.
        QTest::newRow("quantity reached") << 50 << "10030003"
                                          << "Atenção! Quantidade Programada atingida para este produto!";
        // The server's error text reaches the operator as this one line with its trailing newline,
        // followed by the fixture's trailer.
        QTest::newRow("export requirements, server message cleaned")
            << 47 << "10010008"
            << "ORA-20001: Lote 9008 não atende às exigências de exportação de quartos da Ordem de Produção 47.\n";
        // The server returns no label for one already consumed: no product, so none programmed.
        QTest::newRow("label already consumed")
            << 47 << "10010001"
            << "Atenção! Produto  não informando como Matéria-Prima nesta Ordem de Produção !";
    }
    void refusals()
    {
        QFETCH(int, ordem);
        QFETCH(QString, etiqueta);
        QFETCH(QString, mensagem);
        Plant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.openOrder(ordem);
        // The count is taken before the read so that the test can show the refusal left it
        // unchanged.
        const double antes = s.registrada();
        s.read("edtCodBar", etiqueta);
        // Exactly one dialog is shown, with the refusal text followed by the fixture's trailer.
        QCOMPARE(GuiFixture::ShownTexts(), QStringList{mensagem + GuiFixture::Trailer()});
        auto *field = s.find<QLineEdit>("edtCodBar");
        QCOMPARE(field->text(), etiqueta); // stays for the operator, selected
        QCOMPARE(field->selectedText(), etiqueta);
        QCOMPARE(s.text("txtUltimaEtiqueta"), QString()); // nothing recorded, nothing shown
        QCOMPARE(s.registrada(), antes);
        // The server's count still equals the count taken before the read; int() turns the stored
        // double into a count.
        QCOMPARE(movimentosNoServidor(ordem), int(antes));
        QVERIFY(!s.form->Dados().tMovimentoEntrada.UpdatesPending());

        // The next scan replaces the refused code instead of being appended to it.
        Screen::settle();
        // The whole refused code was selected, so the typed keys overwrite it rather than extend
        // it.
        QTest::keyClicks(field, QStringLiteral("10010005"));
        QCOMPARE(field->text(), QStringLiteral("10010005"));
    }

    // "Estornar Ultimo" reverses the last label this terminal recorded on the open order,
    // after a question naming it; without one it says so.
    void reverseLastRecorded_data()
    {
        QTest::addColumn<QString>("lida");
        QTest::addColumn<int>("resposta");
        QTest::addColumn<QStringList>("mostrados");
        QTest::addColumn<int>("noServidor");
        // The question names the last label and its weight; after Yes, the server is back to the
        // seed's two movements.
        QTest::newRow("yes") << "10010005" << int(QMessageBox::Yes)
                             << QStringList{"Estornar a etiqueta 10010005 (95,640 Kg)?",
                                            "Etiqueta estornada com sucesso!"}
                             << 2;
        // Answering No shows only the question and keeps the label, leaving three movements on the
        // server.
        QTest::newRow("no") << "10010005" << int(QMessageBox::No)
                            << QStringList{"Estornar a etiqueta 10010005 (95,640 Kg)?"} << 3;
        // The two seeded labels were not recorded by this terminal in this visit, so there is
        // nothing to reverse. Only the notice is shown, with no question, and the server keeps its
        // two.
        QTest::newRow("none recorded in this visit")
            << QString() << int(QMessageBox::Yes)
            << QStringList{"Nenhuma etiqueta registrada por este terminal nesta Ordem de Produção para estornar."} << 2;
    }
    void reverseLastRecorded()
    {
        QFETCH(QString, lida);
        QFETCH(int, resposta);
        QFETCH(QStringList, mostrados);
        QFETCH(int, noServidor);
        Plant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.openOrder(47);
        // The none row reads no label, so nothing is recorded in this visit.
        if (!lida.isEmpty())
            s.read("edtCodBar", lida);
        // The answer is scripted before the menu is used, so the question asked by the reversal
        // returns it without waiting for a click.
        TDialogService::ScriptAnswer(QMessageBox::StandardButton(resposta));
        s.click("btnEntradaAcao");
        s.click("lbiMenuEstornaUltimo");
        QCOMPARE(GuiFixture::ShownTexts(), mostrados);
        QCOMPARE(movimentosNoServidor(47), noServidor);
        // The screen's count follows the server's in each row.
        QCOMPARE(s.registrada(), double(noServidor));
        // The menu item stays enabled after each outcome, so it can be used again.
        QVERIFY(s.find("lbiMenuEstornaUltimo")->isEnabled());
        // The last-label field is cleared only when a label was actually reversed. Otherwise it
        // shows what was read, which is empty in the none row.
        const bool estornada = resposta == QMessageBox::Yes && !lida.isEmpty();
        QCOMPARE(s.text("txtUltimaEtiqueta"), estornada ? QString() : lida);
    }

    // Back on the list from an order, its progress counts the labels read meanwhile.
    void returnToListRefreshesProgress()
    {
        Plant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.openOrder(47);
        s.read("edtCodBar", QStringLiteral("10010005"));
        // Going back to the list must recompute the order's progress from the label just read.
        s.click("btnEntradaVoltar");
        QCOMPARE(s.activeTab()->objectName(), QStringLiteral("tbMain"));
        const QAbstractItemModel *model = s.find<QListView>("lviProgramacaoEntrada")->model();
        // The seed's two labels plus this one give 3 of 10 and 30,0 %.
        QCOMPARE(model->index(0, 0).data(TListItemDelegate::Lines).toList().last().toStringList(),
                 QStringList({"3 de 10 peças", "30,0 %"}));
    }

    // A programming that fails to load shows its error, not "nothing programmed".
    void failedLoadShowsOnlyTheError()
    {
        // The simulator is told to fail the programming load with this message; the screen must
        // show it verbatim and nothing else.
        Plant plant({QStringLiteral("--fail"), QStringLiteral("TProducao.GetProgramacaoEntrada:Banco indisponível")});
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        QCOMPARE(GuiFixture::ShownTexts(), QStringList{QStringLiteral("Banco indisponível") + GuiFixture::Trailer()});
        QVERIFY(!s.find("labMsg")->isVisible());
    }

    // After a menu action the scanner's next read lands in the code field again.
    void focusBackInCodeFieldAfterMenu_data()
    {
        QTest::addColumn<QString>("acao");
        QTest::addColumn<QString>("impressora");
        // Refresh, with no printer set.
        QTest::newRow("refresh") << "lbiMenuAtualizaDados"
                                 << "";
        // Print with no printer selected ends in the no-printer notice.
        QTest::newRow("print, refused") << "lbiMenuImprimeEtiqueta"
                                        << "";
        // Print with a printer set sends the label.
        QTest::newRow("print, sent") << "lbiMenuImprimeEtiqueta"
                                     << "ZEBRA-SIM";
        // Reverse last, with nothing read in this visit, ends in its notice.
        QTest::newRow("reverse last, none") << "lbiMenuEstornaUltimo"
                                            << "";
    }
    void focusBackInCodeFieldAfterMenu()
    {
        QFETCH(QString, acao);
        QFETCH(QString, impressora);
        Plant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        // The printer is set before the screen is built.
        ParamGlobal->ImpressoraPallet = impressora;
        Screen s;
        // Focus only goes to a widget of an active window, so the test waits for the host to
        // become active first.
        QVERIFY(QTest::qWaitForWindowActive(&s.host));
        s.openOrder(47);
        // Focus is moved away first, so the final check proves the action returned it to the code
        // field.
        s.find("lviProgramacaoEntrada")->setFocus();
        s.click("btnEntradaAcao");
        s.click(acao.toLatin1().constData());
        // The texts each action shows are checked in other tests; here they are only drained.
        GuiFixture::ShownTexts();
        // QTRY_VERIFY polls, so focus may be set after the action's dialogs have closed.
        QTRY_VERIFY(s.find("edtCodBar")->hasFocus());
    }

    void labelWithoutLotParameterTakesProgramming_data()
    {
        QTest::addColumn<QString>("etiqueta");
        QTest::addColumn<int>("parametro");
        // A label whose lot parameter is zero gets the programming's 801.
        QTest::newRow("zero") << "10010009" << 801;
        // A label with an empty lot parameter also gets 801.
        QTest::newRow("empty") << "10010010" << 801;
        // A label with its own parameter keeps 701.
        QTest::newRow("label's own") << "10010004" << 701;
    }
    void labelWithoutLotParameterTakesProgramming()
    {
        QFETCH(QString, etiqueta);
        QFETCH(int, parametro);
        Plant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.openOrder(47);
        s.read("edtCodBar", etiqueta);
        QCOMPARE(GuiFixture::ShownTexts(), QStringList());
        TFDMemTable &m = s.form->Dados().tMovimentoEntrada;
        QVERIFY(m.Locate(QStringLiteral("ETIQUETA_RASTREABILIDADE"), etiqueta));
        QCOMPARE(m.FieldByName(u"ID_PARAMETRO_LOTE").AsInteger(), parametro);
    }

    // A refused send is dropped with its message: the row leaves the table, nothing waits to go
    // out with the next label.
    void failedSendIsDropped()
    {
        // Every ApplyChanges call is failed with the table-lock message, so no label can be
        // stored.
        Plant plant(
            {QStringLiteral("--fail"), QStringLiteral("TProducao.ApplyChanges:Tabela PESAGEM_DESOSSA bloqueada")});
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.openOrder(47);
        s.read("edtCodBar", QStringLiteral("10010003"));
        QCOMPARE(GuiFixture::ShownTexts(),
                 QStringList{QStringLiteral("Tabela PESAGEM_DESOSSA bloqueada") + GuiFixture::Trailer()});
        TFDMemTable &m = s.form->Dados().tMovimentoEntrada;
        QVERIFY(!m.UpdatesPending());
        // Only the seed's two movements remain; the refused row was removed from the table.
        QCOMPARE(m.RecordCount(), 2);
        QCOMPARE(s.registrada(), 2.0);
        QCOMPARE(s.text("txtProgressoPecas"), QStringLiteral("2/10 >> 8"));
        // The refused code stays in the field.
        QCOMPARE(s.find<QLineEdit>("edtCodBar")->text(), QStringLiteral("10010003"));
        QCOMPARE(s.text("txtUltimaEtiqueta"), QString()); // not recorded: not shown as the last label
        QCOMPARE(movimentosNoServidor(47), 2);
    }

    // The label stays in the input after a failed send; reading it again once the server
    // is back sends the pending movement, it does not record the label a second time.
    void rereadAfterFailedSendRecordsOnce()
    {
        Plant plant(
            {QStringLiteral("--fail"), QStringLiteral("TProducao.ApplyChanges:Tabela PESAGEM_DESOSSA bloqueada")});
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        // A second simulator without the failure stands ready for when the server accepts changes
        // again.
        SimProcess recovered;
        QVERIFY2(recovered.start(), qPrintable(recovered.errorText()));
        Screen s;
        s.openOrder(47);
        s.read("edtCodBar", QStringLiteral("10010003"));
        QCOMPARE(GuiFixture::ShownTexts(),
                 QStringList{QStringLiteral("Tabela PESAGEM_DESOSSA bloqueada") + GuiFixture::Trailer()});
        QCOMPARE(s.find<QLineEdit>("edtCodBar")->text(), QStringLiteral("10010003"));

        // The server accepts changes again (same seed, reached on another port).
        ClientModuleProducao()->SetConnectionSettings(QStringLiteral("127.0.0.1"), recovered.httpPort(),
                                                      QStringLiteral("DEMO"), QStringLiteral("demo"), false, false);
        // Return resubmits the code still in the field.
        QTest::keyClick(s.find("edtCodBar"), Qt::Key_Return);
        Screen::settle();
        QCOMPARE(GuiFixture::ShownTexts(), QStringList());
        TFDMemTable &m = s.form->Dados().tMovimentoEntrada;
        QVERIFY(!m.UpdatesPending());
        // One new row reaches the table and the server, not two.
        QCOMPARE(m.RecordCount(), 3);
        QCOMPARE(movimentosNoServidor(47), 3);
        QCOMPARE(s.registrada(), 3.0);
        QCOMPARE(s.text("txtProgressoPecas"), QStringLiteral("3/10 >> 7"));
        QCOMPARE(s.find<QLineEdit>("edtCodBar")->text(), QString());
    }

    // The server stored the movement and its answer was lost: the label counts once, the
    // operator is told it was recorded, and the summary agrees with the server.
    void lostAnswerRecordsOnce()
    {
        // The simulator stores the ApplyChanges changes but drops the answer to the client.
        Plant plant({QStringLiteral("--lose-response"), QStringLiteral("TProducao.ApplyChanges:1")});
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.openOrder(47);
        s.read("edtCodBar", QStringLiteral("10010003"));
        // This notice has no trailer appended, unlike the error texts, and states that the label
        // counts.
        QCOMPARE(
            GuiFixture::ShownTexts(),
            QStringList{QStringLiteral("A resposta do servidor se perdeu, mas a etiqueta 10010003 foi registrada.")});
        QCOMPARE(movimentosNoServidor(47), 3);
        QCOMPARE(s.registrada(), 3.0);
        QCOMPARE(s.text("txtProgressoPecas"), QStringLiteral("3/10 >> 7"));
        QCOMPARE(s.text("txtUltimaEtiqueta"), QStringLiteral("10010003"));
        QCOMPARE(s.find<QLineEdit>("edtCodBar")->text(), QString());
        // Nothing is left pending, so the next label is not sent together with a copy of this one.
        QVERIFY(!s.form->Dados().tMovimentoEntrada.UpdatesPending());

        // The next label is sent as usual.
        s.read("edtCodBar", QStringLiteral("10010004"));
        QVERIFY(GuiFixture::ShownTexts().isEmpty());
        // The next label is sent as usual: the server's count rises from 3 to 4.
        QCOMPARE(movimentosNoServidor(47), 4);
    }

    // A recorded label is counted from what was sent: the order's movements are not read
    // back, so a server that cannot list them now does not hold up the next label.
    void recordedWithoutReadingTheOrderBack()
    {
        // The first read of the movements opens the order; no label needs a second one.
        Plant plant({QStringLiteral("--fail-nth"), QStringLiteral("TProducao.GetMovimentoEntrada:2:Banco ocupado")});
        // The simulator fails only the second GetMovimentoEntrada call with "Banco ocupado".
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.openOrder(47);
        s.read("edtCodBar", QStringLiteral("10010003"));
        QCOMPARE(GuiFixture::ShownTexts(), QStringList());
        QCOMPARE(s.find<QLineEdit>("edtCodBar")->text(), QString());
        QCOMPARE(s.text("txtUltimaEtiqueta"), QStringLiteral("10010003"));
        QCOMPARE(s.text("txtProgressoPecas"), QStringLiteral("3/10 >> 7"));
        // The weight is the same as in addLabelRecordsAndCounts, computed without reading the
        // movements back.
        QCOMPARE(s.text("txtPesoRegistrado"), QStringLiteral("297,450 Kg"));
        // The second read of the movements is the one that fails: this one.
        QVERIFY_THROWS_EXCEPTION(Exception, movimentosNoServidor(47));
        // The third read succeeds again, and the server holds the three movements.
        QCOMPARE(movimentosNoServidor(47), 3);
    }

    void reversalFoundAndNotFound()
    {
        Plant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.openOrder(47);
        s.click("btnEntradaAcao");
        // The action button opens the menu view; choosing the reversal item opens the reversal
        // tab.
        QVERIFY(s.find("mviMenuAcao")->isVisible());
        s.click("lbiMenuEstornaEtiqueta");
        QCOMPARE(s.activeTab()->objectName(), QStringLiteral("tbEstorno"));
        // Reversal stays disabled until a label of this order is found.
        QVERIFY(!s.find("btnEstornar")->isEnabled());

        // An unknown code shows the not-found notice, with no trailer appended, and keeps the
        // button disabled.
        s.read("edtCodBarEstorno", QStringLiteral("99999999"));
        QCOMPARE(
            GuiFixture::ShownTexts(),
            QStringList{QStringLiteral("Etiqueta não localizada nesta Ordem de Produção para realizar o estorno!")});
        QVERIFY(!s.find("btnEstornar")->isEnabled());

        // A seeded label of order 47 is found silently. Its code, product and weight move to the
        // detail fields, and the input is emptied.
        s.read("edtCodBarEstorno", QStringLiteral("10010001"));
        QVERIFY(GuiFixture::ShownTexts().isEmpty());
        QVERIFY(s.find("btnEstornar")->isEnabled());
        QCOMPARE(s.text("txtEstornoEtiqueta"), QStringLiteral("10010001"));
        QCOMPARE(s.text("txtEstornoProduto"), QStringLiteral("1001-DIANTEIRO BOVINO COM OSSO"));
        QCOMPARE(s.text("txtEstornoPeso"), QStringLiteral("98,45 Kg"));
        QCOMPARE(s.find<QLineEdit>("edtCodBarEstorno")->text(), QString());

        s.click("btnEstornar");
        QCOMPARE(GuiFixture::ShownTexts(), QStringList{QStringLiteral("Etiqueta estornada com sucesso!")});
        QVERIFY(!s.find("btnEstornar")->isEnabled());
        QCOMPARE(s.text("txtEstornoEtiqueta"), QString());
        // After the reversal, order 47 keeps one of its two seeded labels, both on the screen and
        // on the server.
        QCOMPARE(s.registrada(), 1.0);
        QCOMPARE(movimentosNoServidor(47), 1);
    }

    // A label read during the visit gets its server id back, so it can be reversed at once.
    void labelAddedNowCanBeReversed()
    {
        Plant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.openOrder(47);
        // The label read in this visit can be reversed right away.
        s.read("edtCodBar", QStringLiteral("10010005"));
        s.click("btnEntradaAcao");
        s.click("lbiMenuEstornaEtiqueta");
        s.read("edtCodBarEstorno", QStringLiteral("10010005"));
        s.click("btnEstornar");
        QCOMPARE(GuiFixture::ShownTexts(), QStringList{QStringLiteral("Etiqueta estornada com sucesso!")});
        // The server is back to the seed's two movements.
        QCOMPARE(movimentosNoServidor(47), 2);
        s.click("btnEstornoVoltar");
        QCOMPARE(s.activeTab()->objectName(), QStringLiteral("tbEntradaProducao"));
        // Returning to the entry tab shows the reduced progress, 2/10 again.
        QCOMPARE(s.text("txtProgressoPecas"), QStringLiteral("2/10 >> 8"));
    }

    void printOrderLabel_data()
    {
        QTest::addColumn<int>("linha");
        QTest::addColumn<QString>("empresa");
        QTest::addColumn<int>("ordem");
        QTest::addColumn<QString>("impressora");
        QTest::addColumn<QString>("aviso");
        QTest::addColumn<bool>("impresso");
        QTest::newRow("line not allowed to print")
            << 4 << "2" << 60 << "ZEBRA-SIM"
            << "Operação não permitida! Linha de Produção 4-DESOSSA SERRA não configuda para Imprimir Etiqueta da OP!"
            << false;
        // With no printer chosen, printing stops at a notice.
        QTest::newRow("no printer chosen") << 1 << "1" << 47 << ""
                                           << "Impressora padrão não foi selecionada" << false;
        // Printed by the server: the operator is told where it went.
        QTest::newRow("printed by the server") << 1 << "1" << 47 << "ZEBRA-SIM"
                                               << "Etiqueta da OP enviada para a impressora ZEBRA-SIM." << true;
    }
    void printOrderLabel()
    {
        QFETCH(int, linha);
        QFETCH(QString, empresa);
        QFETCH(int, ordem);
        QFETCH(QString, impressora);
        QFETCH(QString, aviso);
        QFETCH(bool, impresso);
        Plant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        // Line, company and printer are set before the screen is built.
        ParamGlobal->IDLinhaProducao = linha;
        ParamGlobal->Empresa = empresa;
        ParamGlobal->ImpressoraPallet = impressora;
        Screen s;
        s.openOrder(ordem);
        s.click("btnEntradaAcao");
        s.click("lbiMenuImprimeEtiqueta");
        // Choosing a menu item closes the menu view.
        QVERIFY(!s.find("mviMenuAcao")->isVisible());
        QCOMPARE(GuiFixture::ShownTexts(), QStringList{aviso});
        // The Plant's labels directory receives printed labels; exactly one file exists when
        // printing went through.
        const QStringList labels = QDir(plant.labels.path()).entryList(QDir::Files);
        QCOMPARE(labels.size(), impresso ? 1 : 0);
        if (!labels.isEmpty()) { // the order's layout, keyed by the selected order
            QFile label(QDir(plant.labels.path()).filePath(labels.first()));
            QVERIFY(label.open(QIODevice::ReadOnly));
            // The file must carry the ZPL field ^FD...^FS with "OP" followed by the order number.
            QVERIFY(label.readAll().contains("^FDOP " + QByteArray::number(ordem) + "^FS"));
        }
    }

    // The printer choice opens where the screen shows its auxiliary screens (the drawer on a
    // desktop, the container page on a handheld) and closes back onto the entry.
    void printerChoiceOpensAndReturns_data()
    {
        QTest::addColumn<bool>("desktop");
        // On a desktop, the printer choice opens in the drawer.
        QTest::newRow("desktop: drawer") << true;
        // On a handheld, it opens as the container page.
        QTest::newRow("handheld: container page") << false;
    }
    void printerChoiceOpensAndReturns()
    {
        QFETCH(bool, desktop);
        Plant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        // The screen is built under the chosen form factor. The setting is restored to desktop
        // right afterwards, yet the handheld row still sees the container page, because the screen
        // took the setting when it was built.
        FormFactor::SetDesktop(desktop);
        Screen s;
        FormFactor::SetDesktop(true);
        s.openOrder(47);
        s.click("btnEntradaAcao");
        s.click("lbiMenuSelecionaImpressora");
        // The printer choice is the form's active auxiliary form while it is open.
        QVERIFY(s.form->ActiveForm());
        QWidget *lista = s.find("lboImpressoras");
        // The list may show after a delay, so the test polls for it.
        QTRY_VERIFY(lista->isVisible());
        if (desktop)
            QCOMPARE(s.activeTab()->objectName(), QStringLiteral("tbEntradaProducao"));
        else
            QCOMPARE(s.activeTab(), s.form->tbContainer());
        // Closing the auxiliary form returns to the entry tab in both layouts.
        s.form->ActiveForm()->CloseForm();
        QCOMPARE(s.activeTab()->objectName(), QStringLiteral("tbEntradaProducao"));
        QTRY_VERIFY(!lista->isVisible());
    }

    void screenshots_data()
    {
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<QSize>("size");
        // Each row sets the host size and form factor for one set of screenshots.
        QTest::newRow("desktop") << true << QSize(1024, 700);
        QTest::newRow("desktop-1280") << true << QSize(1280, 800);
        QTest::newRow("handheld") << false << QSize(400, 720);
    }
    void screenshots()
    {
        QFETCH(bool, desktop);
        QFETCH(QSize, size);
        Plant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        // As in printerChoiceOpensAndReturns, the form factor only needs to hold while the screen
        // is built.
        FormFactor::SetDesktop(desktop);
        Screen s;
        FormFactor::SetDesktop(true);
        s.host.resize(size);
        // Files are named from the data tag, such as "entrada-handheld-tbMain.png".
        const QString prefix =
            GuiFixture::ScreenshotPath(QStringLiteral("entrada-%1-").arg(QLatin1String(QTest::currentDataTag())));
        // Each grab settles first, so the picture shows the state after pending work.
        auto grab = [&](const char *name) {
            Screen::settle();
            QVERIFY(s.host.grab().save(prefix + QLatin1String(name) + QStringLiteral(".png")));
        };
        grab("tbMain");
        s.openOrder(47);
        // One label is recorded, then another is typed without Enter, so the entry shot shows both
        // a recorded label and text in the field.
        s.read("edtCodBar", QStringLiteral("10010003"));
        QTest::keyClicks(s.find("edtCodBar"), QStringLiteral("10010004"));
        grab("tbEntradaProducao");
        s.click("btnEntradaAcao");
        grab("mviMenuAcao");
        s.click("lbiMenuEstornaEtiqueta");
        // A seeded label is looked up, so the reversal shot shows its details.
        s.read("edtCodBarEstorno", QStringLiteral("10010002"));
        grab("tbEstorno");
        s.click("btnEstornoVoltar");
        s.click("lbiEntradaRegistrada");
        grab("tbEtiquetasLidas");
        // Texts shown along the way are drained, with their result ignored.
        GuiFixture::ShownTexts();
    }
};

int main(int argc, char **argv)
{
    // The application object must exist before the test object and its widgets.
    TApplication app(argc, argv);
    // qExec runs the private slots in order, calling init before each test and each data row.
    TestEntradaProducao test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_entradaproducao.moc"
