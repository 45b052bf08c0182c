#pragma once

#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

// Runs planta-sim for a test on free loopback ports (every port flag 0) and stops it.
//
//   SimProcess sim({"--fail", "TTalvessa.GetDate:Data indisponível"});
//   QVERIFY2(sim.start(), qPrintable(sim.errorText()));
//   client.setPort(sim.httpPort());
//
// Extra arguments come after the port flags, so a test may still choose a port itself.
// The destructor stops the simulator (SIGTERM, then kill after a grace period).
class SimProcess
{
public:
    explicit SimProcess(QStringList extraArguments = {});
    ~SimProcess();
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    // Starts the simulator and waits for its "ready" line; false with errorText() on failure.
    bool start(int timeoutMs = 15000);
    // Stops it and waits; returns its exit code (-1 when it crashed or had to be killed).
    int stop();

    int httpPort() const { return port(QStringLiteral("http")); }
    int scalePort() const { return port(QStringLiteral("scale")); }
    int printerPort() const { return port(QStringLiteral("printer")); }
    qint64 pid() const { return m_process.processId(); }
    // Port reported on the ready line for a listener key ("http", "scale", "printer", ...), 0 if none.
    int port(const QString &key) const { return m_ready.value(key).toInt(); }
    // Value reported on the ready line for a key as written ("serial" gives a path).
    QString readyValue(const QString &key) const { return m_ready.value(key); }

    // What went wrong, with the simulator's own output.
    QString errorText() const { return m_error; }
    // Everything the simulator has written so far (stdout and stderr).
    QString output();

    // Path of the planta-sim executable the tests were built with.
    static QString executable();

private:
    QStringList m_arguments;
    QProcess m_process;
    QMap<QString, QString> m_ready;
    QString m_error;
    QByteArray m_output;
};
