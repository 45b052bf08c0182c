// tp-cli decode-frames run as a technician would, on the captured frames and
// parameter files under tests/data/frames.

#include <QProcess>
#include <QTest>

class TestCliScale : public QObject
{
    Q_OBJECT

private slots:
    void decodeFrames_data();
    void decodeFrames();
};

void TestCliScale::decodeFrames_data()
{
    QTest::addColumn<QStringList>("argumentos");
    QTest::addColumn<QByteArray>("entrada");
    QTest::addColumn<int>("codigo");
    QTest::addColumn<QByteArray>("saida");
    QTest::addColumn<QString>("erro");

    const QString d = QStringLiteral(TP_TEST_DATA_DIR "/frames/");
    QTest::newRow("A: exemplos do formato generico")
        << QStringList{"decode-frames", "--params", d + "generico.json", d + "generico.txt"} << QByteArray() << 0
        << QByteArray("2.000 instavel processado\n"
                      "1.250 estavel processado\n"
                      "1.250 estavel processado\n"
                      "1.250 instavel processado\n"
                      "1.250 estavel processado\n"
                      "1.250 estavel processado\n")
        << QString();
    QTest::newRow("C: Tru-Test pela entrada padrao, nomes em minusculas")
        << QStringList{"decode-frames", "--params", d + "trutest.json"}
        << QByteArray("[U12.5]\n[12.5]\n[12.5]\n[12.5]\n[12.5.0]\n[1U2.5]\n") << 0
        << QByteArray("0.000 instavel rejeitado\n"
                      "0.000 estavel rejeitado\n"
                      "12.500 estavel processado\n"
                      "12.500 estavel processado\n"
                      "12.500 estavel rejeitado\n"
                      "12.500 estavel rejeitado\n")
        << QString();
    QTest::newRow("escapes e tamanho fixo, --params antes do comando")
        << QStringList{"--params", d + "generico-stx.json", "decode-frames", d + "stx-crlf.txt"} << QByteArray() << 0
        << QByteArray("1.250 estavel processado\n1.250 estavel rejeitado\n1.300 estavel processado\n") << QString();
    QTest::newRow("quebras CR LF e ultima linha sem quebra")
        << QStringList{"decode-frames", "--params", d + "generico.json", "-"}
        << QByteArray("P 001250 S\r\nP 001260 M") << 0
        << QByteArray("1.250 estavel processado\n1.260 instavel processado\n") << QString();
    QTest::newRow("rotina diferente de G avisa")
        << QStringList{"decode-frames", "--params", d + "campo-nulo.json"} << QByteArray("P 001250 S\n") << 0
        << QByteArray("1.250 instavel processado\n") << QStringLiteral("não é \"G\"");
    QTest::newRow("JSON quebrado")
        << QStringList{"decode-frames", "--params", d + "quebrado.json", d + "generico.txt"} << QByteArray() << 1
        << QByteArray() << QStringLiteral("não é JSON válido");
    QTest::newRow("campo desconhecido")
        << QStringList{"decode-frames", "--params", d + "campo-desconhecido.json", d + "generico.txt"} << QByteArray()
        << 1 << QByteArray() << QStringLiteral("campo desconhecido nos parâmetros: POSICAO_PESO");
    QTest::newRow("escape invalido: nada e decodificado")
        << QStringList{"decode-frames", "--params", d + "generico.json", d + "escape-invalido.txt"} << QByteArray()
        << 1 << QByteArray() << QStringLiteral("linha 2: sequência de escape inválida \\q");
    QTest::newRow("\\x incompleto")
        << QStringList{"decode-frames", "--params", d + "generico.json"} << QByteArray("P 001250 S\\x4\n") << 1
        << QByteArray() << QStringLiteral("linha 1: \\x deve ser seguido de dois dígitos hexadecimais");
    QTest::newRow("sem parametros")
        << QStringList{"decode-frames", d + "generico.txt"} << QByteArray() << 2 << QByteArray()
        << QStringLiteral("informe --params ARQUIVO ou --terminal NOME");
    QTest::newRow("arquivo de frames ausente")
        << QStringList{"decode-frames", "--params", d + "generico.json", d + "nao-existe.txt"} << QByteArray() << 1
        << QByteArray() << QStringLiteral("não foi possível ler");
}

void TestCliScale::decodeFrames()
{
    QFETCH(QStringList, argumentos);
    QFETCH(QByteArray, entrada);
    QFETCH(int, codigo);
    QFETCH(QByteArray, saida);
    QFETCH(QString, erro);

    QProcess cli;
    cli.start(QStringLiteral(TP_CLI), argumentos);
    QVERIFY(cli.waitForStarted());
    cli.write(entrada);
    cli.closeWriteChannel();
    QVERIFY(cli.waitForFinished(30000));
    const QString stderrText = QString::fromUtf8(cli.readAllStandardError());
    QCOMPARE(cli.readAllStandardOutput(), saida);
    QVERIFY2(stderrText.contains(erro), qPrintable(stderrText));
    QCOMPARE(cli.exitCode(), codigo);
}

QTEST_GUILESS_MAIN(TestCliScale)
#include "tst_CliScale.moc"
