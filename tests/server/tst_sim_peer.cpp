// planta-sim as the terminal's peer: it serves the client's own method catalogue, writes only
// what the screens write, and its lost-answer knob leaves the call carried out.

#include "platform/data/DataSetList.h"
#include "platform/data/Exceptions.h"
#include "platform/data/FDMemTable.h"
#include "server/ClientModule.h"
#include "server/MethodCatalogue.h"
#include "tests/common/SimProcess.h"

#include <QProcess>
#include <QFile>
#include <QTcpSocket>
#include <QTest>

namespace {
std::unique_ptr<TClientModuleProducao> moduleFor(const SimProcess &sim, const QString &user = QStringLiteral("DEMO"),
                                                 const QString &password = QStringLiteral("demo"))
{
    auto module = std::make_unique<TClientModuleProducao>();
    module->SetConnectionSettings(QStringLiteral("127.0.0.1"), sim.httpPort(), user, password, false, false);
    return module;
}

// A change set as a screen would send it: the table's name, columns by origin and update role.
void declare(TFDMemTable &table, const QString &origin, const QStringList &columns, const QString &key)
{
    for (const QString &column : columns) {
        const TFieldType type =
            column.startsWith(QLatin1String("ID_")) || column == QLatin1String("PESO") ? ftFloat : ftWideString;
        table.AddField(column, type, type == ftWideString ? 60 : 0)
            .SetProviderFlags(column == key ? pfInUpdate | pfInWhere | pfInKey : pfInUpdate | pfInWhere)
            .SetOrigin(origin, column);
    }
    table.SetCachedUpdates(true);
    table.Open();
}

// A movement of a label into order 47, the way the production-entry screen records it.
// A new movement as the screen sends it: the server numbers it.
void appendMovement(TFDMemTable &table, const QString &label)
{
    table.Append();
    table.FieldByName(u"ID_ORDEM_PRODUCAO").SetAsFloat(47);
    table.FieldByName(u"PESO").SetAsFloat(97.8);
    table.FieldByName(u"ETIQUETA_RASTREABILIDADE").SetAsString(label);
    table.Post();
}

const QStringList kMovementColumns = {"ID_PESAGEM_DESOSSA", "ID_ORDEM_PRODUCAO", "PESO", "ETIQUETA_RASTREABILIDADE"};

int recordedLabels(TClientModuleProducao &module, const QString &label)
{
    TFDMemTable movements(QStringLiteral("tMovimentoEntrada"));
    module.LoadTable(movements, module.ProducaoClient()->GetMovimentoEntrada(QStringLiteral("47")));
    int count = 0;
    for (movements.First(); !movements.Eof(); movements.Next())
        count += movements.FieldByName(u"ETIQUETA_RASTREABILIDADE").AsString() == label;
    return count;
}
} // namespace

class TestSimPeer : public QObject
{
    Q_OBJECT

private slots:
    // Every simulated method is one the terminal can call, with the same parameters: a method
    // added to the simulator under a misspelt name or with a parameter too many fails here.
    void simulatedMethodsMatchTheCatalogue()
    {
        QProcess sim;
        sim.start(SimProcess::executable(), {QStringLiteral("--list-methods")});
        QVERIFY(sim.waitForFinished(15000));
        QCOMPARE(sim.exitCode(), 0);
        const QList<QByteArray> lines = sim.readAllStandardOutput().trimmed().split('\n');
        QVERIFY(lines.size() > 10);
        for (const QByteArray &line : lines) {
            const QList<QByteArray> parts = line.split(' ');
            QCOMPARE(parts.size(), 2);
            const DSMethodInfo *method = MethodCatalogue::find(QString::fromLatin1(parts[0]));
            QVERIFY2(method, parts[0].constData());
            QVERIFY2(int(method->parameters.size()) == parts[1].toInt(), line.constData());
        }
    }

    // An operator's session writes what the screens write and nothing else; a refused change
    // set changes nothing.
    void changeSetsOutsideTheScreensAreRefused_data()
    {
        QTest::addColumn<QString>("tableName");
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<QString>("message");
        QTest::newRow("new user") << "tUsuario"
                                  << "USUARIO" << QStringList{"LOGIN", "NOME", "SENHA_SHA256"}
                                  << "Alterações de tUsuario não são aceitas";
        QTest::newRow("screen table aimed at users")
            << "tMovimentoEntrada"
            << "USUARIO" << QStringList{"LOGIN", "NOME", "SENHA_SHA256"} << "Tabela USUARIO não aceita";
        QTest::newRow("label layout") << "tLayoutEtiqueta"
                                      << "LAYOUT_ETIQUETA" << QStringList{"ID_LAYOUT_ETIQUETA", "DESCRICAO", "CONSULTA"}
                                      << "não são aceitas";
    }

    void changeSetsOutsideTheScreensAreRefused()
    {
        QFETCH(QString, tableName);
        QFETCH(QString, origin);
        QFETCH(QStringList, columns);
        QFETCH(QString, message);
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        auto module = moduleFor(sim);
        TFDMemTable table(tableName);
        declare(table, origin, columns, columns.first());
        table.Append();
        for (const QString &column : columns)
            table.FieldByName(column).SetAsString(
                column == QLatin1String("ID_LAYOUT_ETIQUETA") ? QStringLiteral("2") : QStringLiteral("INTRUSO"));
        table.Post();
        try {
            module->ApplyChanges(table);
            QFAIL("change set accepted");
        } catch (const Exception &error) {
            QVERIFY2(error.Message().contains(message), qPrintable(error.Message()));
        }
        QVERIFY(table.UpdatesPending());
        // Nothing was written: the intruder cannot log in.
        auto intruder = moduleFor(sim, QStringLiteral("INTRUSO"), QStringLiteral("INTRUSO"));
        QVERIFY_THROWS_EXCEPTION(EDSRestProtocolError, intruder->TalvessaClient()->GetDate());
    }

    // One clock: with --date, the seeded movements are of that day as the programming is.
    void seededMovementsFollowTheServerDate()
    {
        SimProcess sim({"--date", "07/08/2024"});
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        auto module = moduleFor(sim);
        QCOMPARE(module->TalvessaClient()->GetDate(), QStringLiteral("07/08/2024"));
        TFDMemTable movements(QStringLiteral("tMovimentoEntrada"));
        module->LoadTable(movements, module->ProducaoClient()->GetMovimentoEntrada(QStringLiteral("47")));
        QCOMPARE(movements.RecordCount(), 2);
        for (movements.First(); !movements.Eof(); movements.Next())
            QCOMPARE(movements.FieldByName(u"DATA_MOVIMENTO").AsDateTime().date(), QDate(2024, 8, 7));
    }

    // A lost answer: the server stored the movement, the terminal heard nothing. The movement
    // is there exactly once; the next send of the method answers normally.
    // Terminals that connect to the scale and hang up leave no thread behind: an ended
    // thread nobody joins keeps its stack mapped (8 MB each), which the address space shows.
    void scaleConnectionsAreReclaimed()
    {
        SimProcess sim({QStringLiteral("--scale-interval"), QStringLiteral("20")});
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        auto mappedKb = [&sim] {
            QFile status(QStringLiteral("/proc/%1/status").arg(sim.pid()));
            if (!status.open(QIODevice::ReadOnly))
                return qint64(-1);
            for (const QByteArray &line : status.readAll().split('\n')) {
                if (line.startsWith("VmSize:"))
                    return line.mid(7).trimmed().split(' ').first().toLongLong();
            }
            return qint64(-1);
        };
        auto connectOnce = [&sim] {
            QTcpSocket socket;
            socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(sim.scalePort()));
            QVERIFY(socket.waitForConnected(3000));
            QVERIFY(socket.waitForReadyRead(3000)); // a frame arrived: the scale serves this terminal
        };
        auto fortyTerminals = [&] {
            for (int i = 0; i < 40; ++i)
                connectOnce();
            QTest::qWait(500); // the scale notices the hang-ups at its next frames
            connectOnce(); // a new connection reaps the finished ones
        };
        fortyTerminals(); // the server's own pools are up by now
        const qint64 before = mappedKb();
        QVERIFY(before > 0);
        fortyTerminals();
        const qint64 after = mappedKb();
        // Forty threads never joined keep 40 x 8 MiB of stacks mapped; a new malloc arena under
        // load maps 64 MiB at once, so the limit leaves room for two arenas and no more.
        QVERIFY2(after - before < 160 * 1024, qPrintable(QStringLiteral("%1 kB -> %2 kB").arg(before).arg(after)));
    }

    void lostAnswerLeavesTheCallCarriedOut()
    {
        SimProcess sim({"--lose-response", "TProducao.ApplyChanges:1"});
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        auto module = moduleFor(sim);
        TFDMemTable table(QStringLiteral("tMovimentoEntrada"));
        declare(table, QStringLiteral("PESAGEM_DESOSSA"), kMovementColumns, QStringLiteral("ID_PESAGEM_DESOSSA"));
        appendMovement(table, QStringLiteral("10010003"));
        QVERIFY_THROWS_EXCEPTION(Exception, module->ApplyChanges(table));
        QVERIFY(table.UpdatesPending());
        QCOMPARE(recordedLabels(*module, QStringLiteral("10010003")), 1);

        TFDMemTable next(QStringLiteral("tMovimentoEntrada"));
        declare(next, QStringLiteral("PESAGEM_DESOSSA"), kMovementColumns, QStringLiteral("ID_PESAGEM_DESOSSA"));
        appendMovement(next, QStringLiteral("10010004"));
        module->ApplyChanges(next);
        QCOMPARE(recordedLabels(*module, QStringLiteral("10010004")), 1);
    }
};

QTEST_GUILESS_MAIN(TestSimPeer)
#include "tst_sim_peer.moc"
