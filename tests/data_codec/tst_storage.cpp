/*
 * Tests the table storage codecs: the binary stream writer and reader (BinaryStorage), the JSON
 * storage form (JsonStorage), the zlib and Base64 dataset codec, the splitter that sets long
 * strings aside from JSON text, and the list wrappers TFDJSONDataSets and TFDJSONDeltas. Fixture
 * files under the storage test-data directory pin exact bytes and text. Other cases build tables
 * in memory, round-trip them and require that saving what was loaded gives the same bytes again.
 * Broken, truncated, oversized and fuzz inputs must be refused with an exception whose message
 * contains a given fragment. The helpers in the anonymous namespace build the small two-column
 * table and the extra rows that many cases share.
 */
#include "platform/data/BinaryStorage.h"
#include "platform/data/DataSetList.h"
#include "platform/data/FDMemTable.h"
#include "platform/data/JsonLongStrings.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QtTest>
#include <zlib.h>

namespace {
// Reads one file from the storage test-data directory. A missing file stops the whole run through
// qFatal, not just the current case.
QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(TP_TEST_DATA_DIR "/storage/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

// Spaces are removed before fromHex, so byte tables can be written in groups: "05 05 02" gives the
// three bytes 0x05 0x05 0x02.
QByteArray hex(const char *text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// The small table of the wire-format notes: T(ID int32 not null, NAME wide string(20)), one row (1, 'ab').
DataTable smallTable()
{
    DataTable t;
    t.name = QStringLiteral("T");
    DataColumn id;
    id.name = QStringLiteral("ID");
    id.dataType = dtInt32;
    id.setAttribute(caSearchable, true);
    id.setAttribute(caBase, true);
    id.setOption(coInUpdate, true);
    id.setOption(coInWhere, true);
    // NAME starts as a copy of ID, so it inherits the searchable and base attributes and the
    // update and where options. Only its name, type, size and null flags are changed afterwards.
    DataColumn name = id;
    name.name = QStringLiteral("NAME");
    name.dataType = dtWideString;
    name.size = 20;
    // Only NAME allows null. readerReadsHandBuiltVector checks that ID comes back without
    // caAllowNull.
    name.setAttribute(caAllowNull, true);
    name.setOption(coAllowNull, true);
    t.addColumn(id);
    t.addColumn(name);
    // A slot holds one record's values. The setters address a value by column index first, then
    // slot.
    const int slot = t.newSlot();
    t.setInt(0, slot, 1);
    t.setVariant(1, slot, QStringLiteral("ab"));
    // The row is unchanged, and the same slot is given for both of its slot fields, so there is no
    // separate old-value record.
    t.rows.push_back({0, rsUnchanged, rsDetached, slot, slot});
    return t;
}

// Assumes smallTable's layout: column 0 gets the integer key and column 1 gets the text. The row
// id is set apart from the key, so rows can be found by key while the journal refers to them by
// id.
void addRow(DataTable &t, uint32_t id, int key, const QString &name)
{
    const int slot = t.newSlot();
    t.setInt(0, slot, key);
    t.setVariant(1, slot, name);
    t.rows.push_back({id, rsUnchanged, rsDetached, slot, slot});
}

// Produces compact JSON text of a one-member list named "T", the form an answer arrives in. With
// lineBreaks set, the payload text carries \r\n escapes, as base64WithOrWithoutLineBreaks checks.
QByteArray encodedList(const DataTable &table, bool lineBreaks)
{
    TFDJSONDataSets list;
    list.Add(QStringLiteral("T"), table);
    return QJsonDocument(list.toJson(lineBreaks).toObject()).toJson(QJsonDocument::Compact);
}
} // namespace

// Each private slot is one Qt Test case. A slot whose name ends in _data supplies the table of
// rows for the slot of the same name without it.
class TestStorage : public QObject
{
    Q_OBJECT

private slots:
    void writerProducesHandBuiltVector();
    void readerReadsHandBuiltVector();
    void jsonFormMatchesHandBuiltText();
    void deltaHasStatesOldValuesAndJournal();
    void columnValueBytes_data();
    void columnValueBytes();
    void everyTypeAndStateRoundTrips();
    void brokenStreamsRaiseClearErrors_data();
    void brokenStreamsRaiseClearErrors();
    void everyTruncationIsRejected();
    void bcdDigitsAreChecked_data();
    void bcdDigitsAreChecked();
    void fuzzRegressionInputs();
    void base64WithOrWithoutLineBreaks();
    void payloadDecodedWhereItLies_data();
    void payloadDecodedWhereItLies();
    void longStringsSetAsideParseAlike_data();
    void longStringsSetAsideParseAlike();
    void base64DecodeReadsWhatQtReads_data();
    void base64DecodeReadsWhatQtReads();
    void zlibBombIsRefused();
    void oversizedTableIsRefused();
    void listWrappedFormKeepsNamesAndOrder();
    void listPlainFormAndErrors();
};

void TestStorage::writerProducesHandBuiltVector()
{
    const QByteArray expected = fixture(QStringLiteral("small_table.adbs"));
    // The size check catches a changed fixture file before the byte comparison runs.
    QCOMPARE(expected.size(), 732);
    // Both sides are compared as spaced hex text, so a failure prints the differing bytes in
    // readable form.
    QCOMPARE(BinaryStorage::save(smallTable()).toHex(' '), expected.toHex(' '));
}

void TestStorage::readerReadsHandBuiltVector()
{
    const DataTable t = BinaryStorage::load(fixture(QStringLiteral("small_table.adbs")));
    QCOMPARE(t.name, QStringLiteral("T"));
    QCOMPARE(t.columnCount(), 2);
    QCOMPARE(t.columns[0].dataType, dtInt32);
    QVERIFY(!t.columns[0].hasAttribute(caAllowNull));
    QVERIFY(t.columns[0].hasOption(coInWhere));
    QVERIFY(!t.columns[0].hasOption(coInKey));
    QCOMPARE(t.columns[1].dataType, dtWideString);
    QCOMPARE(t.columns[1].size, 20);
    QVERIFY(t.columns[1].hasAttribute(caAllowNull));
    // smallTable never sets these properties. The fixture holds them, and the writer test matches
    // the fixture, so these are the values save writes by default.
    QCOMPARE(t.props.minimumCapacity, 50);
    QCOMPARE(t.props.enforceConstraints, false);
    QCOMPARE(t.props.tabId, 0);
    QVERIFY(t.props.updatesRegistry);
    QCOMPARE(int(t.rows.size()), 1);
    QCOMPARE(t.rows[0].state, rsUnchanged);
    QCOMPARE(t.intValue(0, t.rows[0].current), 1);
    QCOMPARE(t.textValue(1, t.rows[0].current), QStringLiteral("ab"));
}

void TestStorage::jsonFormMatchesHandBuiltText()
{
    const QByteArray expected = fixture(QStringLiteral("small_table.json"));
    // The JSON text must match the fixture byte for byte, so key order and formatting are part of
    // what is tested.
    QCOMPARE(JsonStorage::save(smallTable()), expected);
    // Read back, the JSON form gives the same table as the binary vector.
    QCOMPARE(BinaryStorage::save(JsonStorage::load(expected)).toHex(' '),
             fixture(QStringLiteral("small_table.adbs")).toHex(' '));
}

void TestStorage::deltaHasStatesOldValuesAndJournal()
{
    DataTable data = smallTable();
    addRow(data, 1, 2, QStringLiteral("old"));
    addRow(data, 2, 3, QStringLiteral("x"));
    TFDMemTable table(QStringLiteral("T"));
    table.SetCachedUpdates(true);
    // Cached updates are turned on before the data is loaded, so the edit, delete and append below
    // are recorded. The expected JSON shows them as row states, original values and journal
    // entries.
    table.LoadData(data);
    table.Open();
    // Keys 2 and 3 belong to the rows that addRow gave ids 1 and 2. The appended row with ID 4
    // then becomes row id 3 in the delta.
    QVERIFY(table.Locate(QStringLiteral("ID"), 2));
    table.Edit();
    table.FieldByName(u"NAME").SetAsString(QStringLiteral("new"));
    table.Post();
    QVERIFY(table.Locate(QStringLiteral("ID"), 3));
    table.Delete();
    table.Append();
    table.FieldByName(u"ID").SetAsInteger(4);
    table.FieldByName(u"NAME").SetAsString(QStringLiteral("y"));
    table.Post();

    const TFDJSONDeltas deltas = DeltaListFromTable(table);
    QCOMPARE(deltas.Count(), 1);
    QCOMPARE(deltas.Name(0), QStringLiteral("T"));
    // Through the wire layers and back.
    const TFDJSONDeltas received = TFDJSONDeltas::fromJson(deltas.toJson());
    // kDeltaStoreItems selects the delta contents. The row list and journal checked below come
    // from this save.
    const QByteArray json = JsonStorage::save(received.DataSet(0), kDeltaStoreItems);
    // A Modified row carries both Original and Current. A Deleted row carries only Original. An
    // Inserted row carries only Current and no RowPriorState.
    QVERIFY2(
        json.contains(
            R"("RowList":[{"RowID":1,"RowState":"Modified","RowPriorState":"Unchanged","Original":{"ID":2,"NAME":"old"},"Current":{"ID":2,"NAME":"new"}},)"
            R"({"RowID":2,"RowState":"Deleted","RowPriorState":"Unchanged","Original":{"ID":3,"NAME":"x"}},)"
            R"({"RowID":3,"RowState":"Inserted","Current":{"ID":4,"NAME":"y"}}])"),
        json.constData());
    // The journal lists each changed row id in the order of the edits, each with TabID 0, which
    // matches the tabId the reader test finds.
    QVERIFY2(json.contains(
                 R"("UpdatesJournal":{"Changes":[{"TabID":0,"RowID":1},{"TabID":0,"RowID":2},{"TabID":0,"RowID":3}]})"),
             json.constData());
    // The unchanged row does not travel.
    QVERIFY(!json.contains(R"("NAME":"ab")"));
}

void TestStorage::columnValueBytes_data()
{
    // Only the BCD rows use precision. The bytes column is matched inside the saved stream, not at
    // a fixed offset.
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("precision");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("bytes");

    // Following the layout described at the BCD cases: 05 bytes follow, precision 5 (digits
    // 12345), scale 2, then packed digits 12 34 5 plus one padding nibble. The negative case
    // differs only in the scale byte, 82 instead of 02.
    QTest::newRow("bcd 123.45") << int(dtFmtBCD) << 18 << QVariant(123.45) << hex("05 05 02 12 34 50");
    QTest::newRow("bcd -123.45") << int(dtBCD) << 18 << QVariant(-123.45) << hex("05 05 82 12 34 50");
    // 0.005 becomes three digits 005 with scale 3, packed 00 50. 1200 below has precision 4 and
    // scale 0, and zero takes a single digit.
    QTest::newRow("bcd 0.005") << int(dtFmtBCD) << 10 << QVariant(0.005) << hex("04 03 03 00 50");
    QTest::newRow("bcd 1200") << int(dtFmtBCD) << 10 << QVariant(1200.0) << hex("04 04 00 12 00");
    QTest::newRow("bcd 0") << int(dtFmtBCD) << 10 << QVariant(0.0) << hex("03 01 00 00");
    QTest::newRow("bcd 15 digits") << int(dtFmtBCD) << 18 << QVariant(1234567890.12345)
                                   << hex("0A 0F 05 12 34 56 78 90 12 34 50");
    QTest::newRow("bcd 18 digits") << int(dtFmtBCD) << 18 << QVariant(123456789012345680.0)
                                   << hex("0B 12 00 12 34 56 78 90 12 34 56 80");
    // Booleans take two bytes, all ones for true.
    QTest::newRow("boolean true") << int(dtBoolean) << 0 << QVariant(true) << hex("FF FF");
    QTest::newRow("boolean false") << int(dtBoolean) << 0 << QVariant(false) << hex("00 00");
    // Integers are little-endian: -2 as int16 is FE FF, and 1<<40 puts 01 in the sixth byte.
    QTest::newRow("int16") << int(dtInt16) << 0 << QVariant(-2) << hex("FE FF");
    QTest::newRow("int64") << int(dtInt64) << 0 << QVariant(qlonglong(1) << 40) << hex("00 00 00 00 00 01 00 00");
    // 1.5 is stored as the 64-bit integer 15000 (0x3A98), little-endian.
    QTest::newRow("currency 1.5") << int(dtCurrency) << 0 << QVariant(1.5) << hex("98 3A 00 00 00 00 00 00");
    QTest::newRow("double 0.5") << int(dtDouble) << 0 << QVariant(0.5) << hex("00 00 00 00 00 00 E0 3F");
    QTest::newRow("datetime 1970") << int(dtDateTime) << 0 << QVariant(QDateTime(QDate(1970, 1, 1), QTime(0, 0)))
                                   << hex("00 00 9A A9 8B 41 CC 42");
    QTest::newRow("date 1970") << int(dtDate) << 0 << QVariant(QDate(1970, 1, 1)) << hex("3B F9 0A 00");
    QTest::newRow("time 01:00") << int(dtTime) << 0 << QVariant(QTime(1, 0)) << hex("80 EE 36 00");
    QTest::newRow("timestamp") << int(dtDateTimeStamp) << 0
                               << QVariant(QDateTime(QDate(2024, 2, 29), QTime(13, 14, 15, 16)))
                               << hex("E8 07 02 00 1D 00 0D 00 0E 00 0F 00 10 00 00 00");
    // The ANSI form writes a 32-bit count of 5, then one byte per character, € included.
    QTest::newRow("ansi") << int(dtAnsiString) << 0 << QVariant(QStringLiteral("Ação€"))
                          << hex("05 00 00 00 41 E7 E3 6F 80");
    // For wide text the 32-bit length counts bytes: one UTF-16 unit gives 2.
    QTest::newRow("wide") << int(dtWideString) << 0 << QVariant(QStringLiteral("ç")) << hex("02 00 00 00 E7 00");
    // The first three GUID groups are stored byte-reversed and the last eight bytes in text order.
    QTest::newRow("guid") << int(dtGUID) << 0 << QVariant(QStringLiteral("{00112233-4455-6677-8899-AABBCCDDEEFF}"))
                          << hex("33 22 11 00 55 44 77 66 88 99 AA BB CC DD EE FF");
    QTest::newRow("extended 1") << int(dtExtended) << 0 << QVariant(1.0) << hex("00 00 00 00 00 00 00 80 FF 3F");
}

void TestStorage::columnValueBytes()
{
    QFETCH(int, type);
    QFETCH(int, precision);
    QFETCH(QVariant, value);
    QFETCH(QByteArray, bytes);
    DataTable t;
    DataColumn c;
    c.name = QStringLiteral("V");
    c.dataType = TFDDataType(type);
    c.precision = precision;
    t.addColumn(c);
    const int slot = t.newSlot();
    t.setVariant(0, slot, value);
    t.rows.push_back({0, rsUnchanged, rsDetached, slot, slot});
    const QByteArray saved = BinaryStorage::save(t);
    // The value must appear after two zero bytes and before FE. The two zero bytes sit where
    // "column given twice" later patches 00 00 to repeat column 0.
    QVERIFY2(saved.contains(QByteArray("\x00\x00", 2) + bytes + '\xFE'), saved.toHex(' ').constData());
    const DataTable back = BinaryStorage::load(saved);
    // Both sides go through variantValue, so any conversion done by setVariant applies equally to
    // the written value and the value read back.
    QCOMPARE(back.variantValue(0, back.rows[0].current), t.variantValue(0, slot));
}

void TestStorage::everyTypeAndStateRoundTrips()
{
    const QList<TFDDataType> types = {dtBoolean,    dtSByte,      dtInt16,      dtInt32,         dtInt64,
                                      dtByte,       dtUInt16,     dtUInt32,     dtUInt64,        dtSingle,
                                      dtDouble,     dtExtended,   dtCurrency,   dtBCD,           dtFmtBCD,
                                      dtDateTime,   dtTime,       dtDate,       dtDateTimeStamp, dtTimeIntervalDS,
                                      dtAnsiString, dtWideString, dtByteString, dtBlob,          dtMemo,
                                      dtWideMemo,   dtXML,        dtGUID};
    DataTable t;
    t.name = QStringLiteral("tTodos");
    for (TFDDataType type : types) {
        DataColumn c;
        c.name = dataTypeName(type);
        c.dataType = type;
        // Only the two BCD types get precision 18 and scale 4. All other columns keep 0 for both.
        c.precision = (type == dtBCD || type == dtFmtBCD) ? 18 : 0;
        c.scale = c.precision ? 4 : 0;
        // dtInt32, fourth in the list, is the only key column. The check after loading reads
        // columns[3] for that reason.
        c.setOption(type == dtInt32 ? coInKey : coInUpdate, true);
        c.originTabName = QStringLiteral("TODOS");
        t.addColumn(c);
    }
    // Each seed gives different values, so rows that were mixed up on reading would fail the
    // comparison.
    auto fill = [&](int slot, int seed) {
        for (int c = 0; c < t.columnCount(); ++c) {
            const TFDDataType type = t.columns[size_t(c)].dataType;
            switch (type) {
            case dtBoolean: t.setInt(c, slot, seed % 2); break;
            case dtDateTime:
            case dtDateTimeStamp:
                // Milliseconds go up to 7 * 9 = 63 for the largest seed, always a valid time.
                t.setVariant(c, slot, QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58, 7 * seed)));
                break;
            case dtDate: t.setVariant(c, slot, QDate(2000 + seed, 1, 2)); break;
            case dtTime: t.setVariant(c, slot, QTime(12, seed, 0)); break;
            case dtGUID: t.setVariant(c, slot, QUuid::createUuid().toString()); break;
            case dtTimeIntervalDS: t.setBytes(c, slot, QByteArray(22, char(seed)).constData(), 22); break;
            case dtByteString:
            case dtBlob: t.setBytes(c, slot, "\x00\x01\xFF", 3); break;
            case dtAnsiString:
            case dtMemo: t.setVariant(c, slot, QStringLiteral("Peça nº %1 — ok").arg(seed)); break;
            case dtWideString:
            case dtWideMemo:
            case dtXML: t.setVariant(c, slot, QStringLiteral("Coxão mole \"%1\" 日本").arg(seed)); break;
            case dtSingle: t.setReal(c, slot, 0.25 * seed); break;
            case dtCurrency: t.setInt(c, slot, (int64_t(1) << 60) + seed); break; // beyond a double's 53 bits
            case dtBCD:
            case dtFmtBCD: t.setReal(c, slot, -98765.4321 * seed); break;
            case dtDouble:
            case dtExtended: t.setVariant(c, slot, 0.1 * seed); break;
            case dtUInt64:
            case dtInt64: t.setInt(c, slot, (int64_t(1) << 50) + seed); break;
            case dtSByte: t.setInt(c, slot, -seed); break;
            default: t.setInt(c, slot, 100 + seed); break;
            }
        }
    };
    // unchanged, unchanged with NULLs, modified, deleted, inserted
    for (int i = 0; i < 5; ++i) {
        DataRow row;
        row.rowId = uint32_t(i);
        row.original = t.newSlot();
        fill(row.original, i + 1);
        row.current = row.original;
        t.rows.push_back(row);
    }
    // Every even-indexed column of row 1 is set to null. The odd columns keep their values, so
    // nulls and values mix in one record.
    for (int c = 0; c < t.columnCount(); c += 2)
        t.setNull(c, t.rows[1].current);
    // Row 2 gets a new current slot filled with seed 9, while its original keeps seed 3. The last
    // assertion relies on that.
    t.rows[2].state = rsModified;
    t.rows[2].priorState = rsUnchanged;
    t.rows[2].current = t.newSlot();
    fill(t.rows[2].current, 9);
    // The deleted row keeps its values in a shared slot. The inserted row loses its original,
    // marked by -1.
    t.rows[3].state = rsDeleted;
    t.rows[3].priorState = rsUnchanged;
    t.rows[4].state = rsInserted;
    t.rows[4].original = -1;
    // One journal entry for each changed row id: 2, 3 and 4.
    t.journal = {{0, 2, 0xFFFFFFFFu}, {0, 3, 0xFFFFFFFFu}, {0, 4, 0xFFFFFFFFu}};

    const QByteArray first = BinaryStorage::save(t);
    const DataTable back = BinaryStorage::load(first);
    // Re-saving the loaded table must reproduce the stream exactly. This is stricter than the
    // field comparisons that follow.
    QCOMPARE(BinaryStorage::save(back).toHex(), first.toHex());
    QCOMPARE(int(back.rows.size()), 5);
    for (int r = 0; r < 5; ++r) {
        QCOMPARE(back.rows[size_t(r)].state, t.rows[size_t(r)].state);
        // Only whether an original exists is compared, since slot numbers may differ after
        // loading.
        QCOMPARE(back.rows[size_t(r)].original < 0, t.rows[size_t(r)].original < 0);
        for (int c = 0; c < t.columnCount(); ++c) {
            QCOMPARE(back.variantValue(c, back.rows[size_t(r)].current), t.variantValue(c, t.rows[size_t(r)].current));
            if (t.rows[size_t(r)].original >= 0)
                QCOMPARE(back.variantValue(c, back.rows[size_t(r)].original),
                         t.variantValue(c, t.rows[size_t(r)].original));
        }
    }
    QCOMPARE(back.columns[3].originTabName, QStringLiteral("TODOS"));
    QVERIFY(back.columns[3].hasOption(coInKey));
    QCOMPARE(int(back.journal.size()), 3);
    // Through zlib, Base64 and the JSON list as well.
    QCOMPARE(BinaryStorage::save(DataSetCodec::decodeDataSet(DataSetCodec::encodeDataSet(t, kDefaultStoreItems, true)))
                 .toHex(),
             first.toHex());
    // And the JSON storage form keeps every value it can express (time stamps to the second).
    const DataTable viaJson = JsonStorage::load(JsonStorage::save(t));
    QCOMPARE(int(viaJson.rows.size()), 5);
    QCOMPARE(viaJson.textValue(t.findColumn(u"dtWideString"), viaJson.rows[2].current),
             t.textValue(t.findColumn(u"dtWideString"), t.rows[2].current));
    // Row 2's original was filled with seed 3, hence -98765.4321 * 3.
    QCOMPARE(viaJson.realValue(t.findColumn(u"dtFmtBCD"), viaJson.rows[2].original), -98765.4321 * 3);
}

void TestStorage::brokenStreamsRaiseClearErrors_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    const QByteArray good = fixture(QStringLiteral("small_table.adbs"));
    // Overwrites as many bytes as the hex gives, starting at offset, in a copy of the good vector.
    // The length stays the same, so every other offset is unchanged.
    auto patched = [&](int offset, const char *with) {
        QByteArray b = good;
        const QByteArray w = hex(with);
        b.replace(offset, w.size(), w);
        return b;
    };
    // An empty stream fails with the same message as a wrong magic value, so input shorter than
    // the header is caught there.
    QTest::newRow("empty") << QByteArray() << QStringLiteral("assinatura");
    QTest::newRow("wrong magic") << patched(0, "41 44 42 54") << QStringLiteral("assinatura");
    // The version is 16 bits little-endian at offset 4: 03 00 reads as 3 and FF FF as 65535, as
    // the messages show.
    QTest::newRow("old version") << patched(4, "03 00") << QStringLiteral("versão 3");
    QTest::newRow("version from nowhere") << patched(4, "FF FF") << QStringLiteral("versão 65535");
    // These are the four bytes at offset 6 that everyTruncationIsRejected rewrites as the
    // dictionary offset. 65535 points past the 732-byte vector, and 2 points into the header.
    QTest::newRow("dictionary beyond end") << patched(6, "FF FF 00 00") << QStringLiteral("dicionário");
    QTest::newRow("dictionary inside header") << patched(6, "02 00 00 00") << QStringLiteral("dicionário");
    // Offset 168 is where the truncation test stops cutting.
    QTest::newRow("odd dictionary entry") << patched(168, "0F 00") << QStringLiteral("dicionário");
    QTest::newRow("column out of range") << patched(137, "05 00") << QStringLiteral("coluna 5");
    QTest::newRow("string longer than data") << patched(145, "FF FF FF 7F") << QStringLiteral("fim inesperado");
    // The full message is checked, so the error must name both the column and the stream position.
    QTest::newRow("column given twice") << patched(143, "00 00")
                                        << QStringLiteral("coluna 0 repetida na linha (posição 143)");
    // Wide lengths count bytes, so 3 cannot be a whole number of UTF-16 units.
    QTest::newRow("wide text of odd length")
        << patched(145, "03 00 00 00") << QStringLiteral("tamanho ímpar na coluna 1 (posição 145)");
    // The same two bytes at offset 58 give different errors for 1B 00 and F0 00, so the reader
    // tells the two ranges apart.
    QTest::newRow("unknown data type") << patched(58, "1B 00") << QStringLiteral("tipo de dado");
    QTest::newRow("dictionary index") << patched(58, "F0 00") << QStringLiteral("índice de dicionário");
    QTest::newRow("root not manager") << patched(11, "02") << QStringLiteral("Manager");
}

void TestStorage::brokenStreamsRaiseClearErrors()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    // Only EStorageError is caught. Any other exception escapes and fails the case.
    try {
        BinaryStorage::load(bytes);
        QFAIL("accepted a broken stream");
    } catch (const EStorageError &e) {
        QVERIFY2(e.Message().contains(message), qPrintable(e.Message()));
    }
}

void TestStorage::bcdDigitsAreChecked_data()
{
    QTest::addColumn<double>("written");
    QTest::addColumn<QByteArray>("stored"); // replaces the value's bytes as written, same length
    QTest::addColumn<QString>("error"); // empty: read back as `read`
    QTest::addColumn<double>("read");

    // 123.45 is written 05 05 02 12 34 50 (length, precision, scale, digits).
    QTest::newRow("high nibble") << 123.45 << hex("05 05 02 A2 34 50") << QStringLiteral("dígito BCD") << 0.0;
    QTest::newRow("low nibble") << 123.45 << hex("05 05 02 1A 34 50") << QStringLiteral("dígito BCD") << 0.0;
    // With five digits, the last byte's high nibble holds the fifth digit, so B there is rejected.
    QTest::newRow("last digit of an odd count")
        << 123.45 << hex("05 05 02 12 34 B0") << QStringLiteral("dígito BCD") << 0.0;
    // The padding nibble after an odd digit count is ignored, even when it is F.
    QTest::newRow("unused last nibble") << 123.45 << hex("05 05 02 12 34 5F") << QString() << 123.45;
    // A scale of 6 is larger than the precision of 5.
    QTest::newRow("scale beyond precision") << 123.45 << hex("05 05 06 12 34 50") << QStringLiteral("escala 6") << 0.0;
    // Seven digits need four digit bytes, but the length of 5 leaves room for only three.
    QTest::newRow("digits beyond the length")
        << 123.45 << hex("05 07 02 12 34 50") << QStringLiteral("precisão 7") << 0.0;
    // The 0x80 bit of the scale byte carries the sign.
    QTest::newRow("negative") << 123.45 << hex("05 05 82 12 34 50") << QString() << -123.45;
    // Past 15 digits the value goes through its decimal text.
    QTest::newRow("18 digits, bad digit")
        << 123456789012345680.0 << hex("0B 12 00 12 34 56 78 90 12 34 C6 80") << QStringLiteral("dígito BCD") << 0.0;
    // Scale 3 moves the point three places: 123456789012345680 becomes 123456789012345.68.
    QTest::newRow("18 digits with scale")
        << 123456789012345680.0 << hex("0B 12 03 12 34 56 78 90 12 34 56 80") << QString() << 123456789012345.68;
}

void TestStorage::bcdDigitsAreChecked()
{
    QFETCH(double, written);
    QFETCH(QByteArray, stored);
    QFETCH(QString, error);
    QFETCH(double, read);
    DataTable t;
    DataColumn c;
    c.name = QStringLiteral("V");
    c.dataType = dtFmtBCD;
    c.precision = 18;
    t.addColumn(c);
    const int slot = t.newSlot();
    t.setReal(0, slot, written);
    t.rows.push_back({0, rsUnchanged, rsDetached, slot, slot});
    QByteArray bytes = BinaryStorage::save(t);
    // Only the two written values above occur, and each maps to its known encoding.
    const QByteArray asWritten =
        written == 123.45 ? hex("05 05 02 12 34 50") : hex("0B 12 00 12 34 56 78 90 12 34 56 80");
    // Exactly one match guarantees the replacement hits the value and nothing else.
    QCOMPARE(bytes.count(asWritten), 1);
    bytes.replace(bytes.indexOf(asWritten), stored.size(), stored);
    if (!error.isEmpty()) {
        try {
            BinaryStorage::load(bytes);
            QFAIL("accepted a broken BCD value");
        } catch (const EStorageError &e) {
            QVERIFY2(e.Message().contains(error), qPrintable(e.Message()));
        }
        return;
    }
    const DataTable back = BinaryStorage::load(bytes);
    QCOMPARE(back.realValue(0, back.rows[0].current), read);
}

void TestStorage::everyTruncationIsRejected()
{
    const QByteArray good = fixture(QStringLiteral("small_table.adbs"));
    // Every prefix shorter than 168 bytes must be refused, including the empty one.
    for (int cut = 0; cut < 168; ++cut) {
        QByteArray b = good.left(cut);
        // Below 10 bytes, the four offset bytes at positions 6 to 9 are not all present, so
        // nothing is rewritten.
        if (cut >= 10) { // keep the header's dictionary offset pointing at the end
            const uint32_t end = uint32_t(cut);
            std::memcpy(b.data() + 6, &end, 4);
        }
        QVERIFY_THROWS_EXCEPTION(EStorageError, BinaryStorage::load(b));
    }
}

void TestStorage::fuzzRegressionInputs()
{
    // Hostile streams (*.adbs) must be refused with a storage error, quickly and without
    // large allocations; other saved inputs (fuzzer format: first byte picks the entry point)
    // must fail cleanly or load.
    const QDir dir(QStringLiteral(TP_TEST_DATA_DIR "/storage/fuzz"));
    const QFileInfoList files = dir.entryInfoList(QDir::Files);
    QVERIFY(!files.isEmpty());
    for (const QFileInfo &info : files) {
        QFile file(info.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray input = file.readAll();
        // Streams named .adbs must fail specifically with EStorageError. The other files only need
        // to fail through some Exception or to load.
        if (info.suffix() == QLatin1String("adbs")) {
            QVERIFY_THROWS_EXCEPTION(EStorageError, BinaryStorage::load(input));
            continue;
        }
        try {
            // input[0] is a char, so a negative first byte gives a negative remainder and falls to
            // the JsonStorage branch.
            if (!input.isEmpty() && input[0] % 3 == 0) {
                // What loads must save and load back to the same bytes.
                const QByteArray saved = BinaryStorage::save(BinaryStorage::load(input.mid(1)));
                QCOMPARE(BinaryStorage::save(BinaryStorage::load(saved)).toHex(), saved.toHex());
                // A table that loads must also open in a memory table.
                TFDMemTable table(QStringLiteral("t"));
                table.LoadData(BinaryStorage::load(saved));
                table.Open();
            } else if (!input.isEmpty() && input[0] % 3 == 1)
                TFDJSONDataSets::fromJson(QJsonDocument::fromJson(input.mid(1)).object()).DataSet(0);
            else
                JsonStorage::load(input.mid(1));
        } catch (const Exception &) { }
    }
}

void TestStorage::payloadDecodedWhereItLies_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("nameLength");
    QTest::addColumn<bool>("lineBreaks");
    QTest::addColumn<bool>("escapedSlashes");
    QTest::newRow("few rows, one chunk") << 10 << 20 << false << false;
    // 65 rows of 200 characters each, with line breaks and escaped slashes in the text.
    QTest::newRow("rows past the first estimate, CR LF and \\/") << 65 << 200 << true << true;
    // Large enough to be inflated into the reserved mapping, decoded over many chunks.
    QTest::newRow("megabytes, \\/ escapes") << 3000 << 300 << true << true;
}

// A payload set aside from the answer's JSON text is decoded from the text itself, its escapes
// undone on the way, to the same table; the table keeps no slot beyond what its rows use.
void TestStorage::payloadDecodedWhereItLies()
{
    QFETCH(int, rows);
    QFETCH(int, nameLength);
    QFETCH(bool, lineBreaks);
    QFETCH(bool, escapedSlashes);
    DataTable table = smallTable();
    // The fixed seed makes the random names the same on every run.
    QRandomGenerator rng(7);
    for (int r = 0; r < rows; ++r) {
        QString name(nameLength, Qt::Uninitialized);
        for (QChar &c : name)
            c = QChar(u'a' + rng.bounded(26));
        // Row ids start at 2, and the keys run from 0 to rows - 1.
        addRow(table, uint32_t(r + 2), r, name);
    }
    QByteArray wire = encodedList(table, lineBreaks);
    if (escapedSlashes)
        wire.replace("/", "\\/"); // as the platform server writes them
    // 16 is the length limit passed to split. The longStringsSetAsideParseAlike cases show a
    // 4-character string staying in the text while the longer payload is set aside.
    const JsonLongStrings split = JsonLongStrings::split(wire, 16);
    QVERIFY(!split.empty());
    // Passing the split lets fromJson decode the set-aside payloads instead of strings in the
    // parsed tree.
    const TFDJSONDataSets list = TFDJSONDataSets::fromJson(QJsonDocument::fromJson(split.text()).object(), &split);
    const DataTable &decoded = list.DataSet(0);
    QCOMPARE(BinaryStorage::save(decoded).toHex(), BinaryStorage::save(table).toHex());
    QCOMPARE(decoded.slotCount(), int(decoded.rows.size()));
    // The wire text had \/ and \r\n escapes, yet the list's Base64 must equal a direct encoding,
    // so the escapes were undone.
    QCOMPARE(list.Base64(0), DataSetCodec::encodeDataSet(table, kDefaultStoreItems, lineBreaks));
    // The payload starts at "eJ". Half of it, read as JSON-escaped text, is an incomplete stream
    // and must throw.
    const QByteArray escaped = wire.mid(wire.indexOf("eJ"));
    QVERIFY_THROWS_EXCEPTION(
        Exception,
        DataSetCodec::decodeDataSet(escaped.first(escaped.size() / 2), DataSetCodec::Base64Text::JsonEscaped));
}

void TestStorage::longStringsSetAsideParseAlike_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("setAside");
    // The payload holds \r\n and \/ escapes, which split must accept.
    const QByteArray payload = "QURCUw8A\\r\\nqAAA\\/+/==";
    QTest::newRow("payload with escapes") << "{\"a\":\"" + payload + "\"}" << 1;
    QTest::newRow("two payloads in an array") << "[\"" + payload + "\", 1, \"" + payload + "\"]" << 2;
    QTest::newRow("short strings stay") << QByteArray("{\"a\":\"QURC\",\"b\":null}") << 0;
    QTest::newRow("other escapes stay") << "{\"a\":\"" + payload + "\\u00e9\"}" << 0;
    QTest::newRow("quote escaped in a key before") << "{\"x\\\"y\\\\\":\"" + payload + "\"}" << 1;
    QTest::newRow("text holding the stand-in marker") << "{\"m\":\"\\u0001\",\"a\":\"" + payload + "\"}" << 0;
    // Without a closing quote nothing is set aside, and both parses fail alike.
    QTest::newRow("unterminated string") << "{\"a\":\"" + payload << 0;
    // A long member name stays in place. Only the equal string in value position is set aside.
    QTest::newRow("member names stay") << "{\"" + payload + "\" :\"" + payload + "\"}" << 1;
}

void TestStorage::longStringsSetAsideParseAlike()
{
    QFETCH(QByteArray, json);
    QFETCH(int, setAside);
    const JsonLongStrings split = JsonLongStrings::split(json, 16);
    QCOMPARE(split.empty(), setAside == 0);
    QCOMPARE(split.text().count("\\u0001") - json.count("\\u0001"), setAside);
    QJsonParseError directError, splitError;
    const QJsonDocument direct = QJsonDocument::fromJson(json, &directError);
    const QJsonDocument parsed = QJsonDocument::fromJson(split.text(), &splitError);
    // Both parses must succeed or both must fail.
    QCOMPARE(splitError.error == QJsonParseError::NoError, directError.error == QJsonParseError::NoError);
    // restore puts the set-aside strings back, so the tree must equal the one parsed from the
    // original text.
    const QJsonValue whole = direct.isArray() ? QJsonValue(direct.array()) : QJsonValue(direct.object());
    const QJsonValue restored =
        split.restore(parsed.isArray() ? QJsonValue(parsed.array()) : QJsonValue(parsed.object()));
    QCOMPARE(restored, whole);
}

void TestStorage::base64DecodeReadsWhatQtReads_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one group") << QByteArray("QURCUw");
    QTest::newRow("padding") << QByteArray("QUQ=");
    QTest::newRow("double padding") << QByteArray("QQ==");
    QTest::newRow("lone trailing character") << QByteArray("QURCU");
    QTest::newRow("padding between groups") << QByteArray("QQ==QUQ=QURCUw==");
    // Encodes 502 bytes with line breaks, so the output has CR LF after every 76 characters.
    QTest::newRow("CR LF every 76") << DataSetCodec::base64Encode(QByteArray(500, 'x') + "\x01\xff", true);
    QTest::newRow("line break inside a group") << QByteArray("QU\r\nRC\nUw==");
    QTest::newRow("foreign characters skipped") << QByteArray("Q U*R#C\tU w");
    QTest::newRow("only foreign characters") << QByteArray("\r\n\r\n==");
    QByteArray everyByte;
    for (int i = 0; i < 256; ++i)
        everyByte += char(i);
    QTest::newRow("every byte value, encoded") << everyByte.toBase64();
    QTest::newRow("every byte value, as text") << everyByte;
}

void TestStorage::base64DecodeReadsWhatQtReads()
{
    QFETCH(QByteArray, text);
    // QByteArray::fromBase64 in its default mode is the reference. The decoder must skip
    // non-alphabet characters and handle padding the same way.
    QCOMPARE(DataSetCodec::base64Decode(text), QByteArray::fromBase64(text));
}

void TestStorage::base64WithOrWithoutLineBreaks()
{
    DataTable big = smallTable();
    // 200 added rows plus smallTable's own row make the 201 rows checked at the end.
    for (int i = 0; i < 200; ++i)
        addRow(big, uint32_t(i + 1), i + 2, QStringLiteral("linha %1").arg(i));
    const QByteArray plain = DataSetCodec::encodeDataSet(big, kDefaultStoreItems, false);
    const QByteArray broken = DataSetCodec::encodeDataSet(big, kDefaultStoreItems, true);
    QVERIFY(!plain.contains('\r'));
    const QList<QByteArray> lines = broken.split('\n');
    QVERIFY(lines.size() > 3);
    // Every line but the last is full. The last may be shorter.
    for (int i = 0; i + 1 < lines.size(); ++i)
        QCOMPARE(lines[i].size(), 77); // 76 characters and the CR
    QCOMPARE(broken.startsWith("eJ"), true); // zlib header 78 9C
    // Both encodings must decode to the same table.
    QCOMPARE(BinaryStorage::save(DataSetCodec::decodeDataSet(plain)),
             BinaryStorage::save(DataSetCodec::decodeDataSet(broken)));
    // The platform server's answer arrives as JSON text with \r\n and \/ escapes.
    const QByteArray wire = encodedList(big, true);
    // In JSON text the line breaks appear as the escape sequence \r\n, not as raw bytes.
    QVERIFY(wire.contains("\\r\\n"));
    const TFDJSONDataSets list = TFDJSONDataSets::fromJson(QJsonDocument::fromJson(wire).object());
    QCOMPARE(int(list.DataSet(0).rows.size()), 201);
}

void TestStorage::zlibBombIsRefused()
{
    // 300 MB of zeros compress to about 300 KB; inflating must stop at the limit.
    z_stream stream{};
    QVERIFY(deflateInit(&stream, 9) == Z_OK);
    // One MiB of zeros fed 300 times. The final pass finishes the stream.
    const QByteArray zeros(1 << 20, '\0');
    QByteArray out(1 << 20, Qt::Uninitialized);
    QByteArray compressed;
    for (int i = 0; i < 300; ++i) {
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
        stream.avail_in = uInt(zeros.size());
        const int flush = i == 299 ? Z_FINISH : Z_NO_FLUSH;
        // Output is drained until deflate leaves room in the buffer, so nothing is left pending.
        do {
            stream.next_out = reinterpret_cast<Bytef *>(out.data());
            stream.avail_out = uInt(out.size());
            deflate(&stream, flush);
            compressed.append(out.constData(), out.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    try {
        DataSetCodec::zlibInflate(compressed);
        QFAIL("inflated a 300 MB bomb");
    } catch (const Exception &e) {
        QVERIFY2(e.Message().contains(QLatin1String("grandes demais")), qPrintable(e.Message()));
    }
    // The first 1000 bytes form a valid start but an incomplete stream, and inflating it must
    // still throw.
    QVERIFY_THROWS_EXCEPTION(Exception, DataSetCodec::zlibInflate(compressed.left(1000)));
    QVERIFY_THROWS_EXCEPTION(Exception, DataSetCodec::zlibInflate(QByteArray("not zlib")));
}

// A valid, compact stream of many wide rows must not build a table far larger than itself:
// loading stops at the table limit with a message the operator can read.
void TestStorage::oversizedTableIsRefused()
{
    DataTable wide;
    wide.name = QStringLiteral("T");
    for (int c = 0; c < 200; ++c) {
        DataColumn column;
        column.name = QStringLiteral("C%1").arg(c);
        column.dataType = dtInt32;
        wide.addColumn(column);
    }
    // Goes 1000 rows past the row limit, so the cell count exceeds kMaxTableCells by 200,000.
    const int rows = int(BinaryStorage::kMaxTableCells / 200) + 1000;
    wide.reserveSlots(rows);
    for (int r = 0; r < rows; ++r) {
        const int slot = wide.newSlot();
        // Only column 0 is set. The other 199 stay empty, which keeps the stream under 1 MiB.
        wide.setInt(0, slot, r);
        wide.rows.push_back({uint32_t(r), rsUnchanged, rsDetached, slot, slot});
    }
    const QByteArray stream = BinaryStorage::save(wide);
    // The source table is dropped before loading, so only the loaded copy uses memory.
    wide = DataTable();
    QVERIFY(stream.size() < 1 << 20);
    try {
        BinaryStorage::load(stream);
        QFAIL("loaded a table over the limit");
    } catch (const EStorageError &e) {
        QVERIFY2(e.Message().startsWith(QLatin1String("Dados recebidos grandes demais")), qPrintable(e.Message()));
    }
}

void TestStorage::listWrappedFormKeepsNamesAndOrder()
{
    TFDJSONDataSets list;
    // Names are added in non-alphabetical order, so keeping insertion order is visible.
    list.Add(QStringLiteral("zeta"), smallTable());
    list.Add(QStringLiteral("Alfa"), smallTable());
    const QJsonObject json = list.toJson().toObject();
    QCOMPARE(json.value(QLatin1String("type")).toString(), QStringLiteral("Data.FireDACJSONReflect.TFDJSONDataSets"));
    QCOMPARE(json.value(QLatin1String("id")).toInt(), 1);
    const QJsonObject dataSets = json[QLatin1String("fields")][QLatin1String("FDataSets")].toObject();
    QCOMPARE(dataSets.value(QLatin1String("type")).toString(), QStringLiteral("System.JSON.TJSONObject"));
    const QJsonArray members = dataSets[QLatin1String("fields")][QLatin1String("FMembers")].toArray();
    QCOMPARE(members.size(), 2);
    const QJsonObject second = members[1].toObject();
    // The id values through the nested objects are pinned exactly.
    QCOMPARE(second.value(QLatin1String("id")).toInt(), 8);
    const QJsonObject builder = second[QLatin1String("fields")][QLatin1String("FJsonString")][QLatin1String("fields")]
                                      [QLatin1String("FStrBuffer")]
                                          .toObject();
    QCOMPARE(builder.value(QLatin1String("id")).toInt(), 10);
    QCOMPARE(builder[QLatin1String("fields")][QLatin1String("FData")].toString(), QStringLiteral("Alfa"));
    QCOMPARE(builder[QLatin1String("fields")][QLatin1String("FLength")].toInt(), 4);
    // FMaxCapacity is 2147483647, the largest 32-bit signed integer.
    QCOMPARE(builder[QLatin1String("fields")][QLatin1String("FMaxCapacity")].toInt(), 2147483647);

    const TFDJSONDataSets back = TFDJSONDataSets::fromJson(json);
    QCOMPARE(back.Count(), 2);
    QCOMPARE(back.Name(0), QStringLiteral("zeta"));
    QCOMPARE(back.Name(1), QStringLiteral("Alfa"));
    // IndexOf and DataSetByName ignore case: "ALFA" and "alfa" both find "Alfa".
    QCOMPARE(back.IndexOf(QStringLiteral("ALFA")), 1);
    QCOMPARE(BinaryStorage::save(back.DataSetByName(QStringLiteral("alfa"))),
             fixture(QStringLiteral("small_table.adbs")));
    // Even an empty delta list carries its type name.
    const TFDJSONDeltas deltas;
    QCOMPARE(deltas.toJson().toObject().value(QLatin1String("type")).toString(),
             QStringLiteral("Data.FireDACJSONReflect.TFDJSONDeltas"));
}

void TestStorage::listPlainFormAndErrors()
{
    // The plain form maps each name straight to its Base64 text, with no wrapper objects.
    const QByteArray payload = DataSetCodec::encodeDataSet(smallTable(), kDefaultStoreItems, true);
    const TFDJSONDataSets plain =
        TFDJSONDataSets::fromJson(QJsonObject{{QStringLiteral("T"), QString::fromLatin1(payload)}});
    QCOMPARE(plain.Count(), 1);
    QCOMPARE(plain.DataSet(0).textValue(1, 0), QStringLiteral("ab"));

    try {
        // A null value throws with this exact message.
        TFDJSONDataSets::fromJson(QJsonValue(QJsonValue::Null));
        QFAIL("null list accepted");
    } catch (const Exception &e) {
        QCOMPARE(e.Message(), QStringLiteral("Cannot read. List is nil"));
    }
    QVERIFY_THROWS_EXCEPTION(Exception, TFDJSONDataSets::fromJson(QJsonArray{1, 2}));
    QVERIFY_THROWS_EXCEPTION(Exception, TFDJSONDataSets::fromJson(QJsonObject{{QStringLiteral("T"), 5}}));
    // "AAAA" is accepted by fromJson and fails only when DataSet decodes it, so decoding happens
    // on access.
    const TFDJSONDataSets garbage =
        TFDJSONDataSets::fromJson(QJsonObject{{QStringLiteral("T"), QStringLiteral("AAAA")}});
    QVERIFY_THROWS_EXCEPTION(Exception, garbage.DataSet(0));
    try {
        // Index 1 is past the only member and throws with this exact message.
        plain.DataSet(1);
        QFAIL("index 1 accepted");
    } catch (const Exception &e) {
        QCOMPARE(e.Message(), QStringLiteral("Argument out of range"));
    }
    QVERIFY_THROWS_EXCEPTION(Exception, plain.DataSetByName(QStringLiteral("nenhum")));
}

// Supplies main without a GUI application. The moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TestStorage)
#include "tst_storage.moc"
