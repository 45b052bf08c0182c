// The bone-in production screen driven offscreen against planta-sim
// (seed/90-producaocarnecomosso.sql): line 3 / process 4, storeroom 12, today's orders 81
// and 82. Origin labels: 2001xxxx (one mix, one derived), 2002xxxx (five mixes, among them
// "V" 22, "T" 23 and 25 with one derived), 2003xxxx (one mix, three derived), 20090001
// (no mix); 20029999 was consumed by order 81.

#include "app/MDAppForm.h"
#include "app/forms/FormPesquisa.h"
#include "platform/widgets/Dialogs.h"
#include "platform/widgets/MultiView.h"
#include "production/ParamGlobal.h"
#include "production/ScreenWorker.h"
#include "production/WriteJournal.h"
#include "scale/WeighingStation.h"
#include "screens/producaocarnecomosso/FormProducaoCarneComOsso.h"
#include "screens/producaocarnecomosso/ProducaoCarneComOssoDados.h"
#include "tests/common/GuiFixture.h"
#include "tests/common/ScreenFixture.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {
// The bone-in context: line 3, process 4, its production storeroom 12.
void contextoCarneComOsso()
{
    ParamGlobal->IDLinhaProducao = 3;
    ParamGlobal->IDProcesso = 4;
    ParamGlobal->Codigo_AlmoxarifadoLP = 12;
    ParamGlobal->IDEnderecoAlmoxarifadoLP = 121;
    ParamGlobal->IdLayoutEtqEntradaDesossa = 8;
}

// planta-sim with the working context set to the bone-in line.
class BoneInPlant : public Plant
{
public:
    using Plant::Plant;
    bool start()
    {
        if (!Plant::start())
            return false;
        contextoCarneComOsso();
        return true;
    }
};

// ... with an empty scale driven by the test (`weight`), the simulator's printer and the demo
// terminal's scale parameters.
class ScalePlant : public BoneInPlant
{
public:
    explicit ScalePlant(const QStringList &extra = {})
        : BoneInPlant(QStringList{QStringLiteral("--scale-weight"), QStringLiteral("0"),
                                  QStringLiteral("--scale-interval"), QStringLiteral("50")} +
                      extra)
    { }
    ~ScalePlant() { qunsetenv("COMPUTERNAME"); }
    bool start()
    {
        if (!BoneInPlant::start())
            return false;
        declarePrinter();
        qputenv("COMPUTERNAME", "TERMINAL-DEMO");
        return true;
    }
};

// The bone-in production screen and its steps.
class Screen : public ScreenFixture<TFormProducaoCarneComOsso>
{
public:
    using ScreenFixture::ScreenFixture;
    // The first order's production tab with the storage address chosen.
    void emProducao()
    {
        produzir();
        chooseAddress();
    }
    // Order summary of the first order, then its production tab.
    void produzir()
    {
        clickRow("lviProducaoCCO", 0);
        QCOMPARE_EQ(activeTab()->objectName(), QStringLiteral("tbOP"));
        click("lbiProduzir");
    }
    // Picks a row of the list open in the drawer.
    void pick(const QString &text)
    {
        settle();
        auto *pesquisa = qobject_cast<TFormPesquisa *>(form->ActiveForm());
        QVERIFY(pesquisa);
        auto *view = pesquisa->LayoutClient()->findChild<QListView *>(QStringLiteral("lviPesquisa"));
        for (int row = 0; row < view->model()->rowCount(); ++row) {
            if (view->model()->index(row, 0).data().toString() == text) {
                pesquisa->lviPesquisaItemClick(view->model()->index(row, 0));
                settle();
                return;
            }
        }
        QFAIL(qPrintable(QStringLiteral("%1 not listed").arg(text)));
    }
    void chooseAddress()
    {
        click("lbiEnderecamento");
        pick(QStringLiteral("CÂMARA 04 - PALLETS CORTES"));
    }
    void read(const QString &label) { ScreenFixture::read("edCodBarOrigem", label); }
};

// The weighing opens once per reading: going back from it leaves the production tab in
// front, no page change after it, and nothing in the screen that could open the weighing
// again by itself later (a repeating timer, or a timer of the form's own).
void backFromTheWeighingStaysBack(Screen &s)
{
    QSignalSpy paginas(s.form->TabControlClient(), &QStackedWidget::currentChanged);
    s.click("btnPesagemVoltar");
    s.settle();
    QCOMPARE(s.activeTab()->objectName(), QStringLiteral("tbProducao"));
    for (const QList<QVariant> &pagina : paginas)
        QCOMPARE(s.form->TabControlClient()->widget(pagina.first().toInt())->objectName(),
                 QStringLiteral("tbProducao"));
    QStringList repetidos;
    for (const QTimer *timer : s.form->findChildren<QTimer *>())
        if (timer->isActive() && !timer->isSingleShot())
            repetidos << QString::fromLatin1(timer->parent()->metaObject()->className());
    QCOMPARE(repetidos, QStringList());
    QCOMPARE(QAbstractEventDispatcher::instance()->registeredTimers(s.form).size(), 0);
}

int chamadas(const QString &logFile, const QString &metodo)
{
    QFile file(logFile);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return QString::fromUtf8(file.readAll()).count(metodo);
}
} // namespace

class TestProducaoCarneComOsso : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { GuiFixture::SetUp(); }
    void init()
    {
        TDialogService::TakeShown();
        // Each case with a journal of writes of its own.
        WriteJournal::InstallTerminal(std::make_unique<WriteJournal>(QString(), QStringLiteral("TERMINAL-TESTE")));
    }

    void orderListAndItsEmptyText()
    {
        BoneInPlant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        ParamGlobal->DataProgramacao = QDate::currentDate().addDays(7);
        Screen s;
        QVERIFY(s.find("labMsg")->isVisible());
        QCOMPARE(s.text("labMsg"), QStringLiteral("Não existem programações de entrada disponíveis"));
        ParamGlobal->DataProgramacao = QDate::currentDate();
        s.click("btnAtualizar");
        QVERIFY(!s.find("labMsg")->isVisible());
        QCOMPARE(s.find<QListView>("lviProducaoCCO")->model()->rowCount(), 2);
        s.clickRow("lviProducaoCCO", 1);
        QCOMPARE(s.activeTab()->objectName(), QStringLiteral("tbOP"));
        QCOMPARE(s.text("labOP"), QStringLiteral("O.P. 82"));
        QCOMPARE(s.text("txtSituacaoOP"), QStringLiteral("PROGRAMADA"));
        QVERIFY(GuiFixture::ShownTexts().isEmpty());
    }

    void withoutStoreroomNoOrderOpens()
    {
        BoneInPlant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        ParamGlobal->Codigo_AlmoxarifadoLP = 0;
        Screen s;
        s.clickRow("lviProducaoCCO", 0);
        QCOMPARE(s.activeTab()->objectName(), QStringLiteral("tbMain"));
        QCOMPARE(GuiFixture::ShownTexts(),
                 QStringList{"É necessário informar o Almoxarifado de Produção no cadastro da "
                             "Linha de Produção!"});
    }

    // Mode "Única": one label, the field closed until "Desfazer"; the address comes first.
    void singleModeReadingAndUndo()
    {
        BoneInPlant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.produzir();
        s.read(QStringLiteral("20030001"));
        QCOMPARE(GuiFixture::ShownTexts(), QStringList{"É necessário informar o \"Endereçamento\"!"});
        s.chooseAddress();
        QCOMPARE(s.text("txtEnderecamento"), QStringLiteral("CÂMARA 04 - PALLETS CORTES"));
        s.read(QStringLiteral("20030001"));
        QVERIFY(GuiFixture::ShownTexts().isEmpty());
        QVERIFY(s.text("txtLeituraOrigem").startsWith(QStringLiteral("20030001  2003  ")));
        QVERIFY(s.text("txtLeituraOrigem").contains(QStringLiteral("COSTELA BOVINA INTEIRA")));
        QCOMPARE(s.text("txtMixCortes"), QStringLiteral("COSTELA - TRÊS CORTES"));
        QCOMPARE(s.find<QListView>("lviDerivados")->model()->rowCount(), 3);
        QVERIFY(!s.enabled("edCodBarOrigem"));
        QVERIFY(!s.enabled("btnModoMultiplas"));
        QVERIFY(!s.enabled("btnProducaoVoltar"));
        QVERIFY(s.enabled("btnDesfazer"));
        QVERIFY(!s.enabled("btnConfirmar"));

        TDialogService::ScriptAnswer(QMessageBox::No);
        s.click("btnDesfazer");
        QCOMPARE(GuiFixture::ShownTexts(), QStringList{"Deseja cancelar a operação atual?"});
        QVERIFY(!s.enabled("edCodBarOrigem"));
        TDialogService::ScriptAnswer(QMessageBox::Yes);
        s.click("btnDesfazer");
        QCOMPARE(GuiFixture::ShownTexts(), QStringList{"Deseja cancelar a operação atual?"});
        QVERIFY(s.enabled("edCodBarOrigem"));
        QVERIFY(!s.enabled("btnDesfazer"));
        QCOMPARE(s.dados().QuantidadeLeituras(), 0);
        QCOMPARE(s.text("txtLeituraOrigem"), QString());
    }

    // Modes "Multiplas" and "Gancheira": several labels; the refusals of a further one.
    void pluralModes_data()
    {
        QTest::addColumn<QString>("modo");
        QTest::addColumn<QStringList>("etiquetas");
        QTest::addColumn<QStringList>("mostrados");
        QTest::addColumn<int>("leituras");
        QTest::newRow("two labels") << "btnModoMultiplas" << QStringList{"20020001", "20020002"} << QStringList() << 2;
        QTest::newRow("same label twice") << "btnModoGancheira" << QStringList{"20020001", "20020001"}
                                          << QStringList{"Essa etiqueta já foi lida nessa O.P.!"} << 1;
        QTest::newRow("first label without mix")
            << "btnModoMultiplas" << QStringList{"20090001"}
            << QStringList{"O Produto da etiqueta não possui Mix de Cortes nesta O.P.!"} << 0;
    }
    void pluralModes()
    {
        QFETCH(QString, modo);
        QFETCH(QStringList, etiquetas);
        QFETCH(QStringList, mostrados);
        QFETCH(int, leituras);
        BoneInPlant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.emProducao();
        s.click(modo.toLatin1().constData());
        QVERIFY(s.find("lbiLeiuras")->isVisible());
        for (const QString &etiqueta : etiquetas)
            s.read(etiqueta);
        QCOMPARE(GuiFixture::ShownTexts(), mostrados);
        QCOMPARE(s.dados().QuantidadeLeituras(), leituras);
        QCOMPARE(s.text("txtLeituras"), QString::number(leituras) + QStringLiteral("  ›"));
        QVERIFY(s.enabled("edCodBarOrigem")); // further labels may come
        QCOMPARE(s.find<QLineEdit>("edCodBarOrigem")->text(), QString());
    }

    // The server returns no label for an unknown or consumed code: nothing is said, no
    // reading, the field ready for the next label.
    void labelNotReturnedAddsNothing_data()
    {
        QTest::addColumn<QString>("etiqueta");
        QTest::newRow("unknown") << "99999999";
        QTest::newRow("consumed") << "20029999";
    }
    void labelNotReturnedAddsNothing()
    {
        QFETCH(QString, etiqueta);
        BoneInPlant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.emProducao();
        s.read(etiqueta);
        QCOMPARE(GuiFixture::ShownTexts(), QStringList());
        QCOMPARE(s.dados().QuantidadeLeituras(), 0);
        QVERIFY(s.enabled("edCodBarOrigem"));
        QVERIFY(s.enabled("btnModoMultiplas"));
        QVERIFY(!s.enabled("btnDesfazer"));
        QVERIFY(!s.enabled("lbiMixCortes"));
        QCOMPARE(s.text("txtLeituraOrigem"), QString());
        // Mode "Única": the code stays, selected, so the next scan replaces it.
        auto *campo = s.find<QLineEdit>("edCodBarOrigem");
        QTRY_COMPARE(campo->selectedText(), etiqueta);
    }

    // One mix with one derived product: chosen and its weighing opened once per reading.
    void singleMixSingleDerivedOpensOnce()
    {
        BoneInPlant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.emProducao();
        s.read(QStringLiteral("20010001"));
        QCOMPARE(s.text("txtMixCortes"), QStringLiteral("DIANTEIRO - PALETA INTEIRA"));
        QVERIFY(!s.drawerOpen());
        QCOMPARE(s.activeTab()->objectName(), QStringLiteral("tbPesagem"));
        QCOMPARE(s.text("txtProdutoPesagem"), QStringLiteral("3101"));
        backFromTheWeighingStaysBack(s);
        QVERIFY(GuiFixture::ShownTexts().isEmpty());
    }

    // A mix with one derived product picked in the list opens its weighing once when the
    // list closes; a refusal there comes as one box, never again by itself.
    void pickedMixOpensItsOnlyProductOnce()
    {
        BoneInPlant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.emProducao();
        s.read(QStringLiteral("20020001"));
        QCOMPARE(s.text("txtMixCortes"), QStringLiteral("TRASEIRO - TRÊS CORTES"));
        QVERIFY(GuiFixture::ShownTexts().isEmpty());
        s.click("lbiMixCortes");
        QVERIFY(s.drawerOpen());
        // Half of 480 would cut the mixes' names: the list keeps 320 px.
        QCOMPARE(s.form->LayoutClient()->findChild<TMultiView *>(QStringLiteral("MultiViewSearch"))->DrawerWidth(),
                 320);
        s.pick(QStringLiteral("TRASEIRO - PEÇA INTEIRA"));
        QVERIFY(!s.drawerOpen());
        QCOMPARE(s.text("txtMixCortes"), QStringLiteral("TRASEIRO - PEÇA INTEIRA"));
        QCOMPARE(s.find<QListView>("lviDerivados")->model()->rowCount(), 1);
        QCOMPARE(s.activeTab()->objectName(), QStringLiteral("tbPesagem"));
        backFromTheWeighingStaysBack(s);
        QVERIFY(GuiFixture::ShownTexts().isEmpty());
    }

    // Form "V": the panel shows, and "Confirmar" waits for a reading of the new piece.
    void virtualMixWaitsForTheScale()
    {
        BoneInPlant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.emProducao();
        s.read(QStringLiteral("20020002"));
        s.click("lbiMixCortes");
        s.pick(QStringLiteral("TRASEIRO - PESAGEM VIRTUAL"));
        QVERIFY(s.find("lbiBalanca")->isVisible());
        QVERIFY(!s.find("lbiPesoLiquido")->isVisible());
        QCOMPARE(s.dados().PesoDerivado(1), QStringLiteral("33,30 %"));
        QVERIFY(!s.enabled("btnConfirmar"));
        QCOMPARE(s.dados().PesagemEtiqueta.tara, 1.5);
    }

    // Form "V" with the plant's TCP scale (on a desktop too): the panel shows the live
    // weight, and "Confirmar" opens once a stable reading of the piece came in.
    void virtualMixWeighsOnTheTcpScale()
    {
        BoneInPlant plant(QStringList{QStringLiteral("--scale-script"), QStringLiteral("62.1:600s"),
                                      QStringLiteral("--scale-interval"), QStringLiteral("50")});
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        qputenv("COMPUTERNAME", "TERMINAL-DEMO");
        const auto semNome = qScopeGuard([] { qunsetenv("COMPUTERNAME"); });
        Screen s;
        s.emProducao();
        s.read(QStringLiteral("20020009"));
        s.click("lbiMixCortes");
        s.pick(QStringLiteral("TRASEIRO - PESAGEM VIRTUAL"));
        QTRY_VERIFY_WITH_TIMEOUT(s.enabled("btnConfirmar"), 8000);
        QCOMPARE(s.dados().PesagemEtiqueta.pesoAbate, 62.1);
        QCOMPARE(s.dados().PesagemEtiqueta.peso, 62.1 - 1.5);
        QVERIFY(s.find("lbiBalanca")->isVisible());
        QVERIFY(GuiFixture::ShownTexts().isEmpty());
    }

    // Form "T": confirmable at once; pressed twice, one production on the server, its new
    // boxes at the printer, and the tab back to idle with the same mix.
    void labelWeightMixConfirmsOnce()
    {
        const QString log = QDir::temp().filePath(QStringLiteral("cco-t.log"));
        QFile::remove(log);
        BoneInPlant plant(QStringList{QStringLiteral("--request-log"), log});
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        plant.declarePrinter();
        Screen s;
        s.emProducao();
        s.read(QStringLiteral("20020003"));
        s.click("lbiMixCortes");
        s.pick(QStringLiteral("TRASEIRO - DEZ CORTES"));
        QVERIFY(s.find("lbiPesoLiquido")->isVisible());
        QCOMPARE(s.text("txtPesoLiquido"), QStringLiteral("60,625 Kg"));
        QVERIFY(s.enabled("btnConfirmar"));
        s.find<QPushButton>("btnConfirmar")->click();
        QTest::keyClick(s.find("lviDerivados"), Qt::Key_F5);
        s.find<QPushButton>("btnConfirmar")->click();
        QTRY_COMPARE_WITH_TIMEOUT(s.dados().QuantidadeLeituras(), 0, 10000);
        s.settle();
        QCOMPARE(GuiFixture::ShownTexts(), QStringList());
        // One movement, ten boxes, ten quartering rows.
        QCOMPARE(chamadas(log, QStringLiteral("ApplyChanges")), 21);
        QCOMPARE(chamadas(log, QStringLiteral("GetEtiquetaProdutoConferencia")), 1);
        QTRY_COMPARE_WITH_TIMEOUT(plant.printed().size(), 6, 5000);
        QCOMPARE(s.text("txtMixCortes"), QStringLiteral("TRASEIRO - DEZ CORTES"));
        QVERIFY(!s.enabled("btnConfirmar"));
    }

    // Form "B" on the scale: each cut is captured on the weighing tab only once the scale
    // came back to empty after the previous cut, then the production is confirmed.
    void weighedCutsWaitForTheEmptyScale()
    {
        const QString log = QDir::temp().filePath(QStringLiteral("cco-b.log"));
        QFile::remove(log);
        ScalePlant plant(QStringList{QStringLiteral("--request-log"), log});
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.emProducao();
        s.read(QStringLiteral("20020002"));
        QCOMPARE(s.text("txtMixCortes"), QStringLiteral("TRASEIRO - TRÊS CORTES"));
        auto *capturar = s.find<QPushButton>("btnCapturarPeso");

        // Trolley tare of the order items: 0.650 kg.
        const QStringList pesos{QStringLiteral("5.200"), QStringLiteral("7.000"), QStringLiteral("3.150")};
        const QStringList liquidos{QStringLiteral("4,550 Kg"), QStringLiteral("6,350 Kg"), QStringLiteral("2,500 Kg")};
        for (int corte = 0; corte < 3; ++corte) {
            s.clickRow("lviDerivados", corte);
            QCOMPARE(s.activeTab()->objectName(), QStringLiteral("tbPesagem"));
            if (corte > 0) {
                // The previous cut is still on the scale: nothing to capture, F5 included.
                QVERIFY(GuiFixture::WaitReadings(s.form->Estacao(), pesos[corte - 1], 3));
                QVERIFY(!capturar->isEnabled());
                QTest::keyClick(capturar, Qt::Key_F5);
                s.settle();
                QCOMPARE(s.activeTab()->objectName(), QStringLiteral("tbPesagem"));
                plant.weight(QStringLiteral("0"));
                QVERIFY(GuiFixture::WaitReadings(s.form->Estacao(), QStringLiteral("0")));
            }
            plant.weight(pesos[corte]);
            QTRY_VERIFY_WITH_TIMEOUT(capturar->isEnabled(), 5000);
            QTest::keyClick(capturar, Qt::Key_F5);
            s.settle();
            QCOMPARE(s.activeTab()->objectName(), QStringLiteral("tbProducao"));
            QCOMPARE(s.dados().PesoDerivado(corte + 1), liquidos[corte]);
        }
        QVERIFY(s.enabled("btnConfirmar"));
        QTest::keyClick(s.find("lviDerivados"), Qt::Key_F5);
        QTRY_COMPARE_WITH_TIMEOUT(s.dados().QuantidadeLeituras(), 0, 10000);
        s.settle();
        QCOMPARE(GuiFixture::ShownTexts(), QStringList());
        QCOMPARE(chamadas(log, QStringLiteral("ApplyChanges")), 7);
        // REUTILIZA_ETIQUETA 0, 0, 2: two labels, each with its product's layout.
        QTRY_COMPARE_WITH_TIMEOUT(plant.printed().size(), 2, 5000);
        const QStringList impressos = plant.printed();
        QVERIFY(impressos[0].contains(QLatin1String("CAIXA CORTES COM OSSO")));
        QVERIFY(impressos[1].contains(QLatin1String("CAIXA EXPORTACAO")));
    }

    // A confirmation whose quartering answer was lost: the screen says it is half-sent and
    // refuses new labels; back on the order list the notice names the keys, F5 there asks
    // before reversing the label (no read tells whether the row is stored) and, on yes, the
    // production is stored again from the same readings, once, without leaving the list.
    void halfSentConfirmationIsCompleted()
    {
        const QString log = QDir::temp().filePath(QStringLiteral("cco-meia.log"));
        QFile::remove(log);
        BoneInPlant plant(QStringList{QStringLiteral("--lose-response"), QStringLiteral("TProducao.ApplyChanges:3"),
                                      QStringLiteral("--request-log"), log});
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        plant.declarePrinter();
        Screen s;
        s.emProducao();
        s.read(QStringLiteral("20020005"));
        s.click("lbiMixCortes");
        s.pick(QStringLiteral("TRASEIRO - DEZ CORTES"));
        // The mix list had the focus: F5 reaches the screen once it closed.
        QTRY_VERIFY(s.form->LayoutClient()->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
        QTRY_VERIFY_WITH_TIMEOUT(s.find("labPendente")->isVisible(), 10000);
        s.settle();
        const QStringList erro = GuiFixture::ShownTexts();
        QCOMPARE(erro.size(), 1);
        QVERIFY2(erro.first().contains(QStringLiteral("gravada em parte")), qPrintable(erro.first()));
        QCOMPARE(s.find<QPushButton>("btnConfirmar")->text(), QStringLiteral("Concluir    F5"));
        QVERIFY(!s.enabled("edCodBarOrigem"));
        QVERIFY(plant.printed().isEmpty());

        // Back to the list: the notice is there, and no order opens meanwhile.
        s.click("btnProducaoVoltar");
        s.click("btnOPVoltar");
        QCOMPARE(s.activeTab()->objectName(), QStringLiteral("tbMain"));
        QVERIFY(s.find("labPendenteMain")->isVisible());
        QVERIFY(s.text("labPendenteMain").contains(QLatin1String("F5")));
        QVERIFY(s.text("labPendenteMain").contains(QLatin1String("20020005")));

        TDialogService::ScriptAnswer(QMessageBox::Yes);
        QTRY_VERIFY(s.form->LayoutClient()->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
        QTRY_VERIFY_WITH_TIMEOUT(!s.find("labPendenteMain")->isVisible(), 15000);
        s.settle();
        const QStringList pergunta = GuiFixture::ShownTexts();
        QCOMPARE(pergunta.size(), 1);
        QVERIFY2(pergunta.first().contains(QStringLiteral("Estornar a produção da etiqueta 20020005")),
                 qPrintable(pergunta.first()));
        QCOMPARE(s.activeTab()->objectName(), QStringLiteral("tbMain"));
        QTRY_COMPARE_WITH_TIMEOUT(plant.printed().size(), 6, 5000);
        // Movement, lot 1 and quartering 1 (its answer lost), reversed once, then all 21 rows.
        QCOMPARE(chamadas(log, QStringLiteral("estornaProducaoCCO")), 1);
        QCOMPARE(chamadas(log, QStringLiteral("ApplyChanges")), 24);
        QVERIFY(s.dados().EscritasPendentes().empty());
    }

    // F7 undoes a half-sent production from the summary: after the question naming its label,
    // what it stored is reversed, and the label can be read again.
    void halfSentProductionUndoneWithF7()
    {
        BoneInPlant plant(
            QStringList{QStringLiteral("--fail-nth"), QStringLiteral("TProducao.ApplyChanges:4:ORA-00060")});
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        plant.declarePrinter();
        Screen s;
        s.emProducao();
        s.read(QStringLiteral("20020021"));
        s.click("lbiMixCortes");
        s.pick(QStringLiteral("TRASEIRO - DEZ CORTES"));
        s.click("btnConfirmar");
        QTRY_VERIFY_WITH_TIMEOUT(s.find("labPendente")->isVisible(), 10000);
        s.settle();
        GuiFixture::ShownTexts();
        s.click("btnProducaoVoltar");
        QVERIFY(s.find("labPendenteOP")->isVisible());
        QVERIFY(s.text("labPendenteOP").contains(QLatin1String("F7")));
        TDialogService::ScriptAnswer(QMessageBox::Yes);
        QTRY_VERIFY(s.form->LayoutClient()->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F7);
        QTRY_VERIFY_WITH_TIMEOUT(!s.find("labPendenteOP")->isVisible(), 10000);
        s.settle();
        const QStringList pergunta = GuiFixture::ShownTexts();
        QCOMPARE(pergunta.size(), 1);
        QVERIFY(pergunta.first().contains(QLatin1String("20020021")));
        QVERIFY(pergunta.first().contains(QLatin1String("removidos")));
        QVERIFY(s.dados().EscritasPendentes().empty());
        s.click("lbiProduzir");
        s.read(QStringLiteral("20020021"));
        s.settle();
        QCOMPARE(GuiFixture::ShownTexts(), QStringList());
        QCOMPARE(s.dados().QuantidadeLeituras(), 1);
    }

    // Leaving the screen with a half-sent production asks first; the journal keeps it, and the
    // screen opened again offers it at once.
    void reopenedScreenOffersTheHalfSentProduction()
    {
        BoneInPlant plant(QStringList{QStringLiteral("--lose-response"), QStringLiteral("TProducao.ApplyChanges:1")});
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        plant.declarePrinter();
        {
            Screen s;
            s.emProducao();
            s.read(QStringLiteral("20020022"));
            s.click("lbiMixCortes");
            s.pick(QStringLiteral("TRASEIRO - DEZ CORTES"));
            s.click("btnConfirmar");
            QTRY_VERIFY_WITH_TIMEOUT(s.find("labPendente")->isVisible(), 10000);
            s.settle();
            GuiFixture::ShownTexts();
            s.click("btnProducaoVoltar");
            s.click("btnOPVoltar");
            TDialogService::ScriptAnswer(QMessageBox::No);
            s.find<QToolButton>("btnFechar")->click();
            s.settle();
            const QStringList pergunta = GuiFixture::ShownTexts();
            QCOMPARE(pergunta.size(), 1);
            QVERIFY(pergunta.first().contains(QLatin1String("Sair assim mesmo?")));
        }
        Screen reaberta;
        const QStringList aviso = GuiFixture::ShownTexts();
        QCOMPARE(aviso.size(), 1);
        QVERIFY2(aviso.first().contains(QLatin1String("20020022")), qPrintable(aviso.first()));
        QVERIFY(reaberta.find("labPendenteMain")->isVisible());
        QTRY_VERIFY(reaberta.form->LayoutClient()->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
        QTRY_VERIFY_WITH_TIMEOUT(!reaberta.find("labPendenteMain")->isVisible(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(plant.printed().size(), 6, 5000);
    }

    // Form "V": the origin piece weighed once on the panel is shared among the cuts; the
    // same piece is not confirmed again until the scale has been empty. Automatic weighing
    // never confirms a mix of form "T".
    void virtualMixRecordsOncePerPiece()
    {
        const QString log = QDir::temp().filePath(QStringLiteral("cco-v.log"));
        QFile::remove(log);
        ScalePlant plant(QStringList{QStringLiteral("--request-log"), log});
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.emProducao();
        s.read(QStringLiteral("20020015"));
        s.click("lbiMixCortes");
        s.pick(QStringLiteral("TRASEIRO - PESAGEM VIRTUAL"));
        plant.weight(QStringLiteral("62.100"));
        QTRY_VERIFY_WITH_TIMEOUT(s.enabled("btnConfirmar"), 8000);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
        QTRY_COMPARE_WITH_TIMEOUT(s.dados().QuantidadeLeituras(), 0, 10000);
        s.settle();
        QCOMPARE(GuiFixture::ShownTexts(), QStringList());
        QCOMPARE(chamadas(log, QStringLiteral("ApplyChanges")), 9); // movement, four boxes, four quartering rows
        QTRY_COMPARE_WITH_TIMEOUT(plant.printed().size(), 4, 5000);

        // The next piece: while the first is still on the scale nothing is confirmed.
        s.read(QStringLiteral("20020016"));
        s.click("lbiMixCortes");
        s.pick(QStringLiteral("TRASEIRO - PESAGEM VIRTUAL"));
        QVERIFY(GuiFixture::WaitReadings(s.form->Estacao(), QStringLiteral("62.100"), 3));
        QVERIFY(!s.enabled("btnConfirmar"));
        plant.weight(QStringLiteral("0"));
        QVERIFY(GuiFixture::WaitReadings(s.form->Estacao(), QStringLiteral("0")));
        plant.weight(QStringLiteral("58.000"));
        QTRY_VERIFY_WITH_TIMEOUT(s.enabled("btnConfirmar"), 8000);

        // A mix of form "T" with automatic weighing on: frames confirm nothing.
        TDialogService::ScriptAnswer(QMessageBox::Yes);
        s.click("btnDesfazer");
        GuiFixture::ShownTexts();
        s.read(QStringLiteral("20020017"));
        s.click("lbiMixCortes");
        s.pick(QStringLiteral("TRASEIRO - DEZ CORTES"));
        s.form->Estacao().SetAutomaticWeighing(true);
        plant.weight(QStringLiteral("0"));
        QVERIFY(GuiFixture::WaitReadings(s.form->Estacao(), QStringLiteral("0")));
        plant.weight(QStringLiteral("61.000"));
        // An automatic confirmation would start from a reading: once readings of the piece have
        // come and whatever they started has finished, nothing was written.
        QVERIFY(GuiFixture::WaitReadings(s.form->Estacao(), QStringLiteral("61.000"), 3));
        QTRY_VERIFY(s.form->Worker().Pending() == 0);
        QCOMPARE(chamadas(log, QStringLiteral("ApplyChanges")), 9);
        QCOMPARE(s.dados().QuantidadeLeituras(), 1);
    }

    // A half-sent virtual confirmation completed with "Concluir" leaves the piece recorded:
    // with the same piece still on the scale the next label cannot be confirmed.
    void completedVirtualConfirmationKeepsThePieceRecorded()
    {
        ScalePlant plant(QStringList{QStringLiteral("--lose-response"), QStringLiteral("TProducao.ApplyChanges:1")});
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.emProducao();
        s.read(QStringLiteral("20020010"));
        s.click("lbiMixCortes");
        s.pick(QStringLiteral("TRASEIRO - PESAGEM VIRTUAL"));
        plant.weight(QStringLiteral("60.500"));
        QTRY_VERIFY_WITH_TIMEOUT(s.enabled("btnConfirmar"), 8000);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
        QTRY_VERIFY_WITH_TIMEOUT(s.find("labPendente")->isVisible(), 10000);
        s.settle();
        GuiFixture::ShownTexts();
        QTRY_VERIFY(s.form->LayoutClient()->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
        QTRY_VERIFY_WITH_TIMEOUT(!s.find("labPendente")->isVisible(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(plant.printed().size(), 4, 5000);
        s.settle();
        QCOMPARE(GuiFixture::ShownTexts(), QStringList());

        s.read(QStringLiteral("20020011"));
        s.click("lbiMixCortes");
        s.pick(QStringLiteral("TRASEIRO - PESAGEM VIRTUAL"));
        QSignalSpy leituras(&s.form->Estacao(), &WeighingStation::readingChanged);
        QVERIFY(leituras.wait(3000));
        QVERIFY(leituras.wait(3000));
        QVERIFY(!s.form->Estacao().ConfirmationEnabled());
        QVERIFY(!s.enabled("btnConfirmar"));
    }

    // The pick lists by keyboard: Down and Enter pick the row as a tap does, Esc leaves the
    // choice as it was; either way the screen takes it and its keys act again.
    void pickListsByKeyboard()
    {
        BoneInPlant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.produzir();
        auto teclas = [&s](QList<Qt::Key> keys) {
            QTRY_VERIFY(s.drawerOpen());
            QTRY_VERIFY(QApplication::focusWidget());
            for (Qt::Key key : keys)
                QTest::keyClick(QApplication::focusWidget(), key);
            QTRY_VERIFY(!s.drawerOpen());
            s.settle();
            QTRY_VERIFY(s.form->LayoutClient()->isAncestorOf(QApplication::focusWidget()));
        };
        s.click("lbiEnderecamento");
        teclas({Qt::Key_Down, Qt::Key_Return});
        QVERIFY(!s.text("txtEnderecamento").isEmpty());
        QCOMPARE(s.text("txtEnderecamento"), s.dados().DescricaoEndereco());

        s.read(QStringLiteral("20020001"));
        s.click("lbiMixCortes");
        teclas({Qt::Key_Down, Qt::Key_Down, Qt::Key_Return});
        const QString escolhido = s.dados().DescricaoMix();
        QVERIFY(!escolhido.isEmpty());
        QCOMPARE(s.text("txtMixCortes"), escolhido);
        QVERIFY(s.dados().tDerivacaoProduto.Active());

        s.click("lbiMixCortes");
        teclas({Qt::Key_Down, Qt::Key_Escape});
        QCOMPARE(s.dados().DescricaoMix(), escolhido);
        QCOMPARE(s.text("txtMixCortes"), escolhido);
        QCOMPARE(GuiFixture::ShownTexts(), QStringList());
    }

    // After going back from the production tab to the summary, F8 and F10 act there.
    void summaryKeysAfterComingBack()
    {
        BoneInPlant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.emProducao();
        s.find("edCodBarOrigem")->setFocus();
        s.click("btnProducaoVoltar");
        QCOMPARE(s.activeTab()->objectName(), QStringLiteral("tbOP"));
        QTRY_VERIFY(s.form->LayoutClient()->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F8);
        QCOMPARE(s.activeTab()->objectName(), QStringLiteral("tbEstorno"));
    }

    // A pallet label and the box labels failing in one confirmation: one box tells both,
    // so nothing stacks over the screen to swallow the next key or scan.
    void oneWarningForEverythingAfterAConfirmation()
    {
        BoneInPlant plant(
            QStringList{QStringLiteral("--fail-nth"), QStringLiteral("TProducao.GetPalletEtiquetaZPL:1:sem layout"),
                        QStringLiteral("--fail-nth"), QStringLiteral("TProducao.ZPLEtiquetaOP_CCO:1:sem papel")});
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        plant.declarePrinter();
        Screen s;
        s.emProducao();
        s.read(QStringLiteral("20020008"));
        s.click("lbiMixCortes");
        s.pick(QStringLiteral("TRASEIRO - PALLET QUASE CHEIO"));
        s.click("btnConfirmar");
        QTRY_COMPARE_WITH_TIMEOUT(s.dados().QuantidadeLeituras(), 0, 10000);
        s.settle();
        const QStringList avisos = GuiFixture::ShownTexts();
        QCOMPARE(avisos.size(), 1);
        QVERIFY(avisos.first().contains(QLatin1String("Falha ao imprimir a etiqueta pallet")));
        QVERIFY(avisos.first().contains(QLatin1String("sem papel")));
        QVERIFY(s.find("btnReimprimir")->isVisible());
    }

    // Mode "Gancheira" with a mix of one cut: the hook-rail tare joins the trolley's, the
    // capture confirms at once and each piece gets half of the cut.
    void hookRailModeSharesTheCut()
    {
        ScalePlant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.emProducao();
        s.click("btnModoGancheira");
        s.read(QStringLiteral("20020018"));
        s.read(QStringLiteral("20020019"));
        s.click("lbiMixCortes");
        s.pick(QStringLiteral("TRASEIRO - PEÇA INTEIRA"));
        s.clickRow("lviDerivados", 0);
        QCOMPARE(s.activeTab()->objectName(), QStringLiteral("tbPesagem"));
        QVERIFY(s.enabled("lblTaraGancheira"));
        QCOMPARE(s.text("lbQuantidade"), QStringLiteral("2"));
        plant.weight(QStringLiteral("20.000"));
        QTRY_VERIFY_WITH_TIMEOUT(s.enabled("btnCapturarPeso"), 5000);
        QTest::keyClick(s.find("btnCapturarPeso"), Qt::Key_F5);
        QTRY_COMPARE_WITH_TIMEOUT(s.dados().QuantidadeLeituras(), 0, 10000);
        s.settle();
        QCOMPARE(GuiFixture::ShownTexts(), QStringList());
        // 20 kg less trolley 0.650 and hook rail 0.800, in two halves.
        QTRY_COMPARE_WITH_TIMEOUT(plant.printed().size(), 2, 5000);
        for (const QString &zpl : plant.printed())
            QVERIFY2(zpl.contains(QLatin1String("9,275 kg")), qPrintable(zpl));
    }

    // No printer chosen: one warning, before anything is written.
    void withoutPrinterNothingIsWritten()
    {
        const QString log = QDir::temp().filePath(QStringLiteral("cco-semimpressora.log"));
        QFile::remove(log);
        BoneInPlant plant(QStringList{QStringLiteral("--request-log"), log});
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.emProducao();
        s.read(QStringLiteral("20020006"));
        s.click("lbiMixCortes");
        s.pick(QStringLiteral("TRASEIRO - DEZ CORTES"));
        s.click("btnConfirmar");
        QTRY_VERIFY_WITH_TIMEOUT(s.enabled("btnConfirmar"), 10000);
        s.settle();
        QCOMPARE(GuiFixture::ShownTexts(), QStringList{"Impressora padrão não foi selecionada"});
        QCOMPARE(chamadas(log, QStringLiteral("ApplyChanges")), 0);
        QCOMPARE(s.dados().QuantidadeLeituras(), 1);
    }

    // A new pallet on request, from a palletised row: asked once, one pallet, the old one
    // labelled and closed.
    void newPalletOnRequest()
    {
        BoneInPlant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        plant.declarePrinter();
        Screen s;
        s.emProducao();
        s.read(QStringLiteral("20020007"));
        s.click("lbiMixCortes");
        s.pick(QStringLiteral("TRASEIRO - PALLET QUASE CHEIO"));
        TDialogService::ScriptAnswer(QMessageBox::Yes);
        auto *lista = s.find<QListView>("lviDerivados");
        const QPoint linha = lista->visualRect(lista->model()->index(0, 0)).center();
        QTest::mouseClick(lista->viewport(), Qt::LeftButton, {}, linha);
        QTest::mouseClick(lista->viewport(), Qt::LeftButton, {}, linha);
        // The first pallet the server's sequence hands out: no second one was made.
        QTRY_COMPARE_WITH_TIMEOUT(s.dados().tDerivacaoProduto.FieldByName(u"ID_PALLET").AsFloat(), 9501.0, 10000);
        s.settle();
        QCOMPARE(GuiFixture::ShownTexts(), QStringList{"Deseja criar novo pallet? O pallet atual será encerrado."});
        QTRY_COMPARE_WITH_TIMEOUT(plant.printed().size(), 1, 5000);
        QVERIFY(plant.printed().first().contains(QLatin1String("9002")));
        // The list was disabled while the server worked: the focus is back inside the screen.
        QTRY_VERIFY(s.form->LayoutClient()->isAncestorOf(QApplication::focusWidget()));
    }

    void reversalLookUp_data()
    {
        QTest::addColumn<QString>("etiqueta");
        QTest::addColumn<QStringList>("mostrados");
        QTest::addColumn<bool>("habilitado");
        QTest::newRow("found") << "20029999" << QStringList() << true;
        QTest::newRow("unknown") << "99999999" << QStringList{"Etiqueta não localizada na Ordem de Produção!"} << false;
        QTest::newRow("never consumed")
            << "20010004" << QStringList{"Etiqueta não localizada nesta Ordem de Produção para realizar o estorno!"}
            << false;
    }
    void reversalLookUp()
    {
        QFETCH(QString, etiqueta);
        QFETCH(QStringList, mostrados);
        QFETCH(bool, habilitado);
        BoneInPlant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.clickRow("lviProducaoCCO", 0);
        QTest::keyClick(s.find("lviPesagens"), Qt::Key_F8);
        s.settle();
        QCOMPARE(s.activeTab()->objectName(), QStringLiteral("tbEstorno"));
        QVERIFY(!s.enabled("btnEstornar"));
        auto *field = s.find<QLineEdit>("edtCodBarEstorno");
        field->setFocus();
        QTest::keyClicks(field, etiqueta);
        QTest::keyClick(field, Qt::Key_Return);
        s.settle();
        QCOMPARE(GuiFixture::ShownTexts(), mostrados);
        QCOMPARE(s.enabled("btnEstornar"), habilitado);
        QCOMPARE(s.text("txtEstornoEtiqueta"), habilitado ? etiqueta : QString());
        QCOMPARE(s.text("txtEstornoPeso"), habilitado ? QStringLiteral("60,250 Kg") : QString());
    }

    // Reached from the summary (no mix loaded): two presses, one question, one reversal on
    // the server, no error after it, back on the summary with its new figures.
    void reversalPressedTwiceReversesOnce()
    {
        const QString log = QDir::temp().filePath(QStringLiteral("cco-estorno.log"));
        QFile::remove(log);
        BoneInPlant plant(QStringList{QStringLiteral("--request-log"), log});
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.clickRow("lviProducaoCCO", 0);
        QCOMPARE(s.find<QListView>("lviPesagens")->model()->rowCount(), 2);
        s.click("btnOPAcao");
        s.click("lbiMenuEstornar");
        auto *field = s.find<QLineEdit>("edtCodBarEstorno");
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("20029999"));
        QTest::keyClick(field, Qt::Key_Return);
        s.settle();
        QVERIFY(s.enabled("btnEstornar"));

        TDialogService::ScriptAnswer(QMessageBox::Yes);
        auto *estornar = s.find<QPushButton>("btnEstornar");
        estornar->click();
        estornar->click();
        QTest::keyClick(field, Qt::Key_F5);
        s.settle();
        QCOMPARE(GuiFixture::ShownTexts(), QStringList{"Confirma o estorno da Etiqueta da Ordem de Produção?"});
        QCOMPARE(chamadas(log, QStringLiteral("estornaProducaoCCO")), 1);
        QCOMPARE(s.activeTab()->objectName(), QStringLiteral("tbOP"));
        QCOMPARE(s.find<QListView>("lviPesagens")->model()->rowCount(), 0);
        QVERIFY(s.form->FReset);
    }

    void reversalAnsweredNoKeepsTheLabel()
    {
        BoneInPlant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.clickRow("lviProducaoCCO", 0);
        s.click("btnOPAcao");
        s.click("lbiMenuEstornar");
        auto *field = s.find<QLineEdit>("edtCodBarEstorno");
        QTest::keyClicks(field, QStringLiteral("20029999"));
        QTest::keyClick(field, Qt::Key_Return);
        s.settle();
        TDialogService::ScriptAnswer(QMessageBox::No);
        s.click("btnEstornar");
        QCOMPARE(GuiFixture::ShownTexts(), QStringList{"Confirma o estorno da Etiqueta da Ordem de Produção?"});
        QVERIFY(s.enabled("btnEstornar"));
        QCOMPARE(s.text("txtEstornoEtiqueta"), QStringLiteral("20029999"));
        QCOMPARE(s.activeTab()->objectName(), QStringLiteral("tbEstorno"));
    }

    // Both sizes of a handheld: every page fits its width.
    void pagesFitTheScreen_data()
    {
        QTest::addColumn<QSize>("tamanho");
        QTest::newRow("480x800") << QSize(480, 800);
        QTest::newRow("360x640") << QSize(360, 640);
    }
    void pagesFitTheScreen()
    {
        QFETCH(QSize, tamanho);
        BoneInPlant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s(tamanho);
        s.emProducao();
        s.read(QStringLiteral("20020004"));
        s.click("lbiMixCortes");
        s.pick(QStringLiteral("TRASEIRO - PESO DA ETIQUETA PALETIZADO"));
        for (const char *page : {"tbMain", "tbOP", "tbProducao", "tbEstorno", "tbPesagem"}) {
            QWidget *p = s.find(page);
            s.form->TabControlClient()->setCurrentWidget(p);
            s.settle();
            QVERIFY2(p->minimumSizeHint().width() <= tamanho.width(), page);
            if (!qEnvironmentVariableIsEmpty("TP_SCREENSHOTS_DIR"))
                s.host.grab().save(GuiFixture::ScreenshotPath(
                    QStringLiteral("cco-%1-%2.png").arg(QLatin1String(page)).arg(tamanho.width())));
        }
        GuiFixture::ShownTexts();
    }
};

QTEST_MAIN(TestProducaoCarneComOsso)
#include "tst_producaocarnecomosso.moc"
