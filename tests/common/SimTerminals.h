#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

#include <chrono>
#include <memory>
#include <vector>

class QTcpSocket;

// Many terminals calling the simulator at once, each over its own kept-alive connection, as a
// plant's terminals do: a call, its answer, a pause, the next call. A connection the server
// closes is opened again and an unanswered call sent once more, as libcurl does. Runs in the
// calling thread's event loop; wait with QTRY_VERIFY(terminals.finished()).
class SimTerminals : public QObject
{
public:
    SimTerminals(int port, QByteArray target, QByteArray credentials);
    ~SimTerminals() override;

    // Starts `count` terminals, each making `calls` calls, one every `interval` (the first
    // within one interval, spread so they do not all call at the same instant).
    void start(int count, int calls, std::chrono::milliseconds interval);

    bool finished() const { return m_answered + m_failed == m_expected; }
    int answered() const { return m_answered; } // answered with status 200
    int failed() const { return m_failed; } // answered with another status
    int reconnections() const { return m_reconnections; }
    // Time from sending each answered call to its whole answer, in microseconds.
    const QList<qint64> &latenciesUs() const { return m_latenciesUs; }

private:
    struct Terminal;
    void send(Terminal &terminal);
    void read(Terminal &terminal);

    const int m_port;
    const QByteArray m_request;
    std::chrono::milliseconds m_interval{0};
    std::vector<std::unique_ptr<Terminal>> m_terminals;
    int m_expected = 0;
    int m_answered = 0;
    int m_failed = 0;
    int m_reconnections = 0;
    QList<qint64> m_latenciesUs;
};
