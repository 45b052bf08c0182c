// Latency of the scale link as the operator sees it: from the moment the last byte of a frame
// is written by the scale (a TCP socket, or the master side of a pseudo-terminal standing in for
// a serial line) to the moment the weight display of a weighing screen shows the decoded weight
// ("shown": the labels hold the new text and colours) and to the moment its net weight is
// painted ("painted"). The main thread only runs its event loop, as in the terminal; the scale
// writes from its own thread and the TCP reader has its own, as in the terminal.
//
// Each frame carries its own weight, so every displayed reading names the frame it came from.
// Rounds alternate TCP and serial; the first round of each link is the cold one. Per round:
// median, p99 and worst latency, frames skipped for a newer one, and the most frames the display
// was ever behind the scale. Goal: painted p99 under 5 ms, never a frame behind (quiet machine).
//
//   bench_scale_latency [--frames N] [--interval-ms MS] [--rounds R]

#include "platform/data/TerminalSettings.h"
#include "scale/WeighingStation.h"
#include "scale/widgets/WeightDisplay.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

struct Latencies
{
    std::vector<double> shown; // ms, frames that were shown
    std::vector<double> painted; // ms, frames whose weight was painted
    int skipped = 0;
    int mostBehind = 0;
};

// Frame i weighs i+1 grams: "STX E gggggg CR LF" for TCP, "P gggggg S CR LF" for serial.
QByteArray frame(int i, bool serial)
{
    const QByteArray grams = QByteArray::number(i + 1).rightJustified(6, '0');
    return serial ? "P " + grams + " S\r\n"
                  : "\x02"
                    "E" +
            grams + "\r\n";
}

TParametrizacaoPeriferico parameters(bool serial)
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

// Marks the first paint of the net weight after each new reading.
class PaintWatch : public QObject
{
public:
    std::function<void()> onPaint;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && onPaint)
            onPaint();
        return false;
    }
};

// One round on one link. `connectScale()` runs on the scale's thread before the first frame
// (the TCP scale accepts the terminal's connection there); `write(bytes)` puts a frame on the wire.
Latencies measure(bool serial, const TParametrizacaoPeriferico &parameter, int frames, int intervalMs,
                  const std::function<bool()> &connectScale, const std::function<bool(const QByteArray &)> &write)
{
    std::vector<Clock::time_point> written(frames), shown(frames), painted(frames);
    std::atomic<int> lastWritten{-1};
    Latencies result;

    WeighingStation station(WeighingStation::Screen::PreWeighing);
    station.SetParameters(parameter);
    station.SetProduct(true, 0);
    station.SetWatchdogMs(60000);
    WeightDisplay display(station);
    display.resize(360, display.sizeHint().height());
    display.show();

    int waitingForPaint = -1;
    // Connected after the display's own connection: the display has taken the reading.
    QObject::connect(&station, &WeighingStation::readingChanged, [&](const WeightReading &reading) {
        const auto now = Clock::now();
        const int i = int(std::lround(reading.Gross * 1000)) - 1;
        if (i < 0 || i >= frames)
            return;
        shown[i] = now;
        waitingForPaint = i;
        result.mostBehind = std::max(result.mostBehind, lastWritten.load() - i);
    });
    PaintWatch watch;
    watch.onPaint = [&] {
        if (waitingForPaint >= 0) {
            painted[waitingForPaint] = Clock::now();
            waitingForPaint = -1;
        }
    };
    display.txtPeso()->installEventFilter(&watch);

    QEventLoop loop;
    station.IniciarPesagem();
    std::thread scale([&] {
        if (connectScale()) {
            auto next = Clock::now() + std::chrono::milliseconds(200);
            for (int i = 0; i < frames; ++i) {
                std::this_thread::sleep_until(next);
                // Taken as the frame leaves: the reader may show it before write() returns here.
                written[i] = Clock::now();
                lastWritten = i;
                if (!write(frame(i, serial)))
                    break;
                next += std::chrono::milliseconds(intervalMs);
            }
        }
        // The last frames still reach the display before the round ends.
        QMetaObject::invokeMethod(
            &loop, [&loop] { QTimer::singleShot(500, &loop, &QEventLoop::quit); }, Qt::QueuedConnection);
    });
    loop.exec();
    scale.join();

    for (int i = 0; i < frames; ++i) {
        const auto ms = [&](Clock::time_point at) {
            return std::chrono::duration<double, std::milli>(at - written[i]).count();
        };
        if (shown[i] == Clock::time_point()) {
            ++result.skipped;
            continue;
        }
        result.shown.push_back(ms(shown[i]));
        if (painted[i] != Clock::time_point())
            result.painted.push_back(ms(painted[i]));
    }
    std::sort(result.shown.begin(), result.shown.end());
    std::sort(result.painted.begin(), result.painted.end());
    return result;
}

double percentile(const std::vector<double> &sorted, double p)
{
    if (sorted.empty())
        return std::nan("");
    return sorted[std::min(sorted.size() - 1, size_t(sorted.size() * p))];
}

QString ms(double value) { return QString::number(value, 'f', 3); }

struct Link
{
    QString name;
    bool serial;
    std::function<Latencies(int frames, int intervalMs)> run;
    std::vector<double> paintedP99;
    std::vector<double> shownP99;
    int mostBehind = 0;
};

int option(const QStringList &args, const QString &name, int fallback)
{
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1].toInt() : fallback;
}
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int frames = option(app.arguments(), QStringLiteral("--frames"), 1000);
    const int intervalMs = option(app.arguments(), QStringLiteral("--interval-ms"), 20);
    const int rounds = option(app.arguments(), QStringLiteral("--rounds"), 3);

    // TCP: a listening socket; the scale accepts the station's connection and writes on it.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::listen(listener, 1);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    TParametrizacaoPeriferico tcpParameters = parameters(false);
    tcpParameters.balancaIpPorta = ntohs(address.sin_port);

    // Serial: a pseudo-terminal named COM3 in the terminal settings.
    QTemporaryDir dir;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ::grantpt(master);
    ::unlockpt(master);
    TerminalSettings::setFilePath(dir.filePath(QStringLiteral("terminal.ini")));
    TerminalSettings::open()->setValue(QStringLiteral("portas_seriais/COM3"),
                                       QString::fromLocal8Bit(::ptsname(master)));

    std::vector<Link> links;
    links.push_back({QStringLiteral("TCP"),
                     false,
                     [&](int n, int interval) {
                         int client = -1;
                         const Latencies latencies = measure(
                             false, tcpParameters, n, interval,
                             [&] {
                                 client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                                 const int yes = 1;
                                 ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
                                 return client >= 0;
                             },
                             [&](const QByteArray &q) {
                                 return ::send(client, q.constData(), q.size(), MSG_NOSIGNAL) == q.size();
                             });
                         ::close(client);
                         return latencies;
                     },
                     {},
                     {},
                     0});
    links.push_back({QStringLiteral("serial (pseudo-terminal)"),
                     true,
                     [&](int n, int interval) {
                         return measure(
                             true, parameters(true), n, interval, [] { return true; },
                             [&](const QByteArray &q) { return ::write(master, q.constData(), q.size()) == q.size(); });
                     },
                     {},
                     {},
                     0});

    QTextStream out(stdout);
    out << "frame -> weight on the display, " << frames << " frames every " << intervalMs << " ms, " << rounds
        << " alternated rounds per link (" << qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("xcb")) << ")\n";
    for (int round = 0; round < rounds; ++round) {
        for (Link &link : links) {
            const Latencies l = link.run(frames, intervalMs);
            link.shownP99.push_back(percentile(l.shown, 0.99));
            link.paintedP99.push_back(percentile(l.painted, 0.99));
            link.mostBehind = std::max(link.mostBehind, l.mostBehind);
            out << QStringLiteral(
                       "  %1 round %2%3: shown median %4 p99 %5 worst %6 ms; painted median %7 p99 %8 worst %9 ms; "
                       "skipped %10, at most %11 frame(s) behind\n")
                       .arg(link.name)
                       .arg(round + 1)
                       .arg(round == 0 ? QStringLiteral(" (cold)") : QString())
                       .arg(ms(percentile(l.shown, 0.5)), ms(percentile(l.shown, 0.99)),
                            ms(l.shown.empty() ? NAN : l.shown.back()))
                       .arg(ms(percentile(l.painted, 0.5)), ms(percentile(l.painted, 0.99)),
                            ms(l.painted.empty() ? NAN : l.painted.back()))
                       .arg(l.skipped)
                       .arg(l.mostBehind);
            out.flush();
        }
    }
    for (Link &link : links) {
        std::vector<double> warm(link.paintedP99.begin() + (link.paintedP99.size() > 1 ? 1 : 0), link.paintedP99.end());
        std::sort(warm.begin(), warm.end());
        out << QStringLiteral(
                   "%1: painted p99 cold %2 ms; warm rounds median %3 ms (spread %4-%5); at most %6 frame(s) behind "
                   "(goal: p99 < 5 ms, 0 behind)\n")
                   .arg(link.name, ms(link.paintedP99.front()), ms(percentile(warm, 0.5)), ms(warm.front()),
                        ms(warm.back()))
                   .arg(link.mostBehind);
    }
    ::close(master);
    ::close(listener);
    return 0;
}
