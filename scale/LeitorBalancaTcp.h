#pragma once

#include "scale/MontadorQuadros.h"

#include <QObject>
#include <QString>

#include <memory>

class QThread;

// A scale on the plant network. The socket lives on a thread of its own, which connects
// (without ever blocking the screen), reads whatever arrives, cuts frames and keeps the
// newest one. It never waits for the main thread: it leaves the frame in a shared slot and
// posts at most one queued call to pick it up; calls still queued when this object is
// destroyed are dropped with it. After a failed connection or a lost link it tries again
// every IntervaloReconexaoMs until Desconectar().
class TLeitorBalancaTcp : public QObject
{
    Q_OBJECT

public:
    explicit TLeitorBalancaTcp(QObject *parent = nullptr);
    ~TLeitorBalancaTcp() override;

    // Starts connecting (a running reader is stopped first); returns at once.
    void Conectar(const QString &host, quint16 porta, TFormatoQuadro formato);
    // Stops the reader: flag, quit its loop (the socket is aborted there) and join. The
    // thread never blocks, so this returns at once.
    void Desconectar();

    bool Ativo() const { return m_thread != nullptr; }
    bool Conectado() const { return m_conectado; }
    QString Host() const { return m_host; }
    quint16 Porta() const { return m_porta; }

    // Milliseconds before a connection attempt gives up.
    static constexpr int TempoConexaoMs = 5000;
    static constexpr int IntervaloReconexaoMs = 3000;

signals:
    void conectado();
    void desconectado();
    // A connection attempt failed: the host, the port and the reason.
    void falhaConexao(const QString &mensagem);
    // The newest frame completed since the last one handed over.
    void quadroRecebido(const QByteArray &quadro);

private:
    struct Compartilhado;

    void Entrega(quint64 geracao);

    QThread *m_thread = nullptr;
    std::shared_ptr<Compartilhado> m_compartilhado;
    quint64 m_geracao = 0;
    bool m_conectado = false;
    QString m_host;
    quint16 m_porta = 0;
};
