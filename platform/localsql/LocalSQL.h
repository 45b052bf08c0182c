#pragma once

#include <QString>
#include <memory>
#include <vector>

class TFDMemTable;
class TLocalConnection;

// Makes in-memory tables visible to SQL on a local connection, each under its
// own name (matched without regard to case), read-only. Queries read the rows
// a table shows at the moment they are opened: nothing is copied, so a table
// may be reloaded, appended to or re-sorted between two opens.
class TLocalSQL
{
public:
    explicit TLocalSQL(TLocalConnection &connection);
    ~TLocalSQL();
    TLocalSQL(const TLocalSQL &) = delete;
    TLocalSQL &operator=(const TLocalSQL &) = delete;

    TLocalConnection &Connection() const { return m_connection; }

    // The table must outlive this engine or be removed first.
    void AddDataSet(TFDMemTable &table);
    void RemoveDataSet(TFDMemTable &table);
    // The table shown under `name`, compared without regard to case; nullptr when none.
    TFDMemTable *FindDataSet(const QString &name) const;

    // Brings the SQL view of every table in step with its current fields (a
    // reload may bring columns the declaration lacked). Queries call it before
    // they run.
    void Prepare();

    struct Entry;

private:
    void createView(Entry &entry);
    void dropView(Entry &entry);

    TLocalConnection &m_connection;
    std::vector<std::unique_ptr<Entry>> m_entries;
};
