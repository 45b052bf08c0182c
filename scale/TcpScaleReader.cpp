#include "scale/TcpScaleReader.h"

#include <QEventLoop>
#include <QMutex>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

// What the reader thread and the main thread share. Once `parado` is set (under the mutex) the
// thread posts nothing more to the reader, which may then go away while the thread ends.
struct TcpScaleReader::Shared
{
    QMutex mutex;
    QByteArray quadro;
    bool entregaPendente = false;
    bool parado = false;
};

TcpScaleReader::TcpScaleReader(QObject *parent) : QObject(parent) { }

TcpScaleReader::~TcpScaleReader() { Stop(); }

void TcpScaleReader::Connect(const QString &host, quint16 porta, FrameFormat formato)
{
    Stop();
    const quint64 geracao = ++m_generation;
    auto shared = std::make_shared<Shared>();
    m_shared = shared;

    // Everything the thread posts is checked against the generation: a call queued by a
    // reader that has since been replaced is ignored. Nothing is posted after Stop().
    const auto posta = [this, geracao, shared](auto funcao) {
        QMutexLocker trava(&shared->mutex);
        if (shared->parado)
            return;
        QMetaObject::invokeMethod(
            this,
            [this, geracao, funcao] {
                if (geracao == m_generation)
                    funcao();
            },
            Qt::QueuedConnection);
    };

    m_thread = QThread::create([=, this] {
        QTcpSocket socket;
        // The socket holds no more than one read takes: what a flooding scale sends beyond it
        // waits in the system's buffers (and then at the sender), never in this process.
        socket.setReadBufferSize(DeviceReader::MaxReadBytes);
        DeviceReader leitor(formato);
        QTimer limiteConexao;
        limiteConexao.setSingleShot(true);
        QTimer reconexao;
        reconexao.setSingleShot(true);
        bool estavaConectado = false;

        const auto conecta = [&] {
            leitor.Clear();
            socket.abort();
            socket.connectToHost(host, porta, QIODevice::ReadOnly, QAbstractSocket::IPv4Protocol);
            limiteConexao.start(ConnectTimeoutMs);
        };
        const auto falhou = [&](const QString &motivo) {
            limiteConexao.stop();
            if (estavaConectado) {
                estavaConectado = false;
                posta([this] {
                    m_conectado = false;
                    emit disconnected();
                });
            } else {
                const QString mensagem =
                    QStringLiteral("Não foi possível conectar em %1:%2: %3").arg(host).arg(porta).arg(motivo);
                posta([this, mensagem] { emit connectFailed(mensagem); });
            }
            socket.abort();
            reconexao.start(ReconnectIntervalMs);
        };

        QObject::connect(&limiteConexao, &QTimer::timeout, &socket, [&] { falhou(QStringLiteral("tempo esgotado")); });
        QObject::connect(&reconexao, &QTimer::timeout, &socket, conecta);
        QObject::connect(&socket, &QTcpSocket::connected, [&] {
            limiteConexao.stop();
            estavaConectado = true;
            posta([this] {
                m_conectado = true;
                emit connected();
            });
        });
        QObject::connect(&socket, &QTcpSocket::errorOccurred, [&] {
            // The socket reports its error before its state drops; deal with it once, later.
            QMetaObject::invokeMethod(
                &socket,
                [&, motivo = socket.errorString()] {
                    if (!reconexao.isActive())
                        falhou(motivo);
                },
                Qt::QueuedConnection);
        });
        QObject::connect(&socket, &QTcpSocket::readyRead, [&] {
            QByteArray quadro = leitor.ReadNewestFrame(socket);
            if (quadro.isEmpty())
                return;
            QMutexLocker trava(&shared->mutex);
            if (shared->parado)
                return;
            shared->quadro = std::move(quadro);
            if (!shared->entregaPendente) {
                shared->entregaPendente = true;
                QMetaObject::invokeMethod(
                    this, [this, geracao] { Deliver(geracao); }, Qt::QueuedConnection);
            }
        });

        conecta();
        QEventLoop loop;
        loop.exec();
        socket.abort();
    });
    m_thread->setObjectName(QStringLiteral("balanca-tcp"));
    // Stop() does not wait for the thread: it deletes itself once its loop has ended.
    connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
    m_thread->start();
}

void TcpScaleReader::Deliver(quint64 geracao)
{
    if (geracao != m_generation || !m_shared)
        return;
    QByteArray quadro;
    {
        QMutexLocker trava(&m_shared->mutex);
        quadro.swap(m_shared->quadro);
        m_shared->entregaPendente = false;
    }
    if (!quadro.isEmpty())
        emit frameReceived(quadro);
}

void TcpScaleReader::Stop()
{
    ++m_generation; // whatever the old thread still has queued is now ignored
    const bool estavaConectado = m_conectado;
    m_conectado = false;
    if (m_thread) {
        {
            // Held by the thread only while it posts, never while it reads or cuts frames.
            QMutexLocker trava(&m_shared->mutex);
            m_shared->parado = true;
        }
        // Ends the thread's loop (even before it has started) after the event in progress; the
        // socket is aborted there. Nothing waits for it: the main thread must never hang on
        // a scale, however fast it sends.
        m_thread->quit();
        m_thread = nullptr;
    }
    m_shared.reset();
    if (estavaConectado)
        emit disconnected();
}
