// terminal-producao answers --help and --version on the terminal and ends without a window.

#include <QProcess>
#include <QTest>

class TestCommandLine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void answersAndEnds_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("expected");
        // The version row expects the whole first line: the name, a space, the TP_VERSION macro
        // joined in by literal concatenation, then a newline; the help row checks only how its
        // usage line begins.
        QTest::newRow("version") << "--version"
                                 << "terminal-producao " TP_VERSION "\n";
        QTest::newRow("help") << "--help"
                              << "Uso: terminal-producao [opções]";
    }
    void answersAndEnds()
    {
        QFETCH(QString, option);
        QFETCH(QString, expected);
        QProcess terminal;
        // TP_TERMINAL_PRODUCAO is a macro holding the program's path, and the row's option is its
        // only argument.
        terminal.start(QStringLiteral(TP_TERMINAL_PRODUCAO), {option});
        QVERIFY(terminal.waitForFinished(10000)); // no window, no event loop: it ends by itself
        QCOMPARE(terminal.exitStatus(), QProcess::NormalExit);
        QCOMPARE(terminal.exitCode(), 0);
        const QString output = QString::fromUtf8(terminal.readAllStandardOutput());
        // On a mismatch the failure message prints everything the program wrote.
        QVERIFY2(output.startsWith(expected), qPrintable(output));
        if (option == QLatin1String("--help")) {
            // Each of these options must appear somewhere in the help text, not only in its first
            // line.
            for (const char *listed : {"--server", "--settings", "--state-dir", "--log-dir", "--handheld", "--version"})
                QVERIFY2(output.contains(QLatin1String(listed)), listed);
        }
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
