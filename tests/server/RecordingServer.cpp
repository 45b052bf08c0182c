/*
 * Runs an httplib server on a loopback port picked at bind time, in a thread of its own, and
 * records each GET or POST to any path. It answers with the status, body and headers answer() last
 * set, always as application/json. The handler thread and the test thread share the recorded list
 * and the answer, both guarded by one mutex.
 */
#include "tests/server/RecordingServer.h"

#include <httplib.h>

RecordingServer::RecordingServer() : m_server(std::make_unique<httplib::Server>())
{
    const auto handler = [this](const httplib::Request &request, httplib::Response &response) {
        Request recorded;
        recorded.verb = QByteArray::fromStdString(request.method);
        recorded.target = QByteArray::fromStdString(request.target);
        for (const auto &[name, value] : request.headers)
            recorded.headers.insert(QByteArray::fromStdString(name).toLower(), QByteArray::fromStdString(value));
        recorded.body = QByteArray::fromStdString(request.body);
        recorded.remotePort = request.remote_port;
        // The request is copied before locking, so the lock covers only the append and the read of
        // the current answer.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests << recorded;
        response.status = m_status;
        for (auto it = m_headers.cbegin(); it != m_headers.cend(); ++it)
            response.set_header(it.key().toStdString(), it.value().toStdString());
        response.set_content(m_body.toStdString(), "application/json");
    };
    m_server->Get(".*", handler);
    m_server->Post(".*", handler);
    m_server->set_keep_alive_max_count(100000);
    m_server->set_tcp_nodelay(true);
    m_port = m_server->bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // Waits until the listener runs, so port() can be used as soon as the constructor returns.
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

RecordingServer::~RecordingServer()
{
    m_server->stop();
    // stop() makes listen_after_bind return, so the join ends before the members the handler uses
    // are destroyed.
    m_thread.join();
}

void RecordingServer::answer(int status, const QByteArray &body, const QMap<QByteArray, QByteArray> &headers)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_status = status;
    m_body = body;
    m_headers = headers;
}

QList<RecordingServer::Request> RecordingServer::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

RecordingServer::Request RecordingServer::last() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // With nothing recorded, last() returns a default Request: empty fields and port 0.
    return m_requests.isEmpty() ? Request() : m_requests.last();
}

void RecordingServer::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.clear();
}
