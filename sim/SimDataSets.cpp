/*
 * Turns query results into client data tables, and client change sets back into SQL writes on the
 * server database. Writable and ScreenChanges objects register themselves in two process-wide maps
 * keyed by lower-case client table name, both guarded by one mutex. changesOf looks up each
 * delta's Writable, checks every column against the server schema, the declared writable columns
 * and the screens' declared change kinds, and builds Change records in journal order. apply
 * validates the whole set first, then runs it inside a savepoint so that any failure undoes every
 * write. fromQuery infers each column's type from its declared SQL type, and sometimes from its
 * values.
 */
#include "sim/SimDataSets.h"

#include "platform/data/Exceptions.h"
#include "sim/SimError.h"

#include <QDateTime>
#include <QRegularExpression>
#include <cmath>
#include <mutex>

namespace {
// Guards both registries; constructors, destructors and lookups all take it, so a lookup never
// sees a half-inserted entry.
std::mutex writableMutex;
QHash<QString, const SimDataSets::Writable *> &writableTables()
{
    // A function-local static is built on first use, so Writable objects that register during
    // static initialization in other files still find the map ready.
    static QHash<QString, const SimDataSets::Writable *> tables;
    return tables;
}

// Lookup ignores case by lower-casing both sides; an unregistered table throws, refusing the whole
// send. The reference is valid only while the registered Writable lives, since its destructor
// removes the entry.
const SimDataSets::Writable &writableTable(const QString &clientTable)
{
    std::lock_guard<std::mutex> lock(writableMutex);
    const SimDataSets::Writable *table = writableTables().value(clientTable.toLower());
    if (!table)
        throw SimError(QStringLiteral("Alterações de %1 não são aceitas pelo servidor").arg(clientTable));
    return *table;
}

QHash<QString, const SimDataSets::ScreenChanges *> &screenChangesTables()
{
    static QHash<QString, const SimDataSets::ScreenChanges *> tables;
    return tables;
}

// A table with no ScreenChanges gets empty Kinds, so requireSentByScreens refuses every insert,
// update and delete on it.
SimDataSets::ScreenChanges::Kinds screenChangesOf(const QString &clientTable)
{
    std::lock_guard<std::mutex> lock(writableMutex);
    const SimDataSets::ScreenChanges *declared = screenChangesTables().value(clientTable.toLower());
    return declared ? declared->kinds : SimDataSets::ScreenChanges::Kinds{};
}

// Refuses a change no screen sends: its kind, a changed key, or a column its kind never carries.
void requireSentByScreens(const SimDataSets::Writable &writable, const SimDataSets::Change &change)
{
    // Deletes return before the column check below, since they carry no values.
    const SimDataSets::ScreenChanges::Kinds kinds = screenChangesOf(writable.clientTable);
    QStringList allowed;
    QString written;
    switch (change.kind) {
    case SimDataSets::Change::Insert:
        if (kinds.inserted.isEmpty())
            throw SimError(QStringLiteral("Inclusões em %1 não são aceitas pelo servidor").arg(change.table));
        // The "*" marker lets an insert carry any column the Writable allows; otherwise only the
        // listed ones.
        allowed =
            kinds.inserted == SimDataSets::ScreenChanges::everyWrittenColumn() ? writable.columns : kinds.inserted;
        written = QStringLiteral("incluída");
        break;
    case SimDataSets::Change::Update:
        // A changed key is refused even before asking whether updates are allowed at all.
        for (const QString &key : writable.keyColumns)
            if (change.values.contains(key))
                throw SimError(QStringLiteral("A chave %1 de %2 não pode ser alterada").arg(key, change.table));
        if (kinds.updated.isEmpty())
            throw SimError(QStringLiteral("Alterações em %1 não são aceitas pelo servidor").arg(change.table));
        allowed = kinds.updated;
        written = QStringLiteral("alterada");
        break;
    case SimDataSets::Change::Delete:
        if (!kinds.deleted)
            throw SimError(QStringLiteral("Exclusões em %1 não são aceitas pelo servidor").arg(change.table));
        return;
    }
    // Names compare case-sensitively against upper-case column names from changesOf. Example:
    // updated = {"NOME"} and values {NOME, PRECO} throws on PRECO.
    for (auto it = change.values.cbegin(); it != change.values.cend(); ++it)
        if (!allowed.contains(it.key()))
            throw SimError(
                QStringLiteral("Coluna %1 de %2 não pode ser %3 pelo terminal").arg(it.key(), change.table, written));
}

const QRegularExpression &dateShape()
{
    // Accepts a date alone or followed by hours and minutes, optional seconds and an optional
    // fraction; a text column is read as dates only when every value has this shape.
    static const QRegularExpression re(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}( \\d{2}:\\d{2}(:\\d{2}(\\.\\d+)?)?)?$"));
    return re;
}

QDateTime parseDate(const QString &text)
{
    // Formats go from longest to shortest because fromString needs the whole text to match one
    // format; on no match an invalid QDateTime is returned and the caller decides.
    for (const char *format : {"yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd"}) {
        const QDateTime dt = QDateTime::fromString(text, QLatin1String(format));
        if (dt.isValid())
            return dt;
    }
    return QDateTime();
}

// Type precedence: a Shape override by upper-case name, then DATE or TIME in the declared type (so
// DATETIME and TIMESTAMP), then text types with a value scan, BLOB, BOOL, any other declared type
// as BCD, and finally no declared type, judged by the first non-null value.
DataColumn columnFor(const QString &name, const QString &declared, const QList<QVariantList> &rows, int index,
                     const SimDataSets::Shape &shape)
{
    DataColumn c;
    c.name = name;
    const QString type = declared.toUpper();
    // Sizes come from the declared type: VARCHAR(60) gives size 60, NUMERIC(10,2) gives precision
    // 10 and scale 2, NUMERIC(10) gives scale 0 because the missing capture converts to 0.
    static const QRegularExpression sized(QStringLiteral("\\((\\d+)(?:\\s*,\\s*(\\d+))?\\)"));
    const auto size = sized.match(type);
    if (shape.types.contains(name.toUpper())) {
        c.dataType = shape.types.value(name.toUpper());
    } else if (type.contains(QLatin1String("DATE")) || type.contains(QLatin1String("TIME"))) {
        c.dataType = dtDateTimeStamp;
    } else if (type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("TEXT")) ||
               type.contains(QLatin1String("CLOB"))) {
        // SQLite keeps dates as text: a text column whose values are all dates is a date column.
        bool anyValue = false, allDates = true;
        for (const QVariantList &row : rows) {
            const QVariant &v = row.value(index);
            if (v.isNull())
                continue;
            anyValue = true;
            allDates = allDates && v.typeId() == QMetaType::QString && dateShape().match(v.toString()).hasMatch();
        }
        // A text column whose values are all null stays a wide string.
        c.dataType = anyValue && allDates ? dtDateTimeStamp : dtWideString;
    } else if (type.contains(QLatin1String("BLOB"))) {
        c.dataType = dtBlob;
    } else if (type.contains(QLatin1String("BOOL"))) {
        c.dataType = dtBoolean;
    } else if (!type.isEmpty()) {
        c.dataType = dtFmtBCD;
    } else {
        // An expression: judge by its values.
        c.dataType = dtFmtBCD;
        // Only the first non-null value decides; numbers, and columns that are all null, stay BCD.
        for (const QVariantList &row : rows) {
            const QVariant &v = row.value(index);
            if (v.isNull())
                continue;
            if (v.typeId() == QMetaType::QString)
                c.dataType = dateShape().match(v.toString()).hasMatch() ? dtDateTimeStamp : dtWideString;
            else if (v.typeId() == QMetaType::QByteArray)
                c.dataType = dtBlob;
            break;
        }
    }
    // Without a size, text gets 4000; numbers get precision 38 and scale 0 for INT types or 4
    // otherwise, so REAL becomes 38,4.
    if (c.dataType == dtWideString) {
        c.size = size.hasMatch() ? size.captured(1).toInt() : 4000;
    } else if (c.dataType == dtFmtBCD) {
        c.precision = size.hasMatch() ? size.captured(1).toInt() : 38;
        c.scale = size.hasMatch() ? size.captured(2).toInt() : (type.contains(QLatin1String("INT")) ? 0 : 4);
    }
    c.setAttribute(caSearchable, c.dataType != dtBlob);
    c.setAttribute(caAllowNull, true);
    c.setAttribute(caBlobData, c.dataType == dtBlob);
    c.setAttribute(caBase, true);
    c.setOption(coAllowNull, true);
    c.setOption(coInUpdate, true);
    c.setOption(coInWhere, true);
    // Key columns are the only ones marked non-nullable.
    const bool key = shape.keyColumns.contains(name, Qt::CaseInsensitive);
    c.setOption(coInKey, key);
    if (key) {
        c.setAttribute(caAllowNull, false);
        c.setOption(coAllowNull, false);
    }
    // Origin names let serverTableOf check, when changes come back, that each column belongs to
    // the declared server table.
    if (!shape.originTable.isEmpty()) {
        c.originTabName = shape.originTable;
        c.originColName = name;
    }
    return c;
}

// Column names of a server table, upper case; empty when there is no such table.
QStringList tableColumns(SimDatabase &db, const QString &table)
{
    // Names outside this pattern are treated as unknown tables rather than queried.
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!identifier.match(table).hasMatch())
        return {};
    QStringList columns;
    for (const QVariantList &row : db.query(QStringLiteral("SELECT name FROM pragma_table_info(?1)"), {table}).rows)
        columns << row.value(0).toString().toUpper();
    return columns;
}

QVariant sqlValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Double: {
        const double d = value.toDouble();
        // Whole doubles below 9e15, inside the range a double holds integers exactly, are bound as
        // integers so SQLite stores INTEGER: 3.0 becomes 3, while 2.5 stays a double.
        if (std::floor(d) == d && std::abs(d) < 9e15)
            return qlonglong(d);
        return d;
    }
    case QMetaType::QDateTime: return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case QMetaType::QDate: return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QTime: return value.toTime().toString(QStringLiteral("HH:mm:ss"));
    // Booleans are stored as 1 or 0.
    case QMetaType::Bool: return value.toBool() ? 1 : 0;
    default: return value;
    }
}

// The server table of a change set: the one declared for its client table. Columns that name
// their origin must name that table.
QString serverTableOf(SimDatabase &db, const SimDataSets::Writable &writable, const DataTable &delta)
{
    // Origin names are checked before the schema lookup, so a foreign origin is refused even if
    // the declared table is missing.
    for (const DataColumn &c : delta.columns)
        if (!c.originTabName.isEmpty() && c.originTabName.compare(writable.serverTable, Qt::CaseInsensitive) != 0)
            throw SimError(
                QStringLiteral("Tabela %1 não aceita nas alterações de %2").arg(c.originTabName, writable.clientTable));
    // An empty column list means the declared server table does not exist.
    if (tableColumns(db, writable.serverTable).isEmpty())
        throw SimError(QStringLiteral("Tabela desconhecida para as alterações de %1: %2")
                           .arg(writable.clientTable, writable.serverTable));
    return writable.serverTable;
}
} // namespace

SimDataSets::Writable::Writable(const char *clientTable, const char *serverTable, QStringList keyColumns,
                                QStringList columns, Rule rule)
    : clientTable(QString::fromLatin1(clientTable)), serverTable(QString::fromLatin1(serverTable)),
      keyColumns(std::move(keyColumns)), columns(std::move(columns)), rule(std::move(rule))
{
    std::lock_guard<std::mutex> lock(writableMutex);
    writableTables().insert(this->clientTable.toLower(), this);
}

SimDataSets::Writable::~Writable()
{
    std::lock_guard<std::mutex> lock(writableMutex);
    writableTables().remove(clientTable.toLower());
}

QStringList SimDataSets::ScreenChanges::everyWrittenColumn() { return {QStringLiteral("*")}; }

SimDataSets::ScreenChanges::ScreenChanges(const char *clientTable, Kinds kinds)
    : clientTable(QString::fromLatin1(clientTable)), kinds(std::move(kinds))
{
    std::lock_guard<std::mutex> lock(writableMutex);
    screenChangesTables().insert(this->clientTable.toLower(), this);
}

SimDataSets::ScreenChanges::~ScreenChanges()
{
    std::lock_guard<std::mutex> lock(writableMutex);
    screenChangesTables().remove(clientTable.toLower());
}

DataTable SimDataSets::fromQuery(const SimDatabase::Result &result, const QString &name, const Shape &shape)
{
    DataTable t;
    t.name = name;
    t.props.sourceName = name;
    for (int c = 0; c < result.columns.size(); ++c)
        t.addColumn(columnFor(result.columns[c], result.declaredTypes.value(c), result.rows, c, shape));
    // Each row uses one slot as both its original and current value, marked unchanged.
    t.reserveSlots(int(result.rows.size()));
    uint32_t rowId = 0;
    for (const QVariantList &values : result.rows) {
        const int slot = t.newSlot();
        for (int c = 0; c < t.columnCount(); ++c) {
            QVariant v = values.value(c);
            if (v.isNull())
                continue;
            // Text dates are parsed here; one unparsable value fails the whole answer instead of
            // sending an empty date.
            if (t.columns[size_t(c)].dataType == dtDateTimeStamp && v.typeId() == QMetaType::QString) {
                v = parseDate(v.toString());
                if (!v.toDateTime().isValid())
                    throw SimError(QStringLiteral("Data inválida na coluna %1: %2")
                                       .arg(t.columns[size_t(c)].name, values.value(c).toString()));
            }
            try {
                t.setVariant(c, slot, v);
            } catch (const Exception &e) {
                throw SimError(QStringLiteral("Coluna %1: %2").arg(t.columns[size_t(c)].name, e.Message()));
            }
        }
        t.rows.push_back({rowId++, rsUnchanged, rsDetached, slot, slot});
    }
    return t;
}

QJsonArray SimDataSets::answer(const TFDJSONDataSets &list) { return QJsonArray{list.toJson(true)}; }

QJsonArray SimDataSets::answer(const QString &name, DataTable table)
{
    TFDJSONDataSets list;
    list.Add(name, std::move(table));
    return answer(list);
}

QJsonArray SimDataSets::answer(const QString &name, const SimDatabase::Result &rows, const Shape &shape)
{
    return answer(name, fromQuery(rows, name, shape));
}

QList<SimDataSets::Change> SimDataSets::changesOf(SimDatabase &db, const TFDJSONDeltas &deltas)
{
    QList<Change> changes;
    for (int d = 0; d < deltas.Count(); ++d) {
        const QString deltaName = deltas.Name(d);
        const DataTable *delta;
        try {
            delta = &deltas.DataSet(d);
        } catch (const Exception &e) {
            throw SimError(QStringLiteral("Alterações de %1 ilegíveis: %2").arg(deltaName, e.Message()));
        }
        const Writable &writable = writableTable(deltaName);
        const QString table = serverTableOf(db, writable, *delta);
        const QStringList existing = tableColumns(db, table);

        // Row ids of changed rows, applied in the order the journal gives.
        QHash<uint32_t, const DataRow *> byId;
        for (const DataRow &row : delta->rows)
            if (row.state == rsInserted || row.state == rsModified || row.state == rsDeleted)
                byId.insert(row.rowId, &row);
        // The limit is cumulative across all deltas of one send, not per delta.
        if (changes.size() + byId.size() > kMaxChangedRows)
            throw SimError(QStringLiteral("Alterações demais de %1: no máximo %2 registros por envio")
                               .arg(deltaName)
                               .arg(kMaxChangedRows));
        QList<const DataRow *> ordered;
        // take removes each row as it is used, so a row named twice in the journal is applied
        // once, at its first entry.
        for (const JournalEntry &e : delta->journal) {
            const DataRow *row = byId.take(e.rowId);
            if (row)
                ordered << row;
        }
        // A changed row the journal never names refuses the whole send.
        if (!byId.isEmpty())
            throw SimError(QStringLiteral("Alterações de %1 sem registro no diário de alterações").arg(deltaName));

        for (const DataRow *row : ordered) {
            Change change;
            change.clientTable = writable.clientTable;
            change.table = table;
            change.kind = row->state == rsInserted ? Change::Insert
                : row->state == rsDeleted          ? Change::Delete
                                                   : Change::Update;
            for (int c = 0; c < delta->columnCount(); ++c) {
                const DataColumn &column = delta->columns[size_t(c)];
                // The origin column name wins over the shown name, upper-cased to match the schema
                // list; writable.keyColumns and columns must therefore be upper case too.
                const QString name = (column.originColName.isEmpty() ? column.name : column.originColName).toUpper();
                if (!existing.contains(name))
                    continue; // display columns from other tables
                if (column.hasOption(coInKey) && !writable.keyColumns.contains(name))
                    throw SimError(QStringLiteral("Coluna %1 não é chave de %2").arg(name, table));
                if (column.hasOption(coInUpdate) && !writable.columns.contains(name))
                    throw SimError(
                        QStringLiteral("Coluna %1 de %2 não pode ser gravada pelo terminal").arg(name, table));
                // Keys come from the original values, so an update or delete finds the row as it
                // was before the client edited it.
                if (change.kind != Change::Insert && column.hasOption(coInKey))
                    change.key.insert(name, sqlValue(delta->variantValue(c, row->original)));
                // As the platform server does, only columns in the update role are written, on
                // insert as on update; the others are the client's to show.
                if (change.kind == Change::Insert && column.hasOption(coInUpdate) && !delta->isNull(c, row->current))
                    change.values.insert(name, sqlValue(delta->variantValue(c, row->current)));
                // An update writes only the columns whose value differs from the original.
                if (change.kind == Change::Update && column.hasOption(coInUpdate) &&
                    !delta->sameValue(c, row->original, row->current))
                    change.values.insert(name, sqlValue(delta->variantValue(c, row->current)));
            }
            if (change.kind != Change::Insert) {
                // Every key column listed in the Writable must have arrived with a non-null value.
                if (change.key.size() != writable.keyColumns.size())
                    throw SimError(QStringLiteral("Alterações de %1 sem coluna chave para %2").arg(deltaName, table));
                for (auto it = change.key.cbegin(); it != change.key.cend(); ++it)
                    if (it.value().isNull())
                        throw SimError(QStringLiteral("Registro de %1 sem valor na chave %2").arg(table, it.key()));
            }
            // The screen check runs last, once values and key are known, so it sees exactly what
            // would be written.
            requireSentByScreens(writable, change);
            changes << change;
        }
    }
    return changes;
}

void SimDataSets::apply(SimDatabase &db, const TFDJSONDeltas &deltas)
{
    // Every change is validated before the savepoint opens, so a refused delta writes nothing.
    const QList<Change> changes = changesOf(db, deltas);
    db.execute(QStringLiteral("SAVEPOINT apply_changes"));
    try {
        for (const Change &change : changes) {
            // A rule may inspect the database or throw; throwing rolls back all earlier changes of
            // the send.
            if (const Writable::Rule &rule = writableTable(change.clientTable).rule)
                rule(db, change);
            // Column and table names come from the table's own schema, values are bound.
            QStringList where;
            QVariantList parameters;
            // Iterating key, keys() and values() share one order, so each placeholder lines up
            // with its bound value.
            for (auto it = change.key.cbegin(); it != change.key.cend(); ++it) {
                where << QStringLiteral("\"%1\" = ?").arg(it.key());
            }
            int affected = 0;
            if (change.kind == Change::Insert) {
                QStringList columns, marks;
                for (auto it = change.values.cbegin(); it != change.values.cend(); ++it) {
                    columns << QStringLiteral("\"%1\"").arg(it.key());
                    marks << QStringLiteral("?");
                    parameters << it.value();
                }
                affected = db.execute(
                    QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)")
                        .arg(change.table, columns.join(QLatin1String(", ")), marks.join(QLatin1String(", "))),
                    parameters);
            } else if (change.kind == Change::Update) {
                // An update with nothing changed is skipped entirely, including the one-row check.
                if (change.values.isEmpty())
                    continue;
                QStringList sets;
                for (auto it = change.values.cbegin(); it != change.values.cend(); ++it) {
                    sets << QStringLiteral("\"%1\" = ?").arg(it.key());
                    parameters << it.value();
                }
                // Key values are bound after the SET values, matching the placeholder order of SET
                // before WHERE.
                parameters << change.key.values();
                affected = db.execute(
                    QStringLiteral("UPDATE \"%1\" SET %2 WHERE %3")
                        .arg(change.table, sets.join(QLatin1String(", ")), where.join(QLatin1String(" AND "))),
                    parameters);
            } else {
                affected = db.execute(
                    QStringLiteral("DELETE FROM \"%1\" WHERE %2").arg(change.table, where.join(QLatin1String(" AND "))),
                    change.key.values());
            }
            // Each statement must touch exactly one row; zero means the key matched no row, so the
            // send fails and rolls back.
            if (affected != 1)
                throw SimError(QStringLiteral("Registro não encontrado em %1 para a chave %2")
                                   .arg(change.table, QStringList(change.key.keys()).join(QLatin1String(", "))));
        }
    } catch (...) {
        // ROLLBACK TO undoes the writes but keeps the savepoint open, so RELEASE follows to close
        // it before the error is rethrown.
        db.execute(QStringLiteral("ROLLBACK TO apply_changes"));
        db.execute(QStringLiteral("RELEASE apply_changes"));
        throw;
    }
    db.execute(QStringLiteral("RELEASE apply_changes"));
}
