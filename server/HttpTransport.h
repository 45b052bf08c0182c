#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <mutex>
#include <vector>

// One HTTP exchange as the remote call layer needs it.
struct HttpRequest
{
    QByteArray verb = "GET";
    QByteArray url;
    QList<QByteArray> headers; // "Name: value"
    QByteArray body;
    int connectTimeoutMs = 10000;
    int timeoutMs = 60000;
    // Largest answer body read; a longer one ends the exchange with ENetworkError, so a broken
    // or hostile server cannot make the client hold more than this.
    qint64 maxResponseBytes = qint64(32) << 20;
    QString caFile; // extra certificate authorities (PEM) trusted besides the system's
    // False for a call that may change the server (a write, a print): it goes out on a fresh
    // connection, because libcurl silently sends a request again when a kept-alive
    // connection closes before any answer, and the server may have carried out the first.
    bool repeatable = true;
};

struct HttpResponse
{
    int status = 0;
    QByteArray statusLine; // "HTTP/1.1 500 Internal Server Error"
    // The header lines after the status line, as received ("Name: value\r\n" each): they are
    // looked up by header() only, so every call would pay for splitting them up front.
    QByteArray headerBlock;
    QByteArray body;

    // Value of the last header with this name (case-insensitive), empty when absent.
    QByteArray header(const QByteArray &name) const;
};

// HTTP(S) over libcurl, usable from any thread at once: each exchange borrows an easy handle
// from a small pool and gives it back, so a thread that calls again reuses the kept-alive
// connection of the handle it gets. Certificates are always verified. Network failures
// (name not found, refused, time-out, TLS) raise ENetworkError with a Portuguese message.
class HttpTransport
{
public:
    HttpTransport();
    ~HttpTransport();
    HttpTransport(const HttpTransport &) = delete;
    HttpTransport &operator=(const HttpTransport &) = delete;

    HttpResponse perform(const HttpRequest &request);
    // Closes every idle connection; the next exchange connects again.
    void disconnect();

private:
    void *acquire();
    void release(void *handle);

    std::mutex m_mutex;
    std::vector<void *> m_idle;
};
