#pragma once

#include "platform/data/DataTable.h"

#include <QByteArray>

// Walks a dataset in the storage format's fixed order (manager, table,
// columns, rows, journal) and hands every object, property and value to a
// sink, leaving out properties equal to their defaults. The binary and the
// JSON storage forms are two sinks of the same walk.
class StorageSink
{
public:
    enum class Style { Object, TypedList, FlatList };

    virtual ~StorageSink() = default;
    virtual void beginObject(const char *name, Style style) = 0;
    virtual void endObject() = 0;
    virtual void boolean(const char *name, bool value) = 0;
    virtual void integer(const char *name, int32_t value) = 0;
    virtual void longWord(const char *name, uint32_t value) = 0;
    virtual void string(const char *name, const QString &value) = 0;
    virtual void enumeration(const char *name, const QString &fullIdentifier) = 0;
    // One non-null column value of a row version.
    virtual void value(const DataTable &table, int column, int slot) = 0;
};

void walkDataTable(const DataTable &table, TFDStoreItems items, StorageSink &sink);

// Decimal digits of a double for BCD and JSON: shortest form that reads back
// the same, as digits and a scale. Throws when it does not fit 64 digits.
struct DecimalDigits
{
    char digits[72];
    int count = 0; // digits in `digits` (with leading zeros when |value| < 1)
    int scale = 0; // digits after the point
    bool negative = false;
};
DecimalDigits decimalDigits(double value);
QByteArray decimalText(double value); // plain notation, no exponent, trailing zeros trimmed
