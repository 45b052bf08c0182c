/*
 * Holds a table column by column. Each column keeps a null flag per slot and, by its storage kind,
 * a vector of 64-bit ints, of doubles, or of slices into a per-column byte pool. Rows refer to
 * slots by number, one for the current version and one for the original. setVariant and
 * variantValue convert by the column's declared type: dates as day numbers, times as milliseconds,
 * currency as ints scaled by 10000, date-times as milliseconds in a double, and text, time stamps,
 * extended reals and GUIDs as bytes. Slot counts change only through resizeSlots, so every column
 * vector keeps the same length.
 */
#include "platform/data/DataTable.h"

#include "platform/data/Exceptions.h"

#include <QUuid>
#include <cmath>
#include <cstring>

namespace {
// toDayNumber subtracts this from QDate's Julian day, so the first day of year 1 becomes day 1.
constexpr int64_t kJulianDayOfDayZero = 1721425; // dtDate day 1 = 0001-01-01
constexpr double kMsPerDay = 86400000.0;

// Characters for bytes 0x80 to 0x9F. Every other byte maps to the code point of the same value.
const char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString hexText(const QByteArray &bytes) { return QString::fromLatin1(bytes.toHex().toUpper()); }

// The first three GUID fields are read in machine byte order and the last eight bytes as they
// stand. The result is printed in upper case with braces.
QString guidText(const char *b)
{
    uint32_t d1;
    uint16_t d2, d3;
    std::memcpy(&d1, b, 4);
    std::memcpy(&d2, b + 4, 2);
    std::memcpy(&d3, b + 6, 2);
    const QUuid uuid(d1, d2, d3, uchar(b[8]), uchar(b[9]), uchar(b[10]), uchar(b[11]), uchar(b[12]), uchar(b[13]),
                     uchar(b[14]), uchar(b[15]));
    return uuid.toString(QUuid::WithBraces).toUpper();
}

QByteArray guidBytes(const QString &text)
{
    const QUuid uuid(text);
    if (uuid.isNull() && !text.contains(QLatin1String("00000000-0000")))
        throw Exception(QStringLiteral("Invalid GUID value: %1").arg(text));
    QByteArray b(16, '\0');
    std::memcpy(b.data(), &uuid.data1, 4);
    std::memcpy(b.data() + 4, &uuid.data2, 2);
    std::memcpy(b.data() + 6, &uuid.data3, 2);
    std::memcpy(b.data() + 8, uuid.data4, 8);
    return b;
}

// Shortest text that reads back to the same double.
QString realText(double v) { return QString::number(v, 'g', QLocale::FloatingPointShortest); }

QDateTime variantToDateTime(const QVariant &value)
{
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime();
    if (value.typeId() == QMetaType::QDate)
        return QDateTime(value.toDate(), QTime(0, 0));
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        // A string is tried as an ISO date-time with milliseconds, then as an ISO date at
        // midnight. Other types, and strings that fail both, fall to the throw.
        QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (!dt.isValid())
            dt = QDateTime(QDate::fromString(text, Qt::ISODate), QTime(0, 0));
        if (dt.isValid())
            return dt;
    }
    throw Exception(QStringLiteral("'%1' is not a valid date and time").arg(value.toString()));
}

double variantToReal(const QVariant &value)
{
    bool ok = false;
    double v = 0;
    if (value.typeId() == QMetaType::QString)
        v = value.toString().trimmed().toDouble(&ok);
    else if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? 1 : 0;
    else
        v = value.toDouble(&ok);
    if (!ok)
        throw Exception(QStringLiteral("'%1' is not a valid floating point value").arg(value.toString()));
    return v;
}

int64_t variantToInt(const QVariant &value)
{
    bool ok = false;
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? 1 : 0;
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double d = value.toDouble();
        // Doubles round to the nearest integer. Non-finite values, and magnitudes of 9.2e18 or
        // more (close to the int64 limit), fall to the throw.
        if (std::isfinite(d) && std::abs(d) < 9.2e18)
            return int64_t(std::llround(d));
    } else {
        const int64_t v =
            value.typeId() == QMetaType::QString ? value.toString().trimmed().toLongLong(&ok) : value.toLongLong(&ok);
        if (ok)
            return v;
    }
    throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(value.toString()));
}
} // namespace

// ---- conversions -------------------------------------------------------------------------

int StorageTime::toDayNumber(const QDate &date) { return int(date.toJulianDay() - kJulianDayOfDayZero); }

QDate StorageTime::fromDayNumber(int64_t day) { return QDate::fromJulianDay(day + kJulianDayOfDayZero); }

double StorageTime::toDateTimeMs(const QDateTime &dt)
{
    // For example, day 2 at 06:00 gives 2 × 86400000 + 21600000 = 194400000.
    return double(toDayNumber(dt.date())) * kMsPerDay + double(dt.time().msecsSinceStartOfDay());
}

QDateTime StorageTime::fromDateTimeMs(double ms)
{
    // Non-finite values give an invalid QDateTime rather than a date.
    if (!std::isfinite(ms))
        return QDateTime();
    // floor keeps negative values on the earlier day with a non-negative time: -1000 ms is day -1
    // at 23:59:59.
    const double day = std::floor(ms / kMsPerDay);
    const int msOfDay = int(ms - day * kMsPerDay);
    return QDateTime(fromDayNumber(int64_t(day)), QTime::fromMSecsSinceStartOfDay(msOfDay));
}

QDateTime StorageTime::fromTimeStamp(const char *b)
{
    int16_t year;
    uint16_t month, day, hour, minute, second;
    uint32_t fractions;
    // Layout of 16 bytes in machine byte order: a signed 16-bit year, five unsigned 16-bit parts,
    // then a 32-bit fraction. Only fraction % 1000 is used, as milliseconds.
    std::memcpy(&year, b, 2);
    std::memcpy(&month, b + 2, 2);
    std::memcpy(&day, b + 4, 2);
    std::memcpy(&hour, b + 6, 2);
    std::memcpy(&minute, b + 8, 2);
    std::memcpy(&second, b + 10, 2);
    std::memcpy(&fractions, b + 12, 4);
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, int(fractions % 1000)));
}

int StorageTime::compareTimeStamps(const char *a, const char *b)
{
    int16_t yearA, yearB;
    std::memcpy(&yearA, a, 2);
    std::memcpy(&yearB, b, 2);
    if (yearA != yearB)
        return yearA < yearB ? -1 : 1;
    // Fields compare from most to least significant, and the first difference decides.
    for (int offset = 2; offset < 12; offset += 2) { // month, day, hour, minute, second
        uint16_t x, y;
        std::memcpy(&x, a + offset, 2);
        std::memcpy(&y, b + offset, 2);
        if (x != y)
            return x < y ? -1 : 1;
    }
    uint32_t x, y;
    std::memcpy(&x, a + 12, 4);
    std::memcpy(&y, b + 12, 4);
    x %= 1000; // milliseconds, as fromTimeStamp reads them
    y %= 1000;
    return x < y ? -1 : (y < x ? 1 : 0);
}

void StorageTime::toTimeStamp(const QDateTime &dt, char *b)
{
    const QDate d = dt.date();
    const QTime t = dt.time();
    const int16_t year = int16_t(d.year());
    const uint16_t parts[5] = {uint16_t(d.month()), uint16_t(d.day()), uint16_t(t.hour()), uint16_t(t.minute()),
                               uint16_t(t.second())};
    // The fraction holds milliseconds from 0 to 999, which fromTimeStamp's % 1000 reads back
    // unchanged.
    const uint32_t fractions = uint32_t(t.msec());
    std::memcpy(b, &year, 2);
    std::memcpy(b + 2, parts, 10);
    std::memcpy(b + 12, &fractions, 4);
}

QString Cp1252::decode(const char *data, qsizetype size)
{
    QString text(size, Qt::Uninitialized);
    QChar *out = text.data();
    for (qsizetype i = 0; i < size; ++i) {
        const uchar c = uchar(data[i]);
        out[i] = (c >= 0x80 && c < 0xA0) ? QChar(kCp1252High[c - 0x80]) : QChar(c);
    }
    return text;
}

QByteArray Cp1252::encode(QStringView text)
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        char b = '?';
        // Bytes below 0x80 and from 0xA0 to 0xFF map to themselves, so U+00E9 becomes 0xE9. Other
        // characters are looked up in the table, and anything absent, surrogates included, becomes
        // '?'.
        if (c < 0x80 || (c >= 0xA0 && c < 0x100)) {
            b = char(c);
        } else {
            for (int k = 0; k < 32; ++k)
                if (kCp1252High[k] == c)
                    b = char(0x80 + k);
        }
        bytes[i] = b;
    }
    return bytes;
}

double Extended::toDouble(const char *b)
{
    uint64_t mantissa;
    uint16_t signExp;
    std::memcpy(&mantissa, b, 8);
    std::memcpy(&signExp, b + 8, 2);
    // 80-bit layout: a 64-bit mantissa with an explicit integer bit, then a 15-bit exponent with
    // bias 16383, and the sign in the top bit.
    const int exponent = signExp & 0x7FFF;
    const double sign = (signExp & 0x8000) ? -1.0 : 1.0;
    // Keeps the sign of zero.
    if (exponent == 0 && mantissa == 0)
        return sign * 0.0;
    // Shifting left by one drops the integer bit. All remaining bits zero means infinity; anything
    // else is NaN.
    if (exponent == 0x7FFF)
        return (mantissa << 1) ? std::nan("") : sign * INFINITY;
    // The binary point sits after the mantissa's top bit, hence the extra 63. 1.0 is mantissa
    // 0x8000000000000000 with exponent 16383, which gives 2^63 × 2^-63 = 1.
    return sign * std::ldexp(double(mantissa), exponent - 16383 - 63);
}

void Extended::fromDouble(double value, char *b)
{
    uint64_t mantissa = 0;
    uint16_t signExp = std::signbit(value) ? 0x8000 : 0;
    if (std::isnan(value)) {
        signExp |= 0x7FFF;
        mantissa = 0xC000000000000000ull;
    } else if (std::isinf(value)) {
        signExp |= 0x7FFF;
        mantissa = 0x8000000000000000ull;
    } else if (value != 0) {
        int exp = 0;
        // Scaling the [0.5, 1) fraction by 2^64 puts its leading one in the top mantissa bit. For
        // 1.0, frexp gives 0.5 and 1, so the mantissa is 2^63 and the exponent 1 − 1 + 16383 =
        // 16383.
        const double fraction = std::frexp(std::abs(value), &exp); // [0.5, 1)
        mantissa = uint64_t(std::ldexp(fraction, 64));
        signExp |= uint16_t(exp - 1 + 16383);
    }
    std::memcpy(b, &mantissa, 8);
    std::memcpy(b + 8, &signExp, 2);
}

// ---- DataTable ---------------------------------------------------------------------------

int DataTable::findColumn(QStringView wanted) const
{
    // Linear, case-insensitive search; the first match wins.
    for (int i = 0; i < columnCount(); ++i)
        if (columns[i].name.compare(wanted, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int DataTable::addColumn(const DataColumn &column)
{
    columns.push_back(column);
    ColumnValues v;
    // A new column gets a null entry for every existing slot, so all column vectors keep
    // m_slotCount entries.
    v.isNull.assign(size_t(m_slotCount), 1);
    switch (column.storage()) {
    case ValueStorage::Int: v.ints.assign(size_t(m_slotCount), 0); break;
    case ValueStorage::Real: v.reals.assign(size_t(m_slotCount), 0); break;
    case ValueStorage::Bytes: v.slices.assign(size_t(m_slotCount), {}); break;
    case ValueStorage::None: break;
    }
    values.push_back(std::move(v));
    return columnCount() - 1;
}

void DataTable::removeColumn(int index)
{
    columns.erase(columns.begin() + index);
    values.erase(values.begin() + index);
}

int DataTable::newSlot() { return addSlots(1); }

int DataTable::addSlots(int count)
{
    // Returns the first new slot. With 5 slots, addSlots(3) returns 5 and adds slots 5 to 7, all
    // null.
    const int first = m_slotCount;
    resizeSlots(m_slotCount + count);
    return first;
}

void DataTable::truncateSlots(int count)
{
    // Only ever shrinks.
    if (count < m_slotCount)
        resizeSlots(count);
}

// One resize per column vector: new slots are NULL.
void DataTable::resizeSlots(int count)
{
    const size_t size = size_t(count);
    for (int c = 0; c < columnCount(); ++c) {
        ColumnValues &v = values[c];
        // Added slots are null with zeroed values. Shrinking drops the top slots, but their bytes
        // stay in the pool.
        v.isNull.resize(size, 1);
        switch (columns[c].storage()) {
        case ValueStorage::Int: v.ints.resize(size); break;
        case ValueStorage::Real: v.reals.resize(size); break;
        case ValueStorage::Bytes: v.slices.resize(size); break;
        case ValueStorage::None: break;
        }
    }
    m_slotCount = count;
}

int DataTable::copySlot(int from)
{
    // The new slot is appended first, and the values of `from` are then copied into it column by
    // column.
    const int slot = newSlot();
    for (int c = 0; c < columnCount(); ++c) {
        ColumnValues &v = values[c];
        v.isNull[slot] = v.isNull[from];
        switch (columns[c].storage()) {
        case ValueStorage::Int: v.ints[slot] = v.ints[from]; break;
        case ValueStorage::Real: v.reals[slot] = v.reals[from]; break;
        case ValueStorage::Bytes: v.slices[slot] = v.slices[from]; break; // pool slices are immutable
        case ValueStorage::None: break;
        }
    }
    return slot;
}

void DataTable::reserveSlots(int count)
{
    // Capacity only; m_slotCount and the values are unchanged.
    for (int c = 0; c < columnCount(); ++c) {
        ColumnValues &v = values[c];
        v.isNull.reserve(size_t(count));
        switch (columns[c].storage()) {
        case ValueStorage::Int: v.ints.reserve(size_t(count)); break;
        case ValueStorage::Real: v.reals.reserve(size_t(count)); break;
        case ValueStorage::Bytes: v.slices.reserve(size_t(count)); break;
        case ValueStorage::None: break;
        }
    }
}

void DataTable::clearRows()
{
    // Drops rows, the journal and every column's values and pool, but keeps the columns
    // themselves.
    rows.clear();
    journal.clear();
    for (ColumnValues &v : values)
        v = ColumnValues();
    m_slotCount = 0;
}

QByteArray DataTable::bytesValue(int column, int slot) const
{
    const ColumnValues &v = values[column];
    // Null values and non-byte columns both give an empty array.
    if (v.isNull[slot] || columns[column].storage() != ValueStorage::Bytes)
        return QByteArray();
    const ColumnValues::Slice s = v.slices[slot];
    return v.pool.mid(s.offset, s.length);
}

QString DataTable::textValue(int column, int slot) const
{
    if (isNull(column, slot))
        return QString();
    const QVariant v = variantValue(column, slot);
    const TFDDataType type = columns[column].dataType;
    switch (v.typeId()) {
    case QMetaType::Double:
        // Currency is printed with exactly four decimals, so 12.5 becomes "12.5000". Other doubles
        // use the shortest round-trip form.
        return type == dtCurrency ? QString::fromLatin1(QByteArray::number(v.toDouble(), 'f', 4))
                                  : realText(v.toDouble());
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QDateTime: return v.toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    case QMetaType::QDate: return v.toDate().toString(Qt::ISODate);
    case QMetaType::QTime: return v.toTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    case QMetaType::QByteArray:
        return type == dtGUID ? guidText(v.toByteArray().constData()) : hexText(v.toByteArray());
    default: return v.toString();
    }
}

QVariant DataTable::variantValue(int column, int slot) const
{
    const ColumnValues &v = values[column];
    if (v.isNull[slot])
        return QVariant();
    const TFDDataType type = columns[column].dataType;
    switch (columns[column].storage()) {
    case ValueStorage::Int:
        if (type == dtBoolean)
            return QVariant(v.ints[slot] != 0);
        if (type == dtDate)
            return QVariant(StorageTime::fromDayNumber(v.ints[slot]));
        // Stored milliseconds are wrapped into a single day.
        if (type == dtTime)
            return QVariant(QTime::fromMSecsSinceStartOfDay(int(v.ints[slot] % 86400000)));
        // Currency stores ten-thousandths, so 125000 reads back as 12.5.
        if (type == dtCurrency)
            return QVariant(double(v.ints[slot]) / 10000.0);
        return QVariant(qlonglong(v.ints[slot]));
    case ValueStorage::Real:
        if (type == dtDateTime)
            return QVariant(StorageTime::fromDateTimeMs(v.reals[slot]));
        return QVariant(v.reals[slot]);
    case ValueStorage::Bytes: {
        const ColumnValues::Slice s = v.slices[slot];
        const char *p = v.pool.constData() + s.offset;
        if (isWideTextType(type)) {
            // Wide text is UTF-16 in machine byte order, two bytes per unit; an odd trailing byte
            // is ignored.
            QString text(s.length / 2, Qt::Uninitialized);
            std::memcpy(text.data(), p, (s.length / 2) * 2);
            return text;
        }
        if (isAnsiTextType(type))
            return Cp1252::decode(p, s.length);
        // Each typed layout is read only at its exact size. Values of any other length come back
        // as raw bytes.
        if (type == dtDateTimeStamp && s.length == 16)
            return StorageTime::fromTimeStamp(p);
        if (type == dtExtended && s.length == 10)
            return Extended::toDouble(p);
        if (type == dtGUID && s.length == 16)
            return guidText(p);
        return QByteArray(p, s.length);
    }
    case ValueStorage::None: break;
    }
    return QVariant();
}

void DataTable::setNull(int column, int slot) { values[column].isNull[slot] = 1; }

void DataTable::setInt(int column, int slot, int64_t value)
{
    values[column].isNull[slot] = 0;
    values[column].ints[slot] = value;
}

void DataTable::setReal(int column, int slot, double value)
{
    values[column].isNull[slot] = 0;
    values[column].reals[slot] = value;
}

void DataTable::setBytes(int column, int slot, const char *data, qsizetype size)
{
    ColumnValues &v = values[column];
    // Pools are addressed by 32-bit offsets and lengths, so a column's total is capped at
    // UINT32_MAX bytes. The check comes before any change, so the slot is left untouched on
    // failure.
    if (qsizetype(v.pool.size()) + size > qsizetype(UINT32_MAX))
        throw Exception(QStringLiteral("Column %1 holds too much data").arg(columns[column].name));
    v.isNull[slot] = 0;
    v.slices[slot] = {uint32_t(v.pool.size()), uint32_t(size)};
    // Bytes are never overwritten or reclaimed. Replacing a value appends new bytes and repoints
    // the slice, which is why copySlot can share slices.
    v.pool.append(data, size);
}

void DataTable::setVariant(int column, int slot, const QVariant &value)
{
    if (!value.isValid() || value.isNull()) {
        setNull(column, slot);
        return;
    }
    const TFDDataType type = columns[column].dataType;
    switch (columns[column].storage()) {
    case ValueStorage::Int:
        if (type == dtDate) {
            setInt(column, slot, StorageTime::toDayNumber(variantToDateTime(value).date()));
        } else if (type == dtTime) {
            const QTime t = value.typeId() == QMetaType::QTime ? value.toTime() : variantToDateTime(value).time();
            setInt(column, slot, t.msecsSinceStartOfDay());
        } else if (type == dtCurrency) {
            // Scaled and rounded to the nearest ten-thousandth: 1.23456 is stored as 12346.
            const double scaled = variantToReal(value) * 10000.0;
            if (!std::isfinite(scaled) || std::abs(scaled) >= 9.2e18)
                throw Exception(QStringLiteral("'%1' is out of the currency range").arg(value.toString()));
            setInt(column, slot, std::llround(scaled));
        } else if (type == dtBoolean && value.typeId() == QMetaType::QString) {
            const QString text = value.toString().trimmed();
            // A string is true when it is "true" or "S" in any case, or exactly "1"; anything
            // else, "yes" included, is false.
            const bool truth = text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
                text == QLatin1String("1") || text.compare(QLatin1String("S"), Qt::CaseInsensitive) == 0;
            setInt(column, slot, truth ? 1 : 0);
        } else {
            // For booleans of other types, any non-zero integer is stored as 1.
            setInt(column, slot, type == dtBoolean ? (variantToInt(value) != 0) : variantToInt(value));
        }
        return;
    case ValueStorage::Real:
        if (type == dtDateTime)
            setReal(column, slot, StorageTime::toDateTimeMs(variantToDateTime(value)));
        else
            setReal(column, slot, variantToReal(value));
        return;
    case ValueStorage::Bytes:
        if (isWideTextType(type)) {
            const QString text = value.toString();
            setBytes(column, slot, reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        } else if (isAnsiTextType(type)) {
            const QByteArray bytes = Cp1252::encode(value.toString());
            setBytes(column, slot, bytes.constData(), bytes.size());
        } else if (type == dtDateTimeStamp) {
            char b[16];
            StorageTime::toTimeStamp(variantToDateTime(value), b);
            setBytes(column, slot, b, 16);
        } else if (type == dtExtended) {
            char b[10];
            Extended::fromDouble(variantToReal(value), b);
            setBytes(column, slot, b, 10);
        } else if (type == dtGUID) {
            // A 16-byte QByteArray is taken as raw GUID bytes; anything else is parsed as GUID
            // text.
            const QByteArray b = value.typeId() == QMetaType::QByteArray && value.toByteArray().size() == 16
                ? value.toByteArray()
                : guidBytes(value.toString());
            setBytes(column, slot, b.constData(), 16);
        } else {
            // Strings in the remaining byte types are stored as UTF-8.
            const QByteArray b = value.typeId() == QMetaType::QString ? value.toString().toUtf8() : value.toByteArray();
            setBytes(column, slot, b.constData(), b.size());
        }
        return;
    case ValueStorage::None: return;
    }
}

bool DataTable::sameValue(int column, int a, int b) const
{
    const ColumnValues &v = values[column];
    // Two nulls are equal, and a null never equals a value. Byte values compare by length and raw
    // content.
    if (v.isNull[a] || v.isNull[b])
        return v.isNull[a] == v.isNull[b];
    switch (columns[column].storage()) {
    case ValueStorage::Int: return v.ints[a] == v.ints[b];
    case ValueStorage::Real: return v.reals[a] == v.reals[b];
    case ValueStorage::Bytes: {
        const auto sa = v.slices[a], sb = v.slices[b];
        return sa.length == sb.length &&
            std::memcmp(v.pool.constData() + sa.offset, v.pool.constData() + sb.offset, sa.length) == 0;
    }
    case ValueStorage::None: return true;
    }
    return true;
}

namespace {
template <typename T> int threeWay(T x, T y) { return x < y ? -1 : (y < x ? 1 : 0); }

// Comparing by the mapped UTF-16 units orders Cp1252 text by character, not by byte value.
char16_t cp1252Unit(uchar c) { return (c >= 0x80 && c < 0xA0) ? kCp1252High[c - 0x80] : char16_t(c); }

int compareCp1252(const char *a, uint32_t lengthA, const char *b, uint32_t lengthB)
{
    const uint32_t common = std::min(lengthA, lengthB);
    for (uint32_t i = 0; i < common; ++i) {
        const char16_t x = cp1252Unit(uchar(a[i])), y = cp1252Unit(uchar(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    // When one text is a prefix of the other, the shorter one sorts first.
    return threeWay(lengthA, lengthB);
}
} // namespace

int DataTable::compareValues(int column, int a, int b, bool noCase) const
{
    const ColumnValues &v = values[column];
    if (v.isNull[a] || v.isNull[b])
        return v.isNull[a] == v.isNull[b] ? 0 : (v.isNull[a] ? -1 : 1);
    const TFDDataType type = columns[column].dataType;
    switch (columns[column].storage()) {
    case ValueStorage::Int: return threeWay(v.ints[a], v.ints[b]);
    case ValueStorage::Real: return threeWay(v.reals[a], v.reals[b]);
    case ValueStorage::None: return 0;
    case ValueStorage::Bytes: break;
    }
    const ColumnValues::Slice sa = v.slices[a], sb = v.slices[b];
    const char *pa = v.pool.constData() + sa.offset;
    const char *pb = v.pool.constData() + sb.offset;
    if (isWideTextType(type)) {
        // Wide texts are whole UTF-16 units at even offsets of their column's pool.
        const QStringView x(reinterpret_cast<const QChar *>(pa), sa.length / 2);
        const QStringView y(reinterpret_cast<const QChar *>(pb), sb.length / 2);
        // QStringView's result is reduced to -1, 0 or 1.
        return threeWay(x.compare(y, noCase ? Qt::CaseInsensitive : Qt::CaseSensitive), 0);
    }
    if (isAnsiTextType(type)) {
        // Case-insensitive ANSI comparison decodes both values to QString first.
        if (noCase)
            return threeWay(Cp1252::decode(pa, sa.length).compare(Cp1252::decode(pb, sb.length), Qt::CaseInsensitive),
                            0);
        return compareCp1252(pa, sa.length, pb, sb.length);
    }
    if (type == dtDateTimeStamp && sa.length == 16 && sb.length == 16)
        return StorageTime::compareTimeStamps(pa, pb);
    if (type == dtExtended && sa.length == 10 && sb.length == 10)
        return threeWay(Extended::toDouble(pa), Extended::toDouble(pb));
    // GUIDs compare by their printed text, not by their stored bytes.
    if (type == dtGUID && sa.length == 16 && sb.length == 16)
        return threeWay(guidText(pa).compare(guidText(pb)), 0);
    const int common = std::memcmp(pa, pb, std::min(sa.length, sb.length));
    // Bytes compare by content, then by length, so "ab" sorts before "abc".
    return common != 0 ? threeWay(common, 0) : threeWay(sa.length, sb.length);
}

DataTable DataTable::changesOnly() const
{
    DataTable delta;
    delta.name = name;
    delta.props = props;
    // The delta gets the same columns and properties but no values. newSlot's resize sizes the
    // empty vectors pushed below.
    delta.columns = columns;
    for (const DataColumn &c : columns) {
        ColumnValues v;
        (void)c;
        delta.values.push_back(std::move(v));
    }
    delta.journal = journal;
    for (const DataRow &row : rows) {
        // Unchanged rows are left out.
        if (row.state != rsInserted && row.state != rsModified && row.state != rsDeleted)
            continue;
        DataRow copy = row;
        // Copies one slot's non-null values into a new delta slot through the setters, so the
        // delta's pools hold only the copied bytes. A negative slot stays -1.
        auto copyVersion = [&](int slot) {
            if (slot < 0)
                return -1;
            const int target = delta.newSlot();
            for (int c = 0; c < columnCount(); ++c) {
                if (isNull(c, slot))
                    continue;
                switch (columns[c].storage()) {
                case ValueStorage::Int: delta.setInt(c, target, intValue(c, slot)); break;
                case ValueStorage::Real: delta.setReal(c, target, realValue(c, slot)); break;
                case ValueStorage::Bytes: {
                    const auto s = values[c].slices[slot];
                    delta.setBytes(c, target, values[c].pool.constData() + s.offset, s.length);
                    break;
                }
                case ValueStorage::None: break;
                }
            }
            return target;
        };
        copy.original = copyVersion(row.original);
        // When current and original are the same slot, they stay one shared slot in the delta
        // instead of being copied twice.
        copy.current = row.current == row.original ? copy.original : copyVersion(row.current);
        delta.rows.push_back(copy);
    }
    return delta;
}
