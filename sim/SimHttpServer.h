#pragma once

#include "sim/SimDatabase.h"
#include "sim/SimSessions.h"

#include <QMap>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

// The simulator's DataSnap REST endpoint over HTTP or HTTPS: routes
// [/Velmirad.dll]/datasnap/rest/<Class>/<Method>/<arg>/... to the registered SimMethod
// handlers, checks Basic credentials against the users table, keeps sessions (Pragma
// dssession), and answers {"result":[...]} or the platform's error shapes.
class SimHttpServer
{
public:
    struct Config
    {
        QString bindAddress = QStringLiteral("127.0.0.1");
        int port = 8184;             // 0 = any free port
        QString certificateFile;     // both set = HTTPS
        QString privateKeyFile;
        int latencyMs = 0;           // delay before every answer
        QMap<QString, QString> failures; // "Class.Method" -> error text answered instead
        QMap<QString, QString> lostAnswers; // "Class.Method" -> error text answered after the work is done
        int sessionTimeoutMs = 20 * 60 * 1000;
        QString requestLogFile;      // JSON line per request, for diagnosis; empty = none
    };

    SimHttpServer(SimDatabase &database, Config config);
    ~SimHttpServer();

    // Binds and starts serving on a background thread; returns the port. Throws std::runtime_error.
    int start();
    void stop();

private:
    void handle(const httplib::Request &request, httplib::Response &response);
    void logRequest(const httplib::Request &request, const QString &user);

    SimDatabase &m_database;
    Config m_config;
    SimSessions m_sessions;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    std::atomic<bool> m_listenEnded{false};
    std::mutex m_logMutex;
};
