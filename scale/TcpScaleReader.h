#pragma once

#include "scale/FrameAssembler.h"

#include <QObject>
#include <QString>

#include <memory>

class QThread;

// A scale on the plant network. The socket lives on a thread of its own, which connects
// (without ever blocking the screen), reads whatever arrives, cuts frames and keeps the
// newest one. It never waits for the main thread: it leaves the frame in a shared slot and
// posts at most one queued call to pick it up; calls still queued when this object is
// destroyed are dropped with it. After a failed connection or a lost link it tries again
// every ReconnectIntervalMs until Stop().
class TcpScaleReader : public QObject
{
    Q_OBJECT

public:
    explicit TcpScaleReader(QObject *parent = nullptr);
    ~TcpScaleReader() override;

    // Starts connecting (a running reader is stopped first); returns at once.
    void Connect(const QString &host, quint16 porta, FrameFormat formato);
    // Stops the reader and returns at once: nothing of the old thread reaches this object
    // afterwards; the thread ends its loop after the event in hand (the socket is aborted there)
    // and deletes itself. This object may be destroyed right after.
    void Stop();

    bool Active() const { return m_thread != nullptr; }
    bool Connected() const { return m_conectado; }

    // Milliseconds before a connection attempt gives up.
    static constexpr int ConnectTimeoutMs = 5000;
    static constexpr int ReconnectIntervalMs = 3000;

signals:
    void connected();
    void disconnected();
    // A connection attempt failed: the host, the port and the reason.
    void connectFailed(const QString &mensagem);
    // The newest frame completed since the last one handed over.
    void frameReceived(const QByteArray &quadro);

private:
    struct Shared;

    void Deliver(quint64 geracao);

    QThread *m_thread = nullptr;
    std::shared_ptr<Shared> m_shared;
    quint64 m_generation = 0;
    bool m_conectado = false;
};
