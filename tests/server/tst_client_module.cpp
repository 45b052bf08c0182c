// The client module's dataset exchange over real HTTP: LoadTable with server answers and its
// errors, ApplyChanges sending change sets, committing only after the server accepted, and
// the process-wide module pointer.

#include "platform/data/DataSetList.h"
#include "platform/data/Exceptions.h"
#include "platform/data/FDMemTable.h"
#include "platform/data/JsonLongStrings.h"
#include "platform/data/TerminalSettings.h"
#include "server/ClientModule.h"
#include "tests/server/RecordingServer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {
// Builds a production client module that points at a loopback RecordingServer, with user DEMO and
// password demo. Each test declares its module after its server, so the module is destroyed first.
std::unique_ptr<TClientModuleProducao> moduleFor(int port)
{
    auto module = std::make_unique<TClientModuleProducao>();
    module->SetConnectionSettings(QStringLiteral("127.0.0.1"), port, QStringLiteral("DEMO"), QStringLiteral("demo"),
                                  false, false);
    return module;
}

// A table like the screens' written-back tables: cached updates, one key and one value.
void declareMovement(TFDMemTable &table)
{
    // ID_MOVIMENTO carries the key, where and update flags, while ETIQUETA is only updated. With
    // cached updates on, edits stay pending until ApplyChanges commits them.
    table.AddField(QStringLiteral("ID_MOVIMENTO"), ftInteger).SetProviderFlags(pfInKey | pfInWhere | pfInUpdate);
    table.AddField(QStringLiteral("ETIQUETA"), ftString, 40).SetProviderFlags(pfInUpdate);
    table.SetCachedUpdates(true);
}

void appendMovement(TFDMemTable &table, int id, const QString &label)
{
    // Append, set both fields, then Post: on a cached-updates table this leaves one inserted row
    // pending.
    table.Append();
    table.FieldByName(u"ID_MOVIMENTO").SetAsInteger(id);
    table.FieldByName(u"ETIQUETA").SetAsString(label);
    table.Post();
}

// Builds the answer a server gives for a dataset-list call: one table per entry, named t0, t1 and
// so on, wrapped as {"result":[list]}. Each row N is labelled ETQN, so {2, 3000} gives t0 with
// ETQ1 and ETQ2, and t1 with ETQ1 to ETQ3000. lineBreaks is passed on to the list's toJson.
QByteArray listAnswer(const QList<int> &rowsPerTable, bool lineBreaks = false)
{
    TFDJSONDataSets list;
    int table = 0;
    for (int rows : rowsPerTable) {
        TFDMemTable source(QStringLiteral("t%1").arg(table++));
        declareMovement(source);
        // Source tables are only serialised, so their rows are written directly, without pending
        // changes.
        source.SetCachedUpdates(false);
        source.Open();
        for (int i = 0; i < rows; ++i)
            appendMovement(source, i + 1, QStringLiteral("ETQ%1").arg(i + 1));
        list.AddTable(source.Name(), source);
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("result"), QJsonArray{list.toJson(lineBreaks)}}})
        .toJson(QJsonDocument::Compact);
}

// The delta list a request carried.
TFDJSONDeltas sentDeltas(const RecordingServer::Request &request)
{
    // Parses the recorded POST body back into a delta list. A body that is not a JSON object
    // reaches fromJson as an empty object.
    return TFDJSONDeltas::fromJson(QJsonDocument::fromJson(request.body).object());
}
} // namespace

// Each test starts its own RecordingServer, so answers and recorded requests never cross between
// tests.
class TestClientModule : public QObject
{
    Q_OBJECT

private:
    // Holds terminal.ini and the per-row ini files of settingsValues and the FIFO test.
    QTemporaryDir m_dir;

private slots:
    // Payloads of many kilobytes skip the JSON parser: they must still arrive whole, in order,
    // and read back as the same JSON text through the raw call.
    void largeListsArriveWhole_data()
    {
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<bool>("lineBreaks");
        QTest::newRow("one large table") << QList<int>{3000} << false;
        QTest::newRow("large tables, CR LF every 76") << QList<int>{3000, 2500} << true;
        QTest::newRow("small and large") << QList<int>{2, 3000} << true;
    }
    void largeListsArriveWhole()
    {
        QFETCH(QList<int>, rows);
        QFETCH(bool, lineBreaks);
        RecordingServer server;
        const QByteArray answer = listAnswer(rows, lineBreaks);
        // split must find at least one long string in the answer; otherwise the row would not
        // exercise the set-aside path.
        QVERIFY(!JsonLongStrings::split(answer).empty()); // the case under test: payloads set aside
        server.answer(200, answer);
        auto module = moduleFor(server.port());
        const TFDJSONDataSets *list = module->ProducaoClient()->GetMovimentoEntrada(QStringLiteral("1"));
        QVERIFY(list);
        QCOMPARE(list->Count(), rows.size());
        for (int i = 0; i < rows.size(); ++i) {
            QCOMPARE(list->Name(i), QStringLiteral("t%1").arg(i));
            TFDMemTable table(QStringLiteral("t"));
            declareMovement(table);
            module->LoadTable(table, list, list->Name(i));
            QCOMPARE(table.RecordCount(), rows[i]);
            // The last row's label, for example ETQ3000 for a 3000-row table, shows that the
            // payload was neither cut short nor reordered.
            table.Last();
            QCOMPARE(table.FieldByName(u"ETIQUETA").AsString(), QStringLiteral("ETQ%1").arg(rows[i]));
        }
        const QJsonValue raw =
            module->ProducaoClient()->CallRaw(QStringLiteral("TProducao.GetMovimentoEntrada"), {QStringLiteral("1")});
        // The raw call must return exactly the first element of the answer's result array, so any
        // set-aside payload comes back as the same JSON value.
        QCOMPARE(raw, QJsonDocument::fromJson(answer).object().value(QLatin1String("result")).toArray().first());
    }

    // Settings point into the empty temporary directory, so defaults apply unless a test writes
    // its own file.
    void initTestCase() { TerminalSettings::setFilePath(m_dir.filePath(QStringLiteral("terminal.ini"))); }

    // Values of the settings file → the limits in force. A value that would switch a time-out off
    // (0 ms for libcurl, an overflow, infinity) or let an answer take gigabytes is brought into
    // its range; what is no positive number gives the default.
    void settingsValues_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<qint64>("expected"); // milliseconds, or bytes for the answer limit
        const QString call = QStringLiteral("servidor/timeout_s");
        const QString connect = QStringLiteral("servidor/connect_timeout_s");
        const QString answer = QStringLiteral("servidor/max_response_mb");
        // Call time-outs default to 60 s. Values below 1 s rise to 1 s, so 0.0004 gives 1000 ms.
        // Values above 900 s fall to 900 s. 0, negatives, nan, text and "1,5" all count as absent.
        QTest::newRow("call: absent") << call << QString() << qint64(60000);
        QTest::newRow("call: 15") << call << "15" << qint64(15000);
        QTest::newRow("call: 2.5") << call << "2.5" << qint64(2500);
        QTest::newRow("call: 0.0004") << call << "0.0004" << qint64(1000);
        QTest::newRow("call: 1e-9") << call << "1e-9" << qint64(1000);
        QTest::newRow("call: 3000000") << call << "3000000" << qint64(900000);
        QTest::newRow("call: 1e10") << call << "1e10" << qint64(900000);
        QTest::newRow("call: inf") << call << "inf" << qint64(900000);
        QTest::newRow("call: nan") << call << "nan" << qint64(60000);
        QTest::newRow("call: -5") << call << "-5" << qint64(60000);
        QTest::newRow("call: 0") << call << "0" << qint64(60000);
        QTest::newRow("call: text") << call << "muito" << qint64(60000);
        QTest::newRow("call: decimal comma") << call << "1,5" << qint64(60000);
        // Connect time-outs clamp to 1 to 300 s, so 3000000 gives 300000 ms. They default to 10 s.
        QTest::newRow("connect: 1e-9") << connect << "1e-9" << qint64(1000);
        QTest::newRow("connect: 3000000") << connect << "3000000" << qint64(300000);
        QTest::newRow("connect: absent") << connect << QString() << qint64(10000);
        // The answer limit in MiB clamps to 1 to 128. 600 and inf give 128 MiB, 0.5 gives 1 MiB,
        // and 64 passes as 64 × 1048576 bytes.
        QTest::newRow("answer: 600") << answer << "600" << qint64(128) * (1 << 20);
        QTest::newRow("answer: 0.5") << answer << "0.5" << qint64(1 << 20);
        QTest::newRow("answer: 64") << answer << "64" << qint64(64) * (1 << 20);
        QTest::newRow("answer: inf") << answer << "inf" << qint64(128) * (1 << 20);
    }
    void settingsValues()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(qint64, expected);
        // A file of its own per row: QSettings keeps what it read of a file whose size and time
        // did not change.
        const QString previous = TerminalSettings::filePath();
        TerminalSettings::setFilePath(
            m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".ini")));
        {
            QFile ini(TerminalSettings::filePath());
            QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // An absent value still gets an empty file, so the default comes from a missing key,
            // not a missing file. "servidor/timeout_s" with 15 writes "[servidor]", then
            // "timeout_s=15".
            if (!value.isNull())
                ini.write("[servidor]\n" + key.section(QLatin1Char('/'), 1).toUtf8() + '=' + value.toUtf8() + '\n');
        }
        TClientModuleProducao module;
        const TDSRestConnection &connection = module.DSRestConnection();
        const qint64 inForce = key.endsWith(QLatin1String("max_response_mb")) ? connection.MaxResponseBytes()
            : key.endsWith(QLatin1String("connect_timeout_s"))                ? qint64(connection.ConnectTimeoutMs())
                                                                              : qint64(connection.TimeoutMs());
        // The limit is read before the path is restored, and compared only after. A failing
        // comparison returns early, so this order never leaves the path pointing at this row's
        // file.
        TerminalSettings::setFilePath(previous);
        QCOMPARE(inForce, expected);
    }

    // A FIFO where the settings file is expected: read as no settings at all, at once, instead
    // of hanging whoever reads them (start-up first).
    void settingsFileThatIsAFifo()
    {
        const QString fifo = m_dir.filePath(QStringLiteral("configuracao-fifo.ini"));
        // mkfifo returns 0 on success; 0600 gives read and write to the owner only.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const QString previous = TerminalSettings::filePath();
        TerminalSettings::setFilePath(fifo);
        // Both the direct read and a module built while the FIFO is in place must return. The path
        // is restored before any check, so a failure cannot leave it set.
        const auto settings = TerminalSettings::open();
        const QVariant value = settings->value(QStringLiteral("servidor/timeout_s"));
        TClientModuleProducao module;
        TerminalSettings::setFilePath(previous);
        QVERIFY(!value.isValid());
        // Unreadable settings leave the module on the 60000 ms default.
        QCOMPARE(module.DSRestConnection().TimeoutMs(), 60000);
    }

    void loadTableTakesTheFirstDataset_data()
    {
        QTest::addColumn<QList<int>>("tables");
        QTest::addColumn<int>("records");
        QTest::addColumn<bool>("scrolled");
        // When no name is given, only the first dataset is loaded: for {2, 5} that is t0 with 2
        // records. An empty dataset still opens the table but scrolls nowhere.
        QTest::newRow("rows") << QList<int>{3} << 3 << true;
        QTest::newRow("first of two") << QList<int>{2, 5} << 2 << true;
        QTest::newRow("empty dataset") << QList<int>{0} << 0 << false;
    }

    void loadTableTakesTheFirstDataset()
    {
        QFETCH(QList<int>, tables);
        QFETCH(int, records);
        QFETCH(bool, scrolled);
        RecordingServer server;
        server.answer(200, listAnswer(tables));
        auto module = moduleFor(server.port());
        TFDMemTable table(QStringLiteral("tMovimentoEntrada"));
        declareMovement(table);
        int opened = 0, scrolls = 0;
        // These counters show that LoadTable opens the table exactly once and moves the cursor
        // only when there are rows.
        table.AfterOpen = [&](TFDMemTable &) { ++opened; };
        table.AfterScroll = [&](TFDMemTable &) { ++scrolls; };
        module->LoadTable(table, module->ProducaoClient()->GetMovimentoEntrada(QStringLiteral("47")), QString());
        QVERIFY(table.Active());
        QCOMPARE(table.RecordCount(), records);
        QCOMPARE(opened, 1);
        QCOMPARE(scrolls > 0, scrolled);
        if (records > 0) {
            // After loading, the cursor rests on the first record, ETQ1.
            QCOMPARE(table.RecNo(), 1);
            QCOMPARE(table.FieldByName(u"ETIQUETA").AsString(), QStringLiteral("ETQ1"));
        }
    }

    void loadTableFailures_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("message");
        // A null list and a list with no tables each fail with their own message.
        QTest::newRow("nil list") << QByteArray("{\"result\":[null]}") << QStringLiteral("Cannot read. List is nil");
        QTest::newRow("empty list") << listAnswer({}) << QStringLiteral("Argument out of range");
    }

    void loadTableFailures()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, message);
        RecordingServer server;
        // A first good load leaves the table active, so the check at the end proves that a failed
        // load closes it rather than leaving it as it was.
        server.answer(200, listAnswer({2}));
        auto module = moduleFor(server.port());
        TFDMemTable table(QStringLiteral("tMovimentoEntrada"));
        declareMovement(table);
        module->LoadTable(table, module->ProducaoClient()->GetMovimentoEntrada(QStringLiteral("1")));
        QVERIFY(table.Active());

        server.answer(200, answer);
        TFDJSONDataSets *list = module->ProducaoClient()->GetMovimentoEntrada(QStringLiteral("2"));
        try {
            module->LoadTable(table, list);
            QFAIL("LoadTable deveria ter falhado");
        } catch (const Exception &error) {
            QCOMPARE(error.Message(), message);
        }
        QVERIFY(!table.Active());
    }

    void noPendingChangesNoCall()
    {
        RecordingServer server;
        auto module = moduleFor(server.port());
        TFDMemTable table(QStringLiteral("tMovimentoEntrada"));
        declareMovement(table);
        table.Open();
        // An open table with no pending changes must not reach the server at all, so no request is
        // recorded.
        module->ApplyChanges(table);
        QCOMPARE(server.requests().size(), 0);
    }

    void applyChangesSendsAndCommits()
    {
        RecordingServer server;
        // An empty result array counts as the server accepting the changes.
        server.answer(200, "{\"result\":[]}");
        auto module = moduleFor(server.port());
        TFDMemTable table(QStringLiteral("tMovimentoEntrada"));
        declareMovement(table);
        table.Open();
        appendMovement(table, 10, QStringLiteral("ETQ10"));
        module->ApplyChanges(table);

        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.last().verb, QByteArray("POST"));
        // The method name travels in the path quoted, with each quote percent-encoded as %22.
        QCOMPARE(server.last().target, QByteArray("/Velmirad.dll/datasnap/rest/TProducao/%22ApplyChanges%22/"));
        const TFDJSONDeltas deltas = sentDeltas(server.last());
        QCOMPARE(deltas.Count(), 1);
        QCOMPARE(deltas.Name(0), QStringLiteral("tMovimentoEntrada"));
        // One pending insert gives one row in state rsInserted. After the server accepts it,
        // nothing is pending, yet the record stays in the table.
        QCOMPARE(deltas.DataSet(0).rows.size(), size_t(1));
        QCOMPARE(deltas.DataSet(0).rows[0].state, rsInserted);
        QVERIFY(!table.UpdatesPending());
        QCOMPARE(table.RecordCount(), 1);

        // A delete travels as a deletion carrying the row's old values.
        table.First();
        table.Delete();
        module->ApplyChanges(table);
        const TFDJSONDeltas deletion = sentDeltas(server.last());
        const DataTable &deleted = deletion.DataSet(0);
        QCOMPARE(deleted.rows.size(), size_t(1));
        QCOMPARE(deleted.rows[0].state, rsDeleted);
        // A deleted row's values are read from original, the values it had before the delete.
        const int label = deleted.findColumn(u"ETIQUETA");
        QCOMPARE(deleted.textValue(label, deleted.rows[0].original), QStringLiteral("ETQ10"));
        QVERIFY(!table.UpdatesPending());
    }

    // The server reads the marshalled list member by member: every object names its class
    // ("type") and id before its fields, and an owning flag follows the value it owns.
    void changeSetMembersInMarshallerOrder()
    {
        RecordingServer server;
        server.answer(200, "{\"result\":[]}");
        auto module = moduleFor(server.port());
        TFDMemTable table(QStringLiteral("tMovimentoEntrada"));
        declareMovement(table);
        table.Open();
        appendMovement(table, 10, QStringLiteral("ETQ10"));
        module->ApplyChanges(table);

        // The bytes are compared because member order matters to the server and a JSON parse would
        // lose it. Ids run 1 to 6 in order of appearance. FLength 17 is the length of
        // "tMovimentoEntrada", and 2147483647 is the largest 32-bit signed int.
        const QByteArray body = server.last().body;
        const QByteArray head =
            "{\"type\":\"Data.FireDACJSONReflect.TFDJSONDeltas\",\"id\":1,\"fields\":{\"FDataSets\":"
            "{\"type\":\"System.JSON.TJSONObject\",\"id\":2,\"fields\":{\"FMembers\":["
            "{\"type\":\"System.JSON.TJSONPair\",\"id\":3,\"fields\":{\"FJsonString\":"
            "{\"type\":\"System.JSON.TJSONString\",\"id\":4,\"fields\":{\"FStrBuffer\":"
            "{\"type\":\"System.SysUtils.TStringBuilder\",\"id\":5,\"fields\":"
            "{\"FData\":\"tMovimentoEntrada\",\"FLength\":17,\"FMaxCapacity\":2147483647}},"
            "\"FOwned\":true}},\"FJsonValue\":{\"type\":\"System.JSON.TJSONString\",\"id\":6,";
        QVERIFY2(body.startsWith(head), body.left(600).constData());
        // The tail closes the value, the pair, the member array and the outer objects, each
        // followed by its owning flag.
        QVERIFY2(body.endsWith("\"FOwned\":true}},\"FOwned\":true}}],\"FOwned\":true}}}}"),
                 body.right(200).constData());
        // Still the same list for a reader that ignores the order.
        QCOMPARE(sentDeltas(server.last()).Name(0), QStringLiteral("tMovimentoEntrada"));
    }

    void failedApplyKeepsChangesPending()
    {
        RecordingServer server;
        server.answer(500, "{\"error\":\"Etiqueta j\\u00e1 registrada\"}");
        auto module = moduleFor(server.port());
        TFDMemTable table(QStringLiteral("tMovimentoEntrada"));
        declareMovement(table);
        table.Open();
        appendMovement(table, 1, QStringLiteral("ETQ1"));
        try {
            module->ApplyChanges(table);
            QFAIL("ApplyChanges deveria ter falhado");
        } catch (const EDSRestProtocolError &) {
            QFAIL("o erro deve chegar como erro simples, com a mesma mensagem");
        } catch (const Exception &error) {
            // The error must arrive as a plain Exception whose message is the status line, a CR
            // LF, then the server's text. EDSRestProtocolError is caught first, so throwing that
            // subclass fails the test.
            QCOMPARE(error.Message(), QStringLiteral("HTTP/1.1 500 Internal Server Error:\r\nEtiqueta já registrada"));
        }
        // After the failure, the insert stays pending and its row stays in the table, unchanged.
        QVERIFY(table.UpdatesPending());
        QCOMPARE(table.RecordCount(), 1);
        QCOMPARE(table.FieldByName(u"ETIQUETA").AsString(), QStringLiteral("ETQ1"));

        // The next successful send carries the old change together with the new one.
        appendMovement(table, 2, QStringLiteral("ETQ2"));
        server.answer(200, "{\"result\":[]}");
        module->ApplyChanges(table);
        // The retry carries both inserts in one delta: the failed ETQ1 and the new ETQ2.
        QCOMPARE(sentDeltas(server.last()).DataSet(0).rows.size(), size_t(2));
        QVERIFY(!table.UpdatesPending());
    }

    void networkFailureKeepsChangesPending()
    {
        // The server is destroyed at the end of this block, so its port is known but nothing
        // listens there and the connection is refused.
        int port = 0;
        {
            RecordingServer gone;
            port = gone.port();
        }
        auto module = moduleFor(port);
        TFDMemTable table(QStringLiteral("tPallet"));
        declareMovement(table);
        table.Open();
        appendMovement(table, 1, QStringLiteral("P1"));
        try {
            module->ApplyChanges(table);
            QFAIL("ApplyChanges deveria ter falhado");
        } catch (const ENetworkError &) {
            QFAIL("o erro deve chegar como erro simples");
        } catch (const Exception &error) {
            // As with the HTTP error, a network failure must arrive as a plain Exception. Its
            // message must mention the refused connection.
            QVERIFY2(error.Message().contains(QStringLiteral("conexão recusada")), qPrintable(error.Message()));
        }
        QVERIFY(table.UpdatesPending());
    }

    void processWideModule()
    {
        // No other test in this class creates the process-wide module, so the pointer must be null
        // here. Repeated create calls return the same module, and destroying it sets the pointer
        // back to null.
        QCOMPARE(ClientModuleProducao(), nullptr);
        TClientModuleProducao &created = CreateClientModuleProducao();
        QCOMPARE(ClientModuleProducao(), &created);
        QCOMPARE(&CreateClientModuleProducao(), &created);
        // Clients are created once, on first use.
        QCOMPARE(created.ProducaoClient(), created.ProducaoClient());
        QVERIFY(created.InstanceOwner());
        DestroyClientModuleProducao();
        QCOMPARE(ClientModuleProducao(), nullptr);
    }
};

QTEST_GUILESS_MAIN(TestClientModule)
#include "tst_client_module.moc"
