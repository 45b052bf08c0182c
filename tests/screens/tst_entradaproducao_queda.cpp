// The production entry's exactly-once promise across a terminal that dies: a real process
// running the screen's rules (entradaproducao_terminal) is killed with SIGKILL while its label
// is with the server, and started again. The journal it left brings it to settle the label
// from the server's movements: the server holds the movement once. A journal file that is
// damaged, or that another terminal wrote, is set aside and nothing of it is sent.

#include "tests/common/SimProcess.h"
#include "tests/screens/PlantaArquivo.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
const QString kEtiqueta = QStringLiteral("10010003");

int movimentos(const PlantaArquivo &planta)
{
    return int(planta.conta(QStringLiteral("SELECT count(*) FROM PESAGEM_DESOSSA WHERE ETIQUETA_RASTREABILIDADE = ?1"),
                            {kEtiqueta}));
}

// Notes the journal file holds (it may not exist yet).
int notas(const QString &diario)
{
    if (!QFile::exists(diario))
        return 0;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(diario.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return 0;
    }
    sqlite3_busy_timeout(db, 2000);
    sqlite3_stmt *stmt = nullptr;
    int n = 0;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM escritas", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        n = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return n;
}

// Runs the reduced terminal to its end; its output lines.
QStringList terminal(const PlantaArquivo &planta, const QString &diario, const QString &nome,
                     const QString &etiqueta = {})
{
    QProcess processo;
    QStringList args{QString::number(planta.sim.httpPort()), diario, nome, QStringLiteral("47")};
    if (!etiqueta.isEmpty())
        args << etiqueta;
    processo.start(QStringLiteral(TP_TERMINAL_ENTRADA), args);
    if (!processo.waitForFinished(60000))
        qFatal("reduced terminal did not end");
    return QString::fromUtf8(processo.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
} // namespace

class TestEntradaProducaoQueda : public QObject
{
    Q_OBJECT
private:
    // Starts the reduced terminal on a label and kills it once the server has stored the
    // movement while it holds the answer (--stall): the write is with the server.
    void mataDuranteAGravacao(PlantaArquivo &planta, const QString &diario)
    {
        QProcess processo;
        processo.start(QStringLiteral(TP_TERMINAL_ENTRADA),
                       {QString::number(planta.sim.httpPort()), diario, QStringLiteral("TERMINAL-1"),
                        QStringLiteral("47"), kEtiqueta});
        QVERIFY(processo.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(movimentos(planta), 1, 30000);
        processo.kill(); // SIGKILL
        QVERIFY(processo.waitForFinished());
        QCOMPARE(processo.exitStatus(), QProcess::CrashExit);
        QVERIFY(!processo.readAllStandardOutput().contains("gravada"));
        QCOMPARE(notas(diario), 1); // the journal kept the write it had out
    }

    static QStringList retida() { return {QStringLiteral("--stall"), QStringLiteral("TProducao.ApplyChanges:1")}; }

private Q_SLOTS:
    void restartSettlesTheLabelOnce()
    {
        PlantaArquivo planta(retida());
        QVERIFY2(planta.sim.start(), qPrintable(planta.sim.errorText()));
        const QString diario = planta.dir.filePath(QStringLiteral("diario.db"));
        mataDuranteAGravacao(planta, diario);
        if (QTest::currentTestFailed())
            return;

        const qsizetype antes = planta.chamadas().size();
        QCOMPARE(terminal(planta, diario, QStringLiteral("TERMINAL-1")),
                 QStringList({"aviso: A resposta do servidor se perdeu, mas a etiqueta 10010003 foi registrada.",
                              "pendentes: 0"}));
        QVERIFY(!planta.chamadas().mid(antes).contains(QStringLiteral("TProducao/ApplyChanges")));
        QCOMPARE(movimentos(planta), 1);
        QCOMPARE(notas(diario), 0);
        // Read again, the label is the server's to refuse: still one movement.
        const QStringList denovo = terminal(planta, diario, QStringLiteral("TERMINAL-1"), kEtiqueta);
        QVERIFY2(denovo.first().startsWith(QStringLiteral("erro: ")), qPrintable(denovo.join('|')));
        QCOMPARE(movimentos(planta), 1);
    }

    // A journal that cannot be trusted is set aside at start and nothing of it is sent or
    // reported as the server's; the terminal goes on with an empty one.
    void untrustedJournalIsRefused_data()
    {
        QTest::addColumn<bool>("danificado");
        QTest::addColumn<QString>("nome");
        QTest::newRow("damaged file") << true << "TERMINAL-1";
        QTest::newRow("another terminal's") << false << "TERMINAL-2";
    }
    void untrustedJournalIsRefused()
    {
        QFETCH(bool, danificado);
        QFETCH(QString, nome);
        PlantaArquivo planta(retida());
        QVERIFY2(planta.sim.start(), qPrintable(planta.sim.errorText()));
        const QString diario = planta.dir.filePath(QStringLiteral("diario.db"));
        mataDuranteAGravacao(planta, diario);
        if (QTest::currentTestFailed())
            return;
        if (danificado) {
            QFile::remove(diario + QStringLiteral("-wal"));
            QFile::remove(diario + QStringLiteral("-shm"));
            QFile arquivo(diario);
            QVERIFY(arquivo.open(QIODevice::ReadWrite));
            arquivo.seek(100);
            arquivo.write(QByteArray(4096, '\x5a'));
        }

        const qsizetype antes = planta.chamadas().size();
        const QStringList saida = terminal(planta, diario, nome);
        QVERIFY2(saida.size() == 2 && saida.first().startsWith(QStringLiteral("diario recusado: ")),
                 qPrintable(saida.join('|')));
        QCOMPARE(saida.last(), QStringLiteral("pendentes: 0"));
        QVERIFY(!planta.chamadas().mid(antes).contains(QStringLiteral("TProducao/ApplyChanges")));
        QCOMPARE(movimentos(planta), 1);
    }
};

QTEST_GUILESS_MAIN(TestEntradaProducaoQueda)
#include "tst_entradaproducao_queda.moc"
