/*
 * Implements the read-only SQLite virtual-table module behind every local view of an in-memory
 * table. connect resolves the module argument to a table through the engine given as aux, and
 * declares that table's fields as columns. bestIndex packs into idxNum an equality column to
 * pre-filter on and a numeric column to sort by. filter turns the packed plan into a list of value
 * slots for the matching live rows. next, eof, column and rowid then walk that list, and column
 * converts each stored value into the SQL value queries see, with dates and times as text from
 * SqlDateText.
 */
#include "platform/localsql/MemTableModule.h"

#include "platform/localsql/LocalSQL.h"
#include "platform/localsql/SqlDateText.h"

#include <sqlite3.h>

#include <QDateTime>
#include <algorithm>
#include <vector>

namespace {
// base must stay the first member, because SQLite hands back a pointer to it and that pointer is
// cast straight to the whole struct.
struct MemTableVTab
{
    sqlite3_vtab base{};
    TFDMemTable *table = nullptr;
};

// base comes first for the same reason; filter rebuilds every other member on each scan.
struct MemTableCursor
{
    sqlite3_vtab_cursor base{};
    std::vector<int> columnOf; // data column of each SQL column (-1: none)
    std::vector<int> rowSlots; // value rowSlots of the matching rows
    // Index into rowSlots of the current row; the scan is at its end once this reaches
    // rowSlots.size().
    size_t position = 0;
    QByteArray text; // a text value on its way to SQLite, reused
};

TFDMemTable &tableOf(sqlite3_vtab_cursor *cursor) { return *reinterpret_cast<MemTableVTab *>(cursor->pVtab)->table; }

QString quoted(const QString &identifier)
{
    QString text = identifier;
    text.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// argv[3] is the first module argument, the literal that createView wrote. A quoted argument is
// unwrapped, so 'it''s' gives it's. The table is looked up by its current name, so AddDataSet must
// have listed the entry before the view is created.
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
    // A declared table needs at least one column, so a table without fields gets a hidden
    // placeholder, which column reports as NULL.
    if (columns.isEmpty())
        columns << QStringLiteral("\"_sem_campos\" TEXT HIDDEN");
    // SQLite ignores the table name in this declaration; only the column list counts.
    const QByteArray schema =
        (QStringLiteral("CREATE TABLE x(") + columns.join(QLatin1String(", ")) + QLatin1Char(')')).toUtf8();
    const int rc = sqlite3_declare_vtab(db, schema.constData());
    if (rc != SQLITE_OK)
        return rc;
    // Allocated only once the declaration has succeeded; disconnect deletes it.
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

// What the scan does for a plan, packed in idxNum: the column of an equality it filters
// on, and the column (and direction) it returns the rows in, each as column + 1 (0: none).
constexpr int kOrderShift = 15;
// Fifteen bits for each packed column number; the order field sits above the equality field and
// below the descending bit.
constexpr int kColumnMask = (1 << kOrderShift) - 1;
constexpr int kDescending = 1 << 30;

// Whether the scan can hand out rows in this column's order the way SQLite orders the
// column's values: numbers, and dates and times, whose text sorts as their value does.
bool scanCanOrderBy(const TFDMemTable &table, int column)
{
    // Calculated fields have no stored column, and the mask bound keeps column + 1 within its
    // fifteen bits.
    if (column < 0 || column >= table.FieldCount() || column >= kColumnMask || table.Fields(column).IsCalculated())
        return false;
    const int data = table.Data().findColumn(table.Fields(column).FieldName());
    if (data < 0)
        return false;
    // Only Int and Real storage qualifies. These hold numbers, and dates and times that column
    // turns into fixed-width text sorting like the number itself.
    const ValueStorage storage = table.Data().columns[size_t(data)].storage();
    return storage == ValueStorage::Int || storage == ValueStorage::Real;
}

// Offers the first usable equality constraint to the scan (idxNum = column + 1).
// SQLite still checks it (omit stays 0), so the scan may be generous. The scan
// compares text exactly, so a constraint under another collation (NOCASE, RTRIM)
// is left to SQLite alone. An ORDER BY of one number or date column is the scan's
// to keep: sorting slots by a stored number is much cheaper than SQLite sorting
// whole result rows.
int bestIndex(sqlite3_vtab *vtab, sqlite3_index_info *info)
{
    // Counts at least one row, so costs stay positive on an empty table; a full scan costs one
    // unit per row.
    const double rows = std::max(1, reinterpret_cast<MemTableVTab *>(vtab)->table->RecordCount());
    info->idxNum = 0;
    info->estimatedCost = rows;
    info->estimatedRows = sqlite3_int64(rows);
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto &constraint = info->aConstraint[i];
        // Skips constraints the scan cannot take: unusable in this plan, not an equality, or on
        // the rowid (column -1).
        if (!constraint.usable || constraint.op != SQLITE_INDEX_CONSTRAINT_EQ || constraint.iColumn < 0)
            continue;
        const char *collation = sqlite3_vtab_collation(info, i);
        if (collation && sqlite3_stricmp(collation, "BINARY") != 0)
            continue;
        // argvIndex 1 makes SQLite pass the constraint's value to filter as argv[0], and only the
        // first fitting constraint is taken. A filtered scan is guessed to keep a tenth of the
        // rows, so 1000 rows cost 101 instead of 1000.
        info->idxNum = constraint.iColumn + 1;
        info->aConstraintUsage[i].argvIndex = 1;
        info->estimatedCost = rows / 10.0 + 1.0;
        info->estimatedRows = sqlite3_int64(rows / 10.0 + 1.0);
        break;
    }
    const TFDMemTable &table = *reinterpret_cast<MemTableVTab *>(vtab)->table;
    // Only a one-term ORDER BY is taken. Once orderByConsumed is set, SQLite skips its own sort,
    // so filter must return rows in exactly this order. Example: an equality on column 2 with
    // ORDER BY column 4 DESC gives idxNum 3 | 5 << 15 | 1 << 30.
    if (info->nOrderBy == 1 && scanCanOrderBy(table, info->aOrderBy[0].iColumn)) {
        info->idxNum |= (info->aOrderBy[0].iColumn + 1) << kOrderShift;
        if (info->aOrderBy[0].desc)
            info->idxNum |= kDescending;
        info->orderByConsumed = 1;
    }
    return SQLITE_OK;
}

int open(sqlite3_vtab *, sqlite3_vtab_cursor **cursor)
{
    // The cursor starts empty; filter fills it before any row is read.
    auto *c = new MemTableCursor;
    *cursor = &c->base;
    return SQLITE_OK;
}

int close(sqlite3_vtab_cursor *cursor)
{
    delete reinterpret_cast<MemTableCursor *>(cursor);
    return SQLITE_OK;
}

QString wideText(const DataTable &data, int column, int slot)
{
    const ColumnValues &v = data.values[size_t(column)];
    const ColumnValues::Slice &slice = v.slices[size_t(slot)];
    // Wide text sits in the column's byte pool as UTF-16, so the slice's byte length is halved to
    // get a count of characters.
    return QString(reinterpret_cast<const QChar *>(v.pool.constData() + slice.offset), slice.length / 2);
}

// Whether a row may satisfy "column = value"; only sure mismatches are dropped.
class EqualityFilter
{
public:
    // Picks how stored values are tested against the constraint. A negative column, meaning no
    // filter or a calculated field, leaves Kind::Any, so every row passes and SQLite alone
    // decides.
    EqualityFilter(const DataTable &data, int column, sqlite3_value *value) : m_data(data), m_column(column)
    {
        if (column < 0)
            return;
        const int type = sqlite3_value_type(value);
        const DataColumn &definition = data.columns[size_t(column)];
        if (type == SQLITE_NULL) {
            // An equality with NULL is never true in SQL, so no row is kept.
            m_kind = Kind::Nothing;
        } else if ((type == SQLITE_INTEGER || type == SQLITE_FLOAT) && definition.dataType != dtDateTime &&
                   definition.storage() == ValueStorage::Real) {
            // Reached only for Real columns that are not date-times. Date-times go to SQLite as
            // text, so a number compared with them is left to SQLite.
            m_kind = Kind::Real;
            m_number = sqlite3_value_double(value);
        } else if ((type == SQLITE_INTEGER || type == SQLITE_FLOAT) && definition.storage() == ValueStorage::Int &&
                   definition.dataType != dtDate && definition.dataType != dtTime) {
            // Dates and times are left out for the same reason. The stored integer is compared as
            // a double, so 3.5 never matches 3.
            m_kind = Kind::Int;
            m_number = sqlite3_value_double(value);
        } else if (type == SQLITE_TEXT && isWideTextType(definition.dataType)) {
            // Only wide text is compared here; ANSI text and any other pairing of value and column
            // fall through to Any.
            m_kind = Kind::Text;
            m_text = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(value)),
                                       sqlite3_value_bytes(value));
        }
    }

    bool mayMatch(int slot) const
    {
        switch (m_kind) {
        case Kind::Any: return true;
        case Kind::Nothing: return false;
        default: break;
        }
        // A stored NULL equals nothing.
        if (m_data.isNull(m_column, slot))
            return false;
        switch (m_kind) {
        case Kind::Real: return m_data.realValue(m_column, slot) == m_number;
        case Kind::Int: return double(m_data.intValue(m_column, slot)) == m_number;
        // Compares UTF-16 units exactly, which matches BINARY collation, the only collation
        // bestIndex hands over.
        default: return wideText(m_data, m_column, slot) == m_text;
        }
    }

private:
    enum class Kind { Any, Nothing, Real, Int, Text };
    const DataTable &m_data;
    int m_column;
    Kind m_kind = Kind::Any;
    double m_number = 0;
    QString m_text;
};

// Reads the table's posted rows straight from its storage: rows pending deletion
// are left out, as the table itself no longer shows them.
int filter(sqlite3_vtab_cursor *cursor, int idxNum, const char *, int argc, sqlite3_value **argv)
{
    auto *c = reinterpret_cast<MemTableCursor *>(cursor);
    const TFDMemTable &table = tableOf(cursor);
    const DataTable &data = table.Data();
    c->rowSlots.clear();
    c->position = 0;
    // Every SQL column starts unmapped, so an inactive table yields no rows and any read column
    // gives NULL.
    c->columnOf.assign(size_t(table.FieldCount()), -1);
    if (!table.Active())
        return SQLITE_OK;
    // Maps each field to its data column by name; calculated fields stay -1 and read as NULL.
    for (int i = 0; i < table.FieldCount(); ++i) {
        if (!table.Fields(i).IsCalculated())
            c->columnOf[size_t(i)] = data.findColumn(table.Fields(i).FieldName());
    }
    const int equalColumn = idxNum & kColumnMask;
    // The equality value is used only when SQLite passed exactly the one argument bestIndex asked
    // for.
    const int filterColumn = equalColumn > 0 && argc == 1 ? c->columnOf[size_t(equalColumn - 1)] : -1;
    const EqualityFilter equality(data, filterColumn, argc == 1 ? argv[0] : nullptr);
    c->rowSlots.reserve(data.rows.size());
    for (const DataRow &row : data.rows) {
        // Rows without a current value slot are skipped along with the deleted ones.
        if (row.state == rsDeleted || row.current < 0)
            continue;
        if (equality.mayMatch(row.current))
            c->rowSlots.push_back(row.current);
    }
    const int orderColumn = (idxNum >> kOrderShift) & kColumnMask;
    if (orderColumn > 0) {
        const int column = c->columnOf[size_t(orderColumn - 1)];
        const bool descending = idxNum & kDescending;
        // A stable sort keeps storage order among equal keys. The direction flips the comparison
        // instead of reversing the result, so ties keep that order in both directions.
        std::stable_sort(c->rowSlots.begin(), c->rowSlots.end(), [&data, column, descending](int a, int b) {
            const int order = data.compareValues(column, a, b, false);
            return descending ? order > 0 : order < 0;
        });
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
    // True once every collected slot has been handed out, and at once for an empty list.
    return c->position >= c->rowSlots.size();
}

// Texts go to SQLite in UTF-8, the database's encoding, so it keeps them without
// converting. Plain ASCII, the usual case, is narrowed in the cursor's buffer.
void resultText(sqlite3_context *context, QStringView text, QByteArray &buffer)
{
    // Characters below 0x80 encode as the same single byte in UTF-8, so all-ASCII text is copied
    // one byte per character into the reused buffer; any other text is encoded.
    const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (!ascii) {
        const QByteArray utf8 = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so both the temporary array and the
        // cursor's buffer may change right after the call.
        sqlite3_result_text(context, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        return;
    }
    buffer.resize(text.size());
    char *to = buffer.data();
    for (QChar c : text)
        *to++ = char(c.unicode());
    sqlite3_result_text(context, buffer.constData(), int(buffer.size()), SQLITE_TRANSIENT);
}

// A date and time as local SQL shows it; an empty text when it cannot be shown.
void resultDateTime(sqlite3_context *context, const char *text, bool valid)
{
    // A zero length gives an empty text, not NULL, for a value that cannot be shown.
    sqlite3_result_text(context, text, valid ? SqlDateText::kLength : 0, SQLITE_TRANSIENT);
}

int column(sqlite3_vtab_cursor *cursor, sqlite3_context *context, int index)
{
    auto *c = reinterpret_cast<MemTableCursor *>(cursor);
    const DataTable &data = tableOf(cursor).Data();
    // SQL columns beyond the field map, such as the placeholder of a table without fields, read as
    // NULL.
    const int col = index < int(c->columnOf.size()) ? c->columnOf[size_t(index)] : -1;
    const int slot = c->rowSlots[c->position];
    if (col < 0 || data.isNull(col, slot)) {
        sqlite3_result_null(context);
        return SQLITE_OK;
    }
    const DataColumn &definition = data.columns[size_t(col)];
    const ColumnValues &values = data.values[size_t(col)];
    switch (definition.storage()) {
    case ValueStorage::Int:
        // Dates are stored as day numbers and times as milliseconds since midnight; both go out as
        // text.
        if (definition.dataType == dtDate)
            resultText(context,
                       StorageTime::fromDayNumber(values.ints[size_t(slot)]).toString(QStringLiteral("yyyy-MM-dd")),
                       c->text);
        else if (definition.dataType == dtTime)
            resultText(context,
                       QTime::fromMSecsSinceStartOfDay(int(values.ints[size_t(slot)]))
                           .toString(QStringLiteral("HH:mm:ss.zzz")),
                       c->text);
        else
            sqlite3_result_int64(context, values.ints[size_t(slot)]);
        break;
    case ValueStorage::Real:
        if (definition.dataType == dtDateTime) {
            // No terminator is written or needed, because exactly kLength characters are passed
            // on.
            char text[SqlDateText::kLength];
            resultDateTime(context, text, SqlDateText::writeDateTimeMs(text, values.reals[size_t(slot)]));
        } else {
            sqlite3_result_double(context, values.reals[size_t(slot)]);
        }
        break;
    case ValueStorage::Bytes:
        if (isWideTextType(definition.dataType)) {
            const ColumnValues::Slice &slice = values.slices[size_t(slot)];
            resultText(context,
                       QStringView(reinterpret_cast<const char16_t *>(values.pool.constData() + slice.offset),
                                   qsizetype(slice.length / 2)),
                       c->text);
        } else if (isAnsiTextType(definition.dataType)) {
            resultText(context, data.textValue(col, slot), c->text);
        } else if (definition.dataType == dtDateTimeStamp) {
            const ColumnValues::Slice &slice = values.slices[size_t(slot)];
            char text[SqlDateText::kLength];
            // A time stamp record takes 16 bytes; a slice of any other length shows as empty text.
            resultDateTime(context, text,
                           slice.length == 16 &&
                               SqlDateText::writeTimeStamp(text, values.pool.constData() + slice.offset));
        } else if (definition.dataType == dtExtended) {
            sqlite3_result_double(context, data.variantValue(col, slot).toDouble());
        } else {
            // Any remaining type goes out as a blob of its bytes.
            const QByteArray bytes = data.bytesValue(col, slot);
            sqlite3_result_blob(context, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        }
        break;
    case ValueStorage::None: sqlite3_result_null(context); break;
    }
    return SQLITE_OK;
}

int rowid(sqlite3_vtab_cursor *cursor, sqlite3_int64 *id)
{
    const auto *c = reinterpret_cast<MemTableCursor *>(cursor);
    *id = sqlite3_int64(c->position) + 1;
    return SQLITE_OK;
}

sqlite3_module makeModule()
{
    sqlite3_module module{};
    module.iVersion = 1;
    // xCreate and xConnect share connect, and xDestroy and xDisconnect share disconnect, because a
    // view owns no storage of its own to build or remove.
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

// Built once and kept for the life of the program, so the pointer passed at registration stays
// valid.
const sqlite3_module g_module = makeModule();
} // namespace

void MemTableModule::Register(sqlite3 *db, TLocalSQL *engine)
{
    // The engine is passed as aux so connect can find tables. No destructor is given, so SQLite
    // never frees the engine.
    sqlite3_create_module_v2(db, "memtable", &g_module, engine, nullptr);
}

const char *MemTableModule::SqlTypeOf(TFieldType type)
{
    // Integer kinds map to INTEGER and money and decimal kinds to DOUBLE. Any field type not
    // listed, text included, is declared TEXT.
    switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftLargeint:
    case ftWord: return "INTEGER";
    case ftBoolean: return "BOOLEAN";
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd: return "DOUBLE";
    case ftDate: return "DATE";
    case ftTime: return "TIME";
    case ftDateTime:
    case ftTimeStamp: return "DATETIME";
    case ftBlob: return "BLOB";
    default: return "TEXT";
    }
}
