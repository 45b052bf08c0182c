#pragma once

#include "platform/data/DataTable.h"
#include "platform/data/JsonLongStrings.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <memory>
#include <vector>

class TFDMemTable;

// Ordered list of named datasets as it travels in a remote call: each dataset
// is binary storage, zlib-compressed, Base64-encoded. Datasets are decoded
// when first asked for, so a list can be passed on without decoding it.
class TFDJSONDataSetsBase
{
public:
    int Count() const { return int(m_entries.size()); }
    QString Name(int index) const; // throws "Argument out of range"
    // Decoded dataset; throws "Argument out of range" or a storage error.
    const DataTable &DataSet(int index) const;
    const DataTable &DataSetByName(const QString &name) const; // case-insensitive
    // A dataset of one's own: decoded afresh (not kept in the list) or copied when already decoded.
    DataTable TakeDataSet(int index) const;
    int IndexOf(const QString &name) const; // -1 when absent
    // Encoded payload; the platform server breaks lines every 76 characters.
    QByteArray Base64(int index, bool lineBreaks = false) const;

    void Add(const QString &name, DataTable table);
    void AddEncoded(const QString &name, const QByteArray &base64);
    void AddTable(const QString &name, const TFDMemTable &table); // structure and all rows

    // Plain {name: base64} object, names and order kept.
    QJsonObject toPlainJson() const;

protected:
    struct Entry
    {
        QString name;
        mutable QByteArray base64; // empty until encoded
        JsonBase64 jsonBase64; // or where it lies in the answer's JSON text
        mutable std::shared_ptr<const DataTable> data; // null until decoded
        TFDStoreItems items = kDefaultStoreItems; // what encoding writes
    };
    const Entry &entry(int index) const;
    static DataTable decode(const Entry &e);
    void addPayload(const QString &name, const QString &payload, const JsonLongStrings *longStrings);
    TFDStoreItems m_items = kDefaultStoreItems;
    // Reads the wrapped form (see toWrappedJson) or a plain {name: base64} object; payloads the
    // parser never saw are taken from `longStrings`.
    void readJson(const QJsonValue &json, const JsonLongStrings *longStrings = nullptr);
    QJsonValue toWrappedJson(const QString &typeName, bool lineBreaks) const;

    std::vector<Entry> m_entries;
};

// Result of most server methods.
class TFDJSONDataSets : public TFDJSONDataSetsBase
{
public:
    static constexpr const char *kTypeName = "Data.FireDACJSONReflect.TFDJSONDataSets";
    // Throws on a malformed list. `longStrings`: the payloads set aside from the answer's text.
    static TFDJSONDataSets fromJson(const QJsonValue &json, const JsonLongStrings *longStrings = nullptr);
    // lineBreaks: Base64 broken every 76 characters with CR LF, as the platform server answers.
    QJsonValue toJson(bool lineBreaks = false) const
    {
        return toWrappedJson(QString::fromLatin1(kTypeName), lineBreaks);
    }
};

// Change sets of tables, the argument of ApplyChanges.
class TFDJSONDeltas : public TFDJSONDataSetsBase
{
public:
    TFDJSONDeltas() { m_items = kDeltaStoreItems; }
    static constexpr const char *kTypeName = "Data.FireDACJSONReflect.TFDJSONDeltas";
    static TFDJSONDeltas fromJson(const QJsonValue &json);
    QJsonValue toJson(bool lineBreaks = false) const
    {
        return toWrappedJson(QString::fromLatin1(kTypeName), lineBreaks);
    }
};

// Closes the table, then gives it the named dataset (first one when name is
// empty) and opens it. Throws "Cannot read. List is nil" for a null list and
// "Argument out of range" when the list has no such entry; the table stays closed.
void LoadTableFromList(TFDMemTable &table, const TFDJSONDataSets *list, const QString &name = QString());

// The table's pending changes as a delta list with one entry named after the table.
TFDJSONDeltas DeltaListFromTable(const TFDMemTable &table);

// JSON text of a marshalled object (a dataset or delta list, or anything holding one) with its
// members in the order the platform's marshaller writes them: "type", then "id" or "ref",
// then "fields"; inside the fields the ownership flag "FOwned" comes after the value it owns.
// A server that reads members in order finds the class before the fields it describes.
namespace MarshalledJson {
QByteArray text(const QJsonValue &value);
}

// Base64 and zlib layers (exposed for tools and benchmarks).
namespace DataSetCodec {
// Plain Base64, or Base64 as it stands inside a JSON string (escapes \r, \n and \/ not undone).
enum class Base64Text { Plain, JsonEscaped };

class InflateOutput;

// A dataset's payload, Base64-decoded and inflated; throws as zlibInflate does.
class InflatedPayload
{
public:
    explicit InflatedPayload(QByteArrayView base64, Base64Text form = Base64Text::Plain);
    ~InflatedPayload();
    QByteArrayView bytes() const;

private:
    std::unique_ptr<InflateOutput> m_output;
    qsizetype m_size = 0;
};

QByteArray encodeDataSet(const DataTable &table, TFDStoreItems items = kDefaultStoreItems, bool lineBreaks = false);
DataTable decodeDataSet(QByteArrayView base64, Base64Text form = Base64Text::Plain);
QByteArray base64Decode(QByteArrayView text); // skips characters outside the alphabet
QByteArray base64Encode(QByteArrayView data, bool lineBreaks); // CR LF every 76 characters
QByteArray zlibCompress(QByteArrayView data);
QByteArray zlibInflate(QByteArrayView data); // bounded; throws on bad or oversized data
}
