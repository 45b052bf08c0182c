// Terminal parameters fetched from planta-sim as the weighing screens fetch them, and
// the demo terminal's settings checked against the simulator's TCP scale.

#include "platform/data/FDMemTable.h"
#include "production/ParametrosTerminal.h"
#include "scale/RotinaBalanca.h"
#include "scale/Rotinas.h"
#include "server/ClientModule.h"
#include "tests/common/SimProcess.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTest>

// Qt test class whose slots share one simulator process and one client module: initTestCase
// creates both and cleanupTestCase releases them, so every other slot assumes they exist.
class TestParametrosTerminal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void parametros_data();
    void parametros();
    void balancaDoSimulador();

private:
    // Fetches the parameters the same way the weighing screens do, through
    // ParametrosTerminal::Busca on the shared module; valid only after initTestCase has set
    // m_modulo.
    TParametrizacaoPeriferico buscar(int empresa, const QString &terminal);

    // Owns the running simulator; its HTTP port and scale port are read from here.
    std::unique_ptr<SimProcess> m_sim;
    // Client module pointed at the simulator's HTTP port on loopback.
    std::unique_ptr<TClientModuleProducao> m_modulo;
};

void TestParametrosTerminal::initTestCase()
{
    // The weight 7.25 given to the simulator's scale is the value balancaDoSimulador expects to
    // settle on.
    m_sim = std::make_unique<SimProcess>(QStringList{"--scale-interval", "5", "--scale-weight", "7.25"});
    // A failed start aborts initTestCase, and with it every slot, before m_modulo is created.
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorText()));
    m_modulo = std::make_unique<TClientModuleProducao>();
    m_modulo->SetConnectionSettings(QStringLiteral("127.0.0.1"), m_sim->httpPort(), QStringLiteral("DEMO"),
                                    QStringLiteral("demo"), false, false);
}

void TestParametrosTerminal::cleanupTestCase()
{
    // The module is released while the simulator it points at is still running.
    m_modulo.reset();
    m_sim.reset();
}

TParametrizacaoPeriferico TestParametrosTerminal::buscar(int empresa, const QString &terminal)
{
    return ParametrosTerminal::Busca(*m_modulo, empresa, terminal);
}

// One row per lookup: company and terminal in, then the expected flag, communication type, port,
// capture protocol and parity; the enums are stored as int so they can go in plain int columns.
void TestParametrosTerminal::parametros_data()
{
    QTest::addColumn<int>("empresa");
    QTest::addColumn<QString>("terminal");
    QTest::addColumn<bool>("parametrizado");
    QTest::addColumn<QString>("comunicacao");
    QTest::addColumn<QString>("porta");
    QTest::addColumn<int>("protocolo");
    QTest::addColumn<int>("paridade");

    // The demo terminal is expected under both company 1 and company 2, as a TCP ("I") scale with
    // no serial port.
    QTest::newRow("demo, empresa 1") << 1 << "TERMINAL-DEMO" << true << "I"
                                     << "" << 0 << int(ppEspaco);
    QTest::newRow("demo, empresa 2") << 2 << "TERMINAL-DEMO" << true << "I"
                                     << "" << 0 << int(ppEspaco);
    // The lower-case name is expected to find the same terminal as "TERMINAL-DEMO", so the lookup
    // must not depend on letter case.
    QTest::newRow("nome em minusculas") << 1 << "terminal-demo" << true << "I"
                                        << "" << 0 << int(ppEspaco);
    QTest::newRow("serial generica") << 1 << "BALANCA-SERIAL-01" << true << "S"
                                     << "COM3" << 0 << int(ppNenhum);
    QTest::newRow("Tru-Test") << 1 << "BALANCA-TRUTEST-01" << true << "S"
                              << "COM4" << 2 << int(ppNenhum);
    QTest::newRow("TCP por repeticao") << 1 << "BALANCA-TCP-02" << true << "I"
                                       << "" << 0 << int(ppEspaco);
    QTest::newRow("Prt1") << 1 << "BALANCA-PRIX-01" << true << "S"
                          << "COM6" << 1 << int(ppPar);
    // A terminal that is not found, or a company that has none, is expected to give an
    // unparametrized result with empty strings, protocol 0 and ppNenhum.
    QTest::newRow("terminal desconhecido") << 1 << "OUTRO-PC" << false << ""
                                           << "" << 0 << int(ppNenhum);
    QTest::newRow("outra empresa") << 3 << "TERMINAL-DEMO" << false << ""
                                   << "" << 0 << int(ppNenhum);
}

void TestParametrosTerminal::parametros()
{
    QFETCH(int, empresa);
    QFETCH(QString, terminal);
    QFETCH(bool, parametrizado);
    QFETCH(QString, comunicacao);
    QFETCH(QString, porta);
    QFETCH(int, protocolo);
    QFETCH(int, paridade);

    const TParametrizacaoPeriferico p = buscar(empresa, terminal);
    QCOMPARE(p.Parametrizado, parametrizado);
    QCOMPARE(p.balancaComunicacao, comunicacao);
    QCOMPARE(p.PortaComunicacao, porta);
    QCOMPARE(int(p.protocoloCapturaPeso), protocolo);
    QCOMPARE(int(p.Paridade), paridade);
    // The routine type "G" is only checked for rows that are expected to be parametrized.
    if (parametrizado)
        QCOMPARE(p.TipoRotinaBalanca, QStringLiteral("G"));
    // Only TCP rows carry an IP, and it must be the simulator's loopback address.
    if (comunicacao == QLatin1String("I"))
        QCOMPARE(p.balancaIP, QStringLiteral("127.0.0.1"));
}

// The demo terminal's decoder settings read the simulator's scale: frames of 50-byte
// reads cut with frame length 25, as the TCP reader does, settle on the weight it sends.
void TestParametrosTerminal::balancaDoSimulador()
{
    const TParametrizacaoPeriferico p = buscar(1, QStringLiteral("TERMINAL-DEMO"));
    TBalanca balanca;
    ConfiguraDecodificadorBalanca(balanca, p, true);

    // The port stored in the settings must be the simulator's scale port, otherwise the connection
    // below would go elsewhere.
    QCOMPARE(int(p.balancaIpPorta), m_sim->scalePort());
    QTcpSocket socket;
    socket.connectToHost(p.balancaIP, p.balancaIpPorta);
    QVERIFY(socket.waitForConnected(5000));
    int instaveis = 0;
    QElapsedTimer relogio;
    relogio.start();
    while (!balanca.PesoEstavel() && relogio.elapsed() < 10000) {
        // Waits until 50 bytes are buffered or a one-second wait ends with nothing new; in the
        // latter case the read below takes whatever has arrived, possibly nothing.
        while (socket.bytesAvailable() < 50 && socket.waitForReadyRead(1000)) { }
        // geraStringLeitura keeps partial data between calls and returns an empty array until a
        // whole 25-byte frame is in its buffer.
        const QByteArray frame = balanca.geraStringLeitura(socket.read(50), 25);
        if (frame.isEmpty())
            continue;
        balanca.processarString(QString::fromLatin1(frame));
        // Every frame cut from the simulator's stream must be accepted by the decoder.
        QVERIFY(balanca.StringProcessada());
        instaveis += balanca.PesoEstavel() ? 0 : 1;
    }
    QVERIFY(balanca.PesoEstavel());
    QCOMPARE(balanca.Peso(), 7.25);
    // At least one frame must have been unstable, so stability comes from processing several
    // frames and not from the first one alone.
    QVERIFY2(instaveis > 0, "a balança do simulador começa instável");
}

QTEST_GUILESS_MAIN(TestParametrosTerminal)
#include "tst_ParametrosTerminal.moc"
