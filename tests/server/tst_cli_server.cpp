// tp-cli ping and call against planta-sim: exit codes, messages, argument conversion, and
// the password kept out of the output.

#include "tests/common/SimProcess.h"
#include "tests/server/RecordingServer.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

// Runs the tp-cli executable, whose path comes from the TP_CLI macro, as a child process. It
// targets either the simulator in m_sim, started once for the class, or a RecordingServer built
// for one row. It then checks the exit code and the text on stdout and stderr.
class TestCliServer : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // The fixed date makes GetDate's output predictable. The --fail pair names the method and
    // message that the "server refusal" row expects.
    SimProcess m_sim{{"--date", "07/08/2024", "--fail", "TProducao.estornaPreEtiqueta:Pré-etiqueta já estornada"}};

    // Exit code and both output streams of one tp-cli run.
    struct Run
    {
        int exitCode;
        QString out;
        QString err;
    };

    // The password goes only through TP_PASSWORD in the environment, never on the command line, so
    // a check that it is absent from the output means something. A port of 0 selects the
    // simulator's HTTP port; any other value targets a RecordingServer.
    Run run(const QStringList &arguments, const QString &password = QStringLiteral("demo"), int port = 0)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TP_PASSWORD"), password);
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(TP_CLI),
                      QStringList{"--host", "127.0.0.1", "--port", QString::number(port ? port : m_sim.httpPort()),
                                  "--user", "DEMO"} +
                          arguments);
        process.waitForFinished(30000);
        // Both streams are decoded as UTF-8 because the expected messages carry Portuguese
        // accents, as in "usuário".
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

private slots:
    // Stops the whole class with the simulator's error text if it cannot start, since the commands
    // rows and several technicianTexts rows need it.
    void initTestCase() { QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText())); }

    void commands_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("expected"); // in stdout for 0, in stderr otherwise
        // The exit codes follow a pattern across the rows: 0 for success, 1 when the server
        // refused or failed the call, and 2 for mistakes caught before any call, such as an
        // unknown method, a wrong argument count or a badly typed argument.
        QTest::newRow("ping") << QStringList{"ping"} << "demo" << 0 << "OK: http://127.0.0.1:";
        QTest::newRow("ping with wrong password")
            << QStringList{"ping"} << "segredo-errado" << 1
            << "usuário ou senha recusados pelo servidor, ou usuário sem acesso (HTTP/1.1 403 Forbidden)";
        QTest::newRow("call text method") << QStringList{"call", "TTalvessa.GetDate"} << "demo" << 0 << "07/08/2024\n";
        QTest::newRow("dataset list as table")
            << QStringList{"call", "TTalvessa.GetEmpresa"} << "demo" << 0 << "CODIGO_EMPRESA";
        QTest::newRow("dataset rows as JSON lines") << QStringList{"call", "TProducao.GetLinhaProducao", "1", "--rows"}
                                                    << "demo" << 0 << "{\"CODIGO_ALMOXARIFADO\":";
        QTest::newRow("server refusal") << QStringList{"call", "TProducao.estornaPreEtiqueta", "12"} << "demo" << 1
                                        << "Pré-etiqueta já estornada";
        QTest::newRow("unknown method") << QStringList{"call", "TProducao.Nada"} << "demo" << 2
                                        << "método desconhecido";
        // GetTara takes four arguments, so giving one ends with exit 2.
        QTest::newRow("wrong argument count")
            << QStringList{"call", "TProducao.GetTara", "1"} << "demo" << 2 << "espera 4 argumento(s), recebeu 1";
        // The decimal comma in "1,5", the second argument, is refused for the double ProdutoID,
        // and the message names both the position and the type.
        QTest::newRow("comma decimal refused") << QStringList{"call", "TProducao.GetTara", "1", "1,5", "2", "3"}
                                               << "demo" << 2 << "argumento 2 (ProdutoID, double)";
        // The third argument of GetMixCortes must be an integer, so 3.5 is refused with exit 2.
        QTest::newRow("integer refused") << QStringList{"call", "TProducao.GetMixCortes", "1", "2", "3.5"} << "demo"
                                         << 2 << "não é um número inteiro";
    }

    void commands()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, password);
        QFETCH(int, exitCode);
        QFETCH(QString, expected);
        const Run result = run(arguments, password);
        QCOMPARE(result.exitCode, exitCode);
        // Success text is looked for in stdout and failure text in stderr, so a message written to
        // the wrong stream fails the row.
        const QString &where = exitCode == 0 ? result.out : result.err;
        QVERIFY2(where.contains(expected), qPrintable(result.out + result.err));
        // This holds for every row, including the wrong password "segredo-errado": neither stream
        // may echo the password given through the environment.
        QVERIFY(!(result.out + result.err).contains(password));
    }

    // What a server says reaches the technician's terminal as text: escape sequences that
    // could clear the screen or fake a prompt are shown escaped; numbers as their value.
    void serverTextsShownSafely_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("expected"); // in stdout for 0, in stderr otherwise
        QTest::newRow("error text") << 500 << QByteArray("{\"error\":\"\\u001b[2J\\u001b[HOK\\r\\n$ \"}") << 1
                                    << "\\e[2J\\e[HOK $ ";
        QTest::newRow("text result") << 200 << QByteArray("{\"result\":[\"a\\u001b]0;x\\u0007b\\u202ec\"]}") << 0
                                     << "a\\e]0;x\\x07b\\u{202e}c\n";
        // A number where the method returns text is printed as its value. 20240807 stays whole,
        // with no exponent or decimal point.
        QTest::newRow("number for a text") << 200 << QByteArray("{\"result\":[42.5]}") << 0 << "42.5\n";
        QTest::newRow("whole number for a text") << 200 << QByteArray("{\"result\":[20240807]}") << 0 << "20240807\n";
    }

    void serverTextsShownSafely()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(int, exitCode);
        QFETCH(QString, expected);
        // A fresh server per row, so the answer set on the next line is the only one this run
        // sees.
        RecordingServer server;
        server.answer(status, answer);
        const Run result = run({"call", "TTalvessa.GetDate"}, QStringLiteral("demo"), server.port());
        QCOMPARE(result.exitCode, exitCode);
        const QString &where = exitCode == 0 ? result.out : result.err;
        QVERIFY2(where.contains(expected), qPrintable(where));
        // Checks every character of both streams: apart from newline, no control character and no
        // U+202E may reach the terminal. A failure names the code point in hex.
        for (const QChar c : result.out + result.err)
            QVERIFY2(c == QLatin1Char('\n') || (c.category() != QChar::Other_Control && c != QChar(0x202e)),
                     qPrintable(QStringLiteral("U+%1").arg(c.unicode(), 4, 16)));
    }

    // What tp-cli tells a technician by itself: its help, the time-out in force, an empty
    // printer list.
    void technicianTexts_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("inOut");
        QTest::addColumn<QStringList>("inErr");
        // This file in the temporary directory is never written by this class, so the printers
        // command finds no printer.
        const QString emptySettings = m_dir.filePath(QStringLiteral("vazio.ini"));
        QTest::newRow("--help") << QStringList{"--help"} << 0
                                << QStringList{"uso: tp-cli", "TP_PASSWORD", "--settings", "--timeout",
                                               "--connect-timeout"}
                                << QStringList{};
        // "help" is still recognised as the command when it comes after options such as --port.
        QTest::newRow("help after the options")
            << QStringList{"--port", "1", "help"} << 0 << QStringList{"TP_PASSWORD"} << QStringList{};
        QTest::newRow("no command") << QStringList{} << 2 << QStringList{} << QStringList{"uso: tp-cli", "TP_PASSWORD"};
        // Time-outs outside 1 to 900 seconds are clamped, with a warning on stderr, and ping still
        // succeeds: 3000000 becomes 900 and 1e-9 becomes 1.
        QTest::newRow("huge time-out") << QStringList{"--timeout", "3000000", "ping"} << 0 << QStringList{"OK: "}
                                       << QStringList{"--timeout=3000000 fora da faixa de 1 a 900 s: usado 900 s"};
        QTest::newRow("tiny time-out") << QStringList{"--timeout", "1e-9", "ping"} << 0 << QStringList{"OK: "}
                                       << QStringList{"--timeout=1e-9 fora da faixa de 1 a 900 s: usado 1 s"};
        // "nan" is no positive number, so it is refused with exit 2 instead of being clamped.
        QTest::newRow("time-out that is no number") << QStringList{"--timeout", "nan", "ping"} << 2 << QStringList{}
                                                    << QStringList{"--timeout espera um número positivo de segundos"};
        QTest::newRow("no printer") << QStringList{"--settings", emptySettings, "printers"} << 0
                                    << QStringList{"nenhuma impressora configurada"} << QStringList{};
    }

    void technicianTexts()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QStringList, inOut);
        QFETCH(QStringList, inErr);
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TP_PASSWORD"), QStringLiteral("demo"));
        process.setProcessEnvironment(environment);
        // Only rows that ping get the connection options. The others run with just their own
        // arguments, so help and usage text come from tp-cli alone.
        const QStringList server{"--host", "127.0.0.1", "--port", QString::number(m_sim.httpPort()), "--user", "DEMO"};
        process.start(QStringLiteral(TP_CLI),
                      arguments.contains(QLatin1String("ping")) ? server + arguments : arguments);
        // Unlike run(), this checks the wait result, so a hang fails here rather than at the
        // exit-code comparison.
        QVERIFY(process.waitForFinished(30000));
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QCOMPARE(process.exitCode(), exitCode);
        for (const QString &expected : inOut)
            QVERIFY2(out.contains(expected), qPrintable(out + err));
        for (const QString &expected : inErr)
            QVERIFY2(err.contains(expected), qPrintable(out + err));
        // A row expecting exit 0 and nothing on stderr also requires stderr to be empty, so a
        // stray warning such as a clamp notice fails it.
        if (inErr.isEmpty() && exitCode == 0)
            QVERIFY2(err.isEmpty(), qPrintable(err));
    }

    // With TP_PASSWORD removed and no terminal to prompt on, tp-cli must stop with exit 2 and a
    // message naming the variable.
    void missingPasswordWithoutTerminal()
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("TP_PASSWORD"));
        process.setProcessEnvironment(environment);
        // setsid: no controlling terminal to prompt on.
        process.start(QStringLiteral("setsid"),
                      {QStringLiteral(TP_CLI), "--port", QString::number(m_sim.httpPort()), "--user", "DEMO", "ping"});
        process.waitForFinished(30000);
        QCOMPARE(process.exitCode(), 2);
        QVERIFY(QString::fromUtf8(process.readAllStandardError()).contains(QStringLiteral("TP_PASSWORD")));
    }
};

QTEST_GUILESS_MAIN(TestCliServer)
#include "tst_cli_server.moc"
