// Cutting scale frames out of a byte stream, naming serial ports, and the weight a
// reading records: the pure rules under the scale link.

#include "scale/WeighingStation.h"
#include "scale/FrameAssembler.h"
#include "scale/SerialPortNames.h"

#include "scale/TcpScaleReader.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {
const FrameFormat stxCr{2, 13, 0}; // the simulator's TCP scale: STX E 012345 CR LF
const FrameFormat linhaCr{0, 13, 0}; // "P 012345 S" CR LF, no start character
const FrameFormat stxFixo{2, 0, 9}; // STX and nine bytes in all
const FrameFormat padrao{0, 0, 0}; // lines ending in LF
} // namespace

// Registers FrameFormat so it can be a test data column.
Q_DECLARE_METATYPE(FrameFormat)

class TestFrameAssembler : public QObject
{
    Q_OBJECT

private slots:
    void quadrosInteiros_data();
    void quadrosInteiros();
    void divididoEmCadaByte_data();
    void divididoEmCadaByte();
    void lixoNaoCresceSemFim();
    void leitorEntregaSoOMaisRecente();
    void inundacaoDeInicios_data();
    void inundacaoDeInicios();
    void pararDuranteInundacaoNaoEspera();

    void nomeWindows_data();
    void nomeWindows();
    void resolvePortaLinux_data();
    void resolvePortaLinux();

    void pesoParaGravar_data();
    void pesoParaGravar();
};

// Each row feeds one chunk, listing the whole frames Add returns and the bytes Pending keeps for
// the next call.
void TestFrameAssembler::quadrosInteiros_data()
{
    QTest::addColumn<FrameFormat>("formato");
    QTest::addColumn<QByteArray>("fluxo");
    QTest::addColumn<QList<QByteArray>>("quadros");
    QTest::addColumn<QByteArray>("pendente");

    // With start and end bytes a frame runs from STX through CR inclusive; the LF after the CR
    // belongs to no frame and is dropped, so nothing is left pending.
    QTest::newRow("stx, dois quadros de uma vez") << stxCr
                                                  << QByteArray("\x02"
                                                                "E012345\r\n\x02I000100\r\n")
                                                  << QList<QByteArray>{"\x02"
                                                                       "E012345\r",
                                                                       "\x02I000100\r"}
                                                  << QByteArray();
    // Bytes before an STX are dropped; an unfinished frame stays pending whole, STX included.
    QTest::newRow("stx, lixo antes e quadro incompleto depois") << stxCr
                                                                << QByteArray("xx\x7fzz\x02"
                                                                              "E012345\r\n\x02"
                                                                              "E01")
                                                                << QList<QByteArray>{"\x02"
                                                                                     "E012345\r"}
                                                                << QByteArray("\x02"
                                                                              "E01");
    // A second STX before the CR discards the partial "STX E01" and starts the frame over.
    QTest::newRow("stx, quadro cortado por outro início") << stxCr
                                                          << QByteArray("\x02"
                                                                        "E01\x02I000100\r\n")
                                                          << QList<QByteArray>{"\x02I000100\r"} << QByteArray();
    // Without a start byte each frame ends at CR and the LF left from the CR LF pair is skipped,
    // so no frame begins with LF; "P 10" waits for more.
    QTest::newRow("linha CR, LF do par anterior descartado")
        << linhaCr << QByteArray("P 101250 S\r\nP 101260 S\r\nP 10")
        << QList<QByteArray>{"P 101250 S\r", "P 101260 S\r"} << QByteArray("P 10");
    QTest::newRow("linha CR, só CR") << linhaCr << QByteArray("P 101250 S\rP 000000 S\r")
                                     << QList<QByteArray>{"P 101250 S\r", "P 000000 S\r"} << QByteArray();
    QTest::newRow("tamanho fixo") << stxFixo
                                  << QByteArray("\x02"
                                                "00125 S\r\x02"
                                                "00126 S\r")
                                  << QList<QByteArray>{"\x02"
                                                       "00125 S\r",
                                                       "\x02"
                                                       "00126 S\r"}
                                  << QByteArray();
    // With no end byte configured, LF ends a frame and stays in it, with the CR before it.
    QTest::newRow("sem fim configurado: LF") << padrao << QByteArray("[12.5]\r\n[U12.5]\r\n[1")
                                             << QList<QByteArray>{"[12.5]\r\n", "[U12.5]\r\n"} << QByteArray("[1");
    // With a start byte set, a stream lacking it yields nothing and keeps nothing.
    QTest::newRow("stx sem início no fluxo")
        << stxCr << QByteArray("P 101250 S\r\n") << QList<QByteArray>{} << QByteArray();
}

void TestFrameAssembler::quadrosInteiros()
{
    QFETCH(FrameFormat, formato);
    QFETCH(QByteArray, fluxo);
    QFETCH(QList<QByteArray>, quadros);
    QFETCH(QByteArray, pendente);

    FrameAssembler montador(formato);
    QCOMPARE(montador.Add(fluxo), quadros);
    QCOMPARE(montador.Pending(), pendente);
}

// However the sender's writes are cut, the same frames come out, and never a piece of one.
void TestFrameAssembler::divididoEmCadaByte_data()
{
    QTest::addColumn<FrameFormat>("formato");
    QTest::addColumn<QByteArray>("fluxo");
    QTest::newRow("stx") << stxCr
                         << QByteArray("lixo\x02"
                                       "E012345\r\n\x02I101250\r\n\x02"
                                       "E000000\r\n");
    QTest::newRow("linha CR") << linhaCr << QByteArray("P 101250 S\r\nP 001012 M\r\nP 000000 S\r\n");
    QTest::newRow("tamanho fixo") << stxFixo
                                  << QByteArray("\x02"
                                                "00125 S\r\x02"
                                                "00126 S\r\x02"
                                                "10125 M\r");
}

void TestFrameAssembler::divididoEmCadaByte()
{
    QFETCH(FrameFormat, formato);
    QFETCH(QByteArray, fluxo);

    // The three frames from a single call are the reference.
    const QList<QByteArray> inteiros = FrameAssembler(formato).Add(fluxo);
    QCOMPARE(inteiros.size(), 3);
    // Cut at every position, e.g. cut 1 feeds "l" and then the rest; the two calls must give
    // exactly the reference frames.
    for (qsizetype corte = 1; corte < fluxo.size(); ++corte) {
        FrameAssembler montador(formato);
        QList<QByteArray> quadros = montador.Add(fluxo.left(corte));
        quadros += montador.Add(fluxo.mid(corte));
        QCOMPARE(quadros, inteiros);
    }
    // AddNewest on the whole stream returns only the last complete frame.
    QCOMPARE(FrameAssembler(formato).AddNewest(fluxo), inteiros.last());
    FrameAssembler byteAByte(formato);
    QList<QByteArray> quadros;
    // One byte per call, the smallest writes a sender can make.
    for (char c : fluxo)
        quadros += byteAByte.Add(QByteArray(1, c));
    QCOMPARE(quadros, inteiros);
}

void TestFrameAssembler::lixoNaoCresceSemFim()
{
    FrameAssembler montador(linhaCr);
    // 10,000 bytes of 'x' with no CR: no frame, and Pending stays within MaxPendingBytes however
    // much noise arrives.
    for (int i = 0; i < 100; ++i)
        QVERIFY(montador.Add(QByteArray(100, 'x')).isEmpty());
    QVERIFY(montador.Pending().size() <= FrameAssembler::MaxPendingBytes);
    // The noise ends at the first CR as a line of its own; the frame behind it is whole.
    QCOMPARE(montador.Add("\rP 000100 S\r\n").last(), QByteArray("P 000100 S\r"));
}

void TestFrameAssembler::leitorEntregaSoOMaisRecente()
{
    // Three whole frames and the start of a fourth.
    QByteArray dados("\x02"
                     "E000001\r\n\x02"
                     "E000002\r\n\x02"
                     "E000003\r\n\x02"
                     "E0000");
    QBuffer buffer(&dados);
    buffer.open(QIODevice::ReadOnly);
    DeviceReader leitor(stxCr);
    // One read takes all three frames but hands back only the newest, E000003, keeping the partial
    // "STX E0000".
    QCOMPARE(leitor.ReadNewestFrame(buffer),
             QByteArray("\x02"
                        "E000003\r"));
    // No new bytes: no frame, and the previous one is not repeated.
    QCOMPARE(leitor.ReadNewestFrame(buffer), QByteArray());
    // QBuffer reads from dados itself, so the appended bytes reach the next read and complete the
    // kept "E0000" into E000004.
    dados.append("04\r\n");
    QCOMPARE(leitor.ReadNewestFrame(buffer),
             QByteArray("\x02"
                        "E000004\r"));
}

// A sender that repeats the start character: the frame after the flood is whole, however the
// bytes arrive, and a read takes no more than its cap.
// A sender that repeats the start character: the frame after the flood is whole, whether the
// megabyte comes at once or through a reader, and a read takes no more than its cap.
void TestFrameAssembler::inundacaoDeInicios_data()
{
    QTest::addColumn<FrameFormat>("formato");
    QTest::addColumn<QByteArray>("quadro");
    QTest::newRow("STX ... CR") << stxCr
                                << QByteArray("\x02"
                                              "E001234\r");
    QTest::newRow("STX e tamanho fixo") << stxFixo
                                        << QByteArray("\x02"
                                                      "E0001234");
}

void TestFrameAssembler::inundacaoDeInicios()
{
    QFETCH(FrameFormat, formato);
    QFETCH(QByteArray, quadro);
    // A mebibyte of STX bytes, then one frame and LF.
    QByteArray dados = QByteArray(1 << 20, '\x02') + quadro + "\n";
    // Only the STX ... CR format is checked to yield the frame alone from one Add: each STX
    // restarts the frame, so the flood leaves nothing behind.
    if (formato.Length == 0)
        QCOMPARE(FrameAssembler(formato).Add(dados), QList<QByteArray>{quadro});

    QBuffer buffer(&dados);
    buffer.open(QIODevice::ReadOnly);
    DeviceReader leitor(formato);
    QByteArray ultimo;
    int leituras = 0;
    // Reads until the buffer is empty, as a reader loop on a live device would.
    while (buffer.bytesAvailable() > 0) {
        const qint64 antes = buffer.pos();
        const QByteArray novo = leitor.ReadNewestFrame(buffer);
        // No single read may consume more than MaxReadBytes.
        QVERIFY(buffer.pos() - antes <= DeviceReader::MaxReadBytes);
        if (!novo.isEmpty())
            ultimo = novo;
        ++leituras;
    }
    // With each read capped, the mebibyte takes more reads than 2^20 divided by the cap.
    QVERIFY(leituras > (1 << 20) / DeviceReader::MaxReadBytes);
    if (formato.Length == 0)
        QCOMPARE(ultimo, quadro);
}

// A scale flooding start characters over a real socket: stopping the reader returns at once
// (the main thread never waits on the reader's work), and the reader's thread does end: its
// socket closes, which the flooding peer sees.
void TestFrameAssembler::pararDuranteInundacaoNaoEspera()
{
    // Listening socket on loopback; the port is left 0 so the system picks a free one, which
    // getsockname reads back.
    const int escuta = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in endereco{};
    endereco.sin_family = AF_INET;
    endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t tamanho = sizeof endereco;
    QCOMPARE(::bind(escuta, reinterpret_cast<sockaddr *>(&endereco), sizeof endereco), 0);
    QCOMPARE(::listen(escuta, 1), 0);
    QCOMPARE(::getsockname(escuta, reinterpret_cast<sockaddr *>(&endereco), &tamanho), 0);
    std::atomic<qint64> enviados{0};
    std::atomic<bool> fechado{false};
    // The flooding peer accepts one connection and sends 64 KiB blocks of STX, counting them,
    // until a send fails once the reader's side closes; MSG_NOSIGNAL makes that failure an error
    // return instead of SIGPIPE ending the test process.
    std::thread inundador([&] {
        const int cliente = ::accept(escuta, nullptr, nullptr);
        const QByteArray inicios(64 * 1024, '\x02');
        while (cliente >= 0) {
            const ssize_t n = ::send(cliente, inicios.constData(), size_t(inicios.size()), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            enviados += n;
        }
        if (cliente >= 0)
            ::close(cliente);
        fechado = true;
    });

    TcpScaleReader leitor;
    QSignalSpy conectado(&leitor, &TcpScaleReader::connected);
    leitor.Connect(QStringLiteral("127.0.0.1"), ntohs(endereco.sin_port), stxCr);
    QVERIFY(conectado.wait(5000));
    // Well into the flood: megabytes went through the reader.
    QTRY_VERIFY_WITH_TIMEOUT(enviados > (qint64(8) << 20), 20000);
    QElapsedTimer relogio;
    relogio.start();
    // Only Stop is timed; it must return in under 100 ms though the reader is busy with the flood.
    leitor.Stop();
    const qint64 duracao = relogio.elapsed();
    QVERIFY2(duracao < 100, qPrintable(QStringLiteral("Stop() levou %1 ms").arg(duracao)));
    // The flooding thread must then see its sends fail and finish within 10 seconds, which shows
    // the reader's socket closed; join comes only after that, so it does not block.
    QTRY_VERIFY_WITH_TIMEOUT(fechado.load(), 10000);
    inundador.join();
    ::close(escuta);
}

void TestFrameAssembler::nomeWindows_data()
{
    QTest::addColumn<QString>("porta");
    QTest::addColumn<QString>("dispositivo");
    QTest::newRow("COM1") << "COM1"
                          << "COM1";
    QTest::newRow("COM9") << "COM9"
                          << "COM9";
    QTest::newRow("COM10") << "COM10"
                           << "\\\\.\\COM10";
    QTest::newRow("COM0") << "COM0"
                          << "\\\\.\\COM0";
    QTest::newRow("sem número conta como 1") << "LPT"
                                             << "LPT";
}

void TestFrameAssembler::nomeWindows()
{
    QFETCH(QString, porta);
    QFETCH(QString, dispositivo);
    QCOMPARE(WindowsDeviceName(porta), dispositivo);
}

void TestFrameAssembler::resolvePortaLinux_data()
{
    QTest::addColumn<QString>("porta");
    QTest::addColumn<QString>("caminho");

    QTest::newRow("configurada, outra caixa") << "COM3"
                                              << "/dev/serial/by-id/usb-balanca";
    QTest::newRow("configurada com \\\\.\\") << "\\\\.\\COM12"
                                             << "/dev/ttyUSB3";
    QTest::newRow("configurada, chave com \\\\.\\") << "COM12"
                                                    << "/dev/ttyUSB3";
    // An unconfigured COMn maps to /dev/ttyS(n-1): COM1 to /dev/ttyS0, COM10 to /dev/ttyS9, even
    // though ttyS9 is not in the system list.
    QTest::newRow("COMn") << "COM1"
                          << "/dev/ttyS0";
    QTest::newRow("COM10") << "COM10"
                           << "/dev/ttyS9";
    QTest::newRow("nome do sistema em maiúsculas") << "TTYUSB0"
                                                   << "/dev/ttyUSB0";
    QTest::newRow("caminho em maiúsculas") << "/DEV/TTYACM0"
                                           << "/dev/ttyACM0";
    QTest::newRow("ambíguo") << "TTYX"
                             << "";
    QTest::newRow("desconhecida") << "LPT1"
                                  << "";
    QTest::newRow("vazia") << ""
                           << "";
}

void TestFrameAssembler::resolvePortaLinux()
{
    QFETCH(QString, porta);
    QFETCH(QString, caminho);
    const QMap<QString, QString> configuradas{{"com3", "/dev/serial/by-id/usb-balanca"}, {"//./COM12", "/dev/ttyUSB3"}};
    // System ports match by name or path ignoring case, e.g. "TTYUSB0" finds ttyUSB0; "TTYX"
    // matches both ttyx and ttyX and so resolves to nothing.
    const QList<SystemSerialPort> sistema{{"ttyS0", "/dev/ttyS0"},
                                          {"ttyUSB0", "/dev/ttyUSB0"},
                                          {"ttyACM0", "/dev/ttyACM0"},
                                          {"ttyx", "/dev/ttyx"},
                                          {"ttyX", "/dev/ttyX"}};
    QCOMPARE(ResolveLinuxSerialPort(porta, configuradas, sistema), caminho);
}

void TestFrameAssembler::pesoParaGravar_data()
{
    QTest::addColumn<double>("liquido");
    QTest::addColumn<double>("gravar");
    // Weights are rounded to three decimals, halves up: 1.0005 to 1.001, 12.3454 to 12.345.
    QTest::newRow("1.0005 arredonda para cima") << 1.0005 << 1.001;
    QTest::newRow("2.0015") << 2.0015 << 2.002;
    QTest::newRow("12.3454") << 12.3454 << 12.345;
    // Only weights strictly between 1 and 300 are recorded; 1, 300 or a negative weight records 0.
    QTest::newRow("exatamente 1") << 1.0 << 0.0;
    // The window is checked on the weight read, before rounding.
    QTest::newRow("1.0004 está na janela, arredonda para 1") << 1.0004 << 1.0;
    // A difference meant to be 1 must count as exactly 1 and record 0, whatever binary rounding
    // leaves in it.
    QTest::newRow("1 menos a tara, sem ruído binário") << (1.251 - 0.251) << 0.0;
    QTest::newRow("1.001") << 1.001 << 1.001;
    QTest::newRow("299.999") << 299.999 << 299.999;
    QTest::newRow("exatamente 300") << 300.0 << 0.0;
    QTest::newRow("299.9995 está na janela, arredonda para 300") << 299.9995 << 300.0;
    QTest::newRow("negativo") << -5.0 << 0.0;
}

void TestFrameAssembler::pesoParaGravar()
{
    QFETCH(double, liquido);
    QFETCH(double, gravar);
    // QCOMPARE compares doubles fuzzily, so 1.001 matches the rounded result without exact binary
    // equality.
    QCOMPARE(WeighingStation::WeightToRecord(liquido), gravar);
}

QTEST_GUILESS_MAIN(TestFrameAssembler)
#include "tst_FrameAssembler.moc"
