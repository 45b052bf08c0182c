/*
 * Reads the terminal's date and time texts and writes dates and time stamps in its fixed formats.
 * Ler tries each terminal format in turn, then ISO 8601 with milliseconds, then an ISO date alone
 * read as midnight, and returns the first valid result, or an invalid QDateTime when none fits,
 * including for an empty text.
 */
#include "util/DataHoraTerminal.h"

namespace {
const char *const kFormatos[] = {"dd/MM/yyyy HH:mm:ss", "dd/MM/yyyy HH:mm:ss.zzz", "dd/MM/yyyy HH:mm", "dd/MM/yyyy"};
} // namespace

QDateTime DataHoraTerminal::Ler(const QString &text)
{
    const QString trimmed = text.trimmed();
    for (const char *format : kFormatos) {
        const QDateTime value = QDateTime::fromString(trimmed, QLatin1String(format));
        if (value.isValid())
            return value;
    }
    QDateTime iso = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (!iso.isValid()) {
        const QDate date = QDate::fromString(trimmed, Qt::ISODate);
        if (date.isValid())
            iso = QDateTime(date, QTime(0, 0));
    }
    return iso;
}

QString DataHoraTerminal::Data(const QDate &date) { return date.toString(kData); }

QString DataHoraTerminal::Data(const QDateTime &dateTime) { return dateTime.toString(kData); }

QString DataHoraTerminal::DataHora(const QDateTime &dateTime) { return dateTime.toString(kDataHora); }
