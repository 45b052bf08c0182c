// The production entry's rules without a window: handed their own working context and
// client module (not the process-wide ones), run against planta-sim. Links no widgets.

#include "platform/data/Exceptions.h"
#include "production/ParamGlobal.h"
#include "screens/entradaproducao/EntradaProducaoDados.h"
#include "server/ClientModule.h"
#include "tests/common/RulesPlant.h"
#include "tests/common/SimProcess.h"
#include "tests/screens/PlantaArquivo.h"

#include <QCoreApplication>
#include <QTest>

namespace {
// Returns the 1-based record number of the first programming row whose ID_ORDEM_PRODUCAO equals
// the order, or 0 when no row matches (an empty list also gives 0); the tests pass that number
// straight to AbrirProgramacao.
int ordemRow(const TEntradaProducaoDados &dados, int ordem)
{
    const TFDMemTable &lista = dados.lqListaProgramacaoEntrada.Table();
    // Record numbers run from 1 up to and including RecordCount, and the field's index is looked
    // up again for each record.
    for (int recNo = 1; recNo <= lista.RecordCount(); ++recNo) {
        if (lista.RecordValue(recNo, lista.FieldByName(u"ID_ORDEM_PRODUCAO").Index()).toInt() == ordem)
            return recNo;
    }
    return 0;
}

// The count the screen's summary shows for the open order, read as a float so it compares with
// values such as 2.0 + noServidor.
double registradas(const TEntradaProducaoDados &dados)
{
    return dados.lqEntradaProducao.FieldByName(u"quantidade_registrada").AsFloat();
}

// Counts the order's movements on the plant's own database, beside the server, so the check does
// not go through the client under test.
int naOrdem(const PlantaArquivo &planta, int ordem)
{
    return int(
        planta.conta(QStringLiteral("SELECT count(*) FROM PESAGEM_DESOSSA WHERE ID_ORDEM_PRODUCAO = ?1"), {ordem}));
}

// Counts the movements that carry one traceability label, read from the plant's database, not from
// the screen.
int daEtiqueta(const PlantaArquivo &planta, const QString &etiqueta)
{
    return int(planta.conta(QStringLiteral("SELECT count(*) FROM PESAGEM_DESOSSA WHERE ETIQUETA_RASTREABILIDADE = ?1"),
                            {etiqueta}));
}

// What a step raised, as the operator reads it; empty when it went through.
template <class Step> QString mensagem(Step &&step)
{
    // Only Exception, and whatever derives from it, is caught here; any other exception leaves
    // this helper and fails the test.
    try {
        step();
    } catch (const Exception &e) {
        return e.Message();
    }
    // An empty string means the step returned normally, so a row whose aviso is expected still
    // fails on `contains` when nothing was raised.
    return QString();
}
} // namespace

class TestEntradaProducaoDados : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs once for the whole class: the shared simulator serves the tests that take no fault
    // options, while the fault rows start a plant of their own.
    void initTestCase()
    {
        QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
        // The client module must be absent process-wide, so the rules can only reach the server
        // through the client passed to TEntradaProducaoDados.
        QVERIFY(!ClientModuleProducao()); // nothing process-wide: the rules use what they are handed
    }

    // Runs before each test, so every test gets a fresh client on the shared simulator, a fresh
    // context and a fresh journal, and nothing carries over from the previous test.
    void init()
    {
        m_cliente = RulesPlant::Cliente(m_sim);
        m_param = RulesPlant::Contexto(1, 1);
        // Each test gets its own journal for terminal "TERMINAL", so no write left pending by one
        // test is settled or sent by the next.
        WriteJournal::InstallTerminal(std::make_unique<WriteJournal>(QString(), QStringLiteral("TERMINAL")));
    }

    // Each write of the screen (a label recorded, a label reversed) whose answer is lost,
    // refused or late: the server holds the label's movement exactly once (or not at all when
    // refused), the screen counts what the server holds, nothing is left to go out with the
    // next label, and the next label is recorded alone.
    void eachWriteOnce_data()
    {
        QTest::addColumn<bool>("estorno");
        QTest::addColumn<QStringList>("falha");
        QTest::addColumn<QString>("aviso");
        // Server count for label 10010003 after the faulty step: 1 when the recording stands or
        // the reversal was refused, 0 when nothing was recorded or the reversal went through.
        QTest::addColumn<int>("noServidor"); // movements of 10010003 after the fault
        const QString perdida = QStringLiteral("--lose-response");
        const QString recusada = QStringLiteral("--fail-nth");
        const QString retida = QStringLiteral("--stall");
        const QString gravada =
            QStringLiteral("A resposta do servidor se perdeu, mas a etiqueta 10010003 foi registrada.");
        const QString estornada =
            QStringLiteral("A resposta do servidor se perdeu, mas o estorno da etiqueta 10010003 foi registrado.");
        const QString bloqueada = QStringLiteral("Tabela PESAGEM_DESOSSA bloqueada");
        // The fault hits the first ApplyChanges, which is the recording itself; the server keeps
        // the movement and only its answer is lost, so the screen must report it as recorded.
        QTest::newRow("record, answer lost")
            << false << QStringList{perdida, "TProducao.ApplyChanges:1"} << gravada << 1;
        // The text after the second colon is the refusal the server sends back; the screen must
        // show it, and the server holds no movement.
        QTest::newRow("record, refused") << false << QStringList{recusada, "TProducao.ApplyChanges:1:" + bloqueada}
                                         << bloqueada << 0;
        QTest::newRow("record, time-out") << false << QStringList{retida, "TProducao.ApplyChanges:1"} << gravada << 1;
        // Reverse rows record the label first, and that recording is the first ApplyChanges, so
        // the fault is aimed at the second call, the reversal; it is applied but its answer is
        // lost, leaving 0 movements.
        QTest::newRow("reverse, answer lost")
            << true << QStringList{perdida, "TProducao.ApplyChanges:2"} << estornada << 0;
        // The refused reversal leaves the recorded label on the server, so one movement remains.
        QTest::newRow("reverse, refused")
            << true << QStringList{recusada, "TProducao.ApplyChanges:2:" + bloqueada} << bloqueada << 1;
        QTest::newRow("reverse, time-out") << true << QStringList{retida, "TProducao.ApplyChanges:2"} << estornada << 0;
    }
    void eachWriteOnce()
    {
        QFETCH(bool, estorno);
        QFETCH(QStringList, falha);
        QFETCH(QString, aviso);
        QFETCH(int, noServidor);
        // A plant of its own for each row, started with that row's fault options, so faults and
        // counts never reach the shared simulator.
        PlantaArquivo planta(falha);
        QVERIFY2(planta.sim.start(), qPrintable(planta.sim.errorText()));
        TClientModuleProducao cliente;
        RulesPlant::Conecta(cliente, planta.sim);
        // The stall rows rely on this 2 s limit: the held answer turns into a time-out inside the
        // step instead of leaving the test waiting.
        cliente.DSRestConnection().SetTimeoutMs(2000); // a held answer ends as a time-out
        TEntradaProducaoDados dados(&m_param, &cliente);
        dados.CarregarProgramacao();
        dados.AbrirProgramacao(ordemRow(dados, 47));
        // For reversals there must be a label of this visit to reverse; this recording is the
        // ApplyChanges call numbered 1.
        if (estorno)
            dados.AdicionarEtiqueta(QStringLiteral("10010003"));

        // The faulty step runs inside mensagem, so what it raised is kept as text and checked
        // against the row's aviso.
        const QString mostrado = mensagem([&] {
            if (estorno)
                dados.EstornarUltimo();
            else
                dados.AdicionarEtiqueta(QStringLiteral("10010003"));
        });
        QVERIFY2(mostrado.contains(aviso), qPrintable(mostrado));
        QCOMPARE(daEtiqueta(planta, QStringLiteral("10010003")), noServidor);
        // Order 47 begins with two movements, so the summary is 2 plus what the server holds; for
        // example, a refused reversal gives 2 + 1 = 3.
        QCOMPARE(registradas(dados), 2.0 + noServidor);
        // Neither the table's cached updates nor the journal may still hold the faulty write;
        // either of them would go out again with the next label.
        QVERIFY(!dados.tMovimentoEntrada.UpdatesPending());
        QVERIFY(dados.EscritasPendentes().empty());
        // "Estornar Ultimo" offers the label exactly when the server holds it.
        QCOMPARE(dados.UltimaGravadaNaOrdem().has_value(), noServidor == 1);

        // The next label has to be recorded alone: it appears once and the count for 10010003
        // stays as it was after the fault.
        dados.AdicionarEtiqueta(QStringLiteral("10010004"));
        QCOMPARE(daEtiqueta(planta, QStringLiteral("10010004")), 1);
        QCOMPARE(daEtiqueta(planta, QStringLiteral("10010003")), noServidor);
        // Order total is 2 seeded + noServidor + this one, for example 3 when the recording was
        // refused.
        QCOMPARE(naOrdem(planta, 47), 3 + noServidor);
        QCOMPARE(registradas(dados), 3.0 + noServidor);
        QCOMPARE(dados.UltimaGravada()->etiqueta, QStringLiteral("10010004"));
    }

    // A label read costs the same calls whatever the order already holds: what was sent and
    // accepted is counted into the summary, the order's movements are not read again.
    void labelWorkDoesNotGrowWithTheOrder_data()
    {
        // The number of extra movements inserted into order 47 before the screen opens.
        QTest::addColumn<int>("existentes");
        QTest::newRow("2 movements") << 0;
        QTest::newRow("2002 movements") << 2000;
    }
    void labelWorkDoesNotGrowWithTheOrder()
    {
        QFETCH(int, existentes);
        PlantaArquivo planta;
        QVERIFY2(planta.sim.start(), qPrintable(planta.sim.errorText()));
        // Raises the order's planned quantity to 5000 and inserts `existentes` movements of 10 kg
        // each by user OUTRO, dated one day back, labelled X1, X2 and so on; with 0, the recursive
        // sequence still yields 1 but `i <= 0` filters it out, so nothing is inserted.
        planta.executa(
            QStringLiteral("UPDATE PROGRAMACAO_ENTRADA SET QUANTIDADE = 5000 WHERE ID_ORDEM_PRODUCAO = 47;"
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1)"
                           " INSERT INTO PESAGEM_DESOSSA (ID_ORDEM_PRODUCAO, PESO, USUARIO, DATA_MOVIMENTO,"
                           "   ETIQUETA_RASTREABILIDADE)"
                           " SELECT 47, 10, 'OUTRO', datetime('now', '-1 day'), 'X' || i FROM n WHERE i <= %1;")
                .arg(existentes));
        TClientModuleProducao cliente;
        RulesPlant::Conecta(cliente, planta.sim);
        TEntradaProducaoDados dados(&m_param, &cliente);
        dados.CarregarProgramacao();
        dados.AbrirProgramacao(ordemRow(dados, 47));
        // The summary already holds the two seeded movements plus every inserted one.
        QCOMPARE(registradas(dados), 2.0 + existentes);

        // The calls are counted from here on, so only the work done for the two labels is
        // compared.
        const qsizetype antes = planta.chamadas().size();
        dados.AdicionarEtiqueta(QStringLiteral("10010003"));
        dados.AdicionarEtiqueta(QStringLiteral("10010004"));
        const QStringList porEtiqueta = planta.chamadas().mid(antes);
        // Each label costs exactly these four calls in this order, for 2 and for 2002 existing
        // movements alike; a re-read of the order's movements would add calls and break the list.
        QCOMPARE(porEtiqueta,
                 QStringList({"TProducao/GetEtiquetaProduto", "TProducao/validarExigenciaExportacaoQuartos",
                              "TTalvessa/GetTimeStamp", "TProducao/ApplyChanges", "TProducao/GetEtiquetaProduto",
                              "TProducao/validarExigenciaExportacaoQuartos", "TTalvessa/GetTimeStamp",
                              "TProducao/ApplyChanges"}));
        // The summary follows anyway.
        QCOMPARE(registradas(dados), 4.0 + existentes);
        // Progress shows registered/planned >> remaining; with 0 extra movements that is 4/5000 >>
        // 4996.
        QCOMPARE(dados.lqEntradaProducao.FieldByName(u"progresso_pecas").AsString(),
                 QStringLiteral("%1/5000 >> %2").arg(4 + existentes).arg(4996 - existentes));
        // The registered weight is the four movements' weights plus 10 kg for each inserted one,
        // formatted by the same function the screen uses.
        QCOMPARE(dados.lqEntradaProducao.FieldByName(u"peso_registrado").AsString(),
                 EntradaProducaoTexto::PesoRegistrado(98.45 + 101.2 + 97.8 + 103.125 + 10.0 * existentes));

        // A label of this visit is reversed by its server id, read back for it.
        dados.EstornarUltimo();
        // Reversing takes the last label of this visit, 10010004, off the server, and the summary
        // drops by one.
        QCOMPARE(daEtiqueta(planta, QStringLiteral("10010004")), 0);
        QCOMPARE(registradas(dados), 3.0 + existentes);
    }

    // Runs on the shared simulator through the client built in init.
    void recordsAndReversesTheLastLabel()
    {
        TEntradaProducaoDados dados(&m_param, m_cliente.get());
        dados.CarregarProgramacao();
        QVERIFY(dados.ProgramacaoCarregada());
        dados.AbrirProgramacao(ordemRow(dados, 47));
        // Order 47 has no label recorded in this visit yet, so there is nothing to offer for
        // reversal.
        QVERIFY(!dados.UltimaGravadaNaOrdem());

        dados.AdicionarEtiqueta(QStringLiteral("10010004"));
        QVERIFY(dados.UltimaGravada());
        QCOMPARE(dados.UltimaGravada()->etiqueta, QStringLiteral("10010004"));
        QCOMPARE(dados.UltimaGravada()->peso, 103.125);
        // Two seeded movements plus the one just recorded.
        QCOMPARE(dados.lqEntradaProducao.FieldByName(u"quantidade_registrada").AsFloat(), 3.0);

        dados.EstornarUltimo();
        QVERIFY(!dados.UltimaGravadaNaOrdem());
        QVERIFY(!dados.UltimaGravada());
        QCOMPARE(dados.lqEntradaProducao.FieldByName(u"quantidade_registrada").AsFloat(), 2.0);
        // Once the only label of this visit is reversed, a second reversal is refused as ERecusa
        // and not raised as a failure.
        QVERIFY_THROWS_EXCEPTION(ERecusa, dados.EstornarUltimo());
    }

    // Refusals travel as ERecusa (a warning), failures as Exception (the error box).
    void refusalsAndFailuresKeepTheirKind()
    {
        TEntradaProducaoDados dados(&m_param, m_cliente.get());
        dados.CarregarProgramacao();
        dados.AbrirProgramacao(ordemRow(dados, 47));
        // An unknown label looked up for reversal is refused, not failed.
        QVERIFY_THROWS_EXCEPTION(ERecusa, dados.LocalizarEtiquetaEstorno(QStringLiteral("99999999")));
        // This changes m_param for this test only; init rebuilds it before the next one.
        m_param.ImpressoraPallet.clear();
        try {
            dados.ImprimirEtiquetaOP();
            QFAIL("printing without a printer must be refused");
        } catch (const ERecusa &recusa) {
            QCOMPARE(recusa.Message(), QStringLiteral("Impressora padrão não foi selecionada"));
        }
        // The ERecusa handler comes before the Exception one, so a failure that arrives as a
        // refusal fails the test instead of passing as an Exception.
        try {
            dados.AdicionarEtiqueta(QStringLiteral("10010001"));
            QFAIL("a consumed label must fail");
        } catch (const ERecusa &) {
            QFAIL("a server failure is not a refusal");
        } catch (const Exception &erro) {
            // No label comes back for it: no product, so none programmed.
            QVERIFY(erro.Message().contains(QStringLiteral("não informando como Matéria-Prima")));
        }
        // A failed recording leaves no last label behind.
        QVERIFY(!dados.UltimaGravada());
    }

    void noClientModuleNoServer()
    {
        // No client is passed, so the rules have no server to reach.
        TEntradaProducaoDados dados(&m_param);
        try {
            dados.CarregarProgramacao();
            QFAIL("no client module");
        } catch (const Exception &erro) {
            QCOMPARE(erro.Message(), QStringLiteral("Sem conexão com o servidor: faça o login novamente."));
        }
        // The failed load leaves the programming marked as not loaded.
        QVERIFY(!dados.ProgramacaoCarregada());
    }

private:
    // Started once in initTestCase and shared by every test that does not start its own plant.
    SimProcess m_sim;
    // Rebuilt as context (1, 1) in init, so changes made by one test, such as clearing the
    // printer, do not leak into the next.
    TParamGlobal m_param;
    // Replaced in init with a client connected to m_sim.
    std::unique_ptr<TClientModuleProducao> m_cliente;
};

// Runs without a GUI application, so no widgets are linked or created.
QTEST_GUILESS_MAIN(TestEntradaProducaoDados)
#include "tst_entradaproducao_dados.moc"
