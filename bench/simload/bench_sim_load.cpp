// planta-sim as the load peer of a plant: 300 terminals, each on its own kept-alive
// connection, calling TTalvessa.GetDate once a second for 60 s. Every call must be answered;
// the time from sending a call to its whole answer is reported (median, p99, max), with the
// connections the simulator closed under the terminals (each reopened, its call sent again,
// the wait counted in that call's time). Goal: every call answered.
//
//   bench_sim_load [terminals] [seconds]

#include "tests/common/SimProcess.h"
#include "tests/common/SimTerminals.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <QTimer>

#include <algorithm>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int terminals = argc > 1 ? QByteArray(argv[1]).toInt() : 300;
    const int seconds = argc > 2 ? QByteArray(argv[2]).toInt() : 60;
    SimProcess sim;
    if (!sim.start())
        qFatal("%s", qPrintable(sim.errorText()));

    SimTerminals load(sim.httpPort(), "/Velmirad.dll/datasnap/rest/TTalvessa/GetDate/",
                      "Authorization: Basic " + QByteArray("DEMO:demo").toBase64() + "\r\n");
    QElapsedTimer timer;
    timer.start();
    load.start(terminals, seconds, std::chrono::seconds(1));
    // Every call answered, or a minute past the planned end: then the figures say what is missing.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (load.finished() || timer.elapsed() > (seconds + 60) * 1000)
            app.quit();
    });
    poll.start(100);
    app.exec();

    QList<qint64> latencies = load.latenciesUs();
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&latencies](double fraction) {
        return latencies.isEmpty() ? 0.0 : latencies[qsizetype(fraction * double(latencies.size() - 1))] / 1000.0;
    };
    const int expected = terminals * seconds;
    QTextStream out(stdout);
    out << terminals << " terminals x 1 call/s x " << seconds << " s against planta-sim (loopback), "
        << timer.elapsed() / 1000.0 << " s\n";
    out << "  answered " << load.answered() << " of " << expected << " (refused " << load.failed() << ", unanswered "
        << expected - load.answered() - load.failed() << "); goal: every call answered\n";
    out << QStringLiteral("  call time: median %1 ms, p99 %2 ms, max %3 ms\n")
               .arg(at(0.5), 0, 'f', 1)
               .arg(at(0.99), 0, 'f', 1)
               .arg(at(1.0), 0, 'f', 1);
    out << "  connections closed by the simulator and reopened: " << load.reconnections() << "\n";
    return load.answered() == expected ? 0 : 1;
}
