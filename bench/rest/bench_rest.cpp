// Per-call cost of the client's remote call layer on loopback: TTalvessa.GetDate 2,000 times
// over one kept-alive connection, beside the same 2,000 requests made by a plain libcurl loop in
// this process (one easy handle, connection kept alive, answer thrown away): the floor any HTTP
// client on this machine has. Goal: the client reaches at least 0.9 of the plain loop.
//
// The machine is shared, so rounds alternate and each round's ratio is kept: the median ratio
// is the figure to quote. The CPU time of this thread per call (the client's own work and the
// kernel's for it, without the server's) is printed beside, as it varies far less with load.

#include "platform/log/TerminalLog.h"
#include "server/ClientModule.h"
#include "tests/common/SimProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <ctime>
#include <vector>

#include <curl/curl.h>

namespace {
constexpr int kCalls = 2000;
constexpr int kRounds = 7;

struct Round
{
    double callsPerSecond = 0;
    double cpuMicrosPerCall = 0;
};

double threadCpuMicros()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

template <typename Call>
Round timed(Call call)
{
    QElapsedTimer timer;
    const double cpuStart = threadCpuMicros();
    timer.start();
    for (int i = 0; i < kCalls; ++i)
        call();
    const double elapsedMs = double(timer.nsecsElapsed()) / 1e6;
    return {kCalls * 1000.0 / elapsedMs, (threadCpuMicros() - cpuStart) / kCalls};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

Round clientRound(int port)
{
    TClientModuleProducao module;
    module.SetConnectionSettings(QStringLiteral("127.0.0.1"), port, QStringLiteral("DEMO"), QStringLiteral("demo"),
                                 false, false);
    module.TalvessaClient()->GetDate(); // connection and session set up outside the timing
    return timed([&module] {
        if (module.TalvessaClient()->GetDate().isEmpty())
            qFatal("resposta vazia");
    });
}

size_t discard(char *, size_t size, size_t count, void *)
{
    return size * count;
}

Round plainCurlRound(int port)
{
    CURL *curl = curl_easy_init();
    const QByteArray url = "http://127.0.0.1:" + QByteArray::number(port) + "/Velmirad.dll/datasnap/rest/TTalvessa/GetDate/";
    curl_slist *headers = nullptr;
    for (const char *header : {"Accept: application/JSON", "Content-Type: text/plain;charset=UTF-8",
                               "If-Modified-Since: Mon, 1 Oct 1990 05:00:00 GMT"})
        headers = curl_slist_append(headers, header);
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_USERPWD, "DEMO:demo");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    const auto call = [&] {
        long status = 0;
        if (curl_easy_perform(curl) != CURLE_OK || curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK
            || status != 200)
            qFatal("libcurl: chamada falhou (HTTP %ld)", status);
    };
    call(); // connection set up outside the timing, as for the client
    const Round round = timed(call);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return round;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    SimProcess sim;
    if (!sim.start())
        qFatal("%s", qPrintable(sim.errorText()));
    // As in the terminal, every call is written to the log file (run with 2>/dev/null to keep
    // the copy on standard error out of the figures).
    QTemporaryDir logDir;
    TerminalLog::start(logDir.path());
    QTextStream out(stdout);
    // Rounds alternate so a busy moment of the machine hits both alike.
    std::vector<double> clientRate, plainRate, ratio, clientCpu, plainCpu;
    for (int round = 0; round < kRounds; ++round) {
        const Round client = clientRound(sim.httpPort());
        const Round plain = plainCurlRound(sim.httpPort());
        clientRate.push_back(client.callsPerSecond);
        plainRate.push_back(plain.callsPerSecond);
        ratio.push_back(client.callsPerSecond / plain.callsPerSecond);
        clientCpu.push_back(client.cpuMicrosPerCall);
        plainCpu.push_back(plain.cpuMicrosPerCall);
    }
    const double client = *std::max_element(clientRate.begin(), clientRate.end());
    const double plain = *std::max_element(plainRate.begin(), plainRate.end());
    out << "TTalvessa.GetDate x " << kCalls << " over one kept-alive connection (loopback, planta-sim), "
        << kRounds << " alternating rounds\n";
    out << QStringLiteral("  client (TTalvessaClient):  best %1 calls/s (%2 us/call), CPU %3 us/call (median)\n")
               .arg(client, 0, 'f', 0).arg(1e6 / client, 0, 'f', 1).arg(median(clientCpu), 0, 'f', 1);
    out << QStringLiteral("  plain libcurl loop:        best %1 calls/s (%2 us/call), CPU %3 us/call (median)\n")
               .arg(plain, 0, 'f', 0).arg(1e6 / plain, 0, 'f', 1).arg(median(plainCpu), 0, 'f', 1);
    out << QStringLiteral("  client / plain libcurl: median of rounds %1, best / best %2 (goal: >= 0.9)\n")
               .arg(median(ratio), 0, 'f', 2).arg(client / plain, 0, 'f', 2);
    return 0;
}
