// tp-cli ping and call against planta-sim: exit codes, messages, argument conversion, and
// the password kept out of the output.

#include "tests/common/SimProcess.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

class TestCliServer : public QObject
{
    Q_OBJECT

private:
    SimProcess m_sim{{"--date", "07/08/2024", "--fail", "TProducao.estornaPreEtiqueta:Pré-etiqueta já estornada"}};

    struct Run
    {
        int exitCode;
        QString out;
        QString err;
    };

    Run run(const QStringList &arguments, const QString &password = QStringLiteral("demo"))
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TP_PASSWORD"), password);
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(TP_CLI),
                      QStringList{"--host", "127.0.0.1", "--port", QString::number(m_sim.httpPort()), "--user", "DEMO"}
                          + arguments);
        process.waitForFinished(30000);
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
    }

    void commands_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("expected"); // in stdout for 0, in stderr otherwise
        QTest::newRow("ping") << QStringList{"ping"} << "demo" << 0 << "OK: http://127.0.0.1:";
        QTest::newRow("ping with wrong password") << QStringList{"ping"} << "segredo-errado" << 1 << "403 Forbidden";
        QTest::newRow("call text method") << QStringList{"call", "TTalvessa.GetDate"} << "demo" << 0 << "07/08/2024\n";
        QTest::newRow("dataset list as table") << QStringList{"call", "TTalvessa.GetEmpresa"} << "demo" << 0
                                               << "CODIGO_EMPRESA";
        QTest::newRow("dataset rows as JSON lines") << QStringList{"call", "TProducao.GetLinhaProducao", "1", "--rows"}
                                                    << "demo" << 0 << "{\"CODIGO_ALMOXARIFADO\":";
        QTest::newRow("server refusal")
            << QStringList{"call", "TProducao.estornaPreEtiqueta", "12"} << "demo" << 1 << "Pré-etiqueta já estornada";
        QTest::newRow("unknown method") << QStringList{"call", "TProducao.Nada"} << "demo" << 2 << "método desconhecido";
        QTest::newRow("wrong argument count") << QStringList{"call", "TProducao.GetTara", "1"} << "demo" << 2
                                              << "espera 4 argumento(s), recebeu 1";
        QTest::newRow("comma decimal refused") << QStringList{"call", "TProducao.GetTara", "1", "1,5", "2", "3"} << "demo" << 2
                                               << "argumento 2 (ProdutoID, double)";
        QTest::newRow("integer refused") << QStringList{"call", "TProducao.GetMixCortes", "1", "2", "3.5"} << "demo" << 2
                                         << "não é um número inteiro";
    }

    void commands()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, password);
        QFETCH(int, exitCode);
        QFETCH(QString, expected);
        const Run result = run(arguments, password);
        QCOMPARE(result.exitCode, exitCode);
        const QString &where = exitCode == 0 ? result.out : result.err;
        QVERIFY2(where.contains(expected), qPrintable(result.out + result.err));
        QVERIFY(!(result.out + result.err).contains(password));
    }

    void missingPasswordWithoutTerminal()
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("TP_PASSWORD"));
        process.setProcessEnvironment(environment);
        // setsid: no controlling terminal to prompt on.
        process.start(QStringLiteral("setsid"), {QStringLiteral(TP_CLI), "--port", QString::number(m_sim.httpPort()),
                                                 "--user", "DEMO", "ping"});
        process.waitForFinished(30000);
        QCOMPARE(process.exitCode(), 2);
        QVERIFY(QString::fromUtf8(process.readAllStandardError()).contains(QStringLiteral("TP_PASSWORD")));
    }
};

QTEST_GUILESS_MAIN(TestCliServer)
#include "tst_cli_server.moc"
