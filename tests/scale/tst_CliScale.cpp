// tp-cli decode-frames run as a technician would, on the captured frames and
// parameter files under tests/data/frames.

#include "tests/common/SimProcess.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {
// Result of one tp-cli run: exit code (-1 when it did not start or did not finish), raw standard
// output, and standard error as text.
struct Execucao
{
    int codigo;
    QByteArray saida;
    QString erro;
};

// Runs tp-cli with the given arguments, writes the input and closes standard input so the tool
// sees end of input, then waits up to 30 seconds for it to exit; a password goes in TP_PASSWORD in
// a copy of the system environment, not among the arguments.
Execucao executa(const QStringList &argumentos, const QByteArray &entrada, const QString &senha = QString())
{
    QProcess cli;
    // isNull, not isEmpty: the default QString() leaves the environment as it is, while an empty
    // password would still be set.
    if (!senha.isNull()) {
        QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
        ambiente.insert(QStringLiteral("TP_PASSWORD"), senha);
        cli.setProcessEnvironment(ambiente);
    }
    cli.start(QStringLiteral(TP_CLI), argumentos);
    if (!cli.waitForStarted())
        return {-1, {}, QStringLiteral("tp-cli não iniciou")};
    cli.write(entrada);
    cli.closeWriteChannel();
    if (!cli.waitForFinished(30000))
        return {-1, {}, QStringLiteral("tp-cli não terminou")};
    return {cli.exitCode(), cli.readAllStandardOutput(), QString::fromUtf8(cli.readAllStandardError())};
}
} // namespace

class TestCliScale : public QObject
{
    Q_OBJECT

private slots:
    void decodeFrames_data();
    void decodeFrames();
    void entradaPadraoDecodificadaAoChegar();
    void terminalDoServidor_data();
    void terminalDoServidor();
    void scaleWatch_data();
    void scaleWatch();
    void cleanupTestCase()
    {
        m_sim.reset();
        m_simBalancas.reset();
    }

private:
    std::unique_ptr<SimProcess> m_sim;
    // A simulator whose scales weigh 7.25 kg, the serial one on a pseudo-terminal in m_dir.
    std::unique_ptr<SimProcess> m_simBalancas;
    QTemporaryDir m_dir;
};

void TestCliScale::decodeFrames_data()
{
    QTest::addColumn<QStringList>("argumentos");
    QTest::addColumn<QByteArray>("entrada");
    QTest::addColumn<int>("codigo");
    QTest::addColumn<QByteArray>("saida");
    QTest::addColumn<QString>("erro");

    // d ends in a slash so file names append directly.
    const QString d = QStringLiteral(TP_TEST_DATA_DIR "/frames/");
    // One output line per frame: weight with a decimal comma and three decimals, stable or
    // unstable, then processed or rejected.
    QTest::newRow("A: exemplos do formato generico")
        << QStringList{"decode-frames", "--params", d + "generico.json", d + "generico.txt"} << QByteArray() << 0
        << QByteArray("2,000 instável processado\n"
                      "1,250 estável processado\n"
                      "1,250 estável processado\n"
                      "1,250 instável processado\n"
                      "1,250 estável processado\n"
                      "1,250 estável processado\n")
        << QString();
    // With no file argument the frames come from standard input; every frame, even a rejected one,
    // still gets its line.
    QTest::newRow("C: Tru-Test pela entrada padrao, nomes em minusculas")
        << QStringList{"decode-frames", "--params", d + "trutest.json"}
        << QByteArray("[U12.5]\n[12.5]\n[12.5]\n[12.5]\n[12.5.0]\n[1U2.5]\n") << 0
        << QByteArray("0,000 instável rejeitado\n"
                      "0,000 estável rejeitado\n"
                      "12,500 estável processado\n"
                      "12,500 estável processado\n"
                      "12,500 estável rejeitado\n"
                      "12,500 estável rejeitado\n")
        << QString();
    // Options may come before the command name.
    QTest::newRow("escapes e tamanho fixo, --params antes do comando")
        << QStringList{"--params", d + "generico-stx.json", "decode-frames", d + "stx-crlf.txt"} << QByteArray() << 0
        << QByteArray("1,250 estável processado\n1,250 estável rejeitado\n1,300 estável processado\n") << QString();
    // "-" names standard input explicitly; CR LF endings are accepted and the last line counts
    // though no line break follows it.
    QTest::newRow("quebras CR LF e ultima linha sem quebra")
        << QStringList{"decode-frames", "--params", d + "generico.json", "-"} << QByteArray("P 001250 S\r\nP 001260 M")
        << 0 << QByteArray("1,250 estável processado\n1,260 instável processado\n") << QString();
    // A warning on standard error still leaves exit code 0 and the frame decoded.
    QTest::newRow("rotina diferente de G avisa")
        << QStringList{"decode-frames", "--params", d + "campo-nulo.json"} << QByteArray("P 001250 S\n") << 0
        << QByteArray("1,250 instável processado\n") << QStringLiteral("não é \"G\"");
    // Exit code 1 marks a failure reading the parameters or frames, 2 a usage error such as a
    // missing or conflicting option; in these rows standard output must be empty.
    QTest::newRow("JSON quebrado") << QStringList{"decode-frames", "--params", d + "quebrado.json", d + "generico.txt"}
                                   << QByteArray() << 1 << QByteArray() << QStringLiteral("não é JSON válido");
    QTest::newRow("campo desconhecido") << QStringList{"decode-frames", "--params", d + "campo-desconhecido.json",
                                                       d + "generico.txt"}
                                        << QByteArray() << 1 << QByteArray()
                                        << QStringLiteral("campo desconhecido nos parâmetros: POSICAO_PESO");
    // The error names the line, here 2, and standard output must stay empty.
    QTest::newRow("escape invalido: nada e decodificado")
        << QStringList{"decode-frames", "--params", d + "generico.json", d + "escape-invalido.txt"} << QByteArray() << 1
        << QByteArray() << QStringLiteral("linha 2: sequência de escape inválida \\q");
    QTest::newRow("\\x incompleto") << QStringList{"decode-frames", "--params", d + "generico.json"}
                                    << QByteArray("P 001250 S\\x4\n") << 1 << QByteArray()
                                    << QStringLiteral("linha 1: \\x deve ser seguido de dois dígitos hexadecimais");
    // Without --params or --terminal the tool has no way to decode, a usage error with code 2.
    QTest::newRow("sem parametros") << QStringList{"decode-frames", d + "generico.txt"} << QByteArray() << 2
                                    << QByteArray() << QStringLiteral("informe --params ARQUIVO ou --terminal NOME");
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

    const Execucao execucao = executa(argumentos, entrada);
    QCOMPARE(execucao.saida, saida);
    // QString::contains with an empty expected text is true, so rows with QString() accept any
    // standard error; on failure the actual error text is printed.
    QVERIFY2(execucao.erro.contains(erro), qPrintable(execucao.erro));
    QCOMPARE(execucao.codigo, codigo);
}

// A capture piped in (a live scale) is decoded frame by frame as it arrives, not after the
// end of the input, and memory does not grow with the input.
void TestCliScale::entradaPadraoDecodificadaAoChegar()
{
    QProcess cli;
    cli.start(QStringLiteral(TP_CLI),
              {"decode-frames", "--params", QStringLiteral(TP_TEST_DATA_DIR "/frames/generico.json")});
    QVERIFY(cli.waitForStarted());
    cli.write("P 001250 S\n");
    QByteArray saida;
    // Polls up to 50 times for 100 ms each, about five seconds, for the first line while standard
    // input is still open; getting it before closeWriteChannel shows decoding does not wait for
    // the end of input.
    for (int tentativa = 0; tentativa < 50 && !saida.contains('\n'); ++tentativa) {
        cli.waitForReadyRead(100);
        saida += cli.readAllStandardOutput();
    }
    QCOMPARE(saida, QByteArray("1,250 estável processado\n"));
    // A long stream of empty lines goes through with the input still open.
    const QByteArray vazias(1 << 20, '\n');
    cli.write(vazias);
    cli.write("P 001260 M\n");
    // Closing the input ends the run; the last output line must be the second frame's.
    cli.closeWriteChannel();
    QVERIFY(cli.waitForFinished(30000));
    QCOMPARE(cli.exitCode(), 0);
    QVERIFY(cli.readAllStandardOutput().endsWith("1,260 instável processado\n"));
}

// --terminal: the row fetched from planta-sim with the server options before the command.
void TestCliScale::terminalDoServidor_data()
{
    QTest::addColumn<QStringList>("argumentos");
    QTest::addColumn<QString>("senha");
    QTest::addColumn<int>("codigo");
    QTest::addColumn<QByteArray>("saida");
    QTest::addColumn<QString>("erro");

    QTest::newRow("terminal de demonstracao")
        << QStringList{"decode-frames", "--terminal", "TERMINAL-DEMO"} << "demo" << 0
        << QByteArray("7,250 instável processado\n7,250 estável processado\n") << QString();
    QTest::newRow("empresa 2") << QStringList{"decode-frames", "--terminal", "TERMINAL-DEMO", "--empresa", "2"}
                               << "demo" << 0 << QByteArray("7,250 instável processado\n7,250 estável processado\n")
                               << QString();
    QTest::newRow("terminal sem parametrizacao")
        << QStringList{"decode-frames", "--terminal", "OUTRO-PC"} << "demo" << 1 << QByteArray()
        << QStringLiteral("o terminal OUTRO-PC não tem parametrização no servidor");
    QTest::newRow("senha errada")
        << QStringList{"decode-frames", "--terminal", "TERMINAL-DEMO"} << "errada" << 1 << QByteArray()
        << QStringLiteral("usuário ou senha recusados pelo servidor, ou usuário sem acesso (HTTP/1.1 403 Forbidden)");
    QTest::newRow("--params e --terminal juntos")
        << QStringList{"decode-frames", "--terminal", "TERMINAL-DEMO", "--params", "x.json"} << "demo" << 2
        << QByteArray() << QStringLiteral("informe --params ARQUIVO ou --terminal NOME");
}

void TestCliScale::terminalDoServidor()
{
    QFETCH(QStringList, argumentos);
    QFETCH(QString, senha);
    QFETCH(int, codigo);
    QFETCH(QByteArray, saida);
    QFETCH(QString, erro);

    // One simulator starts on first use and serves every row; cleanupTestCase stops it.
    if (!m_sim) {
        m_sim = std::make_unique<SimProcess>();
        QVERIFY2(m_sim->start(), qPrintable(m_sim->errorText()));
    }
    // Server options come before the command; the port is the one the simulator reports.
    const QStringList servidor{"--host", "127.0.0.1", "--port", QString::number(m_sim->httpPort()), "--user", "DEMO"};
    // Two frames as escaped text, which tp-cli decodes: STX, a letter, six digits, CR LF;
    // "I007250" gives "7,250 instável" and "E007250" gives "7,250 estável", the expected output of
    // the successful rows.
    const QByteArray frames("\\x02I007250\\r\\n\n\\x02E007250\\r\\n\n");
    const Execucao execucao = executa(servidor + argumentos, frames, senha);
    QCOMPARE(execucao.saida, saida);
    QVERIFY2(execucao.erro.contains(erro), qPrintable(execucao.erro));
    // Standard error must never echo the password, including in the rejected-password row.
    QVERIFY2(!execucao.erro.contains(senha), "a senha não pode aparecer");
    QCOMPARE(execucao.codigo, codigo);
}

// scale-watch against the simulator's scales: one line per decoded reading.
void TestCliScale::scaleWatch_data()
{
    QTest::addColumn<QStringList>("argumentos");
    QTest::addColumn<bool>("comPortaSerial");
    QTest::addColumn<int>("codigo");
    QTest::addColumn<QString>("saida");
    QTest::addColumn<QString>("erro");

    QTest::newRow("balança TCP") << QStringList{"scale-watch", "--terminal", "TERMINAL-DEMO", "--seconds", "1"} << false
                                 << 0 << "bruto 7,250 líquido 7,250 estável\n"
                                 << "balança TCP 127.0.0.1:";
    QTest::newRow("balança serial") << QStringList{"scale-watch", "--terminal", "TERMINAL-SERIAL-DEMO", "--seconds",
                                                   "1"}
                                    << true << 0 << "bruto 7,250 líquido 7,250 estável\n"
                                    << "balança serial COM3 em ";
    // Without the terminal.ini mapping, COM3 resolves to /dev/ttyS2, which the message reports as
    // unavailable, exit code 1.
    QTest::newRow("porta serial sem mapeamento")
        << QStringList{"scale-watch", "--terminal", "TERMINAL-SERIAL-DEMO", "--seconds", "1"} << false << 1 << QString()
        << "Falha ao conectar na balança. Porta serial COM3 (/dev/ttyS2) indisponível";
    QTest::newRow("terminal sem parametrização")
        << QStringList{"scale-watch", "--terminal", "OUTRO-PC"} << false << 1 << QString()
        << "o terminal OUTRO-PC não tem parametrização no servidor";
    QTest::newRow("sem --terminal") << QStringList{"scale-watch"} << false << 2 << QString()
                                    << "informe --terminal NOME";
    // --seconds below 1 is a usage error, code 2.
    QTest::newRow("--seconds inválido") << QStringList{"scale-watch", "--terminal", "TERMINAL-DEMO", "--seconds", "0"}
                                        << false << 2 << QString()
                                        << "--seconds espera um número inteiro a partir de 1";
}

void TestCliScale::scaleWatch()
{
    QFETCH(QStringList, argumentos);
    QFETCH(bool, comPortaSerial);
    QFETCH(int, codigo);
    QFETCH(QString, saida);
    QFETCH(QString, erro);

    const QString pty = m_dir.filePath(QStringLiteral("balanca"));
    // The scale simulator starts once, with its serial scale on a pseudo-terminal at pty, weighing
    // 7.25 for 600 seconds with interval 50 and settle 0; its ready line must report the same
    // serial path.
    if (!m_simBalancas) {
        m_simBalancas = std::make_unique<SimProcess>(QStringList{"--serial-scale", pty, "--scale-script", "7.25:600s",
                                                                 "--scale-interval", "50", "--scale-settle", "0"});
        QVERIFY2(m_simBalancas->start(), qPrintable(m_simBalancas->errorText()));
        QCOMPARE(m_simBalancas->readyValue(QStringLiteral("serial")), pty);
    }
    const SimProcess *sim = m_simBalancas.get();
    const QString ini = m_dir.filePath(QStringLiteral("terminal.ini"));
    // Each row starts with no terminal.ini; only the serial row writes one, mapping com3 to the
    // pseudo-terminal.
    QFile::remove(ini);
    if (comPortaSerial) {
        QFile arquivo(ini);
        QVERIFY(arquivo.open(QIODevice::WriteOnly));
        arquivo.write("[portas_seriais]\ncom3=" + QFile::encodeName(pty) + "\n");
    }
    // --settings points the tool at this file, so the COM3 mapping reaches it.
    const QStringList servidor{"--host", "127.0.0.1", "--port",     QString::number(sim->httpPort()),
                               "--user", "DEMO",      "--settings", ini};
    // Password "demo" goes through TP_PASSWORD in every row.
    const Execucao execucao = executa(servidor + argumentos, QByteArray(), QStringLiteral("demo"));
    QVERIFY2(execucao.erro.contains(erro), qPrintable(execucao.erro));
    QCOMPARE(execucao.codigo, codigo);
    const QString linhas = QString::fromUtf8(execucao.saida);
    // Failing rows must print nothing; passing ones must end with the expected reading and print
    // at least two lines within the one second.
    if (saida.isEmpty())
        QCOMPARE(linhas, QString());
    else
        QVERIFY2(linhas.endsWith(saida) && linhas.count(QLatin1Char('\n')) >= 2, qPrintable(linhas));
}

QTEST_GUILESS_MAIN(TestCliScale)
#include "tst_CliScale.moc"
