/*
 * Creates, checks and expires sessions kept in a mutex-guarded hash keyed by session id. create
 * also sweeps out idle sessions, while touch checks one session and drops it on the spot if it has
 * expired.
 */
#include "sim/SimSessions.h"

#include <QRandomGenerator>

QString SimSessions::create(const QString &user)
{
    quint32 words[4];
    // Four random 32-bit words from the system generator give 128 bits. Each word is padded to 8
    // hex digits, which makes a 32-character upper-case id.
    QRandomGenerator::system()->fillRange(words);
    QString id;
    for (quint32 word : words)
        id += QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0')).toUpper();
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(m_mutex);
    // A sweep at most once per time-out (and at least once a minute) keeps its cost per
    // session created small.
    if (now - m_lastSweep >= std::min<std::chrono::milliseconds>(m_timeout, std::chrono::minutes(1))) {
        m_lastSweep = now;
        for (auto it = m_sessions.begin(); it != m_sessions.end();)
            it = now - it->lastUse > m_timeout ? m_sessions.erase(it) : std::next(it);
    }
    m_sessions.insert(id, Session{user, now});
    return id;
}

int SimSessions::count()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_sessions.size());
}

bool SimSessions::touch(const QString &id, const QString &user)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_sessions.find(id);
    if (it == m_sessions.end())
        return false;
    const auto now = std::chrono::steady_clock::now();
    // An expired session is removed here, without waiting for the next sweep.
    if (now - it->lastUse > m_timeout) {
        m_sessions.erase(it);
        return false;
    }
    // A session of another user is refused but neither removed nor refreshed. The user names are
    // compared ignoring case.
    if (it->user.compare(user, Qt::CaseInsensitive) != 0)
        return false;
    it->lastUse = now;
    return true;
}
