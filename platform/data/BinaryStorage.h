#pragma once

#include "platform/data/DataTable.h"
#include "platform/data/Exceptions.h"

#include <QByteArray>

// Raised for a stream that is not valid dataset storage; the message names
// what was wrong and where.
// Binary dataset storage ("ADBS"). Writes version 15 exactly as the platform does;
// reads versions 4 and later.
namespace BinaryStorage {
constexpr int kVersion = 15;
// Most values (rows × columns) one loaded table may hold, whatever the stream's size: far
// above any screen's answer, and about 40 MB of table at most.
constexpr qsizetype kMaxTableCells = qsizetype(4) << 20;
QByteArray save(const DataTable &table, TFDStoreItems items = kDefaultStoreItems);
DataTable load(QByteArrayView bytes);
}

// JSON dataset storage ("FDBS"): the same tree in JSON.
namespace JsonStorage {
QByteArray save(const DataTable &table, TFDStoreItems items = kDefaultStoreItems);
DataTable load(QByteArrayView json);
}
