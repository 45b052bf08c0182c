// The weighing station: what a reading does to the weight to record and to automatic
// weighing, its rules fed from a buffer as from any device, and the link itself over real TCP
// sockets and pseudo-terminals.

#include "platform/data/Exceptions.h"
#include "platform/data/TerminalSettings.h"
#include "scale/WeighingStation.h"
#include "tests/common/SimProcess.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {
// The simulator's TCP scale layout: STX, E (stable) or I, six digits of grams, CR LF.
TParametrizacaoPeriferico parametrosTcp(quint16 porta)
{
    // Positions count from 1 in the frame quadroTcp builds. STX is 1 and the stability letter is
    // 2, so the six weight digits start at 3. With three decimals, "012300" reads as 12.300 kg.
    // CaracterInicio and CaracterFim hold the STX and CR byte values that open and close a frame.
    TParametrizacaoPeriferico p;
    p.Parametrizado = true;
    p.TipoRotinaBalanca = QStringLiteral("G");
    p.balancaComunicacao = QStringLiteral("I");
    p.balancaIP = QStringLiteral("127.0.0.1");
    // Only the port changes between tests. Tests that only feed readings through aplica use port
    // 1, and none of them opens a listener on it.
    p.balancaIpPorta = porta;
    p.PosicoesInicioPeso = 3;
    p.TamanhoString = 6;
    p.NumeroDecimais = 3;
    p.UtilizaEstabilizacaoBalanca = 1;
    p.PosicoesInicioEstab = 2;
    p.CaracterEstab = QStringLiteral("E");
    p.CaracterInicio = 2;
    p.CaracterFim = 13;
    return p;
}

// A generic serial scale: "P 101250 S" CR LF, stable when position 10 is S.
TParametrizacaoPeriferico parametrosSerial()
{
    // The same 1-based positions apply to "P 101250 S". The digits sit at 3 to 8 and the stability
    // letter at 10, so S marks a stable 101.250 kg and quadroSerial's M does not. CaracterInicio
    // keeps its default, because the serial frame quadroSerial builds has no start byte and ends
    // at CR.
    TParametrizacaoPeriferico p;
    p.Parametrizado = true;
    p.TipoRotinaBalanca = QStringLiteral("G");
    p.balancaComunicacao = QStringLiteral("S");
    // COM3 is a name, not a device path. configuraPorta maps it to a path in the terminal
    // settings, and that is how these tests point it at a pseudo-terminal.
    p.PortaComunicacao = QStringLiteral("COM3");
    p.PosicoesInicioPeso = 3;
    p.TamanhoString = 6;
    p.NumeroDecimais = 3;
    p.UtilizaEstabilizacaoBalanca = 1;
    p.PosicoesInicioEstab = 10;
    p.CaracterEstab = QStringLiteral("S");
    p.CaracterFim = 13;
    p.BitsSegundos = 9600;
    p.BitsDados = 8;
    p.BitsParada = 1;
    return p;
}

// The weight is rounded to grams and zero-padded to six digits. For 12.3 kg, 12300 becomes
// "012300", so the frame is STX, E, 012300, CR, LF. rightJustified does not truncate, so 1000 kg
// or more would give seven digits.
QByteArray quadroTcp(double kg, bool estavel = true)
{
    return QByteArray("\x02") + (estavel ? 'E' : 'I') + QByteArray::number(qRound(kg * 1000)).rightJustified(6, '0') +
        "\r\n";
}

// This is the serial counterpart in parametrosSerial's layout. 101.25 kg gives "P 101250 S" CR LF
// when stable and "P 101250 M" CR LF when not.
QByteArray quadroSerial(double kg, bool estavel = true)
{
    return "P " + QByteArray::number(qRound(kg * 1000)).rightJustified(6, '0') + (estavel ? " S\r\n" : " M\r\n");
}

// The master side of a pseudo-terminal: the test writes as the scale would.
class PseudoTerminal
{
public:
    // If any of the three calls fails, m_escravo stays empty and ok() reports false, which every
    // pseudo-terminal test checks first. O_NOCTTY keeps the terminal from becoming the test
    // process's controlling terminal.
    PseudoTerminal()
    {
        m_mestre = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_mestre >= 0 && ::grantpt(m_mestre) == 0 && ::unlockpt(m_mestre) == 0)
            m_escravo = QString::fromLocal8Bit(::ptsname(m_mestre));
    }
    ~PseudoTerminal() { desliga(); }
    bool ok() const { return !m_escravo.isEmpty(); }
    QString escravo() const { return m_escravo; }
    // Bytes written to the master fd show up on the slave as if a device had sent them. A short
    // write records a test failure through QCOMPARE.
    void escreve(const QByteArray &dados)
    {
        QCOMPARE(::write(m_mestre, dados.constData(), dados.size()), dados.size());
    }
    // The scale goes away: the slave side sees a hang-up.
    void desliga()
    {
        // Resetting to -1 lets the destructor call desliga again after a test has already hung up,
        // without closing the descriptor twice.
        if (m_mestre >= 0)
            ::close(m_mestre);
        m_mestre = -1;
    }

private:
    int m_mestre = -1;
    QString m_escravo;
};

// A scale that sends as fast as the socket takes it, on a thread of its own.
class BalancaEnxurrada
{
public:
    BalancaEnxurrada()
    {
        // The value-initialised sockaddr_in leaves the port at 0, so the system picks a free
        // loopback port. getsockname then reads back which one, for porta().
        m_escuta = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in endereco{};
        endereco.sin_family = AF_INET;
        endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_escuta, reinterpret_cast<sockaddr *>(&endereco), sizeof endereco);
        ::listen(m_escuta, 1);
        socklen_t tamanho = sizeof endereco;
        ::getsockname(m_escuta, reinterpret_cast<sockaddr *>(&endereco), &tamanho);
        m_porta = ntohs(endereco.sin_port);
        // The thread polls the listening socket with a 50 ms timeout instead of blocking in
        // accept. A destructor that sets m_parar before any client connects therefore ends the
        // wait within about 50 ms.
        m_thread = std::thread([this] {
            pollfd espera{m_escuta, POLLIN, 0};
            while (!m_parar && ::poll(&espera, 1, 50) <= 0) { }
            if (m_parar)
                return;
            const int cliente = ::accept(m_escuta, nullptr, nullptr);
            // This builds 200 frames from 1.0 kg to 20.9 kg in 0.1 kg steps. Even i is unstable
            // and odd i is stable (i % 2 is the flag). The burst is built once and sent over and
            // over.
            QByteArray rajada;
            for (int i = 0; i < 200; ++i)
                rajada += quadroTcp(1 + i / 10.0, i % 2);
            // Sending goes on until m_parar is set or send fails once the station closes its end.
            // MSG_NOSIGNAL turns that failure into an error return instead of a SIGPIPE that would
            // end the test process.
            while (!m_parar && ::send(cliente, rajada.constData(), rajada.size(), MSG_NOSIGNAL) > 0) { }
            ::close(cliente);
        });
    }
    ~BalancaEnxurrada()
    {
        // The order matters. The flag is raised first so the thread leaves its loops, join waits
        // for it, and only then is the listening socket closed, so the thread never polls a closed
        // descriptor.
        m_parar = true;
        m_thread.join();
        ::close(m_escuta);
    }
    quint16 porta() const { return m_porta; }

private:
    int m_escuta = -1;
    quint16 m_porta = 0;
    std::atomic<bool> m_parar{false};
    std::thread m_thread;
};

// Runs the screen's side of a confirmation: records what the station offers.
struct TelaSimulada
{
    // On each automaticConfirmation it asks for the weight as the confirm button would. A nullopt
    // means nothing to confirm, and the station then gets no ConfirmationFinished. Otherwise the
    // weight goes into gravados and the station receives resultado. So gravados lists every weight
    // offered, whatever resultado says became of it. Tests build it before switching automatic
    // weighing on, so no emission is missed.
    explicit TelaSimulada(WeighingStation &e) : estacao(e)
    {
        QObject::connect(&estacao, &WeighingStation::automaticConfirmation, [this] {
            const std::optional<double> peso = estacao.btnConfirmarClick();
            if (!peso)
                return;
            gravados << *peso;
            estacao.ConfirmationFinished(resultado);
        });
    }
    WeighingStation &estacao;
    // Tests change this between readings to steer what the station hears back, for example
    // NothingRecorded to keep automatic weighing armed.
    WeighingStation::ConfirmationResult resultado = WeighingStation::ConfirmationResult::Recorded;
    QList<double> gravados;
};

// "0,12.3,12.3~" -> frames; a trailing ~ is an unstable reading.
void aplica(WeighingStation &estacao, const QString &leituras)
{
    for (const QString &leitura : leituras.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const bool instavel = leitura.endsWith(QLatin1Char('~'));
        estacao.LeituraGenerica(quadroTcp(leitura.chopped(instavel ? 1 : 0).toDouble(), !instavel));
    }
}

// A scale whose bytes come from a buffer, read by the station as it reads any device.
class BalancaEmBuffer
{
public:
    // The spy on frameReceived is built in the initialiser list. The buffer opens read-write, and
    // the station gets a DeviceFrameSource over it with the same frame format as its parameters,
    // so frames reach it from the buffer.
    BalancaEmBuffer(WeighingStation &estacao, const TParametrizacaoPeriferico &parametro)
        : m_quadros(&estacao, &WeighingStation::frameReceived)
    {
        m_buffer.open(QIODevice::ReadWrite);
        estacao.SetFrameSource(std::make_unique<DeviceFrameSource>(&m_buffer, ScaleFrameFormat(parametro)));
    }
    // The bytes arrive as the scale sends them; true once the station has the frame they end.
    bool envia(const QByteArray &bytes)
    {
        // QSignalSpy::wait runs the event loop for up to 2000 ms, which lets the buffer's
        // readyRead reach the station. It returns false if no new frameReceived arrives in that
        // time.
        chega(bytes);
        return m_quadros.wait(2000);
    }
    // Bytes that end no frame: what the buffer announces is read, and nothing reaches the station.
    bool enviaSemFimDeQuadro(const QByteArray &bytes)
    {
        // Frames are counted before and after one pass of the event loop. The result is true only
        // when the station read everything written (the buffer is at its end) yet emitted no
        // frame, as with half a frame.
        const qsizetype antes = m_quadros.size();
        chega(bytes);
        QCoreApplication::processEvents(); // the buffer's queued readyRead
        return m_buffer.atEnd() && m_quadros.size() == antes;
    }
    // This is the first argument of the newest frameReceived. Tests compare it with the sent frame
    // minus its last byte, the LF.
    QByteArray ultimoQuadro() const { return m_quadros.last().at(0).toByteArray(); }

private:
    void chega(const QByteArray &bytes)
    {
        // New bytes are appended at the end and the read position is restored, so bytes the
        // station has not read yet stay ahead of them. For example, reading at 5 of 10 bytes and
        // writing 4 leaves size 14 with the position back at 5.
        const qint64 lido = m_buffer.pos();
        m_buffer.seek(m_buffer.size());
        m_buffer.write(bytes);
        m_buffer.seek(lido);
    }

    QBuffer m_buffer;
    QSignalSpy m_quadros;
};

// Returns the net weight of the newest readingChanged. It needs WeightReading registered, as
// initTestCase does.
double ultimoLiquido(const QSignalSpy &leituras) { return leituras.last().at(0).value<WeightReading>().Net; }
} // namespace

// This lets QVariant carry WeightReading, which value<WeightReading>() on spy arguments relies on.
// qRegisterMetaType in initTestCase adds the runtime registration that QSignalSpy needs to record
// such arguments.
Q_DECLARE_METATYPE(WeightReading)

class TestWeighingStation : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls initTestCase once, and init before every test function and every data row. Each
    // _data function supplies the rows that its namesake runs with.
    void initTestCase();
    void init();

    void pesagemAutomatica_data();
    void pesagemAutomatica();
    void regrasPeloBuffer_data();
    void regrasPeloBuffer();
    void quadroEmPedacosPeloBuffer();
    void confirmacaoSemGravacaoRearma();
    void pesoAGravarLimpo_data();
    void pesoAGravarLimpo();
    void confirmacaoManualEsperaVazio();
    void vazioPertenceABalanca_data();
    void vazioPertenceABalanca();
    void avisoDoPesoNaoGravavel_data();
    void avisoDoPesoNaoGravavel();
    void leituraForaDaPagina();
    void pesoPadrao();

    void tcpLeituraVigiaEQueda_data();
    void tcpLeituraVigiaEQueda();
    void tcpSemRespostaNaoTravaEReconecta();
    void destruirDuranteEnxurrada();

    void simuladorDuasPesagens_data();
    void simuladorDuasPesagens();

    void serialQuadroCortado();
    void serialTempoEsperaSemDormir();
    void serialDesligadaUmaMensagem();
    void serialIndisponivel();
    void portaComDisponivel();

private:
    void configuraPorta(const QString &nome, const QString &caminho);

    // Holds terminal.ini and the simulator's pseudo-terminal path. It is removed with its contents
    // when the test object goes away.
    QTemporaryDir m_dir;
};

void TestWeighingStation::initTestCase()
{
    qRegisterMetaType<WeightReading>();
    QVERIFY(m_dir.isValid());
}

void TestWeighingStation::init()
{
    // Removing the file first keeps settings written by one test, such as limite_vazio or a port
    // mapping, from leaking into the next.
    QFile::remove(m_dir.filePath(QStringLiteral("terminal.ini")));
    TerminalSettings::setFilePath(m_dir.filePath(QStringLiteral("terminal.ini")));
    // The scale of parametrosTcp(1) is the terminal's for every test: each starts with it empty.
    WeighingStation vazia(WeighingStation::Screen::PreWeighing);
    vazia.SetParameters(parametrosTcp(1));
    vazia.SetProduct(true, 0);
    // A stable zero ends the wait for an empty scale. Feeding it here clears any package a
    // previous test left confirmed on this scale, and the check fails early if it did not.
    aplica(vazia, QStringLiteral("0"));
    QVERIFY(!vazia.AwaitingEmptyScale());
}

void TestWeighingStation::configuraPorta(const QString &nome, const QString &caminho)
{
    // Keys go under portas_seriais with the COM name the parameters use. The value is the device
    // path that tests expect the station to open for that name.
    QSettings ini(TerminalSettings::filePath(), QSettings::IniFormat);
    ini.setValue(QStringLiteral("portas_seriais/") + nome, caminho);
}

void TestWeighingStation::pesagemAutomatica_data()
{
    QTest::addColumn<double>("tara");
    QTest::addColumn<QString>("leituras");
    QTest::addColumn<QList<double>>("gravados");
    QTest::addColumn<QString>("limiteVazio"); // [balanca] limite_vazio of the settings file

    // Each row gives a tare, comma-separated readings (~ marks unstable), the weights the screen
    // is offered, and an optional limite_vazio. The rows show the defaults: 1 kg counts as empty
    // and 1.5 kg does not. A package needs a return to empty before it is offered again. Readings
    // of 0.8 kg, or of 300 kg and more, are never offered.
    QTest::newRow("0, 12.3, 0, 12.3: dois pacotes")
        << 0.0 << "0,12.3,12.3,12.3,0,0,12.3,12.3" << QList<double>{12.3, 12.3} << QString();
    QTest::newRow("pacote deixado na balança: uma vez")
        << 0.0 << "0,12.3,12.3,12.3,12.3,12.3" << QList<double>{12.3} << QString();
    QTest::newRow("volta só até 1.5 kg") << 0.0 << "12.3,1.5,12.3" << QList<double>{12.3} << QString();
    QTest::newRow("volta a 1 kg") << 0.0 << "12.3,1,12.4" << QList<double>{12.3, 12.4} << QString();
    QTest::newRow("instável no caminho não conta como vazio")
        << 0.0 << "12.3,6~,12.3" << QList<double>{12.3} << QString();
    QTest::newRow("instável não dispara") << 0.0 << "12.3~,12.3~,12.3" << QList<double>{12.3} << QString();
    QTest::newRow("caixa vazia fora da janela, depois o pacote")
        << 0.0 << "0.8,0.8,0.8,12.3" << QList<double>{12.3} << QString();
    QTest::newRow("zero estável nunca dispara") << 0.0 << "0,0,0" << QList<double>{} << QString();
    // With a 0.5 kg tare the net is gross minus tare: 12.8 becomes 12.3 and 1.4 becomes 0.9. That
    // is under the empty limit, so the second 12.8 is a new package.
    QTest::newRow("com tara: líquido 0.9 é vazio") << 0.5 << "12.8,1.4,12.8" << QList<double>{12.3, 12.3} << QString();
    QTest::newRow("acima de 300 não grava") << 0.0 << "300,300.5" << QList<double>{} << QString();
    // A 2 kg limit makes the 1.5 kg reading an empty scale. In the 0.2 kg row, 0.5 is not empty
    // but 0.2 is, so a reading equal to the limit counts as empty.
    QTest::newRow("limite de vazio 2 kg no terminal") << 0.0 << "12.3,1.5,12.3" << QList<double>{12.3, 12.3} << "2";
    QTest::newRow("limite de vazio 0.2 kg no terminal")
        << 0.0 << "12.3,0.5,12.3,0.2,12.3" << QList<double>{12.3, 12.3} << "0.2";
}

void TestWeighingStation::pesagemAutomatica()
{
    QFETCH(double, tara);
    QFETCH(QString, leituras);
    QFETCH(QList<double>, gravados);
    QFETCH(QString, limiteVazio);

    // The limit goes into the settings file before the station is built. With an empty column
    // nothing is written, and the default applies.
    if (!limiteVazio.isEmpty())
        QSettings(TerminalSettings::filePath(), QSettings::IniFormat)
            .setValue(QStringLiteral("balanca/limite_vazio"), limiteVazio);
    WeighingStation estacao(WeighingStation::Screen::PreWeighing);
    estacao.SetParameters(parametrosTcp(1));
    estacao.SetProduct(true, tara);
    TelaSimulada tela(estacao);
    // TelaSimulada is already connected at this point, so the first automatic confirmation reaches
    // it.
    estacao.ActPesagemAutomatica();
    QVERIFY(estacao.FPesagemAutomatica());
    aplica(estacao, leituras);
    QCOMPARE(tela.gravados, gravados);
}

// The station's rules as a device feeds them, from a buffer: stability, the recording window,
// the return to empty between packages and the hand-shake with the screen's confirmation.
void TestWeighingStation::regrasPeloBuffer_data()
{
    // Rows run through a buffer as a device would. osso picks the bone-in screen, and resultado is
    // what the simulated screen answers to each confirmation. The pre-weighing window rejects 0.9,
    // 1, 300 and 300.5 and takes 1.001, so both ends are excluded. The bone-in screen records 0.9
    // and 300.5. NothingRecorded offers the same package again with no empty reading; Failed stops
    // after the first offer.
    QTest::addColumn<bool>("osso");
    QTest::addColumn<QString>("leituras");
    QTest::addColumn<int>("resultado");
    QTest::addColumn<QList<double>>("gravados");
    const int gravou = int(WeighingStation::ConfirmationResult::Recorded);
    const int nada = int(WeighingStation::ConfirmationResult::NothingRecorded);
    const int falhou = int(WeighingStation::ConfirmationResult::Failed);
    QTest::newRow("stable, once") << false << "12.345~,12.345,12.345" << gravou << QList<double>{12.345};
    QTest::newRow("never unstable") << false << "12.345~,12.3~,12.4~" << gravou << QList<double>{};
    QTest::newRow("empty between packages") << false << "12.345,0,8.75" << gravou << QList<double>{12.345, 8.75};
    QTest::newRow("next package without empty") << false << "12.345,8.75" << gravou << QList<double>{12.345};
    QTest::newRow("pre-weighing window") << false << "0.9,0,1,0,300,0,300.5,0,1.001" << gravou << QList<double>{1.001};
    QTest::newRow("bone-in light and heavy cuts") << true << "0.9,0,300.5" << gravou << QList<double>{0.9, 300.5};
    QTest::newRow("nothing recorded: same package again") << false << "12.3,12.3" << nada << QList<double>{12.3, 12.3};
    QTest::newRow("failed: automatic weighing off") << false << "12.3,0,8.75" << falhou << QList<double>{12.3};
}

void TestWeighingStation::regrasPeloBuffer()
{
    QFETCH(bool, osso);
    QFETCH(QString, leituras);
    QFETCH(int, resultado);
    QFETCH(QList<double>, gravados);

    WeighingStation estacao(osso ? WeighingStation::Screen::BoneIn : WeighingStation::Screen::PreWeighing);
    estacao.SetParameters(parametrosTcp(1));
    BalancaEmBuffer balanca(estacao, parametrosTcp(1));
    estacao.SetProduct(true, 0);
    // SetFrameSource ran inside BalancaEmBuffer before this. After starting the weighing, the test
    // expects the link open and "Balança Ativada" with no server listening.
    estacao.IniciarPesagem();
    QVERIFY(estacao.LinkOpen());
    QCOMPARE(estacao.StatusText(), QStringLiteral("Balança Ativada"));
    TelaSimulada tela(estacao);
    tela.resultado = WeighingStation::ConfirmationResult(resultado);
    estacao.SetAutomaticWeighing(true);
    // Every row has readings, so no SkipEmptyParts is needed. Each frame is awaited before the
    // next is sent, so the station sees them one at a time rather than as a burst.
    for (const QString &leitura : leituras.split(QLatin1Char(','))) {
        const bool instavel = leitura.endsWith(QLatin1Char('~'));
        const QByteArray quadro = quadroTcp(leitura.chopped(instavel ? 1 : 0).toDouble(), !instavel);
        QVERIFY(balanca.envia(quadro));
        QCOMPARE(balanca.ultimoQuadro(), quadro.chopped(1)); // up to its end character, CR
    }
    QCOMPARE(tela.gravados, gravados);

    // Closed, the station reads nothing more from the device.
    estacao.ConexaoBalanca(false);
    QVERIFY(!estacao.LinkOpen());
    QCOMPARE(estacao.StatusText(), QStringLiteral("Balança Desativada"));
}

// A frame split across the device's deliveries is taken whole, never in pieces, and noise
// before a frame is dropped.
void TestWeighingStation::quadroEmPedacosPeloBuffer()
{
    WeighingStation estacao(WeighingStation::Screen::PreWeighing);
    estacao.SetParameters(parametrosTcp(1));
    BalancaEmBuffer balanca(estacao, parametrosTcp(1));
    estacao.SetProduct(true, 0);
    estacao.IniciarPesagem();
    const QByteArray quadro = quadroTcp(12.345);
    // "ruído" comes first as noise, then the first four bytes of the 12.345 frame: STX, E, 0, 1.
    // Nothing may be decoded yet and confirmation stays off. The rest, "2345" CR LF, completes the
    // frame.
    QVERIFY(balanca.enviaSemFimDeQuadro("ruído" + quadro.left(4)));
    QVERIFY(!estacao.ConfirmationEnabled());
    QVERIFY(balanca.envia(quadro.mid(4)));
    QCOMPARE(balanca.ultimoQuadro(), quadro.chopped(1));
    QVERIFY(estacao.ConfirmationEnabled());
    QCOMPARE(estacao.FPesoGravar(), 12.345);
}

// An automatic confirmation that records nothing leaves automatic weighing armed, and
// one that fails switches it off.
void TestWeighingStation::confirmacaoSemGravacaoRearma()
{
    WeighingStation estacao(WeighingStation::Screen::PreWeighing);
    estacao.SetParameters(parametrosTcp(1));
    estacao.SetProduct(true, 0);
    TelaSimulada tela(estacao);
    estacao.ActPesagemAutomatica();

    // gravados counts weights offered, so it grows even when the answer is NothingRecorded. The
    // same 12.3 is then offered again with no empty reading in between.
    tela.resultado = WeighingStation::ConfirmationResult::NothingRecorded;
    aplica(estacao, QStringLiteral("12.3"));
    QCOMPARE(tela.gravados.size(), 1);
    QVERIFY(estacao.FPesagemAutomatica());
    tela.resultado = WeighingStation::ConfirmationResult::Recorded;
    aplica(estacao, QStringLiteral("12.3"));
    QCOMPARE(tela.gravados.size(), 2);

    // After a return to zero, 5 kg is still offered and answered with Failed, which turns
    // automatic weighing off. A further 5 kg offers nothing, though the button remains usable.
    tela.resultado = WeighingStation::ConfirmationResult::Failed;
    aplica(estacao, QStringLiteral("0,5"));
    QCOMPARE(tela.gravados.size(), 3);
    QVERIFY(!estacao.FPesagemAutomatica());
    aplica(estacao, QStringLiteral("5"));
    QCOMPARE(tela.gravados.size(), 3);
    QVERIFY(estacao.ConfirmationEnabled()); // the operator may confirm by hand
}

void TestWeighingStation::pesoAGravarLimpo_data()
{
    // The three ways the stored weight must clear: a new weighing with another product, a stable
    // zero, or an unstable reading.
    QTest::addColumn<QString>("evento");
    QTest::newRow("nova pesagem") << "iniciar";
    QTest::newRow("zero estável") << "0";
    QTest::newRow("leitura instável") << "12.3~";
}

void TestWeighingStation::pesoAGravarLimpo()
{
    QFETCH(QString, evento);

    TParametrizacaoPeriferico parametro = parametrosTcp(1);
    parametro.balancaComunicacao = QStringLiteral("N"); // no link: readings come from the test
    WeighingStation estacao(WeighingStation::Screen::PreWeighing);
    estacao.SetParameters(parametro);
    estacao.SetProduct(true, 0);
    aplica(estacao, QStringLiteral("12.3"));
    QCOMPARE(estacao.FPesoGravar(), 12.3);
    QVERIFY(estacao.ConfirmationEnabled());

    // With the link set to N, IniciarPesagem leaves the status at "Balança Desativada". After any
    // of the three events, FPesoGravar is 0, confirmation is off and a press yields nullopt.
    if (evento == QLatin1String("iniciar")) {
        estacao.SetProduct(true, 0.2); // another product
        estacao.IniciarPesagem();
        QCOMPARE(estacao.StatusText(), QStringLiteral("Balança Desativada"));
    } else {
        aplica(estacao, evento);
    }
    QCOMPARE(estacao.FPesoGravar(), 0.0);
    QVERIFY(!estacao.ConfirmationEnabled());
    QVERIFY(!estacao.btnConfirmarClick());
}

void TestWeighingStation::confirmacaoManualEsperaVazio()
{
    WeighingStation estacao(WeighingStation::Screen::BoneIn);
    estacao.SetParameters(parametrosTcp(1));
    estacao.SetProduct(true, 0);
    aplica(estacao, QStringLiteral("12.3"));
    QCOMPARE(estacao.btnConfirmarClick(), std::optional<double>(12.3));
    QVERIFY(!estacao.btnConfirmarClick()); // a second press while the first runs
    estacao.ConfirmationFinished(WeighingStation::ConfirmationResult::Recorded);
    // After Recorded, stable readings of the same package keep confirmation off until the scale
    // reads empty. The unstable 0.4 does not count as empty, the stable 0 does, and 7.25 can then
    // be confirmed.
    aplica(estacao, QStringLiteral("12.3,12.3"));
    QVERIFY(!estacao.ConfirmationEnabled());
    QVERIFY(!estacao.btnConfirmarClick());
    aplica(estacao, QStringLiteral("0.4~,0,7.25"));
    QCOMPARE(estacao.btnConfirmarClick(), std::optional<double>(7.25));
}

// The return to empty is the scale's: a new station on the same scale (the screen opened
// again), a new weighing (the product picked again) or the other screen finds the package
// confirmed until a reading at empty. A light cut on the bone-in screen is captured, and
// counts as taken off only well below its own weight.
void TestWeighingStation::vazioPertenceABalanca_data()
{
    // The columns are: the first station's screen; what happens after its confirmation ("nova
    // estação", "iniciar" or "nada"); the screen used next; the weight confirmed; the later
    // readings; and whether confirmation ends enabled. For the 0.8 kg cut, 0.2 counts as taken off
    // while another 0.8 does not, and 0.6 then becomes confirmable.
    QTest::addColumn<WeighingStation::Screen>("primeira");
    QTest::addColumn<QString>("depois"); // what happens between the confirmation and the next readings
    QTest::addColumn<WeighingStation::Screen>("segunda");
    QTest::addColumn<double>("peso");
    QTest::addColumn<QString>("leituras");
    QTest::addColumn<bool>("habilitada");

    const auto pre = WeighingStation::Screen::PreWeighing;
    const auto osso = WeighingStation::Screen::BoneIn;
    QTest::newRow("tela aberta de novo, volume na balança")
        << pre << "nova estação" << pre << 12.3 << "12.3,12.3" << false;
    QTest::newRow("produto escolhido de novo") << pre << "iniciar" << pre << 12.3 << "12.3" << false;
    QTest::newRow("tela aberta de novo, balança vazia antes")
        << pre << "nova estação" << pre << 12.3 << "0,12.3" << true;
    QTest::newRow("outra tela na mesma balança") << pre << "nova estação" << osso << 12.3 << "12.3" << false;
    QTest::newRow("corte leve capturado") << osso << "nada" << osso << 0.8 << "" << false;
    QTest::newRow("corte leve continua na balança") << osso << "nada" << osso << 0.8 << "0.8,0.8" << false;
    QTest::newRow("corte leve retirado") << osso << "nada" << osso << 0.8 << "0.8,0.2,0.6" << true;
}

void TestWeighingStation::vazioPertenceABalanca()
{
    QFETCH(WeighingStation::Screen, primeira);
    QFETCH(QString, depois);
    QFETCH(WeighingStation::Screen, segunda);
    QFETCH(double, peso);
    QFETCH(QString, leituras);
    QFETCH(bool, habilitada);

    // A unique_ptr lets the "nova estação" branch swap in a new station. make_unique builds the
    // new one before the assignment destroys the old, so both briefly exist with the same
    // parameters.
    auto estacao = std::make_unique<WeighingStation>(primeira);
    estacao->SetParameters(parametrosTcp(1));
    estacao->SetProduct(true, 0);
    aplica(*estacao, QString::number(peso));
    QCOMPARE(estacao->btnConfirmarClick(), std::optional<double>(peso));
    estacao->ConfirmationFinished(WeighingStation::ConfirmationResult::Recorded);
    if (depois == QLatin1String("nova estação")) {
        estacao = std::make_unique<WeighingStation>(segunda);
        estacao->SetParameters(parametrosTcp(1));
        estacao->SetProduct(true, 0);
    } else if (depois == QLatin1String("iniciar")) {
        estacao->IniciarPesagem();
    }
    // However the station was reached, the scale must still be awaiting empty. The wait survives a
    // new station, a new weighing and a change of screen. The final checks require habilitada and
    // AwaitingEmptyScale to be opposites.
    QVERIFY(estacao->AwaitingEmptyScale());
    aplica(*estacao, leituras);
    QCOMPARE(estacao->ConfirmationEnabled(), habilitada);
    QCOMPARE(estacao->AwaitingEmptyScale(), !habilitada);
}

// A stable weight that cannot be confirmed says why on the display.
void TestWeighingStation::avisoDoPesoNaoGravavel_data()
{
    // Each notice is compared with the last readingChanged. The window message uses comma
    // decimals, and exactly 300 already falls outside the window. 0.5 and unstable readings carry
    // no notice but still cannot be confirmed. The bone-in screen accepts 320 kg. A package
    // already confirmed gives the retire message on either screen.
    QTest::addColumn<WeighingStation::Screen>("tela");
    QTest::addColumn<QString>("leituras");
    QTest::addColumn<bool>("confirmada"); // a package confirmed before the last reading
    QTest::addColumn<QString>("aviso");

    const QString foraDaJanela =
        QStringLiteral("Peso líquido fora do limite: só é gravado acima de 1,000 kg e abaixo de 300,000 kg.");
    const QString retire = QStringLiteral("Retire o volume da balança: ele já foi confirmado.");
    const auto pre = WeighingStation::Screen::PreWeighing;
    const auto osso = WeighingStation::Screen::BoneIn;
    QTest::newRow("na janela") << pre << "12.3" << false << QString();
    QTest::newRow("acima de 300") << pre << "320" << false << foraDaJanela;
    QTest::newRow("exatamente 300") << pre << "300" << false << foraDaJanela;
    QTest::newRow("balança vazia") << pre << "0.5" << false << QString();
    QTest::newRow("instável") << pre << "320~" << false << QString();
    QTest::newRow("já confirmado") << pre << "12.3" << true << retire;
    QTest::newRow("com osso: 320 kg é um corte") << osso << "320" << false << QString();
    QTest::newRow("com osso: já confirmado") << osso << "12.3" << true << retire;
}

void TestWeighingStation::avisoDoPesoNaoGravavel()
{
    QFETCH(WeighingStation::Screen, tela);
    QFETCH(QString, leituras);
    QFETCH(bool, confirmada);
    QFETCH(QString, aviso);

    WeighingStation estacao(tela);
    estacao.SetParameters(parametrosTcp(1));
    estacao.SetProduct(true, 0);
    QSignalSpy exibidas(&estacao, &WeighingStation::readingChanged);
    if (confirmada) {
        aplica(estacao, QStringLiteral("12.3"));
        QVERIFY(estacao.btnConfirmarClick());
        estacao.ConfirmationFinished(WeighingStation::ConfirmationResult::Recorded);
    }
    aplica(estacao, leituras);
    QCOMPARE(exibidas.last().at(0).value<WeightReading>().Notice, aviso);
    // Confirmation is expected only when there is no notice, the last reading is stable, and it is
    // not the empty 0.5.
    QCOMPARE(estacao.ConfirmationEnabled(),
             aviso.isEmpty() && !leituras.endsWith(QLatin1Char('~')) && leituras != QLatin1String("0.5"));
}

void TestWeighingStation::leituraForaDaPagina()
{
    WeighingStation estacao(WeighingStation::Screen::PreWeighing);
    estacao.SetParameters(parametrosTcp(1));
    // With a 0.25 tare, 10 kg reads as net 9.75. While reading is inactive, the 20 kg frame
    // changes neither the last readingChanged nor the scale's own weight, which stays 10.
    estacao.SetProduct(true, 0.25);
    QSignalSpy leituras(&estacao, &WeighingStation::readingChanged);
    aplica(estacao, QStringLiteral("10"));
    estacao.SetReadingActive(false);
    aplica(estacao, QStringLiteral("20"));
    QCOMPARE(ultimoLiquido(leituras), 9.75);
    QCOMPARE(estacao.FBalanca().Peso(), 10.0);
}

// A product weighed by its standard weight: no link, every confirmation records that weight.
void TestWeighingStation::pesoPadrao()
{
    WeighingStation estacao(WeighingStation::Screen::PreWeighing);
    estacao.SetParameters(parametrosTcp(1));
    estacao.SetProduct(true, 0.3);
    QSignalSpy leituras(&estacao, &WeighingStation::readingChanged);
    // Standard weight 2.5 with tare 0.3 shows gross 2.8 and opens no link. Each press offers 2.5,
    // and a second press while one is pending yields nullopt. After Recorded, the next press
    // offers 2.5 again with no empty reading needed.
    estacao.StartStandardWeight(2.5, 0.3);
    QCOMPARE(estacao.StatusText(), QStringLiteral("Peso Padrão"));
    QVERIFY(!estacao.LinkOpen());
    QCOMPARE(leituras.last().at(0).value<WeightReading>().Gross, 2.8);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(estacao.btnConfirmarClick(), std::optional<double>(2.5));
        QVERIFY(!estacao.btnConfirmarClick());
        estacao.ConfirmationFinished(WeighingStation::ConfirmationResult::Recorded);
    }
    estacao.IniciarPesagem(); // the next product weighs on the scale again
    QCOMPARE(estacao.FPesoGravar(), 0.0);
    QVERIFY(!estacao.ConfirmationEnabled());
}

void TestWeighingStation::tcpLeituraVigiaEQueda_data()
{
    QTest::addColumn<WeighingStation::Screen>("tela");
    QTest::newRow("pré-pesagem") << WeighingStation::Screen::PreWeighing;
    QTest::newRow("produção com osso, TamanhoBuffer 0") << WeighingStation::Screen::BoneIn;
}

void TestWeighingStation::tcpLeituraVigiaEQueda()
{
    QFETCH(WeighingStation::Screen, tela);

    QTcpServer servidor;
    QVERIFY(servidor.listen(QHostAddress::LocalHost));
    WeighingStation estacao(tela);
    estacao.SetParameters(parametrosTcp(servidor.serverPort()));
    estacao.SetProduct(true, 0);
    // A 400 ms watchdog lets the silence check below finish within QTRY's default 5 s wait.
    estacao.SetWatchdogMs(400);
    QSignalSpy leituras(&estacao, &WeighingStation::readingChanged);
    QSignalSpy status(&estacao, &WeighingStation::statusChanged);

    estacao.IniciarPesagem();
    // IniciarPesagem returns before the connection is made, so the status is still "Conectando..."
    // here. It becomes "Balança Ativada" once the server has accepted.
    QCOMPARE(estacao.StatusText(), QStringLiteral("Conectando..."));
    QVERIFY(servidor.waitForNewConnection(5000));
    QTcpSocket *balanca = servidor.nextPendingConnection();
    QTRY_COMPARE(estacao.StatusText(), QStringLiteral("Balança Ativada"));

    // A burst: only the newest frame matters, and the display gets there.
    QByteArray rajada;
    // Thirty stable frames, 1 to 30 kg, are written at once. The test expects the display to end
    // at 30 with fewer than 30 readings emitted, so frames that arrive together are skipped in
    // favour of the newest.
    for (int i = 1; i <= 30; ++i)
        rajada += quadroTcp(i, true);
    balanca->write(rajada);
    QTRY_VERIFY(!leituras.isEmpty() && ultimoLiquido(leituras) == 30.0);
    QVERIFY2(leituras.size() < 30, "every frame of the burst was decoded");
    QCOMPARE(estacao.FPesoGravar(), 30.0);

    // A frame written one byte at a time is decoded once, whole.
    leituras.clear();
    // The zero goes straight to LeituraGenerica to return to empty. The clear after it drops the
    // reading it caused, so only the byte-by-byte frame is counted.
    aplica(estacao, QStringLiteral("0")); // back to empty
    leituras.clear();
    // 101.25 kg is sent one byte at a time, 5 ms apart, with a flush after each byte so each one
    // leaves on its own. Exactly one reading must come out.
    for (char c : quadroTcp(101.25)) {
        balanca->write(&c, 1);
        balanca->flush();
        QTest::qWait(5);
    }
    QTRY_COMPARE(leituras.size(), 1);
    QCOMPARE(ultimoLiquido(leituras), 101.25);

    // Silence: the weight cannot be recorded any more.
    QTRY_COMPARE(estacao.StatusText(), QStringLiteral("Sem leitura da balança"));
    QCOMPARE(estacao.FPesoGravar(), 0.0);
    QVERIFY(!estacao.ConfirmationEnabled());
    balanca->write(quadroTcp(5));
    QTRY_COMPARE(estacao.StatusText(), QStringLiteral("Balança Ativada"));
    QTRY_COMPARE(estacao.FPesoGravar(), 5.0);

    // The scale hangs up: nothing stays recordable, and the station reconnects by itself.
    balanca->disconnectFromHost();
    QTRY_VERIFY(estacao.StatusText() != QStringLiteral("Balança Ativada"));
    QCOMPARE(estacao.FPesoGravar(), 0.0);
    QVERIFY(!estacao.ConfirmationEnabled());
    QVERIFY(servidor.waitForNewConnection(TcpScaleReader::ReconnectIntervalMs + 5000));
    QTRY_COMPARE(estacao.StatusText(), QStringLiteral("Balança Ativada"));

    estacao.ConexaoBalanca(false);
    QCOMPARE(estacao.StatusText(), QStringLiteral("Balança Desativada"));
}

void TestWeighingStation::tcpSemRespostaNaoTravaEReconecta()
{
    // The temporary server takes a free port and closes at the end of the block. That leaves a
    // port where nothing listens, so the station's first connection attempt fails.
    quint16 porta = 0;
    {
        QTcpServer livre;
        QVERIFY(livre.listen(QHostAddress::LocalHost));
        porta = livre.serverPort();
    }
    WeighingStation estacao(WeighingStation::Screen::PreWeighing);
    estacao.SetParameters(parametrosTcp(porta));
    estacao.SetProduct(true, 0);
    QSignalSpy erros(&estacao, &WeighingStation::scaleError);

    estacao.IniciarPesagem(); // returns at once, whatever the address does
    QCOMPARE(estacao.StatusText(), QStringLiteral("Conectando..."));
    // The test expects one error with the Portuguese message and the status back at "Balança
    // Desativada". A server then opens on the same port, and the station must reach it within
    // three reconnect intervals, still with a single error.
    QTRY_COMPARE(erros.size(), 1);
    QCOMPARE(erros.first().first().toString(),
             QStringLiteral("Falha ao conectar na balança. Por favor verifique a parametrização do Terminal."));
    QCOMPARE(estacao.StatusText(), QStringLiteral("Balança Desativada"));

    QTcpServer servidor;
    QVERIFY(servidor.listen(QHostAddress::LocalHost, porta));
    QTRY_VERIFY_WITH_TIMEOUT(estacao.LinkOpen(), TcpScaleReader::ReconnectIntervalMs * 3);
    QCOMPARE(erros.size(), 1); // retries do not repeat the message
}

// The reader never waits for the main thread, so the station goes away at once even
// while the scale sends as fast as it can.
void TestWeighingStation::destruirDuranteEnxurrada()
{
    // Declared before the station, so the station is destroyed first. The flood's destructor then
    // stops its thread and joins it.
    BalancaEnxurrada balanca;
    auto estacao = std::make_unique<WeighingStation>(WeighingStation::Screen::PreWeighing);
    estacao->SetParameters(parametrosTcp(balanca.porta()));
    estacao->SetProduct(true, 0);
    QSignalSpy leituras(estacao.get(), &WeighingStation::readingChanged);
    estacao->IniciarPesagem();
    // More than five readings show the flood is being read before the station is destroyed. The
    // destruction itself must then take under 500 ms.
    QTRY_VERIFY(leituras.size() > 5);

    QElapsedTimer relogio;
    relogio.start();
    estacao.reset();
    QVERIFY2(relogio.elapsed() < 500, qPrintable(QStringLiteral("%1 ms").arg(relogio.elapsed())));
    QCoreApplication::processEvents(); // calls the reader had queued find nobody
}

// The simulator's scale weighs 0, 12.3, 0, 12.3 with automatic weighing on: two labels.
void TestWeighingStation::simuladorDuasPesagens_data()
{
    // opcoes are extra simulator flags, and serial picks the pseudo-terminal instead of the TCP
    // port. Every row must end with exactly two recorded weights of 12.3.
    QTest::addColumn<QStringList>("opcoes");
    QTest::addColumn<bool>("serial");
    QTest::newRow("tcp") << QStringList{} << false;
    QTest::newRow("tcp, quadros em pedaços de 3 bytes") << QStringList{"--scale-split", "3"} << false;
    QTest::newRow("tcp, quadros dobrados") << QStringList{"--scale-double"} << false;
    QTest::newRow("serial") << QStringList{} << true;
    QTest::newRow("serial, em pedaços e dobrados") << QStringList{"--scale-split", "4", "--scale-double"} << true;
}

void TestWeighingStation::simuladorDuasPesagens()
{
    QFETCH(QStringList, opcoes);
    QFETCH(bool, serial);

    // The simulator gets this path through --serial-scale, and the serial rows map COM3 to it.
    const QString pty = m_dir.filePath(QStringLiteral("balanca-sim"));
    // The script's durations add up to 2250 ms before the final zero, which lasts far beyond the
    // test. The labels are checked once 2800 ms have passed.
    SimProcess sim(opcoes +
                   QStringList{"--scale-script", "0:500ms,12.3~:150ms,12.3:600ms,0:400ms,12.3:600ms,0:600s",
                               "--scale-interval", "40", "--scale-settle", "0", "--serial-scale", pty});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    QElapsedTimer desdeInicio;
    desdeInicio.start();

    // scalePort is read for every row. The serial rows then replace the parameters with
    // parametrosSerial and a 100 ms TempoEspera.
    TParametrizacaoPeriferico parametro = parametrosTcp(quint16(sim.scalePort()));
    if (serial) {
        configuraPorta(QStringLiteral("COM3"), pty);
        parametro = parametrosSerial();
        parametro.TempoEspera = 100;
    }
    WeighingStation estacao(WeighingStation::Screen::PreWeighing);
    estacao.SetParameters(parametro);
    estacao.SetProduct(true, 0);
    TelaSimulada tela(estacao);
    estacao.IniciarPesagem();
    estacao.ActPesagemAutomatica();

    // The event loop runs until 2800 ms have passed since the simulator started, with 5000 ms as
    // the limit.
    QTRY_VERIFY_WITH_TIMEOUT(desdeInicio.elapsed() > 2800, 5000);
    QCOMPARE(tela.gravados, (QList<double>{12.3, 12.3}));
}

void TestWeighingStation::serialQuadroCortado()
{
    PseudoTerminal pty;
    QVERIFY(pty.ok());
    configuraPorta(QStringLiteral("COM3"), pty.escravo());
    WeighingStation estacao(WeighingStation::Screen::PreWeighing);
    estacao.SetParameters(parametrosSerial());
    estacao.SetProduct(true, 0);
    QSignalSpy leituras(&estacao, &WeighingStation::readingChanged);
    estacao.IniciarPesagem();
    // Unlike TCP, the serial link reports "Balança Ativada" as soon as IniciarPesagem returns.
    QCOMPARE(estacao.StatusText(), QStringLiteral("Balança Ativada"));

    // The frame arrives in two writes 100 ms apart, followed by "P 0", which starts a frame that
    // never ends. Only 101.25 is read, once, and the trailing part yields nothing in the next 100
    // ms.
    pty.escreve("P 1012");
    QTest::qWait(100);
    pty.escreve("50 S\r\nP 0");
    QTRY_COMPARE(leituras.size(), 1);
    QTest::qWait(100);
    QCOMPARE(leituras.size(), 1);
    QCOMPARE(ultimoLiquido(leituras), 101.25);
    QCOMPARE(estacao.FPesoGravar(), 101.25);
}

void TestWeighingStation::serialTempoEsperaSemDormir()
{
    PseudoTerminal pty;
    QVERIFY(pty.ok());
    configuraPorta(QStringLiteral("COM3"), pty.escravo());
    TParametrizacaoPeriferico parametro = parametrosSerial();
    // With TempoEspera 400, 3 kg and then, 50 ms later, 4 kg arrive after the first reading. The
    // second reading must be 4, with 3 dropped. No third reading may come in the following 500 ms,
    // and a 10 ms timer must tick more than five times meanwhile.
    parametro.TempoEspera = 400;
    WeighingStation estacao(WeighingStation::Screen::PreWeighing);
    estacao.SetParameters(parametro);
    estacao.SetProduct(true, 0);
    QSignalSpy leituras(&estacao, &WeighingStation::readingChanged);
    estacao.IniciarPesagem();

    pty.escreve(quadroSerial(2));
    QTRY_COMPARE(leituras.size(), 1);
    pty.escreve(quadroSerial(3));
    QTest::qWait(50);
    pty.escreve(quadroSerial(4));
    // The main thread keeps running while decoding waits: this timer is not held up.
    int ticks = 0;
    QTimer relogio;
    QObject::connect(&relogio, &QTimer::timeout, [&] { ++ticks; });
    relogio.start(10);
    QTRY_COMPARE(leituras.size(), 2);
    QCOMPARE(ultimoLiquido(leituras), 4.0); // the newest; 3 kg was already old
    QVERIFY(ticks > 5);
    QTest::qWait(500);
    QCOMPARE(leituras.size(), 2);
}

void TestWeighingStation::serialDesligadaUmaMensagem()
{
    PseudoTerminal pty;
    QVERIFY(pty.ok());
    configuraPorta(QStringLiteral("COM3"), pty.escravo());
    WeighingStation estacao(WeighingStation::Screen::PreWeighing);
    estacao.SetParameters(parametrosSerial());
    estacao.SetProduct(true, 0);
    QSignalSpy erros(&estacao, &WeighingStation::scaleError);
    estacao.IniciarPesagem();
    pty.escreve(quadroSerial(12.5));
    QTRY_COMPARE(estacao.FPesoGravar(), 12.5);

    // Closing the master hangs up the slave. The error must come once and not again in the next
    // 300 ms, and the weight clears.
    pty.desliga();
    QTRY_COMPARE(erros.size(), 1);
    QTest::qWait(300);
    QCOMPARE(erros.size(), 1);
    // The operator reads what happened in Portuguese; the system's words are the log's.
    const QString mensagem = erros.first().first().toString();
    QVERIFY2(mensagem.startsWith(QStringLiteral("Balança desconectada da porta COM3.")), qPrintable(mensagem));
    QVERIFY2(!mensagem.contains(QLatin1String("Error")) && !mensagem.contains(QLatin1String("ioctl")),
             qPrintable(mensagem));
    QCOMPARE(estacao.StatusText(), QStringLiteral("Balança Desativada"));
    QCOMPARE(estacao.FPesoGravar(), 0.0);
    QVERIFY(!estacao.ConfirmationEnabled());
}

void TestWeighingStation::serialIndisponivel()
{
    // COM3 is mapped to a path that does not exist, so opening fails. IniciarPesagem must throw an
    // Exception whose message starts with the Portuguese text followed by CR and names COM3. The
    // status stays "Balança Desativada".
    configuraPorta(QStringLiteral("COM3"), m_dir.filePath(QStringLiteral("nao-existe")));
    WeighingStation estacao(WeighingStation::Screen::PreWeighing);
    estacao.SetParameters(parametrosSerial());
    estacao.SetProduct(true, 0);
    try {
        estacao.IniciarPesagem();
        QFAIL("a porta inexistente abriu");
    } catch (const Exception &erro) {
        QVERIFY2(erro.Message().startsWith(QStringLiteral("Falha ao conectar na balança.\r")),
                 qPrintable(erro.Message()));
        QVERIFY2(erro.Message().contains(QLatin1String("COM3")), qPrintable(erro.Message()));
    }
    QCOMPARE(estacao.StatusText(), QStringLiteral("Balança Desativada"));
}

void TestWeighingStation::portaComDisponivel()
{
    PseudoTerminal pty;
    QVERIFY(pty.ok());
    // The port is configured as com7 but asked for as COM7 and as \\.\COM7, and both must find it.
    // While a QSerialPort holds the slave open, the port counts as unavailable; once it is closed,
    // the port is available again. LPT9, never configured, is not available.
    configuraPorta(QStringLiteral("com7"), pty.escravo());
    QVERIFY(PortaComDisponivel(QStringLiteral("COM7")));
    QVERIFY(PortaComDisponivel(QStringLiteral("\\\\.\\COM7")));
    QSerialPort emUso(pty.escravo());
    QVERIFY(emUso.open(QIODevice::ReadWrite));
    QVERIFY(!PortaComDisponivel(QStringLiteral("COM7")));
    emUso.close();
    QVERIFY(PortaComDisponivel(QStringLiteral("COM7")));
    QVERIFY(!PortaComDisponivel(QStringLiteral("LPT9")));
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestWeighingStation)
#include "tst_WeighingStation.moc"
