/*
 * Runs one read-only SQLite statement on the local engine's connection and copies its whole result
 * into an in-memory table. Open prepares the statement once, after QuoteTypedAliases has turned
 * `name::type` aliases into quoted column names. It then rebinds the named parameters, steps every
 * row into one ResultCells block, and types each column from its alias, its declared type or its
 * values. Finally it fills a DataTable slot by slot and loads it into m_table. The statement stays
 * prepared across opens until SetSQL or destruction finalizes it, and parameters stay set across
 * opens.
 */
#include "platform/localsql/LocalQuery.h"
#include "platform/localsql/SqliteStatement.h"

#include "platform/data/Exceptions.h"
#include "platform/localsql/LocalConnection.h"
#include "platform/localsql/LocalSQL.h"
#include "platform/localsql/SqlDateText.h"

#include <sqlite3.h>

#include <QDateTime>
#include <cmath>

namespace {
bool isIdentifierStart(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
bool isIdentifierPart(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

// Index just past a literal, quoted name or comment starting at i (i itself when none starts there).
qsizetype skipQuotedOrComment(const QString &sql, qsizetype i)
{
    // The caller keeps i below sql.size(). For "--x\nSELECT" at index 0 this returns 4, which is
    // just past the newline.
    const QChar c = sql[i];
    const QChar next = i + 1 < sql.size() ? sql[i + 1] : QChar();
    if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
        // A line comment ends after its newline, or at the end of the text when there is no
        // newline.
        const qsizetype end = sql.indexOf(QLatin1Char('\n'), i);
        return end < 0 ? sql.size() : end + 1;
    }
    if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
        const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
        return end < 0 ? sql.size() : end + 2;
    }
    QChar close;
    if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`'))
        close = c;
    else if (c == QLatin1Char('['))
        close = QLatin1Char(']');
    else
        return i;
    // A doubled closing quote, as in 'it''s', stays inside the literal. Brackets have no such
    // escape, so [a]]b] ends at the first ].
    qsizetype j = i + 1;
    while (j < sql.size()) {
        if (sql[j] == close) {
            if (close != QLatin1Char(']') && j + 1 < sql.size() && sql[j + 1] == close) {
                j += 2; // doubled quote inside the literal
                continue;
            }
            return j + 1;
        }
        ++j;
    }
    // An unclosed literal, quoted name or bracket takes in the rest of the text.
    return sql.size();
}

qsizetype identifierEnd(const QString &sql, qsizetype i)
{
    while (i < sql.size() && isIdentifierPart(sql[i]))
        ++i;
    return i;
}

enum class AliasType { None, String, Double, Integer };

// Splits "name::type" into the name and its type; a column without "::" keeps its name.
AliasType splitAlias(QString &name)
{
    // The split is at the last "::", so "a::b::double" gives the name "a::b" and the type double.
    const qsizetype separator = name.lastIndexOf(QLatin1String("::"));
    if (separator < 0)
        return AliasType::None;
    // The type is trimmed and compared without case, so "Total:: Integer" gives the name "Total"
    // and Integer. An unknown type throws and names the whole alias.
    const QString type = name.mid(separator + 2).trimmed().toLower();
    AliasType result;
    if (type == QLatin1String("string"))
        result = AliasType::String;
    else if (type == QLatin1String("double"))
        result = AliasType::Double;
    else if (type == QLatin1String("integer"))
        result = AliasType::Integer;
    else
        throw Exception(QStringLiteral("Tipo de coluna desconhecido na consulta local: %1").arg(name));
    name = name.left(separator).trimmed();
    return result;
}

TFDDataType typeOfDeclared(const char *declared)
{
    // A null declared type, as for an expression column, becomes empty and so dtUnknown, which
    // leaves typing to the values. Only exact names match, so "VARCHAR(10)" is also dtUnknown.
    const QByteArray type = QByteArray(declared ? declared : "").toUpper();
    if (type == "TEXT")
        return dtWideString;
    if (type == "INTEGER")
        return dtInt64;
    if (type == "BOOLEAN")
        return dtBoolean;
    if (type == "DOUBLE")
        return dtDouble;
    if (type == "DATE")
        return dtDate;
    if (type == "TIME")
        return dtTime;
    if (type == "DATETIME")
        return dtDateTime;
    if (type == "BLOB")
        return dtBlob;
    return dtUnknown;
}

// The result's values as SQLite gives them, row after row, in one block: texts and
// blobs are slices of one byte pool, so stepping allocates nothing per value.
struct ResultCells
{
    struct Cell
    {
        // The type says which union member is in use; a null cell uses none of them.
        int type = SQLITE_NULL;
        union {
            qint64 integer;
            double real;
            struct
            {
                uint32_t offset;
                uint32_t length;
            } bytes;
        };
    };

    int columns = 0;
    std::vector<Cell> cells;
    QByteArray pool;

    // With zero columns the count is zero, which avoids a division by zero.
    size_t rowCount() const { return columns > 0 ? cells.size() / size_t(columns) : 0; }
    const Cell &at(size_t row, int column) const { return cells[row * size_t(columns) + size_t(column)]; }

    void appendColumn(sqlite3_stmt *statement, int column)
    {
        // This is called for each column of each row in order, so a cell's index is row * columns
        // + column, as at() expects.
        Cell &cell = cells.emplace_back();
        cell.type = sqlite3_column_type(statement, column);
        switch (cell.type) {
        case SQLITE_INTEGER: cell.integer = sqlite3_column_int64(statement, column); break;
        case SQLITE_FLOAT: cell.real = sqlite3_column_double(statement, column); break;
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            // SQLite's text and blob pointers last only until the next step or reset, so the bytes
            // are copied into pool at once. The byte count is read after the pointer, so it
            // measures that same form.
            const void *data = cell.type == SQLITE_TEXT
                ? static_cast<const void *>(sqlite3_column_text(statement, column))
                : sqlite3_column_blob(statement, column);
            const int size = sqlite3_column_bytes(statement, column);
            // The offset is taken before the append: with a 10-byte pool, a 3-byte text is stored
            // at offset 10 with length 3.
            cell.bytes = {uint32_t(pool.size()), uint32_t(size)};
            pool.append(static_cast<const char *>(data), size);
            break;
        }
        default: break;
        }
    }

    QByteArrayView bytesOf(const Cell &cell) const
    {
        return QByteArrayView(pool.constData() + cell.bytes.offset, cell.bytes.length);
    }

    // The value as a QVariant of its storage class: qlonglong, double, QString or QByteArray.
    QVariant variantOf(const Cell &cell) const
    {
        switch (cell.type) {
        case SQLITE_INTEGER: return QVariant(qlonglong(cell.integer));
        case SQLITE_FLOAT: return QVariant(cell.real);
        case SQLITE_TEXT: return QVariant(QString::fromUtf8(bytesOf(cell)));
        case SQLITE_BLOB: return QVariant(bytesOf(cell).toByteArray());
        default: return QVariant();
        }
    }
};

// The UTF-16 of a cell's UTF-8 text in `out`, reused from cell to cell; plain ASCII,
// the usual case, is widened in place without a temporary string.
void textOf(QByteArrayView utf8, QString &out)
{
    const bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char c) { return uchar(c) < 0x80; });
    if (!ascii) {
        out = QString::fromUtf8(utf8);
        return;
    }
    // An ASCII byte equals its UTF-16 unit, so widening byte by byte gives the same text that
    // fromUtf8 would.
    out.resize(utf8.size());
    QChar *to = out.data();
    for (char c : utf8)
        *to++ = QLatin1Char(c);
}

// Type of an expression column from the values it produced.
TFDDataType typeOfValues(const ResultCells &rows, int column)
{
    // The first text or blob decides the type at once. Otherwise any float makes the column
    // double, so 1, 2.5 and NULL give dtDouble, and a column of only nulls gives dtWideString.
    bool anyInt = false;
    bool anyReal = false;
    for (size_t r = 0; r < rows.rowCount(); ++r) {
        switch (rows.at(r, column).type) {
        case SQLITE_TEXT: return dtWideString;
        case SQLITE_BLOB: return dtBlob;
        case SQLITE_FLOAT: anyReal = true; break;
        case SQLITE_INTEGER: anyInt = true; break;
        default: break;
        }
    }
    if (anyReal)
        return dtDouble;
    return anyInt ? dtInt64 : dtWideString;
}

QDateTime parseDateTime(const QString &text)
{
    // The formats run from most to least precise, and the ISO form with a T separator is tried
    // last.
    for (const char *format : {"yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd"}) {
        const QDateTime value = QDateTime::fromString(text, QLatin1String(format));
        if (value.isValid())
            return value;
    }
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

// The value converted to what a column of `type` holds; a null QVariant when it cannot be.
QVariant convertValue(const QVariant &value, TFDDataType type, bool &ok)
{
    // A null stays null with ok true, so NULL fits a column of any type.
    ok = true;
    if (value.isNull())
        return value;
    const int id = value.typeId();
    switch (type) {
    case dtWideString:
        // A double becomes text with 15 significant digits, so 0.1 gives "0.1".
        if (id == QMetaType::Double)
            return QString::number(value.toDouble(), 'g', 15);
        if (id == QMetaType::QByteArray)
            return QString::fromUtf8(value.toByteArray());
        return value.toString();
    case dtDouble:
        if (id == QMetaType::Double || id == QMetaType::LongLong)
            return QVariant(value.toDouble());
        return QVariant(value.toString().toDouble(&ok));
    case dtInt32:
    case dtInt64:
    case dtBoolean:
        // An integer passes as it is. A double is rounded half away from zero, so 2.5 gives 3 and
        // -2.5 gives -3. Text is trimmed, so " 42 " gives 42, while "4.2" sets ok to false.
        if (id == QMetaType::LongLong)
            return value;
        if (id == QMetaType::Double)
            return QVariant(qlonglong(std::llround(value.toDouble())));
        return QVariant(value.toString().trimmed().toLongLong(&ok));
    case dtDate:
    case dtTime:
    case dtDateTime: {
        // Date and time columns accept only text; an integer or a float there fails the
        // conversion.
        if (id != QMetaType::QString) {
            ok = false;
            return QVariant();
        }
        // A time column takes ISO time text only, such as "13:45:10.250".
        if (type == dtTime) {
            const QTime time = QTime::fromString(value.toString(), Qt::ISODateWithMs);
            ok = time.isValid();
            return time;
        }
        const QDateTime dateTime = parseDateTime(value.toString());
        ok = dateTime.isValid();
        return dateTime;
    }
    default: return value;
    }
}

// A parameter as the local database keeps it: dates and times as sortable text.
QVariant parameterValue(const QVariant &value)
{
    // Dates and date-times become text in the first and most precise formats that parseDateTime
    // reads back. Every other type, QTime included, is bound unchanged.
    switch (value.isNull() ? QMetaType::UnknownType : QMetaType::Type(value.typeId())) {
    case QMetaType::QDate: return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QDateTime: return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    default: return value;
    }
}
} // namespace

QString LocalSQLText::QuoteTypedAliases(const QString &sql)
{
    QString out;
    out.reserve(sql.size() + 16);
    bool afterAs = false; // the previous word was AS
    qsizetype i = 0;
    // For example, "SELECT price::double, sum(x) AS total::integer FROM t" becomes "SELECT price
    // AS "price::double", sum(x) AS "total::integer" FROM t".
    while (i < sql.size()) {
        // Literals, quoted names and comments are copied unchanged. Because afterAs is cleared,
        // "::" is never looked for inside them.
        const qsizetype skipped = skipQuotedOrComment(sql, i);
        if (skipped != i) {
            out += QStringView(sql).mid(i, skipped - i);
            i = skipped;
            afterAs = false;
            continue;
        }
        if (!isIdentifierStart(sql[i])) {
            // Whitespace keeps afterAs, so "AS   total::integer" still counts as aliased. A comma,
            // parenthesis or other sign clears it.
            if (!sql[i].isSpace())
                afterAs = false;
            out += sql[i++];
            continue;
        }
        const qsizetype nameEnd = identifierEnd(sql, i);
        const QStringView name = QStringView(sql).mid(i, nameEnd - i);
        const bool precededByColon = i > 0 && sql[i - 1] == QLatin1Char(':'); // a :parameter
        // The rewrite happens only when "::" is followed by a letter or underscore: "a::1", and a
        // trailing "a::", are copied unchanged.
        if (!precededByColon && sql.mid(nameEnd, 2) == QLatin1String("::") && nameEnd + 2 < sql.size() &&
            isIdentifierStart(sql[nameEnd + 2])) {
            const qsizetype typeEnd = identifierEnd(sql, nameEnd + 2);
            if (!afterAs) { // a bare column: keep it and name the output after it
                out += name;
                out += QLatin1String(" AS ");
            }
            out += QLatin1Char('"');
            out += QStringView(sql).mid(i, typeEnd - i);
            out += QLatin1Char('"');
            i = typeEnd;
            afterAs = false;
        } else {
            out += name;
            afterAs = name.compare(QLatin1String("as"), Qt::CaseInsensitive) == 0;
            i = nameEnd;
        }
    }
    return out;
}

TLocalQuery::TLocalQuery(TLocalSQL &engine, const QString &name) : m_engine(engine), m_name(name), m_table(name) { }

TLocalQuery::~TLocalQuery() { finalize(); }

void TLocalQuery::SetSQL(const QString &sql)
{
    Close();
    finalize();
    m_sql = sql;
}

void TLocalQuery::SetParam(const QString &name, const QVariant &value)
{
    // A name that matches an existing one without regard to case replaces its value and keeps the
    // first spelling; a new name is appended.
    for (auto &param : m_params) {
        if (param.first.compare(name, Qt::CaseInsensitive) == 0) {
            param.second = value;
            return;
        }
    }
    m_params.emplace_back(name, value);
}

QVariant TLocalQuery::Param(const QString &name) const
{
    for (const auto &param : m_params) {
        if (param.first.compare(name, Qt::CaseInsensitive) == 0)
            return param.second;
    }
    return QVariant();
}

void TLocalQuery::fail(const QString &what) const
{
    throw Exception(QStringLiteral("Consulta local %1: %2").arg(m_name, what));
}

void TLocalQuery::finalize() { m_statement.finalize(); }

void TLocalQuery::prepare()
{
    // The prepared statement is reused across opens; SetSQL finalizes it so that the next open
    // prepares the new text.
    if (m_statement)
        return;
    sqlite3 *db = m_engine.Connection().Handle();
    const QByteArray text = LocalSQLText::QuoteTypedAliases(m_sql).toUtf8();
    const char *tail = nullptr;
    if (m_statement.prepare(db, text, SQLITE_PREPARE_PERSISTENT, &tail) != SQLITE_OK) {
        const QString error = m_engine.Connection().LastError();
        finalize();
        fail(error);
    }
    // Text that is empty or holds only comments prepares without error but yields no statement.
    if (!m_statement)
        fail(QStringLiteral("comando vazio"));
    // Only whitespace or a single ";" may follow the first statement, so "SELECT 1; SELECT 2" is
    // refused.
    if (!QByteArray(tail).trimmed().isEmpty() && QByteArray(tail).trimmed() != ";") {
        finalize();
        fail(QStringLiteral("apenas um comando por consulta"));
    }
    // sqlite3_stmt_readonly is false for statements that would write, such as INSERT or DELETE,
    // and these are refused.
    if (!sqlite3_stmt_readonly(m_statement.handle())) {
        finalize();
        fail(QStringLiteral("consultas locais não podem alterar dados"));
    }
}

void TLocalQuery::bindParameters()
{
    const int count = sqlite3_bind_parameter_count(m_statement.handle());
    for (int index = 1; index <= count; ++index) {
        const char *rawName = sqlite3_bind_parameter_name(m_statement.handle(), index);
        if (!rawName)
            fail(QStringLiteral("parâmetros devem ter nome (:nome)"));
        // SQLite's parameter names keep their prefix character, so ":code" is looked up as "code".
        // A bare "?" has no name and is refused earlier.
        const QString name = QString::fromUtf8(rawName + 1);
        const auto it = std::find_if(m_params.begin(), m_params.end(), [&name](const auto &param) {
            return param.first.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (it == m_params.end())
            fail(QStringLiteral("parâmetro %1 não informado").arg(name));
        // Every parameter in the SQL must have been set; values set for names the SQL does not use
        // are ignored.
        m_statement.bind(index, parameterValue(it->second));
    }
}

void TLocalQuery::Open()
{
    Close();
    m_engine.Prepare();
    prepare();
    // Reset and clear-bindings drop the previous run's cursor and values, so nothing from the last
    // open carries over.
    sqlite3_reset(m_statement.handle());
    sqlite3_clear_bindings(m_statement.handle());
    bindParameters();

    const int columnCount = sqlite3_column_count(m_statement.handle());
    ResultCells rows;
    rows.columns = columnCount;
    for (;;) {
        const int rc = sqlite3_step(m_statement.handle());
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW) {
            const QString error = m_engine.Connection().LastError();
            // The statement is reset before the throw, so the next Open starts from a clean state.
            sqlite3_reset(m_statement.handle());
            fail(error);
        }
        for (int c = 0; c < columnCount; ++c)
            rows.appendColumn(m_statement.handle(), c);
    }

    DataTable data;
    data.name = m_name;
    QStringList usedNames;
    for (int c = 0; c < columnCount; ++c) {
        // Names and declared types are read while the statement is still live, before the reset
        // further down.
        QString name = QString::fromUtf8(sqlite3_column_name(m_statement.handle(), c));
        const AliasType alias = splitAlias(name);
        TFDDataType type = dtUnknown;
        switch (alias) {
        case AliasType::String: type = dtWideString; break;
        case AliasType::Double: type = dtDouble; break;
        // An integer alias gives dtInt32, so its values skip the dtInt64 fast path below and go
        // through convertValue.
        case AliasType::Integer: type = dtInt32; break;
        case AliasType::None: type = typeOfDeclared(sqlite3_column_decltype(m_statement.handle(), c)); break;
        }
        if (type == dtUnknown)
            type = typeOfValues(rows, c);
        const QString baseName = name;
        // Repeated names get a suffix, and the match ignores case: "id", "ID" and "id" become
        // "id", "ID_1" and "id_2".
        for (int n = 1; usedNames.contains(name, Qt::CaseInsensitive); ++n)
            name = baseName + QLatin1Char('_') + QString::number(n);
        usedNames << name;

        DataColumn column;
        column.name = name;
        column.dataType = type;
        column.setAttribute(caAllowNull, true);
        column.setOption(coAllowNull, true);
        if (type == dtWideString)
            column.size = 1; // widened to the longest text as the rows are filled
        data.addColumn(column);
    }
    sqlite3_reset(m_statement.handle()); // releases the table scans

    // The slots for all rows are added in one call, so slot r is firstSlot + r.
    const int firstSlot = data.addSlots(int(rows.rowCount())); // all NULL
    data.rows.reserve(rows.rowCount());
    QString text; // one cell's text, reused
    for (size_t r = 0; r < rows.rowCount(); ++r) {
        const int slot = firstSlot + int(r);
        for (int c = 0; c < columnCount; ++c) {
            const ResultCells::Cell &cell = rows.at(r, c);
            if (cell.type == SQLITE_NULL)
                continue; // a new slot is all NULL
            DataColumn &column = data.columns[c];
            const TFDDataType type = column.dataType;
            // Plain text, doubles and 64-bit integers take these fast paths and skip building a
            // QVariant.
            if (cell.type == SQLITE_TEXT && (type == dtWideString || type == dtDateTime)) {
                textOf(rows.bytesOf(cell), text);
                double ms = 0;
                if (type == dtWideString) {
                    // The text is stored as UTF-16, two bytes per unit, and column.size counts the
                    // longest text in units.
                    data.setBytes(c, slot, reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
                    column.size = std::max(column.size, int(text.size()));
                    continue;
                }
                // Date-time text that SqlDateText cannot read falls through to convertValue, which
                // tries the parseDateTime formats.
                if (SqlDateText::toDateTimeMs(text, ms)) {
                    data.setReal(c, slot, ms); // the text the tables give, read without a time zone
                    continue;
                }
            } else if (type == dtDouble && (cell.type == SQLITE_FLOAT || cell.type == SQLITE_INTEGER)) {
                data.setReal(c, slot, cell.type == SQLITE_FLOAT ? cell.real : double(cell.integer));
                continue;
            } else if (type == dtInt64 && cell.type == SQLITE_INTEGER) {
                data.setInt(c, slot, cell.integer);
                continue;
            }
            const QVariant original = rows.variantOf(cell);
            bool ok = true;
            const QVariant value = convertValue(original, type, ok);
            // One value that does not convert aborts the whole open, and the error names the value
            // and the column.
            if (!ok)
                fail(QStringLiteral("valor '%1' inválido para a coluna %2").arg(original.toString(), column.name));
            if (type == dtWideString)
                column.size = std::max(column.size, int(original.toString().size()));
            data.setVariant(c, slot, value);
        }
        DataRow row;
        // rowId is the row's position in the result; original and current share one slot because
        // nothing has been edited yet.
        row.rowId = uint32_t(r);
        row.original = slot;
        row.current = slot;
        data.rows.push_back(row);
    }
    // Declared calculated fields stop the table from making its own fields, so the
    // result columns get theirs here, once; a query keeps its columns across opens.
    if (m_table.FieldCount() > 0) {
        for (const DataColumn &column : data.columns) {
            // Only fields that are not there yet are added, so reopening does not repeat fields
            // from an earlier open.
            if (!m_table.FindField(column.name))
                m_table.AddField(column.name, fieldTypeOf(column.dataType), column.size);
        }
    }
    m_table.LoadData(std::move(data));
    m_table.Open();
}

void TLocalQuery::Close() { m_table.Close(); }
