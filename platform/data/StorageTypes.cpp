/*
 * Converts the storage enums to and from their identifier texts and sorts data types by how their
 * values are held. Each name table is indexed by enum ordinal, so its entry order must follow the
 * enum declaration exactly. Name lookups accept either the full identifier or the text without its
 * two-letter prefix, ignoring case. The type predicates decide memory layout and write order
 * elsewhere: valueStorageOf picks the in-memory form, and isLateType marks columns written after
 * the others.
 */
#include "platform/data/StorageTypes.h"

#include <array>

namespace {
// Indexed by TFDDataType ordinal. A list longer than kDataTypeCount fails to compile.
constexpr std::array<const char *, kDataTypeCount> kTypeNames = {
    "dtUnknown",        "dtBoolean",        "dtSByte",
    "dtInt16",          "dtInt32",          "dtInt64",
    "dtByte",           "dtUInt16",         "dtUInt32",
    "dtUInt64",         "dtSingle",         "dtDouble",
    "dtExtended",       "dtCurrency",       "dtBCD",
    "dtFmtBCD",         "dtDateTime",       "dtTime",
    "dtDate",           "dtDateTimeStamp",  "dtTimeIntervalFull",
    "dtTimeIntervalYM", "dtTimeIntervalDS", "dtAnsiString",
    "dtWideString",     "dtByteString",     "dtBlob",
    "dtMemo",           "dtWideMemo",       "dtXML",
    "dtHBlob",          "dtHMemo",          "dtWideHMemo",
    "dtHBFile",         "dtRowSetRef",      "dtCursorRef",
    "dtRowRef",         "dtArrayRef",       "dtParentRowRef",
    "dtGUID",           "dtObject"};

// Stored without the enum's ca prefix, as the attribute name function returns them.
constexpr std::array<const char *, kDataAttributeCount> kAttributeNames = {
    "Searchable", "AllowNull", "FixedLen",   "BlobData", "ReadOnly", "AutoInc", "ROWID", "Default",
    "RowVersion", "Internal",  "Calculated", "Volatile", "Unnamed",  "Virtual", "Base",  "Expr"};

constexpr std::array<const char *, kDataOptionCount> kOptionNames = {
    "OAllowNull", "OUnique", "OReadOnly", "OInUpdate", "OInWhere", "OInKey", "OAfterInsChanged", "OAfterUpdChanged"};

constexpr std::array<const char *, kRowStateCount> kRowStateNames = {
    "rsInitializing", "rsDetached",        "rsInserted",          "rsDeleted",          "rsModified",
    "rsUnchanged",    "rsEditing",         "rsCalculating",       "rsChecking",         "rsDestroying",
    "rsForceWrite",   "rsImportingCurent", "rsImportingOriginal", "rsImportingProposed"};

// Full ("dtInt32") or prefix-less ("Int32") match, case-insensitive.
template <size_t N> int lookup(const std::array<const char *, N> &names, QStringView name)
{
    // Linear scan in ordinal order, where the first match wins. mid(2) drops the two-letter
    // prefix, so "int32" and "DTINT32" both give 4 (dtInt32).
    for (size_t i = 0; i < N; ++i) {
        const QLatin1StringView full(names[i]);
        if (name.compare(full, Qt::CaseInsensitive) == 0 || name.compare(full.mid(2), Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}
} // namespace

// Each function takes a valid enum value: the ordinal indexes the array directly, with no range
// check.
QString dataTypeName(TFDDataType type) { return QString::fromLatin1(kTypeNames[type]); }
QString dataAttributeName(TFDDataAttribute attribute) { return QString::fromLatin1(kAttributeNames[attribute]); }
QString dataOptionName(TFDDataOption option) { return QString::fromLatin1(kOptionNames[option]); }
QString rowStateName(TFDDatSRowState state) { return QString::fromLatin1(kRowStateNames[state]); }

// type is written only on success, so on an unknown name the caller's value stays as it was.
bool dataTypeFromName(QStringView name, TFDDataType &type)
{
    const int i = lookup(kTypeNames, name);
    if (i < 0)
        return false;
    type = TFDDataType(i);
    return true;
}

bool rowStateFromName(QStringView name, TFDDatSRowState &state)
{
    const int i = lookup(kRowStateNames, name);
    if (i < 0)
        return false;
    state = TFDDatSRowState(i);
    return true;
}

// Int means a qint64 and Real a double. Bytes means raw bytes: dtExtended and the time stamp and
// interval kinds go there despite being numeric or temporal. dtParentRowRef is held as Int, while
// the other reference kinds, dtObject and dtUnknown fall to None and hold no value bytes.
ValueStorage valueStorageOf(TFDDataType type)
{
    switch (type) {
    case dtBoolean:
    case dtSByte:
    case dtInt16:
    case dtInt32:
    case dtInt64:
    case dtByte:
    case dtUInt16:
    case dtUInt32:
    case dtUInt64:
    case dtTime:
    case dtDate:
    case dtParentRowRef:
    case dtCurrency: return ValueStorage::Int;
    case dtSingle:
    case dtDouble:
    case dtBCD:
    case dtFmtBCD:
    case dtDateTime: return ValueStorage::Real;
    case dtExtended:
    case dtDateTimeStamp:
    case dtTimeIntervalFull:
    case dtTimeIntervalYM:
    case dtTimeIntervalDS:
    case dtAnsiString:
    case dtWideString:
    case dtByteString:
    case dtBlob:
    case dtMemo:
    case dtWideMemo:
    case dtXML:
    case dtHBlob:
    case dtHMemo:
    case dtWideHMemo:
    case dtHBFile:
    case dtGUID: return ValueStorage::Bytes;
    default: return ValueStorage::None;
    }
}

// dtByteString is not a blob type; isLateType adds it.
bool isBlobType(TFDDataType type)
{
    switch (type) {
    case dtBlob:
    case dtMemo:
    case dtWideMemo:
    case dtXML:
    case dtHBlob:
    case dtHBFile:
    case dtHMemo:
    case dtWideHMemo: return true;
    default: return false;
    }
}

// The writer's valueOrder puts these types in its last value group.
bool isLateType(TFDDataType type) { return isBlobType(type) || type == dtByteString; }

// dtXML counts as wide text and is also a blob type, so one type can satisfy both predicates.
bool isWideTextType(TFDDataType type)
{
    return type == dtWideString || type == dtWideMemo || type == dtWideHMemo || type == dtXML;
}

// dtAnsiString, dtMemo and dtHMemo are single-byte text, matching the wide trio minus dtXML.
bool isAnsiTextType(TFDDataType type) { return type == dtAnsiString || type == dtMemo || type == dtHMemo; }
