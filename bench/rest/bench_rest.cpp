// Per-call cost of the client's remote call layer on loopback: TTalvessa.GetDate 2,000 times
// over one kept-alive connection, beside the same 2,000 requests made by a plain libcurl loop in
// this process (one easy handle, connection kept alive, answer thrown away): the floor any HTTP
// client on this machine has. Goal: the client reaches at least 0.9 of the plain loop.

#include "platform/log/TerminalLog.h"
#include "server/ClientModule.h"
#include "tests/common/SimProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

#include <curl/curl.h>

namespace {
constexpr int kCalls = 2000;
constexpr int kRounds = 5;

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

size_t discard(char *, size_t size, size_t count, void *)
{
    return size * count;
}

double plainCurlCallsPerSecond(int port)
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
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kCalls; ++i)
        call();
    const double perSecond = kCalls * 1000.0 / double(timer.nsecsElapsed() / 1e6);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return perSecond;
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
    // Rounds alternate so a busy moment of the machine hits both alike; the best round counts.
    double client = 0, plain = 0;
    for (int round = 0; round < kRounds; ++round) {
        client = std::max(client, clientCallsPerSecond(sim.httpPort()));
        plain = std::max(plain, plainCurlCallsPerSecond(sim.httpPort()));
    }
    out << "TTalvessa.GetDate x " << kCalls << " over one kept-alive connection (loopback, planta-sim), best of "
        << kRounds << " rounds\n";
    out << QStringLiteral("  client (TTalvessaClient):  %1 calls/s (%2 us/call)\n").arg(client, 0, 'f', 0).arg(1e6 / client, 0, 'f', 1);
    out << QStringLiteral("  plain libcurl loop:        %1 calls/s (%2 us/call)\n").arg(plain, 0, 'f', 0).arg(1e6 / plain, 0, 'f', 1);
    out << QStringLiteral("  client / plain libcurl: %1 (goal: >= 0.9)\n").arg(client / plain, 0, 'f', 2);
    return 0;
}
