#include "tools/cli/DataSetText.h"

#include "platform/data/BinaryStorage.h"
#include "platform/data/Exceptions.h"
#include "tools/cli/CliText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
constexpr int kMaxCellWidth = 40;
const QByteArray kBinarySignature = QByteArrayLiteral("ADBS");
const QByteArray kBinarySignatureBase64 = QByteArrayLiteral("QURCU"); // "ADBS" in Base64

TFDJSONDataSets singleDataSet(DataTable table)
{
    TFDJSONDataSets list;
    list.Add(QStringLiteral("dataset"), std::move(table));
    return list;
}

QString typeText(const DataColumn &c)
{
    QString text = dataTypeName(c.dataType).mid(2);
    if (c.dataType == dtBCD || c.dataType == dtFmtBCD)
        text += QStringLiteral("(%1,%2)").arg(c.precision).arg(c.scale);
    else if (c.size > 0)
        text += QStringLiteral("(%1)").arg(c.size);
    if (c.hasOption(coInKey))
        text += QStringLiteral(" chave");
    return text;
}

QString cellText(const DataTable &t, int column, int slot)
{
    if (t.isNull(column, slot))
        return QStringLiteral("(null)");
    const QVariant v = t.variantValue(column, slot);
    QString text;
    if (v.typeId() == QMetaType::QDateTime)
        text = v.toDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    else
        text = t.textValue(column, slot);
    text = CliText::printable(text);
    if (text.size() > kMaxCellWidth)
        text = text.left(kMaxCellWidth - 1) + QChar(0x2026);
    return text;
}

QJsonValue jsonValue(const DataTable &t, int column, int slot)
{
    if (t.isNull(column, slot))
        return QJsonValue(QJsonValue::Null);
    const QVariant v = t.variantValue(column, slot);
    switch (v.typeId()) {
    case QMetaType::Double: return v.toDouble();
    case QMetaType::LongLong: return v.toLongLong();
    case QMetaType::Bool: return v.toBool();
    case QMetaType::QDateTime: return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    default: return t.textValue(column, slot);
    }
}

QString stateText(TFDDatSRowState state) { return rowStateName(state).mid(2); }
} // namespace

QString DataSetText::table(const QString &name, const DataTable &t)
{
    QString out;
    int visible = 0;
    bool changes = false;
    for (const DataRow &row : t.rows) {
        visible += row.state != rsDeleted;
        changes = changes || row.state != rsUnchanged;
    }
    out += QStringLiteral("dataset %1: %2 colunas, %3 linhas\n").arg(CliText::printable(name)).arg(t.columnCount()).arg(visible);
    for (int c = 0; c < t.columnCount(); ++c)
        out += QStringLiteral("  %1 %2\n").arg(CliText::printable(t.columns[size_t(c)].name), typeText(t.columns[size_t(c)]));

    // Rows, with the change state first when the dataset carries changes (a change set).
    QList<QStringList> grid;
    QStringList header;
    if (changes)
        header << QStringLiteral("ESTADO");
    for (const DataColumn &c : t.columns)
        header << CliText::printable(c.name);
    grid << header;
    for (const DataRow &row : t.rows) {
        if (!changes && row.state == rsDeleted)
            continue;
        const int slot = row.state == rsDeleted ? row.original : row.current;
        QStringList cells;
        if (changes)
            cells << stateText(row.state);
        for (int c = 0; c < t.columnCount(); ++c)
            cells << cellText(t, c, slot);
        grid << cells;
        if (row.state == rsModified) { // old values under the new ones
            QStringList old;
            old << QStringLiteral("(antes)");
            for (int c = 0; c < t.columnCount(); ++c)
                old << cellText(t, c, row.original);
            grid << old;
        }
    }
    QList<int> widths(header.size(), 0);
    for (const QStringList &line : grid)
        for (int i = 0; i < line.size(); ++i)
            widths[i] = std::max(widths[i], int(line[i].size()));
    for (const QStringList &cells : grid) {
        QStringList padded;
        for (int i = 0; i < cells.size(); ++i)
            padded << cells[i].leftJustified(widths[i]);
        QString line = padded.join(QStringLiteral(" | "));
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        out += line + QLatin1Char('\n');
    }
    return out;
}

QString DataSetText::tables(const TFDJSONDataSetsBase &list)
{
    QString out;
    for (int i = 0; i < list.Count(); ++i) {
        if (i > 0)
            out += QLatin1Char('\n');
        out += table(list.Name(i), list.DataSet(i));
    }
    return out;
}

QByteArray DataSetText::rows(const DataTable &t)
{
    QByteArray out;
    for (const DataRow &row : t.rows) {
        if (row.state == rsDeleted)
            continue;
        QJsonObject object;
        for (int c = 0; c < t.columnCount(); ++c)
            object.insert(t.columns[size_t(c)].name, jsonValue(t, c, row.current));
        out += QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    }
    return out;
}

QByteArray DataSetText::rows(const TFDJSONDataSetsBase &list)
{
    if (list.Count() == 0)
        return QByteArray();
    return rows(list.DataSet(0));
}

TFDJSONDataSets DataSetText::parse(const QByteArray &input)
{
    // A storage file as the platform saves it: binary starts with its signature (any byte may
    // follow, so nothing is trimmed), Base64 of binary with the signature's Base64.
    if (input.startsWith(kBinarySignature))
        return singleDataSet(BinaryStorage::load(input));
    QByteArray text = input.trimmed();
    if (text.startsWith("\xEF\xBB\xBF")) // byte order mark of files saved by Windows tools
        text = text.mid(3).trimmed();
    if (text.isEmpty())
        throw Exception(QStringLiteral("Entrada vazia: esperado um dataset em Base64 ou uma lista JSON"));
    if (text.startsWith(kBinarySignatureBase64))
        return singleDataSet(BinaryStorage::load(DataSetCodec::base64Decode(text)));
    if (text.startsWith('{') || text.startsWith('[') || text == "null") {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
        if (doc.isNull() && text != "null")
            throw Exception(QStringLiteral("JSON inválido: %1 (posição %2)").arg(error.errorString()).arg(error.offset));
        if (doc.isObject() && doc.object().contains(QLatin1String("FDBS")))
            return singleDataSet(JsonStorage::load(text));
        QJsonValue value = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
        if (text == "null")
            value = QJsonValue(QJsonValue::Null);
        if (value.isObject() && value.toObject().value(QLatin1String("result")).isArray())
            value = value.toObject().value(QLatin1String("result")).toArray().first();
        else if (value.isArray())
            value = value.toArray().first();
        return TFDJSONDataSets::fromJson(value);
    }
    TFDJSONDataSets list;
    list.AddEncoded(QStringLiteral("dataset"), text);
    return list;
}
