/*
 * Saves a DataTable as JSON text and loads it back. On save, walkDataTable drives a JsonSink,
 * which writes the text directly and keeps a stack of nesting levels to place commas, member names
 * and "class" tags. On load, QJsonDocument parses the text, and the manager properties, the first
 * entry of TableList (its columns and rows) and the updates journal are copied into a new
 * DataTable. Every malformed input goes through fail(), which throws EStorageError.
 */
#include "platform/data/BinaryStorage.h"
#include "platform/data/StorageWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <charconv>
#include <cstring>

// JSON storage form: the same tree as the binary form, lists as arrays,
// typed-list items tagged with "class", enums without their prefix, column
// values keyed by column name.

namespace {
void appendEscaped(QByteArray &out, const QString &text)
{
    out += '"';
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04X", unsigned(c));
                out += buf;
            } else if (c < 0x80) {
                out += char(c);
            } else {
                out += QString(ch).toUtf8();
            }
        }
    }
    out += '"';
}

// mid(2) on an identifier of two characters or fewer gives an empty name.
QString shortName(const QString &identifier) { return identifier.mid(2); } // "dtInt32" → "Int32"

// std::to_chars with no format argument writes the shortest text that reads back to the same
// double, e.g. 0.1 gives "0.1" and 1e20 gives "1e+20".
QByteArray realText(double v)
{
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return QByteArray(buf, r.ptr - buf);
}

// Currency is held as an integer of ten-thousandths: its text comes straight from the digits.
QByteArray currencyText(int64_t value)
{
    const bool negative = value < 0;
    // Negating value + 1 and then adding 1 avoids overflow for the most negative int64. Example:
    // -50 gives magnitude 50, integer part 0 and fraction "0050", which is trimmed to "005", so
    // the text is "-0.005". 15000 gives "1.5", and 12345 gives "1.2345".
    const uint64_t magnitude = negative ? uint64_t(-(value + 1)) + 1 : uint64_t(value);
    QByteArray text = (negative ? QByteArray("-") : QByteArray()) + QByteArray::number(qulonglong(magnitude / 10000));
    uint64_t fraction = magnitude % 10000;
    if (fraction) {
        QByteArray digits = QByteArray::number(qulonglong(fraction)).rightJustified(4, '0');
        while (digits.endsWith('0'))
            digits.chop(1);
        text += '.' + digits;
    }
    return text;
}

class JsonSink final : public StorageSink
{
public:
    // Opens the root and FDBS objects and writes Version first. This base level therefore never
    // looks empty to separator(), which puts a comma before each of its members.
    JsonSink()
    {
        m_out = "{\"FDBS\":{\"Version\":15";
        m_stack.push_back({false, false, false});
    }

    QByteArray finish()
    {
        m_out += "}}";
        return std::move(m_out);
    }

    // A member gets its name only inside an object, because array elements are unnamed. Both list
    // styles become arrays. An object directly inside a typed list starts with a "class" member
    // holding its name, and is marked as having members so that its next member is preceded by a
    // comma.
    void beginObject(const char *name, Style style) override
    {
        const Level parent = m_stack.back(); // a copy: the push below may move the stack
        separator();
        if (!parent.array) {
            m_out += '"';
            m_out += name;
            m_out += "\":";
        }
        const bool array = style != Style::Object;
        m_out += array ? '[' : '{';
        m_stack.push_back({array, style == Style::TypedList, false});
        if (!array && parent.typedArray) {
            m_out += "\"class\":\"";
            m_out += name;
            m_out += '"';
            m_stack.back().hasMembers = true;
        }
    }
    // Closes with the bracket that matches the level's kind. Each call must pair with an earlier
    // beginObject: popping the base level would leave finish() closing the wrong object.
    void endObject() override
    {
        m_out += m_stack.back().array ? ']' : '}';
        m_stack.pop_back();
    }
    void boolean(const char *name, bool value) override
    {
        key(name);
        m_out += value ? "true" : "false";
    }
    void integer(const char *name, int32_t value) override
    {
        key(name);
        m_out += QByteArray::number(value);
    }
    void longWord(const char *name, uint32_t value) override
    {
        key(name);
        m_out += QByteArray::number(value);
    }
    void string(const char *name, const QString &value) override
    {
        key(name);
        appendEscaped(m_out, value);
    }
    void enumeration(const char *name, const QString &identifier) override
    {
        key(name);
        appendEscaped(m_out, shortName(identifier));
    }

    // Writes one column value as a member keyed by the column name. Booleans and every integer
    // type, parent row references included, become JSON numbers or literals. Currency is written
    // exactly from its ten-thousandths. Dates, times and date-times become compact texts that
    // readValue parses back. Text and GUID columns become strings, and any other type becomes
    // uppercase hex of its bytes.
    void value(const DataTable &table, int column, int slot) override
    {
        const DataColumn &c = table.columns[size_t(column)];
        separator();
        appendEscaped(m_out, c.name);
        m_out += ':';
        const ColumnValues &v = table.values[size_t(column)];
        switch (c.dataType) {
        case dtBoolean: m_out += v.ints[size_t(slot)] ? "true" : "false"; return;
        case dtSByte:
        case dtByte:
        case dtInt16:
        case dtUInt16:
        case dtInt32:
        case dtUInt32:
        case dtInt64:
        case dtUInt64:
        case dtParentRowRef: m_out += QByteArray::number(qlonglong(v.ints[size_t(slot)])); return;
        case dtSingle:
        case dtDouble: m_out += realText(v.reals[size_t(slot)]); return;
        case dtCurrency: m_out += currencyText(v.ints[size_t(slot)]); return;
        case dtBCD:
        case dtFmtBCD: m_out += decimalText(v.reals[size_t(slot)]); return;
        case dtDate:
            appendEscaped(m_out, StorageTime::fromDayNumber(v.ints[size_t(slot)]).toString(QStringLiteral("yyyyMMdd")));
            return;
        case dtTime:
            // The millisecond count is taken modulo one day, so 90000000 (25 hours) is written as
            // "010000".
            appendEscaped(m_out,
                          QTime::fromMSecsSinceStartOfDay(int(v.ints[size_t(slot)] % 86400000))
                              .toString(QStringLiteral("HHmmss")));
            return;
        case dtDateTime:
        case dtDateTimeStamp:
            appendEscaped(m_out,
                          table.variantValue(column, slot).toDateTime().toString(QStringLiteral("yyyyMMddTHHmmss")));
            return;
        case dtExtended: m_out += realText(table.variantValue(column, slot).toDouble()); return;
        default: break;
        }
        if (isWideTextType(c.dataType) || isAnsiTextType(c.dataType) || c.dataType == dtGUID)
            appendEscaped(m_out, table.variantValue(column, slot).toString());
        else
            appendEscaped(m_out, QString::fromLatin1(table.bytesValue(column, slot).toHex().toUpper()));
    }

private:
    struct Level
    {
        bool array;
        bool typedArray;
        bool hasMembers;
    };

    // Puts a comma before every member of a level except its first, and always at the base level,
    // where Version comes first. It then marks the level as having members.
    void separator()
    {
        Level &level = m_stack.back();
        if (level.hasMembers || m_stack.size() == 1)
            m_out += ',';
        level.hasMembers = true;
    }
    void key(const char *name)
    {
        separator();
        m_out += '"';
        m_out += name;
        m_out += "\":";
    }

    QByteArray m_out;
    std::vector<Level> m_stack;
};

// ---- reader ------------------------------------------------------------------------------

[[noreturn]] void fail(const QString &what)
{
    // The message reads "invalid JSON table data" followed by the detail. All details are in
    // Portuguese too.
    throw EStorageError(QStringLiteral("Dados de tabela JSON inválidos: %1").arg(what));
}

// A JSON number is truncated to int. A missing member or any other kind of value, a numeric string
// included, gives the fallback.
int intOf(const QJsonObject &o, const char *key, int fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isDouble() ? int(v.toDouble()) : fallback;
}
bool boolOf(const QJsonObject &o, const char *key, bool fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isBool() ? v.toBool() : fallback;
}
// Empty when the member is absent or is not a string.
QString textOf(const QJsonObject &o, const char *key) { return o.value(QLatin1String(key)).toString(); }

QDateTime compactDateTime(const QString &text)
{
    const QDateTime dt = QDateTime::fromString(text, QStringLiteral("yyyyMMddTHHmmss"));
    if (!dt.isValid())
        fail(QStringLiteral("data e hora inválida '%1'").arg(text));
    return dt;
}

// Stores one JSON value into a slot's column. null or an absent member leaves the slot as newSlot
// made it. Dates, times and date-times must parse from the compact formats written by
// JsonSink::value, and booleans must be JSON true or false, or the call throws. Numeric columns
// accept a number or a string and leave the conversion to setVariant. Text, GUID and extended
// columns are stored through setVariant, and the remaining byte columns are decoded from hex.
void readValue(DataTable &table, int column, int slot, const QJsonValue &json)
{
    if (json.isNull() || json.isUndefined())
        return;
    const TFDDataType type = table.columns[size_t(column)].dataType;
    // toString gives an empty text for a value that is not a string, so a date sent as a number
    // fails to parse and throws.
    const QString text = json.toString();
    switch (type) {
    case dtDate: {
        const QDate d = QDate::fromString(text, QStringLiteral("yyyyMMdd"));
        if (!d.isValid())
            fail(QStringLiteral("data inválida '%1'").arg(text));
        table.setInt(column, slot, StorageTime::toDayNumber(d));
        return;
    }
    case dtTime: {
        const QTime t = QTime::fromString(text, QStringLiteral("HHmmss"));
        if (!t.isValid())
            fail(QStringLiteral("hora inválida '%1'").arg(text));
        table.setInt(column, slot, t.msecsSinceStartOfDay());
        return;
    }
    case dtDateTime:
    case dtDateTimeStamp: table.setVariant(column, slot, compactDateTime(text)); return;
    case dtBoolean:
        if (!json.isBool())
            fail(QStringLiteral("valor lógico esperado na coluna %1").arg(table.columns[size_t(column)].name));
        table.setInt(column, slot, json.toBool());
        return;
    default: break;
    }
    switch (valueStorageOf(type)) {
    case ValueStorage::Int:
    case ValueStorage::Real:
        if (!json.isDouble() && !json.isString())
            fail(QStringLiteral("número esperado na coluna %1").arg(table.columns[size_t(column)].name));
        table.setVariant(column, slot, json.isDouble() ? QVariant(json.toDouble()) : QVariant(text));
        return;
    case ValueStorage::Bytes:
        if (isWideTextType(type) || isAnsiTextType(type) || type == dtGUID || type == dtExtended) {
            table.setVariant(column, slot, json.isDouble() ? QVariant(json.toDouble()) : QVariant(text));
        } else {
            const QByteArray bytes = QByteArray::fromHex(text.toLatin1());
            table.setBytes(column, slot, bytes.constData(), bytes.size());
        }
        return;
    case ValueStorage::None: return;
    }
}

// Makes a fresh slot and fills it from the members of one row version, keyed by column name. A
// name with no matching column throws, and columns that are not mentioned keep the new slot's
// initial values. Returns the slot.
int readVersion(DataTable &table, const QJsonObject &values)
{
    const int slot = table.newSlot();
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        const int column = table.findColumn(it.key());
        if (column < 0)
            fail(QStringLiteral("coluna %1 inexistente").arg(it.key()));
        readValue(table, column, slot, it.value());
    }
    return slot;
}

// Builds a column from its JSON description. A missing Name becomes "Column". DataType and
// SourceDataType must be known names whenever they are present. Each attribute and option is read
// from the member its name function gives, and is false when that member is absent. AutoIncrement
// is marked as set only when its member exists, and the seed and step default to 1.
DataColumn readColumn(const QJsonObject &o)
{
    DataColumn c;
    c.name = o.contains(QLatin1String("Name")) ? textOf(o, "Name") : QStringLiteral("Column");
    c.sourceName = textOf(o, "SourceName");
    c.sourceId = intOf(o, "SourceID", 0);
    if (o.contains(QLatin1String("DataType")) && !dataTypeFromName(textOf(o, "DataType"), c.dataType))
        fail(QStringLiteral("tipo de dado desconhecido %1").arg(textOf(o, "DataType")));
    if (o.contains(QLatin1String("SourceDataType")) && !dataTypeFromName(textOf(o, "SourceDataType"), c.sourceDataType))
        fail(QStringLiteral("tipo de dado desconhecido %1").arg(textOf(o, "SourceDataType")));
    c.precision = intOf(o, "Precision", 0);
    c.scale = intOf(o, "Scale", 0);
    c.size = intOf(o, "Size", 0);
    for (int a = 0; a < kDataAttributeCount; ++a)
        c.setAttribute(TFDDataAttribute(a), o.value(dataAttributeName(TFDDataAttribute(a))).toBool());
    for (int k = 0; k < kDataOptionCount; ++k)
        c.setOption(TFDDataOption(k), o.value(dataOptionName(TFDDataOption(k))).toBool());
    if (o.contains(QLatin1String("AutoIncrement"))) {
        c.autoIncrementSet = true;
        c.autoIncrement = boolOf(o, "AutoIncrement", false);
    }
    c.autoIncrementSeed = intOf(o, "AutoIncrementSeed", 1);
    c.autoIncrementStep = intOf(o, "AutoIncrementStep", 1);
    c.caption = textOf(o, "Caption");
    c.expression = textOf(o, "Expression");
    c.originTabName = textOf(o, "OriginTabName");
    c.originColName = textOf(o, "OriginColName");
    c.sourcePrecision = intOf(o, "SourcePrecision", 0);
    c.sourceScale = intOf(o, "SourceScale", 0);
    c.sourceSize = intOf(o, "SourceSize", 0);
    c.sourceDataTypeName = textOf(o, "SourceDataTypeName");
    c.sourceDirectory = textOf(o, "SourceDirectory");
    c.sourceGenerator = textOf(o, "SourceGenerator");
    return c;
}
} // namespace

// finish() must come after the walk, since it closes the FDBS and root objects that the sink's
// constructor opened.
QByteArray JsonStorage::save(const DataTable &table, TFDStoreItems items)
{
    JsonSink sink;
    walkDataTable(table, items, sink);
    return sink.finish();
}

DataTable JsonStorage::load(QByteArrayView json)
{
    QJsonParseError error;
    // fromRawData wraps the caller's bytes without copying them. This is enough because the
    // document is parsed completely inside this call.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromRawData(json.data(), json.size()), &error);
    if (doc.isNull())
        fail(error.errorString());
    const QJsonObject root = doc.object().value(QLatin1String("FDBS")).toObject();
    if (root.isEmpty())
        fail(QStringLiteral("objeto FDBS ausente"));
    const QJsonObject manager = root.value(QLatin1String("Manager")).toObject();
    const QJsonArray tables = manager.value(QLatin1String("TableList")).toArray();
    if (tables.isEmpty())
        fail(QStringLiteral("nenhuma tabela nos dados"));

    DataTable table;
    DataTableProperties &p = table.props;
    p.managerCaseSensitive = boolOf(manager, "CaseSensitive", true);
    p.managerEnforceConstraints = boolOf(manager, "EnforceConstraints", true);
    p.managerLocale = uint32_t(intOf(manager, "Locale", 0));
    p.updatesRegistry = boolOf(manager, "UpdatesRegistry", false);
    p.managerRound2Scale = boolOf(manager, "Round2Scale", false);
    p.managerCheckPrecision = boolOf(manager, "CheckPrecision", false);
    p.managerStrsTrim2Len = boolOf(manager, "StrsTrim2Len", false);
    p.managerCheckNotNull = boolOf(manager, "CheckNotNull", true);
    p.managerCheckReadOnly = boolOf(manager, "CheckReadOnly", true);

    // Only the first table in TableList is read.
    const QJsonObject t = tables.first().toObject();
    table.name = t.contains(QLatin1String("Name")) ? textOf(t, "Name") : QString();
    p.sourceName = textOf(t, "SourceName");
    p.sourceId = intOf(t, "SourceID", 0);
    p.tabId = intOf(t, "TabID", -1);
    p.caseSensitive = boolOf(t, "CaseSensitive", true);
    p.enforceConstraints = boolOf(t, "EnforceConstraints", true);
    p.locale = uint32_t(intOf(t, "Locale", 0));
    p.minimumCapacity = intOf(t, "MinimumCapacity", 0);
    p.nested = boolOf(t, "Nested", false);
    p.round2Scale = boolOf(t, "Round2Scale", false);
    p.checkPrecision = boolOf(t, "CheckPrecision", false);
    p.strsTrim2Len = boolOf(t, "StrsTrim2Len", false);
    p.checkNotNull = boolOf(t, "CheckNotNull", true);
    p.checkReadOnly = boolOf(t, "CheckReadOnly", true);
    p.inlineDataSize = intOf(t, "InlineDataSize", 1000);
    for (const QJsonValue &c : t.value(QLatin1String("ColumnList")).toArray())
        table.addColumn(readColumn(c.toObject()));

    for (const QJsonValue &r : t.value(QLatin1String("RowList")).toArray()) {
        const QJsonObject o = r.toObject();
        DataRow row;
        // A row without a RowID gets 4294967295, the largest uint32_t value.
        row.rowId = uint32_t(o.value(QLatin1String("RowID")).toDouble(4294967295.0)); // format default
        if (o.contains(QLatin1String("RowState")) && !rowStateFromName(textOf(o, "RowState"), row.state))
            fail(QStringLiteral("estado de linha desconhecido %1").arg(textOf(o, "RowState")));
        if (o.contains(QLatin1String("RowPriorState")) && !rowStateFromName(textOf(o, "RowPriorState"), row.priorState))
            fail(QStringLiteral("estado de linha desconhecido %1").arg(textOf(o, "RowPriorState")));
        if (o.contains(QLatin1String("Original")))
            row.original = readVersion(table, o.value(QLatin1String("Original")).toObject());
        if (o.contains(QLatin1String("Current")))
            row.current = readVersion(table, o.value(QLatin1String("Current")).toObject());
        // Normalises each row's version slots. An inserted row keeps only a current slot, taken
        // from Current, else from Original, else an empty new slot. Any other row whose state is
        // neither modified nor deleted becomes unchanged. Its original slot falls back to the
        // current slot or a new slot, and an unchanged row, or one with no Current, reads its
        // current values from the original slot.
        if (row.state == rsInserted) {
            if (row.current < 0)
                row.current = row.original >= 0 ? row.original : table.newSlot();
            row.original = -1;
        } else {
            if (row.state != rsModified && row.state != rsDeleted)
                row.state = rsUnchanged;
            if (row.original < 0)
                row.original = row.current >= 0 ? row.current : table.newSlot();
            if (row.current < 0 || row.state == rsUnchanged)
                row.current = row.original;
        }
        table.rows.push_back(row);
    }
    // With no UpdatesJournal the save point is 0 and the journal stays empty. Journal entries
    // missing RowID or ChangeNumber get 4294967295 for them, and a missing TabID becomes -1.
    const QJsonObject journal = manager.value(QLatin1String("UpdatesJournal")).toObject();
    p.savePoint = uint32_t(intOf(journal, "SavePoint", 0));
    for (const QJsonValue &c : journal.value(QLatin1String("Changes")).toArray()) {
        const QJsonObject o = c.toObject();
        JournalEntry e;
        e.tabId = intOf(o, "TabID", -1);
        e.rowId = uint32_t(o.value(QLatin1String("RowID")).toDouble(4294967295.0));
        e.changeNumber = uint32_t(o.value(QLatin1String("ChangeNumber")).toDouble(4294967295.0));
        table.journal.push_back(e);
    }
    return table;
}
