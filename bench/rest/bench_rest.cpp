// Per-call cost of the client's remote call layer on loopback: TTalvessa.GetDate 2,000 times
// over one kept-alive connection, beside the same 2,000 requests made by a plain libcurl loop in
// this process (one easy handle, connection kept alive, answer thrown away): the floor any HTTP
// client on this machine has. Goal: the client reaches at least 0.9 of the plain loop.
//
// The floor sends what the client sends, the session included: it reads the session id from
// each answer's Pragma header and sends it back, as the client does, so the simulator serves
// both from one session (without it every request of the floor would open a new session).
//
// The machine is shared, so rounds alternate and each round's ratio is kept: the median ratio
// and its spread are the figures to quote; the first round (cold: first calls of the process)
// is printed apart. The CPU time of this thread per call (the client's own work and the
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

template <typename Call> Round timed(Call call)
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

size_t discard(char *, size_t size, size_t count, void *) { return size * count; }

// The session id of an answer's "Pragma: dssession=<id>,..." header, kept across calls.
size_t takeSession(char *data, size_t size, size_t count, void *session)
{
    const QByteArray line = QByteArray::fromRawData(data, qsizetype(size * count));
    if (line.startsWith("Pragma:") || line.startsWith("pragma:")) {
        const qsizetype start = line.indexOf("dssession=");
        if (start >= 0) {
            const qsizetype end = line.indexOf(',', start);
            *static_cast<QByteArray *>(session) =
                line.mid(start + 10, (end < 0 ? line.size() : end) - start - 10).trimmed();
        }
    }
    return size * count;
}

Round plainCurlRound(int port)
{
    CURL *curl = curl_easy_init();
    const QByteArray url =
        "http://127.0.0.1:" + QByteArray::number(port) + "/Velmirad.dll/datasnap/rest/TTalvessa/GetDate/";
    QByteArray session, sentSession;
    curl_slist *headers = nullptr;
    // The client's headers; the session's Pragma is added once the server has handed one out.
    const auto setHeaders = [&] {
        curl_slist_free_all(headers);
        headers = nullptr;
        for (const char *header : {"Accept: application/JSON", "Content-Type: text/plain;charset=UTF-8",
                                   "If-Modified-Since: Mon, 1 Oct 1990 05:00:00 GMT", "Connection: Keep-Alive"})
            headers = curl_slist_append(headers, header);
        if (!session.isEmpty())
            headers = curl_slist_append(headers, ("Pragma: dssession=" + session).constData());
        sentSession = session;
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    };
    setHeaders();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_USERPWD, "DEMO:demo");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, takeSession);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &session);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    int sessionsOpened = 0;
    const auto call = [&] {
        long status = 0;
        if (curl_easy_perform(curl) != CURLE_OK ||
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200)
            qFatal("libcurl: chamada falhou (HTTP %ld)", status);
        if (session != sentSession) {
            ++sessionsOpened;
            setHeaders();
        }
    };
    call(); // connection and session set up outside the timing, as for the client
    sessionsOpened = 0;
    const Round round = timed(call);
    if (sessionsOpened != 0)
        qFatal("libcurl: o servidor abriu %d sessões novas durante a rodada", sessionsOpened);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return round;
}

QString spread(std::vector<double> values, int decimals)
{
    std::sort(values.begin(), values.end());
    return QStringLiteral("median %1, spread %2-%3")
        .arg(values[values.size() / 2], 0, 'f', decimals)
        .arg(values.front(), 0, 'f', decimals)
        .arg(values.back(), 0, 'f', decimals);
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
    out << "TTalvessa.GetDate x " << kCalls << " over one kept-alive connection (loopback, planta-sim), " << kRounds
        << " alternating rounds, the session echoed by both\n";
    out << QStringLiteral("  cold (round 1):            client %1 calls/s, libcurl %2 calls/s, ratio %3\n")
               .arg(clientRate.front(), 0, 'f', 0)
               .arg(plainRate.front(), 0, 'f', 0)
               .arg(ratio.front(), 0, 'f', 2);
    const auto warm = [](const std::vector<double> &values) {
        return std::vector<double>(values.begin() + 1, values.end());
    };
    out << QStringLiteral("  client (TTalvessaClient):  warm %1 calls/s; CPU %2 us/call\n")
               .arg(spread(warm(clientRate), 0), spread(warm(clientCpu), 1));
    out << QStringLiteral("  plain libcurl loop:        warm %1 calls/s; CPU %2 us/call\n")
               .arg(spread(warm(plainRate), 0), spread(warm(plainCpu), 1));
    out << QStringLiteral("  client / plain libcurl:    warm %1 (goal: >= 0.9)\n").arg(spread(warm(ratio), 2));
    return 0;
}
