/*
 * Wraps one SQLite connection for the simulator. open() sets it up (in memory when no path is
 * given) and executeScript() runs text of several statements. query(), readQuery() and execute()
 * all go through run(), which prepares one statement, binds positional parameters and collects
 * every row with its column names and declared types. Each entry point takes the recursive mutex,
 * so execute() can call query() while holding its own lock. Failures surface as SimError carrying
 * SQLite's message.
 */
#include "sim/SimDatabase.h"
#include "platform/localsql/SqliteStatement.h"

#include "sim/SimError.h"

#include <sqlite3.h>

namespace {
QString sqliteError(sqlite3 *db, const QString &what)
{
    return QStringLiteral("%1: %2").arg(what, QString::fromUtf8(sqlite3_errmsg(db)));
}

// Lets a statement only read: selecting, reading columns and calling functions.
int onlyReading(void *, int action, const char *, const char *, const char *, const char *)
{
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE: return SQLITE_OK;
    default: return SQLITE_DENY;
    }
}

} // namespace

SimDatabase::~SimDatabase() { close(); }

void SimDatabase::open(const QString &path)
{
    // Closing first means open() may be called again on the same object.
    close();
    const QByteArray name = path.isEmpty() ? QByteArrayLiteral(":memory:") : path.toUtf8();
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    // On failure the message is built before close(), because close() nulls m_db and the error
    // text lives on that handle.
    if (sqlite3_open_v2(name.constData(), &m_db, flags, nullptr) != SQLITE_OK) {
        const QString message = sqliteError(m_db, QStringLiteral("não foi possível abrir o banco %1").arg(path));
        close();
        throw SimError(message);
    }
    // Waits up to 5000 ms on a locked database instead of failing at once with SQLITE_BUSY.
    sqlite3_busy_timeout(m_db, 5000);
    // SQLite enforces foreign keys per connection and leaves them off by default, so they are
    // switched on at every open.
    executeScript(QStringLiteral("PRAGMA foreign_keys = ON;"));
    // A file in write-ahead mode without a disk flush per write: what a method wrote survives
    // the simulator being killed (only the machine going down may lose the last writes), and
    // readers beside it (tests counting rows) see each write once it is committed.
    if (!path.isEmpty())
        executeScript(QStringLiteral("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"));
}

void SimDatabase::close()
{
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

void SimDatabase::executeScript(const QString &sql)
{
    // The mutex is recursive, so a handler already holding lock() can run scripts without
    // deadlocking.
    auto guard = lock();
    char *error = nullptr;
    // sqlite3_exec runs each statement of the text in turn and stops at the first failure; the
    // error string it allocates is freed before throwing.
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message = QString::fromUtf8(error ? error : "erro desconhecido");
        sqlite3_free(error);
        throw SimError(message);
    }
}

SimDatabase::Result SimDatabase::query(const QString &sql, const QVariantList &parameters)
{
    return run(sql, parameters, false);
}

SimDatabase::Result SimDatabase::readQuery(const QString &sql, const QVariantList &parameters)
{
    return run(sql, parameters, true);
}

SimDatabase::Result SimDatabase::run(const QString &sql, const QVariantList &parameters, bool readOnly)
{
    auto guard = lock();
    SqliteStatement statement;
    const QByteArray text = sql.toUtf8();
    const char *tail = nullptr;
    // A reading statement is judged while it is prepared (ATTACH, PRAGMA and writes denied),
    // and must be the only one in the text.
    if (readOnly)
        sqlite3_set_authorizer(m_db, onlyReading, nullptr);
    // The authorizer is active only during this prepare and is cleared right after, so later
    // statements on the shared connection run unchecked.
    const int prepared = statement.prepare(m_db, text, 0, &tail);
    if (readOnly)
        sqlite3_set_authorizer(m_db, nullptr, nullptr);
    const auto refused = [] {
        return SimError(QStringLiteral("Consulta recusada: só uma instrução de leitura é permitida"));
    };
    // A denied action is reported as the refusal rather than as invalid SQL.
    if (readOnly && prepared == SQLITE_AUTH)
        throw refused();
    if (prepared != SQLITE_OK)
        throw SimError(sqliteError(m_db, QStringLiteral("SQL inválido")));
    // Empty or comment-only text gives no handle. Any non-blank tail is a second statement, so
    // "SELECT 1; DELETE FROM t" is refused even though its first statement only reads.
    if (readOnly &&
        (!statement.handle() || !sqlite3_stmt_readonly(statement.handle()) || !QByteArray(tail).trimmed().isEmpty()))
        throw refused();
    // For query(), empty text yields a Result with no columns and no rows.
    if (!statement.handle())
        return {};
    // Counts must match exactly: "?1, ?2" with one parameter throws "espera 2 parâmetros, recebeu
    // 1".
    if (sqlite3_bind_parameter_count(statement.handle()) != parameters.size())
        throw SimError(QStringLiteral("SQL espera %1 parâmetros, recebeu %2")
                           .arg(sqlite3_bind_parameter_count(statement.handle()))
                           .arg(parameters.size()));
    for (int i = 0; i < parameters.size(); ++i) {
        // SQLite numbers parameters from 1, hence i + 1.
        if (statement.bind(i + 1, parameters[i]) != SQLITE_OK)
            throw SimError(sqliteError(m_db, QStringLiteral("parâmetro %1").arg(i + 1)));
    }

    Result result;
    const int columnCount = sqlite3_column_count(statement.handle());
    for (int c = 0; c < columnCount; ++c) {
        result.columns << QString::fromUtf8(sqlite3_column_name(statement.handle(), c));
        // The declared type is null for expressions and is stored as "", so declaredTypes stays
        // aligned with columns.
        const char *declared = sqlite3_column_decltype(statement.handle(), c);
        result.declaredTypes << QString::fromUtf8(declared ? declared : "");
    }
    for (;;) {
        const int rc = sqlite3_step(statement.handle());
        if (rc == SQLITE_DONE)
            break;
        // Any code other than SQLITE_ROW or SQLITE_DONE (busy after the timeout, a constraint
        // failure) throws, and the rows read so far are dropped.
        if (rc != SQLITE_ROW)
            throw SimError(sqliteError(m_db, QStringLiteral("falha ao executar SQL")));
        QVariantList row;
        row.reserve(columnCount);
        for (int c = 0; c < columnCount; ++c)
            row << statement.column(c);
        result.rows << row;
    }
    return result;
}

int SimDatabase::execute(const QString &sql, const QVariantList &parameters)
{
    // The lock covers both the statement and sqlite3_changes, so no other thread's statement can
    // alter the count in between.
    auto guard = lock();
    query(sql, parameters);
    return sqlite3_changes(m_db);
}

// The row id belongs to the connection rather than to a call, so it only describes an insert when
// read under lock() right after it.
qint64 SimDatabase::lastInsertRowId() const { return sqlite3_last_insert_rowid(m_db); }
