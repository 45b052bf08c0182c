#pragma once

#include <QString>

struct sqlite3;

// An in-memory SQLite database for local queries over in-memory tables: no
// file, no login, open from construction to destruction. Besides SQLite's own
// functions it offers `nvl(a, b)` (b when a is null) and
// `formatfloat(pattern, value)` (see FormatFloat.h).
class TLocalConnection
{
public:
    TLocalConnection();
    ~TLocalConnection();
    TLocalConnection(const TLocalConnection &) = delete;
    TLocalConnection &operator=(const TLocalConnection &) = delete;

    sqlite3 *Handle() const { return m_db; }
    // Runs statements of our own (schema of the table views); throws Exception.
    void Execute(const QString &sql);
    // SQLite's last error text, for error messages.
    QString LastError() const;

private:
    sqlite3 *m_db = nullptr;
};
