/*
 * Implements an in-memory dataset over a DataTable: TField objects name columns and convert their
 * values, while TFDMemTable keeps a cursor over a sorted view of row indexes, an edit buffer and
 * an optional change journal. Values live in version slots; editing writes into a fresh slot that
 * Post attaches to a row or Cancel abandons, so a row's values change only at Post. Calculated
 * fields live in a second DataTable with one slot per row, refilled by OnCalcFields. Open must run
 * before values are read or edited, and fields can be declared only while the table is closed.
 * Observers receive 1-based record numbers for view changes and for the cursor position.
 */
#include "platform/data/FDMemTable.h"

#include "platform/data/Exceptions.h"
#include "util/DataHoraTerminal.h"

#include <algorithm>
#include <numeric>
#include <cmath>

namespace {
struct TypeMap
{
    TFieldType field;
    TFDDataType storage;
};

// Midnight is taken as a date with no time, so a date-only value shows without a time part.
QString dateTimeText(const QDateTime &dt)
{
    if (dt.time() == QTime(0, 0))
        return DataHoraTerminal::Data(dt);
    return DataHoraTerminal::DataHora(dt);
}

// Reads the terminal's date format; an unreadable text throws with the text quoted instead of
// returning an invalid date.
QDateTime parseDateTime(const QString &text)
{
    const QDateTime dt = DataHoraTerminal::Ler(text);
    if (!dt.isValid())
        throw Exception(QStringLiteral("'%1' não é uma data e hora válida").arg(text));
    return dt;
}
} // namespace

// ---- type mapping ------------------------------------------------------------------------

TFDDataType storageTypeOf(TFieldType type)
{
    // Maps a declared field type to the storage type used when a table is built from its fields;
    // ftUnknown and any unmapped value give dtUnknown.
    switch (type) {
    case ftString: return dtAnsiString;
    case ftWideString: return dtWideString;
    case ftMemo: return dtMemo;
    case ftWideMemo: return dtWideMemo;
    case ftSmallint: return dtInt16;
    case ftInteger: return dtInt32;
    case ftLargeint: return dtInt64;
    case ftWord: return dtUInt16;
    case ftBoolean: return dtBoolean;
    case ftFloat: return dtDouble;
    case ftCurrency: return dtCurrency;
    case ftBCD: return dtBCD;
    case ftFMTBcd: return dtFmtBCD;
    case ftDate: return dtDate;
    case ftTime: return dtTime;
    case ftDateTime: return dtDateTime;
    case ftTimeStamp: return dtDateTimeStamp;
    case ftBlob: return dtBlob;
    case ftGuid: return dtGUID;
    case ftUnknown: break;
    }
    return dtUnknown;
}

// Not the inverse of storageTypeOf: several storage types share one field type, so a dtByte column
// loaded from a stream gives ftSmallint, which storageTypeOf would turn into dtInt16.
TFieldType fieldTypeOf(TFDDataType type)
{
    switch (type) {
    case dtBoolean: return ftBoolean;
    case dtSByte:
    case dtByte:
    case dtInt16: return ftSmallint;
    case dtUInt16: return ftWord;
    case dtInt32:
    case dtUInt32:
    case dtParentRowRef: return ftInteger;
    case dtInt64:
    case dtUInt64: return ftLargeint;
    case dtSingle:
    case dtDouble:
    case dtExtended: return ftFloat;
    case dtCurrency: return ftCurrency;
    case dtBCD: return ftBCD;
    case dtFmtBCD: return ftFMTBcd;
    case dtDateTime: return ftDateTime;
    case dtDateTimeStamp: return ftTimeStamp;
    case dtDate: return ftDate;
    case dtTime: return ftTime;
    case dtAnsiString: return ftString;
    case dtWideString: return ftWideString;
    case dtMemo:
    case dtHMemo: return ftMemo;
    case dtWideMemo:
    case dtWideHMemo:
    case dtXML: return ftWideMemo;
    case dtGUID: return ftGuid;
    case dtByteString:
    case dtBlob:
    case dtHBlob:
    case dtHBFile: return ftBlob;
    default: return ftUnknown;
    }
}

QString fieldTypeName(TFieldType type)
{
    // Indexed directly by the enum value, so the entries must stay in the order of TFieldType's
    // enumerators.
    static const char *const names[] = {"ftUnknown",  "ftString",   "ftWideString", "ftMemo",   "ftWideMemo",
                                        "ftSmallint", "ftInteger",  "ftLargeint",   "ftWord",   "ftBoolean",
                                        "ftFloat",    "ftCurrency", "ftBCD",        "ftFMTBcd", "ftDate",
                                        "ftTime",     "ftDateTime", "ftTimeStamp",  "ftBlob",   "ftGuid"};
    return QString::fromLatin1(names[type]);
}

// ---- TField ------------------------------------------------------------------------------

TField::TField(TFDMemTable *table, const QString &name, TFieldType type, TFieldKind kind)
    : m_table(table), m_name(name), m_type(type), m_kind(kind)
{ }

// Setters return the field so declarations chain, as in
// AddField(...).SetSize(10).SetRequired(true); they only record the value, which takes effect when
// Open builds or binds columns.
TField &TField::SetSize(int size)
{
    m_size = size;
    return *this;
}
TField &TField::SetPrecision(int precision, int scale)
{
    m_precision = precision;
    m_scale = scale;
    return *this;
}
TField &TField::SetRequired(bool required)
{
    m_required = required;
    return *this;
}
TField &TField::SetProviderFlags(TProviderFlags flags)
{
    m_flags = flags;
    return *this;
}

TField &TField::SetOrigin(const QString &originTable, const QString &originColumn)
{
    m_originTable = originTable;
    m_originColumn = originColumn;
    return *this;
}

// Reads through the table's current slots: the edit buffer in edit or insert mode, the row being
// calculated inside OnCalcFields, otherwise the cursor row's current version; NULL when closed or
// with no row.
QVariant TField::Value() const { return m_table->readValue(*this, m_table->currentSlot(), m_table->currentCalcSlot()); }

bool TField::IsNull() const { return Value().isNull(); }

QString TField::AsString() const { return displayText(Value()); }

// Formats a value as the terminal shows it: doubles in the shortest form that reads back exactly,
// so 0.1 stays 0.1, booleans as True or False, byte arrays as upper-case hex, NULL as an empty
// string.
QString displayText(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::UnknownType: return QString();
    case QMetaType::Double: return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QDateTime: return dateTimeText(v.toDateTime());
    case QMetaType::QDate: return DataHoraTerminal::Data(v.toDate());
    case QMetaType::QTime: return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    case QMetaType::QByteArray: return QString::fromLatin1(v.toByteArray().toHex().toUpper());
    default: return v.toString();
    }
}

// NULL reads as 0. Text is tried with a dot first, then with the comma taken as the decimal point,
// so both "1.25" and "1,25" give 1.25, while "1.234,5" becomes "1.234.5" and throws.
double TField::AsFloat() const
{
    const QVariant v = Value();
    if (v.isNull())
        return 0;
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        QString text = v.toString().trimmed();
        double d = text.toDouble(&ok);
        if (!ok)
            d = text.replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        if (!ok)
            throw Exception(QStringLiteral("'%1' is not a valid floating point value").arg(v.toString()));
        return d;
    }
    // Converts to the platform's day count: 1970-01-01 is 62135683200000 ms, that is day 719163,
    // and less 693594 gives 25569; the fraction carries the time of day.
    if (v.typeId() == QMetaType::QDateTime)
        return StorageTime::toDateTimeMs(v.toDateTime()) / 86400000.0 - 693594; // days since 1899-12-30
    return v.toDouble();
}

// 64-bit integers and booleans convert exactly; anything else goes through AsFloat and is rounded
// half away from zero, so 2.5 gives 3 and -2.5 gives -3. Values that are not finite or lie beyond
// about 9.2e18 either way throw before llround is reached.
qint64 TField::AsLargeInt() const
{
    const QVariant v = Value();
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Bool)
        return v.toLongLong();
    const double d = AsFloat();
    if (!std::isfinite(d) || std::abs(d) > 9.2e18)
        throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(AsString()));
    return std::llround(d);
}

// Narrows AsLargeInt to 32 bits, throwing rather than wrapping, so 3000000000 throws.
int TField::AsInteger() const
{
    const qint64 v = AsLargeInt();
    if (v < INT32_MIN || v > INT32_MAX)
        throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(v));
    return int(v);
}

// NULL is false. Text is true only for "True" or "S" in any case, or exactly "1"; any other text,
// "2" included, is false. Other values are true when nonzero.
bool TField::AsBoolean() const
{
    const QVariant v = Value();
    if (v.isNull())
        return false;
    if (v.typeId() == QMetaType::QString) {
        const QString t = v.toString().trimmed();
        return t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || t == QLatin1String("1") ||
            t.compare(QLatin1String("S"), Qt::CaseInsensitive) == 0;
    }
    return v.toDouble() != 0;
}

// A date alone gets midnight and a time alone gets the day 1899-12-30; numbers count days from
// that day, as AsFloat produces them, so 25569.5 gives 1970-01-01 12:00.
QDateTime TField::AsDateTime() const
{
    const QVariant v = Value();
    switch (v.typeId()) {
    case QMetaType::UnknownType: return QDateTime();
    case QMetaType::QDateTime: return v.toDateTime();
    case QMetaType::QDate: return QDateTime(v.toDate(), QTime(0, 0));
    case QMetaType::QTime: return QDateTime(QDate(1899, 12, 30), v.toTime());
    case QMetaType::QString: return parseDateTime(v.toString());
    default: // days since 1899-12-30, as the platform counts
        return StorageTime::fromDateTimeMs((v.toDouble() + 693594) * 86400000.0);
    }
}

// Text gives its UTF-8 bytes; other types go through QVariant's byte array conversion.
QByteArray TField::AsBytes() const
{
    const QVariant v = Value();
    return v.typeId() == QMetaType::QString ? v.toString().toUtf8() : v.toByteArray();
}

void TField::SetValue(const QVariant &value) { m_table->writeValue(*this, value); }
void TField::SetAsString(const QString &value)
{
    // Dates and decimal numbers typed as the terminal shows them ("01/05/2024", "1,25").
    const QString text = value.trimmed();
    const bool decimal = m_type == ftFloat || m_type == ftCurrency || m_type == ftBCD || m_type == ftFMTBcd;
    // Date types are parsed here so a typed text follows the terminal's format; an empty text
    // falls through and is stored as given.
    if ((m_type == ftDateTime || m_type == ftDate || m_type == ftTimeStamp) && !text.isEmpty()) {
        SetValue(parseDateTime(text));
    } else if (decimal && text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('.'))) {
        bool ok = false;
        const double number = QString(text).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        if (!ok)
            throw Exception(QStringLiteral("'%1' is not a valid floating point value").arg(value));
        SetValue(number);
    } else {
        SetValue(value);
    }
}
void TField::SetAsFloat(double value) { SetValue(value); }
void TField::SetAsInteger(qint64 value) { SetValue(qlonglong(value)); }
void TField::SetAsBoolean(bool value) { SetValue(value); }
void TField::SetAsDateTime(const QDateTime &value) { SetValue(value); }
// Clearing stores NULL through the same path as any write, so it also needs edit or insert mode.
void TField::Clear() { SetValue(QVariant()); }

// ---- TFDMemTable: fields and opening -----------------------------------------------------

TFDMemTable::TFDMemTable(const QString &name) : m_name(name) { }

// Detaches observers that outlive the table, so their destructors do not call RemoveObserver on a
// freed table.
TFDMemTable::~TFDMemTable()
{
    for (TableObserver *observer : m_observers)
        observer->m_observed = nullptr;
}

// Unregisters from a table that still exists; the table clears m_observed when it is destroyed
// first.
TableObserver::~TableObserver()
{
    if (m_observed)
        m_observed->RemoveObserver(this);
}

// Fields are declared on a closed table. The first declared field drops fields that were built
// from loaded columns, so a declared list replaces them rather than adding to them. Names must be
// unique regardless of case.
TField &TFDMemTable::AddField(const QString &name, TFieldType type, int size)
{
    if (Active())
        throw Exception(QStringLiteral("Cannot perform this operation on an open dataset"));
    if (m_defaultFields) {
        m_fields.clear();
        m_defaultFields = false;
    }
    if (FindField(name))
        throw Exception(QStringLiteral("Duplicate field name '%1'").arg(name));
    m_fields.push_back(std::unique_ptr<TField>(new TField(this, name, type, fkData)));
    m_fields.back()->m_size = size;
    m_fields.back()->m_index = FieldCount() - 1;
    return *m_fields.back();
}

// Declared like a data field, then marked calculated; a kind other than fkData is kept as given.
TField &TFDMemTable::AddCalcField(const QString &name, TFieldType type, int size, TFieldKind kind)
{
    TField &field = AddField(name, type, size);
    field.m_kind = kind == fkData ? fkCalculated : kind;
    return field;
}

// Linear, case-insensitive search in declaration order; the first match wins.
TField *TFDMemTable::FindField(QStringView name) const
{
    for (const auto &field : m_fields)
        if (field->m_name.compare(name, Qt::CaseInsensitive) == 0)
            return field.get();
    return nullptr;
}

TField &TFDMemTable::FieldByName(QStringView name) const
{
    TField *field = FindField(name);
    if (!field)
        throw Exception(QStringLiteral("%1: Field '%2' not found").arg(m_name, name.toString()));
    return *field;
}

// Closes first, which drops the current rows, then takes the new data; the table stays closed
// until Open binds fields to it.
void TFDMemTable::LoadData(DataTable data)
{
    Close();
    m_data = std::move(data);
}

// Builds an empty structure from the declared data fields, skipping calculated ones. Size is kept
// only for texts and blobs, and BCD columns get precision 38 when none was set. A required field
// is written as a column that does not allow NULL.
void TFDMemTable::buildDataFromFields()
{
    DataTable data;
    data.name = m_name;
    for (const auto &field : m_fields) {
        if (field->IsCalculated())
            continue;
        DataColumn column;
        column.name = field->m_name;
        column.dataType = storageTypeOf(field->m_type);
        if (isWideTextType(column.dataType) || isAnsiTextType(column.dataType) || column.dataType == dtBlob)
            column.size = field->m_size;
        if (column.dataType == dtBCD || column.dataType == dtFmtBCD) {
            column.precision = field->m_precision > 0 ? field->m_precision : 38;
            column.scale = field->m_scale;
        }
        column.setAttribute(caSearchable, !isBlobType(column.dataType));
        column.setAttribute(caAllowNull, !field->m_required);
        column.setAttribute(caBlobData, isBlobType(column.dataType));
        column.setAttribute(caBase, true);
        column.setOption(coAllowNull, !field->m_required);
        data.addColumn(column);
    }
    m_data = std::move(data);
}

// With no declared fields, or with fields built by an earlier load, one field is made per column
// and marked default so that Close or AddField can drop it. Otherwise each declared data field
// must find a column of its name, and calculated fields get columns in m_calc, numbered within
// that table.
void TFDMemTable::bindFields()
{
    if (m_fields.empty() || m_defaultFields) {
        m_fields.clear();
        for (int c = 0; c < m_data.columnCount(); ++c) {
            const DataColumn &column = m_data.columns[size_t(c)];
            auto field = std::unique_ptr<TField>(new TField(this, column.name, fieldTypeOf(column.dataType), fkData));
            field->m_size = column.size;
            field->m_precision = column.precision;
            field->m_scale = column.scale;
            field->m_required = !column.hasAttribute(caAllowNull);
            field->m_flags = (column.hasOption(coInUpdate) ? pfInUpdate : 0) |
                (column.hasOption(coInWhere) ? pfInWhere : 0) | (column.hasOption(coInKey) ? pfInKey : 0);
            field->m_index = int(m_fields.size());
            field->m_column = c;
            m_fields.push_back(std::move(field));
        }
        m_defaultFields = true;
        return;
    }
    // Calculated columns are rebuilt on every bind so that their indexes match the current field
    // list.
    m_calc = DataTable();
    for (const auto &field : m_fields) {
        if (field->IsCalculated()) {
            DataColumn column;
            column.name = field->m_name;
            column.dataType = storageTypeOf(field->m_type);
            field->m_column = m_calc.addColumn(column);
            continue;
        }
        const int c = m_data.findColumn(field->m_name);
        if (c < 0)
            throw Exception(QStringLiteral("%1: Field '%2' not found").arg(m_name, field->m_name));
        field->m_column = c;
        // The declared update roles and origin travel with the change set.
        DataColumn &column = m_data.columns[size_t(c)];
        // Each Open overwrites the column's update roles with the field's flags, so roles read
        // from a stream give way to the declared ones.
        column.setOption(coInUpdate, field->m_flags & pfInUpdate);
        column.setOption(coInWhere, field->m_flags & pfInWhere);
        column.setOption(coInKey, field->m_flags & pfInKey);
        if (!field->m_originTable.isEmpty())
            column.originTabName = field->m_originTable;
        if (!field->m_originColumn.isEmpty())
            column.originColName = field->m_originColumn;
    }
}

// Order matters: columns must exist before fields bind, fields before sort keys resolve, calc
// slots before OnCalcFields runs, and the view before the cursor is placed. Opening a table that
// is already open does nothing.
void TFDMemTable::Open()
{
    if (Active())
        return;
    // With no loaded structure the declared fields make an empty table; a table with neither
    // throws.
    if (m_data.columnCount() == 0) {
        if (m_fields.empty())
            throw Exception(QStringLiteral("%1: Cannot open a dataset without fields").arg(m_name));
        buildDataFromFields();
    }
    bindFields();
    m_data.name = m_name;
    // Row ids name rows in the change log: they must be distinct and leave room for new rows.
    m_nextRowId = 0;
    // Example: ids 1, 3, 3 contain a duplicate, so the rows become 0, 1, 2 and the next id is 3;
    // ids 0 and 5 are kept and the next id is 6.
    bool renumber = false;
    {
        std::vector<uint32_t> ids;
        ids.reserve(m_data.rows.size());
        for (const DataRow &row : m_data.rows)
            ids.push_back(row.rowId);
        std::sort(ids.begin(), ids.end());
        // An id at or above 0x7FFFFFFF also forces renumbering, leaving room for the ids of new
        // rows.
        renumber =
            std::adjacent_find(ids.begin(), ids.end()) != ids.end() || (!ids.empty() && ids.back() >= 0x7FFFFFFFu);
        m_nextRowId = ids.empty() ? 0 : ids.back() + 1;
    }
    if (renumber) {
        m_nextRowId = 0;
        for (DataRow &row : m_data.rows)
            row.rowId = m_nextRowId++;
        // Journal entries name rows by their old ids, so they are dropped along with the
        // renumbering.
        m_data.journal.clear();
    }
    m_state = dsBrowse;
    resolveSortKeys();
    // Each row gets its own calculated-values slot, kept parallel to m_data.rows.
    m_rowCalcSlot.assign(m_data.rows.size(), -1);
    for (int &slot : m_rowCalcSlot)
        slot = m_calc.newSlot();
    calculateAll();
    rebuildView(-1);
    m_position = m_view.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_view.empty();
    notifyReset();
    fire(AfterOpen);
    if (!m_view.empty())
        fire(AfterScroll);
}

// On a closed table only the rows are dropped, keeping the loaded structure for a later Open. On
// an open one the edit buffer, view and calculated values go as well, and fields made from the
// columns are discarded.
void TFDMemTable::Close()
{
    if (!Active()) {
        m_data.clearRows();
        return;
    }
    m_state = dsInactive;
    m_data.clearRows();
    m_calc.clearRows();
    m_rowCalcSlot.clear();
    m_view.clear();
    m_position = -1;
    m_eof = m_bof = true;
    m_editSlot = m_editCalcSlot = m_editRow = -1;
    if (m_defaultFields)
        m_fields.clear(); // made from the loaded columns; the next load makes its own
    m_defaultFields = false;
    notifyReset();
    fire(AfterClose);
}

void TFDMemTable::requireActive() const
{
    if (!Active())
        throw Exception(QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(m_name));
}

void TFDMemTable::requireNotEmpty() const
{
    if (m_view.empty())
        throw Exception(QStringLiteral("%1: Cannot perform this operation on an empty dataset").arg(m_name));
}

// ---- reading and writing values ----------------------------------------------------------

int TFDMemTable::currentRow() const
{
    // Inside OnCalcFields the row being calculated is current, so field reads and writes reach
    // that row and not the cursor row.
    if (m_state == dsCalcFields)
        return m_calcRow;
    if (m_position < 0 || m_position >= int(m_view.size()))
        return -1;
    return m_view[size_t(m_position)];
}

int TFDMemTable::currentSlot() const
{
    // In edit or insert mode values come from the edit buffer, which no row references yet.
    if (m_state == dsEdit || m_state == dsInsert)
        return m_editSlot;
    const int row = currentRow();
    return row < 0 ? -1 : m_data.rows[size_t(row)].current;
}

int TFDMemTable::currentCalcSlot() const
{
    if (m_state == dsEdit || m_state == dsInsert)
        return m_editCalcSlot;
    const int row = currentRow();
    return row < 0 ? -1 : m_rowCalcSlot[size_t(row)];
}

// Returns NULL for a closed table, an unbound field or a missing slot; calculated fields read
// m_calc, all others m_data.
QVariant TFDMemTable::readValue(const TField &field, int dataSlot, int calcSlot) const
{
    if (!Active() || field.m_column < 0)
        return QVariant();
    if (field.IsCalculated())
        return calcSlot < 0 ? QVariant() : m_calc.variantValue(field.m_column, calcSlot);
    return dataSlot < 0 ? QVariant() : m_data.variantValue(field.m_column, dataSlot);
}

void TFDMemTable::writeValue(const TField &field, const QVariant &value)
{
    requireActive();
    // Calculated fields can be written wherever a calc slot is current outside browse mode, which
    // includes OnCalcFields; data fields only in edit or insert mode, and they write the edit
    // buffer.
    if (field.IsCalculated()) {
        const int slot = currentCalcSlot();
        if (m_state == dsBrowse || slot < 0)
            throw Exception(QStringLiteral("%1: Dataset not in edit or insert mode").arg(m_name));
        m_calc.setVariant(field.m_column, slot, value);
        return;
    }
    if (m_state != dsEdit && m_state != dsInsert)
        throw Exception(QStringLiteral("%1: Dataset not in edit or insert mode").arg(m_name));
    // With size 5, "abcdefg" is stored as "abcde".
    QVariant v = value;
    // Texts longer than the declared size are cut, as the field would hold them.
    if (field.m_size > 0 && v.typeId() == QMetaType::QString &&
        (field.m_type == ftString || field.m_type == ftWideString))
        v = v.toString().left(field.m_size);
    m_data.setVariant(field.m_column, m_editSlot, v);
    // Observers get RecNo, which is 0 while inserting.
    for (TableObserver *o : m_observers)
        o->rowChanged(RecNo());
}

QString TFDMemTable::RecordText(int recNo, int fieldIndex) const { return displayText(RecordValue(recNo, fieldIndex)); }

// recNo is 1-based in view order, and out of range gives NULL. Only the row being edited shows the
// edit buffer; a record being inserted is not in the view yet.
QVariant TFDMemTable::RecordValue(int recNo, int fieldIndex) const
{
    if (recNo < 1 || recNo > int(m_view.size()) || fieldIndex < 0 || fieldIndex >= FieldCount())
        return QVariant();
    const int row = m_view[size_t(recNo - 1)];
    const bool editing = (m_state == dsEdit) && row == m_editRow;
    return readValue(*m_fields[size_t(fieldIndex)], editing ? m_editSlot : m_data.rows[size_t(row)].current,
                     editing ? m_editCalcSlot : m_rowCalcSlot[size_t(row)]);
}

// Runs OnCalcFields for one table row with the state switched to dsCalcFields. Fields of kind
// fkCalculated are set to NULL first so the handler starts from empty values; other fields in
// m_calc keep theirs. The state and row are restored even when the handler throws.
void TFDMemTable::calculate(int rowIndex)
{
    // With no handler or no calculated columns nothing runs, and calc slots stay NULL.
    if (!OnCalcFields || m_calc.columnCount() == 0)
        return;
    const TDataSetState saved = m_state;
    const int savedRow = m_calcRow;
    m_state = dsCalcFields;
    m_calcRow = rowIndex;
    const int slot = m_rowCalcSlot[size_t(rowIndex)];
    for (const auto &field : m_fields)
        if (field->m_kind == fkCalculated)
            m_calc.setNull(field->m_column, slot);
    try {
        OnCalcFields(*this);
    } catch (...) {
        m_state = saved;
        m_calcRow = savedRow;
        throw;
    }
    m_state = saved;
    m_calcRow = savedRow;
}

void TFDMemTable::calculateAll()
{
    for (int i = 0; i < int(m_data.rows.size()); ++i)
        calculate(i);
}

// ---- view, index, cursor -----------------------------------------------------------------

void TFDMemTable::SetIndexFieldNames(const QString &fields)
{
    // Setting field names directly forgets the index name; the current row stays current after the
    // re-sort.
    m_indexFieldNames = fields;
    m_indexName.clear();
    if (Active()) {
        const int row = currentRow();
        resolveSortKeys();
        rebuildView(row);
        notifyReset();
    }
}

void TFDMemTable::AddIndex(const QString &name, const QString &fields, const QString &descFields)
{
    m_indexes.push_back({name, fields, descFields});
}

// An empty name clears the order. Fields listed in descFields get ":D", so fields "A;B" with
// descending fields "b" give "A;B:D". The name is stored after SetIndexFieldNames, which clears
// it.
void TFDMemTable::SetIndexName(const QString &name)
{
    auto it = std::find_if(m_indexes.begin(), m_indexes.end(),
                           [&](const IndexDef &d) { return d.name.compare(name, Qt::CaseInsensitive) == 0; });
    if (!name.isEmpty() && it == m_indexes.end())
        throw Exception(QStringLiteral("%1: Index '%2' not found").arg(m_name, name));
    QString fields;
    if (it != m_indexes.end()) {
        const QStringList desc = it->descFields.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (const QString &f : it->fields.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const bool isDesc = std::any_of(desc.begin(), desc.end(), [&](const QString &d) {
                return d.trimmed().compare(f.trimmed(), Qt::CaseInsensitive) == 0;
            });
            fields += (fields.isEmpty() ? QString() : QStringLiteral(";")) + f.trimmed() +
                (isDesc ? QStringLiteral(":D") : QString());
        }
    }
    SetIndexFieldNames(fields);
    m_indexName = name;
}

// Each part is "name" or "name:options": D for descending, N for case-insensitive text, in either
// order or case. An unknown field name throws.
void TFDMemTable::resolveSortKeys()
{
    m_sortKeys.clear();
    for (const QString &part : m_indexFieldNames.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList pieces = part.trimmed().split(QLatin1Char(':'));
        const QString options = pieces.value(1).toUpper();
        const TField &field = FieldByName(pieces.first().trimmed());
        m_sortKeys.push_back({field.m_index, options.contains(QLatin1Char('D')), options.contains(QLatin1Char('N'))});
    }
}

// Compares two table rows on the sort keys using each row's current version, and a descending key
// negates the result. Fields without a column are skipped.
int TFDMemTable::compareRows(int rowA, int rowB) const
{
    ++m_work.rowComparisons;
    for (const SortKey &key : m_sortKeys) {
        const TField &field = *m_fields[size_t(key.field)];
        if (field.m_column < 0)
            continue;
        const int result = field.IsCalculated()
            ? m_calc.compareValues(field.m_column, m_rowCalcSlot[size_t(rowA)], m_rowCalcSlot[size_t(rowB)], key.noCase)
            : m_data.compareValues(field.m_column, m_data.rows[size_t(rowA)].current, m_data.rows[size_t(rowB)].current,
                                   key.noCase);
        if (result != 0)
            return key.descending ? -result : result;
    }
    return 0;
}

// The view is in index order and, among equal keys, in table order: the order a stable
// sort of the table gives, kept by placing each posted row rather than sorting again.
bool TFDMemTable::viewLess(int rowA, int rowB) const
{
    // Ties fall back to the table index, so no two rows compare equal and a binary search finds
    // exactly one place.
    if (!m_sortKeys.empty()) {
        const int result = compareRows(rowA, rowB);
        if (result != 0)
            return result < 0;
    }
    return rowA < rowB;
}

// The binary search needs the view already ordered by viewLess. Observers hear of the insertion
// before and after it, with the 1-based position.
int TFDMemTable::placeInView(int rowIndex)
{
    const auto at = std::lower_bound(m_view.begin(), m_view.end(), rowIndex,
                                     [this](int inView, int row) { return viewLess(inView, row); });
    const int position = int(at - m_view.begin());
    notifyRow(&TableObserver::rowInserting, position);
    m_view.insert(m_view.begin() + position, rowIndex);
    notifyRow(&TableObserver::rowInserted, position);
    return position;
}

void TFDMemTable::removeFromView(int position)
{
    notifyRow(&TableObserver::rowRemoving, position);
    m_view.erase(m_view.begin() + position);
    notifyRow(&TableObserver::rowRemoved, position);
}

// True when the row still sits strictly between its neighbours, so an edited row can stay where it
// is.
bool TFDMemTable::fitsInView(int position) const
{
    const int row = m_view[size_t(position)];
    return (position == 0 || viewLess(m_view[size_t(position - 1)], row)) &&
        (position + 1 == int(m_view.size()) || viewLess(row, m_view[size_t(position + 1)]));
}

// Deleted rows stay in the table until committed but never appear in the view. Stable sorting
// keeps table order among equal keys, the order viewLess gives, so later placeInView calls agree
// with this sort. The cursor follows keepRow when that row is visible; otherwise the old position
// is clamped.
void TFDMemTable::rebuildView(int keepRow)
{
    ++m_work.rebuilds;
    m_view.clear();
    m_view.reserve(m_data.rows.size());
    for (int i = 0; i < int(m_data.rows.size()); ++i)
        if (m_data.rows[size_t(i)].state != rsDeleted)
            m_view.push_back(i);
    if (!m_sortKeys.empty())
        std::stable_sort(m_view.begin(), m_view.end(), [this](int a, int b) { return compareRows(a, b) < 0; });
    if (keepRow >= 0) {
        auto it = std::find(m_view.begin(), m_view.end(), keepRow);
        if (it != m_view.end()) {
            m_position = int(it - m_view.begin());
            return;
        }
    }
    m_position = m_view.empty() ? -1 : std::clamp(m_position, 0, int(m_view.size()) - 1);
}

int TFDMemTable::RecordCount() const { return Active() ? int(m_view.size()) : 0; }

// 1-based cursor position; 0 when closed, empty or inserting, since a new record has no place in
// the view yet.
int TFDMemTable::RecNo() const
{
    if (!Active() || m_view.empty())
        return 0;
    if (m_state == dsInsert)
        return 0;
    return m_position + 1;
}

// Navigation posts a pending edit first, so it can throw whatever Post or its handlers throw.
void TFDMemTable::checkBrowseMode()
{
    requireActive();
    if (m_state == dsEdit || m_state == dsInsert)
        Post();
}

// BeforeScroll and AfterScroll fire even when the position does not change; in an empty view the
// position is left as it is.
void TFDMemTable::moveTo(int position)
{
    fire(BeforeScroll);
    if (!m_view.empty())
        m_position = std::clamp(position, 0, int(m_view.size()) - 1);
    notifyCursor();
    fire(AfterScroll);
}

void TFDMemTable::First()
{
    checkBrowseMode();
    m_bof = true;
    m_eof = m_view.empty();
    moveTo(0);
}

void TFDMemTable::Last()
{
    checkBrowseMode();
    m_eof = true;
    m_bof = m_view.empty();
    moveTo(int(m_view.size()) - 1);
}

// At the last record the cursor stays and only EOF is set, still firing the scroll events.
void TFDMemTable::Next()
{
    checkBrowseMode();
    if (m_position + 1 < int(m_view.size())) {
        m_bof = m_eof = false;
        moveTo(m_position + 1);
    } else {
        m_eof = true;
        moveTo(m_position);
    }
}

void TFDMemTable::Prior()
{
    checkBrowseMode();
    if (m_position > 0) {
        m_bof = m_eof = false;
        moveTo(m_position - 1);
    } else {
        m_bof = true;
        moveTo(m_position);
    }
}

// recNo is 1-based; moveTo clamps values out of range.
void TFDMemTable::SetRecNo(int recNo)
{
    checkBrowseMode();
    if (m_view.empty())
        return;
    m_bof = m_eof = false;
    moveTo(recNo - 1);
}

// A row matches when every key matches, and NULL matches only NULL. Wide text is compared in place
// as UTF-16 code units, exactly and with case; other text is compared with the wanted value's
// text. Date-times accept a wanted text in the terminal format, and numbers accept a wanted text
// with a dot decimal point, so "1,5" never matches a number.
bool TFDMemTable::rowMatches(int rowIndex, const std::vector<LocateKey> &keys) const
{
    for (const LocateKey &key : keys) {
        const TField &field = *key.field;
        const QVariant &wanted = key.wanted;
        if (key.wideText) { // compared where it is stored: no text made per row
            const int slot = m_data.rows[size_t(rowIndex)].current;
            if (m_data.isNull(field.m_column, slot) || wanted.isNull()) {
                if (m_data.isNull(field.m_column, slot) != wanted.isNull())
                    return false;
                continue;
            }
            const ColumnValues &v = m_data.values[size_t(field.m_column)];
            const ColumnValues::Slice &s = v.slices[size_t(slot)];
            // The slice length counts bytes, two for each UTF-16 unit.
            if (QStringView(reinterpret_cast<const QChar *>(v.pool.constData() + s.offset), s.length / 2) != key.text)
                return false;
            continue;
        }
        const QVariant value = readValue(field, m_data.rows[size_t(rowIndex)].current, m_rowCalcSlot[size_t(rowIndex)]);
        if (value.isNull() || wanted.isNull()) {
            if (value.isNull() != wanted.isNull())
                return false;
            continue;
        }
        if (value.typeId() == QMetaType::QString) {
            if (value.toString() != key.text)
                return false;
        } else if (value.typeId() == QMetaType::QDateTime) {
            const QDateTime w =
                wanted.typeId() == QMetaType::QString ? parseDateTime(wanted.toString()) : wanted.toDateTime();
            if (value.toDateTime() != w)
                return false;
        } else if (value.typeId() == QMetaType::QByteArray) {
            if (value.toByteArray() != wanted.toByteArray())
                return false;
        } else {
            bool ok = false;
            const double w = wanted.typeId() == QMetaType::QString ? key.text.trimmed().toDouble(&ok)
                                                                   : (ok = true, wanted.toDouble());
            if (!ok || value.toDouble() != w)
                return false;
        }
    }
    return true;
}

bool TFDMemTable::Locate(const QString &fieldNames, const QVariant &value)
{
    return Locate(fieldNames, QVariantList{value});
}

// Field names are separated by ';' and pair with the values in order. An unknown field throws
// before the count is checked. The search runs in view order and the first match becomes current;
// with no match the cursor does not move.
bool TFDMemTable::Locate(const QString &fieldNames, const QVariantList &values)
{
    checkBrowseMode();
    std::vector<LocateKey> keys;
    for (const QString &name : fieldNames.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const TField &field = FieldByName(name.trimmed());
        const bool wideText = !field.IsCalculated() && field.m_column >= 0 &&
            isWideTextType(m_data.columns[size_t(field.m_column)].dataType);
        const QVariant wanted = values.value(keys.size());
        keys.push_back({&field, wanted, wanted.toString(), wideText});
    }
    if (keys.empty() || int(keys.size()) != values.size())
        throw Exception(QStringLiteral("%1: Locate needs one value per field").arg(m_name));
    for (int i = 0; i < int(m_view.size()); ++i)
        if (rowMatches(m_view[size_t(i)], keys)) {
            m_bof = m_eof = false;
            moveTo(i);
            return true;
        }
    return false;
}

// ---- editing -----------------------------------------------------------------------------

void TFDMemTable::Append()
{
    // The new record gets empty slots and the end of the table as its row index; no row exists
    // until Post, so Cancel only has to forget the slots.
    checkBrowseMode();
    fire(BeforeScroll);
    m_editSlot = m_data.newSlot();
    m_editCalcSlot = m_calc.newSlot();
    m_editRow = int(m_data.rows.size());
    m_state = dsInsert;
    fire(AfterInsert);
    fire(AfterScroll);
}

void TFDMemTable::Insert()
{
    // The posted row goes into the table just before the cursor row, which decides its place among
    // rows with equal sort keys; in an empty table it goes at the end.
    checkBrowseMode();
    fire(BeforeScroll);
    m_editSlot = m_data.newSlot();
    m_editCalcSlot = m_calc.newSlot();
    const int row = currentRow();
    m_editRow = row < 0 ? int(m_data.rows.size()) : row;
    m_state = dsInsert;
    fire(AfterInsert);
    fire(AfterScroll);
}

void TFDMemTable::Edit()
{
    // Values are copied into a fresh slot, so edits leave the row's versions untouched until Post.
    // An empty view starts an append instead, and Edit in edit or insert mode does nothing.
    requireActive();
    if (m_state == dsEdit || m_state == dsInsert)
        return;
    if (m_view.empty()) {
        Append();
        return;
    }
    m_editRow = currentRow();
    m_editSlot = m_data.copySlot(m_data.rows[size_t(m_editRow)].current);
    m_editCalcSlot = m_calc.copySlot(m_rowCalcSlot[size_t(m_editRow)]);
    m_state = dsEdit;
    fire(AfterEdit);
}

void TFDMemTable::Post()
{
    requireActive();
    if (m_state != dsEdit && m_state != dsInsert)
        return;
    // Inserting adds a row at m_editRow: with cached updates it is rsInserted with no original
    // version and is journaled, otherwise it is unchanged with the buffer as both versions.
    // Editing makes the buffer current; without cached updates it also becomes the original, and
    // with them an unchanged row becomes rsModified and is journaled once, while an rsInserted row
    // stays inserted.
    fire(BeforePost);
    const int row = m_editRow;
    const bool inserting = m_state == dsInsert;
    if (inserting) {
        DataRow newRow;
        newRow.rowId = m_nextRowId++;
        newRow.state = m_cachedUpdates ? rsInserted : rsUnchanged;
        newRow.original = m_cachedUpdates ? -1 : m_editSlot;
        newRow.current = m_editSlot;
        m_data.rows.insert(m_data.rows.begin() + row, newRow);
        m_rowCalcSlot.insert(m_rowCalcSlot.begin() + row, m_editCalcSlot);
        // View entries hold table indexes, so entries at or past the new row shift by one.
        if (row + 1 < int(m_data.rows.size())) { // inserted before others: they move down
            for (int &v : m_view)
                if (v >= row)
                    ++v;
        }
        if (m_cachedUpdates)
            journalAdd(newRow.rowId);
    } else {
        DataRow &r = m_data.rows[size_t(row)];
        if (!m_cachedUpdates) {
            r.original = m_editSlot;
        } else if (r.state == rsUnchanged) {
            r.state = rsModified;
            r.priorState = rsUnchanged;
            journalAdd(r.rowId);
        }
        r.current = m_editSlot;
        m_rowCalcSlot[size_t(row)] = m_editCalcSlot;
    }
    m_state = dsBrowse;
    m_editSlot = m_editCalcSlot = m_editRow = -1;
    // Calculated values are refreshed after leaving edit mode, so OnCalcFields sees the posted
    // row.
    calculate(row);
    if (inserting) {
        m_position = placeInView(row);
    } else {
        // The cursor may no longer point at the row, which is then looked up in the view.
        int position = m_position;
        if (position < 0 || position >= int(m_view.size()) || m_view[size_t(position)] != row)
            position = int(std::find(m_view.begin(), m_view.end(), row) - m_view.begin());
        // A row whose new keys still fit between its neighbours keeps its place; otherwise it is
        // taken out and placed again, and the cursor follows it.
        if (fitsInView(position)) {
            m_position = position;
            notifyRow(&TableObserver::rowChanged, position);
        } else {
            removeFromView(position);
            m_position = placeInView(row);
        }
    }
    m_bof = m_eof = false;
    notifyCursor();
    fire(AfterPost);
}

void TFDMemTable::Cancel()
{
    // The buffer slots are simply left unused. AfterScroll fires only after an insert, matching
    // the BeforeScroll that Append or Insert fired.
    requireActive();
    if (m_state != dsEdit && m_state != dsInsert)
        return;
    const bool inserting = m_state == dsInsert;
    m_state = dsBrowse;
    m_editSlot = m_editCalcSlot = m_editRow = -1;
    if (!inserting && m_position >= 0) // the row shows its values as they were
        notifyRow(&TableObserver::rowChanged, m_position);
    notifyCursor();
    fire(AfterCancel);
    if (inserting)
        fire(AfterScroll);
}

void TFDMemTable::Delete()
{
    // Deleting while inserting only cancels the new record; while editing, the edit is cancelled
    // and the row deleted. With cached updates a loaded row is marked rsDeleted and journaled,
    // staying in the table until committed; otherwise, or for a row inserted since the last
    // commit, it is erased and its journal entry dropped.
    requireActive();
    if (m_state == dsInsert) {
        Cancel();
        return;
    }
    if (m_state == dsEdit)
        Cancel();
    requireNotEmpty();
    fire(BeforeDelete);
    fire(BeforeScroll);
    const int row = currentRow();
    const int position = m_position;
    removeFromView(position);
    DataRow &r = m_data.rows[size_t(row)];
    if (m_cachedUpdates && r.state != rsInserted) {
        r.priorState = r.state;
        r.state = rsDeleted;
        journalAdd(r.rowId);
    } else {
        journalRemove(r.rowId);
        eraseRow(row);
    }
    // The cursor keeps its position, which now holds the next row, or moves to the last row when
    // the last one was deleted.
    m_position = m_view.empty() ? -1 : std::min(position, int(m_view.size()) - 1);
    m_bof = m_position <= 0;
    m_eof = m_view.empty();
    notifyCursor();
    fire(AfterDelete);
    fire(AfterScroll);
}

// View entries above the erased index shift down so they keep naming the same rows.
void TFDMemTable::eraseRow(int rowIndex)
{
    m_data.rows.erase(m_data.rows.begin() + rowIndex);
    m_rowCalcSlot.erase(m_rowCalcSlot.begin() + rowIndex);
    for (int &v : m_view)
        if (v > rowIndex)
            --v;
}

// ---- change log --------------------------------------------------------------------------

void TFDMemTable::SetCachedUpdates(bool on)
{
    // Caching can be switched on at any time, but off only while the journal is empty.
    if (!on && UpdatesPending())
        throw Exception(QStringLiteral("%1: Cannot turn cached updates off with pending changes").arg(m_name));
    m_cachedUpdates = on;
}

bool TFDMemTable::UpdatesPending() const { return !m_data.journal.empty(); }

int TFDMemTable::ChangeCount() const { return int(m_data.journal.size()); }

// One entry per row, in the order rows first changed; later changes to the same row keep its
// place. The duplicate check is linear in the journal's length.
void TFDMemTable::journalAdd(uint32_t rowId)
{
    for (const JournalEntry &e : m_data.journal)
        if (e.rowId == rowId)
            return;
    JournalEntry e;
    e.tabId = m_data.props.tabId;
    e.rowId = rowId;
    m_data.journal.push_back(e);
}

void TFDMemTable::journalRemove(uint32_t rowId)
{
    auto &j = m_data.journal;
    j.erase(std::remove_if(j.begin(), j.end(), [rowId](const JournalEntry &e) { return e.rowId == rowId; }), j.end());
}

void TFDMemTable::CommitUpdates()
{
    checkBrowseMode();
    // The visible rows and their order stay as they are; rows pending deletion, never
    // visible, leave the table, and the view's row numbers close up behind them.
    std::vector<int> newIndex;
    // Example: rows 0 to 3 with row 1 deleted give newIndex 0, -1, 1, 2, and a view of 3, 0, 2
    // becomes 2, 0, 1. Deleted rows are never in the view, so -1 is never looked up. newIndex is
    // built only once a deleted row is found; until then kept equals i and rows stay where they
    // are.
    int kept = 0;
    for (int i = 0; i < int(m_data.rows.size()); ++i) {
        DataRow &r = m_data.rows[size_t(i)];
        if (r.state == rsDeleted) {
            if (newIndex.empty()) {
                newIndex.resize(m_data.rows.size());
                std::iota(newIndex.begin(), newIndex.begin() + i, 0);
            }
            newIndex[size_t(i)] = -1;
            continue;
        }
        if (r.state == rsInserted || r.state == rsModified) {
            r.state = rsUnchanged;
            r.priorState = rsDetached;
            // The current version becomes the committed one.
            r.original = r.current;
        }
        if (!newIndex.empty()) {
            newIndex[size_t(i)] = kept;
            m_data.rows[size_t(kept)] = r;
            m_rowCalcSlot[size_t(kept)] = m_rowCalcSlot[size_t(i)];
        }
        ++kept;
    }
    m_data.journal.clear();
    if (!newIndex.empty()) {
        m_data.rows.resize(size_t(kept));
        m_rowCalcSlot.resize(size_t(kept));
        for (int &v : m_view)
            v = newIndex[size_t(v)];
    }
    notifyCursor();
}

void TFDMemTable::CancelUpdates()
{
    // Walks the rows backwards so erasing an inserted row does not shift rows still to be visited.
    // Changed and deleted rows go back to their original versions and are recalculated; the view
    // is rebuilt and the cursor position clamped rather than kept on its row.
    requireActive();
    if (m_state == dsEdit || m_state == dsInsert)
        Cancel();
    for (int i = int(m_data.rows.size()) - 1; i >= 0; --i) {
        DataRow &r = m_data.rows[size_t(i)];
        if (r.state == rsInserted) {
            eraseRow(i);
        } else if (r.state == rsModified || r.state == rsDeleted) {
            r.state = rsUnchanged;
            r.priorState = rsDetached;
            r.current = r.original;
            calculate(i);
        }
    }
    m_data.journal.clear();
    rebuildView(-1);
    m_bof = m_eof = m_view.empty();
    notifyReset();
}

// ---- observers and events ----------------------------------------------------------------

void TFDMemTable::AddObserver(TableObserver *observer)
{
    // Sets the observer's back pointer so its destructor can unregister it.
    m_observers.push_back(observer);
    observer->m_observed = this;
}

void TFDMemTable::RemoveObserver(TableObserver *observer)
{
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
    observer->m_observed = nullptr;
}

void TFDMemTable::notifyReset()
{
    // Each observer hears of the reset and then of the cursor position.
    for (TableObserver *o : m_observers) {
        o->tableReset();
        o->cursorMoved(RecNo());
    }
}

void TFDMemTable::notifyRow(void (TableObserver::*change)(int), int position)
{
    // Passes the 1-based record number of the view position.
    for (TableObserver *o : m_observers)
        (o->*change)(position + 1);
}

void TFDMemTable::notifyCursor()
{
    for (TableObserver *o : m_observers)
        o->cursorMoved(RecNo());
}

void TFDMemTable::fire(const Event &event)
{
    // Events without a handler are skipped.
    if (event)
        event(*this);
}
