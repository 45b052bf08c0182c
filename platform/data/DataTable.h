#pragma once

#include "platform/data/StorageTypes.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <vector>

// Column definition as the storage format describes it. Every member has the
// format's default, so a default-constructed column writes nothing extra.
struct DataColumn
{
    QString name;
    QString sourceName;
    int sourceId = 0;
    TFDDataType dataType = dtUnknown;
    int precision = 0;
    int scale = 0;
    int size = 0;
    uint32_t attributes = 0; // bits of TFDDataAttribute
    uint32_t options = 0; // bits of TFDDataOption
    int autoIncrementSeed = 1;
    int autoIncrementStep = 1;
    bool autoIncrementSet = false; // AutoIncrement property present and disagreeing with caAutoInc
    bool autoIncrement = false;
    QString caption;
    QString expression;
    QString originTabName;
    QString originColName;
    TFDDataType sourceDataType = dtUnknown;
    int sourcePrecision = 0;
    int sourceScale = 0;
    int sourceSize = 0;
    QString sourceDataTypeName;
    QString sourceDirectory;
    QString sourceGenerator;

    bool hasAttribute(TFDDataAttribute a) const { return attributes & (1u << a); }
    bool hasOption(TFDDataOption o) const { return options & (1u << o); }
    void setAttribute(TFDDataAttribute a, bool on) { on ? attributes |= (1u << a) : attributes &= ~(1u << a); }
    void setOption(TFDDataOption o, bool on) { on ? options |= (1u << o) : options &= ~(1u << o); }
    ValueStorage storage() const { return valueStorageOf(dataType); }
};

// Values of one column, one entry per version slot (a row's original or current
// values live in slots). Only the vector matching the column's storage is used;
// variable-length values are slices of one byte pool, so loading a dataset does
// not allocate per value.
struct ColumnValues
{
    struct Slice
    {
        uint32_t offset = 0;
        uint32_t length = 0;
    };

    std::vector<uint8_t> isNull;
    std::vector<int64_t> ints;
    std::vector<double> reals;
    std::vector<Slice> slices;
    QByteArray pool;
};

struct DataRow
{
    uint32_t rowId = 0;
    TFDDatSRowState state = rsUnchanged;
    TFDDatSRowState priorState = rsDetached;
    int original = -1; // slot of the values as loaded/committed; -1 for an inserted row
    int current = -1; // slot of the values now; equals original for an unchanged row
};

struct JournalEntry
{
    int tabId = -1;
    uint32_t rowId = 0;
    uint32_t changeNumber = 0xFFFFFFFFu;
};

// Manager- and table-level properties of a stored dataset, with their defaults.
struct DataTableProperties
{
    // manager
    bool managerCaseSensitive = true;
    bool managerEnforceConstraints = true;
    uint32_t managerLocale = 0;
    bool updatesRegistry = true;
    bool managerRound2Scale = false;
    bool managerCheckPrecision = false;
    bool managerStrsTrim2Len = false;
    bool managerCheckNotNull = true;
    bool managerCheckReadOnly = true;
    uint32_t savePoint = 0;
    // table
    QString sourceName;
    int sourceId = 0;
    int tabId = 0;
    bool caseSensitive = true;
    bool enforceConstraints = false;
    uint32_t locale = 0;
    int minimumCapacity = 50;
    bool nested = false;
    bool round2Scale = false;
    bool checkPrecision = false;
    bool strsTrim2Len = false;
    bool checkNotNull = true;
    bool checkReadOnly = true;
    int inlineDataSize = 1000;
};

// One dataset: structure, rows with their versions and states, and the journal
// of changes in the order they were made. This is what the storage codec reads
// and writes and what an in-memory table holds.
class DataTable
{
public:
    QString name;
    DataTableProperties props;
    std::vector<DataColumn> columns;
    std::vector<ColumnValues> values; // parallel to columns
    std::vector<DataRow> rows; // table order, deleted rows included until committed
    std::vector<JournalEntry> journal;

    int columnCount() const { return int(columns.size()); }
    int slotCount() const { return m_slotCount; }
    int findColumn(QStringView name) const; // case-insensitive; -1 when absent
    int addColumn(const DataColumn &column); // existing slots get NULL
    void removeColumn(int index);

    // Slots
    int newSlot(); // all NULL
    int addSlots(int count); // `count` new slots, all NULL; returns the first
    void truncateSlots(int count); // keeps the first `count` slots
    int copySlot(int from);
    void reserveSlots(int count);
    void clearRows(); // rows, slots and journal

    // Typed access to one value; texts are decoded per the column type.
    bool isNull(int column, int slot) const { return values[column].isNull[slot]; }
    int64_t intValue(int column, int slot) const { return values[column].ints[slot]; }
    double realValue(int column, int slot) const { return values[column].reals[slot]; }
    QByteArray bytesValue(int column, int slot) const;
    QString textValue(int column, int slot) const; // any type, as text (empty for NULL)
    QVariant variantValue(int column, int slot) const;

    void setNull(int column, int slot);
    void setInt(int column, int slot, int64_t v);
    void setReal(int column, int slot, double v);
    void setBytes(int column, int slot, const char *data, qsizetype size);
    // Converts a QVariant to the column's type; throws Exception when it cannot.
    void setVariant(int column, int slot, const QVariant &value);
    bool sameValue(int column, int slotA, int slotB) const;
    // Orders two values of a column on what is stored, converting nothing: NULL first,
    // numbers, dates and times by value, time stamps field by field (wall-clock time),
    // texts by UTF-16 code unit (noCase: case folded), other bytes byte by byte.
    int compareValues(int column, int slotA, int slotB, bool noCase) const;

    // Delta: a copy with the structure and only the changed rows and the journal.
    DataTable changesOnly() const;

private:
    void resizeSlots(int count);

    int m_slotCount = 0;
};

// Date/time conversions of the storage format.
namespace StorageTime {
constexpr double kUnixEpochMs = 62135683200000.0; // 1970-01-01 in dtDateTime milliseconds
constexpr int kUnixEpochDay = 719163; // 1970-01-01 as a dtDate day number
double toDateTimeMs(const QDateTime &dt); // local wall-clock time, no time zone shift
QDateTime fromDateTimeMs(double ms);
int toDayNumber(const QDate &date);
QDate fromDayNumber(int64_t day);
QDateTime fromTimeStamp(const char *bytes16); // TSQLTimeStamp record
// Orders two TSQLTimeStamp records by their fields, to the millisecond, as their wall-clock times order.
int compareTimeStamps(const char *a16, const char *b16);
void toTimeStamp(const QDateTime &dt, char *bytes16);
}

// Windows-1252, the server's code page for single-byte texts. The five
// undefined bytes map to the C1 controls of the same value, so every byte
// string round-trips.
namespace Cp1252 {
QString decode(const char *data, qsizetype size);
QByteArray encode(QStringView text); // characters outside the code page become '?'
}

// 80-bit x87 extended values.
namespace Extended {
double toDouble(const char *bytes10);
void fromDouble(double value, char *bytes10);
}
