// The sample collection's rules without a window: handed their own working context and
// client module, run against planta-sim (seed/80-coletaamostra.sql). Links no widgets.

#include "platform/data/Exceptions.h"
#include "production/ParamGlobal.h"
#include "screens/apontamentocoletaamostra/ApontamentoColetaAmostraDados.h"
#include "server/ClientModule.h"
#include "tests/common/RulesPlant.h"
#include "tests/common/SimProcess.h"
#include "tests/screens/PlantaArquivo.h"

#include <QCoreApplication>
#include <QTest>

// Each test builds its own TApontamentoColetaAmostraDados over the shared simulator, except
// eachWriteOnce, which starts a simulator of its own. The simulator is configured to lose, refuse
// or hold one server answer.
class TestApontamentoColetaAmostraDados : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Started once for the whole run; init builds clients against it, so every test except
    // eachWriteOnce shares this server and its data.
    void initTestCase() { QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText())); }

    // Runs before every test, so each test gets a fresh client module, context and terminal
    // journal rather than state left by the previous one.
    void init()
    {
        m_cliente = RulesPlant::Cliente(m_sim);
        m_param = RulesPlant::Contexto(1, 0);
        WriteJournal::InstallTerminal(std::make_unique<WriteJournal>(QString(), QStringLiteral("TERMINAL")));
    }

    // The collection and its undo, each with its answer lost, refused or late: the pre-label on
    // the server holds the stamp once (or not at all when refused), the operator is told what
    // the server holds, nothing is left unsettled, and the next pre-label goes normally.
    void eachWriteOnce_data()
    {
        QTest::addColumn<bool>("estorno");
        QTest::addColumn<QStringList>("falha");
        QTest::addColumn<QString>("aviso");
        QTest::addColumn<bool>("gravada");
        const QString perdida = QStringLiteral("--lose-response");
        const QString recusada = QStringLiteral("--fail-nth");
        const QString retida = QStringLiteral("--stall");
        const QString coletada = QStringLiteral(
            "A resposta do servidor se perdeu, mas a coleta da Pré Etiqueta 2000110010000880001 foi registrada.");
        const QString estornada = QStringLiteral(
            "A resposta do servidor se perdeu, mas o estorno da coleta da Pré Etiqueta 2000110010000880001 foi registrado.");
        const QString bloqueada = QStringLiteral("Tabela PRE_ETIQUETA bloqueada");
        QTest::newRow("collect, answer lost")
            << false << QStringList{perdida, "TProducao.ApplyChanges:1"} << coletada << true;
        QTest::newRow("collect, refused") << false << QStringList{recusada, "TProducao.ApplyChanges:1:" + bloqueada}
                                          << "Falha ao confirmar Apontamento!\nErro(" << false;
        QTest::newRow("collect, time-out")
            << false << QStringList{retida, "TProducao.ApplyChanges:1"} << coletada << true;
        QTest::newRow("undo, answer lost")
            << true << QStringList{perdida, "TProducao.ApplyChanges:2"} << estornada << true;
        QTest::newRow("undo, refused") << true << QStringList{recusada, "TProducao.ApplyChanges:2:" + bloqueada}
                                       << "Falha ao estornar Apontamento!\nErro(" << false;
        QTest::newRow("undo, time-out") << true << QStringList{retida, "TProducao.ApplyChanges:2"} << estornada << true;
    }
    // Each row checks what the operator is shown, that no write stays pending, and the row count
    // the server holds. It then checks that a later confirmation of another pre-label is
    // unaffected.
    void eachWriteOnce()
    {
        QFETCH(bool, estorno);
        QFETCH(QStringList, falha);
        QFETCH(QString, aviso);
        QFETCH(bool, gravada);
        // A separate simulator per row, started with that row's failure knobs, so the failure hits
        // only this row's writes.
        PlantaArquivo planta(falha);
        QVERIFY2(planta.sim.start(), qPrintable(planta.sim.errorText()));
        TClientModuleProducao cliente;
        RulesPlant::Conecta(cliente, planta.sim);
        cliente.DSRestConnection().SetTimeoutMs(2000); // a held answer ends as a time-out
        TApontamentoColetaAmostraDados dados(&m_param, &cliente);
        dados.CarregaDadosIniciais();
        const QString etiqueta = QStringLiteral("2000110010000880001");
        // Captures planta by reference and queries when called, so each call counts the rows as
        // they stand at that moment, not when the lambda was made.
        auto coletadaPorDemo = [&planta] {
            return int(planta.conta(QStringLiteral("SELECT count(*) FROM PRE_ETIQUETA WHERE ID_PRE_ETIQUETA = 880001"
                                                   " AND USUARIO_COLETA_AMOSTRA = 'DEMO'")));
        };
        auto estornadaPorDemo = [&planta] {
            return int(planta.conta(
                QStringLiteral("SELECT count(*) FROM PRE_ETIQUETA WHERE ID_PRE_ETIQUETA = 880001"
                               " AND USUARIO_COLETA_AMOSTRA IS NULL AND USER_CANCELAMENTO_COLETA = 'DEMO'")));
        };
        // The undo rows first confirm a collection so there is something to undo. That makes the
        // collection ApplyChanges call 1 and the undo call 2, which is why those rows target ":2".
        if (estorno) {
            dados.LocalizaEtiquetaApontamento(etiqueta);
            dados.ConfirmaApontamento();
            dados.LocalizaEtiquetaEstorno(etiqueta);
        } else {
            dados.LocalizaEtiquetaApontamento(etiqueta);
        }

        // Stays empty unless the confirmation throws. Every row's expected notice is non-empty, so
        // every row requires an exception, including the rows where the write was recorded.
        QString mostrado;
        try {
            if (estorno)
                dados.ConfirmaEstorno();
            else
                dados.ConfirmaApontamento();
        } catch (const Exception &e) {
            mostrado = e.Message();
        }
        // startsWith because the refused rows' message continues with the server's error text
        // after "Erro(".
        QVERIFY2(mostrado.startsWith(aviso), qPrintable(mostrado));
        // Whatever the outcome, the data module must end with no write it still has to settle.
        QVERIFY(dados.EscritasPendentes().empty());
        if (estorno) {
            QCOMPARE(estornadaPorDemo(), gravada ? 1 : 0);
            // A refused undo leaves the earlier collection in place (1); a recorded undo clears it
            // (0).
            QCOMPARE(coletadaPorDemo(), gravada ? 0 : 1);
        } else {
            QCOMPARE(coletadaPorDemo(), gravada ? 1 : 0);
        }

        // The next pre-label goes normally, and only it.
        dados.LocalizaEtiquetaApontamento(QStringLiteral("2000110010000880003"));
        dados.ConfirmaApontamento();
        QCOMPARE(int(planta.conta(QStringLiteral("SELECT count(*) FROM PRE_ETIQUETA WHERE ID_PRE_ETIQUETA = 880003"
                                                 " AND USUARIO_COLETA_AMOSTRA = 'DEMO'"))),
                 1);
        // Re-counted after the next pre-label's confirmation, to show that confirmation neither
        // repeated nor reverted the earlier write.
        QCOMPARE(estorno ? estornadaPorDemo() : coletadaPorDemo(), gravada ? 1 : 0);
    }

    // A collection stamps date and user and empties the cancellation; its undo does the reverse.
    void collectThenUndo()
    {
        TApontamentoColetaAmostraDados dados(&m_param, m_cliente.get());
        dados.CarregaDadosIniciais();
        QCOMPARE(dados.DescricaoLinha(), QStringLiteral("DESOSSA BOVINOS"));
        const QString etiqueta = QStringLiteral("2000110010000880001");
        dados.LocalizaEtiquetaApontamento(etiqueta);
        QVERIFY(!dados.JaColetada());
        dados.ConfirmaApontamento();
        // A confirmed collection clears the located pre-label, so the screen is ready for the next
        // one.
        QVERIFY(!dados.Localizada());

        dados.LocalizaEtiquetaEstorno(etiqueta);
        const TFDMemTable &p = dados.tPreEtiqueta;
        QCOMPARE(p.FieldByName(u"USUARIO_COLETA_AMOSTRA").AsString(), QStringLiteral("DEMO"));
        QVERIFY(p.FieldByName(u"USER_CANCELAMENTO_COLETA").IsNull());
        QCOMPARE(dados.NumeroCaixa(), QString());
        dados.ConfirmaEstorno();

        // Undone: the reversal refuses it (as an error, the error box), the collection finds it
        // as never collected.
        try {
            dados.LocalizaEtiquetaEstorno(etiqueta);
            QFAIL("an undone collection was found for undoing");
        } catch (const ERecusa &) {
            QFAIL("the search's refusals are errors, not warnings");
        } catch (const Exception &recusa) {
            QCOMPARE(recusa.Message(),
                     QStringLiteral("Etiqueta Inválida! A mesma não foi Apontada na Coleta de Amostra."));
        }
        // After the undo, the collection search accepts the label again and shows the cancellation
        // stamp the undo wrote.
        dados.LocalizaEtiquetaApontamento(etiqueta);
        QVERIFY(!dados.JaColetada());
        QCOMPARE(dados.tPreEtiqueta.FieldByName(u"USER_CANCELAMENTO_COLETA").AsString(), QStringLiteral("DEMO"));
        QVERIFY(!dados.tPreEtiqueta.FieldByName(u"DATA_CANCELAMENTO_COLETA").IsNull());
    }

    // Only the stored columns travel in the update: the shown ones never reach the server.
    void onlyStoredColumnsInTheUpdate()
    {
        TApontamentoColetaAmostraDados dados(&m_param, m_cliente.get());
        // Provider flags of 0 keep these shown columns out of the generated update; only flagged
        // stored columns are sent.
        for (const char *name :
             {"ETIQUETA_LOTE", "CODIGO_PRODUTO", "DESCRICAO_PRODUTO", "ETIQUETA", "DATA_LOTE", "TOTAL_PESO_LIQUIDO"})
            QCOMPARE(int(dados.tPreEtiqueta.FieldByName(QString::fromLatin1(name)).ProviderFlags()), 0);
        const TField &id = dados.tPreEtiqueta.FieldByName(u"ID_PRE_ETIQUETA");
        // pfInKey makes ID_PRE_ETIQUETA the column that identifies the row in the update.
        QVERIFY(id.ProviderFlags() & pfInKey);
        QVERIFY(dados.tPreEtiqueta.FieldByName(u"USUARIO_COLETA_AMOSTRA").ProviderFlags() & pfInUpdate);
    }

private:
    SimProcess m_sim;
    // Owned by the fixture and replaced in init; tests pass its raw pointer, so the data objects
    // must not outlive the test.
    std::unique_ptr<TClientModuleProducao> m_cliente;
    // Handed to the data objects by address, so it must stay alive and in place while they are
    // used.
    TParamGlobal m_param;
};

// Supplies main with a QCoreApplication and no GUI, matching the widget-free link.
QTEST_GUILESS_MAIN(TestApontamentoColetaAmostraDados)
#include "tst_apontamentocoletaamostra_dados.moc"
