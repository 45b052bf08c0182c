// Opening and closing a scale link: the serial port or the network reader.

#include "scale/TcpScaleReader.h"
#include "scale/SerialPortNames.h"
#include "scale/Rotinas.h"

#include <QSerialPort>

namespace {
// Maps each parity value to its Qt counterpart one to one; the return after the switch only covers
// values outside the enum.
QSerialPort::Parity paridadeQt(TParidadePeriferico paridade)
{
    switch (paridade) {
    case ppNenhum: return QSerialPort::NoParity;
    case ppPar: return QSerialPort::EvenParity;
    case ppImpar: return QSerialPort::OddParity;
    case ppMarca: return QSerialPort::MarkParity;
    case ppEspaco: return QSerialPort::SpaceParity;
    }
    return QSerialPort::NoParity;
}

// The fallback of two stop bits matches the default of TConfiguracaoSerial.BitsParada.
QSerialPort::StopBits bitsParadaQt(TBitsParada bits)
{
    switch (bits) {
    case TBitsParada::Um: return QSerialPort::OneStop;
    case TBitsParada::UmEMeio: return QSerialPort::OneAndHalfStop;
    case TBitsParada::Dois: return QSerialPort::TwoStop;
    }
    return QSerialPort::TwoStop;
}

void configura(QSerialPort &porta, const TConfiguracaoSerial &c)
{
    if (c.BitsSegundos)
        porta.setBaudRate(*c.BitsSegundos);
    // The cast is direct because Qt's Data5 to Data8 enumerators equal 5 to 8.
    if (c.BitsDados)
        porta.setDataBits(QSerialPort::DataBits(*c.BitsDados));
    porta.setStopBits(bitsParadaQt(c.BitsParada));
    porta.setParity(paridadeQt(c.Paridade));
}
} // namespace

bool PortaComDisponivel(const QString &Port)
{
    // An empty path means the configured name could not be resolved to a device.
    const QString caminho = SerialPortPath(Port);
    if (caminho.isEmpty())
        return false;
    // A throwaway port that is closed again at once; only the ability to open is tested.
    QSerialPort porta(caminho);
    if (!porta.open(QIODevice::ReadWrite))
        return false;
    porta.close();
    return true;
}

bool AbrirComunicacaoPeriferico(QSerialPort &Periferico, const TParametrizacaoPeriferico &ParametroPeriferico)
{
    FecharComunicacaoPeriferico(Periferico);
    const QString porta = ParametroPeriferico.PortaComunicacao;
    // The probe opens and closes its own QSerialPort, so the port is free again when Periferico
    // opens it below.
    if (porta.isEmpty() || !PortaComDisponivel(porta))
        return false;
    Periferico.setPortName(SerialPortPath(porta));
    configura(Periferico, ConfiguracaoSerialBalanca(ParametroPeriferico));
    if (!Periferico.open(QIODevice::ReadWrite))
        return false;
    // Discards anything queued for output as soon as the link opens.
    Periferico.clear(QSerialPort::Output);
    return true;
}

bool AbrirComunicacaoPeriferico(TcpScaleReader &Periferico, const TParametrizacaoPeriferico &ParametroPeriferico)
{
    FecharComunicacaoPeriferico(Periferico);
    Periferico.Connect(ParametroPeriferico.balancaIP, ParametroPeriferico.balancaIpPorta,
                       ScaleFrameFormat(ParametroPeriferico));
    // Success is only known later, through the reader's signals, so false is returned even when
    // the connection will succeed.
    return false;
}

void FecharComunicacaoPeriferico(QSerialPort &Periferico)
{
    if (!Periferico.isOpen())
        return;
    Periferico.clear(QSerialPort::Output);
    // The break state is released before flush and close, so the line is not left held in break.
    if (Periferico.isBreakEnabled())
        Periferico.setBreakEnabled(false);
    Periferico.flush();
    Periferico.close();
}

void FecharComunicacaoPeriferico(TcpScaleReader &Periferico) { Periferico.Stop(); }
