/*
 * Delivers one label's bytes to a network printer over a fresh TCP connection and turns any
 * failure into an Exception naming the printer and its address. send connects, writes, then waits
 * until the bytesWritten signal accounts for every byte before closing; reasonText and addressText
 * only build the message.
 */
#include "printing/NetworkPrinter.h"

#include "platform/data/Exceptions.h"
#include "printing/PrinterList.h"

#include <QTcpSocket>

namespace {
QString reasonText(const QTcpSocket &socket, int timeoutMs)
{
    switch (socket.error()) {
    case QAbstractSocket::ConnectionRefusedError: return QStringLiteral("conexão recusada");
    case QAbstractSocket::HostNotFoundError: return QStringLiteral("endereço não encontrado");
    // The timeout is shown in seconds: 5000 ms gives "sem resposta em 5 s".
    case QAbstractSocket::SocketTimeoutError: return QStringLiteral("sem resposta em %1 s").arg(timeoutMs / 1000.0);
    case QAbstractSocket::RemoteHostClosedError: return QStringLiteral("a impressora encerrou a conexão");
    case QAbstractSocket::NetworkError: return QStringLiteral("rede inacessível");
    default: return socket.errorString();
    }
}

QString addressText(const PrinterEntry &printer)
{
    // An IPv6 host is bracketed so its port stays readable: "fe80::1" on 9100 gives
    // "[fe80::1]:9100".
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

    // Nothing half-sent goes unnoticed: the label counts as sent only when the system has taken
    // every byte. A reset drops Qt's write buffer, so the count comes from bytesWritten.
    qint64 delivered = 0;
    QObject::connect(&socket, &QIODevice::bytesWritten, [&delivered](qint64 bytes) { delivered += bytes; });
    // A short or failed write skips the wait and ends in the error below. Each wait allows
    // stalledWriteMs without progress, so a slow but steady transfer may take longer than that in
    // total.
    if (socket.write(data) == data.size()) {
        while (delivered < data.size() && socket.state() == QAbstractSocket::ConnectedState) {
            if (!socket.waitForBytesWritten(timeouts.stalledWriteMs))
                break;
        }
    }
    if (delivered < data.size()) {
        // With no socket error recorded, the message says the printer stopped taking data instead
        // of quoting an empty reason.
        const QString reason = socket.error() == QAbstractSocket::UnknownSocketError
            ? QStringLiteral("a impressora parou de receber dados")
            : reasonText(socket, timeouts.stalledWriteMs);
        socket.abort();
        throw Exception(QStringLiteral("A etiqueta não foi enviada inteira à impressora \"%1\" em %2: %3.")
                            .arg(printer.name, addressText(printer), reason));
    }
    // The result of waiting for the close is not used: by now every byte was taken and the label
    // counts as sent.
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(timeouts.stalledWriteMs);
}
