// The simulator's sessions: handed out, refreshed by use, expired when idle and dropped.

#include "sim/SimSessions.h"

#include <QTest>

class TestSimSessions : public QObject
{
    Q_OBJECT

private slots:
    void sessionBelongsToItsUser()
    {
        SimSessions sessions(60000);
        const QString id = sessions.create(QStringLiteral("DEMO"));
        QVERIFY(sessions.touch(id, QStringLiteral("demo")));
        QVERIFY(!sessions.touch(id, QStringLiteral("OUTRO")));
        QVERIFY(!sessions.touch(QStringLiteral("NAOEXISTE"), QStringLiteral("DEMO")));
    }

    // Clients that never come back leave nothing behind once their sessions are idle past the
    // time-out, while a session in use stays.
    void idleSessionsAreDropped()
    {
        SimSessions sessions(300);
        for (int i = 0; i < 1000; ++i)
            sessions.create(QStringLiteral("DEMO"));
        const QString kept = sessions.create(QStringLiteral("DEMO"));
        bool keptAlive = true;
        QTRY_VERIFY_WITH_TIMEOUT((keptAlive = keptAlive && sessions.touch(kept, QStringLiteral("DEMO")),
                                  sessions.create(QStringLiteral("DEMO")), sessions.count() < 100),
                                 5000);
        QVERIFY(keptAlive);
    }
};

QTEST_GUILESS_MAIN(TestSimSessions)
#include "tst_sim_sessions.moc"
