/*
 * Tests how a simulated server loads query answers into client tables and takes back their
 * changes. loadTable runs a query on m_db, wraps the result as a server answer, sends it through
 * JSON text and loads it into a memory table that keeps cached updates. sent turns that table's
 * pending edits into a delta list and parses it back from compact JSON, as a client would post it.
 * Each test edits the table, hands the decoded deltas to changesOf, apply or readQuery, and
 * compares dumps of PESAGEM taken before and after.
 */
#include "platform/data/DataSetList.h"
#include "platform/data/FDMemTable.h"
#include "sim/SimDataSets.h"
#include "sim/SimError.h"

#include <QJsonDocument>
#include <QtTest>

namespace {
// ETIQUETA is UNIQUE so the "unique" case can raise a constraint error, APROVADO is in no Writable
// column list so the "column" case targets it, row 3 has a NULL DATA_MOV, and USUARIO is the table
// the "other table" case redirects to.
const char *const kSchema = R"(
CREATE TABLE PESAGEM (
    ID_PESAGEM   INTEGER PRIMARY KEY,
    PESO         NUMERIC(8,3),
    USUARIO      VARCHAR(30),
    DATA_MOV     TEXT,
    ETIQUETA     TEXT UNIQUE,
    APROVADO     INTEGER NOT NULL DEFAULT 0
);
INSERT INTO PESAGEM (ID_PESAGEM, PESO, USUARIO, DATA_MOV, ETIQUETA) VALUES
    (1, 10.5, 'ANA', '2024-05-01 08:00:00', 'E1'),
    (2, 20.25, 'BIA', '2024-05-01 09:30:00', 'E2'),
    (3, 30, 'CAIO', NULL, 'E3');
CREATE TABLE USUARIO (LOGIN TEXT PRIMARY KEY, SENHA TEXT);
INSERT INTO USUARIO VALUES ('ANA', 'x');
)";

// NOME_PRODUTO is an expression with no origin column: the tests expect it typed by its values and
// left out of every change sent back.
const char *const kQuery =
    "SELECT p.ID_PESAGEM, p.PESO, p.USUARIO, p.DATA_MOV, p.ETIQUETA, 'PRODUTO ' || p.ID_PESAGEM AS NOME_PRODUTO "
    "FROM PESAGEM p ORDER BY p.ID_PESAGEM";

// What the screen behind tPesagem may write: every column but APROVADO, a server's own.
const SimDataSets::Writable pesagem{
    "tPesagem", "PESAGEM", {"ID_PESAGEM"}, {"ID_PESAGEM", "PESO", "USUARIO", "DATA_MOV", "ETIQUETA"}};
// The screen inserts weighings (the server numbers them), corrects them but never their
// time, and deletes them.
const SimDataSets::ScreenChanges pesagemEnviada{"tPesagem",
                                                {.inserted = {"PESO", "USUARIO", "DATA_MOV", "ETIQUETA"},
                                                 .updated = {"PESO", "USUARIO", "ETIQUETA"},
                                                 .deleted = true}};
// Another screen only inserts into the same table; a third has no changes declared at all.
const SimDataSets::Writable conferencia{"tConferencia", "PESAGEM", {"ID_PESAGEM"}, pesagem.columns};
// tConferencia declares inserts of every written column and nothing else, so the refused-changes
// test expects an update sent under its name to be rejected.
const SimDataSets::ScreenChanges conferenciaEnviada{"tConferencia",
                                                    {.inserted = SimDataSets::ScreenChanges::everyWrittenColumn()}};
// tSemTela has a Writable entry but no ScreenChanges, and the refused-changes test expects any
// change under that name to be rejected.
const SimDataSets::Writable semTela{"tSemTela", "PESAGEM", {"ID_PESAGEM"}, pesagem.columns};

// Renders PESAGEM in ID order, one line per row with values joined by '|'. NULL is spelled out so
// a null is not confused with an empty text. Row 3 of the schema gives "3|30|CAIO|NULL|E3".
QString dump(SimDatabase &db)
{
    QStringList rows;
    for (const QVariantList &row :
         db.query(QStringLiteral("SELECT ID_PESAGEM, PESO, USUARIO, DATA_MOV, ETIQUETA FROM PESAGEM ORDER BY 1"))
             .rows) {
        QStringList values;
        for (const QVariant &v : row)
            values << (v.isNull() ? QStringLiteral("NULL") : v.toString());
        rows << values.join(QLatin1Char('|'));
    }
    return rows.join(QLatin1Char('\n'));
}
} // namespace

class TestSimChanges : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void answerLoadsIntoDeclaredTable();
    void changeSetDecodesToExactlyTheChanges();
    void columnsOutsideTheUpdateRoleAreNotWritten_data();
    void columnsOutsideTheUpdateRoleAreNotWritten();
    void refusedChangesApplyNothing_data();
    void refusedChangesApplyNothing();
    void changeSetSizeIsBounded_data();
    void changeSetSizeIsBounded();
    void readQueriesOnlyRead_data();
    void readQueriesOnlyRead();

private:
    // userFlags sets USUARIO's provider flags; passing only pfInWhere takes it out of the update
    // role.
    void loadTable(TFDMemTable &table, TProviderFlags userFlags = pfInUpdate | pfInWhere);
    TFDJSONDeltas sent(const TFDMemTable &table);
    // Shared by every test and reseeded by init.
    SimDatabase m_db;
};

// QtTest calls this before each test function and each data row, so each one starts from the same
// three weighings and one user.
void TestSimChanges::init()
{
    m_db.close();
    m_db.open(QString());
    m_db.executeScript(QString::fromLatin1(kSchema));
}

void TestSimChanges::loadTable(TFDMemTable &table, TProviderFlags userFlags)
{
    // ID_PESAGEM alone has pfInKey; the key of each Update and Delete change is taken from it.
    table.AddField(QStringLiteral("ID_PESAGEM"), ftFMTBcd).SetProviderFlags(pfInUpdate | pfInWhere | pfInKey);
    table.AddField(QStringLiteral("PESO"), ftFMTBcd).SetPrecision(8, 3);
    table.AddField(QStringLiteral("USUARIO"), ftWideString, 30).SetProviderFlags(userFlags);
    table.AddField(QStringLiteral("DATA_MOV"), ftDateTime);
    table.AddField(QStringLiteral("ETIQUETA"), ftWideString, 40);
    table.AddField(QStringLiteral("NOME_PRODUTO"), ftWideString, 60);
    // With cached updates, edits are kept as pending changes for DeltaListFromTable to encode.
    table.SetCachedUpdates(true);
    SimDataSets::Shape shape;
    shape.originTable = QStringLiteral("PESAGEM");
    const QJsonArray result = SimDataSets::answer(
        QStringLiteral("PESAGEM"),
        SimDataSets::fromQuery(m_db.query(QString::fromLatin1(kQuery)), QStringLiteral("qry"), shape));
    // The answer's JSON text as a client receives it.
    const QJsonDocument wire = QJsonDocument::fromJson(QJsonDocument(result).toJson());
    // The first element of the answer array holds the data set list.
    const TFDJSONDataSets list = TFDJSONDataSets::fromJson(wire.array().first());
    LoadTableFromList(table, &list);
}

TFDJSONDeltas TestSimChanges::sent(const TFDMemTable &table)
{
    // The deltas are written as compact bytes and parsed again, so apply sees only what survives
    // the JSON text.
    const QByteArray body = QJsonDocument(DeltaListFromTable(table).toJson().toObject()).toJson(QJsonDocument::Compact);
    return TFDJSONDeltas::fromJson(QJsonDocument::fromJson(body).object());
}

void TestSimChanges::answerLoadsIntoDeclaredTable()
{
    TFDMemTable t(QStringLiteral("tPesagem"));
    loadTable(t);
    QCOMPARE(t.RecordCount(), 3);
    const DataTable &data = t.Data();
    // Column 1 is PESO and must keep the precision 8 and scale 3 set in loadTable.
    QCOMPARE(data.columns[1].dataType, dtFmtBCD);
    QCOMPARE(data.columns[1].precision, 8);
    QCOMPARE(data.columns[1].scale, 3);
    QCOMPARE(data.columns[2].dataType, dtWideString);
    QCOMPARE(data.columns[2].size, 30);
    QCOMPARE(data.columns[3].dataType, dtDateTimeStamp);
    QCOMPARE(data.columns[5].dataType, dtWideString); // expression column, judged by its values
    QCOMPARE(t.FieldByName(u"PESO").AsFloat(), 10.5);
    QCOMPARE(t.FieldByName(u"DATA_MOV").AsDateTime(), QDateTime(QDate(2024, 5, 1), QTime(8, 0)));
    // The last row is ID 3, whose DATA_MOV is NULL in the schema and whose product name is built
    // from its ID.
    t.Last();
    QVERIFY(t.FieldByName(u"DATA_MOV").IsNull());
    QCOMPARE(t.FieldByName(u"NOME_PRODUTO").AsString(), QStringLiteral("PRODUTO 3"));
}

void TestSimChanges::changeSetDecodesToExactlyTheChanges()
{
    TFDMemTable t(QStringLiteral("tPesagem"));
    loadTable(t);
    t.Append();
    t.FieldByName(u"PESO").SetAsFloat(7.125);
    t.FieldByName(u"USUARIO").SetAsString(QStringLiteral("DÉBORA"));
    t.FieldByName(u"DATA_MOV").SetAsDateTime(QDateTime(QDate(2024, 5, 2), QTime(10, 11, 12)));
    t.FieldByName(u"ETIQUETA").SetAsString(QStringLiteral("E4"));
    t.FieldByName(u"NOME_PRODUTO").SetAsString(QStringLiteral("não vai ao servidor"));
    t.Post();
    QVERIFY(t.Locate(QStringLiteral("ID_PESAGEM"), 2));
    t.Edit();
    t.FieldByName(u"PESO").SetAsFloat(21.5);
    t.Post();
    QVERIFY(t.Locate(QStringLiteral("ID_PESAGEM"), 3));
    t.Delete();

    // The three changes come in the order made. The insert carries neither ID_PESAGEM, which the
    // server numbers, nor NOME_PRODUTO, which has no origin column. The update carries only the
    // changed PESO. The date arrives as text.
    const QList<SimDataSets::Change> changes = SimDataSets::changesOf(m_db, sent(t));
    QCOMPARE(changes.size(), 3);
    QCOMPARE(changes[0].kind, SimDataSets::Change::Insert);
    QCOMPARE(changes[0].table, QStringLiteral("PESAGEM"));
    QCOMPARE(changes[0].values,
             (QVariantMap{{QStringLiteral("PESO"), 7.125},
                          {QStringLiteral("USUARIO"), QStringLiteral("DÉBORA")},
                          {QStringLiteral("DATA_MOV"), QStringLiteral("2024-05-02 10:11:12")},
                          {QStringLiteral("ETIQUETA"), QStringLiteral("E4")}}));
    QCOMPARE(changes[1].kind, SimDataSets::Change::Update);
    QCOMPARE(changes[1].key, (QVariantMap{{QStringLiteral("ID_PESAGEM"), 2}}));
    QCOMPARE(changes[1].values, (QVariantMap{{QStringLiteral("PESO"), 21.5}}));
    QCOMPARE(changes[2].kind, SimDataSets::Change::Delete);
    QCOMPARE(changes[2].key, (QVariantMap{{QStringLiteral("ID_PESAGEM"), 3}}));

    // sent builds fresh deltas from the same table. Row 3 is deleted, row 2 gets 21.5, and the
    // insert becomes ID 4, the next after the highest existing ID, 3.
    SimDataSets::apply(m_db, sent(t));
    QCOMPARE(dump(m_db),
             QStringLiteral("1|10.5|ANA|2024-05-01 08:00:00|E1\n"
                            "2|21.5|BIA|2024-05-01 09:30:00|E2\n"
                            "4|7.125|DÉBORA|2024-05-02 10:11:12|E4"));
}

// A column the screen keeps out of the update role (filled by the server, shown only) is left
// alone on insert as on update, as the platform server does.
void TestSimChanges::columnsOutsideTheUpdateRoleAreNotWritten_data()
{
    QTest::addColumn<bool>("insert");
    QTest::addColumn<QString>("expected");
    // The inserted row gets PESO 5 and ETIQUETA E4, but USUARIO stays NULL although the screen set
    // it, and DATA_MOV was never set.
    QTest::newRow("insert") << true
                            << QStringLiteral("1|10.5|ANA|2024-05-01 08:00:00|E1\n"
                                              "2|20.25|BIA|2024-05-01 09:30:00|E2\n"
                                              "3|30|CAIO|NULL|E3\n"
                                              "4|5|NULL|NULL|E4");
    // The last row, ID 3, gets PESO 5 but keeps USUARIO as CAIO.
    QTest::newRow("update") << false
                            << QStringLiteral("1|10.5|ANA|2024-05-01 08:00:00|E1\n"
                                              "2|20.25|BIA|2024-05-01 09:30:00|E2\n"
                                              "3|5|CAIO|NULL|E3");
}

void TestSimChanges::columnsOutsideTheUpdateRoleAreNotWritten()
{
    QFETCH(bool, insert);
    QFETCH(QString, expected);
    TFDMemTable t(QStringLiteral("tPesagem"));
    loadTable(t, pfInWhere);
    if (insert) {
        t.Append();
        t.FieldByName(u"ETIQUETA").SetAsString(QStringLiteral("E4"));
    } else {
        t.Last();
        t.Edit();
    }
    t.FieldByName(u"PESO").SetAsFloat(5);
    t.FieldByName(u"USUARIO").SetAsString(QStringLiteral("SÓ NA TELA"));
    t.Post();
    SimDataSets::apply(m_db, sent(t));
    QCOMPARE(dump(m_db), expected);
}

void TestSimChanges::refusedChangesApplyNothing_data()
{
    QTest::addColumn<QString>("mistake");
    QTest::addColumn<QString>("message");
    QTest::newRow("other table") << QStringLiteral("table") << QStringLiteral("Tabela USUARIO não aceita");
    QTest::newRow("table no screen writes") << QStringLiteral("name") << QStringLiteral("tUsuario não são aceitas");
    QTest::newRow("server's own column") << QStringLiteral("column") << QStringLiteral("Coluna APROVADO");
    QTest::newRow("no key column") << QStringLiteral("nokey") << QStringLiteral("sem coluna chave");
    QTest::newRow("key changed") << QStringLiteral("key")
                                 << QStringLiteral("A chave ID_PESAGEM de PESAGEM não pode ser alterada");
    QTest::newRow("column no update carries")
        << QStringLiteral("date") << QStringLiteral("Coluna DATA_MOV de PESAGEM não pode ser alterada pelo terminal");
    QTest::newRow("update of an insert-only table")
        << QStringLiteral("insertonly") << QStringLiteral("Alterações em PESAGEM não são aceitas pelo servidor");
    QTest::newRow("table with no screen changes")
        << QStringLiteral("noscreen") << QStringLiteral("Alterações em PESAGEM não são aceitas pelo servidor");
    QTest::newRow("unique constraint") << QStringLiteral("unique") << QStringLiteral("UNIQUE");
    QTest::newRow("row gone") << QStringLiteral("gone") << QStringLiteral("Registro não encontrado");
}

void TestSimChanges::refusedChangesApplyNothing()
{
    QFETCH(QString, mistake);
    QFETCH(QString, message);
    TFDMemTable t(QStringLiteral("tPesagem"));
    loadTable(t);
    const QString before = dump(m_db);
    t.Edit();
    t.FieldByName(u"USUARIO").SetAsString(QStringLiteral("MUDOU")); // a good change first: it must be undone
    t.Post();
    // The faulty change goes to the second row, ID 2, after a good change to row 1.
    t.Next();
    t.Edit();
    if (mistake == QLatin1String("unique"))
        t.FieldByName(u"ETIQUETA").SetAsString(QStringLiteral("E1"));
    else if (mistake == QLatin1String("key"))
        t.FieldByName(u"ID_PESAGEM").SetAsFloat(99);
    else if (mistake == QLatin1String("date"))
        t.FieldByName(u"DATA_MOV").SetAsDateTime(QDateTime(QDate(2024, 6, 1), QTime(7, 0)));
    else
        t.FieldByName(u"PESO").SetAsFloat(99);
    t.Post();
    // For "gone", row 2 is removed from the database behind the client's back, so its update finds
    // no row.
    if (mistake == QLatin1String("gone"))
        m_db.execute(QStringLiteral("DELETE FROM PESAGEM WHERE ID_PESAGEM = 2"));
    TFDJSONDeltas deltas = sent(t);
    const QHash<QString, QString> otherScreens{{QStringLiteral("name"), QStringLiteral("tUsuario")},
                                               {QStringLiteral("insertonly"), QStringLiteral("tConferencia")},
                                               {QStringLiteral("noscreen"), QStringLiteral("tSemTela")}};
    // These four faults come from the edits themselves. For the others, the encoded delta is
    // altered and sent again, either under another screen name or with a table, key flag or column
    // changed.
    if (mistake != QLatin1String("unique") && mistake != QLatin1String("gone") && mistake != QLatin1String("key") &&
        mistake != QLatin1String("date")) {
        DataTable delta = deltas.DataSet(0);
        for (DataColumn &c : delta.columns) {
            if (mistake == QLatin1String("table"))
                c.originTabName = QStringLiteral("USUARIO");
            else if (mistake == QLatin1String("nokey"))
                c.setOption(coInKey, false);
            else if (mistake == QLatin1String("column") && c.name == QLatin1String("PESO"))
                c.originColName = QStringLiteral("APROVADO");
        }
        deltas = TFDJSONDeltas();
        // Table, nokey and column keep the tPesagem name; only their columns were altered.
        deltas.Add(otherScreens.value(mistake, QStringLiteral("tPesagem")), delta);
        // The rebuilt list goes through JSON again, so apply decodes it like any other sent list.
        deltas = TFDJSONDeltas::fromJson(deltas.toJson());
    }
    // Taken after the "gone" deletion, so that case compares against the database without row 2.
    const QString expectedAfter = dump(m_db);
    try {
        SimDataSets::apply(m_db, deltas);
        QFAIL("refused change applied");
    } catch (const SimError &e) {
        QVERIFY2(e.text().contains(message), qPrintable(e.text()));
    }
    // Nothing from the list stays written, not even the good change to row 1 made first.
    QCOMPARE(dump(m_db), expectedAfter);
    // For "gone", before still holds row 2, which the test itself deleted, so only expectedAfter
    // applies.
    if (mistake != QLatin1String("gone"))
        QCOMPARE(dump(m_db), before);
}

// A change set of more rows than a screen could ever send is refused before any is written.
void TestSimChanges::changeSetSizeIsBounded_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("accepted");
    // The bound itself is accepted and one row more is refused.
    QTest::newRow("at the bound") << SimDataSets::kMaxChangedRows << true;
    QTest::newRow("past the bound") << SimDataSets::kMaxChangedRows + 1 << false;
}

void TestSimChanges::changeSetSizeIsBounded()
{
    QFETCH(int, rows);
    QFETCH(bool, accepted);
    TFDMemTable t(QStringLiteral("tPesagem"));
    loadTable(t);
    for (int i = 0; i < rows; ++i) {
        t.Append();
        t.FieldByName(u"PESO").SetAsFloat(1);
        t.Post();
    }
    try {
        SimDataSets::apply(m_db, sent(t));
        QVERIFY(accepted);
    } catch (const SimError &e) {
        QVERIFY2(!accepted, qPrintable(e.text()));
        QVERIFY2(e.text().contains(QStringLiteral("Alterações demais de tPesagem")), qPrintable(e.text()));
    }
    // Accepted sets add every appended row to the three seeded ones. A refused set leaves exactly
    // 3, so none of its rows was written before the refusal.
    QCOMPARE(m_db.query(QStringLiteral("SELECT count(*) FROM PESAGEM")).rows[0][0].toInt(), accepted ? 3 + rows : 3);
}

// A query kept as data (a label layout's) may read; writing, or a second statement behind the
// first, is refused before anything runs.
void TestSimChanges::readQueriesOnlyRead_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("accepted");
    // ?1 is bound to 1 by readQuery, so the select returns the single row with ID 1.
    QTest::newRow("select") << QStringLiteral("SELECT PESO FROM PESAGEM WHERE ID_PESAGEM = ?1") << true;
    QTest::newRow("delete") << QStringLiteral("DELETE FROM PESAGEM WHERE ID_PESAGEM <> ?1") << false;
    QTest::newRow("update returning") << QStringLiteral(
                                             "UPDATE PESAGEM SET PESO = 0 WHERE ID_PESAGEM = ?1 RETURNING PESO")
                                      << false;
    // Refused although the first statement only reads, because a second statement follows it.
    QTest::newRow("second statement") << QStringLiteral("SELECT ?1; DELETE FROM PESAGEM") << false;
    QTest::newRow("attach") << QStringLiteral("ATTACH ?1 AS outro") << false;
}

void TestSimChanges::readQueriesOnlyRead()
{
    QFETCH(QString, sql);
    QFETCH(bool, accepted);
    const QString before = dump(m_db);
    try {
        const SimDatabase::Result result = m_db.readQuery(sql, {1});
        QVERIFY(accepted);
        QCOMPARE(result.rows.size(), 1);
    } catch (const SimError &e) {
        QVERIFY2(!accepted, qPrintable(e.text()));
        QVERIFY2(e.text().contains(QStringLiteral("só uma instrução de leitura")), qPrintable(e.text()));
    }
    // An unchanged dump shows that a refused statement never ran, and that an accepted read
    // changed nothing.
    QCOMPARE(dump(m_db), before);
}

QTEST_GUILESS_MAIN(TestSimChanges)
#include "tst_sim_changes.moc"
