/*
 * Tests the in-memory table. Loading from a dataset list binds declared fields by name and carries
 * undeclared columns into the change set. Also covered are the cursor and Locate, indexes that
 * keep the view sorted as rows are posted, the cached-update change log with its delta, commit and
 * cancel, calculated fields, editing rules, and the item model that mirrors the table both ways.
 * movements() builds a five-column server table, declare() declares four of its columns plus a
 * calculated one, and listOf() round-trips a list through JSON.
 */
#include "platform/data/DataSetList.h"
#include "platform/data/Exceptions.h"
#include "platform/data/FDMemTable.h"
#include "platform/data/MemTableModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <QtTest>

namespace {
// A server-shaped dataset: movements with a key, a decimal weight, a date and a text,
// plus a column the screen does not declare.
DataTable movements(const QList<std::tuple<double, double, QString>> &rows)
{
    DataTable t;
    t.name = QStringLiteral("qry");
    // BCD columns get precision 18 and the rest 0. Every column is marked for update and where,
    // but none as key; declared flags later replace these.
    const struct
    {
        const char *name;
        TFDDataType type;
    } columns[] = {{"ID_PESAGEM_DESOSSA", dtFmtBCD},
                   {"PESO", dtFmtBCD},
                   {"USUARIO", dtWideString},
                   {"DATA_MOVIMENTO", dtDateTimeStamp},
                   {"EXTRA_DO_SERVIDOR", dtAnsiString}};
    for (const auto &c : columns) {
        DataColumn column;
        column.name = QString::fromLatin1(c.name);
        column.dataType = c.type;
        column.precision = c.type == dtFmtBCD ? 18 : 0;
        column.setOption(coInUpdate, true);
        column.setOption(coInWhere, true);
        t.addColumn(column);
    }
    // Row ids count from 0 in load order; the key column carries the given key, not the id.
    uint32_t id = 0;
    for (const auto &[key, peso, usuario] : rows) {
        const int slot = t.newSlot();
        t.setReal(0, slot, key);
        t.setReal(1, slot, peso);
        t.setVariant(2, slot, usuario);
        // The time stamp is 08:00 on 1 May 2024 plus key minutes, so key 1 gives 08:01 and sorting
        // by date matches sorting by key.
        t.setVariant(3, slot, QDateTime(QDate(2024, 5, 1), QTime(8, 0)).addSecs(qint64(key) * 60));
        t.setVariant(4, slot, QStringLiteral("x%1").arg(key));
        // An unchanged loaded row uses the same slot as both original and current.
        t.rows.push_back({id++, rsUnchanged, rsDetached, slot, slot});
    }
    return t;
}

void declare(TFDMemTable &t)
{
    // Only the ID is declared as key. PESO narrows to precision (8,3), USUARIO to width 30, and
    // PESO_TELA is calculated. EXTRA_DO_SERVIDOR is left undeclared.
    t.AddField(QStringLiteral("ID_PESAGEM_DESOSSA"), ftFMTBcd).SetProviderFlags(pfInUpdate | pfInWhere | pfInKey);
    t.AddField(QStringLiteral("PESO"), ftFMTBcd).SetPrecision(8, 3);
    t.AddField(QStringLiteral("USUARIO"), ftWideString, 30);
    t.AddField(QStringLiteral("DATA_MOVIMENTO"), ftDateTime);
    t.AddCalcField(QStringLiteral("PESO_TELA"), ftWideString, 25);
}

TFDJSONDataSets listOf(const DataTable &t)
{
    TFDJSONDataSets list;
    list.Add(QStringLiteral("qry"), t);
    // Serialized and read back, so the test sees the list as it arrives from the server.
    return TFDJSONDataSets::fromJson(list.toJson(true)); // as it arrives from the server
}

// Row ids in the table's view order, read without moving the cursor.
QList<uint32_t> viewOrder(const TFDMemTable &t)
{
    QList<uint32_t> ids;
    // Record numbers are 1-based; the BCD key comes back through double before the cast.
    const int key = t.FieldByName(u"ID_PESAGEM_DESOSSA").Index();
    for (int recNo = 1; recNo <= t.RecordCount(); ++recNo)
        ids << uint32_t(t.RecordValue(recNo, key).toDouble());
    return ids;
}

QStringList column(TFDMemTable &t, const char *field)
{
    QStringList values;
    // Leaves the cursor at Eof, so callers that need a position set it again afterwards.
    t.First();
    while (!t.Eof()) {
        values << t.FieldByName(QString::fromLatin1(field)).AsString();
        t.Next();
    }
    return values;
}
} // namespace

class TestMemTable : public QObject
{
    Q_OBJECT

private slots:
    void loadBindsDeclaredFieldsAndCarriesOthers();
    void loadFiresAfterOpenThenAfterScroll_data();
    void loadFiresAfterOpenThenAfterScroll();
    void loadTableErrorsLeaveTableClosed();
    void loadingTwiceKeepsOnlySecondAnswer();
    void cursorAndLocate();
    void indexOrdersAndFollowsPosts();
    void changeLogRecordsStatesAndOldValues();
    void changeLogCommitAndCancel();
    void insertedThenDeletedLeavesNoChange();
    void calculatedFields();
    void editingRules();
    void tableWithoutLoadedData();
    void placedRowsKeepTheOrderASortGives_data();
    void placedRowsKeepTheOrderASortGives();
    void postWorkDoesNotGrowWithTheTable_data();
    void postWorkDoesNotGrowWithTheTable();
    void itemModelFollowsTableBothWays();
    void itemModelAnnouncesEachRowChange();
    void observerAndTableMayGoInEitherOrder();
};

void TestMemTable::loadBindsDeclaredFieldsAndCarriesOthers()
{
    TFDMemTable t(QStringLiteral("tMovimentoEntrada"));
    declare(t);
    const TFDJSONDataSets list = listOf(movements({{1, 12.5, QStringLiteral("ANA")}}));
    LoadTableFromList(t, &list);
    QVERIFY(t.Active());
    // Five fields: the four declared columns plus the calculated one; the server's extra column is
    // not a field.
    QCOMPARE(t.FieldCount(), 5);
    // Field lookup ignores case, as "peso" and "Usuario" show, yet the undeclared column still is
    // not found.
    QCOMPARE(t.FindField(u"extra_do_servidor"), nullptr);
    QCOMPARE(t.FieldByName(u"peso").AsFloat(), 12.5);
    QCOMPARE(t.FieldByName(u"Usuario").AsString(), QStringLiteral("ANA"));
    QCOMPARE(t.FieldByName(u"DATA_MOVIMENTO").AsDateTime(), QDateTime(QDate(2024, 5, 1), QTime(8, 1)));
    // Date-times read as text in day/month/year order.
    QCOMPARE(t.FieldByName(u"DATA_MOVIMENTO").AsString(), QStringLiteral("01/05/2024 08:01:00"));
    QCOMPARE(t.FieldByName(u"ID_PESAGEM_DESOSSA").AsInteger(), 1);
    QVERIFY_THROWS_EXCEPTION(Exception, t.FieldByName(u"NAO_EXISTE"));

    // Undeclared columns travel in the change set; declared roles replace the server's.
    t.SetCachedUpdates(true);
    t.Edit();
    t.FieldByName(u"PESO").SetAsFloat(13.25);
    t.Post();
    const DataTable delta = DeltaListFromTable(t).DataSet(0);
    const int extra = delta.findColumn(u"EXTRA_DO_SERVIDOR");
    QVERIFY(extra >= 0);
    // The undeclared column's loaded value, x1 for key 1, travels in the delta row.
    QCOMPARE(delta.textValue(extra, delta.rows[0].current), QStringLiteral("x1"));
    // The declared key flag marks the ID as key, although the server sent no key; PESO stays
    // without one.
    QVERIFY(delta.columns[0].hasOption(coInKey));
    QVERIFY(!delta.columns[1].hasOption(coInKey));
}

void TestMemTable::loadFiresAfterOpenThenAfterScroll_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("events");
    // An empty load fires only AfterOpen; rows also fire AfterScroll, with the cursor on record 1.
    QTest::newRow("empty dataset") << 0 << QStringLiteral("open");
    QTest::newRow("two rows") << 2 << QStringLiteral("open,scroll");
}

void TestMemTable::loadFiresAfterOpenThenAfterScroll()
{
    QFETCH(int, rows);
    QFETCH(QString, events);
    QList<std::tuple<double, double, QString>> data;
    for (int i = 0; i < rows; ++i)
        data.append({i + 1, 1.0, QStringLiteral("U")});
    TFDMemTable t(QStringLiteral("t"));
    declare(t);
    QStringList seen;
    t.AfterOpen = [&](TFDMemTable &table) {
        seen << QStringLiteral("open");
        QCOMPARE(table.RecordCount(), rows);
    };
    t.AfterScroll = [&](TFDMemTable &table) {
        seen << QStringLiteral("scroll");
        QCOMPARE(table.RecNo(), 1);
    };
    const TFDJSONDataSets list = listOf(movements(data));
    // An empty name is accepted; a non-empty one must match a dataset in the list.
    LoadTableFromList(t, &list, QString());
    QCOMPARE(seen.join(QLatin1Char(',')), events);
    QCOMPARE(t.IsEmpty(), rows == 0);
    QCOMPARE(t.Eof(), rows == 0);
}

void TestMemTable::loadTableErrorsLeaveTableClosed()
{
    TFDMemTable t(QStringLiteral("t"));
    declare(t);
    const TFDJSONDataSets list = listOf(movements({{1, 1, QStringLiteral("A")}}));
    LoadTableFromList(t, &list);
    QVERIFY(t.Active());
    try {
        // A null list throws, and the table that was open is left closed.
        LoadTableFromList(t, nullptr);
        QFAIL("nil list accepted");
    } catch (const Exception &e) {
        QCOMPARE(e.Message(), QStringLiteral("Cannot read. List is nil"));
    }
    QVERIFY(!t.Active());
    LoadTableFromList(t, &list);
    const TFDJSONDataSets empty;
    try {
        // A list without datasets throws too, again leaving the table closed.
        LoadTableFromList(t, &empty);
        QFAIL("empty list accepted");
    } catch (const Exception &e) {
        QCOMPARE(e.Message(), QStringLiteral("Argument out of range"));
    }
    QVERIFY(!t.Active());
    // A name not in the list throws; the next line shows the match ignores case, since "QRY" finds
    // "qry".
    QVERIFY_THROWS_EXCEPTION(Exception, LoadTableFromList(t, &list, QStringLiteral("outro")));
    QVERIFY(!t.Active());
    LoadTableFromList(t, &list, QStringLiteral("QRY"));
    QVERIFY(t.Active());
}

void TestMemTable::loadingTwiceKeepsOnlySecondAnswer()
{
    TFDMemTable t(QStringLiteral("t"));
    declare(t);
    t.SetCachedUpdates(true);
    const TFDJSONDataSets first = listOf(movements({{1, 1, QStringLiteral("A")}, {2, 2, QStringLiteral("B")}}));
    const TFDJSONDataSets second = listOf(movements({{7, 7, QStringLiteral("Z")}}));
    LoadTableFromList(t, &first);
    // With cached updates on, this deletion is a pending change when the second load comes.
    t.Delete(); // a pending change is discarded by the next load
    LoadTableFromList(t, &second);
    QCOMPARE(column(t, "USUARIO"), QStringList{QStringLiteral("Z")});
    // Only the second answer's row remains and no change is pending.
    QVERIFY(!t.UpdatesPending());
}

void TestMemTable::cursorAndLocate()
{
    TFDMemTable t(QStringLiteral("t"));
    declare(t);
    // LoadData followed by Open fills the table without a list.
    t.LoadData(
        movements({{1, 1.5, QStringLiteral("A")}, {2, 2.5, QStringLiteral("B")}, {3, 3.5, QStringLiteral("C")}}));
    t.Open();
    // Open puts the cursor on record 1 with Bof set; Prior there stays put.
    QVERIFY(t.Bof());
    QCOMPARE(t.RecNo(), 1);
    t.Prior();
    QVERIFY(t.Bof());
    QCOMPARE(t.RecNo(), 1);
    t.Last();
    // Eof holds while on the last row, and Next there stays on record 3.
    QVERIFY(t.Eof());
    QCOMPARE(t.FieldByName(u"USUARIO").AsString(), QStringLiteral("C"));
    t.Next();
    QCOMPARE(t.RecNo(), 3);
    t.Prior();
    QVERIFY(!t.Eof() && !t.Bof());
    QCOMPARE(t.RecNo(), 2);
    QVERIFY(t.Locate(QStringLiteral("USUARIO"), QStringLiteral("C")));
    QCOMPARE(t.RecNo(), 3);
    // Several fields are joined with ';' and matched against a list of values in the same order.
    QVERIFY(t.Locate(QStringLiteral("ID_PESAGEM_DESOSSA;PESO"), QVariantList{1, 1.5}));
    QCOMPARE(t.RecNo(), 1);
    // The text "2" matches BCD key 2, so values are compared after conversion.
    QVERIFY(t.Locate(QStringLiteral("ID_PESAGEM_DESOSSA"), QStringLiteral("2")));
    QCOMPARE(t.RecNo(), 2);
    // A failed Locate leaves the cursor where it was.
    QVERIFY(!t.Locate(QStringLiteral("USUARIO"), QStringLiteral("c"))); // exact match only
    QCOMPARE(t.RecNo(), 2);
    // Two field names with one value throw instead of matching.
    QVERIFY_THROWS_EXCEPTION(Exception, t.Locate(QStringLiteral("PESO;USUARIO"), QVariantList{1}));
    t.SetRecNo(3);
    QCOMPARE(t.FieldByName(u"USUARIO").AsString(), QStringLiteral("C"));
    // RecordValue reads another record without moving the cursor.
    QCOMPARE(t.RecordValue(1, t.FieldByName(u"USUARIO").Index()).toString(), QStringLiteral("A"));
}

void TestMemTable::indexOrdersAndFollowsPosts()
{
    TFDMemTable t(QStringLiteral("t"));
    declare(t);
    t.AddIndex(QStringLiteral("idxDataMovimentoDESC"), QStringLiteral("DATA_MOVIMENTO"),
               QStringLiteral("DATA_MOVIMENTO"));
    t.SetIndexName(QStringLiteral("idxDataMovimentoDESC"));
    t.LoadData(movements({{2, 1, QStringLiteral("B")}, {1, 1, QStringLiteral("A")}, {3, 1, QStringLiteral("C")}}));
    t.Open();
    // Keys 2, 1 and 3 load in that order; the descending index shows the newest date first: C, B,
    // A.
    QCOMPARE(column(t, "USUARIO"), (QStringList{QStringLiteral("C"), QStringLiteral("B"), QStringLiteral("A")}));
    t.Append();
    t.FieldByName(u"USUARIO").SetAsString(QStringLiteral("NOVO"));
    // A 2030 date is newer than every loaded row, so the posted row sorts first.
    t.FieldByName(u"DATA_MOVIMENTO").SetAsDateTime(QDateTime(QDate(2030, 1, 1), QTime(0, 0)));
    t.Post();
    QCOMPARE(t.RecNo(), 1); // the cursor follows the posted row to its place
    QCOMPARE(column(t, "USUARIO").first(), QStringLiteral("NOVO"));
    // Descending by name, then by weight; "NOVO" sorts before "C" in descending order.
    t.SetIndexFieldNames(QStringLiteral("USUARIO:D;PESO"));
    QCOMPARE(column(t, "USUARIO"),
             (QStringList{QStringLiteral("NOVO"), QStringLiteral("C"), QStringLiteral("B"), QStringLiteral("A")}));
    // Empty field names return to load order, with the appended row last.
    t.SetIndexFieldNames(QString());
    QCOMPARE(column(t, "USUARIO"),
             (QStringList{QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("NOVO")}));
    // An index name that was never added throws.
    QVERIFY_THROWS_EXCEPTION(Exception, t.SetIndexName(QStringLiteral("nenhum")));
}

void TestMemTable::changeLogRecordsStatesAndOldValues()
{
    TFDMemTable t(QStringLiteral("tMovimentoEntrada"));
    declare(t);
    t.SetCachedUpdates(true);
    t.LoadData(
        movements({{1, 1.5, QStringLiteral("A")}, {2, 2.5, QStringLiteral("B")}, {3, 3.5, QStringLiteral("C")}}));
    t.Open();
    QVERIFY(!t.UpdatesPending());
    // With nothing changed, the delta has no rows.
    QCOMPARE(DeltaListFromTable(t).DataSet(0).rows.size(), size_t(0));

    t.Locate(QStringLiteral("USUARIO"), QStringLiteral("B"));
    t.Delete();
    QCOMPARE(t.RecordCount(), 2);
    // After a delete the cursor moves to the following row.
    QCOMPARE(t.FieldByName(u"USUARIO").AsString(), QStringLiteral("C")); // cursor on the next row
    t.First();
    t.Edit();
    t.FieldByName(u"PESO").SetAsFloat(9.75);
    t.Post();
    t.Edit();
    t.FieldByName(u"PESO").SetAsFloat(9.5); // a second edit keeps the loaded values as old ones
    t.Post();
    t.Append();
    t.FieldByName(u"USUARIO").SetAsString(QStringLiteral("NOVO"));
    t.Post();
    // Three changes: one delete, one modify and one insert.
    QCOMPARE(t.ChangeCount(), 3);

    const DataTable delta = DeltaListFromTable(t).DataSet(0);
    QCOMPARE(delta.name, QStringLiteral("tMovimentoEntrada"));
    // Rows follow row id order (the first row, the deleted B, the new row), while the journal
    // keeps the order in which the changes were made.
    QCOMPARE(delta.rows.size(), size_t(3));
    const DataRow &modified = delta.rows[0];
    QCOMPARE(modified.state, rsModified);
    // The two edits merge into one entry: the original keeps the loaded 1.5 and the current value
    // is the last posted 9.5.
    QCOMPARE(delta.realValue(1, modified.original), 1.5);
    QCOMPARE(delta.realValue(1, modified.current), 9.5);
    const DataRow &deleted = delta.rows[1];
    QCOMPARE(deleted.state, rsDeleted);
    QCOMPARE(delta.textValue(2, deleted.original), QStringLiteral("B"));
    const DataRow &inserted = delta.rows[2];
    QCOMPARE(inserted.state, rsInserted);
    // An inserted row has no original slot.
    QCOMPARE(inserted.original, -1);
    QVERIFY(delta.isNull(0, inserted.current)); // key left empty on insert
    // Journal in the order the changes were made: delete, modify, insert.
    QCOMPARE(delta.journal.size(), size_t(3));
    QCOMPARE(delta.journal[0].rowId, deleted.rowId);
    QCOMPARE(delta.journal[1].rowId, modified.rowId);
    QCOMPARE(delta.journal[2].rowId, inserted.rowId);
}

void TestMemTable::changeLogCommitAndCancel()
{
    TFDMemTable t(QStringLiteral("t"));
    declare(t);
    t.SetCachedUpdates(true);
    t.LoadData(movements({{1, 1, QStringLiteral("A")}, {2, 2, QStringLiteral("B")}}));
    t.Open();
    t.Edit();
    t.FieldByName(u"USUARIO").SetAsString(QStringLiteral("A2"));
    t.Post();
    t.Last();
    t.Delete();
    QVERIFY(t.UpdatesPending());
    // Cancel drops both the edit and the delete and restores A and B.
    t.CancelUpdates();
    QVERIFY(!t.UpdatesPending());
    QCOMPARE(column(t, "USUARIO"), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));

    t.First();
    t.Edit();
    t.FieldByName(u"USUARIO").SetAsString(QStringLiteral("A3"));
    t.Post();
    t.Last();
    t.Delete();
    // Commit removes the deleted row for good and makes the edited one unchanged, leaving one row.
    t.CommitUpdates();
    QVERIFY(!t.UpdatesPending());
    QCOMPARE(column(t, "USUARIO"), QStringList{QStringLiteral("A3")});
    QCOMPARE(t.Data().rows.size(), size_t(1));
    QCOMPARE(t.Data().rows[0].state, rsUnchanged);
    t.Edit(); // after a commit the edited values are the old ones
    t.FieldByName(u"USUARIO").SetAsString(QStringLiteral("A4"));
    t.Post();
    const DataTable delta = DeltaListFromTable(t).DataSet(0);
    QCOMPARE(delta.textValue(2, delta.rows[0].original), QStringLiteral("A3"));
}

void TestMemTable::insertedThenDeletedLeavesNoChange()
{
    TFDMemTable t(QStringLiteral("t"));
    declare(t);
    t.SetCachedUpdates(true);
    t.LoadData(movements({{1, 1, QStringLiteral("A")}}));
    t.Open();
    QStringList events;
    t.AfterPost = [&](TFDMemTable &) { events << QStringLiteral("post"); };
    t.AfterDelete = [&](TFDMemTable &) { events << QStringLiteral("delete"); };
    t.Append();
    t.FieldByName(u"USUARIO").SetAsString(QStringLiteral("X"));
    t.Post();
    // An appended row that is later deleted cancels out, so the count falls back to 0 and no
    // delete entry is logged.
    QCOMPARE(t.ChangeCount(), 1);
    t.Delete();
    QCOMPARE(t.ChangeCount(), 0);
    QCOMPARE(t.RecordCount(), 1);
    // The events still fire for both steps.
    QCOMPARE(events, (QStringList{QStringLiteral("post"), QStringLiteral("delete")}));
}

void TestMemTable::calculatedFields()
{
    TFDMemTable t(QStringLiteral("t"));
    declare(t);
    // Recomputed for each row shown and again after a post.
    t.OnCalcFields = [](TFDMemTable &table) {
        table.FieldByName(u"PESO_TELA")
            .SetAsString(QString::number(table.FieldByName(u"PESO").AsFloat(), 'f', 2) + QStringLiteral(" Kg"));
    };
    t.LoadData(movements({{1, 1.5, QStringLiteral("A")}, {2, 20, QStringLiteral("B")}}));
    t.Open();
    QCOMPARE(column(t, "PESO_TELA"), (QStringList{QStringLiteral("1.50 Kg"), QStringLiteral("20.00 Kg")}));
    t.First();
    t.Edit();
    t.FieldByName(u"PESO").SetAsFloat(3);
    t.Post();
    QCOMPARE(t.FieldByName(u"PESO_TELA").AsString(), QStringLiteral("3.00 Kg"));
    // A calculated field takes values only in the handler; outside it, in browse mode, setting one
    // throws.
    QVERIFY_THROWS_EXCEPTION(Exception, t.FieldByName(u"PESO_TELA").SetAsString(QStringLiteral("x"))); // browse mode
    // Calculated fields never travel.
    t.SetCachedUpdates(true);
    t.Edit();
    t.Post();
    // An edit with no change still produces a delta here, and it carries no column for the
    // calculated field.
    QCOMPARE(DeltaListFromTable(t).DataSet(0).findColumn(u"PESO_TELA"), -1);
}

void TestMemTable::editingRules()
{
    TFDMemTable t(QStringLiteral("t"));
    declare(t);
    // Navigating a closed table throws.
    QVERIFY_THROWS_EXCEPTION(Exception, t.First()); // closed
    t.LoadData(movements({}));
    t.Open();
    QVERIFY_THROWS_EXCEPTION(Exception, t.Delete()); // empty
    QVERIFY_THROWS_EXCEPTION(Exception, t.FieldByName(u"USUARIO").SetAsString(QStringLiteral("x"))); // browse
    // Edit on an empty table starts an insert.
    t.Edit(); // on an empty table, editing appends
    QCOMPARE(t.State(), dsInsert);
    // Text longer than the declared width 30 is cut to 30 characters, as the size check after Post
    // shows.
    t.FieldByName(u"USUARIO").SetAsString(QStringLiteral("um texto bem maior que trinta caracteres"));
    // A comma decimal separator is accepted, so "1,25" is stored as 1.25.
    t.FieldByName(u"PESO").SetAsString(QStringLiteral("1,25"));
    // Text that is not a number is rejected at once, not at Post.
    QVERIFY_THROWS_EXCEPTION(Exception, t.FieldByName(u"PESO").SetAsString(QStringLiteral("abc")));
    t.Post();
    QCOMPARE(t.FieldByName(u"USUARIO").AsString().size(), 30);
    QCOMPARE(t.FieldByName(u"PESO").AsFloat(), 1.25);
    QVERIFY(!t.UpdatesPending()); // without cached updates nothing is logged
    t.Edit();
    t.FieldByName(u"USUARIO").Clear();
    t.Cancel();
    // Cancel restores the value the Clear removed.
    QCOMPARE(t.FieldByName(u"USUARIO").IsNull(), false);
    t.Append();
    // Moving off a pending insert posts it, so the count reaches 2.
    t.Next(); // moving posts the pending insert
    QCOMPARE(t.RecordCount(), 2);
}

void TestMemTable::tableWithoutLoadedData()
{
    TFDMemTable t(QStringLiteral("tLocal"));
    // A required field makes its column disallow null, and ftString becomes an ANSI string column.
    t.AddField(QStringLiteral("CODIGO"), ftInteger).SetRequired(true);
    t.AddField(QStringLiteral("NOME"), ftString, 10);
    t.Open();
    t.Append();
    t.FieldByName(u"CODIGO").SetAsInteger(5);
    t.FieldByName(u"NOME").SetAsString(QStringLiteral("Coxão"));
    t.Post();
    QCOMPARE(t.FieldByName(u"NOME").AsString(), QStringLiteral("Coxão"));
    QCOMPARE(t.Data().columns[1].dataType, dtAnsiString);
    QVERIFY(!t.Data().columns[0].hasAttribute(caAllowNull));
    // With no loaded data, Close discards the appended row, so reopening starts empty.
    t.Close();
    t.Open();
    QVERIFY(t.IsEmpty());
    // A table without declared fields takes the loaded columns as its fields.
    TFDMemTable free(QStringLiteral("livre"));
    free.LoadData(movements({{1, 2, QStringLiteral("A")}}));
    free.Open();
    QCOMPARE(free.FieldCount(), 5);
    QCOMPARE(free.Fields(4).FieldName(), QStringLiteral("EXTRA_DO_SERVIDOR"));
    QCOMPARE(free.Fields(1).DataType(), ftFMTBcd);
}

// Posted, edited and deleted rows are placed in the view one by one; whatever the index
// (descending time stamps, ties, texts without case, a calculated field), the view must
// read as a fresh sort of the same rows would.
void TestMemTable::placedRowsKeepTheOrderASortGives_data()
{
    QTest::addColumn<QString>("index");
    QTest::newRow("table order") << QString();
    QTest::newRow("time stamp descending") << QStringLiteral("DATA_MOVIMENTO:D");
    QTest::newRow("ties on weight, then key") << QStringLiteral("PESO;ID_PESAGEM_DESOSSA:D");
    QTest::newRow("ties on weight alone") << QStringLiteral("PESO");
    QTest::newRow("text without case") << QStringLiteral("USUARIO:N");
    QTest::newRow("text with case, descending") << QStringLiteral("USUARIO:D");
    QTest::newRow("calculated field") << QStringLiteral("PESO_TELA;ID_PESAGEM_DESOSSA");
}

void TestMemTable::placedRowsKeepTheOrderASortGives()
{
    QFETCH(QString, index);
    TFDMemTable t(QStringLiteral("t"));
    declare(t);
    t.OnCalcFields = [](TFDMemTable &table) {
        // int(weight) % 3 maps weights 0 to 3 onto 0, 1, 2 and 0, so the calculated field has
        // ties.
        table.FieldByName(u"PESO_TELA").SetAsString(QString::number(int(table.FieldByName(u"PESO").AsFloat()) % 3));
    };
    t.SetCachedUpdates(true);
    t.SetIndexFieldNames(index);
    // Mixed case, a repeated name and an empty one exercise case handling and empty values in text
    // indexes.
    const QString users[] = {QStringLiteral("ana"), QStringLiteral("Bia"), QStringLiteral("ANA"),
                             QStringLiteral("caio"), QString()};
    QList<std::tuple<double, double, QString>> rows;
    for (int i = 0; i < 40; ++i)
        rows.append({double((i * 7) % 40), double(i % 4), users[i % 5]});
    t.LoadData(movements(rows));
    t.Open();
    auto checkAgainstSort = [&](const char *step) {
        const QList<uint32_t> placed = viewOrder(t);
        // The current row is noted so it can be checked after the full sort.
        const int recNo = t.RecNo();
        const uint32_t current = placed.value(recNo - 1);
        // A full sort must give the same order as the rows placed one by one, with the same
        // current row.
        t.SetIndexFieldNames(index); // sorts the whole table again
        QVERIFY2(viewOrder(t) == placed, step);
        QCOMPARE(viewOrder(t).value(t.RecNo() - 1), current);
    };
    int key = 100;
    for (int round = 0; round < 12; ++round) {
        t.Append();
        t.FieldByName(u"ID_PESAGEM_DESOSSA").SetAsFloat(key++);
        t.FieldByName(u"PESO").SetAsFloat(round % 4);
        t.FieldByName(u"USUARIO").SetAsString(users[round % 5]);
        t.FieldByName(u"DATA_MOVIMENTO").SetAsDateTime(QDateTime(QDate(2024, 5, 1), QTime(8, 0)).addSecs(round * 97));
        t.Post();
        checkAgainstSort("append");
        // The cursor position varies by round; in round 2, for example, it goes to record 1 + 10 %
        // count.
        t.SetRecNo(1 + (round * 5) % t.RecordCount());
        t.Insert();
        t.FieldByName(u"ID_PESAGEM_DESOSSA").SetAsFloat(key++);
        t.FieldByName(u"PESO").SetAsFloat((round + 1) % 4);
        t.Post();
        checkAgainstSort("insert");
        t.SetRecNo(1 + (round * 11) % t.RecordCount());
        t.Edit();
        t.FieldByName(u"PESO").SetAsFloat((round + 2) % 4);
        t.FieldByName(u"USUARIO").SetAsString(users[(round + 3) % 5]);
        t.FieldByName(u"DATA_MOVIMENTO").SetAsDateTime(QDateTime(QDate(2023, 1, 1), QTime(0, 0)).addDays(round));
        t.Post();
        checkAgainstSort("edit");
        t.SetRecNo(1 + (round * 3) % t.RecordCount());
        const int before = t.RecordCount();
        t.Delete();
        QCOMPARE(t.RecordCount(), before - 1);
        checkAgainstSort("delete");
        // Commits every fourth round, after rounds 3, 7 and 11.
        if (round % 4 == 3) {
            t.CommitUpdates();
            checkAgainstSort("commit");
        }
    }
}

// The production-entry path at the table: a movement appended to the newest-first
// movements of an order and committed once the server took it. Counted, not timed: the
// rows its placing compared and the whole-view sorts.
void TestMemTable::postWorkDoesNotGrowWithTheTable_data()
{
    QTest::addColumn<int>("rows");
    QTest::newRow("1k movements") << 1000;
    QTest::newRow("50k movements") << 50000;
}

void TestMemTable::postWorkDoesNotGrowWithTheTable()
{
    QFETCH(int, rows);
    TFDMemTable t(QStringLiteral("tMovimentoEntrada"));
    declare(t);
    t.AddIndex(QStringLiteral("idxDataMovimentoDESC"), QStringLiteral("DATA_MOVIMENTO"),
               QStringLiteral("DATA_MOVIMENTO"));
    t.SetIndexName(QStringLiteral("idxDataMovimentoDESC"));
    t.SetCachedUpdates(true);
    QList<std::tuple<double, double, QString>> data;
    for (int i = 0; i < rows; ++i)
        data.append({double(i), 1.0, QStringLiteral("U")});
    t.LoadData(movements(data));
    t.Open();
    TMemTableModel model(t);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    // A snapshot of the work counters, so only the post, commit and delete are measured.
    const TFDMemTable::ViewWork before = t.Work();

    t.Append();
    t.FieldByName(u"DATA_MOVIMENTO").SetAsDateTime(QDateTime(QDate(2030, 1, 1), QTime(0, 0)));
    t.Post();
    t.CommitUpdates();
    // The new 2030 row sits first under the newest-first index.
    QCOMPARE(t.RecNo(), 1); // newest first
    t.Delete();
    t.CommitUpdates();

    const quint64 compared = t.Work().rowComparisons - before.rowComparisons;
    // Neither a full view rebuild nor a model reset may occur.
    QCOMPARE(t.Work().rebuilds, before.rebuilds);
    QCOMPARE(resets.count(), 0);
    // A binary search: about log2(rows) comparisons, 10 at 1k rows, 16 at 50k.
    QVERIFY2(compared <= quint64(std::ceil(std::log2(rows))) + 2, qPrintable(QString::number(compared)));
}

void TestMemTable::itemModelFollowsTableBothWays()
{
    TFDMemTable t(QStringLiteral("t"));
    declare(t);
    TMemTableModel model(t);
    // The model shows these three columns, in this order.
    model.setFields({QStringLiteral("USUARIO"), QStringLiteral("PESO"), QStringLiteral("DATA_MOVIMENTO")});
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy current(&model, &TMemTableModel::currentRowChanged);
    const TFDJSONDataSets list = listOf(movements({{1, 1.5, QStringLiteral("A")}, {2, 2.25, QStringLiteral("B")}}));
    LoadTableFromList(t, &list);
    // Loading resets the model at least once.
    QVERIFY(resets.count() >= 1);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.columnCount(), 3);
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("PESO"));
    QCOMPARE(model.data(model.index(1, 0)).toString(), QStringLiteral("B"));
    // The display role gives the weight as text, while the edit role gives the number.
    QCOMPARE(model.data(model.index(1, 1)).toString(), QStringLiteral("2.25"));
    QCOMPARE(model.data(model.index(0, 2)).toString(), QStringLiteral("01/05/2024 08:01:00"));
    QCOMPARE(model.data(model.index(1, 1), Qt::EditRole).toDouble(), 2.25);
    // The model's current index starts on the cursor's row 0.
    QCOMPARE(model.selectionModel()->currentIndex().row(), 0);

    // Table to view.
    t.Last();
    QCOMPARE(model.selectionModel()->currentIndex().row(), 1);
    // currentRowChanged carries the new row, here 1.
    QCOMPARE(current.last().first().toInt(), 1);
    // View to table, with the table's scroll event.
    int scrolls = 0;
    t.AfterScroll = [&](TFDMemTable &) { ++scrolls; };
    // A view selection moves the table cursor and fires AfterScroll exactly once.
    model.selectionModel()->setCurrentIndex(model.index(0, 0), QItemSelectionModel::ClearAndSelect);
    QCOMPARE(t.RecNo(), 1);
    QCOMPARE(t.FieldByName(u"USUARIO").AsString(), QStringLiteral("A"));
    QCOMPARE(scrolls, 1);
    // A failed post while moving leaves both where they were and reports the error.
    QSignalSpy failures(&model, &TMemTableModel::failed);
    // BeforePost throws, so a move that needs to post the open edit fails.
    t.BeforePost = [](TFDMemTable &) { throw Exception(QStringLiteral("Peso inválido")); };
    t.Edit();
    model.selectionModel()->setCurrentIndex(model.index(1, 0), QItemSelectionModel::ClearAndSelect);
    // The failed signal carries the exception's message, and the cursor and the view stay on row
    // 0.
    QCOMPARE(failures.count(), 1);
    QCOMPARE(failures.first().first().toString(), QStringLiteral("Peso inválido"));
    QCOMPARE(t.RecNo(), 1);
    QCOMPARE(model.selectionModel()->currentIndex().row(), 0);
    // The rejected edit is dropped before Close.
    t.Cancel();
    t.Close();
    // A closed table shows no rows.
    QCOMPARE(model.rowCount(), 0);
}

// Views keep their place and selection only if a post, an edit or a delete comes as that
// row's insertion, change or removal; the model tester checks each announcement's counts.
void TestMemTable::itemModelAnnouncesEachRowChange()
{
    TFDMemTable t(QStringLiteral("t"));
    declare(t);
    t.SetCachedUpdates(true);
    // Indexed by weight, so the loaded rows read 1, 2, 3.
    t.SetIndexFieldNames(QStringLiteral("PESO"));
    t.LoadData(movements({{1, 1, QStringLiteral("A")}, {2, 2, QStringLiteral("B")}, {3, 3, QStringLiteral("C")}}));
    t.Open();
    TMemTableModel model(t);
    // The tester checks every begin/end announcement against the model's row counts.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // rowsInserted and rowsRemoved carry (parent, first, last), so index 1 is the first row.
    auto rowOf = [](const QSignalSpy &spy) { return spy.last().at(1).toInt(); };

    t.Append();
    t.FieldByName(u"ID_PESAGEM_DESOSSA").SetAsFloat(4);
    t.FieldByName(u"PESO").SetAsFloat(2.5);
    t.FieldByName(u"USUARIO").SetAsString(QStringLiteral("N"));
    // Weight 2.5 sorts between 2 and 3, so the row is inserted at 2 and becomes current there.
    t.Post();
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(rowOf(inserted), 2);
    QCOMPARE(model.data(model.index(2, 2)).toString(), QStringLiteral("N"));
    QCOMPARE(model.selectionModel()->currentIndex().row(), 2);

    changed.clear();
    // The weight is unchanged, so the row keeps its place and only dataChanged is sent.
    t.Edit(); // stays in place
    t.FieldByName(u"USUARIO").SetAsString(QStringLiteral("N2"));
    t.Post();
    QVERIFY(changed.count() >= 1);
    QCOMPARE(changed.last().at(0).toModelIndex().row(), 2);
    QCOMPARE(inserted.count(), 1);

    // Weight 0.5 sorts before 1, so the row is announced as removed at 2 and inserted at 0.
    t.Edit(); // moves to the front
    t.FieldByName(u"PESO").SetAsFloat(0.5);
    t.Post();
    QCOMPARE(removed.count(), 1);
    QCOMPARE(rowOf(removed), 2);
    QCOMPARE(inserted.count(), 2);
    QCOMPARE(rowOf(inserted), 0);
    QCOMPARE(model.selectionModel()->currentIndex().row(), 0);

    // Record 2 is now A (after N2 at 0.5), so deleting it removes row 1 and B moves into that row.
    t.SetRecNo(2);
    t.Delete();
    QCOMPARE(removed.count(), 2);
    QCOMPARE(rowOf(removed), 1);
    QCOMPARE(model.rowCount(), 3);
    // Commit changes no visible rows, so it neither resets nor alters the count.
    t.CommitUpdates();
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(resets.count(), 0);
    QCOMPARE(model.data(model.index(1, 2)).toString(), QStringLiteral("B"));

    t.Close(); // a reload is still a reset
    QCOMPARE(resets.count(), 1);
    QCOMPARE(model.rowCount(), 0);
}

// A search list can outlive the screen's table it shows, and a list can close while
// its table lives on: neither order may touch freed memory (the sanitizer run checks).
void TestMemTable::observerAndTableMayGoInEitherOrder()
{
    auto table = std::make_unique<TFDMemTable>(QStringLiteral("t"));
    declare(*table);
    const TFDJSONDataSets list = listOf(movements({{1, 1.5, QStringLiteral("A")}}));
    LoadTableFromList(*table, &list);
    auto outliving = std::make_unique<TMemTableModel>(*table);
    {
        // This model is destroyed first while the table lives on.
        TMemTableModel closedFirst(*table);
        QCOMPARE(closedFirst.rowCount(), 1);
    }
    // A table event after one model is gone must reach only the models still alive.
    table->Next();
    // Once the table is freed, the surviving model reports no rows and no columns.
    table.reset();
    QCOMPARE(outliving->rowCount(), 0);
    QCOMPARE(outliving->columnCount(), 0);
}

QTEST_GUILESS_MAIN(TestMemTable)
#include "tst_memtable.moc"
