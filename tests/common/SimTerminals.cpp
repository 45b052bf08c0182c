/*
 * Simulates terminals that each repeat one fixed HTTP GET over their own kept-alive loopback
 * socket. Answers are counted by status and their latencies recorded. start() builds one Terminal
 * per caller and staggers its first pause timer. The timer fires send(); readyRead feeds read(),
 * which frames one response by Content-Length, tallies it and restarts the pause for the rest of
 * the interval. Terminals are owned by m_terminals, so the lambdas holding Terminal references
 * stay valid while this object lives.
 */
#include "tests/common/SimTerminals.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

struct SimTerminals::Terminal
{
    QTcpSocket socket;
    QTimer pause;
    // Bytes of the current response not yet framed; one answer may arrive over several reads.
    QByteArray received;
    QElapsedTimer sentAt;
    int callsLeft = 0;
    bool waiting = false; // a call is out without its answer
};

SimTerminals::SimTerminals(int port, QByteArray target, QByteArray credentials)
    : m_port(port),
      m_request("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Keep-Alive\r\n" + credentials + "\r\n")
{ }

SimTerminals::~SimTerminals() = default;

void SimTerminals::start(int count, int calls, std::chrono::milliseconds interval)
{
    m_interval = interval;
    // Added rather than set, so a second start() raises the total that finished() waits for.
    m_expected += count * calls;
    for (int i = 0; i < count; ++i) {
        auto terminal = std::make_unique<Terminal>();
        Terminal &t = *terminal;
        t.callsLeft = calls;
        t.pause.setSingleShot(true);
        connect(&t.pause, &QTimer::timeout, this, [this, &t] { send(t); });
        connect(&t.socket, &QTcpSocket::readyRead, this, [this, &t] { read(t); });
        connect(&t.socket, &QTcpSocket::connected, this, [&t, this] {
            // A call made while the socket was still connecting is written here once it comes up.
            if (t.waiting)
                t.socket.write(m_request);
        });
        // The server closed the connection (idle, or making way): a waiting call goes again on
        // a new one, as a client reusing a connection does.
        connect(
            &t.socket, &QTcpSocket::disconnected, this,
            [this, &t] {
                // A partly received answer belongs to the closed connection, so it is dropped.
                t.received.clear();
                // Queued, so the state is read after the socket has finished closing; only an
                // unanswered call reconnects.
                if (t.waiting && t.socket.state() == QAbstractSocket::UnconnectedState) {
                    ++m_reconnections;
                    t.socket.connectToHost(QHostAddress::LocalHost, quint16(m_port));
                }
            },
            Qt::QueuedConnection);
        // Staggers the first calls: with count 4 and a 1000 ms interval they go at 0, 250, 500 and
        // 750 ms.
        t.pause.start(int(interval.count() * i / std::max(1, count)));
        m_terminals.push_back(std::move(terminal));
    }
}

void SimTerminals::send(Terminal &t)
{
    if (t.callsLeft <= 0)
        return;
    --t.callsLeft;
    t.waiting = true;
    t.sentAt.start();
    // A socket that is still connecting gets neither a write nor a reconnect; the connected
    // handler writes the request when it comes up.
    if (t.socket.state() == QAbstractSocket::ConnectedState)
        t.socket.write(m_request);
    else if (t.socket.state() == QAbstractSocket::UnconnectedState)
        t.socket.connectToHost(QHostAddress::LocalHost, quint16(m_port));
}

void SimTerminals::read(Terminal &t)
{
    t.received += t.socket.readAll();
    const qsizetype headEnd = t.received.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    const QByteArray head = t.received.left(headEnd).toLower();
    const qsizetype length = head.indexOf("content-length:");
    // The head is lower-cased, so the header matches in any case; 15 is the length of
    // "content-length:". When it is the last header no '\r' follows, so mid() takes the rest. A
    // missing header means an empty body.
    const qsizetype bodyLength =
        length < 0 ? 0 : head.mid(length + 15, head.indexOf('\r', length) - length - 15).trimmed().toLongLong();
    // Waits until headers, blank line and the whole body are in; for example headEnd 80 and length
    // 42 need 126 bytes.
    if (t.received.size() < headEnd + 4 + bodyLength)
        return;
    const bool ok = t.received.startsWith("HTTP/1.1 200 ");
    // Removed before the waiting check, so any bytes of a following answer stay for the next
    // frame.
    t.received.remove(0, headEnd + 4 + bodyLength);
    // An answer that arrives with no call out is consumed but not counted.
    if (!t.waiting)
        return;
    t.waiting = false;
    if (ok) {
        ++m_answered;
        m_latenciesUs << t.sentAt.nsecsElapsed() / 1000;
    } else {
        ++m_failed;
    }
    if (t.callsLeft > 0)
        t.pause.start(int(std::max<qint64>(0, m_interval.count() - t.sentAt.elapsed())));
}
