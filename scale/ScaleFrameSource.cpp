/*
 * Supplies raw scale frames to the rest of the program from either a serial port or a TCP reader.
 * ForLink picks the source from balancaComunicacao. DeviceFrameSource listens to a QIODevice's
 * readyRead and, while reading is switched on, asks its DeviceReader for one frame and emits
 * frameReceived. SerialFrameSource adds port opening through AbrirComunicacaoPeriferico and turns
 * port errors into failed, with operator messages. TcpFrameSource only relays TcpScaleReader's
 * signals. Frames flow only between Open and Close.
 */
#include "scale/ScaleFrameSource.h"

#include "platform/data/Exceptions.h"
#include "platform/log/LogCategories.h"
#include "scale/SerialPortNames.h"

#include <QIODevice>

std::unique_ptr<ScaleFrameSource> ScaleFrameSource::ForLink(const TParametrizacaoPeriferico &parametro)
{
    // The match is exact and case-sensitive: "s", an empty text or any other value gives nullptr,
    // which the caller must handle.
    if (parametro.balancaComunicacao == QLatin1String("S"))
        return std::make_unique<SerialFrameSource>(parametro);
    if (parametro.balancaComunicacao == QLatin1String("I"))
        return std::make_unique<TcpFrameSource>(parametro);
    return nullptr;
}

DeviceFrameSource::DeviceFrameSource(QIODevice *device, FrameFormat formato, QObject *parent)
    : DeviceFrameSource(formato, parent)
{
    Watch(device);
}

DeviceFrameSource::DeviceFrameSource(FrameFormat formato, QObject *parent) : ScaleFrameSource(parent), m_reader(formato)
{ }

void DeviceFrameSource::Watch(QIODevice *device)
{
    m_device = device;
    // Frames are pulled on each readyRead; the device must stay alive while this object watches
    // it.
    connect(device, &QIODevice::readyRead, this, &DeviceFrameSource::Read);
}

void DeviceFrameSource::Open()
{
    // An already open device is used as it is; otherwise it is opened read-only, and failure
    // raises with the device's own error text.
    if (!m_device->isOpen() && !m_device->open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Falha ao conectar na balança.\r") + m_device->errorString());
    // Reading must be switched on before the catch-up Read below, because Read returns early while
    // IsOpen is false.
    StartReading();
    if (m_device->bytesAvailable() > 0)
        Read(); // what arrived before
}

void DeviceFrameSource::Close() { StopReading(); }

void DeviceFrameSource::StartReading()
{
    // Clearing the reader drops any partial frame left from an earlier session.
    m_reader.Clear();
    m_reading = true;
}

// All three must hold: reading switched on, a device set, and the device open.
bool DeviceFrameSource::IsOpen() const { return m_reading && m_device && m_device->isOpen(); }

void DeviceFrameSource::Read()
{
    if (!IsOpen())
        return;
    // An empty result means no complete frame yet; at most one frame is emitted per call.
    const QByteArray quadro = m_reader.ReadNewestFrame(*m_device);
    if (!quadro.isEmpty())
        emit frameReceived(quadro);
}

namespace {
// Finds the reason by checking, in order: no port configured, name not resolvable, port cannot be
// opened now. Only when all three pass does it report the failed port's own error string.
QString mensagemFalhaSerial(const TParametrizacaoPeriferico &parametro, const QSerialPort &porta)
{
    const QString nome = parametro.PortaComunicacao;
    if (nome.isEmpty())
        return QStringLiteral("Porta serial da balança não configurada.");
    const QString caminho = SerialPortPath(nome);
    if (caminho.isEmpty())
        return QStringLiteral(
                   "Porta serial %1 não encontrada. Indique o dispositivo na seção [portas_seriais] da configuração do terminal.")
            .arg(nome);
    QSerialPort tentativa(caminho);
    if (!tentativa.open(QIODevice::ReadWrite))
        return QStringLiteral("Porta serial %1 (%2) indisponível: %3").arg(nome, caminho, tentativa.errorString());
    return QStringLiteral("Porta serial %1 (%2): %3").arg(nome, caminho, porta.errorString());
}
} // namespace

SerialFrameSource::SerialFrameSource(const TParametrizacaoPeriferico &parametro, QObject *parent)
    : DeviceFrameSource(ScaleFrameFormat(parametro), parent), m_parameters(parametro)
{
    // The base class was built without a device, so the member port is watched here once it
    // exists.
    Watch(&m_comPortBalanca);
    // The port holds no more than one read takes: a flooding device is read a piece at a time,
    // the rest waits in the system's buffer.
    m_comPortBalanca.setReadBufferSize(DeviceReader::MaxReadBytes);
    connect(&m_comPortBalanca, &QSerialPort::errorOccurred, this, &SerialFrameSource::ComPortBalancaError);
}

SerialFrameSource::~SerialFrameSource()
{
    // Disconnecting first keeps errors raised while closing from reaching ComPortBalancaError on
    // an object being destroyed.
    disconnect(&m_comPortBalanca, nullptr, this, nullptr);
    FecharComunicacaoPeriferico(m_comPortBalanca);
}

void SerialFrameSource::Open()
{
    // Reading stops before the port is reopened, so no readyRead is handled while it is being set
    // up.
    StopReading();
    if (!AbrirComunicacaoPeriferico(m_comPortBalanca, m_parameters)) {
        const QString motivo = mensagemFalhaSerial(m_parameters, m_comPortBalanca);
        qCWarning(lcScale) << "balança serial não abriu:" << motivo;
        throw Exception(QStringLiteral("Falha ao conectar na balança.\r") + motivo);
    }
    StartReading();
    qCInfo(lcScale) << "balança serial" << m_parameters.PortaComunicacao << "aberta em" << m_comPortBalanca.portName();
}

void SerialFrameSource::Close()
{
    StopReading();
    FecharComunicacaoPeriferico(m_comPortBalanca);
}

void SerialFrameSource::ComPortBalancaError(QSerialPort::SerialPortError erro)
{
    // Timeouts are ignored, and so are errors on a port that is not open; open failures are
    // reported by the exception in Open.
    if (erro == QSerialPort::NoError || erro == QSerialPort::TimeoutError || !m_comPortBalanca.isOpen())
        return;
    // The system's own words stay in the log for the technician ("Inappropriate ioctl for
    // device" when the device hung up); the operator reads what happened.
    qCWarning(lcScale).noquote() << QStringLiteral("balança serial %1 (%2) fechada após erro: Error %3: %4")
                                        .arg(m_parameters.PortaComunicacao, m_comPortBalanca.portName())
                                        .arg(int(erro))
                                        .arg(m_comPortBalanca.errorString());
    // Reading stops and the port closes before failed is emitted, so handlers already see a closed
    // source.
    StopReading();
    m_comPortBalanca.close();
    emit failed(MensagemErroSerial(erro, m_parameters.PortaComunicacao));
}

QString SerialFrameSource::MensagemErroSerial(QSerialPort::SerialPortError erro, const QString &porta)
{
    // A hang-up comes as "Error 5: Inappropriate ioctl for device", a pulled adapter as a
    // resource error: either way the device is gone.
    if (erro == QSerialPort::PermissionError)
        return QStringLiteral("Sem permissão para usar a porta %1 da balança. Entre em contato com o suporte técnico.")
            .arg(porta);
    // Every error except a permission error is reported to the operator as a disconnected scale.
    return QStringLiteral("Balança desconectada da porta %1. Verifique o cabo e a balança e escolha o produto "
                          "novamente para reconectar.")
        .arg(porta);
}

TcpFrameSource::TcpFrameSource(const TParametrizacaoPeriferico &parametro, QObject *parent)
    : ScaleFrameSource(parent), m_parameters(parametro)
{
    // Frames go straight from the reader to this source's signal; no DeviceReader is involved on
    // this path.
    connect(&m_ssClientBalanca, &TcpScaleReader::frameReceived, this, &ScaleFrameSource::frameReceived);
    connect(&m_ssClientBalanca, &TcpScaleReader::connected, this, [this] {
        qCInfo(lcScale) << "balança TCP conectada em" << m_parameters.balancaIP << m_parameters.balancaIpPorta;
        emit connected();
    });
    connect(&m_ssClientBalanca, &TcpScaleReader::disconnected, this, [this] {
        // The warning is logged only while the reader is still active, not after Close has stopped
        // it.
        if (m_ssClientBalanca.Active())
            qCWarning(lcScale) << "balança TCP desconectou; nova tentativa a cada"
                               << TcpScaleReader::ReconnectIntervalMs << "ms";
        emit disconnected();
    });
    connect(&m_ssClientBalanca, &TcpScaleReader::connectFailed, this, &ScaleFrameSource::connectFailed);
}

void TcpFrameSource::Open()
{
    qCInfo(lcScale) << "conectando à balança TCP" << m_parameters.balancaIP << m_parameters.balancaIpPorta;
    // The returned value is always false and is ignored; the result arrives later as connected or
    // connectFailed.
    AbrirComunicacaoPeriferico(m_ssClientBalanca, m_parameters);
}

void TcpFrameSource::Close() { FecharComunicacaoPeriferico(m_ssClientBalanca); }
