// tp-cli format run as support would.

#include <QProcess>
#include <QTest>

// Runs the tp-cli executable, whose path comes from the TP_CLI build define, with format
// arguments. It checks the exact stdout bytes, that stderr contains a given text, and the exit
// code.
class TestCliFormat : public QObject
{
    Q_OBJECT

private slots:
    void format_data();
    void format();
};

void TestCliFormat::format_data()
{
    QTest::addColumn<QStringList>("argumentos");
    QTest::addColumn<int>("codigo");
    QTest::addColumn<QByteArray>("saida");
    QTest::addColumn<QString>("erro");

    QTest::newRow("CPF") << QStringList{"format", "CPF", "12345678901"} << 0 << QByteArray("123.456.789-01\n")
                         << QString();
    QTest::newRow("Money sem extra") << QStringList{"format", "money", "150"} << 0 << QByteArray("R$ 1,50\n")
                                     << QString();
    QTest::newRow("Numerico com extra") << QStringList{"format", "Numerico", "123", "5"} << 0 << QByteArray("0,00123\n")
                                        << QString();
    QTest::newRow("Personalizado") << QStringList{"format", "Personalizado", "1234", "##-##"} << 0
                                   << QByteArray("12-34\n") << QString();
    // An impossible date is not an error: it exits 0 and prints just a newline.
    QTest::newRow("Dt invalida") << QStringList{"format", "Dt", "31022024"} << 0 << QByteArray("\n") << QString();
    // Usage errors exit 2 with nothing on stdout.
    QTest::newRow("formato desconhecido") << QStringList{"format", "Telefone", "1"} << 2 << QByteArray()
                                          << QStringLiteral("formato desconhecido: Telefone");
    QTest::newRow("sem texto") << QStringList{"format", "CPF"} << 2 << QByteArray() << QStringLiteral("uso:");
    QTest::newRow("casas demais") << QStringList{"format", "Numerico", "1", "100000000"} << 2 << QByteArray()
                                  << QStringLiteral("acima de 30");
}

void TestCliFormat::format()
{
    QFETCH(QStringList, argumentos);
    QFETCH(int, codigo);
    QFETCH(QByteArray, saida);
    QFETCH(QString, erro);

    QProcess cli;
    cli.start(QStringLiteral(TP_CLI), argumentos);
    // Waits up to 30 seconds for the process to finish; if the process fails to start, this is
    // false too.
    QVERIFY(cli.waitForFinished(30000));
    const QString stderrText = QString::fromUtf8(cli.readAllStandardError());
    QCOMPARE(cli.readAllStandardOutput(), saida);
    // Rows with no expected error pass an empty QString, which contains() always finds, so stderr
    // is only checked where a text is given.
    QVERIFY2(stderrText.contains(erro), qPrintable(stderrText));
    QCOMPARE(cli.exitCode(), codigo);
}

QTEST_GUILESS_MAIN(TestCliFormat)
#include "tst_CliFormat.moc"
