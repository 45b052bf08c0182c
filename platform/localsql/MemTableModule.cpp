#include "platform/localsql/MemTableModule.h"

#include "platform/localsql/LocalSQL.h"

#include <sqlite3.h>

#include <QDateTime>
#include <vector>

namespace {
struct MemTableVTab
{
    sqlite3_vtab base{};
    TFDMemTable *table = nullptr;
};

struct MemTableCursor
{
    sqlite3_vtab_cursor base{};
    std::vector<int> recNos; // matching records, 1-based
    size_t position = 0;
};

TFDMemTable &tableOf(sqlite3_vtab_cursor *cursor)
{
    return *reinterpret_cast<MemTableVTab *>(cursor->pVtab)->table;
}

QString quoted(const QString &identifier)
{
    QString text = identifier;
    text.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

int connect(sqlite3 *db, void *aux, int argc, const char *const *argv, sqlite3_vtab **vtab, char **error)
{
    auto *engine = static_cast<TLocalSQL *>(aux);
    QString name = argc > 3 ? QString::fromUtf8(argv[3]).trimmed() : QString();
    if (name.size() >= 2 && name.startsWith(QLatin1Char('\'')) && name.endsWith(QLatin1Char('\'')))
        name = name.mid(1, name.size() - 2).replace(QLatin1String("''"), QLatin1String("'"));
    TFDMemTable *table = name.isEmpty() ? nullptr : engine->FindDataSet(name);
    if (!table) {
        *error = sqlite3_mprintf("tabela em memória desconhecida");
        return SQLITE_ERROR;
    }
    QStringList columns;
    for (int i = 0; i < table->FieldCount(); ++i) {
        const TField &field = table->Fields(i);
        columns << quoted(field.FieldName()) + QLatin1Char(' ') +
                       QLatin1String(MemTableModule::SqlTypeOf(field.DataType()));
    }
    if (columns.isEmpty())
        columns << QStringLiteral("\"_sem_campos\" TEXT HIDDEN");
    const QByteArray schema = (QStringLiteral("CREATE TABLE x(") + columns.join(QLatin1String(", ")) +
                               QLatin1Char(')')).toUtf8();
    const int rc = sqlite3_declare_vtab(db, schema.constData());
    if (rc != SQLITE_OK)
        return rc;
    auto *view = new MemTableVTab;
    view->table = table;
    *vtab = &view->base;
    return SQLITE_OK;
}

int disconnect(sqlite3_vtab *vtab)
{
    delete reinterpret_cast<MemTableVTab *>(vtab);
    return SQLITE_OK;
}

// Offers the first usable equality constraint to the scan (idxNum = column + 1).
// SQLite still checks it (omit stays 0), so the scan may be generous.
int bestIndex(sqlite3_vtab *vtab, sqlite3_index_info *info)
{
    const double rows = std::max(1, reinterpret_cast<MemTableVTab *>(vtab)->table->RecordCount());
    info->idxNum = 0;
    info->estimatedCost = rows;
    info->estimatedRows = sqlite3_int64(rows);
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto &constraint = info->aConstraint[i];
        if (!constraint.usable || constraint.op != SQLITE_INDEX_CONSTRAINT_EQ || constraint.iColumn < 0)
            continue;
        info->idxNum = constraint.iColumn + 1;
        info->aConstraintUsage[i].argvIndex = 1;
        info->estimatedCost = rows / 10.0 + 1.0;
        info->estimatedRows = sqlite3_int64(rows / 10.0 + 1.0);
        break;
    }
    return SQLITE_OK;
}

int open(sqlite3_vtab *, sqlite3_vtab_cursor **cursor)
{
    auto *c = new MemTableCursor;
    *cursor = &c->base;
    return SQLITE_OK;
}

int close(sqlite3_vtab_cursor *cursor)
{
    delete reinterpret_cast<MemTableCursor *>(cursor);
    return SQLITE_OK;
}

bool isNumericField(TFieldType type)
{
    switch (type) {
    case ftSmallint: case ftInteger: case ftLargeint: case ftWord: case ftBoolean:
    case ftFloat: case ftCurrency: case ftBCD: case ftFMTBcd:
        return true;
    default:
        return false;
    }
}

bool isTextField(TFieldType type)
{
    return type == ftString || type == ftWideString || type == ftMemo || type == ftWideMemo;
}

// Whether a record may satisfy "column = value"; only exact mismatches are dropped.
class EqualityFilter
{
public:
    EqualityFilter(const TField &field, sqlite3_value *value) : m_field(field.Index())
    {
        const int type = sqlite3_value_type(value);
        if (type == SQLITE_NULL) {
            m_kind = Kind::Nothing;
        } else if (isNumericField(field.DataType()) && (type == SQLITE_INTEGER || type == SQLITE_FLOAT)) {
            m_kind = Kind::Number;
            m_number = sqlite3_value_double(value);
        } else if (isTextField(field.DataType()) && type == SQLITE_TEXT) {
            m_kind = Kind::Text;
            m_text = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(value)),
                                       sqlite3_value_bytes(value));
        }
    }

    bool mayMatch(const TFDMemTable &table, int recNo) const
    {
        if (m_kind == Kind::Any)
            return true;
        if (m_kind == Kind::Nothing)
            return false;
        const QVariant stored = table.RecordValue(recNo, m_field);
        if (stored.isNull())
            return false;
        if (m_kind == Kind::Number)
            return stored.toDouble() == m_number;
        return stored.toString() == m_text;
    }

private:
    enum class Kind { Any, Nothing, Number, Text };
    int m_field;
    Kind m_kind = Kind::Any;
    double m_number = 0;
    QString m_text;
};

int filter(sqlite3_vtab_cursor *cursor, int idxNum, const char *, int argc, sqlite3_value **argv)
{
    auto *c = reinterpret_cast<MemTableCursor *>(cursor);
    const TFDMemTable &table = tableOf(cursor);
    c->recNos.clear();
    c->position = 0;
    const int count = table.Active() ? table.RecordCount() : 0;
    if (idxNum > 0 && argc == 1) {
        const EqualityFilter equality(table.Fields(idxNum - 1), argv[0]);
        for (int recNo = 1; recNo <= count; ++recNo) {
            if (equality.mayMatch(table, recNo))
                c->recNos.push_back(recNo);
        }
    } else {
        c->recNos.reserve(count);
        for (int recNo = 1; recNo <= count; ++recNo)
            c->recNos.push_back(recNo);
    }
    return SQLITE_OK;
}

int next(sqlite3_vtab_cursor *cursor)
{
    ++reinterpret_cast<MemTableCursor *>(cursor)->position;
    return SQLITE_OK;
}

int eof(sqlite3_vtab_cursor *cursor)
{
    const auto *c = reinterpret_cast<MemTableCursor *>(cursor);
    return c->position >= c->recNos.size();
}

void resultText(sqlite3_context *context, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    sqlite3_result_text(context, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

int column(sqlite3_vtab_cursor *cursor, sqlite3_context *context, int index)
{
    const auto *c = reinterpret_cast<MemTableCursor *>(cursor);
    const TFDMemTable &table = tableOf(cursor);
    if (index >= table.FieldCount()) {
        sqlite3_result_null(context);
        return SQLITE_OK;
    }
    const QVariant value = table.RecordValue(c->recNos[c->position], index);
    if (value.isNull()) {
        sqlite3_result_null(context);
        return SQLITE_OK;
    }
    switch (table.Fields(index).DataType()) {
    case ftSmallint: case ftInteger: case ftLargeint: case ftWord:
        sqlite3_result_int64(context, value.toLongLong());
        break;
    case ftBoolean:
        sqlite3_result_int(context, value.toBool() ? 1 : 0);
        break;
    case ftFloat: case ftCurrency: case ftBCD: case ftFMTBcd:
        sqlite3_result_double(context, value.toDouble());
        break;
    case ftDate:
        resultText(context, value.toDate().toString(QStringLiteral("yyyy-MM-dd")));
        break;
    case ftTime:
        resultText(context, value.toTime().toString(QStringLiteral("HH:mm:ss.zzz")));
        break;
    case ftDateTime: case ftTimeStamp:
        resultText(context, value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
        break;
    case ftBlob: {
        const QByteArray bytes = value.toByteArray();
        sqlite3_result_blob(context, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        break;
    }
    default:
        resultText(context, value.toString());
        break;
    }
    return SQLITE_OK;
}

int rowid(sqlite3_vtab_cursor *cursor, sqlite3_int64 *id)
{
    const auto *c = reinterpret_cast<MemTableCursor *>(cursor);
    *id = c->recNos[c->position];
    return SQLITE_OK;
}

sqlite3_module makeModule()
{
    sqlite3_module module{};
    module.iVersion = 1;
    module.xCreate = connect;
    module.xConnect = connect;
    module.xBestIndex = bestIndex;
    module.xDisconnect = disconnect;
    module.xDestroy = disconnect;
    module.xOpen = open;
    module.xClose = close;
    module.xFilter = filter;
    module.xNext = next;
    module.xEof = eof;
    module.xColumn = column;
    module.xRowid = rowid;
    // No xUpdate: the tables cannot be written through SQL.
    return module;
}

const sqlite3_module g_module = makeModule();
} // namespace

void MemTableModule::Register(sqlite3 *db, TLocalSQL *engine)
{
    sqlite3_create_module_v2(db, "memtable", &g_module, engine, nullptr);
}

const char *MemTableModule::SqlTypeOf(TFieldType type)
{
    switch (type) {
    case ftSmallint: case ftInteger: case ftLargeint: case ftWord:
        return "INTEGER";
    case ftBoolean:
        return "BOOLEAN";
    case ftFloat: case ftCurrency: case ftBCD: case ftFMTBcd:
        return "DOUBLE";
    case ftDate:
        return "DATE";
    case ftTime:
        return "TIME";
    case ftDateTime: case ftTimeStamp:
        return "DATETIME";
    case ftBlob:
        return "BLOB";
    default:
        return "TEXT";
    }
}
