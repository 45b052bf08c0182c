/*
 * Supplies the simulator's current time: the system clock, or with --date the given day at the
 * system's time of day. It also exposes today's ISO date to SQL as server_today().
 */
#include "sim/SimClock.h"

#include "sim/SimDatabase.h"
#include "sim/SimError.h"
#include "sim/SimOptions.h"

#include <sqlite3.h>

namespace {
const SimFlag dateFlag("--date", "DD/MM/AAAA", "", "data fixa do servidor (padrão: a data do sistema)");
} // namespace

QDateTime SimClock::now()
{
    const QDateTime system = QDateTime::currentDateTime();
    const QString fixed = SimOptions::instance().value(QStringLiteral("--date"));
    if (fixed.isEmpty())
        return system;
    const QDate date = QDate::fromString(fixed, QStringLiteral("dd/MM/yyyy"));
    // A malformed --date throws on every call, not only at start-up.
    if (!date.isValid())
        throw SimError(QStringLiteral("data fixa inválida: %1").arg(fixed));
    return QDateTime(date, system.time());
}

QDate SimClock::today() { return now().date(); }

QString SimClock::isoToday() { return today().toString(Qt::ISODate); }

void SimClock::addSqlFunctions(SimDatabase &database)
{
    // Errors become SQL errors here because an exception must not unwind through SQLite's C code;
    // the lambda captures nothing, so it converts to the function pointer sqlite3_create_function
    // takes.
    const auto serverToday = [](sqlite3_context *context, int, sqlite3_value **) {
        try {
            const QByteArray today = SimClock::isoToday().toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the text before the local buffer goes away.
            sqlite3_result_text(context, today.constData(), int(today.size()), SQLITE_TRANSIENT);
        } catch (const SimError &error) {
            const QByteArray message = error.text().toUtf8();
            sqlite3_result_error(context, message.constData(), int(message.size()));
        }
    };
    auto guard = database.lock();
    if (sqlite3_create_function(database.handle(), "server_today", 0, SQLITE_UTF8, nullptr, serverToday, nullptr,
                                nullptr) != SQLITE_OK)
        throw SimError(QStringLiteral("não foi possível registrar server_today()"));
}
