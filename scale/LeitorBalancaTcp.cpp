/*
 * Reads a scale over TCP on a thread of its own and hands the newest frame to this object's
 * thread. Conectar stops any old reader, starts a new generation and creates a shared slot. The
 * thread owns the socket, the frame reader and two single-shot timers. A connect timeout or a
 * socket error aborts the socket and arms the reconnect timer. Each completed frame overwrites the
 * slot under its mutex, and at most one queued Entrega is posted to collect it.
 */
#include "scale/LeitorBalancaTcp.h"

#include <QEventLoop>
#include <QMutex>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

// Held by a shared_ptr that the thread lambda also captures, so it outlives
// m_compartilhado.reset() until the thread ends. A frame that has not been picked up is
// overwritten by a newer one.
struct TLeitorBalancaTcp::Compartilhado
{
    QMutex mutex;
    QByteArray quadro;
    // True while an Entrega call is queued, so a burst of frames posts one call instead of one per
    // frame.
    bool entregaPendente = false;
};


TLeitorBalancaTcp::TLeitorBalancaTcp(QObject *parent) : QObject(parent) {}

TLeitorBalancaTcp::~TLeitorBalancaTcp() { Desconectar(); }

void TLeitorBalancaTcp::Conectar(const QString &host, quint16 porta, TFormatoQuadro formato)
{
    Desconectar();
    m_host = host;
    m_porta = porta;
    // m_geracao starts at 0 and Desconectar raises it to 1, so the first call runs as generation
    // 2. A later Desconectar makes it 3, and calls still carrying 2 are ignored.
    const quint64 geracao = ++m_geracao;
    auto compartilhado = std::make_shared<Compartilhado>();
    m_compartilhado = compartilhado;

    // Everything the thread posts is checked against the generation: a call queued by a
    // reader that has since been replaced is ignored.
    const auto posta = [this, geracao](auto funcao) {
        QMetaObject::invokeMethod(
            this,
            [this, geracao, funcao] {
                if (geracao == m_geracao)
                    funcao();
            },
            Qt::QueuedConnection);
    };

    // The socket, reader and timers are created inside the lambda, so they belong to the new
    // thread and are destroyed there once the loop ends.
    m_thread = QThread::create([=, this] {
        QTcpSocket socket;
        TLeitorDispositivo leitor(formato);
        QTimer limiteConexao;
        limiteConexao.setSingleShot(true);
        QTimer reconexao;
        reconexao.setSingleShot(true);
        bool estavaConectado = false;

        const auto conecta = [&] {
            // Clears bytes left from the previous link so a frame is never stitched across
            // connections.
            leitor.Limpa();
            socket.abort();
            socket.connectToHost(host, porta, QIODevice::ReadOnly, QAbstractSocket::IPv4Protocol);
            limiteConexao.start(TempoConexaoMs);
        };
        const auto falhou = [&](const QString &motivo) {
            limiteConexao.stop();
            if (estavaConectado) {
                estavaConectado = false;
                posta([this] {
                    m_conectado = false;
                    emit desconectado();
                });
            } else {
                const QString mensagem = QStringLiteral("Não foi possível conectar em %1:%2: %3").arg(host).arg(porta).arg(motivo);
                posta([this, mensagem] { emit falhaConexao(mensagem); });
            }
            socket.abort();
            reconexao.start(IntervaloReconexaoMs);
        };

        QObject::connect(&limiteConexao, &QTimer::timeout, &socket, [&] { falhou(QStringLiteral("tempo esgotado")); });
        QObject::connect(&reconexao, &QTimer::timeout, &socket, conecta);
        QObject::connect(&socket, &QTcpSocket::connected, [&] {
            limiteConexao.stop();
            estavaConectado = true;
            posta([this] {
                m_conectado = true;
                emit conectado();
            });
        });
        QObject::connect(&socket, &QTcpSocket::errorOccurred, [&] {
            // The socket reports its error before its state drops; deal with it once, later.
            QMetaObject::invokeMethod(&socket, [&, motivo = socket.errorString()] {
                // An active reconnect timer means this failure was already handled, for example by
                // the timeout, so it is not reported twice.
                if (!reconexao.isActive())
                    falhou(motivo);
            }, Qt::QueuedConnection);
        });
        QObject::connect(&socket, &QTcpSocket::readyRead, [&] {
            QByteArray quadro = leitor.LerQuadroMaisRecente(socket);
            if (quadro.isEmpty())
                return;
            QMutexLocker trava(&compartilhado->mutex);
            compartilhado->quadro = std::move(quadro);
            if (!compartilhado->entregaPendente) {
                compartilhado->entregaPendente = true;
                QMetaObject::invokeMethod(this, [this, geracao] { Entrega(geracao); }, Qt::QueuedConnection);
            }
        });

        conecta();
        QEventLoop loop;
        loop.exec();
        socket.abort();
    });
    m_thread->setObjectName(QStringLiteral("balanca-tcp"));
    m_thread->start();
}

void TLeitorBalancaTcp::Entrega(quint64 geracao)
{
    // m_compartilhado is null after Desconectar, even if an old call was already queued.
    if (geracao != m_geracao || !m_compartilhado)
        return;
    QByteArray quadro;
    {
        QMutexLocker trava(&m_compartilhado->mutex);
        // Swapping takes the frame without a copy under the lock; clearing the flag lets the next
        // frame post a new call.
        quadro.swap(m_compartilhado->quadro);
        m_compartilhado->entregaPendente = false;
    }
    if (!quadro.isEmpty())
        emit quadroRecebido(quadro);
}

void TLeitorBalancaTcp::Desconectar()
{
    ++m_geracao; // whatever the old thread still has queued is now ignored
    // desconectado is emitted only if this side had already seen conectado.
    const bool estavaConectado = m_conectado;
    m_conectado = false;
    if (m_thread) {
        m_thread->quit(); // ends the thread's event loop, even before it has started
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
    }
    m_compartilhado.reset();
    if (estavaConectado)
        emit desconectado();
}
