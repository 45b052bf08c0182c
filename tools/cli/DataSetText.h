#pragma once

#include "platform/data/DataSetList.h"

#include <QByteArray>
#include <QString>

// Dataset lists as text for technicians and scripts (tp-cli decode, tp-cli call).
namespace DataSetText {
// Every dataset of the list: its name, columns with their types, and its rows in aligned columns.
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
