/*
 * Keeps one private in-memory SQLite connection for the object's whole life and registers the nvl
 * and formatfloat functions on it. Construction throws Exception when SQLite cannot open. Execute
 * runs SQL text and turns any failure into an Exception, while Handle and LastError let other code
 * prepare statements and read errors on the same connection.
 */
#include "platform/localsql/LocalConnection.h"

#include "platform/data/Exceptions.h"
#include "util/FormatFloat.h"

#include <sqlite3.h>

namespace {
void nvlFunction(sqlite3_context *context, int, sqlite3_value **args)
{
    // The chosen argument is passed through unchanged, so its storage class is kept: nvl(NULL, 0)
    // gives the integer 0 and nvl('a', 0) gives the text 'a'.
    sqlite3_result_value(context, sqlite3_value_type(args[0]) == SQLITE_NULL ? args[1] : args[0]);
}

void formatFloatFunction(sqlite3_context *context, int, sqlite3_value **args)
{
    // A null value gives a null result, while a null pattern is formatted as an empty pattern.
    if (sqlite3_value_type(args[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto *pattern = reinterpret_cast<const char *>(sqlite3_value_text(args[0]));
    const QString text = FormatFloat(QString::fromUtf8(pattern ? pattern : ""), sqlite3_value_double(args[1]));
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, because utf8 is released when the function
    // returns.
    sqlite3_result_text(context, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}
} // namespace

TLocalConnection::TLocalConnection()
{
    // Queries read in-memory tables that only their owner thread may touch, so the
    // connection never has two threads at once: no lock on every SQLite call.
    const int rc =
        sqlite3_open_v2(":memory:", &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString error = QString::fromUtf8(sqlite3_errstr(rc));
        // SQLite can return a handle even when opening fails, so the handle is closed before the
        // exception is thrown.
        sqlite3_close(m_db);
        m_db = nullptr;
        throw Exception(QStringLiteral("Falha ao abrir o banco local: %1").arg(error));
    }
    // A misspelt "quoted name" is an error, not a text literal.
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function_v2(m_db, "nvl", 2, flags, nullptr, nvlFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(m_db, "formatfloat", 2, flags, nullptr, formatFloatFunction, nullptr, nullptr, nullptr);
}

TLocalConnection::~TLocalConnection() { sqlite3_close_v2(m_db); }

void TLocalConnection::Execute(const QString &sql)
{
    char *error = nullptr;
    // sqlite3_exec runs each statement in the text in turn and stops at the first error.
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        const QString text = QString::fromUtf8(error ? error : "");
        sqlite3_free(error);
        throw Exception(QStringLiteral("Erro no banco local: %1").arg(text));
    }
}

QString TLocalConnection::LastError() const { return QString::fromUtf8(sqlite3_errmsg(m_db)); }
