/*
 * Moves named dataset lists between tables and JSON. Each dataset is binary storage,
 * zlib-compressed and Base64-encoded, and it is decoded only when asked for. Reading takes either
 * the wrapped marshalled form or a plain name-to-text object. Each payload is kept as text, or,
 * when JsonLongStrings has it, as a JsonBase64 reference. DataSet decodes once and caches the
 * table in the entry's shared pointer. Decoding streams Base64 through Base64Decoder into a 32 KB
 * chunk that the inflater reads, and inflates into an InflateOutput bounded at 64 MB. Writing
 * encodes cached tables on demand and builds the marshalled tree with sequential ids, which
 * MarshalledJson::text prints in a fixed member order.
 */
#include "platform/data/DataSetList.h"

#include "platform/data/BinaryStorage.h"
#include "platform/data/Exceptions.h"
#include "platform/data/FDMemTable.h"
#include "platform/data/JsonLongStrings.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <array>
#include <cstdint>

#include <zlib.h>

#include <memory>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

namespace {
// What one dataset may inflate to: far above any screen's answer, low enough that the table
// built from it stays within a terminal's memory.
constexpr qsizetype kMaxInflatedSize = qsizetype(64) << 20;
// Line length of broken Base64. base64Encode puts CR LF only after each full line of this length.
constexpr int kBase64LineLength = 76;

// Thrown by entry and LoadTableFromList for an index outside 0..Count()-1. Because it is
// [[noreturn]], callers need no return after it.
[[noreturn]] void outOfRange() { throw Exception(QStringLiteral("Argument out of range")); }

[[noreturn]] void badList(const QString &what)
{
    // Every list-shape error gets the same prefix, followed by a short note on what was missing or
    // malformed.
    throw Exception(QStringLiteral("Lista de datasets inválida: %1").arg(what));
}

// A string member of the marshalled form: plain JSON string, or a marshalled
// TJSONString holding its text in a string builder ("FStrBuffer"/"FData") or
// directly ("FValue"/"FData").
bool marshalledString(const QJsonValue &value, QString &text, int depth = 0)
{
    // A plain string ends the search at any depth.
    if (value.isString()) {
        text = value.toString();
        return true;
    }
    // Anything that is neither a string nor an object fails. The depth limit stops the walk after
    // five object levels, so deep nesting cannot recurse without end.
    if (!value.isObject() || depth > 4)
        return false;
    const QJsonObject object = value.toObject();
    const QJsonObject fields = object.value(QLatin1String("fields")).toObject();
    // Keys are tried in this order, and only the first one present is followed. For
    // {fields:{FStrBuffer:{fields:{FData:"x"}}}}, depth 0 follows FStrBuffer, depth 1 finds FData,
    // and depth 2 returns "x".
    for (const char *key : {"FStrBuffer", "FData", "FValue"})
        if (fields.contains(QLatin1String(key)))
            return marshalledString(fields.value(QLatin1String(key)), text, depth + 1);
    return false;
}

// Builds a marshalled string: a TJSONString with number `id` that owns a TStringBuilder numbered
// `id`+1, whose FData holds the text. It advances `id` by two so that the caller's next object
// gets a fresh number.
QJsonObject stringBuilder(int &id, const QString &text)
{
    QJsonObject builderFields{{QStringLiteral("FData"), text},
                              {QStringLiteral("FLength"), int(text.size())},
                              {QStringLiteral("FMaxCapacity"), 2147483647}};
    QJsonObject builder{{QStringLiteral("type"), QStringLiteral("System.SysUtils.TStringBuilder")},
                        {QStringLiteral("id"), id + 1},
                        {QStringLiteral("fields"), builderFields}};
    QJsonObject jsonString{{QStringLiteral("type"), QStringLiteral("System.JSON.TJSONString")},
                           {QStringLiteral("id"), id},
                           {QStringLiteral("fields"),
                            QJsonObject{{QStringLiteral("FStrBuffer"), builder}, {QStringLiteral("FOwned"), true}}}};
    id += 2;
    return jsonString;
}
} // namespace

// ---- marshalled JSON text ----------------------------------------------------------------

namespace {
// Sort key for members: "type" 0, "id"/"ref" 1, "fields" 2, any other field 3, "FOwned" 4. The
// stable sort below keeps members of equal rank in their relative order.
int memberRank(const QString &key)
{
    if (key == QLatin1String("type"))
        return 0;
    if (key == QLatin1String("id") || key == QLatin1String("ref"))
        return 1;
    if (key == QLatin1String("fields"))
        return 2;
    if (key == QLatin1String("FOwned"))
        return 4;
    return 3;
}

void appendMarshalled(QByteArray &out, const QJsonValue &value)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        // QJsonObject::keys() returns keys in sorted order. The stable sort therefore leaves
        // ordinary fields in name order and only moves the ranked members.
        QStringList keys = object.keys();
        std::stable_sort(keys.begin(), keys.end(),
                         [](const QString &a, const QString &b) { return memberRank(a) < memberRank(b); });
        out += '{';
        for (qsizetype i = 0; i < keys.size(); ++i) {
            if (i > 0)
                out += ',';
            // Keys go through the scalar branch as JSON strings, so they get the same quoting and
            // escaping as string values.
            appendMarshalled(out, keys[i]);
            out += ':';
            appendMarshalled(out, object.value(keys[i]));
        }
        out += '}';
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        out += '[';
        for (qsizetype i = 0; i < array.size(); ++i) {
            if (i > 0)
                out += ',';
            appendMarshalled(out, array[i]);
        }
        out += ']';
    } else {
        // Scalars and strings as Qt writes them inside an array, without the brackets.
        const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        out += QByteArrayView(wrapped).sliced(1, wrapped.size() - 2);
    }
}
} // namespace

QByteArray MarshalledJson::text(const QJsonValue &value)
{
    QByteArray out;
    appendMarshalled(out, value);
    return out;
}

// ---- layers ------------------------------------------------------------------------------

namespace {
// Base64 decoding that stops when its output is full and resumes where it stopped, so that a
// payload is decoded in chunks straight into the inflater. Table-driven and branch-light:
// datasets arrive as megabytes of Base64 broken by CR LF, and Qt's general decoder spends more
// time on them than inflating the result. Characters outside the alphabet are skipped; in JSON
// text the escapes \r and \n are skipped and \/ is read as '/'.
class Base64Decoder
{
public:
    explicit Base64Decoder(DataSetCodec::Base64Text form) : m_jsonEscaped(form == DataSetCodec::Base64Text::JsonEscaped)
    { }

    // Decodes from `source` until it ends or `target` has room for less than a group.
    uint8_t *decode(const uint8_t *&source, const uint8_t *end, uint8_t *target, const uint8_t *targetEnd)
    {
        // The loop needs room for a whole group of three bytes. A partial group in m_bits waits
        // for the next call instead of being written short.
        while (source < end && targetEnd - target >= 3) {
            // Four alphabet characters at once: the common case between line breaks.
            if (end - source >= 4 && m_count == 0) {
                const int a = kValues[source[0]], b = kValues[source[1]], c = kValues[source[2]],
                          d = kValues[source[3]];
                // Every non-alphabet byte maps to -1, whose sign bit makes the OR negative. One
                // test thus rejects the quartet, and the slow path below sorts it out character by
                // character.
                if ((a | b | c | d) >= 0) {
                    const uint32_t group = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | uint32_t(d);
                    target[0] = uint8_t(group >> 16);
                    target[1] = uint8_t(group >> 8);
                    target[2] = uint8_t(group);
                    target += 3;
                    source += 4;
                    continue;
                }
            }
            int value = kValues[*source++];
            // In escaped JSON text a backslash also consumes the next character. "\/" yields 63,
            // the value of '/', and any other escape such as \r or \n is dropped. A backslash with
            // nothing after it is simply skipped.
            if (m_jsonEscaped && source[-1] == '\\' && source < end)
                value = *source++ == '/' ? 63 : -1;
            if (value < 0)
                continue; // line breaks, padding, anything outside the alphabet
            m_bits = m_bits << 6 | uint32_t(value);
            // Four characters make 24 bits, written high byte first. The bits and the counter then
            // reset for the next group.
            if (++m_count == 4) {
                *target++ = uint8_t(m_bits >> 16);
                *target++ = uint8_t(m_bits >> 8);
                *target++ = uint8_t(m_bits);
                m_bits = 0;
                m_count = 0;
            }
        }
        return target;
    }

    // A final group of two or three characters carries one or two bytes.
    uint8_t *finish(uint8_t *target)
    {
        // Two characters hold 12 bits, shifted up by 12 into group position, giving one byte.
        // Three characters hold 18 bits, shifted by 6, giving two bytes. A lone leftover character
        // has only 6 bits and is dropped.
        if (m_count >= 2) {
            m_bits <<= 6 * (4 - m_count);
            *target++ = uint8_t(m_bits >> 16);
            if (m_count == 3)
                *target++ = uint8_t(m_bits >> 8);
        }
        // Resetting lets the same decoder start a new text.
        m_bits = 0;
        m_count = 0;
        return target;
    }

private:
    // Built at compile time. Every byte maps to -1 except the 64 alphabet characters, which map to
    // their index, so '=' padding is skipped like any other non-alphabet byte.
    static constexpr auto kValues = [] {
        std::array<int8_t, 256> values{};
        values.fill(-1);
        const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            values[size_t(uint8_t(alphabet[i]))] = int8_t(i);
        return values;
    }();

    bool m_jsonEscaped;
    // Bits of the incomplete group, carried between calls; m_count holds how many characters (0 to
    // 3) they came from.
    uint32_t m_bits = 0;
    int m_count = 0;
};

} // namespace

// Where an inflater writes: a heap buffer that doubles up to the limit, or, for a large payload,
// the whole limit reserved at once as address space backed by huge pages. Memory is touched only
// where data is written, and a few huge-page faults replace thousands of small ones (each
// costing the kernel a fault and a cleared page), nothing is copied when the output grows, and
// the mapping is returned whole when the buffer goes.
class DataSetCodec::InflateOutput
{
public:
    // OnHeap forces a QByteArray that takeHeap can hand out. AsFits may use a mapping for large
    // outputs.
    enum Placement { OnHeap, AsFits };

    InflateOutput(qsizetype expected, Placement placement)
    {
#if defined(Q_OS_LINUX) && defined(MADV_HUGEPAGE)
        // Only payloads expected to reach one huge page are mapped; smaller ones stay on the heap.
        if (placement == AsFits && expected >= kHugePage) {
            // Reserves the limit plus one extra huge page, so the start can be rounded up to a
            // huge-page boundary and still leave kMaxInflatedSize bytes. MAP_NORESERVE keeps the
            // reservation from being charged before pages are touched.
            void *mapping = mmap(nullptr, size_t(kMaxInflatedSize + kHugePage), PROT_READ | PROT_WRITE,
                                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (mapping != MAP_FAILED) {
                m_mapping = mapping;
                // Rounds the address up to the next 2 MB multiple. For example, 0x7f0000100000
                // becomes 0x7f0000200000.
                m_data = reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(mapping) + kHugePage - 1) &
                                                  ~uintptr_t(kHugePage - 1));
                // The capacity is the whole limit at once, so grow returns false at its first call
                // for a mapping.
                m_capacity = kMaxInflatedSize;
                madvise(m_data, size_t(kMaxInflatedSize), MADV_HUGEPAGE);
                return;
            }
        }
#endif
        // The heap buffer starts at the expected size clamped to [1 KB, limit]. An expectation of
        // 100 bytes still gets 1024, and 100 MB gets 64 MB.
        m_heap = QByteArray(std::clamp<qsizetype>(expected, 1024, kMaxInflatedSize), Qt::Uninitialized);
        m_data = m_heap.data();
        m_capacity = m_heap.size();
    }
    ~InflateOutput()
    {
        // Unmaps the original mapping with its full length, not the aligned pointer.
        if (m_mapping)
            munmap(m_mapping, size_t(kMaxInflatedSize + kHugePage));
    }
    // A copy would unmap the same region twice, or would point m_data into another object's
    // buffer.
    InflateOutput(const InflateOutput &) = delete;
    InflateOutput &operator=(const InflateOutput &) = delete;

    char *data() const { return m_data; }
    qsizetype capacity() const { return m_capacity; }
    // More room, keeping what was written; false at the limit.
    bool grow()
    {
        if (m_capacity >= kMaxInflatedSize)
            return false;
        // resize keeps the written prefix. The last step stops exactly at the limit, so 48 MB
        // grows to 64 MB rather than 96 MB. m_data is refreshed because resize may move the
        // buffer.
        m_heap.resize(std::min(m_capacity * 2, kMaxInflatedSize));
        m_data = m_heap.data();
        m_capacity = m_heap.size();
        return true;
    }
    // The heap buffer cut to `size` (a mapping is never handed out).
    QByteArray takeHeap(qsizetype size)
    {
        m_heap.truncate(size);
        return std::move(m_heap);
    }

private:
    // Alignment unit of the mapped buffer, 2 MB.
    static constexpr qsizetype kHugePage = qsizetype(2) << 20;

    // Non-null only when the mapping path was taken; the destructor uses it to unmap.
    void *m_mapping = nullptr;
    QByteArray m_heap;
    char *m_data = nullptr;
    qsizetype m_capacity = 0;
};

namespace {
using DataSetCodec::InflateOutput;

// Inflates a zlib stream into `out`; `refill(stream)` gives the inflater more input once it has
// used all it had, leaving avail_in at 0 when there is none. Returns the size inflated.
template <typename Refill> qsizetype inflateInto(InflateOutput &out, Refill refill)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        throw Exception(QStringLiteral("Falha ao descompactar os dados"));
    qsizetype produced = 0;
    int result = Z_OK;
    while (result == Z_OK) {
        // More input is asked for only once the inflater has consumed everything it had. A refill
        // that leaves avail_in at 0 means the input is over.
        if (stream.avail_in == 0)
            refill(stream);
        // When the output is full it is grown. At the limit the stream is ended and the size error
        // is thrown, naming the limit in MB (64).
        if (produced == out.capacity() && !out.grow()) {
            inflateEnd(&stream);
            throw Exception(QStringLiteral("Dados recebidos grandes demais: o conjunto de dados passa de %1 MB "
                                           "descompactado. A operação foi cancelada.")
                                .arg(kMaxInflatedSize >> 20));
        }
        stream.next_out = reinterpret_cast<Bytef *>(out.data() + produced);
        stream.avail_out = uInt(out.capacity() - produced);
        // next_out points just past what is already written. produced is therefore recomputed from
        // avail_out against the whole capacity.
        result = inflate(&stream, Z_NO_FLUSH);
        produced = out.capacity() - qsizetype(stream.avail_out);
        // Z_BUF_ERROR while output room remains means zlib could make no progress for lack of
        // input. The refill gave nothing, the stream is cut short, and the loop stops with that
        // error.
        if (result == Z_BUF_ERROR && stream.avail_out > 0) // input ended before the stream did
            break;
        // Z_BUF_ERROR with a full output only means there is no room. The loop goes round again,
        // and the next pass grows the buffer.
        if (result == Z_BUF_ERROR)
            result = Z_OK;
    }
    inflateEnd(&stream);
    // Any result other than Z_STREAM_END is reported with zlib's code. This includes Z_BUF_ERROR
    // from truncated input and a data error from corrupt input.
    if (result != Z_STREAM_END)
        throw Exception(QStringLiteral("Dados compactados inválidos ou incompletos (zlib %1)").arg(result));
    return produced;
}
} // namespace

QByteArray DataSetCodec::base64Decode(QByteArrayView text)
{
    // Four characters give at most three bytes, and the three extra bytes cover a final short
    // group written by finish. Skipped characters only shrink the result, which is then truncated
    // to what was written.
    QByteArray out(text.size() / 4 * 3 + 3, Qt::Uninitialized);
    const auto *source = reinterpret_cast<const uint8_t *>(text.data());
    auto *const begin = reinterpret_cast<uint8_t *>(out.data());
    Base64Decoder decoder(Base64Text::Plain);
    uint8_t *target = decoder.decode(source, source + text.size(), begin, begin + out.size());
    target = decoder.finish(target);
    out.truncate(target - begin);
    return out;
}

// The payload decoded a chunk at a time into a small buffer the inflater reads from: the
// compressed bytes never exist whole.
DataSetCodec::InflatedPayload::InflatedPayload(QByteArrayView base64, Base64Text form)
    : m_output(std::make_unique<InflateOutput>(base64.size() / 4 * 3 * 4, InflateOutput::AsFits))
{
    // Each refill decodes into this 32 KB chunk. The output hint above is four times the
    // compressed size estimated from the Base64 length: 1 MB of Base64 gives about 768 KB
    // compressed and a 3 MB hint, which selects the huge-page mapping.
    constexpr qsizetype kChunk = 32 * 1024;
    const auto chunk = std::make_unique<uint8_t[]>(size_t(kChunk));
    const auto *source = reinterpret_cast<const uint8_t *>(base64.data());
    const auto *const end = source + base64.size();
    Base64Decoder decoder(form);
    bool finished = false;
    m_size = inflateInto(*m_output, [&](z_stream &stream) {
        uint8_t *target = decoder.decode(source, end, chunk.get(), chunk.get() + kChunk);
        // finish runs once, when the source is spent, to flush a last short group. The flag keeps
        // later refills from running it again, so those refills give avail_in 0 and end the input.
        if (source == end && !finished) {
            target = decoder.finish(target);
            finished = true;
        }
        // Each refill restarts at the chunk's beginning, because the inflater asks for more only
        // after consuming the whole previous chunk.
        stream.next_in = chunk.get();
        stream.avail_in = uInt(target - chunk.get());
    });
}

DataSetCodec::InflatedPayload::~InflatedPayload() = default;

// The view points into m_output, so it is valid only as long as this object lives.
QByteArrayView DataSetCodec::InflatedPayload::bytes() const { return QByteArrayView(m_output->data(), m_size); }

QByteArray DataSetCodec::base64Encode(QByteArrayView data, bool lineBreaks)
{
    // fromRawData wraps the input without copying it before encoding.
    const QByteArray plain = QByteArray::fromRawData(data.data(), data.size()).toBase64();
    if (!lineBreaks)
        return plain;
    QByteArray broken;
    // Reserves two bytes of CR LF per full line, plus two spare.
    broken.reserve(plain.size() + plain.size() / kBase64LineLength * 2 + 2);
    for (qsizetype i = 0; i < plain.size(); i += kBase64LineLength) {
        broken.append(plain.constData() + i, std::min<qsizetype>(kBase64LineLength, plain.size() - i));
        // CR LF follows only full 76-character lines. 152 characters give two lines, each followed
        // by CR LF. 100 characters give 76 characters, CR LF, then 24 characters with no break.
        if (plain.size() - i >= kBase64LineLength)
            broken.append("\r\n", 2);
    }
    return broken;
}

QByteArray DataSetCodec::zlibCompress(QByteArrayView data)
{
    // compressBound is zlib's worst-case size for this input. The buffer is truncated to the real
    // size afterwards.
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(data.data()),
                  uLong(data.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        throw Exception(QStringLiteral("Falha ao compactar os dados"));
    out.truncate(qsizetype(size));
    return out;
}

QByteArray DataSetCodec::zlibInflate(QByteArrayView data)
{
    // Four times the input size as a first guess. OnHeap is used because takeHeap must return a
    // QByteArray.
    InflateOutput out(data.size() * 4, InflateOutput::OnHeap); // the caller takes the buffer
    // The whole input is given in the first refill. Later refills leave avail_in at 0, so
    // truncated data ends the loop with an error.
    bool given = false;
    const qsizetype size = inflateInto(out, [&](z_stream &stream) {
        if (given)
            return;
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
        stream.avail_in = uInt(data.size());
        given = true;
    });
    return out.takeHeap(size);
}

QByteArray DataSetCodec::encodeDataSet(const DataTable &table, TFDStoreItems items, bool lineBreaks)
{
    // Storage, then zlib, then Base64; decodeDataSet undoes the layers in reverse.
    return base64Encode(zlibCompress(BinaryStorage::save(table, items)), lineBreaks);
}

DataTable DataSetCodec::decodeDataSet(QByteArrayView base64, Base64Text form)
{
    // The InflatedPayload temporary lives until the end of the full expression, so the view it
    // gives stays valid for the whole load.
    return BinaryStorage::load(InflatedPayload(base64, form).bytes());
}

// ---- lists -------------------------------------------------------------------------------

const TFDJSONDataSetsBase::Entry &TFDJSONDataSetsBase::entry(int index) const
{
    // Shared bounds check for every indexed accessor.
    if (index < 0 || index >= Count())
        outOfRange();
    return m_entries[size_t(index)];
}

QString TFDJSONDataSetsBase::Name(int index) const { return entry(index).name; }

const DataTable &TFDJSONDataSetsBase::DataSet(int index) const
{
    const Entry &e = entry(index);
    // Decoded once and cached in the mutable shared pointer. The table lives behind that pointer,
    // so adding entries, which may move the vector, does not invalidate the returned reference.
    if (!e.data)
        e.data = std::make_shared<const DataTable>(decode(e));
    return *e.data;
}

DataTable TFDJSONDataSetsBase::TakeDataSet(int index) const
{
    const Entry &e = entry(index);
    // A cached table is copied. Otherwise the dataset is decoded afresh and not cached, so a
    // one-time load keeps no second copy in the list.
    if (e.data)
        return *e.data;
    return decode(e);
}

DataTable TFDJSONDataSetsBase::decode(const Entry &e)
{
    // A set-aside payload is decoded from its escaped JSON text; Base64Decoder skips the escapes
    // rather than undoing them first.
    if (!e.jsonBase64.isEmpty())
        return DataSetCodec::decodeDataSet(e.jsonBase64.escaped(), DataSetCodec::Base64Text::JsonEscaped);
    return DataSetCodec::decodeDataSet(e.base64);
}

int TFDJSONDataSetsBase::IndexOf(const QString &name) const
{
    // Linear, case-insensitive search; among duplicate names the first one wins.
    for (int i = 0; i < Count(); ++i)
        if (m_entries[size_t(i)].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

const DataTable &TFDJSONDataSetsBase::DataSetByName(const QString &name) const
{
    const int index = IndexOf(name);
    if (index < 0)
        throw Exception(QStringLiteral("Dataset '%1' não encontrado na lista").arg(name));
    return DataSet(index);
}

QByteArray TFDJSONDataSetsBase::Base64(int index, bool lineBreaks) const
{
    const Entry &e = entry(index);
    // The text is filled in lazily and kept in the mutable field for later calls. It comes from
    // the unescaped set-aside text, or else from the cached table encoded without line breaks.
    if (e.base64.isEmpty() && !e.jsonBase64.isEmpty())
        e.base64 = e.jsonBase64.unescaped();
    if (e.base64.isEmpty())
        e.base64 = DataSetCodec::encodeDataSet(*e.data, e.items, false);
    if (!lineBreaks)
        return e.base64;
    // Line breaks are produced by decoding and re-encoding. Stored text with any line layout
    // therefore comes out in 76-character lines.
    return DataSetCodec::base64Encode(DataSetCodec::base64Decode(e.base64), true);
}

void TFDJSONDataSetsBase::Add(const QString &name, DataTable table)
{
    Entry e;
    e.name = name;
    // Each entry takes the list's store items at the time it is added. TFDJSONDeltas sets them to
    // the delta items in its constructor.
    e.data = std::make_shared<const DataTable>(std::move(table));
    e.items = m_items;
    m_entries.push_back(std::move(e));
}

void TFDJSONDataSetsBase::AddEncoded(const QString &name, const QByteArray &base64)
{
    Entry e;
    e.name = name;
    e.base64 = base64;
    e.items = m_items;
    m_entries.push_back(std::move(e));
}

void TFDJSONDataSetsBase::AddTable(const QString &name, const TFDMemTable &table) { Add(name, table.Data()); }

QJsonObject TFDJSONDataSetsBase::toPlainJson() const
{
    QJsonObject object;
    for (int i = 0; i < Count(); ++i)
        object.insert(m_entries[size_t(i)].name, QString::fromLatin1(Base64(i)));
    return object;
}

void TFDJSONDataSetsBase::addPayload(const QString &name, const QString &payload, const JsonLongStrings *longStrings)
{
    // When longStrings has an entry for this payload text, the list keeps that JsonBase64 instead
    // of the text. Otherwise the text is stored as Latin-1 Base64.
    const JsonBase64 *setAside = longStrings ? longStrings->find(payload) : nullptr;
    if (!setAside) {
        AddEncoded(name, payload.toLatin1());
        return;
    }
    Entry e;
    e.name = name;
    e.jsonBase64 = *setAside;
    e.items = m_items;
    m_entries.push_back(std::move(e));
}

void TFDJSONDataSetsBase::readJson(const QJsonValue &json, const JsonLongStrings *longStrings)
{
    // Same message as LoadTableFromList gives for a null list.
    if (json.isNull() || json.isUndefined())
        throw Exception(QStringLiteral("Cannot read. List is nil"));
    if (!json.isObject())
        badList(QStringLiteral("objeto JSON esperado"));
    QJsonObject object = json.toObject();
    // An outer object with "fields" is the list wrapper. Its FDataSets member must be the
    // marshalled JSON object that holds the pairs.
    if (object.contains(QLatin1String("fields"))) {
        const QJsonValue dataSets = object.value(QLatin1String("fields")).toObject().value(QLatin1String("FDataSets"));
        if (!dataSets.isObject())
            badList(QStringLiteral("FDataSets ausente"));
        object = dataSets.toObject();
    }
    // An object with both "fields" and "type" is a marshalled TJSONObject. Its FMembers array has
    // one TJSONPair per dataset, kept in array order.
    if (object.contains(QLatin1String("fields")) && object.contains(QLatin1String("type"))) {
        const QJsonValue members = object.value(QLatin1String("fields")).toObject().value(QLatin1String("FMembers"));
        if (!members.isArray())
            badList(QStringLiteral("FMembers ausente"));
        for (const QJsonValue &pair : members.toArray()) {
            const QJsonObject fields = pair.toObject().value(QLatin1String("fields")).toObject();
            QString name, payload;
            // Both the name and the payload may be plain strings or marshalled strings; either one
            // failing rejects the whole list.
            if (!marshalledString(fields.value(QLatin1String("FJsonString")), name) ||
                !marshalledString(fields.value(QLatin1String("FJsonValue")), payload))
                badList(QStringLiteral("par nome/dataset malformado"));
            addPayload(name, payload, longStrings);
        }
        return;
    }
    // Plain {name: base64}. A parsed JSON object keeps its keys sorted, so several datasets in this
    // form come in name order; the platform always sends the wrapped form, whose order is kept.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!it.value().isString())
            badList(QStringLiteral("o dataset '%1' não é texto").arg(it.key()));
        addPayload(it.key(), it.value().toString(), longStrings);
    }
}

QJsonValue TFDJSONDataSetsBase::toWrappedJson(const QString &typeName, bool lineBreaks) const
{
    // Ids 1 and 2 belong to the list and its JSON object. Each pair takes the next id, and each of
    // its two strings takes two. The first pair is 3, its strings are 4/5 and 6/7, and the second
    // pair is 8.
    int id = 3;
    QJsonArray members;
    for (int i = 0; i < Count(); ++i) {
        const int pairId = id++;
        const QJsonObject nameString = stringBuilder(id, m_entries[size_t(i)].name);
        // lineBreaks affects only the payload text, never the name.
        const QJsonObject valueString = stringBuilder(id, QString::fromLatin1(Base64(i, lineBreaks)));
        members.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("System.JSON.TJSONPair")},
                                   {QStringLiteral("id"), pairId},
                                   {QStringLiteral("fields"),
                                    QJsonObject{{QStringLiteral("FJsonString"), nameString},
                                                {QStringLiteral("FJsonValue"), valueString},
                                                {QStringLiteral("FOwned"), true}}}});
    }
    const QJsonObject dataSets{{QStringLiteral("type"), QStringLiteral("System.JSON.TJSONObject")},
                               {QStringLiteral("id"), 2},
                               {QStringLiteral("fields"),
                                QJsonObject{{QStringLiteral("FMembers"), members}, {QStringLiteral("FOwned"), true}}}};
    // typeName is the only thing that tells a dataset list from a delta list.
    return QJsonObject{{QStringLiteral("type"), typeName},
                       {QStringLiteral("id"), 1},
                       {QStringLiteral("fields"), QJsonObject{{QStringLiteral("FDataSets"), dataSets}}}};
}

TFDJSONDataSets TFDJSONDataSets::fromJson(const QJsonValue &json, const JsonLongStrings *longStrings)
{
    TFDJSONDataSets list;
    // readJson throws on a malformed list, so no partly filled list is returned.
    list.readJson(json, longStrings);
    return list;
}

TFDJSONDeltas TFDJSONDeltas::fromJson(const QJsonValue &json)
{
    TFDJSONDeltas list;
    // Deltas take no set-aside payloads, and the constructor has already set the delta store
    // items.
    list.readJson(json);
    return list;
}

// ---- table operations --------------------------------------------------------------------

void LoadTableFromList(TFDMemTable &table, const TFDJSONDataSets *list, const QString &name)
{
    // Closed first, so the table stays closed after any of the throws below.
    table.Close();
    if (!list)
        throw Exception(QStringLiteral("Cannot read. List is nil"));
    // An empty name means the first entry. A missing name gives -1, and an empty list fails the
    // Count check even at index 0.
    const int index = name.isEmpty() ? 0 : list->IndexOf(name);
    if (index < 0 || index >= list->Count())
        outOfRange();
    // TakeDataSet gives the table its own copy; the list's cache is left as it was.
    table.LoadData(list->TakeDataSet(index));
    table.Open();
}

TFDJSONDeltas DeltaListFromTable(const TFDMemTable &table)
{
    TFDJSONDeltas deltas;
    // changesOnly keeps only inserted, modified and deleted rows. Add stores them with the delta
    // items set by the TFDJSONDeltas constructor.
    deltas.Add(table.Name(), table.Data().changesOnly());
    return deltas;
}
