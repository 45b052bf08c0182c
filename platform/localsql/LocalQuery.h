#pragma once

#include "platform/data/FDMemTable.h"
#include "platform/localsql/SqliteStatement.h"

#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

class TLocalSQL;

// A read-only SQL query over the in-memory tables a TLocalSQL engine shows.
// Opening runs the query on the tables as they are at that moment and loads
// the rows into Table(), an in-memory table with a cursor that lists and
// fields bind to; closing empties it.
//
// Parameters are written `:name` in the SQL and always bound, never pasted
// into the text; names compare without regard to case. An output column may
// name its type with a `name::type` alias (`string`, `double`, `integer`);
// otherwise a column read straight from a table keeps that field's type and an
// expression takes the type of its values. Calculated fields are declared on
// Table() before the first open and filled by its OnCalcFields handler.
class TLocalQuery
{
public:
    TLocalQuery(TLocalSQL &engine, const QString &name = QString());
    ~TLocalQuery();
    TLocalQuery(const TLocalQuery &) = delete;
    TLocalQuery &operator=(const TLocalQuery &) = delete;

    const QString &Name() const { return m_name; }
    const QString &SQL() const { return m_sql; }
    void SetSQL(const QString &sql); // closes the query

    void SetParam(const QString &name, const QVariant &value);
    QVariant Param(const QString &name) const; // invalid QVariant when never set

    // Runs the query. Throws Exception for SQL errors, missing parameters, a
    // statement that would write, or a value that does not fit its column type.
    void Open();
    void Close();
    bool Active() const { return m_table.Active(); }

    TFDMemTable &Table() { return m_table; }
    const TFDMemTable &Table() const { return m_table; }
    TField &FieldByName(QStringView name) const { return m_table.FieldByName(name); }

private:
    struct ResultColumn;
    void prepare();
    void bindParameters();
    void finalize();
    [[noreturn]] void fail(const QString &what) const;

    TLocalSQL &m_engine;
    QString m_name;
    QString m_sql;
    std::vector<std::pair<QString, QVariant>> m_params;
    SqliteStatement m_statement;
    TFDMemTable m_table;
};

namespace LocalSQLText {
// Rewrites each `name::type` alias outside literals and quoted names into the
// quoted identifier `"name::type"` that SQLite accepts as a column name.
QString QuoteTypedAliases(const QString &sql);
}
