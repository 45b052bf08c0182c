#pragma once

#include "sim/SimDatabase.h"
#include "sim/SimSessions.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace httplib {
class Server;
class ContentReader;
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
        int port = 8184; // 0 = any free port
        QString certificateFile; // both set = HTTPS
        QString privateKeyFile;
        int latencyMs = 0; // delay before every answer
        QMap<QString, QString> failures; // "Class.Method" -> error text answered instead
        QMap<QString, QString> lostAnswers; // "Class.Method" -> error text answered after the work is done
        // "Class.Method" -> (N -> error text): only the N-th call fails with the text.
        QMap<QString, QMap<int, QString>> nthFailures;
        // "Class.Method" -> N: the N-th call is carried out and committed, then its connection
        // is dropped without an answer (a server that failed right after storing).
        QMap<QString, QSet<int>> lostResponses;
        // "Class.Method" -> N: the N-th call is carried out and committed, then its answer is
        // held until the client closes the connection or the server stops, and never sent
        // (a server that stopped while a write was with it).
        QMap<QString, QSet<int>> stalledAnswers;
        int sessionTimeoutMs = 20 * 60 * 1000;
        QString requestLogFile; // JSON line per request, for diagnosis; empty = none
        int maxConnections = 1000; // connections served at once, kept-alive ones included
        int idleTimeoutS = 10; // a kept-alive connection idle this long is closed
        qint64 maxBodyBytes = qint64(16) << 20; // largest request body of an authenticated call
    };

    SimHttpServer(SimDatabase &database, Config config);
    ~SimHttpServer();

    // Binds and starts serving on a background thread; returns the port. Throws std::runtime_error.
    int start();
    void stop();

private:
    // `reader` reads the request body (POST, PUT, DELETE); it is only read once the caller
    // has been authenticated.
    void handle(const httplib::Request &request, httplib::Response &response, const httplib::ContentReader *reader);
    void logRequest(const httplib::Request &request, const QString &user, const QByteArray &body = {});
    // Which call of the method this is, counting from 1.
    int callNumber(const QString &method);
    // Keeps the request's connection without an answer until the client closes it or the
    // server stops, then closes it.
    void holdAnswer(const httplib::Request &request);

    SimDatabase &m_database;
    Config m_config;
    SimSessions m_sessions;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    std::atomic<bool> m_listenEnded{false};
    std::atomic<bool> m_stopping{false};
    std::mutex m_logMutex;
    std::mutex m_callsMutex;
    QHash<QString, int> m_calls;
};
