#include "printing/NetworkPrinter.h"

#include "platform/data/Exceptions.h"
#include "printing/PrinterList.h"

#include <QTcpSocket>

namespace {
QString reasonText(const QTcpSocket &socket, int timeoutMs)
{
    switch (socket.error()) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("conexão recusada");
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("endereço não encontrado");
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("sem resposta em %1 s").arg(timeoutMs / 1000.0);
    case QAbstractSocket::RemoteHostClosedError:
        return QStringLiteral("a impressora encerrou a conexão");
    case QAbstractSocket::NetworkError:
        return QStringLiteral("rede inacessível");
    default:
        return socket.errorString();
    }
}

QString addressText(const PrinterEntry &printer)
{
    const QString host = printer.host.contains(u':') ? u'[' + printer.host + u']' : printer.host;
    return host + u':' + QString::number(printer.port);
}
} // namespace

void NetworkPrinter::send(const PrinterEntry &printer, const QByteArray &data, const Timeouts &timeouts)
{
    QTcpSocket socket;
    socket.connectToHost(printer.host, printer.port);
    if (!socket.waitForConnected(timeouts.connectMs)) {
        throw Exception(QStringLiteral("Não foi possível conectar à impressora \"%1\" em %2: %3.")
                            .arg(printer.name, addressText(printer), reasonText(socket, timeouts.connectMs)));
    }

    // Nothing half-sent goes unnoticed: every byte must leave before the connection is closed.
    qint64 written = 0;
    while (written < data.size()) {
        const qint64 chunk = socket.write(data.constData() + written, data.size() - written);
        if (chunk < 0)
            break;
        written += chunk;
    }
    while (socket.state() == QAbstractSocket::ConnectedState && socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(timeouts.stalledWriteMs))
            break;
    }
    if (written < data.size() || socket.bytesToWrite() > 0) {
        const QString reason = socket.error() == QAbstractSocket::UnknownSocketError
            ? QStringLiteral("a impressora parou de receber dados")
            : reasonText(socket, timeouts.stalledWriteMs);
        socket.abort();
        throw Exception(QStringLiteral("A etiqueta não foi enviada inteira à impressora \"%1\" em %2: %3.")
                            .arg(printer.name, addressText(printer), reason));
    }
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(timeouts.stalledWriteMs);
}
