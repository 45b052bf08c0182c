/*
 * Turns dataset lists into text and reads them back from text. writeTable measures and then prints
 * each table in two passes over its rows through forEachPrintedRow, which walks the rows in the
 * same order both times, handing lines to a Writer callback; writeTables feeds it one decoded
 * dataset at a time. Both passes check a shared QDeadlineTimer, so a late call stops between rows
 * with an exception. rows gives machine-readable JSON lines instead, and parse picks a decoder for
 * an input from its first bytes.
 */
#include "tools/cli/DataSetText.h"

#include "platform/data/BinaryStorage.h"
#include "platform/data/Exceptions.h"
#include "tools/cli/CliText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// Cells longer than this are cut to 39 characters plus an ellipsis, so a printed column is never
// wider than 40.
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
    // mid(2) drops the first two characters of the type's name; BCD types then show
    // "(precision,scale)", others their size only when it is positive.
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
    // A null cell prints "(null)" rather than an empty string, so it can be told apart from an
    // empty text.
    if (t.isNull(column, slot))
        return QStringLiteral("(null)");
    const QVariant v = t.variantValue(column, slot);
    QString text;
    if (v.typeId() == QMetaType::QDateTime)
        text = v.toDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    else
        text = t.textValue(column, slot);
    // Escaping happens before the width cut, so an escaped control character counts at its printed
    // length.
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
    // Only double, 64-bit integer, boolean and date-time variants keep a JSON type; every other
    // variant type is written as the column's text value.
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

namespace {
// Gives up between rows once the command's time is over.
void checkDeadline(const QDeadlineTimer &deadline)
{
    // An expired deadline throws, and the message tells the technician that what was already
    // written is complete.
    if (deadline.hasExpired())
        throw Exception(
            QStringLiteral("Tempo esgotado ao mostrar o resultado (--timeout); o que veio antes está completo."));
}

// The cells of one printed row: the change state first when the dataset carries changes.
QStringList rowCells(const DataTable &t, const DataRow &row, bool changes, bool original)
{
    QStringList cells;
    // Deleted rows and the "(antes)" line read the original slot, since their values are the ones
    // from before the change; any other row reads its current slot.
    const int slot = original ? row.original : row.state == rsDeleted ? row.original : row.current;
    if (changes)
        cells << (original ? QStringLiteral("(antes)") : stateText(row.state));
    for (int c = 0; c < t.columnCount(); ++c)
        cells << cellText(t, c, slot);
    return cells;
}

// Every printed row in order: each visible row, and the old values under a modified one.
template <typename Visit>
void forEachPrintedRow(const DataTable &t, bool changes, const QDeadlineTimer &deadline, Visit visit)
{
    qsizetype count = 0;
    for (const DataRow &row : t.rows) {
        // Checking the clock once every 4096 rows, at the 4096th, 8192nd and so on, keeps a huge
        // table from being slowed by a clock read on each row.
        if (++count % 4096 == 0)
            checkDeadline(deadline);
        // Deleted rows are shown only when the table carries changes, so they appear with their
        // state next to the rows that stayed.
        if (!changes && row.state == rsDeleted)
            continue;
        visit(rowCells(t, row, changes, false));
        // A modified row is followed by a second line with its old values, so both passes must
        // emit the same pairs for the widths to fit.
        if (row.state == rsModified)
            visit(rowCells(t, row, changes, true));
    }
}
} // namespace

void DataSetText::writeTable(const QString &name, const DataTable &t, const Writer &write,
                             const QDeadlineTimer &deadline)
{
    int visible = 0;
    bool changes = false;
    for (const DataRow &row : t.rows) {
        // The row count in the heading leaves out deleted rows even when they are printed below as
        // deleted.
        visible += row.state != rsDeleted;
        changes = changes || row.state != rsUnchanged;
    }
    write(QStringLiteral("dataset %1: %2 colunas, %3 linhas\n")
              .arg(CliText::printable(name))
              .arg(t.columnCount())
              .arg(visible));
    for (int c = 0; c < t.columnCount(); ++c)
        write(QStringLiteral("  %1 %2\n")
                  .arg(CliText::printable(t.columns[size_t(c)].name), typeText(t.columns[size_t(c)])));

    QStringList header;
    if (changes)
        header << QStringLiteral("ESTADO");
    for (const DataColumn &c : t.columns)
        header << CliText::printable(c.name);
    // Two passes over the rows, widths then lines: memory stays that of one row, however large
    // the dataset.
    QList<int> widths(header.size(), 0);
    // Each width is the longest cell in its column, in UTF-16 units; for example a header "ID" and
    // cells "7" and "1234" give width 4.
    const auto measure = [&widths](const QStringList &cells) {
        for (int i = 0; i < cells.size(); ++i)
            widths[i] = std::max(widths[i], int(cells[i].size()));
    };
    measure(header);
    // Measuring goes through the same row walk as printing, so a row that is printed but skipped
    // while measuring could never overflow its column.
    forEachPrintedRow(t, changes, deadline, measure);
    const auto print = [&](const QStringList &cells) {
        QString line;
        for (int i = 0; i < cells.size(); ++i) {
            if (i > 0)
                line += QStringLiteral(" | ");
            line += cells[i].leftJustified(widths[i]);
        }
        // Padding the last column would leave trailing blanks, so they are chopped; a line whose
        // last cells are empty ends at its last visible character.
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        write(line + QLatin1Char('\n'));
    };
    print(header);
    forEachPrintedRow(t, changes, deadline, print);
}

QString DataSetText::table(const QString &name, const DataTable &t)
{
    QString out;
    // Without a deadline argument the default Forever deadline applies, so these whole-text
    // variants never time out.
    writeTable(name, t, [&out](const QString &text) { out += text; });
    return out;
}

void DataSetText::writeTables(const TFDJSONDataSetsBase &list, const Writer &write, const QDeadlineTimer &deadline)
{
    for (int i = 0; i < list.Count(); ++i) {
        // The deadline is also checked before each dataset, so a long list stops between tables
        // even when every table is short.
        checkDeadline(deadline);
        if (i > 0)
            write(QStringLiteral("\n"));
        // Decoded for this table alone and dropped after it: a list of many large datasets is
        // shown with the memory of its largest one.
        writeTable(list.Name(i), list.TakeDataSet(i), write, deadline);
    }
}

QString DataSetText::tables(const TFDJSONDataSetsBase &list)
{
    QString out;
    writeTables(list, [&out](const QString &text) { out += text; });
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
    // An empty list gives empty output rather than an error; only dataset 0 is ever converted.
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
    // The raw binary check above runs on the untrimmed input because trimming could strip bytes
    // that belong to the binary storage.
    QByteArray text = input.trimmed();
    if (text.startsWith("\xEF\xBB\xBF")) // byte order mark of files saved by Windows tools
        text = text.mid(3).trimmed();
    // Blank input or a lone byte order mark ends here with a message naming the two expected
    // forms.
    if (text.isEmpty())
        throw Exception(QStringLiteral("Entrada vazia: esperado um dataset em Base64 ou uma lista JSON"));
    if (text.startsWith(kBinarySignatureBase64))
        return singleDataSet(BinaryStorage::load(DataSetCodec::base64Decode(text)));
    if (text.startsWith('{') || text.startsWith('[') || text == "null") {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
        // A literal null yields a null document too, so it is exempted from the error and turned
        // into a null value below, which fromJson reads as a null list.
        if (doc.isNull() && text != "null")
            throw Exception(
                QStringLiteral("JSON inválido: %1 (posição %2)").arg(error.errorString()).arg(error.offset));
        if (doc.isObject() && doc.object().contains(QLatin1String("FDBS")))
            return singleDataSet(JsonStorage::load(text));
        QJsonValue value = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
        if (text == "null")
            value = QJsonValue(QJsonValue::Null);
        // Only the first element of a "result" array, or of a bare array, is taken as the dataset
        // list; an object without "result" is passed on whole.
        if (value.isObject() && value.toObject().value(QLatin1String("result")).isArray())
            value = value.toObject().value(QLatin1String("result")).toArray().first();
        else if (value.isArray())
            value = value.toArray().first();
        return TFDJSONDataSets::fromJson(value);
    }
    // Any other text is taken as one Base64 dataset named "dataset", so malformed input is
    // reported by the decoder, not here.
    TFDJSONDataSets list;
    list.AddEncoded(QStringLiteral("dataset"), text);
    return list;
}
