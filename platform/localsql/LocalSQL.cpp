/*
 * Mirrors each registered in-memory table on one connection as a temp virtual table of the
 * memtable module. AddDataSet lists the table first and then creates its view, because that
 * creation asks FindDataSet for the table by name. Prepare compares each entry's stored signature
 * with the table's current name and fields, and recreates any view that no longer matches.
 * RemoveDataSet and the destructor drop views. Entry.name holds the name a view exists under and
 * is emptied on drop, so a second drop does nothing.
 */
#include "platform/localsql/LocalSQL.h"

#include "platform/data/Exceptions.h"
#include "platform/data/FDMemTable.h"
#include "platform/localsql/LocalConnection.h"
#include "platform/localsql/MemTableModule.h"

#include <algorithm>

struct TLocalSQL::Entry
{
    TFDMemTable *table = nullptr;
    QString name; // the name the view was created under
    QString signature; // field names and types the view was declared with
};

namespace {
// Joins the table name with each field's name and declared SQL type. For example, table T with an
// integer field A and a text field B gives "T|A:INTEGER|B:TEXT". A rename, or an added, removed or
// retyped field, therefore changes it.
QString signatureOf(const TFDMemTable &table)
{
    QString signature = table.Name();
    for (int i = 0; i < table.FieldCount(); ++i) {
        const TField &field = table.Fields(i);
        signature += QLatin1Char('|') + field.FieldName() + QLatin1Char(':') +
            QLatin1String(MemTableModule::SqlTypeOf(field.DataType()));
    }
    return signature;
}

// Builds a double-quoted SQL identifier with inner quotes doubled: a"b becomes "a""b".
QString quoted(const QString &identifier)
{
    QString text = identifier;
    text.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Builds a single-quoted SQL literal with inner apostrophes doubled; connect undoes this on the
// module argument.
QString literal(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}
} // namespace

TLocalSQL::TLocalSQL(TLocalConnection &connection) : m_connection(connection)
{
    MemTableModule::Register(connection.Handle(), this);
}

TLocalSQL::~TLocalSQL()
{
    for (auto &entry : m_entries) {
        try {
            dropView(*entry);
        } catch (const Exception &) {
            // The connection goes away with its views; nothing to undo.
        }
    }
}

void TLocalSQL::AddDataSet(TFDMemTable &table)
{
    if (table.Name().isEmpty())
        throw Exception(QStringLiteral("Tabela sem nome não pode ser usada em consultas locais"));
    // A table that is already held is accepted silently, but a different table under the same
    // name, in any case, is refused.
    for (const auto &entry : m_entries) {
        if (entry->table == &table)
            return;
        if (entry->name.compare(table.Name(), Qt::CaseInsensitive) == 0)
            throw Exception(QStringLiteral("Já existe uma tabela local chamada %1").arg(table.Name()));
    }
    auto entry = std::make_unique<Entry>();
    entry->table = &table;
    m_entries.push_back(std::move(entry)); // the view's creation looks the table up
    try {
        createView(*m_entries.back());
    } catch (...) {
        m_entries.pop_back();
        throw;
    }
}

void TLocalSQL::RemoveDataSet(TFDMemTable &table)
{
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [&table](const auto &entry) { return entry->table == &table; });
    if (it == m_entries.end())
        return;
    dropView(**it);
    m_entries.erase(it);
}

TFDMemTable *TLocalSQL::FindDataSet(const QString &name) const
{
    for (const auto &entry : m_entries) {
        if (entry->table->Name().compare(name, Qt::CaseInsensitive) == 0)
            return entry->table;
    }
    return nullptr;
}

void TLocalSQL::Prepare()
{
    for (auto &entry : m_entries) {
        if (entry->signature != signatureOf(*entry->table)) {
            dropView(*entry);
            createView(*entry);
        }
    }
}

void TLocalSQL::createView(Entry &entry)
{
    entry.name = entry.table->Name();
    entry.signature = signatureOf(*entry.table);
    m_connection.Execute(
        QStringLiteral("CREATE VIRTUAL TABLE temp.%1 USING memtable(%2)").arg(quoted(entry.name), literal(entry.name)));
}

void TLocalSQL::dropView(Entry &entry)
{
    if (entry.name.isEmpty())
        return;
    m_connection.Execute(QStringLiteral("DROP TABLE IF EXISTS temp.%1").arg(quoted(entry.name)));
    entry.name.clear();
}
