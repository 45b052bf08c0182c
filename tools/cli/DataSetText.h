#pragma once

#include "platform/data/DataSetList.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <functional>

// Dataset lists as text for technicians and scripts (tp-cli decode, tp-cli call).
namespace DataSetText {
using Writer = std::function<void(const QString &text)>;

// Every dataset of the list: its name, columns with their types, and its rows in aligned columns,
// handed to `write` a line at a time, one dataset decoded at a time. Past the deadline it stops
// with an error between rows.
void writeTables(const TFDJSONDataSetsBase &list, const Writer &write,
                 const QDeadlineTimer &deadline = QDeadlineTimer(QDeadlineTimer::Forever));
void writeTable(const QString &name, const DataTable &table, const Writer &write,
                const QDeadlineTimer &deadline = QDeadlineTimer(QDeadlineTimer::Forever));
// The same as one text (small lists: tests, a decoded file).
QString tables(const TFDJSONDataSetsBase &list);
QString table(const QString &name, const DataTable &table);
// The first dataset as JSON lines, one object per row (column name to value).
QByteArray rows(const TFDJSONDataSetsBase &list);
QByteArray rows(const DataTable &table);
// A Base64 dataset string, a whole JSON dataset list (wrapped, plain, or inside {"result":[...]}),
// or one storage file as the platform saves it (binary "ADBS", raw or in Base64, or JSON "FDBS"),
// told apart by its first bytes.
TFDJSONDataSets parse(const QByteArray &input);
}
