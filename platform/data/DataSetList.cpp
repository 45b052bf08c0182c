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

namespace {
// What one dataset may inflate to: far above any screen's answer, low enough that the table
// built from it stays within a terminal's memory.
constexpr qsizetype kMaxInflatedSize = qsizetype(64) << 20;
constexpr int kBase64LineLength = 76;

[[noreturn]] void outOfRange() { throw Exception(QStringLiteral("Argument out of range")); }

[[noreturn]] void badList(const QString &what)
{
    throw Exception(QStringLiteral("Lista de datasets inválida: %1").arg(what));
}

// A string member of the marshalled form: plain JSON string, or a marshalled
// TJSONString holding its text in a string builder ("FStrBuffer"/"FData") or
// directly ("FValue"/"FData").
bool marshalledString(const QJsonValue &value, QString &text, int depth = 0)
{
    if (value.isString()) {
        text = value.toString();
        return true;
    }
    if (!value.isObject() || depth > 4)
        return false;
    const QJsonObject object = value.toObject();
    const QJsonObject fields = object.value(QLatin1String("fields")).toObject();
    for (const char *key : {"FStrBuffer", "FData", "FValue"})
        if (fields.contains(QLatin1String(key)))
            return marshalledString(fields.value(QLatin1String(key)), text, depth + 1);
    return false;
}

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
                           {QStringLiteral("fields"), QJsonObject{{QStringLiteral("FStrBuffer"), builder},
                                                                  {QStringLiteral("FOwned"), true}}}};
    id += 2;
    return jsonString;
}
} // namespace

// ---- marshalled JSON text ----------------------------------------------------------------

namespace {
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
        QStringList keys = object.keys();
        std::stable_sort(keys.begin(), keys.end(),
                         [](const QString &a, const QString &b) { return memberRank(a) < memberRank(b); });
        out += '{';
        for (qsizetype i = 0; i < keys.size(); ++i) {
            if (i > 0)
                out += ',';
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

QByteArray DataSetCodec::base64Decode(QByteArrayView text)
{
    // Table-driven and branch-light: datasets arrive as megabytes of Base64 broken by CR LF, and
    // Qt's general decoder spends more time on them than inflating the result.
    static constexpr auto kValues = [] {
        std::array<int8_t, 256> values{};
        values.fill(-1);
        const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            values[size_t(uint8_t(alphabet[i]))] = int8_t(i);
        return values;
    }();
    QByteArray out(text.size() / 4 * 3 + 3, Qt::Uninitialized);
    auto *target = reinterpret_cast<uint8_t *>(out.data());
    const auto *source = reinterpret_cast<const uint8_t *>(text.data());
    const auto *end = source + text.size();
    uint32_t bits = 0;
    int count = 0;
    while (source < end) {
        // Four alphabet characters at once: the common case between line breaks.
        if (end - source >= 4) {
            const int a = kValues[source[0]], b = kValues[source[1]], c = kValues[source[2]], d = kValues[source[3]];
            if ((a | b | c | d) >= 0 && count == 0) {
                const uint32_t group = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | uint32_t(d);
                target[0] = uint8_t(group >> 16);
                target[1] = uint8_t(group >> 8);
                target[2] = uint8_t(group);
                target += 3;
                source += 4;
                continue;
            }
        }
        // Anything outside the alphabet (line breaks, padding) is skipped.
        const int value = kValues[*source++];
        if (value < 0)
            continue;
        bits = bits << 6 | uint32_t(value);
        if (++count == 4) {
            *target++ = uint8_t(bits >> 16);
            *target++ = uint8_t(bits >> 8);
            *target++ = uint8_t(bits);
            bits = 0;
            count = 0;
        }
    }
    // A final group of two or three characters carries one or two bytes.
    if (count >= 2) {
        bits <<= 6 * (4 - count);
        *target++ = uint8_t(bits >> 16);
        if (count == 3)
            *target++ = uint8_t(bits >> 8);
    }
    out.truncate(target - reinterpret_cast<uint8_t *>(out.data()));
    return out;
}

QByteArray DataSetCodec::base64Encode(QByteArrayView data, bool lineBreaks)
{
    const QByteArray plain = QByteArray::fromRawData(data.data(), data.size()).toBase64();
    if (!lineBreaks)
        return plain;
    QByteArray broken;
    broken.reserve(plain.size() + plain.size() / kBase64LineLength * 2 + 2);
    for (qsizetype i = 0; i < plain.size(); i += kBase64LineLength) {
        broken.append(plain.constData() + i, std::min<qsizetype>(kBase64LineLength, plain.size() - i));
        if (plain.size() - i >= kBase64LineLength)
            broken.append("\r\n", 2);
    }
    return broken;
}

QByteArray DataSetCodec::zlibCompress(QByteArrayView data)
{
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
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        throw Exception(QStringLiteral("Falha ao descompactar os dados"));
    QByteArray out(std::clamp<qsizetype>(data.size() * 4, 1024, kMaxInflatedSize), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    stream.avail_in = uInt(data.size());
    qsizetype produced = 0;
    int result = Z_OK;
    while (result == Z_OK) {
        if (produced == out.size()) {
            if (out.size() >= kMaxInflatedSize) {
                inflateEnd(&stream);
                throw Exception(QStringLiteral("Dados recebidos grandes demais: o conjunto de dados passa de %1 MB "
                                               "descompactado. A operação foi cancelada.")
                                    .arg(kMaxInflatedSize >> 20));
            }
            out.resize(std::min(out.size() * 2, kMaxInflatedSize));
        }
        stream.next_out = reinterpret_cast<Bytef *>(out.data() + produced);
        stream.avail_out = uInt(out.size() - produced);
        result = inflate(&stream, Z_NO_FLUSH);
        produced = out.size() - qsizetype(stream.avail_out);
        if (result == Z_BUF_ERROR && stream.avail_out > 0) // input ended before the stream did
            break;
        if (result == Z_BUF_ERROR)
            result = Z_OK;
    }
    inflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw Exception(QStringLiteral("Dados compactados inválidos ou incompletos (zlib %1)").arg(result));
    out.truncate(produced);
    return out;
}

QByteArray DataSetCodec::encodeDataSet(const DataTable &table, TFDStoreItems items, bool lineBreaks)
{
    return base64Encode(zlibCompress(BinaryStorage::save(table, items)), lineBreaks);
}

DataTable DataSetCodec::decodeDataSet(QByteArrayView base64)
{
    return BinaryStorage::load(zlibInflate(base64Decode(base64)));
}

// ---- lists -------------------------------------------------------------------------------

const TFDJSONDataSetsBase::Entry &TFDJSONDataSetsBase::entry(int index) const
{
    if (index < 0 || index >= Count())
        outOfRange();
    return m_entries[size_t(index)];
}

QString TFDJSONDataSetsBase::Name(int index) const { return entry(index).name; }

const DataTable &TFDJSONDataSetsBase::DataSet(int index) const
{
    const Entry &e = entry(index);
    if (!e.data)
        e.data = std::make_shared<const DataTable>(DataSetCodec::decodeDataSet(e.base64));
    return *e.data;
}

DataTable TFDJSONDataSetsBase::TakeDataSet(int index) const
{
    const Entry &e = entry(index);
    if (e.data)
        return *e.data;
    return DataSetCodec::decodeDataSet(e.base64);
}

int TFDJSONDataSetsBase::IndexOf(const QString &name) const
{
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
    if (e.base64.isEmpty())
        e.base64 = DataSetCodec::encodeDataSet(*e.data, e.items, false);
    if (!lineBreaks)
        return e.base64;
    return DataSetCodec::base64Encode(DataSetCodec::base64Decode(e.base64), true);
}

void TFDJSONDataSetsBase::Add(const QString &name, DataTable table)
{
    Entry e;
    e.name = name;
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

void TFDJSONDataSetsBase::AddTable(const QString &name, const TFDMemTable &table)
{
    Add(name, table.Data());
}

QJsonObject TFDJSONDataSetsBase::toPlainJson() const
{
    QJsonObject object;
    for (int i = 0; i < Count(); ++i)
        object.insert(m_entries[size_t(i)].name, QString::fromLatin1(Base64(i)));
    return object;
}

namespace {
QByteArray payloadBytes(const QString &payload, const JsonLongStrings *longStrings)
{
    if (const QByteArray *setAside = longStrings ? longStrings->find(payload) : nullptr)
        return *setAside;
    return payload.toLatin1();
}
} // namespace

void TFDJSONDataSetsBase::readJson(const QJsonValue &json, const JsonLongStrings *longStrings)
{
    if (json.isNull() || json.isUndefined())
        throw Exception(QStringLiteral("Cannot read. List is nil"));
    if (!json.isObject())
        badList(QStringLiteral("objeto JSON esperado"));
    QJsonObject object = json.toObject();
    if (object.contains(QLatin1String("fields"))) {
        const QJsonValue dataSets = object.value(QLatin1String("fields")).toObject().value(QLatin1String("FDataSets"));
        if (!dataSets.isObject())
            badList(QStringLiteral("FDataSets ausente"));
        object = dataSets.toObject();
    }
    if (object.contains(QLatin1String("fields")) && object.contains(QLatin1String("type"))) {
        const QJsonValue members = object.value(QLatin1String("fields")).toObject().value(QLatin1String("FMembers"));
        if (!members.isArray())
            badList(QStringLiteral("FMembers ausente"));
        for (const QJsonValue &pair : members.toArray()) {
            const QJsonObject fields = pair.toObject().value(QLatin1String("fields")).toObject();
            QString name, payload;
            if (!marshalledString(fields.value(QLatin1String("FJsonString")), name)
                || !marshalledString(fields.value(QLatin1String("FJsonValue")), payload))
                badList(QStringLiteral("par nome/dataset malformado"));
            AddEncoded(name, payloadBytes(payload, longStrings));
        }
        return;
    }
    // Plain {name: base64}. A parsed JSON object keeps its keys sorted, so several datasets in this
    // form come in name order; the platform always sends the wrapped form, whose order is kept.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!it.value().isString())
            badList(QStringLiteral("o dataset '%1' não é texto").arg(it.key()));
        AddEncoded(it.key(), payloadBytes(it.value().toString(), longStrings));
    }
}

QJsonValue TFDJSONDataSetsBase::toWrappedJson(const QString &typeName, bool lineBreaks) const
{
    int id = 3;
    QJsonArray members;
    for (int i = 0; i < Count(); ++i) {
        const int pairId = id++;
        const QJsonObject nameString = stringBuilder(id, m_entries[size_t(i)].name);
        const QJsonObject valueString = stringBuilder(id, QString::fromLatin1(Base64(i, lineBreaks)));
        members.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("System.JSON.TJSONPair")},
                                   {QStringLiteral("id"), pairId},
                                   {QStringLiteral("fields"), QJsonObject{{QStringLiteral("FJsonString"), nameString},
                                                                          {QStringLiteral("FJsonValue"), valueString},
                                                                          {QStringLiteral("FOwned"), true}}}});
    }
    const QJsonObject dataSets{{QStringLiteral("type"), QStringLiteral("System.JSON.TJSONObject")},
                               {QStringLiteral("id"), 2},
                               {QStringLiteral("fields"), QJsonObject{{QStringLiteral("FMembers"), members},
                                                                      {QStringLiteral("FOwned"), true}}}};
    return QJsonObject{{QStringLiteral("type"), typeName},
                       {QStringLiteral("id"), 1},
                       {QStringLiteral("fields"), QJsonObject{{QStringLiteral("FDataSets"), dataSets}}}};
}

TFDJSONDataSets TFDJSONDataSets::fromJson(const QJsonValue &json, const JsonLongStrings *longStrings)
{
    TFDJSONDataSets list;
    list.readJson(json, longStrings);
    return list;
}

TFDJSONDeltas TFDJSONDeltas::fromJson(const QJsonValue &json)
{
    TFDJSONDeltas list;
    list.readJson(json);
    return list;
}

// ---- table operations --------------------------------------------------------------------

void LoadTableFromList(TFDMemTable &table, const TFDJSONDataSets *list, const QString &name)
{
    table.Close();
    if (!list)
        throw Exception(QStringLiteral("Cannot read. List is nil"));
    const int index = name.isEmpty() ? 0 : list->IndexOf(name);
    if (index < 0 || index >= list->Count())
        outOfRange();
    table.LoadData(list->TakeDataSet(index));
    table.Open();
}

TFDJSONDeltas DeltaListFromTable(const TFDMemTable &table)
{
    TFDJSONDeltas deltas;
    deltas.Add(table.Name(), table.Data().changesOnly());
    return deltas;
}
