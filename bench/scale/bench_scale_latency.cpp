// Latency of the scale link: from the moment the last byte of a frame is written by the
// scale (a TCP socket, or the master side of a pseudo-terminal standing in for a serial
// line) to the moment the weighing station shows the decoded weight on the main thread.
// 1,000 frames per link, each carrying its own weight, so every displayed reading names
// the frame it came from. Reports median and worst latency, how many frames were skipped
// for a newer one, and the most frames the display was ever behind the scale.
//
//   bench_latencia_balanca [--frames N] [--interval-ms MS]

#include "platform/data/TerminalSettings.h"
#include "scale/WeighingStation.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

struct Medida
{
    std::vector<Clock::time_point> escrito;   // last byte of frame i written
    std::vector<Clock::time_point> mostrado;  // frame i shown (or never)
    std::atomic<int> ultimoEscrito{-1};
    int maisAtrasado = 0;
};

// Frame i weighs i+1 grams: "STX E gggggg CR LF" for TCP, "P gggggg S CR LF" for serial.
QByteArray quadro(int i, bool serial)
{
    const QByteArray gramas = QByteArray::number(i + 1).rightJustified(6, '0');
    return serial ? "P " + gramas + " S\r\n" : "\x02" "E" + gramas + "\r\n";
}

TParametrizacaoPeriferico parametros(bool serial)
{
    TParametrizacaoPeriferico p;
    p.TipoRotinaBalanca = QStringLiteral("G");
    p.PosicoesInicioPeso = 3;
    p.TamanhoString = 6;
    p.NumeroDecimais = 3;
    p.UtilizaEstabilizacaoBalanca = 1;
    p.CaracterFim = 13;
    if (serial) {
        p.balancaComunicacao = QStringLiteral("S");
        p.PortaComunicacao = QStringLiteral("COM3");
        p.PosicoesInicioEstab = 10;
        p.CaracterEstab = QStringLiteral("S");
        p.BitsSegundos = 115200;
        p.BitsDados = 8;
        p.BitsParada = 1;
    } else {
        p.balancaComunicacao = QStringLiteral("I");
        p.balancaIP = QStringLiteral("127.0.0.1");
        p.PosicoesInicioEstab = 2;
        p.CaracterEstab = QStringLiteral("E");
        p.CaracterInicio = 2;
    }
    return p;
}

// Runs one link: `escreve(bytes)` puts bytes on the wire from the writer thread.
void mede(const QString &nome, bool serial, const TParametrizacaoPeriferico &parametro, int quadros, int intervaloMs,
          const std::function<bool(const QByteArray &)> &escreve, const std::function<void()> &antes)
{
    Medida medida;
    medida.escrito.resize(quadros);
    medida.mostrado.resize(quadros);

    WeighingStation estacao(WeighingStation::Screen::PreWeighing);
    estacao.SetParameters(parametro);
    estacao.SetProduct(true, 0);
    estacao.SetWatchdogMs(60000);
    QObject::connect(&estacao, &WeighingStation::readingChanged, [&](const WeightReading &leitura) {
        const auto agora = Clock::now();
        const int i = int(std::lround(leitura.Gross * 1000)) - 1;
        if (i < 0 || i >= quadros)
            return;
        medida.mostrado[i] = agora;
        medida.maisAtrasado = std::max(medida.maisAtrasado, medida.ultimoEscrito.load() - i);
    });
    estacao.IniciarPesagem();
    antes();

    std::thread escritor([&] {
        auto proximo = Clock::now() + std::chrono::milliseconds(200);
        for (int i = 0; i < quadros; ++i) {
            std::this_thread::sleep_until(proximo);
            if (!escreve(quadro(i, serial)))
                return;
            medida.escrito[i] = Clock::now();
            medida.ultimoEscrito = i;
            proximo += std::chrono::milliseconds(intervaloMs);
        }
    });
    while (medida.ultimoEscrito < quadros - 1)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const auto fim = Clock::now() + std::chrono::milliseconds(500);
    while (Clock::now() < fim)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    escritor.join();

    std::vector<double> latencias;
    for (int i = 0; i < quadros; ++i) {
        if (medida.mostrado[i] != Clock::time_point())
            latencias.push_back(std::chrono::duration<double, std::milli>(medida.mostrado[i] - medida.escrito[i]).count());
    }
    std::sort(latencias.begin(), latencias.end());
    QTextStream out(stdout);
    if (latencias.empty()) {
        out << nome << ": nenhuma leitura mostrada\n";
        return;
    }
    out << nome << ": " << quadros << " quadros a cada " << intervaloMs << " ms; mostrados " << latencias.size()
        << ", pulados por um mais novo " << (quadros - int(latencias.size())) << "\n"
        << "  latência mediana " << QString::number(latencias[latencias.size() / 2], 'f', 3) << " ms, pior "
        << QString::number(latencias.back(), 'f', 3) << " ms, p99 "
        << QString::number(latencias[size_t(latencias.size() * 0.99)], 'f', 3) << " ms; no máximo "
        << medida.maisAtrasado << " quadro(s) atrás da balança\n";
    out.flush();
}

int argumento(const QStringList &args, const QString &nome, int padrao)
{
    const qsizetype i = args.indexOf(nome);
    return i >= 0 && i + 1 < args.size() ? args[i + 1].toInt() : padrao;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int quadros = argumento(app.arguments(), QStringLiteral("--frames"), 1000);
    const int intervaloMs = argumento(app.arguments(), QStringLiteral("--interval-ms"), 20);

    // TCP: a listening socket; the scale writes on the accepted connection.
    {
        const int escuta = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in endereco{};
        endereco.sin_family = AF_INET;
        endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(escuta, reinterpret_cast<sockaddr *>(&endereco), sizeof endereco);
        ::listen(escuta, 1);
        socklen_t tamanho = sizeof endereco;
        ::getsockname(escuta, reinterpret_cast<sockaddr *>(&endereco), &tamanho);
        TParametrizacaoPeriferico parametro = parametros(false);
        parametro.balancaIpPorta = ntohs(endereco.sin_port);
        int cliente = -1;
        mede(QStringLiteral("TCP"), false, parametro, quadros, intervaloMs,
             [&](const QByteArray &q) { return ::send(cliente, q.constData(), q.size(), MSG_NOSIGNAL) == q.size(); },
             [&] {
                 pollfd espera{escuta, POLLIN, 0};
                 while (::poll(&espera, 1, 10) <= 0)
                     QCoreApplication::processEvents();
                 cliente = ::accept(escuta, nullptr, nullptr);
                 const int sim = 1;
                 ::setsockopt(cliente, IPPROTO_TCP, TCP_NODELAY, &sim, sizeof sim);
             });
        ::close(cliente);
        ::close(escuta);
    }

    // Serial: a pseudo-terminal named COM3 in the terminal settings.
    {
        QTemporaryDir dir;
        const int mestre = ::posix_openpt(O_RDWR | O_NOCTTY);
        ::grantpt(mestre);
        ::unlockpt(mestre);
        const QString escravo = QString::fromLocal8Bit(::ptsname(mestre));
        TerminalSettings::setFilePath(dir.filePath(QStringLiteral("terminal.ini")));
        TerminalSettings::open()->setValue(QStringLiteral("portas_seriais/COM3"), escravo);
        mede(QStringLiteral("serial (pseudo-terminal)"), true, parametros(true), quadros, intervaloMs,
             [&](const QByteArray &q) { return ::write(mestre, q.constData(), q.size()) == q.size(); }, [] {});
        ::close(mestre);
    }
    return 0;
}
