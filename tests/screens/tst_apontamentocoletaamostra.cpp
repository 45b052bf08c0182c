// The sample-collection screen driven offscreen against planta-sim (seed/80-coletaamostra.sql):
// pre-labels 880001 (sample, not collected), 880002 (collected by OPERADOR), 880003 (collected,
// box label TST880003), 880004 (sample of yesterday's lot) and 880005 (not a sample).

#include "app/FormFactor.h"
#include "app/MDAppForm.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/Dialogs.h"
#include "production/ParamGlobal.h"
#include "screens/apontamentocoletaamostra/ApontamentoColetaAmostraDados.h"
#include "screens/apontamentocoletaamostra/FormApontamentoColetaAmostra.h"
#include "server/ClientModule.h"
#include "tests/common/GuiFixture.h"
#include "tests/common/ScreenFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

namespace {
// Builds a 19-digit label code: "200", then the product padded to six digits, then the id padded
// to ten. For example, codBar(880001) is 2000110010000880001.
QString codBar(qint64 id, int produto = 11001)
{
    return QStringLiteral("200%1%2").arg(produto, 6, 10, QLatin1Char('0')).arg(id, 10, 10, QLatin1Char('0'));
}

// The sample-collection screen and its steps.
class Screen : public ScreenFixture<TFormApontamentoColetaAmostra>
{
public:
    using ScreenFixture::ScreenFixture;
    // A function key on the label field.
    void key(Qt::Key key)
    {
        // Settling before and after the key lets pending events finish, and lets the screen's
        // response complete before the test looks.
        GuiFixture::Settle();
        QTest::keyClick(find("edtEtiquetaApontamento"), key);
        GuiFixture::Settle();
    }
    // The name of the tab in front.
    QString activeTab() const { return ScreenFixture::activeTab()->objectName(); }
};

// A pre-label as the server holds it now.
void preEtiquetaNoServidor(qint64 id, TFDMemTable &into)
{
    // Reads the row from the server rather than from the screen's table, so checks see what was
    // stored. Locate leaves into on that row for FieldByName.
    ClientModuleProducao()->LoadTable(
        into, ClientModuleProducao()->ProducaoClient()->GetPreEtiqueta(double(id), 0, 0, QString()));
    QVERIFY(into.Locate(QStringLiteral("ID_PRE_ETIQUETA"), double(id)));
}
} // namespace

class TestApontamentoColetaAmostra : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { GuiFixture::SetUp(); }
    // Each test starts with no recorded dialogs, so ShownTexts reports only what that test caused.
    void init() { TDialogService::TakeShown(); }

    // The rows expect the trailing ten characters, after blanks are trimmed, to give the id. A
    // code whose id part is not all digits, or that is too short, gives 0.
    void idFromBarcode_data()
    {
        QTest::addColumn<QString>("codBar");
        QTest::addColumn<qint64>("id");
        QTest::newRow("pre-label") << codBar(880001) << qint64(880001);
        QTest::newRow("letters in the id") << "200011001000088000A" << qint64(0);
        QTest::newRow("shorter than ten") << "200011001" << qint64(0);
        QTest::newRow("blanks around") << "  " + codBar(42) + " " << qint64(42);
    }
    void idFromBarcode()
    {
        QFETCH(QString, codBar);
        QFETCH(qint64, id);
        QCOMPARE(TApontamentoColetaAmostraDados::IdDaEtiqueta(codBar), id);
    }

    void headingAndEmptyDetails()
    {
        // Each test starts its own planta-sim with the seeded data, so one test's writes never
        // reach another; errorText explains a failed start.
        Plant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        QCOMPARE(s.text("txtLinhaProducao"), QStringLiteral("DESOSSA BOVINOS"));
        QCOMPARE(s.text("txtDataProducao"), QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));
        QVERIFY(!s.enabled("btnSalvaApontamentoColeta"));
        QCOMPARE(s.text("txtProduto"), QString());
        // Opening the screen shows no dialog.
        QVERIFY(GuiFixture::ShownTexts().isEmpty());
    }

    // The collection look-up reports 880004, a sample from another day's lot, simply as not
    // located.
    void collectionRefusals_data()
    {
        QTest::addColumn<QString>("etiqueta");
        QTest::addColumn<QString>("aviso");
        QTest::newRow("id not digits") << "200011001000088000A"
                                       << "Atenção! Etiqueta Inválida!";
        QTest::newRow("unknown") << codBar(889999) << "Pré Etiqueta não localizada.";
        QTest::newRow("another day's lot") << codBar(880004, 11002) << "Pré Etiqueta não localizada.";
        QTest::newRow("not a sample")
            << codBar(880005) << "Etiqueta Inválida! A mesma não foi separada para Amostra no Controle de Lote.";
    }
    void collectionRefusals()
    {
        QFETCH(QString, etiqueta);
        QFETCH(QString, aviso);
        Plant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.read("edtEtiquetaApontamento", etiqueta);
        // Error boxes end with GuiFixture::Trailer(). A refusal also clears the field and every
        // detail.
        QCOMPARE(GuiFixture::ShownTexts(), QStringList{aviso + GuiFixture::Trailer()}); // an error box
        QVERIFY(!s.enabled("btnSalvaApontamentoColeta"));
        QCOMPARE(s.find<QLineEdit>("edtEtiquetaApontamento")->text(), QString());
        QCOMPARE(s.text("txtProduto"), QString());
        s.key(Qt::Key_F5); // nothing found: nothing to confirm
        QVERIFY(GuiFixture::ShownTexts().isEmpty());
    }

    void emptyInputSearchButton()
    {
        Plant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        // The button is enabled by hand so the click reaches the screen's own check for an empty
        // code.
        s.find<QPushButton>("btnLocalizaEtiquetaApontamento")->setEnabled(true);
        s.click("btnLocalizaEtiquetaApontamento");
        QCOMPARE(GuiFixture::ShownTexts(),
                 QStringList{QStringLiteral("Atenção! É obrigatório informar o Código de Barra da Pré Etiqueta.") +
                             GuiFixture::Trailer()});
    }

    void collectRecordsDateAndUser()
    {
        Plant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        // 880001 is a sample not yet collected, so its details fill and the save button turns on
        // without any dialog.
        s.read("edtEtiquetaApontamento", codBar(880001));
        QVERIFY(GuiFixture::ShownTexts().isEmpty());
        QCOMPARE(s.text("txtProduto"), QStringLiteral("1001 - DIANTEIRO BOVINO COM OSSO"));
        QCOMPARE(s.text("txtLoteProducao"), QStringLiteral("LT4401"));
        QCOMPARE(s.text("txtSequencia"), QStringLiteral("003"));
        QCOMPARE(s.text("txtOrdemProducao"), QStringLiteral("501"));
        QCOMPARE(s.text("txtCodBarPreEtiqueta"), codBar(880001));
        QCOMPARE(s.text("txtUsuarioSeparacao"), QStringLiteral("QUALIDADE"));
        QVERIFY(s.enabled("btnSalvaApontamentoColeta"));
        // Going one second back tolerates a stored time cut to whole seconds.
        const QDateTime antes = QDateTime::currentDateTime().addSecs(-1);
        // F5 on the label field confirms the collection, as the save button does.
        s.key(Qt::Key_F5);
        QVERIFY(GuiFixture::ShownTexts().isEmpty()); // no success message
        QVERIFY(!s.enabled("btnSalvaApontamentoColeta"));
        QCOMPARE(s.text("txtProduto"), QString());
        QCOMPARE(s.find<QLineEdit>("edtEtiquetaApontamento")->text(), QString());
        TFDMemTable stored(QStringLiteral("tPreEtiqueta"));
        preEtiquetaNoServidor(880001, stored);
        // The server row carries the logged-in user DEMO, a fresh date and no cancellation, while
        // the other fields keep their values.
        QCOMPARE(stored.FieldByName(u"USUARIO_COLETA_AMOSTRA").AsString(), QStringLiteral("DEMO"));
        QVERIFY(stored.FieldByName(u"DATA_COLETA_AMOSTRA").AsDateTime() >= antes);
        QVERIFY(stored.FieldByName(u"USER_CANCELAMENTO_COLETA").IsNull());
        QCOMPARE(stored.FieldByName(u"PESO_LIQUIDO").AsFloat(), 18.25); // the rest as it was
    }

    // A scanner types the next code straight after a look-up, found or refused: it replaces
    // the field, on both tabs, so the next pre-label is the one looked up and stamped.
    void nextScanReplacesTheField_data()
    {
        QTest::addColumn<bool>("estorno");
        QTest::addColumn<QString>("primeira");
        QTest::newRow("collection, found") << false << codBar(880001);
        QTest::newRow("collection, refused") << false << codBar(880005);
        QTest::newRow("reversal, found") << true << codBar(880002);
        // 880001 is refused on the reversal tab because it was never collected; 880005 is refused
        // for collection because it is not a sample.
        QTest::newRow("reversal, refused") << true << codBar(880001);
    }
    void nextScanReplacesTheField()
    {
        QFETCH(bool, estorno);
        QFETCH(QString, primeira);
        Plant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        if (estorno)
            s.click("btnEstornarMenu");
        const char *campo = estorno ? "edtCodBarEstorno" : "edtEtiquetaApontamento";
        s.read(campo, primeira);
        // Discards the first look-up's dialog, if any, so the check below sees only what the
        // second scan causes.
        GuiFixture::ShownTexts();
        // The scanner's keys, with no tap in between.
        auto *field = s.find<QLineEdit>(campo);
        // Focus comes back to the field after the look-up, so it is polled before the scanner's
        // keys are typed.
        QTRY_VERIFY(field->hasFocus());
        // 880003 suits both tabs: it is a collected sample that can be reversed, and looking it up
        // for collection raises no dialog.
        QTest::keyClicks(field, codBar(880003));
        QCOMPARE(field->text(), codBar(880003));
        QTest::keyClick(field, Qt::Key_Return);
        GuiFixture::Settle();
        QVERIFY(GuiFixture::ShownTexts().isEmpty());
        QCOMPARE(s.text(estorno ? "txtEstornoCodBarPreEtiqueta" : "txtCodBarPreEtiqueta"), codBar(880003));
        QVERIFY(s.enabled(estorno ? "btnEstornar" : "btnSalvaApontamentoColeta"));
    }

    void collectedAgainAsks_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void collectedAgainAsks()
    {
        QFETCH(bool, yes);
        Plant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        // 880002 was collected by OPERADOR at 07:05:09 today in the seed, so saving it again asks
        // before overwriting.
        s.read("edtEtiquetaApontamento", codBar(880002));
        // The answer is queued before the click that raises the question.
        TDialogService::ScriptAnswer(yes ? QMessageBox::Yes : QMessageBox::No);
        s.click("btnSalvaApontamentoColeta");
        const QString quando =
            QDateTime(QDate::currentDate(), QTime(7, 5, 9)).toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
        // A question carries no trailer, unlike an error box, and either answer clears the screen.
        QCOMPARE(GuiFixture::ShownTexts(),
                 QStringList{QStringLiteral("Atenção! Essa etiqueta já foi registrada em %1 por OPERADOR.\n"
                                            "Deseja atualizar o apontamento?")
                                 .arg(quando)});
        QVERIFY(!s.enabled("btnSalvaApontamentoColeta"));
        QCOMPARE(s.text("txtProduto"), QString());
        TFDMemTable stored(QStringLiteral("tPreEtiqueta"));
        preEtiquetaNoServidor(880002, stored);
        QCOMPARE(stored.FieldByName(u"USUARIO_COLETA_AMOSTRA").AsString(),
                 yes ? QStringLiteral("DEMO") : QStringLiteral("OPERADOR"));
    }

    // A failed send is cancelled on the terminal: confirming again is not taken for a
    // collection the server never received.
    void failedCollectionLeavesServerState()
    {
        // --fail makes the server's ApplyChanges refuse with the given message, and nothing is
        // stored.
        Plant plant({QStringLiteral("--fail"), QStringLiteral("TProducao.ApplyChanges:Tabela PRE_ETIQUETA bloqueada")});
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.read("edtEtiquetaApontamento", codBar(880001));
        s.click("btnSalvaApontamentoColeta");
        QCOMPARE(GuiFixture::ShownTexts(),
                 QStringList{QStringLiteral("Falha ao confirmar Apontamento!\nErro(Tabela PRE_ETIQUETA bloqueada)") +
                             GuiFixture::Trailer()});
        // The local table keeps no pending change and no collection user, matching what the server
        // holds.
        const TFDMemTable &p = s.form->Dados().tPreEtiqueta;
        QVERIFY(!p.UpdatesPending());
        QVERIFY(p.FieldByName(u"USUARIO_COLETA_AMOSTRA").IsNull());
        QVERIFY(s.enabled("btnSalvaApontamentoColeta"));
        s.click("btnSalvaApontamentoColeta"); // no question about a collection that never was
        const QStringList again = GuiFixture::ShownTexts();
        // The second click fails the same way instead of asking whether to overwrite.
        QCOMPARE(again.size(), 1);
        QVERIFY(again.first().startsWith(QStringLiteral("Falha ao confirmar Apontamento!")));
    }

    // The answer is lost after the server stored the collection: the screen shows the stored
    // collection, and confirming again asks about it.
    void lostAnswerShowsStoredCollection()
    {
        // --fail-after stores the change, then fails the answer with the given message.
        Plant plant(
            {QStringLiteral("--fail-after"), QStringLiteral("TProducao.ApplyChanges:Tempo de espera esgotado")});
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.read("edtEtiquetaApontamento", codBar(880001));
        s.click("btnSalvaApontamentoColeta");
        QCOMPARE(GuiFixture::ShownTexts(),
                 QStringList{QStringLiteral("Falha ao confirmar Apontamento!\nErro(Tempo de espera esgotado)") +
                             GuiFixture::Trailer()});
        const TFDMemTable &p = s.form->Dados().tPreEtiqueta;
        QVERIFY(!p.UpdatesPending());
        // The screen holds DEMO as the stored collector, so a second confirmation counts as
        // collecting again.
        QCOMPARE(p.FieldByName(u"USUARIO_COLETA_AMOSTRA").AsString(), QStringLiteral("DEMO"));
        // No keeps the stored collection; only the question's text is checked.
        TDialogService::ScriptAnswer(QMessageBox::No);
        s.click("btnSalvaApontamentoColeta");
        const QStringList again = GuiFixture::ShownTexts();
        QCOMPARE(again.size(), 1);
        QVERIFY2(again.first().startsWith(QStringLiteral("Atenção! Essa etiqueta já foi registrada em ")),
                 qPrintable(again.first()));
        QVERIFY(again.first().contains(QStringLiteral(" por DEMO.")));
    }

    void reversalRefusals_data()
    {
        QTest::addColumn<QString>("etiqueta");
        QTest::addColumn<QString>("aviso");
        // The id part 000000000X is not all digits, and a four-character code is too short to hold
        // an id.
        QTest::newRow("id 0") << "200011001000000000X"
                              << "Atenção! Etiqueta Inválida!";
        QTest::newRow("short") << "2000"
                               << "Atenção! Etiqueta Inválida!";
        QTest::newRow("not a sample")
            << codBar(880005) << "Etiqueta Inválida! A mesma não foi separada para Amostra no Controle de Lote.";
        // The reversal names the lot LT4402 and yesterday's date for 880004, where the collection
        // look-up only said not located.
        QTest::newRow("never collected") << codBar(880001)
                                         << "Etiqueta Inválida! A mesma não foi Apontada na Coleta de Amostra.";
        QTest::newRow("another day's lot")
            << codBar(880004, 11002)
            << QStringLiteral(
                   "Atenção! Etiqueta pertence ao Lote LT4402 da Data Produção %1. Verifique a Data Produção selecionada!")
                   .arg(QDate::currentDate().addDays(-1).toString(QStringLiteral("dd/MM/yyyy")));
    }
    void reversalRefusals()
    {
        QFETCH(QString, etiqueta);
        QFETCH(QString, aviso);
        Plant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        // btnEstornarMenu brings the reversal tab to the front before its field is read.
        s.click("btnEstornarMenu");
        QCOMPARE(s.activeTab(), QStringLiteral("tbEstorno"));
        s.read("edtCodBarEstorno", etiqueta);
        QCOMPARE(GuiFixture::ShownTexts(), QStringList{aviso + GuiFixture::Trailer()}); // an error box
        QVERIFY(!s.enabled("btnEstornar"));
        QCOMPARE(s.text("txtEstornoProduto"), QString());
    }

    void reversalUndoesCollection_data()
    {
        QTest::addColumn<qint64>("id");
        QTest::addColumn<bool>("caixa");
        QTest::addColumn<bool>("yes");
        // 880002 has no box label, so its reversal asks nothing and its yes column only picks the
        // expected result. 880003 has box label TST880003 and asks first.
        QTest::newRow("no box label") << qint64(880002) << false << true;
        QTest::newRow("box label, yes") << qint64(880003) << true << true;
        QTest::newRow("box label, no") << qint64(880003) << true << false;
    }
    void reversalUndoesCollection()
    {
        QFETCH(qint64, id);
        QFETCH(bool, caixa);
        QFETCH(bool, yes);
        Plant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        Screen s;
        s.click("btnEstornarMenu");
        s.read("edtCodBarEstorno", codBar(id));
        QVERIFY(GuiFixture::ShownTexts().isEmpty());
        // Both seeded collections were made by OPERADOR.
        QCOMPARE(s.text("txtEstornoUsuarioColeta"), QStringLiteral("OPERADOR"));
        QVERIFY(s.enabled("btnEstornar"));
        if (caixa) // only the box label asks
            TDialogService::ScriptAnswer(yes ? QMessageBox::Yes : QMessageBox::No);
        s.click("btnEstornar");
        QCOMPARE(
            GuiFixture::ShownTexts(),
            caixa ? QStringList{QStringLiteral("Etiqueta Testeira TST880003 já gerada para esta Pré-Etiqueta! Deseja "
                                               "realmente desfazer o apontamento da Coleta de Amostra?")}
                  : QStringList());
        QVERIFY(!s.enabled("btnEstornar"));
        QCOMPARE(s.text("txtEstornoProduto"), QString());
        TFDMemTable stored(QStringLiteral("tPreEtiqueta"));
        preEtiquetaNoServidor(id, stored);
        // A confirmed reversal clears the collection user and date, then stamps the cancellation
        // with DEMO and a date. A declined one leaves OPERADOR as collector.
        if (yes) {
            QVERIFY(stored.FieldByName(u"USUARIO_COLETA_AMOSTRA").IsNull());
            QVERIFY(stored.FieldByName(u"DATA_COLETA_AMOSTRA").IsNull());
            QCOMPARE(stored.FieldByName(u"USER_CANCELAMENTO_COLETA").AsString(), QStringLiteral("DEMO"));
            QVERIFY(!stored.FieldByName(u"DATA_CANCELAMENTO_COLETA").IsNull());
        } else {
            QCOMPARE(stored.FieldByName(u"USUARIO_COLETA_AMOSTRA").AsString(), QStringLiteral("OPERADOR"));
        }
        // Button3 leaves the reversal tab for the main one.
        s.click("Button3");
        QCOMPARE(s.activeTab(), QStringLiteral("tbMain"));
    }

    // A 19-digit label code shows whole in both code fields, on a desktop as on a handheld:
    // its first digit in sight with the cursor at the end (where a scan leaves it), its last
    // with the cursor at the start; the look-up buttons stay in reach.
    void labelCodeShowsWhole_data()
    {
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<QSize>("size");
        QTest::newRow("desktop 1280x800") << true << QSize(1280, 800);
        QTest::newRow("handheld 480x800") << false << QSize(480, 800);
        QTest::newRow("handheld 360x640") << false << QSize(360, 640);
    }
    void labelCodeShowsWhole()
    {
        QFETCH(bool, desktop);
        QFETCH(QSize, size);
        Plant plant;
        QVERIFY2(plant.start(), qPrintable(plant.sim.errorText()));
        // The form factor is set only around the screen's construction and then restored to
        // desktop for the tests that follow.
        FormFactor::SetDesktop(desktop);
        Screen s(size);
        FormFactor::SetDesktop(true);
        s.find<QLineEdit>("edtEtiquetaApontamento")->setText(codBar(880001));
        // An empty result means the code showed whole with the cursor at both ends and the look-up
        // button in reach; otherwise it describes what failed.
        const QString apontamento = s.codeNotShownWhole("edtEtiquetaApontamento", "btnLocalizaEtiquetaApontamento");
        QVERIFY2(apontamento.isEmpty(), qPrintable(apontamento));
        // On a handheld the reversal entry is reached through btnFerramentas.
        if (!desktop)
            s.click("btnFerramentas");
        s.click("btnEstornarMenu");
        GuiFixture::Settle();
        s.find<QLineEdit>("edtCodBarEstorno")->setText(codBar(880003));
        const QString estorno = s.codeNotShownWhole("edtCodBarEstorno", "btnlocalizaEtiquetaEstorno");
        QVERIFY2(estorno.isEmpty(), qPrintable(estorno));
        // Takes any dialog the look-ups raised.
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
        // The data tag names the files, for example coleta-handheld-360-tbMain.png.
        const QString prefix =
            GuiFixture::ScreenshotPath(QStringLiteral("coleta-%1-").arg(QLatin1String(QTest::currentDataTag())));
        // Each grab settles first, so the picture includes the screen's response to the last step.
        auto grab = [&](const char *name) {
            GuiFixture::Settle();
            QVERIFY(s.host.grab().save(prefix + QLatin1String(name) + QStringLiteral(".png")));
        };
        s.read("edtEtiquetaApontamento", codBar(880001));
        grab("tbMain");
        if (!desktop) {
            s.click("btnFerramentas");
            grab("mviMenuAcao");
        }
        s.click("btnEstornarMenu");
        s.read("edtCodBarEstorno", codBar(880003));
        grab("tbEstorno");
        GuiFixture::ShownTexts();
    }
};

int main(int argc, char **argv)
{
    // The test runs under a TApplication rather than the plain application QTEST_MAIN would
    // create.
    TApplication app(argc, argv);
    TestApontamentoColetaAmostra test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_apontamentocoletaamostra.moc"
