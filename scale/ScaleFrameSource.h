#pragma once

#include "scale/FrameAssembler.h"
#include "scale/Rotinas.h"
#include "scale/TcpScaleReader.h"

#include <QObject>
#include <QPointer>
#include <QSerialPort>

#include <memory>

class QIODevice;

// Where a weighing station's frames come from. The station opens and closes it and reacts to
// what it reports; the link itself (a serial port, a scale on the network, a device handed in
// such as a test's buffer) is the source's business.
class ScaleFrameSource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Opens the link. A link that cannot be opened at once raises Exception with the operator's
    // message; one that connects in the background reports connected() or connectFailed().
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Trying to (re)connect in the background.
    virtual bool Connecting() const { return false; }

    // The source of the link the terminal's parameters name (serial "S", network "I"); none
    // for a terminal without a scale link.
    static std::unique_ptr<ScaleFrameSource> ForLink(const TParametrizacaoPeriferico &parametro);

signals:
    // The newest complete frame since the last one.
    void frameReceived(const QByteArray &quadro);
    void connected();
    void disconnected();
    // A background connection attempt failed: the host, the port and the reason.
    void connectFailed(const QString &detalhe);
    // The link failed and is closed; the message is the operator's.
    void failed(const QString &mensagem);
};

// Frames from any device (QGIS hands its GPS reader a QIODevice the same way): between Open
// and Close, each readyRead gives the newest complete frame of what arrived. A device handed
// in stays its owner's: the source opens it for reading when it is closed, and never closes it.
class DeviceFrameSource : public ScaleFrameSource
{
    Q_OBJECT

public:
    DeviceFrameSource(QIODevice *device, FrameFormat formato, QObject *parent = nullptr);

    void Open() override;
    void Close() override;
    bool IsOpen() const override;

protected:
    // For a source that owns its device: Watch() it once the device exists.
    explicit DeviceFrameSource(FrameFormat formato, QObject *parent = nullptr);
    void Watch(QIODevice *device);
    // Frames are read from now on; pieces of frames read before are dropped.
    void StartReading();
    void StopReading() { m_reading = false; }

private:
    void Read();

    QPointer<QIODevice> m_device;
    DeviceReader m_reader;
    bool m_reading = false;
};

// The scale's serial port. Linux reports none of the line conditions a Windows port knows on
// their own: an error here is the device failing or going away, repeated on every poll while
// the port stays open, so the first one closes the port and is reported once.
class SerialFrameSource : public DeviceFrameSource
{
    Q_OBJECT

public:
    explicit SerialFrameSource(const TParametrizacaoPeriferico &parametro, QObject *parent = nullptr);
    ~SerialFrameSource() override;

    void Open() override;
    void Close() override;

    // What the operator reads for a serial port error (the system's words go to the log).
    static QString MensagemErroSerial(QSerialPort::SerialPortError erro, const QString &porta);

private:
    void ComPortBalancaError(QSerialPort::SerialPortError erro);

    TParametrizacaoPeriferico m_parameters;
    QSerialPort m_comPortBalanca;
};

// A scale on the plant network, read by its own thread (TcpScaleReader), which reconnects by
// itself after a failure or a lost link until closed.
class TcpFrameSource : public ScaleFrameSource
{
    Q_OBJECT

public:
    explicit TcpFrameSource(const TParametrizacaoPeriferico &parametro, QObject *parent = nullptr);

    void Open() override;
    void Close() override;
    bool IsOpen() const override { return m_ssClientBalanca.Connected(); }
    bool Connecting() const override { return m_ssClientBalanca.Active() && !m_ssClientBalanca.Connected(); }

private:
    TParametrizacaoPeriferico m_parameters;
    TcpScaleReader m_ssClientBalanca;
};
