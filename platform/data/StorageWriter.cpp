/*
 * Drives a StorageSink through one dataset. walkDataTable emits the manager object, then a single
 * table with its properties, columns and rows, then the relation list and the updates journal.
 * Each property is written only when it differs from its default. The store-item bits choose what
 * is included: metadata needs siMeta, rows need siData or siDelta, and the journal needs siDelta
 * with the updates registry on. Every beginObject is paired with an endObject. decimalDigits and
 * decimalText turn a double into plain decimal digits.
 */
#include "platform/data/StorageWriter.h"

#include "platform/data/Exceptions.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {
using Style = StorageSink::Style;

// These helpers leave a property out when it equals the default passed at the call, so each call's
// default decides what is omitted.
void boolProp(StorageSink &sink, const char *name, bool value, bool defaultValue)
{
    if (value != defaultValue)
        sink.boolean(name, value);
}

void intProp(StorageSink &sink, const char *name, int32_t value, int32_t defaultValue)
{
    if (value != defaultValue)
        sink.integer(name, value);
}

void longProp(StorageSink &sink, const char *name, uint32_t value, uint32_t defaultValue)
{
    if (value != defaultValue)
        sink.longWord(name, value);
}

void stringProp(StorageSink &sink, const char *name, const QString &value)
{
    if (!value.isEmpty())
        sink.string(name, value);
}

// Indexed by bit ordinal in enum order, with the same texts as the attribute and option name
// tables in StorageTypes.cpp.
const char *const kAttributeProps[kDataAttributeCount] = {
    "Searchable", "AllowNull", "FixedLen",   "BlobData", "ReadOnly", "AutoInc", "ROWID", "Default",
    "RowVersion", "Internal",  "Calculated", "Volatile", "Unnamed",  "Virtual", "Base",  "Expr"};
const char *const kOptionProps[kDataOptionCount] = {"OAllowNull", "OUnique", "OReadOnly",        "OInUpdate",
                                                    "OInWhere",   "OInKey",  "OAfterInsChanged", "OAfterUpdChanged"};

void walkColumn(const DataColumn &c, StorageSink &sink)
{
    sink.beginObject("Column", Style::Object);
    // The name is left out when empty or when it equals the default "Column".
    if (!c.name.isEmpty() && c.name != QLatin1String("Column"))
        sink.string("Name", c.name);
    stringProp(sink, "SourceName", c.sourceName);
    intProp(sink, "SourceID", c.sourceId, 0);
    if (c.dataType != dtUnknown)
        sink.enumeration("DataType", dataTypeName(c.dataType));
    intProp(sink, "Precision", c.precision, 0);
    intProp(sink, "Scale", c.scale, 0);
    intProp(sink, "Size", c.size, 0);
    // Each set attribute bit is written as its own true property, and clear bits are omitted:
    // attributes 0b10 write only AllowNull.
    for (int a = 0; a < kDataAttributeCount; ++a)
        if (c.attributes & (1u << a))
            sink.boolean(kAttributeProps[a], true);
    // AutoIncrement is written only when explicitly set and different from the AutoInc attribute
    // bit.
    if (c.autoIncrementSet && c.autoIncrement != c.hasAttribute(caAutoInc))
        sink.boolean("AutoIncrement", c.autoIncrement);
    // Seed and step default to 1, not 0.
    intProp(sink, "AutoIncrementSeed", c.autoIncrementSeed, 1);
    intProp(sink, "AutoIncrementStep", c.autoIncrementStep, 1);
    // The caption is omitted when it equals the name.
    if (!c.caption.isEmpty() && c.caption != c.name)
        sink.string("Caption", c.caption);
    stringProp(sink, "Expression", c.expression);
    for (int o = 0; o < kDataOptionCount; ++o)
        if (c.options & (1u << o))
            sink.boolean(kOptionProps[o], true);
    stringProp(sink, "OriginTabName", c.originTabName);
    stringProp(sink, "OriginColName", c.originColName);
    // SourceDataType is omitted when unknown or equal to DataType.
    if (c.sourceDataType != dtUnknown && c.sourceDataType != c.dataType)
        sink.enumeration("SourceDataType", dataTypeName(c.sourceDataType));
    intProp(sink, "SourcePrecision", c.sourcePrecision, 0);
    intProp(sink, "SourceScale", c.sourceScale, 0);
    intProp(sink, "SourceSize", c.sourceSize, 0);
    stringProp(sink, "SourceDataTypeName", c.sourceDataTypeName);
    stringProp(sink, "SourceDirectory", c.sourceDirectory);
    stringProp(sink, "SourceGenerator", c.sourceGenerator);
    sink.endObject();
}

// Ordinary columns first, then parent row references, then blobs and byte strings.
std::vector<int> valueOrder(const DataTable &table)
{
    // Three passes keep the column order within each group, and columns held as None never appear.
    // Example: columns Int32, Blob, ParentRowRef, WideString give the order 0, 3, 2, 1.
    std::vector<int> order;
    for (int pass = 0; pass < 3; ++pass)
        for (int c = 0; c < table.columnCount(); ++c) {
            const TFDDataType t = table.columns[c].dataType;
            const int group = t == dtParentRowRef ? 1 : isLateType(t) ? 2 : 0;
            if (group == pass && valueStorageOf(t) != ValueStorage::None)
                order.push_back(c);
        }
    return order;
}

// Writes one row version. slot selects which stored values are used, and null columns are skipped
// entirely rather than written as nulls.
void walkVersion(const DataTable &table, const std::vector<int> &order, const char *name, int slot, StorageSink &sink)
{
    sink.beginObject(name, Style::Object);
    for (int c : order)
        if (!table.isNull(c, slot))
            sink.value(table, c, slot);
    sink.endObject();
}

void walkRows(const DataTable &table, TFDStoreItems items, StorageSink &sink)
{
    const bool withData = items & storeItem(siData);
    const bool withDelta = items & storeItem(siDelta);
    const std::vector<int> order = valueOrder(table);
    sink.beginObject("RowList", Style::FlatList);
    for (const DataRow &row : table.rows) {
        const bool changed = row.state == rsInserted || row.state == rsModified || row.state == rsDeleted;
        // Without siData, unchanged rows are dropped so only changed rows remain, as with
        // kDeltaStoreItems.
        if (!withData && !changed)
            continue;
        // Without siDelta, deleted rows are left out.
        if (!withDelta && row.state == rsDeleted)
            continue;
        sink.beginObject("Row", Style::Object);
        // The all-ones RowID is the default and is omitted.
        longProp(sink, "RowID", row.rowId, 0xFFFFFFFFu);
        // Data-only form: the current values go under the name Original, with no RowState or
        // RowPriorState.
        if (!withDelta) {
            walkVersion(table, order, "Original", row.current, sink);
            sink.endObject();
            continue;
        }
        // With delta, RowState defaults to rsUnchanged and RowPriorState to rsDetached.
        if (row.state != rsUnchanged)
            sink.enumeration("RowState", rowStateName(row.state));
        if (row.priorState != rsDetached)
            sink.enumeration("RowPriorState", rowStateName(row.priorState));
        // A negative slot means that version is absent. Current is written only when it is a
        // different slot from Original, so a row whose current and original share a slot writes
        // its values once.
        if (row.original >= 0)
            walkVersion(table, order, "Original", row.original, sink);
        if (row.current >= 0 && row.current != row.original)
            walkVersion(table, order, "Current", row.current, sink);
        sink.endObject();
    }
    sink.endObject();
}
} // namespace

void walkDataTable(const DataTable &table, TFDStoreItems items, StorageSink &sink)
{
    const DataTableProperties &p = table.props;
    const bool meta = items & storeItem(siMeta);
    // Manager is always opened, because the table list nests inside it; only its properties depend
    // on siMeta.
    sink.beginObject("Manager", Style::Object);
    if (meta) {
        boolProp(sink, "CaseSensitive", p.managerCaseSensitive, true);
        boolProp(sink, "EnforceConstraints", p.managerEnforceConstraints, true);
        longProp(sink, "Locale", p.managerLocale, 0);
        boolProp(sink, "UpdatesRegistry", p.updatesRegistry, false);
        boolProp(sink, "Round2Scale", p.managerRound2Scale, false);
        boolProp(sink, "CheckPrecision", p.managerCheckPrecision, false);
        boolProp(sink, "StrsTrim2Len", p.managerStrsTrim2Len, false);
        boolProp(sink, "CheckNotNull", p.managerCheckNotNull, true);
        boolProp(sink, "CheckReadOnly", p.managerCheckReadOnly, true);
    }
    // The table list always holds exactly this one table.
    sink.beginObject("TableList", Style::TypedList);
    sink.beginObject("Table", Style::Object);
    if (!table.name.isEmpty() && table.name != QLatin1String("Table"))
        sink.string("Name", table.name);
    stringProp(sink, "SourceName", p.sourceName);
    intProp(sink, "SourceID", p.sourceId, 0);
    if (meta) {
        // TabID defaults to -1, unlike the other integer properties.
        intProp(sink, "TabID", p.tabId, -1);
        boolProp(sink, "CaseSensitive", p.caseSensitive, true);
        boolProp(sink, "EnforceConstraints", p.enforceConstraints, true);
        longProp(sink, "Locale", p.locale, 0);
        intProp(sink, "MinimumCapacity", p.minimumCapacity, 0);
        boolProp(sink, "Nested", p.nested, false);
        boolProp(sink, "Round2Scale", p.round2Scale, false);
        boolProp(sink, "CheckPrecision", p.checkPrecision, false);
        boolProp(sink, "StrsTrim2Len", p.strsTrim2Len, false);
        boolProp(sink, "CheckNotNull", p.checkNotNull, true);
        boolProp(sink, "CheckReadOnly", p.checkReadOnly, true);
        intProp(sink, "InlineDataSize", p.inlineDataSize, 1000);
        sink.beginObject("ColumnList", Style::TypedList);
        for (const DataColumn &c : table.columns)
            walkColumn(c, sink);
        sink.endObject();
        // The constraint and view lists are always written empty when metadata is included.
        sink.beginObject("ConstraintList", Style::TypedList);
        sink.endObject();
        sink.beginObject("ViewList", Style::TypedList);
        sink.endObject();
    }
    if (items & (storeItem(siData) | storeItem(siDelta)))
        walkRows(table, items, sink);
    sink.endObject(); // Table
    sink.endObject(); // TableList
    if (meta) {
        sink.beginObject("RelationList", Style::TypedList);
        sink.endObject();
    }
    // The journal needs updatesRegistry and siDelta. Each change omits a TabID of -1 and an
    // all-ones RowID or ChangeNumber.
    if (p.updatesRegistry && (items & storeItem(siDelta))) {
        sink.beginObject("UpdatesJournal", Style::Object);
        longProp(sink, "SavePoint", p.savePoint, 0);
        sink.beginObject("Changes", Style::FlatList);
        for (const JournalEntry &e : table.journal) {
            sink.beginObject("Change", Style::Object);
            intProp(sink, "TabID", e.tabId, -1);
            longProp(sink, "RowID", e.rowId, 0xFFFFFFFFu);
            longProp(sink, "ChangeNumber", e.changeNumber, 0xFFFFFFFFu);
            sink.endObject();
        }
        sink.endObject();
        sink.endObject();
    }
    sink.endObject(); // Manager
}

DecimalDigits decimalDigits(double value)
{
    DecimalDigits d;
    if (!std::isfinite(value))
        throw EStorageError(QStringLiteral("Valor decimal inválido: %1").arg(value));
    // Zero, including -0.0, never gets a minus sign.
    d.negative = std::signbit(value) && value != 0;
    char buf[40];
    // to_chars in scientific form with no precision gives the shortest digits that read back to
    // the same double. For example, 1234.5 becomes "1.2345e+03".
    const auto r = std::to_chars(buf, buf + sizeof buf, std::abs(value), std::chars_format::scientific);
    // "d[.ddd]e±XX"
    const char *e = std::find(buf, r.ptr, 'e');
    char mantissa[24];
    int n = 0;
    // The point is dropped, leaving only the digits: 12345 for 1234.5.
    for (const char *p = buf; p < e; ++p)
        if (*p != '.')
            mantissa[n++] = *p;
    int exponent = 0;
    // The '+' sign is skipped because from_chars parses a leading '-' but not '+'.
    std::from_chars(e + 1 + (e[1] == '+'), r.ptr, exponent);
    // Trailing zeros are trimmed, but at least one digit always remains.
    while (n > 1 && mantissa[n - 1] == '0')
        --n;
    if (value == 0) {
        d.digits[0] = '0';
        d.count = 1;
        return d;
    }
    // value = 0.mantissa × 10^(exponent+1)
    const int intDigits = exponent + 1;
    // Whole numbers are padded with zeros: 1.5e3 gives mantissa 15 and intDigits 4, so digits 1500
    // with scale 0. More than 64 digits throws.
    if (intDigits >= n) { // whole number
        if (intDigits > 64)
            throw EStorageError(QStringLiteral("Valor decimal fora do limite: %1").arg(value));
        std::memcpy(d.digits, mantissa, size_t(n));
        std::memset(d.digits + n, '0', size_t(intDigits - n));
        d.count = intDigits;
        d.scale = 0;
    } else if (intDigits > 0) {
        std::memcpy(d.digits, mantissa, size_t(n));
        d.count = n;
        d.scale = n - intDigits;
    } else {
        // 0.0012 is 1.2e-03, so intDigits is -2 and zeros is 2. That gives digits 0012, count 4
        // and scale 4; more than 63 digits throws.
        const int zeros = -intDigits;
        if (zeros + n > 63)
            throw EStorageError(QStringLiteral("Valor decimal fora do limite: %1").arg(value));
        std::memset(d.digits, '0', size_t(zeros));
        std::memcpy(d.digits + zeros, mantissa, size_t(n));
        d.count = zeros + n;
        d.scale = d.count;
    }
    return d;
}

QByteArray decimalText(double value)
{
    const DecimalDigits d = decimalDigits(value);
    QByteArray text;
    if (d.negative)
        text += '-';
    // With count 4 and scale 4, intCount is 0, so "0" is written before the point: "0.0012".
    // 1234.5 gives "1234.5", and 1500 gives "1500" with no point because its scale is 0.
    const int intCount = d.count - d.scale;
    if (intCount <= 0)
        text += '0';
    else
        text.append(d.digits, intCount);
    if (d.scale > 0) {
        text += '.';
        text.append(d.digits + std::max(intCount, 0), d.scale);
    }
    return text;
}
