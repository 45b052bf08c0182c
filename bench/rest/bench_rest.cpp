// Per-call cost of the client's remote call layer on loopback: TTalvessa.GetDate 2,000 times
// over one kept-alive connection, beside the same 2,000 requests made by one plain curl
// process (connection reused between its URLs) against the same simulator.

#include "server/ClientModule.h"
#include "tests/common/SimProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryFile>
#include <QTextStream>

namespace {
constexpr int kCalls = 2000;

double clientCallsPerSecond(int port)
{
    TClientModuleProducao module;
    module.SetConnectionSettings(QStringLiteral("127.0.0.1"), port, QStringLiteral("DEMO"), QStringLiteral("demo"),
                                 false, false);
    module.TalvessaClient()->GetDate(); // connection and session set up outside the timing
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kCalls; ++i)
        if (module.TalvessaClient()->GetDate().isEmpty())
            qFatal("resposta vazia");
    return kCalls * 1000.0 / double(timer.nsecsElapsed() / 1e6);
}

double curlCallsPerSecond(int port)
{
    QTemporaryFile config;
    if (!config.open())
        qFatal("sem arquivo temporário");
    QTextStream out(&config);
    out << "silent\nuser = \"DEMO:demo\"\noutput = \"/dev/null\"\n"
        << "header = \"Accept: application/JSON\"\nheader = \"Content-Type: text/plain;charset=UTF-8\"\n"
        << "header = \"If-Modified-Since: Mon, 1 Oct 1990 05:00:00 GMT\"\n";
    for (int i = 0; i < kCalls; ++i)
        out << "url = \"http://127.0.0.1:" << port << "/Velmirad.dll/datasnap/rest/TTalvessa/GetDate/\"\n"
            << "output = \"/dev/null\"\n";
    out.flush();
    QProcess curl;
    QElapsedTimer timer;
    timer.start();
    curl.start(QStringLiteral("curl"), {QStringLiteral("--keepalive"), QStringLiteral("-K"), config.fileName()});
    if (!curl.waitForFinished(120000) || curl.exitCode() != 0)
        qFatal("curl falhou: %s", curl.readAllStandardError().constData());
    return kCalls * 1000.0 / double(timer.nsecsElapsed() / 1e6);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    SimProcess sim;
    if (!sim.start())
        qFatal("%s", qPrintable(sim.errorText()));
    QTextStream out(stdout);
    const double client = clientCallsPerSecond(sim.httpPort());
    const double curl = curlCallsPerSecond(sim.httpPort());
    out << "TTalvessa.GetDate x " << kCalls << " over one kept-alive connection (loopback, planta-sim)\n";
    out << QStringLiteral("  client (TTalvessaClient):    %1 calls/s (%2 us/call)\n").arg(client, 0, 'f', 0).arg(1e6 / client, 0, 'f', 1);
    out << QStringLiteral("  curl --keepalive, 1 process: %1 calls/s (%2 us/call; includes process start)\n")
               .arg(curl, 0, 'f', 0)
               .arg(1e6 / curl, 0, 'f', 1);
    out << QStringLiteral("  client / curl: %1\n").arg(client / curl, 0, 'f', 2);
    return 0;
}
