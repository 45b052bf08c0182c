/*
 * Tests the dataset text tool. parse() accepts a base64 zlib payload, a JSON list, a wrapped list,
 * a server answer, and binary or JSON storage files with or without a byte order mark. tables()
 * and writeTables() render columns and rows as text, rows() gives one JSON object per row, and bad
 * input throws Exception. Every good form is built from the same small_table fixture, so all of
 * them must yield the same single row.
 */
#include "platform/data/BinaryStorage.h"
#include "platform/data/Exceptions.h"
#include "tools/cli/DataSetText.h"

#include <QFile>
#include <QJsonDocument>
#include <QtTest>

namespace {
QByteArray storageFixture(const char *name)
{
    // TP_TEST_DATA_DIR is a string literal from the build; a missing fixture stops the whole run
    // through qFatal.
    QFile file(QStringLiteral(TP_TEST_DATA_DIR "/storage/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return file.readAll();
}

QByteArray smallTablePayload()
{
    // The payload form is the binary storage fixture compressed with zlib and then base64-encoded.
    return DataSetCodec::base64Encode(DataSetCodec::zlibCompress(storageFixture("small_table.adbs")), true);
}
} // namespace

class TestDataSetText : public QObject
{
    Q_OBJECT

private slots:
    void inputForms_data();
    void inputForms();
    void badInput_data();
    void badInput();
    void tableShowsTypesNullsAndChanges();
    void tablesOneAtATimeWithinTheDeadline();
};

// A list is written a table at a time, each whole before the next is decoded; past the
// command's deadline it stops between tables (and between rows) instead of going on.
void TestDataSetText::tablesOneAtATimeWithinTheDeadline()
{
    TFDJSONDataSets list;
    list.AddEncoded(QStringLiteral("primeira"), smallTablePayload());
    list.AddEncoded(QStringLiteral("segunda"), smallTablePayload());
    QStringList written;
    DataSetText::writeTables(list, [&](const QString &text) { written << text; });
    // The pieces joined give exactly what tables() returns, so streaming changes only when the
    // text is handed on.
    QCOMPARE(written.join(QString()), DataSetText::tables(list));
    QVERIFY(written.first().startsWith(QStringLiteral("dataset primeira:")));
    QVERIFY(written.size() > 4); // lines handed on as they are made, not one text at the end

    written.clear();
    // A deadline of 0 has already expired, so the call throws before the first table is written
    // and nothing reaches the callback.
    QVERIFY_THROWS_EXCEPTION(Exception,
                             DataSetText::writeTables(
                                 list, [&](const QString &text) { written << text; }, QDeadlineTimer(0)));
    QVERIFY(written.isEmpty());
}

void TestDataSetText::inputForms_data()
{
    const QByteArray payload = smallTablePayload();
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("name");
    QTest::newRow("base64 with CR LF") << payload + "\n" << QStringLiteral("dataset");
    // The payload's CR LF pairs become JSON escapes, so the string stays valid JSON; the key T
    // becomes the dataset's name.
    QTest::newRow("plain list") << "{\"T\":\"" + QByteArray(payload).replace("\r\n", "\\r\\n") + "\"}"
                                << QStringLiteral("T");
    TFDJSONDataSets list;
    list.AddEncoded(QStringLiteral("qry"), payload);
    // The list's own JSON object, serialized as a document.
    const QByteArray wrapped = QJsonDocument(list.toJson().toObject()).toJson();
    QTest::newRow("wrapped list") << wrapped << QStringLiteral("qry");
    // The same wrapped list inside a "result" array.
    QTest::newRow("server answer") << "{\"result\":[" + wrapped + "]}" << QStringLiteral("qry");
    // Storage files as the platform saves them.
    const QByteArray binary = storageFixture("small_table.adbs");
    QTest::newRow("binary storage file") << binary << QStringLiteral("dataset");
    QTest::newRow("binary storage in base64") << DataSetCodec::base64Encode(binary, true) + "\r\n"
                                              << QStringLiteral("dataset");
    QTest::newRow("JSON storage file") << storageFixture("small_table.json") << QStringLiteral("dataset");
    // The UTF-8 byte order mark in front of the JSON storage file must be skipped.
    QTest::newRow("JSON storage with byte order mark")
        << "\xEF\xBB\xBF" + storageFixture("small_table.json") << QStringLiteral("dataset");
}

void TestDataSetText::inputForms()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, name);
    const TFDJSONDataSets list = DataSetText::parse(input);
    // Whatever the form, parsing must yield one row with ID 1 and NAME "ab".
    QCOMPARE(DataSetText::rows(list), QByteArray("{\"ID\":1,\"NAME\":\"ab\"}\n"));
    const QString text = DataSetText::tables(list);
    // Only the start of the text is checked. The name is the list key where the input has one, and
    // "dataset" otherwise.
    QVERIFY2(text.startsWith(
                 QStringLiteral("dataset %1: 2 colunas, 1 linhas\n  ID Int32\n  NAME WideString(20)\n").arg(name)),
             qPrintable(text));
}

void TestDataSetText::badInput_data()
{
    QTest::addColumn<QByteArray>("input");
    // Whitespace-only input counts as empty.
    QTest::newRow("empty") << QByteArray("  \n");
    QTest::newRow("broken JSON") << QByteArray("{\"T\":");
    QTest::newRow("null list") << QByteArray("null");
    QTest::newRow("not base64 of zlib") << QByteArray("SGVsbG8=");
    // Cut to the first 40 bytes, inside the storage data.
    QTest::newRow("truncated binary storage") << storageFixture("small_table.adbs").left(40);
    QTest::newRow("binary storage in base64, truncated")
        << DataSetCodec::base64Encode(storageFixture("small_table.adbs").left(40), false);
    QTest::newRow("JSON storage without tables") << storageFixture("broken_fdbs.json");
}

void TestDataSetText::badInput()
{
    QFETCH(QByteArray, input);
    // The exception may come from parse() or from tables(); either one passes.
    QVERIFY_THROWS_EXCEPTION(Exception, DataSetText::tables(DataSetText::parse(input)));
}

void TestDataSetText::tableShowsTypesNullsAndChanges()
{
    // A one-row delta built by hand, with a key BCD column and a time stamp.
    DataTable t;
    DataColumn key;
    key.name = QStringLiteral("ID");
    key.dataType = dtFmtBCD;
    key.precision = 8;
    key.scale = 3;
    // The key option is shown as "chave" after the column type.
    key.setOption(coInKey, true);
    DataColumn when;
    when.name = QStringLiteral("QUANDO");
    when.dataType = dtDateTimeStamp;
    t.addColumn(key);
    t.addColumn(when);
    // The new slot copies the old one after 1.5 is set, and the time is then set only in the new
    // slot, so the old slot has a null time.
    const int old = t.newSlot();
    t.setReal(0, old, 1.5);
    const int now = t.copySlot(old);
    t.setVariant(1, now, QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
    // A modified row whose original slot is old and whose current slot is now; the text shows the
    // current values and then an "(antes)" line with the original ones.
    t.rows.push_back({0, rsModified, rsUnchanged, old, now});
    const QString text = DataSetText::table(QStringLiteral("delta"), t);
    QVERIFY2(text.contains(QStringLiteral("ID FmtBCD(8,3) chave")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Modified | 1.5 | 02/01/2024 03:04:05")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("(antes)  | 1.5 | (null)")), qPrintable(text));
    // rows() gives only current values, with BCD as a number and the time in year-month-day order.
    QCOMPARE(DataSetText::rows(t), QByteArray("{\"ID\":1.5,\"QUANDO\":\"2024-01-02 03:04:05\"}\n"));
}

QTEST_GUILESS_MAIN(TestDataSetText)
#include "tst_dataset_text.moc"
