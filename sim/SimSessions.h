#pragma once

#include <QHash>
#include <QString>

#include <chrono>
#include <mutex>

// DataSnap-style sessions: a session id handed to the client in the Pragma header
// ("dssession=<id>,dssessionexpires=<ms>") and sent back by it; an id that is unknown or has
// been idle longer than the time-out counts as expired.
class SimSessions
{
public:
    explicit SimSessions(int timeoutMs) : m_timeout(timeoutMs) { }

    // A new session for the user; returns its id. Sessions idle past the time-out are dropped
    // along the way, so clients that never come back do not pile up.
    QString create(const QString &user);
    // True when the id is known, not expired and belongs to the user; refreshes its idle time.
    bool touch(const QString &id, const QString &user);
    int timeoutMs() const { return int(m_timeout.count()); }
    // Sessions held, expired ones not yet dropped included.
    int count();

private:
    struct Session
    {
        QString user;
        std::chrono::steady_clock::time_point lastUse;
    };

    std::chrono::milliseconds m_timeout;
    std::mutex m_mutex;
    QHash<QString, Session> m_sessions;
    std::chrono::steady_clock::time_point m_lastSweep = std::chrono::steady_clock::now();
};
