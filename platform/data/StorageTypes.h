#pragma once

#include <QString>
#include <cstdint>

// Vocabulary of the dataset storage format: column data types, column
// attribute and option sets, row states. Ordinals match the wire format.

enum TFDDataType : uint8_t {
    dtUnknown,
    dtBoolean,
    dtSByte,
    dtInt16,
    dtInt32,
    dtInt64,
    dtByte,
    dtUInt16,
    dtUInt32,
    dtUInt64,
    dtSingle,
    dtDouble,
    dtExtended,
    dtCurrency,
    dtBCD,
    dtFmtBCD,
    dtDateTime,
    dtTime,
    dtDate,
    dtDateTimeStamp,
    dtTimeIntervalFull,
    dtTimeIntervalYM,
    dtTimeIntervalDS,
    dtAnsiString,
    dtWideString,
    dtByteString,
    dtBlob,
    dtMemo,
    dtWideMemo,
    dtXML,
    dtHBlob,
    dtHMemo,
    dtWideHMemo,
    dtHBFile,
    dtRowSetRef,
    dtCursorRef,
    dtRowRef,
    dtArrayRef,
    dtParentRowRef,
    dtGUID,
    dtObject
};
constexpr int kDataTypeCount = dtObject + 1;

// Column attributes (bit = ordinal).
enum TFDDataAttribute : uint8_t {
    caSearchable,
    caAllowNull,
    caFixedLen,
    caBlobData,
    caReadOnly,
    caAutoInc,
    caROWID,
    caDefault,
    caRowVersion,
    caInternal,
    caCalculated,
    caVolatile,
    caUnnamed,
    caVirtual,
    caBase,
    caExpr
};
constexpr int kDataAttributeCount = caExpr + 1;

// Column options (bit = ordinal); InUpdate/InWhere/InKey are the update roles.
enum TFDDataOption : uint8_t {
    coAllowNull,
    coUnique,
    coReadOnly,
    coInUpdate,
    coInWhere,
    coInKey,
    coAfterInsChanged,
    coAfterUpdChanged
};
constexpr int kDataOptionCount = coAfterUpdChanged + 1;

enum TFDDatSRowState : uint8_t {
    rsInitializing,
    rsDetached,
    rsInserted,
    rsDeleted,
    rsModified,
    rsUnchanged,
    rsEditing,
    rsCalculating,
    rsChecking,
    rsDestroying,
    rsForceWrite,
    rsImportingCurent,
    rsImportingOriginal,
    rsImportingProposed
};
constexpr int kRowStateCount = rsImportingProposed + 1;

// What a saved stream holds (bit = ordinal).
enum TFDStoreItem : uint8_t { siMeta, siData, siDelta, siVisible };
using TFDStoreItems = uint8_t;
constexpr TFDStoreItems storeItem(TFDStoreItem item) { return TFDStoreItems(1u << item); }
constexpr TFDStoreItems kDefaultStoreItems = storeItem(siMeta) | storeItem(siData) | storeItem(siDelta);
constexpr TFDStoreItems kDeltaStoreItems = storeItem(siMeta) | storeItem(siDelta);

// Full identifiers as the binary form writes them ("dtInt32") and without
// their two-letter prefix as the JSON form writes them ("Int32").
QString dataTypeName(TFDDataType type);
QString dataAttributeName(TFDDataAttribute attribute); // without "ca": "Searchable"
QString dataOptionName(TFDDataOption option); // "O" + name without "co": "OInKey"
QString rowStateName(TFDDatSRowState state);
// Looks a type up by full or short name, case-insensitively; false when unknown.
bool dataTypeFromName(QStringView name, TFDDataType &type);
bool rowStateFromName(QStringView name, TFDDatSRowState &state);

// How a column's values are held in memory.
enum class ValueStorage : uint8_t {
    None, // no value bytes (references, objects)
    Int, // qint64: integers, booleans, dtDate (day number), dtTime (ms of day), currency (× 10000)
    Real, // double: floats, BCD, dtDateTime (ms since 0001-01-01 minus one day)
    Bytes, // raw bytes: texts (ANSI bytes / UTF-16LE), blobs, GUID, time stamps, intervals, extended
};
ValueStorage valueStorageOf(TFDDataType type);

bool isBlobType(TFDDataType type); // blob/memo kinds written after ordinary columns
bool isLateType(TFDDataType type); // blobs plus dtByteString
bool isWideTextType(TFDDataType type); // UTF-16 texts
bool isAnsiTextType(TFDDataType type); // single-byte texts (Windows-1252)
