#pragma once

#include "platform/data/DataSetList.h"
#include "sim/SimDatabase.h"

#include <QHash>
#include <QJsonArray>
#include <QString>
#include <QStringList>

#include <functional>

// Dataset answers and change sets of the simulator, shaped as the platform server makes them.
namespace SimDataSets {

// How query columns become dataset columns.
struct Shape
{
    QString originTable; // the server table the rows come from (written back by ApplyChanges)
    QStringList keyColumns; // columns marked as the key (update role "in key")
    QHash<QString, TFDDataType> types; // column name (upper case) → type, overriding the declared one
};

// A dataset from query rows. Types follow the SQLite declared types: NUMERIC/INTEGER/REAL →
// FmtBCD (DECIMAL(p,s) keeps p and s), TEXT/VARCHAR(n) → wide string, DATE/DATETIME/TIMESTAMP
// → SQL time stamp, BLOB → blob; expression columns take the type of their values. Texts
// shaped "yyyy-MM-dd[ HH:mm[:ss]]" are dates (SQLite keeps dates as text); with no rows to
// judge by, name such columns in Shape::types.
DataTable fromQuery(const SimDatabase::Result &result, const QString &name, const Shape &shape = {});

// The "result" array of a method answering a dataset list: the wrapped list, Base64 broken
// every 76 characters with CR LF.
QJsonArray answer(const TFDJSONDataSets &list);
QJsonArray answer(const QString &name, DataTable table);
// The answer of a method whose result is one dataset made from query rows, named once.
QJsonArray answer(const QString &name, const SimDatabase::Result &rows, const Shape &shape = {});

// One row change of a change set, as the server understands it.
struct Change
{
    enum Kind { Insert, Update, Delete } kind;
    QString clientTable; // the table name the change set carries
    QString table; // server table
    QVariantMap key; // key column → old value (update, delete)
    QVariantMap values; // column → new value of the update-role columns (insert: non-null; update: changed)
};

// A table the screens write back, as they declare it: the name their change sets carry, the
// server table, the key (update role "in key") and the columns written (update role "in
// update"). Change sets of any other table, or writing any other column of the server table,
// are refused: a client session writes only what the screens write. A method file declares
// the tables of its area with a static object:
//
//   static const SimDataSets::Writable movimento{"tMovimentoEntrada", "PESAGEM_DESOSSA",
//                                                {"ID_PESAGEM_DESOSSA"}, {"ID_ORDEM_PRODUCAO", "PESO", ...}};
//
// A table whose rows the server checks, or whose writing changes other tables, adds a rule:
// it runs for each row inside the change set's transaction, before the row is written, and
// refuses the whole change set by throwing SimError; what it writes is undone with it.
struct Writable
{
    using Rule = std::function<void(SimDatabase &db, const Change &change)>;

    Writable(const char *clientTable, const char *serverTable, QStringList keyColumns, QStringList columns,
             Rule rule = {});
    ~Writable();
    Writable(const Writable &) = delete;
    Writable &operator=(const Writable &) = delete;

    QString clientTable;
    QString serverTable;
    QStringList keyColumns;
    QStringList columns;
    Rule rule;
};

// What the screens send for a table they write back: which change kinds, and for each kind
// the columns a change may carry (an insert gives them values, an update changes them). A key
// never changes. Anything else is refused, as the plant's server refuses what no screen
// sends; a written table without this declaration takes no change at all. Every table's
// declaration lives in ScreenChanges.cpp, next to the others:
//
//   static const SimDataSets::ScreenChanges preEtiqueta{"tPreEtiqueta", {.updated = {"DATA_COLETA_AMOSTRA", ...}}};
struct ScreenChanges
{
    struct Kinds
    {
        QStringList inserted = {}; // columns an insert may give values to; empty: no inserts
        QStringList updated = {}; // columns an update may change; empty: no updates
        bool deleted = false; // rows may be deleted
    };
    // For `inserted`: every column the table's Writable declares.
    static QStringList everyWrittenColumn();

    ScreenChanges(const char *clientTable, Kinds kinds);
    ~ScreenChanges();
    ScreenChanges(const ScreenChanges &) = delete;
    ScreenChanges &operator=(const ScreenChanges &) = delete;

    QString clientTable;
    Kinds kinds;
};

// The changes of a delta list in the order they were made (journal order). Throws SimError
// for a table or column clients may not write, a change kind or column no screen sends, a
// changed key, a row without key values, or a changed row missing from the journal.
QList<Change> changesOf(SimDatabase &db, const TFDJSONDeltas &deltas);

// Most rows one change set may change: a screen sends one row at a time, and a larger set
// would hold the database for every other terminal.
constexpr int kMaxChangedRows = 10000;

// Applies a delta list in one transaction; any row that cannot be applied undoes them all.
void apply(SimDatabase &db, const TFDJSONDeltas &deltas);
}
