/*
 * Builds the terminal's printer list from the system's printer names and the network printers
 * declared in the settings, and parses each declared address into host and port. collect keeps
 * every network entry, even one with an unusable address, recording the reason in addressError. It
 * uses find to drop a network name that is already taken; format and find also serve callers of
 * the finished list.
 */
#include "printing/PrinterList.h"

#include "printing/PrintingLog.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QSettings>

namespace PrinterList {

void parseAddress(const QString &address, PrinterEntry &entry)
{
    const QString text = address.trimmed();
    QString host = text;
    QString portText;
    // Bracketed form: "[fe80::1]:9101" gives host "fe80::1" and port text "9101"; "[fe80::1]"
    // leaves the port text empty, so the default port applies.
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0) {
            entry.addressError = QStringLiteral("falta o \"]\" do endereço IPv6");
            return;
        }
        host = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(u':')) {
            entry.addressError = QStringLiteral("texto inesperado depois do endereço IPv6");
            return;
        }
        portText = rest.mid(1);
        if (rest.startsWith(u':') && portText.isEmpty()) {
            entry.addressError = QStringLiteral("porta vazia");
            return;
        }
    } else if (text.count(u':') == 1) {
        const qsizetype colon = text.indexOf(u':');
        host = text.left(colon);
        portText = text.mid(colon + 1);
        if (portText.isEmpty()) {
            entry.addressError = QStringLiteral("porta vazia");
            return;
        }
    } else if (text.count(u':') > 1) {
        // A bare IPv6 address has no port; anything else with several colons is a typo.
        if (QHostAddress(text).protocol() != QAbstractSocket::IPv6Protocol) {
            entry.addressError = QStringLiteral("use host:porta (IPv6 entre colchetes)");
            return;
        }
    }
    // Every form reaches this check, so empty input or "[]" fails here.
    if (host.isEmpty() || host.contains(QRegularExpression(QStringLiteral("\\s")))) {
        entry.addressError = QStringLiteral("host vazio ou com espaços");
        return;
    }
    quint16 port = kDefaultRawPort;
    if (!portText.isEmpty()) {
        bool ok = false;
        const uint value = portText.toUInt(&ok);
        // Zero, values over 65535 and any text toUInt rejects, such as "91OO", are refused.
        if (!ok || value == 0 || value > 65535) {
            entry.addressError = QStringLiteral("porta inválida \"%1\"").arg(portText);
            return;
        }
        port = quint16(value);
    }
    // On any error the entry keeps the host and port it came in with; collect passes them empty
    // and 0.
    entry.host = host;
    entry.port = port;
}

QList<PrinterEntry> collect(const QStringList &systemNames, QSettings &settings)
{
    QList<PrinterEntry> printers;
    for (const QString &name : systemNames)
        printers.append(PrinterEntry{name, PrinterEntry::Kind::System, {}, 0, {}});

    settings.beginGroup(kSettingsGroup);
    const QStringList keys = settings.childKeys();
    for (const QString &name : keys) {
        // Compares against the system printers and the network keys read before it, so a system
        // printer keeps a name that both use.
        if (find(printers, name)) {
            qCWarning(lcPrinting) << "impressora de rede" << name << "ignorada: já existe uma impressora com esse nome";
            continue;
        }
        PrinterEntry entry{name, PrinterEntry::Kind::Network, {}, 0, {}};
        const QVariant value = settings.value(name);
        // QSettings reads "a,b" as a list: never a valid address.
        const QString address =
            value.typeId() == QMetaType::QString ? value.toString() : value.toStringList().join(u',');
        parseAddress(address, entry);
        if (!entry.addressError.isEmpty()) {
            entry.addressError = QStringLiteral("\"%1\" (%2)").arg(address, entry.addressError);
            qCWarning(lcPrinting) << "impressora de rede" << name << "com endereço inválido" << entry.addressError;
        }
        printers.append(entry);
    }
    settings.endGroup();
    return printers;
}

QString format(const QList<PrinterEntry> &printers)
{
    QString text;
    for (const PrinterEntry &printer : printers)
        text += printer.name + QStringLiteral("\r\n");
    return text;
}

const PrinterEntry *find(const QList<PrinterEntry> &printers, const QString &name)
{
    for (const PrinterEntry &printer : printers) {
        if (printer.name == name)
            return &printer;
    }
    return nullptr;
}

} // namespace PrinterList
