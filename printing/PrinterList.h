#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QSettings;

// One printer the terminal can print on: a printer of the operating system (reached through
// its spooler) or a network label printer declared in the settings file, reached by raw TCP.
struct PrinterEntry
{
    enum class Kind { System, Network };

    QString name;
    Kind kind = Kind::System;
    QString host; // Network only
    quint16 port = 0; // Network only
    QString addressError; // Network only: why the declared address is unusable (empty when fine)

    bool operator==(const PrinterEntry &) const = default;
};

// The printer list in its stable order: the system's printers as the system lists them, then
// the network printers of the settings section [impressoras] (one `name=host:port` per key,
// port 9100 when left out) in key order.
namespace PrinterList {

constexpr quint16 kDefaultRawPort = 9100;
inline const QString kSettingsGroup = QStringLiteral("impressoras");

QList<PrinterEntry> collect(const QStringList &systemNames, QSettings &settings);

// Parses "host", "host:port", "[v6]" or "[v6]:port" into the entry; sets addressError otherwise.
void parseAddress(const QString &address, PrinterEntry &entry);

// Each name followed by CR LF, in list order; empty for an empty list.
QString format(const QList<PrinterEntry> &printers);

// The first entry with exactly this name (case-sensitive), or nullptr.
const PrinterEntry *find(const QList<PrinterEntry> &printers, const QString &name);

} // namespace PrinterList
