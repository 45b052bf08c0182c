// Start-up and memory of the terminal program itself (terminal-producao, started as a process).
//
// Start-up: time from starting the process to its first painted window, for terminal-producao
// and for an empty Qt Widgets program started the same way (same platform plugin, same
// environment). Rounds run in pairs whose order alternates (empty first, then terminal first);
// the first pair is the cold one (first start after the build or after other work on the
// machine), the others warm. Reports median and spread of each and of the pair ratios.
// Goal: terminal / empty at most 1.5.
//
// Memory: the terminal started on its login page against planta-sim (saved state with server
// and user, as on a terminal after its first day), the password typed and Enter pressed through
// the window system (Qt's VNC platform, so the keys arrive as a keyboard's would), then resident
// memory (VmRSS) and proportional set size (Pss) of the terminal process once the menu is up.
// Goal: VmRSS under 50 MB after log-in.
//
//   bench_startup [--rounds N] [--handheld] [--terminal PATH]   (PATH: another build to compare)

#include "app/forms/SavedState.h"
#include "tests/common/SimProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <vector>

namespace {
[[noreturn]] void fail(const QString &why) { qFatal("%s", qPrintable(why)); }

QProcessEnvironment environmentWith(const char *name, const QString &value)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(name), value);
    return environment;
}

// Milliseconds from start() to the "primeira-pintura" line.
double firstPaintMs(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessEnvironment(environmentWith("TP_SAIR_APOS_PRIMEIRA_PINTURA", QStringLiteral("1")));
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    QByteArray output;
    while (!output.contains("primeira-pintura")) {
        if (!process.waitForReadyRead(30000))
            fail(QStringLiteral("%1 não pintou a janela: %2")
                     .arg(program, QString::fromLocal8Bit(process.readAllStandardError())));
        output += process.readAllStandardOutput();
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    if (!process.waitForFinished(10000))
        process.kill();
    return ms;
}

struct Spread
{
    double median, low, high;
};

Spread spread(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

QString show(const Spread &s, int decimals = 1)
{
    return QStringLiteral("%1 (%2-%3)")
        .arg(s.median, 0, 'f', decimals)
        .arg(s.low, 0, 'f', decimals)
        .arg(s.high, 0, 'f', decimals);
}

// A kB field of /proc/PID/status or /proc/PID/smaps_rollup, in MiB.
double procMiB(qint64 pid, const char *file, const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

// Minimal RFB (VNC) client: enough of the handshake of Qt's VNC platform to send key presses.
class KeyboardOverVnc
{
public:
    bool connectTo(quint16 port)
    {
        QElapsedTimer timer;
        timer.start();
        do {
            m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
            if (m_socket.waitForConnected(1000))
                break;
            m_socket.abort();
            QThread::msleep(50); // the terminal is still starting: try again
        } while (timer.elapsed() < 30000);
        if (m_socket.state() != QAbstractSocket::ConnectedState)
            return false;
        if (read(12).left(4) != "RFB ")
            return false;
        m_socket.write("RFB 003.003\n");
        if (qFromBigEndian<quint32>(read(4).constData()) != 1) // security: none
            return false;
        m_socket.write(QByteArray(1, '\1')); // shared
        const QByteArray init = read(24);
        read(qFromBigEndian<quint32>(init.constData() + 20)); // the desktop's name
        return m_socket.state() == QAbstractSocket::ConnectedState;
    }

    void type(const QString &text)
    {
        for (QChar c : text)
            press(c.unicode());
    }

    void press(quint32 keysym)
    {
        for (char down : {'\1', '\0'}) {
            QByteArray event(8, '\0');
            event[0] = 4; // KeyEvent
            event[1] = down;
            qToBigEndian(keysym, event.data() + 4);
            m_socket.write(event);
        }
        m_socket.flush();
    }

private:
    QByteArray read(qint64 size)
    {
        QByteArray bytes;
        while (bytes.size() < size) {
            if (m_socket.bytesAvailable() == 0 && !m_socket.waitForReadyRead(10000))
                fail(QStringLiteral("o servidor VNC do terminal não respondeu"));
            bytes += m_socket.read(size - bytes.size());
        }
        return bytes;
    }

    QTcpSocket m_socket;
};

quint16 freePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void waitFor(const std::function<bool()> &done, const QString &what, QProcess &terminal)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (terminal.state() != QProcess::Running)
            fail(QStringLiteral("o terminal terminou esperando %1: %2")
                     .arg(what, QString::fromLocal8Bit(terminal.readAllStandardError())));
        if (timer.elapsed() > 60000)
            fail(QStringLiteral("tempo esgotado esperando %1").arg(what));
        terminal.waitForReadyRead(50);
    }
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const qsizetype roundsAt = arguments.indexOf(QStringLiteral("--rounds"));
    const int rounds =
        std::max(2, roundsAt >= 0 && roundsAt + 1 < arguments.size() ? arguments[roundsAt + 1].toInt() : 11);
    const bool handheld = arguments.contains(QStringLiteral("--handheld"));
    const qsizetype terminalAt = arguments.indexOf(QStringLiteral("--terminal"));
    const QString terminalProgram =
        terminalAt >= 0 && terminalAt + 1 < arguments.size() ? arguments[terminalAt + 1] : QStringLiteral(TP_TERMINAL);
    // Both programs draw with the same platform plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTextStream out(stdout);
    QTemporaryDir folder;

    QStringList terminalArguments{QStringLiteral("--settings"),  folder.filePath(QStringLiteral("terminal.ini")),
                                  QStringLiteral("--state-dir"), folder.filePath(QStringLiteral("estado")),
                                  QStringLiteral("--log-dir"),   folder.filePath(QStringLiteral("logs"))};
    if (handheld)
        terminalArguments << QStringLiteral("--handheld");

    std::vector<double> empty, terminal, ratios;
    for (int round = 0; round < rounds; ++round) {
        const bool emptyFirst = round % 2 == 0;
        double emptyMs = 0, terminalMs = 0;
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == emptyFirst)
                emptyMs = firstPaintMs(QStringLiteral(TP_EMPTY_WIDGETS), {});
            else
                terminalMs = firstPaintMs(terminalProgram, terminalArguments);
        }
        empty.push_back(emptyMs);
        terminal.push_back(terminalMs);
        ratios.push_back(terminalMs / emptyMs);
    }
    out << terminalProgram << "\n";
    out << "start-up to the first painted window (" << qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("xcb"))
        << (handheld ? ", handheld layout" : ", desktop layout") << "), " << rounds << " alternated pairs\n";
    out << QStringLiteral("  cold pair:  empty %1 ms, terminal %2 ms, ratio %3\n")
               .arg(empty[0], 0, 'f', 1)
               .arg(terminal[0], 0, 'f', 1)
               .arg(ratios[0], 0, 'f', 2);
    const auto warm = [](const std::vector<double> &v) { return std::vector<double>(v.begin() + 1, v.end()); };
    out << "  warm pairs, median (spread):\n";
    out << "    empty Qt Widgets program: " << show(spread(warm(empty))) << " ms\n";
    out << "    terminal-producao:        " << show(spread(warm(terminal))) << " ms\n";
    out << "    terminal / empty:         " << show(spread(warm(ratios)), 2) << " (goal: <= 1.5)\n";
    out.flush();

    // Memory after log-in, in the terminal process.
    SimProcess sim;
    if (!sim.start())
        fail(sim.errorText());
    TProducaoSavedState state;
    state.Servidor = QStringLiteral("127.0.0.1");
    state.Porta = QString::number(sim.httpPort());
    state.Usuario = QStringLiteral("DEMO");
    QDir().mkpath(folder.filePath(QStringLiteral("estado")));
    TSavedStateFile(folder.filePath(QStringLiteral("estado/")) +
                    TSavedStateFile::FileName(QStringLiteral("terminal-producao")))
        .Save(state.Write());

    const quint16 vncPort = freePort();
    QProcess process;
    QProcessEnvironment environment = environmentWith("TP_AVISAR_PRIMEIRA_PINTURA", QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("vnc:size=1024x768:port=%1").arg(vncPort));
    process.setProcessEnvironment(environment);
    process.start(terminalProgram, terminalArguments);
    if (!process.waitForStarted())
        fail(QStringLiteral("o terminal não iniciou: %1").arg(process.errorString()));
    QByteArray output;
    waitFor([&] { return (output += process.readAllStandardOutput()).contains("primeira-pintura"); },
            QStringLiteral("a primeira pintura"), process);
    const double atLogin = procMiB(process.processId(), "status", "VmRSS");
    KeyboardOverVnc keyboard;
    if (!keyboard.connectTo(vncPort))
        fail(QStringLiteral("sem conexão VNC com o terminal"));
    keyboard.type(QStringLiteral("demo"));
    keyboard.press(0xff0d); // Return
    const QString logFile = folder.filePath(QStringLiteral("logs/terminal-producao.log"));
    // The server date is the last call of the log-in; the menu is shown right after it.
    waitFor([&] { return contents(logFile).contains("TTalvessa.GetDate"); }, QStringLiteral("o login"), process);
    // Until the menu is painted and the memory settles: ten readings in a row without growth.
    double rss = 0;
    for (int steady = 0; steady < 10;) {
        const double now = procMiB(process.processId(), "status", "VmRSS");
        steady = now > rss ? 0 : steady + 1;
        rss = std::max(rss, now);
        process.waitForFinished(50);
    }
    const double pss = procMiB(process.processId(), "smaps_rollup", "Pss");
    out << "resident memory of terminal-producao (Qt VNC platform, " << (handheld ? "handheld" : "desktop")
        << " layout):\n";
    out << QStringLiteral("  login page painted: VmRSS %1 MiB\n").arg(atLogin, 0, 'f', 1);
    out << QStringLiteral("  after log-in:       VmRSS %1 MiB (goal: < 50), Pss %2 MiB\n")
               .arg(rss, 0, 'f', 1)
               .arg(pss, 0, 'f', 1);
    process.terminate();
    process.waitForFinished(30000);
    return 0;
}
