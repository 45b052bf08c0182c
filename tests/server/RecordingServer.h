#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>

#include <memory>
#include <mutex>
#include <thread>

namespace httplib {
class Server;
}

// A plain HTTP server for protocol tests: records every request exactly as it arrived and
// answers with a status, headers and body the test chose.
class RecordingServer
{
public:
    struct Request
    {
        QByteArray verb;
        QByteArray target; // raw, as sent
        QMap<QByteArray, QByteArray> headers; // names lower-cased
        QByteArray body;
        int remotePort = 0;
    };

    RecordingServer();
    ~RecordingServer();

    int port() const { return m_port; }
    void answer(int status, const QByteArray &body, const QMap<QByteArray, QByteArray> &headers = {});
    QList<Request> requests() const;
    Request last() const;
    void clear();

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    QList<Request> m_requests;
    int m_status = 200;
    QByteArray m_body = "{\"result\":[\"ok\"]}";
    QMap<QByteArray, QByteArray> m_headers;
};
