/*
 * Serializes a DataTable into a tagged binary stream and parses such a stream back into a
 * DataTable. The stream is a 10-byte header (signature, version, dictionary offset), then a body
 * of nested objects, each opened by 0xFF plus a one-byte name index and closed by 0xFE. A trailing
 * dictionary of UTF-16 names follows; object names, property tags and (from version 5) enum
 * identifiers refer to it by index. BinarySink writes the body as walkDataTable drives it and
 * appends the dictionary in finish(). BinaryReader reads the dictionary first, then walks Manager,
 * TableList, Table, ColumnList and RowList, recording each row's original and current versions as
 * numbered slots that all columns share. After the walk the reader settles each row's versions,
 * drops spare slots and copies every byte value out of the input into per-column pools.
 */
#include "platform/data/BinaryStorage.h"

#include "platform/data/StorageWriter.h"

#include <QHash>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {
// Stream signature, written at offset 0 by finish() and checked there by read().
constexpr char kMagic[4] = {'A', 'D', 'B', 'S'};
// Where an entry is expected, this byte opens an object and the next byte is the object's name
// index, so object names need dictionary indices below 256.
constexpr uchar kObjectBegin = 0xFF;
// Closes the innermost open object; every reader loop stops at it and consumes it.
constexpr uchar kObjectEnd = 0xFE;
// Deepest nesting skipObject accepts, which bounds its recursion on streams whose objects nest
// without end.
constexpr int kMaxDepth = 32;
// The platform writes 15 and has moved one version every few releases; a number far past
// that is not a stream we can trust to mean what we read.
constexpr int kNewestReadableVersion = 31;

// Exact powers of ten for readBcd's short path, where the scale never exceeds 15, so the index
// stays in range.
constexpr double kPowersOfTen[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// ---- writer ------------------------------------------------------------------------------

class BinarySink final : public StorageSink
{
public:
    // Leaves room for the 10-byte header (4 signature bytes, 2 version bytes, 4 dictionary-offset
    // bytes), which finish() fills in once the body's length is known.
    BinarySink() { m_out.append(10, '\0'); }

    // Appends each dictionary name as a 16-bit byte count plus its UTF-16 units, in index order,
    // so a name's position is its index. It then writes the header in host byte order, as the
    // reader reads it. Call it once and last, because it moves the buffer out.
    QByteArray finish()
    {
        // The body ends here, and the reader bounds all body reads by this offset.
        const uint32_t dictionaryOffset = uint32_t(m_out.size());
        for (const QString &name : m_names) {
            putU16(uint16_t(name.size() * 2));
            m_out.append(reinterpret_cast<const char *>(name.utf16()), name.size() * 2);
        }
        std::memcpy(m_out.data(), kMagic, 4);
        const uint16_t version = BinaryStorage::kVersion;
        std::memcpy(m_out.data() + 4, &version, 2);
        std::memcpy(m_out.data() + 6, &dictionaryOffset, 4);
        return std::move(m_out);
    }

    // Writes the begin token and the name's index as a single byte. A name whose index is above
    // 255 cannot be encoded that way and raises EStorageError.
    void beginObject(const char *name, Style) override
    {
        const uint16_t index = nameIndex(name);
        if (index > 0xFF)
            throw EStorageError(QStringLiteral("Nome de objeto fora do dicionário: %1").arg(QLatin1String(name)));
        m_out.append(char(kObjectBegin));
        m_out.append(char(index));
    }
    void endObject() override { m_out.append(char(kObjectEnd)); }
    // A property is a 16-bit tag (the name's dictionary index) followed by its value; a boolean
    // value is one byte, 1 or 0.
    void boolean(const char *name, bool value) override
    {
        tag(name);
        m_out.append(char(value ? 1 : 0));
    }
    // Four bytes in host order; longWord below writes the same size, unsigned.
    void integer(const char *name, int32_t value) override
    {
        tag(name);
        put(value);
    }
    void longWord(const char *name, uint32_t value) override
    {
        tag(name);
        put(value);
    }
    // The byte count (twice the UTF-16 length) as 32 bits, then the UTF-16 units; readString reads
    // this back and rejects odd counts.
    void string(const char *name, const QString &value) override
    {
        tag(name);
        put(uint32_t(value.size() * 2));
        m_out.append(reinterpret_cast<const char *>(value.utf16()), value.size() * 2);
    }
    // The identifier shares the dictionary with the names and is written as its 16-bit index, the
    // form the reader expects from version 5 on.
    void enumeration(const char *name, const QString &identifier) override
    {
        tag(name);
        putU16(nameIndex(identifier));
    }

    // Writes one column's value from one slot: the column number as 16 bits, then a form set by
    // the column's type, which readValue mirrors type by type. Numeric types come from the slot's
    // integer or real entry; the others come from the slot's slice of the column's byte pool.
    void value(const DataTable &table, int column, int slot) override
    {
        putU16(uint16_t(column));
        const ColumnValues &v = table.values[column];
        const TFDDataType type = table.columns[column].dataType;
        switch (type) {
        // Booleans take two bytes here, 0xFFFF for true; readValue takes any nonzero pair as true.
        case dtBoolean: putU16(v.ints[slot] ? 0xFFFF : 0); return;
        case dtSByte:
        case dtByte: m_out.append(char(v.ints[slot])); return;
        case dtInt16:
        case dtUInt16: putU16(uint16_t(v.ints[slot])); return;
        case dtInt32:
        case dtUInt32:
        case dtParentRowRef:
        case dtTime:
        // Held as 64-bit integers but written as 4 bytes; dates and times are read back as signed
        // 32-bit values, which gives the same bits.
        case dtDate: put(uint32_t(v.ints[slot])); return;
        case dtInt64:
        case dtUInt64:
        case dtCurrency: put(v.ints[slot]); return;
        // Narrowed to a 4-byte float, so any precision beyond a float is lost in the stream.
        case dtSingle: put(float(v.reals[slot])); return;
        case dtDouble:
        case dtDateTime: put(v.reals[slot]); return;
        case dtBCD:
        case dtFmtBCD: putBcd(v.reals[slot]); return;
        default: break;
        }
        // Reached only for types without a numeric form; the slice locates the value inside the
        // column's pool.
        const ColumnValues::Slice s = v.slices[slot];
        const char *p = v.pool.constData() + s.offset;
        switch (type) {
        case dtExtended:
        case dtDateTimeStamp:
        case dtGUID:
        case dtTimeIntervalFull:
        case dtTimeIntervalYM:
        case dtTimeIntervalDS: {
            // Fixed-size records: exactly their size whatever was stored.
            const uint32_t size = type == dtExtended ? 10 : (type == dtDateTimeStamp || type == dtGUID) ? 16 : 22;
            QByteArray fixed(qsizetype(size), '\0');
            // Zero-padded when the stored slice is shorter and cut when it is longer. Example: a
            // 12-byte GUID slice is written as 16 bytes, the last 4 of them zero.
            std::memcpy(fixed.data(), p, std::min(size, s.length));
            m_out.append(fixed);
            return;
        }
        // Variable-length values: a 32-bit byte count, then the bytes as stored.
        default: put(s.length); m_out.append(p, s.length);
        }
    }

private:
    // Copies the raw bytes of the value in host order and size; every fixed-width field of the
    // stream goes through here.
    template <typename T> void put(T v) { m_out.append(reinterpret_cast<const char *>(&v), sizeof v); }
    void putU16(uint16_t v) { put(v); }
    void tag(const char *name) { putU16(nameIndex(name)); }

    // Names passed as char* are Latin-1, and they share one index space with QString names and
    // enum identifiers.
    uint16_t nameIndex(const char *name) { return nameIndex(QString::fromLatin1(name)); }
    // Returns a name's dictionary index, adding the name on first use, so each distinct name
    // appears once and the dictionary order matches the indices.
    uint16_t nameIndex(const QString &name)
    {
        auto it = m_index.constFind(name);
        if (it != m_index.constEnd())
            return *it;
        if (m_names.size() == 254) { // keep 0xFE/0xFF free for the object tokens
            // The two placeholders take indices 254 and 255, so the next new name gets 256.
            m_names << QStringLiteral("<end>") << QStringLiteral("<begin>");
        }
        // Indices must fit the 16-bit tags; beyond 65536 names the save is refused.
        if (m_names.size() > 0xFFFF)
            throw EStorageError(QStringLiteral("Dicionário com mais de 65535 nomes"));
        const uint16_t index = uint16_t(m_names.size());
        m_names << name;
        m_index.insert(name, index);
        return index;
    }

    // Writes a length byte for the whole record, the digit count, the scale with 0x80 set for
    // negatives, then the digits two per byte, high nibble first. Example: digits "125" with scale
    // 1 give length 4 and bytes 3, 0x01, 0x12, 0x50. readBcd turns those back into 125 / 10 =
    // 12.5.
    void putBcd(double value)
    {
        const DecimalDigits d = decimalDigits(value);
        // Zeroed, so an odd digit count leaves the last low nibble at 0; the 32 digit bytes hold
        // up to 64 digits.
        uchar bcd[2 + 32] = {};
        bcd[0] = uchar(d.count);
        bcd[1] = uchar(d.scale | (d.negative ? 0x80 : 0));
        for (int i = 0; i < d.count; ++i) {
            const uchar digit = uchar(d.digits[i] - '0');
            bcd[2 + i / 2] |= (i % 2 == 0) ? uchar(digit << 4) : digit;
        }
        // Two header bytes plus the digit bytes rounded up: 3 digits take 2 + 2 = 4.
        const int length = 2 + (d.count + 1) / 2;
        m_out.append(char(length));
        m_out.append(reinterpret_cast<const char *>(bcd), length);
    }

    // Header placeholder, then the body; the dictionary is appended only by finish().
    QByteArray m_out;
    // Names in index order, including the two placeholders at 254 and 255.
    QStringList m_names;
    // Maps each name to its index so repeated names reuse it; lookups are case-sensitive.
    QHash<QString, uint16_t> m_index;
};

// ---- reader ------------------------------------------------------------------------------

enum class PropKind { Boolean, Integer, LongWord, Int64, Float, Date, String, AnsiString, Enum };

// Kinds of every property the format defines, so unknown objects can be skipped.
const QHash<QString, PropKind> &propertyKinds()
{
    // Built once, on first use, with lowercased keys; readDictionary looks names up lowercased, so
    // property names match in any letter case. A dictionary name missing here cannot be read as a
    // property, because the size of its value would be unknown.
    static const QHash<QString, PropKind> kinds = [] {
        QHash<QString, PropKind> k;
        for (const char *n : {"CaseSensitive",   "EnforceConstraints",
                              "UpdatesRegistry", "Round2Scale",
                              "CheckPrecision",  "StrsTrim2Len",
                              "CheckNotNull",    "CheckReadOnly",
                              "Nested",          "AutoIncrement",
                              "Enforce",         "Rely",
                              "NoCase",          "NullFirst",
                              "DescNullLast",    "Descending",
                              "Unique",          "Primary",
                              "NoSymbols",       "FieldValueRequired",
                              "Active"})
            k.insert(QString::fromLatin1(n).toLower(), PropKind::Boolean);
        // Every column attribute and option name is also a boolean property, which readColumn
        // turns into flags.
        for (int a = 0; a < kDataAttributeCount; ++a)
            k.insert(dataAttributeName(TFDDataAttribute(a)).toLower(), PropKind::Boolean);
        for (int o = 0; o < kDataOptionCount; ++o)
            k.insert(dataOptionName(TFDDataOption(o)).toLower(), PropKind::Boolean);
        for (const char *n : {"SourceID", "TabID", "MinimumCapacity", "InlineDataSize", "Precision", "Scale", "Size",
                              "AutoIncrementSeed", "AutoIncrementStep", "SourcePrecision", "SourceScale", "SourceSize",
                              "FDCode", "ErrorCode", "Level", "CommandTextOffset", "RowIndex"})
            k.insert(QString::fromLatin1(n).toLower(), PropKind::Integer);
        for (const char *n : {"Locale", "RowID", "SavePoint", "ChangeNumber"})
            k.insert(QString::fromLatin1(n).toLower(), PropKind::LongWord);
        for (const char *n : {"Name",
                              "SourceName",
                              "Caption",
                              "Expression",
                              "OriginName",
                              "OriginTabName",
                              "OriginColName",
                              "SourceDataTypeName",
                              "SourceDirectory",
                              "SourceGenerator",
                              "Message",
                              "FDObjName",
                              "ObjName",
                              "ColumnNames",
                              "RelatedColumnNames",
                              "RelatedTableName",
                              "ParentMessage",
                              "ChildTable",
                              "ChildKeyConstraint",
                              "ChildColumnNames",
                              "ParentTable",
                              "ParentKeyConstraint",
                              "ParentColumnNames",
                              "SourceView",
                              "Locator"})
            k.insert(QString::fromLatin1(n).toLower(), PropKind::String);
        // Enum properties carry an identifier rather than a number; readProperty reads it in a
        // form that depends on the version.
        for (const char *n : {"DataType", "SourceDataType", "RowState", "RowPriorState", "CheckTime", "DeleteRule",
                              "InsertRule", "UpdateRule", "AcceptRejectRule", "Kind"})
            k.insert(QString::fromLatin1(n).toLower(), PropKind::Enum);
        return k;
    }();
    return kinds;
}

// A property value read from the stream; which member is set depends on its kind.
struct PropValue
{
    // readProperty refreshes only the member that fits the kind, and the others keep the previous
    // property's values, because callers reuse one PropValue across a loop.
    PropKind kind = PropKind::Boolean;
    int64_t integer = 0;
    double real = 0;
    QString text; // strings and enum identifiers
};

// Parses one stream in a single forward pass over the body, after first reading the dictionary at
// its end. The reader does not own the bytes: values are slices of them until copyValuesIntoPools
// copies them out, so the bytes must stay alive until read() returns. Every malformed input ends
// in EStorageError through fail(), which reports the byte position.
class BinaryReader
{
public:
    explicit BinaryReader(QByteArrayView bytes)
        : m_begin(reinterpret_cast<const uchar *>(bytes.data())), m_size(bytes.size())
    { }

    // Order matters here. The dictionary comes first because every tag refers to it. m_end is the
    // dictionary offset, so need() keeps body reads out of the dictionary. Slots are trimmed only
    // after finishRows, which may still add some. Pools are filled last, so only kept slots are
    // copied.
    DataTable read()
    {
        // Fewer than 10 bytes cannot hold the header.
        if (m_size < 10 || std::memcmp(m_begin, kMagic, 4) != 0)
            fail(QStringLiteral("formato binário inválido (assinatura ADBS ausente)"), 0);
        uint16_t version;
        uint32_t dictionaryOffset;
        std::memcpy(&version, m_begin + 4, 2);
        std::memcpy(&dictionaryOffset, m_begin + 6, 4);
        m_version = version;
        // Versions below 4 are refused, and the newest readable one is bounded by
        // kNewestReadableVersion.
        if (m_version < 4 || m_version > kNewestReadableVersion)
            fail(QStringLiteral("versão %1 do formato não suportada").arg(m_version), 4);
        // An offset of 10 means an empty body; an offset equal to the size means an empty
        // dictionary.
        if (dictionaryOffset < 10 || dictionaryOffset > m_size)
            fail(QStringLiteral("posição do dicionário %1 fora dos dados").arg(dictionaryOffset), 6);
        readDictionary(dictionaryOffset);
        // Indices of names that the row loops compare as raw bytes. The value is -1 when the
        // stream lacks the name, and then no byte can match it.
        m_row = dictionaryIndex("Row");
        m_rowId = dictionaryIndex("RowID");
        m_original = dictionaryIndex("Original");
        m_current = dictionaryIndex("Current");
        m_pos = 10;
        m_end = dictionaryOffset;

        expectObject(QStringLiteral("Manager"));
        readManager();
        // A stream whose table list is absent, or holds no Table, is refused.
        if (!m_haveTable)
            fail(QStringLiteral("nenhuma tabela nos dados"), m_pos);
        finishRows();
        m_table.truncateSlots(m_usedSlots);
        copyValuesIntoPools();
        return std::move(m_table);
    }

private:
    // Throws, and reading never resumes after an error, so a partly built table is dropped along
    // with the reader.
    [[noreturn]] void fail(const QString &what, qsizetype at) const
    {
        throw EStorageError(QStringLiteral("Dados de tabela inválidos: %1 (posição %2)").arg(what).arg(at));
    }

    // Bounds every body read by m_end, the dictionary offset, not by the buffer's size. It is
    // written as a subtraction so a huge n cannot overflow the position.
    void need(qsizetype n) const
    {
        if (n < 0 || m_end - m_pos < n)
            fail(QStringLiteral("fim inesperado dos dados"), m_pos);
    }

    // Reads a fixed-width field in host byte order, the same way BinarySink wrote it, and advances
    // past it.
    template <typename T> T get()
    {
        need(sizeof(T));
        T v;
        std::memcpy(&v, m_begin + m_pos, sizeof v);
        m_pos += sizeof v;
        return v;
    }

    // Looks at the next byte without consuming it; the loops use it to tell an end token, a begin
    // token and a property tag apart.
    uchar peek() const
    {
        need(1);
        return m_begin[m_pos];
    }

    // Reads entries from the offset to the true end of the buffer, not to m_end. Each entry is a
    // 16-bit byte count followed by that many bytes of UTF-16; an odd count, or one running past
    // the buffer, fails. With each name it records its property kind or -1, so readProperty needs
    // no hash lookup per tag.
    void readDictionary(qsizetype offset)
    {
        qsizetype p = offset;
        while (p < m_size) {
            if (m_size - p < 2)
                fail(QStringLiteral("entrada de dicionário truncada"), p);
            uint16_t bytes;
            std::memcpy(&bytes, m_begin + p, 2);
            p += 2;
            if (bytes % 2 != 0 || m_size - p < bytes)
                fail(QStringLiteral("entrada de dicionário com tamanho inválido"), p - 2);
            QString name(bytes / 2, Qt::Uninitialized);
            std::memcpy(name.data(), m_begin + p, bytes);
            const auto kind = propertyKinds().constFind(name.toLower());
            m_kinds.push_back(kind == propertyKinds().constEnd() ? -1 : int(*kind));
            m_dictionary.push_back(std::move(name));
            p += bytes;
            // A 16-bit tag can reach only 65536 entries, so more would be unreachable.
            if (m_dictionary.size() > 0x10000)
                fail(QStringLiteral("dicionário grande demais"), p);
        }
    }

    // Index of a name in this stream's dictionary (-1 when absent), to compare tags as numbers.
    int dictionaryIndex(const char *name) const
    {
        // Linear and case-insensitive; read() calls it only four times per stream, so its cost
        // does not grow with the body.
        for (size_t i = 0; i < m_dictionary.size(); ++i)
            if (m_dictionary[i].compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return int(i);
        return -1;
    }

    // Range check for every index taken from the body; at is the position reported on failure.
    const QString &dictionaryName(uint32_t index, qsizetype at) const
    {
        if (index >= m_dictionary.size())
            fail(QStringLiteral("índice de dicionário %1 inexistente").arg(index), at);
        return m_dictionary[index];
    }

    // Begins an object; returns its name. Caller has checked the begin token.
    const QString &beginObject()
    {
        // The index is a single byte, so only the first 256 dictionary entries can name objects.
        const qsizetype at = m_pos;
        need(2);
        m_pos += 2;
        return dictionaryName(m_begin[at + 1], at);
    }

    // Used only for the root: the stream must begin with a Manager object, in any letter case.
    void expectObject(const QString &name)
    {
        if (peek() != kObjectBegin)
            fail(QStringLiteral("objeto %1 esperado").arg(name), m_pos);
        const qsizetype at = m_pos;
        if (beginObject().compare(name, Qt::CaseInsensitive) != 0)
            fail(QStringLiteral("objeto %1 esperado").arg(name), at);
    }

    // Used for String properties, and for enum identifiers before version 5.
    QString readString()
    {
        const uint32_t bytes = get<uint32_t>();
        need(bytes);
        if (bytes % 2 != 0)
            fail(QStringLiteral("texto com tamanho ímpar"), m_pos - 4);
        QString s(bytes / 2, Qt::Uninitialized);
        std::memcpy(s.data(), m_begin + m_pos, bytes);
        m_pos += bytes;
        return s;
    }

    // Reads a property tag and its value.
    const QString &readProperty(PropValue &value)
    {
        // Fails on a tag whose name has no known kind, because the size of its value, and so where
        // the stream goes on, cannot be known. It returns a reference into the dictionary, which
        // outlives the call.
        const qsizetype at = m_pos;
        const uint16_t index = get<uint16_t>();
        const QString &name = dictionaryName(index, at);
        if (m_kinds[index] < 0)
            fail(QStringLiteral("propriedade desconhecida %1").arg(name), at);
        value.kind = PropKind(m_kinds[index]);
        switch (value.kind) {
        // Booleans are one byte here, unlike boolean column values, which take two.
        case PropKind::Boolean: value.integer = get<uint8_t>() != 0; break;
        case PropKind::Integer: value.integer = get<int32_t>(); break;
        case PropKind::LongWord: value.integer = get<uint32_t>(); break;
        case PropKind::Int64: value.integer = get<int64_t>(); break;
        case PropKind::Float:
        case PropKind::Date: value.real = get<double>(); break;
        case PropKind::String: value.text = readString(); break;
        case PropKind::AnsiString: {
            const uint32_t bytes = get<uint32_t>();
            need(bytes);
            value.text = Cp1252::decode(reinterpret_cast<const char *>(m_begin + m_pos), bytes);
            m_pos += bytes;
            break;
        }
        case PropKind::Enum:
            // From version 5 an enum identifier is a 16-bit dictionary index; before that, a
            // length-prefixed UTF-16 string.
            if (m_version >= 5) {
                const qsizetype enumAt = m_pos;
                value.text = dictionaryName(get<uint16_t>(), enumAt);
            } else {
                value.text = readString();
            }
            break;
        }
        return name;
    }

    // Skips the rest of an object whose content we do not use.
    void skipObject(int depth)
    {
        // Consumes an object whose begin token was already read, up to and including its end
        // token. Nested objects recurse one level deeper, and the depth each caller passes counts
        // the objects already open above it.
        if (depth > kMaxDepth)
            fail(QStringLiteral("objetos aninhados demais"), m_pos);
        PropValue value;
        for (;;) {
            const uchar b = peek();
            if (b == kObjectEnd) {
                ++m_pos;
                return;
            }
            if (b == kObjectBegin) {
                beginObject();
                skipObject(depth + 1);
            } else {
                readProperty(value);
            }
        }
    }

    // Case-insensitive name test, since dictionary names keep the case the writer used.
    static bool is(const QString &name, const char *expected)
    {
        return name.compare(QLatin1String(expected), Qt::CaseInsensitive) == 0;
    }

    // Reads the root object's body up to its end token. Defaults are set first because a stream
    // may leave out any property. The manager's properties go to the manager* fields, while the
    // table's own values of the same names are read later by readTable. Other objects and unlisted
    // properties are skipped.
    void readManager()
    {
        DataTableProperties &p = m_table.props;
        p = DataTableProperties();
        // Format defaults for what a stream may leave out.
        p.updatesRegistry = false;
        p.tabId = -1;
        p.enforceConstraints = true;
        p.minimumCapacity = 0;
        PropValue v;
        for (;;) {
            const uchar b = peek();
            if (b == kObjectEnd) {
                ++m_pos;
                return;
            }
            if (b == kObjectBegin) {
                const QString &name = beginObject();
                if (is(name, "TableList"))
                    readTableList();
                else if (is(name, "UpdatesJournal"))
                    readJournal();
                else
                    skipObject(2);
                continue;
            }
            const QString name = readProperty(v);
            // Meaningful only for boolean properties; Locale uses the integer itself.
            const bool flag = v.integer != 0;
            if (is(name, "CaseSensitive"))
                p.managerCaseSensitive = flag;
            else if (is(name, "EnforceConstraints"))
                p.managerEnforceConstraints = flag;
            else if (is(name, "Locale"))
                p.managerLocale = uint32_t(v.integer);
            else if (is(name, "UpdatesRegistry"))
                p.updatesRegistry = flag;
            else if (is(name, "Round2Scale"))
                p.managerRound2Scale = flag;
            else if (is(name, "CheckPrecision"))
                p.managerCheckPrecision = flag;
            else if (is(name, "StrsTrim2Len"))
                p.managerStrsTrim2Len = flag;
            else if (is(name, "CheckNotNull"))
                p.managerCheckNotNull = flag;
            else if (is(name, "CheckReadOnly"))
                p.managerCheckReadOnly = flag;
        }
    }

    // Every entry must be an object, and only the first Table is loaded into m_table.
    void readTableList()
    {
        for (;;) {
            const uchar b = peek();
            if (b == kObjectEnd) {
                ++m_pos;
                return;
            }
            if (b != kObjectBegin)
                fail(QStringLiteral("lista de tabelas malformada"), m_pos);
            const QString &name = beginObject();
            if (is(name, "Table") && !m_haveTable) {
                m_haveTable = true;
                readTable();
            } else {
                // Further tables of the same stream are not ours to load.
                BinaryReader other = *this;
                // A copy of the reader parses the extra object with its own empty table and slot
                // counters. Its columns and rows therefore land nowhere and do not count against
                // this table's limits; only its end position is taken back.
                other.m_table = DataTable();
                other.m_usedSlots = other.m_expectedSlots = 0;
                other.m_haveTable = true;
                other.readTable();
                m_pos = other.m_pos;
            }
        }
    }

    // Reads one Table object: its name and properties into m_table, then its ColumnList and
    // RowList objects; other objects are skipped.
    void readTable()
    {
        DataTableProperties &p = m_table.props;
        PropValue v;
        for (;;) {
            const uchar b = peek();
            if (b == kObjectEnd) {
                ++m_pos;
                return;
            }
            if (b == kObjectBegin) {
                const QString &name = beginObject();
                if (is(name, "ColumnList"))
                    readColumnList();
                else if (is(name, "RowList"))
                    readRowList();
                else
                    skipObject(3);
                continue;
            }
            const QString name = readProperty(v);
            const bool flag = v.integer != 0;
            if (is(name, "Name"))
                m_table.name = v.text;
            else if (is(name, "SourceName"))
                p.sourceName = v.text;
            else if (is(name, "SourceID"))
                p.sourceId = int(v.integer);
            else if (is(name, "TabID"))
                p.tabId = int(v.integer);
            else if (is(name, "CaseSensitive"))
                p.caseSensitive = flag;
            else if (is(name, "EnforceConstraints"))
                p.enforceConstraints = flag;
            else if (is(name, "Locale"))
                p.locale = uint32_t(v.integer);
            else if (is(name, "MinimumCapacity"))
                p.minimumCapacity = int(v.integer);
            else if (is(name, "Nested"))
                p.nested = flag;
            else if (is(name, "Round2Scale"))
                p.round2Scale = flag;
            else if (is(name, "CheckPrecision"))
                p.checkPrecision = flag;
            else if (is(name, "StrsTrim2Len"))
                p.strsTrim2Len = flag;
            else if (is(name, "CheckNotNull"))
                p.checkNotNull = flag;
            else if (is(name, "CheckReadOnly"))
                p.checkReadOnly = flag;
            else if (is(name, "InlineDataSize"))
                p.inlineDataSize = int(v.integer);
        }
    }

    // Columns must come before rows, since each slot holds one value per column and rows are read
    // into slots of the columns already known.
    void readColumnList()
    {
        if (!m_table.rows.empty())
            fail(QStringLiteral("colunas depois das linhas"), m_pos);
        PropValue v;
        for (;;) {
            const uchar b = peek();
            if (b == kObjectEnd) {
                ++m_pos;
                return;
            }
            if (b != kObjectBegin) {
                readProperty(v); // InlineDataSize of old versions
                continue;
            }
            const QString &name = beginObject();
            if (!is(name, "Column")) {
                skipObject(4);
                continue;
            }
            // Column numbers in row values are 16-bit, so the count stays below 0xFFFF.
            if (m_table.columnCount() >= 0xFFFF)
                fail(QStringLiteral("colunas demais"), m_pos);
            m_table.addColumn(readColumn());
        }
    }

    DataColumn readColumn()
    {
        DataColumn c;
        PropValue v;
        for (;;) {
            const uchar b = peek();
            if (b == kObjectEnd) {
                ++m_pos;
                break;
            }
            if (b == kObjectBegin) {
                beginObject();
                skipObject(5);
                continue;
            }
            const qsizetype at = m_pos;
            const QString name = readProperty(v);
            const int n = int(v.integer);
            // A true boolean whose name is a column attribute or option sets that flag and goes no
            // further. A false one falls through and leaves the column's default in place.
            if (v.kind == PropKind::Boolean && v.integer) {
                bool matched = false;
                for (int a = 0; a < kDataAttributeCount && !matched; ++a)
                    if (name.compare(dataAttributeName(TFDDataAttribute(a)), Qt::CaseInsensitive) == 0) {
                        c.setAttribute(TFDDataAttribute(a), true);
                        matched = true;
                    }
                for (int o = 0; o < kDataOptionCount && !matched; ++o)
                    if (name.compare(dataOptionName(TFDDataOption(o)), Qt::CaseInsensitive) == 0) {
                        c.setOption(TFDDataOption(o), true);
                        matched = true;
                    }
                if (matched)
                    continue;
            }
            if (is(name, "Name"))
                c.name = v.text;
            else if (is(name, "SourceName"))
                c.sourceName = v.text;
            else if (is(name, "SourceID"))
                c.sourceId = n;
            else if (is(name, "DataType") || is(name, "SourceDataType")) {
                // Both properties carry a type name, and an unknown name fails, because that
                // column's values could not be sized.
                TFDDataType t;
                if (!dataTypeFromName(v.text, t))
                    fail(QStringLiteral("tipo de dado desconhecido %1").arg(v.text), at);
                (is(name, "DataType") ? c.dataType : c.sourceDataType) = t;
            } else if (is(name, "Precision"))
                c.precision = n;
            else if (is(name, "Scale"))
                c.scale = n;
            else if (is(name, "Size"))
                c.size = n;
            else if (is(name, "AutoIncrement")) {
                // Records that the stream gave the property at all, whether true or false.
                c.autoIncrementSet = true;
                c.autoIncrement = v.integer != 0;
            } else if (is(name, "AutoIncrementSeed"))
                c.autoIncrementSeed = n;
            else if (is(name, "AutoIncrementStep"))
                c.autoIncrementStep = n;
            else if (is(name, "Caption"))
                c.caption = v.text;
            else if (is(name, "Expression"))
                c.expression = v.text;
            else if (is(name, "OriginTabName"))
                c.originTabName = v.text;
            else if (is(name, "OriginColName") || is(name, "OriginName"))
                c.originColName = v.text;
            else if (is(name, "SourcePrecision"))
                c.sourcePrecision = n;
            else if (is(name, "SourceScale"))
                c.sourceScale = n;
            else if (is(name, "SourceSize"))
                c.sourceSize = n;
            else if (is(name, "SourceDataTypeName"))
                c.sourceDataTypeName = v.text;
            else if (is(name, "SourceDirectory"))
                c.sourceDirectory = v.text;
            else if (is(name, "SourceGenerator"))
                c.sourceGenerator = v.text;
        }
        // A column the stream left unnamed is called Column.
        if (c.name.isEmpty())
            c.name = QStringLiteral("Column");
        return c;
    }

    // Each entry must be an object named Row. The check compares the index byte with m_row instead
    // of strings, since rows make up most of a stream.
    void readRowList()
    {
        PropValue v;
        const qsizetype start = m_pos;
        for (;;) {
            // Once a few rows show their size, reserve for the rest, so that columns grow once.
            if (m_table.rows.size() == 64)
                reserveForRemainingRows(m_pos - start);
            const uchar b = peek();
            if (b == kObjectEnd) {
                ++m_pos;
                return;
            }
            if (b != kObjectBegin)
                fail(QStringLiteral("lista de linhas malformada"), m_pos);
            const qsizetype at = m_pos;
            need(2);
            if (m_begin[m_pos + 1] != m_row)
                fail(QStringLiteral("linha esperada"), at);
            m_pos += 2;
            readRow(v);
        }
    }

    // Slots are then added in one step for the rows still expected; unused ones are dropped at the end.
    void reserveForRemainingRows(qsizetype bytesSoFar)
    {
        // Example: if the first 64 rows took 6400 bytes, perRow is 100. With 1,000,000 bytes left
        // before the dictionary, 64 + 10000 + 16 = 10080 rows are expected, unless the cell limit
        // divided by the column count is lower. The floor of 3 keeps a stream of empty rows from
        // predicting a huge count.
        const qsizetype perRow = std::max<qsizetype>(bytesSoFar / 64, 3);
        const qsizetype expected =
            std::min(64 + (m_end - m_pos) / perRow + 16, cellLimit() / std::max(1, m_table.columnCount()));
        // slotBatch uses this so the expected slots are added in one step.
        m_expectedSlots = int(expected);
        m_table.rows.reserve(size_t(expected));
    }

    // Reads one Row object and appends it. Version objects and the RowID tag are recognized by
    // index first, the quick path for the usual layout; anything else goes through names.
    void readRow(PropValue &v)
    {
        DataRow row;
        row.rowId = 0xFFFFFFFFu; // the format's default when the stream leaves it out
        for (;;) {
            const uchar b = peek();
            if (b == kObjectEnd) {
                ++m_pos;
                break;
            }
            if (b == kObjectBegin) {
                need(2);
                const int index = m_begin[m_pos + 1];
                // The row's existing slot is passed on, so a second Original object refills the
                // same slot, and a column repeated across the two fails in readVersion.
                if (index == m_original) {
                    m_pos += 2;
                    row.original = readVersion(row.original);
                    continue;
                }
                if (index == m_current) {
                    m_pos += 2;
                    row.current = readVersion(row.current);
                    continue;
                }
                // Name comparison here catches spellings whose index differs from the quick-path
                // ones. Proposed values are read into a slot of their own, which the row does not
                // keep.
                const QString &name = beginObject();
                if (is(name, "Original"))
                    row.original = readVersion(row.original);
                else if (is(name, "Current"))
                    row.current = readVersion(row.current);
                else if (is(name, "Proposed"))
                    readVersion(-1);
                else
                    skipObject(5);
                continue;
            }
            const qsizetype at = m_pos;
            need(2);
            // The two tag bytes, low byte first, are compared with RowID's index; on a match the
            // 32-bit value is read directly.
            if (m_begin[m_pos] + (m_begin[m_pos + 1] << 8) == m_rowId) {
                m_pos += 2;
                row.rowId = get<uint32_t>();
                continue;
            }
            const QString &name = readProperty(v);
            if (is(name, "RowID")) {
                row.rowId = uint32_t(v.integer);
            } else if (is(name, "RowState") || is(name, "RowPriorState")) {
                // An unknown state name fails instead of falling back to a default.
                TFDDatSRowState state;
                if (!rowStateFromName(v.text, state))
                    fail(QStringLiteral("estado de linha desconhecido %1").arg(v.text), at);
                (is(name, "RowState") ? row.state : row.priorState) = state;
            }
        }
        m_table.rows.push_back(row);
    }

    // Reads "column number + value" pairs into a new slot (or the given one).
    int readVersion(int slot)
    {
        // Returns the slot filled: the one given, or a new all-NULL slot when slot is negative.
        if (slot < 0)
            slot = newSlot();
        const int columns = m_table.columnCount();
        for (;;) {
            if (peek() == kObjectEnd) {
                ++m_pos;
                return slot;
            }
            const qsizetype at = m_pos;
            const uint16_t column = get<uint16_t>();
            if (column >= columns)
                fail(QStringLiteral("coluna %1 inexistente").arg(column), at);
            // A slot starts all NULL, so a value already there came earlier in this row.
            if (!m_table.values[column].isNull[slot])
                fail(QStringLiteral("coluna %1 repetida na linha").arg(column), at);
            readValue(column, slot);
        }
    }

    // Reads one value in the form BinarySink::value writes for the column's type into the slot's
    // integer, real or slice entry, clearing its NULL flag. Reference, object and unknown types
    // read nothing, so their slot stays NULL.
    void readValue(int column, int slot)
    {
        ColumnValues &cv = m_table.values[column];
        const TFDDataType type = m_table.columns[column].dataType;
        switch (type) {
        case dtObject:
        case dtRowSetRef:
        case dtCursorRef:
        case dtRowRef:
        case dtArrayRef:
        case dtUnknown: return;
        case dtBoolean: setInt(cv, slot, get<uint16_t>() != 0); return;
        case dtSByte: setInt(cv, slot, get<int8_t>()); return;
        case dtByte: setInt(cv, slot, get<uint8_t>()); return;
        case dtInt16: setInt(cv, slot, get<int16_t>()); return;
        case dtUInt16: setInt(cv, slot, get<uint16_t>()); return;
        case dtInt32:
        case dtDate:
        // Read as signed, although written from a 32-bit unsigned cast; the bits are the same.
        case dtTime: setInt(cv, slot, get<int32_t>()); return;
        case dtUInt32:
        case dtParentRowRef: setInt(cv, slot, get<uint32_t>()); return;
        case dtInt64:
        case dtUInt64:
        case dtCurrency: setInt(cv, slot, get<int64_t>()); return;
        case dtSingle: setReal(cv, slot, get<float>()); return;
        case dtDouble:
        case dtDateTime: setReal(cv, slot, get<double>()); return;
        case dtBCD:
        case dtFmtBCD: setReal(cv, slot, readBcd()); return;
        case dtExtended: setFixed(cv, slot, 10); return;
        case dtDateTimeStamp:
        case dtGUID: setFixed(cv, slot, 16); return;
        case dtTimeIntervalFull:
        case dtTimeIntervalYM:
        case dtTimeIntervalDS: setFixed(cv, slot, 22); return;
        default: {
            const qsizetype at = m_pos;
            const uint32_t length = get<uint32_t>();
            need(length);
            // Wide text is UTF-16, so an odd byte count cannot hold whole characters.
            if (length % 2 != 0 && isWideTextType(type))
                fail(QStringLiteral("texto com tamanho ímpar na coluna %1").arg(column), at);
            setFixed(cv, slot, length);
        }
        }
    }

    static void setInt(ColumnValues &cv, int slot, int64_t v)
    {
        cv.isNull[slot] = 0;
        cv.ints[slot] = v;
    }
    static void setReal(ColumnValues &cv, int slot, double v)
    {
        cv.isNull[slot] = 0;
        cv.reals[slot] = v;
    }

    // Records where the value lies in the stream; copyValuesIntoPools() moves it into the
    // column's pool. Values lie before the dictionary, whose offset is 32-bit, so the
    // offset fits the slice.
    void setFixed(ColumnValues &cv, int slot, uint32_t length)
    {
        // The value's bytes stay in the input for now.
        need(length);
        cv.isNull[slot] = 0;
        cv.slices[slot] = {uint32_t(m_pos), length};
        m_pos += length;
    }

    // Gives every column a pool holding exactly its values. The values are copied in one pass over
    // the slots in stream order, so the stream is read once from start to end whatever the number
    // of text columns (a pass per column reads a large stream from memory once per column).
    void copyValuesIntoPools()
    {
        // Byte-stored columns and a write pointer into each one's new pool, indexed alike.
        std::vector<int> byteColumns;
        std::vector<char *> pools;
        for (int c = 0; c < m_table.columnCount(); ++c) {
            if (m_table.columns[c].storage() != ValueStorage::Bytes)
                continue;
            ColumnValues &cv = m_table.values[c];
            qsizetype total = 0; // a NULL value's slice is empty
            for (const ColumnValues::Slice &s : cv.slices)
                total += s.length;
            // Slices of one column never overlap in the stream, so the pool is smaller than the
            // stream and its offsets fit 32 bits too.
            cv.pool = QByteArray(total, Qt::Uninitialized);
            byteColumns.push_back(c);
            pools.push_back(cv.pool.data());
        }
        // Next free byte of each pool; each value's slice is rewritten from an input offset to
        // this pool offset.
        std::vector<uint32_t> offsets(byteColumns.size(), 0);
        for (size_t slot = 0; slot < size_t(m_table.slotCount()); ++slot) {
            for (size_t k = 0; k < byteColumns.size(); ++k) {
                ColumnValues &cv = m_table.values[size_t(byteColumns[k])];
                // NULL slots have no bytes to copy.
                if (cv.isNull[slot])
                    continue;
                ColumnValues::Slice &s = cv.slices[slot];
                std::memcpy(pools[k] + offsets[k], m_begin + s.offset, s.length);
                s.offset = offsets[k];
                offsets[k] += s.length;
            }
        }
    }

    // Reads the record putBcd writes: a length byte, the precision (digit count), the scale in the
    // low six bits with the sign in 0x80, then the packed digits.
    double readBcd()
    {
        const qsizetype at = m_pos;
        const uint8_t length = get<uint8_t>();
        need(length);
        if (length < 2)
            fail(QStringLiteral("valor BCD curto demais"), at);
        const uchar *b = m_begin + m_pos;
        m_pos += length;
        const int precision = b[0];
        const int scale = b[1] & 0x3F;
        const bool negative = b[1] & 0x80;
        // Refuses more than 64 digits, fewer digit bytes than the precision needs, and a scale
        // larger than the precision. Example: precision 5 needs (5 + 1) / 2 = 3 digit bytes, so
        // the length must be at least 5.
        if (precision > 64 || (precision + 1) / 2 > length - 2 || scale > precision)
            fail(QStringLiteral("valor BCD com precisão %1 e escala %2 inválidas").arg(precision).arg(scale), at);
        double value;
        if (precision <= 15) {
            // Mantissa and power of ten both exact in a double, so the quotient is correctly rounded.
            // Two digits per byte; an odd count leaves the last low nibble unused.
            uint64_t mantissa = 0;
            for (int i = 0; i < precision / 2; ++i)
                mantissa = mantissa * 100 + uint64_t(bcdPair(b[2 + i], at));
            if (precision % 2 != 0)
                mantissa = mantissa * 10 + uint64_t(bcdDigit(b[2 + precision / 2] >> 4, at));
            // Example: digits 1, 2, 5 with scale 1 give mantissa 125, and 125 / 10 = 12.5.
            value = double(mantissa) / kPowersOfTen[scale];
        } else {
            // Longer numbers are written out as decimal text and parsed. That is at most 64 digits
            // plus a leading zero and a point, well within 80 bytes.
            char text[80];
            int n = 0;
            const int intDigits = precision - scale;
            // All digits are fractional: precision 20 with scale 20 gives "0." followed by the 20
            // digits.
            if (intDigits == 0)
                text[n++] = '0';
            for (int i = 0; i < precision; ++i) {
                if (i == intDigits)
                    text[n++] = '.';
                const uchar pair = b[2 + i / 2];
                text[n++] = char('0' + bcdDigit(i % 2 == 0 ? pair >> 4 : pair & 0x0F, at));
            }
            value = 0;
            // from_chars leaves value unchanged on failure, so it then stays 0.
            std::from_chars(text, text + n, value);
        }
        return negative ? -value : value;
    }

    // Nibbles above 9 are not decimal digits and fail.
    int bcdDigit(int nibble, qsizetype at) const
    {
        if (nibble > 9)
            fail(QStringLiteral("dígito BCD inválido"), at);
        return nibble;
    }

    int bcdPair(uchar pair, qsizetype at) const { return bcdDigit(pair >> 4, at) * 10 + bcdDigit(pair & 0x0F, at); }

    // Reads the UpdatesJournal object: a SavePoint property, and a Changes object whose child
    // objects each give one JournalEntry from TabID, RowID and ChangeNumber, whatever the child's
    // name. Other objects are skipped.
    void readJournal()
    {
        PropValue v;
        for (;;) {
            const uchar b = peek();
            if (b == kObjectEnd) {
                ++m_pos;
                return;
            }
            if (b != kObjectBegin) {
                const QString name = readProperty(v);
                if (is(name, "SavePoint"))
                    m_table.props.savePoint = uint32_t(v.integer);
                continue;
            }
            const QString &name = beginObject();
            if (!is(name, "Changes")) {
                skipObject(3);
                continue;
            }
            while (peek() != kObjectEnd) {
                if (peek() != kObjectBegin)
                    fail(QStringLiteral("diário de alterações malformado"), m_pos);
                beginObject();
                JournalEntry e;
                while (peek() != kObjectEnd) {
                    if (peek() == kObjectBegin) {
                        beginObject();
                        skipObject(5);
                        continue;
                    }
                    const QString prop = readProperty(v);
                    if (is(prop, "TabID"))
                        e.tabId = int(v.integer);
                    else if (is(prop, "RowID"))
                        e.rowId = uint32_t(v.integer);
                    else if (is(prop, "ChangeNumber"))
                        e.changeNumber = uint32_t(v.integer);
                }
                // Consumes the entry's end token; the ++m_pos after the loop consumes the Changes
                // end token.
                ++m_pos;
                m_table.journal.push_back(e);
            }
            ++m_pos;
        }
    }

    // Cells allowed for this input: 16 per input byte, at least 1,048,576 and never above
    // kMaxTableCells. Example: a 100,000-byte stream allows 1,600,000 cells.
    qsizetype cellLimit() const
    {
        return std::min(std::max<qsizetype>(qsizetype(1) << 20, m_size * 16), BinaryStorage::kMaxTableCells);
    }

    // A slot costs memory for every column; bound the total by the input's size
    // so that rows of nothing but nulls cannot make a small stream huge, and by
    // a fixed ceiling so that no stream builds a table of gigabytes.
    int newSlot()
    {
        // Both limits are checked before a slot is handed out. The fixed ceiling throws a message
        // meant for the user, without a position; the limit tied to input size fails as malformed
        // data.
        const qsizetype cells = qsizetype(m_usedSlots + 1) * std::max(1, m_table.columnCount());
        if (cells > BinaryStorage::kMaxTableCells)
            throw EStorageError(QStringLiteral("Dados recebidos grandes demais: a tabela passaria de %1 milhões de "
                                               "valores (linhas × colunas). A operação foi cancelada.")
                                    .arg(BinaryStorage::kMaxTableCells >> 20));
        if (cells > cellLimit())
            fail(QStringLiteral("linhas demais para o tamanho dos dados"), m_pos);
        // The table grows in batches, so most calls only advance m_usedSlots.
        if (m_usedSlots == m_table.slotCount())
            m_table.addSlots(slotBatch());
        return m_usedSlots++;
    }

    // How many slots to add at once: those still expected, else half again what there is, never
    // past what the input's size allows.
    int slotBatch() const
    {
        // Example: 10 columns and a 1,048,576-cell limit leave room for 104,857 slots; with 1000
        // used and nothing expected, max(0, 500, 16) = 500 are added.
        const qsizetype room =
            std::min(cellLimit(), BinaryStorage::kMaxTableCells) / std::max(1, m_table.columnCount()) - m_usedSlots;
        const int wanted = std::max({m_expectedSlots - m_usedSlots, m_usedSlots / 2, 16});
        // At least one, so newSlot's slot exists, and at most the room left.
        return int(std::clamp<qsizetype>(wanted, 1, std::max<qsizetype>(room, 1)));
    }

    // Gives every row the versions its state implies.
    void finishRows()
    {
        // Inserted rows keep only a current version, and modified and deleted rows get both, one
        // sharing the other when only one was given. Any other state becomes unchanged, with one
        // slot for both. A row with no version at all gets a new all-NULL slot, which is why slots
        // are trimmed only after this pass.
        for (DataRow &row : m_table.rows) {
            switch (row.state) {
            case rsInserted:
                if (row.current < 0)
                    row.current = row.original >= 0 ? row.original : newSlot();
                row.original = -1;
                break;
            case rsModified:
            case rsDeleted:
                if (row.original < 0)
                    row.original = row.current >= 0 ? row.current : newSlot();
                if (row.current < 0)
                    row.current = row.original;
                break;
            default:
                row.state = rsUnchanged;
                if (row.original < 0)
                    row.original = row.current >= 0 ? row.current : newSlot();
                row.current = row.original;
            }
        }
    }

    // Start of the input, which the reader does not own.
    const uchar *m_begin;
    qsizetype m_size;
    qsizetype m_pos = 0;
    // End of the body, the dictionary offset; need() bounds reads by it.
    qsizetype m_end = 0;
    // Decides how readProperty reads enum identifiers.
    int m_version = 0;
    std::vector<QString> m_dictionary;
    std::vector<int> m_kinds; // PropKind of each dictionary entry as a property, -1 if none
    // Dictionary indices of Row, RowID, Original and Current, or -1.
    int m_row = -1, m_rowId = -1, m_original = -1, m_current = -1;
    int m_usedSlots = 0; // slots of the table given to rows; the table may hold more, all NULL
    int m_expectedSlots = 0; // slots the rows still to come are expected to need
    DataTable m_table;
    // Set at the first Table; later tables are parsed by a copy and discarded.
    bool m_haveTable = false;
};
} // namespace

// Builds the stream in one pass: walkDataTable gives the sink the parts of the table that items
// selects, then finish() appends the dictionary and completes the header.
QByteArray BinaryStorage::save(const DataTable &table, TFDStoreItems items)
{
    BinarySink sink;
    walkDataTable(table, items, sink);
    return sink.finish();
}

// Uses a new reader per call; throws EStorageError on malformed input, or when the table would
// pass the cell limits.
DataTable BinaryStorage::load(QByteArrayView bytes) { return BinaryReader(bytes).read(); }
