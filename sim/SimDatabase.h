#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <mutex>

struct sqlite3;

// The simulator's SQLite database (a file, or in memory). One connection shared by every
// request thread: the HTTP layer runs each method handler while holding lock(), so a handler
// may read and write several statements without further locking and never sees another
// handler's half-done work. Values bind as QVariant: null, integers, doubles, texts, blobs.
class SimDatabase
{
public:
    struct Result
    {
        QStringList columns;
        QStringList declaredTypes; // the column's declared type in its table ("" for expressions)
        QList<QVariantList> rows;
    };

    SimDatabase() = default;
    ~SimDatabase();
    SimDatabase(const SimDatabase &) = delete;
    SimDatabase &operator=(const SimDatabase &) = delete;

    // Opens (creating) the file, or an in-memory database when the path is empty.
    void open(const QString &path);
    void close();

    // Runs a script of several statements (seed files). Throws SimError with SQLite's message.
    void executeScript(const QString &sql);
    // Runs one statement with positional parameters (?1, ?2 ... or ?) and returns its rows.
    Result query(const QString &sql, const QVariantList &parameters = {});
    // query() for one statement that only reads (a query kept as data, such as a label
    // layout's): anything that writes, or a second statement, is refused before it runs.
    Result readQuery(const QString &sql, const QVariantList &parameters = {});
    // Runs one statement; returns the number of rows it changed.
    int execute(const QString &sql, const QVariantList &parameters = {});
    qint64 lastInsertRowId() const;

    std::recursive_mutex &mutex() { return m_mutex; }
    std::unique_lock<std::recursive_mutex> lock() { return std::unique_lock<std::recursive_mutex>(m_mutex); }

    // Raw handle for what the helpers above do not cover; use it under lock().
    sqlite3 *handle() const { return m_db; }

private:
    Result run(const QString &sql, const QVariantList &parameters, bool readOnly);

    sqlite3 *m_db = nullptr;
    std::recursive_mutex m_mutex;
};
