#pragma once

#include "platform/data/FDMemTable.h"

#include <QString>

struct sqlite3;
class TLocalSQL;

// SQLite virtual-table module "memtable" that reads one in-memory table:
// `CREATE VIRTUAL TABLE temp."name" USING memtable(name)` shows the table the
// engine holds under that name. Read-only; equality constraints are filtered
// in the scan so a join on an id reads each table once per outer row.
namespace MemTableModule {
void Register(sqlite3 *db, TLocalSQL *engine);
// Declared SQL type of a field (also how result columns get their type back).
const char *SqlTypeOf(TFieldType type);
}
