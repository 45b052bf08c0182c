// The simulator process itself: start-up, ready line, flags, devices, clean stop.

#include "tests/common/SimProcess.h"
#include "tests/common/SimTerminals.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

#include <sqlite3.h>

namespace {
// One raw HTTP/1.1 exchange; returns the whole answer (status line, headers, body).
QByteArray rawRequest(int port, const QByteArray &verb, const QByteArray &target, const QByteArray &extraHeaders = {})
{
    // Tests treat the empty result of a failed connection, after up to 5 s, as "no answer";
    // loseResponseDropsOnlyThatAnswer relies on that.
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    if (!socket.waitForConnected(5000))
        return QByteArray();
    // Content-Length: 0 is sent with every verb so that a POST also ends with a complete, empty
    // body. Connection: close asks the server to end the connection after its answer.
    socket.write(verb + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extraHeaders +
                 "Content-Length: 0\r\n\r\n");
    QByteArray answer;
    // Reads until the server closes or 5 s pass without new data. Because of Connection: close it
    // usually ends on the close rather than the timeout.
    while (socket.waitForReadyRead(5000))
        answer += socket.readAll();
    // Collects any bytes still buffered when the loop stopped.
    return answer + socket.readAll();
}

// The next pallet id of a file database, read as another program would.
int nextPallet(const QString &path)
{
    sqlite3 *db = nullptr;
    int next = -1;
    // Opens read-only so the check takes no write lock against the simulator. The result stays -1
    // when the file, the table or the row is missing.
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        // Waits up to 2 s for a lock the simulator may hold instead of failing at once.
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT PROXIMO FROM SEQUENCIA WHERE NOME = 'vorda_pcp.sq_pallet'", -1, &stmt,
                               nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            next = sqlite3_column_int(stmt, 0);
        // sqlite3_finalize and sqlite3_close accept null handles, so this cleanup runs even when
        // open or prepare failed.
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return next;
}

// Peak resident memory of a process, in kB (VmHWM), -1 when unreadable.
qint64 peakResidentKb(qint64 pid)
{
    // Linux's per-process status file. VmHWM there is the peak resident set size, in kB.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Opens a connection and sends the first bytes of a request, leaving it for the server to read.
std::unique_ptr<QTcpSocket> startRequest(int port, const QByteArray &bytes)
{
    // Neither connection nor write is waited for. The caller keeps the socket, and Qt sends the
    // queued bytes once connected, while the QTRY macros or wait calls process events.
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    socket->write(bytes);
    return socket;
}

// Basic credentials for the simulator's demo user with the password that its ready line announces.
const QByteArray kDemo = "Authorization: Basic " + QByteArray("DEMO:demo").toBase64() + "\r\n";

// A terminal's kept-alive connection: one request, the answer read, the connection left open.
bool keptAliveCall(QTcpSocket &socket, int port, int timeoutMs)
{
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    if (!socket.waitForConnected(timeoutMs))
        return false;
    // Keep-Alive asks the server to leave the connection open after answering, as a terminal does.
    socket.write("GET /datasnap/rest/TTalvessa/GetDate/ HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Keep-Alive\r\n" +
                 kDemo + "\r\n");
    QByteArray answer;
    // Stops at "]}", the end of GetDate's JSON result. On a kept-alive connection no close comes
    // to end the read.
    while (!answer.contains("]}") && socket.waitForReadyRead(timeoutMs))
        answer += socket.readAll();
    // Success needs a 200 status and the end of the result. The socket is left connected for the
    // caller.
    return answer.startsWith("HTTP/1.1 200 ") && answer.contains("]}");
}
} // namespace

class TestPlantaSim : public QObject
{
    Q_OBJECT

private slots:
    void readyLineReportsEveryListener()
    {
        SimProcess sim;
        // start fails when the simulator does not come up, and errorText then says why.
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        QVERIFY(sim.httpPort() > 0);
        QVERIFY(sim.scalePort() > 0);
        // HTTP and scale listeners must be on two distinct ports.
        QVERIFY(sim.httpPort() != sim.scalePort());
        QVERIFY(sim.output().contains(QStringLiteral("DEMO, senha: demo")));
        // A clean stop returns exit code 0, and the output then holds the closing message.
        QCOMPARE(sim.stop(), 0);
        QVERIFY(sim.output().contains(QStringLiteral("encerrado")));
    }

    void refusesBadCommandLines_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        // Each row names a bad command line and a fragment of the refusal that the simulator must
        // print.
        QTest::newRow("unknown flag") << QStringList{"--no-such-flag"} << "opção desconhecida";
        QTest::newRow("missing value") << QStringList{"--latency"} << "exige um valor";
        QTest::newRow("bad number") << QStringList{"--latency", "abc"} << "valor inválido para --latency";
        QTest::newRow("fail without method") << QStringList{"--fail", "semponto:texto"} << "--fail espera";
        QTest::newRow("key without certificate")
            << QStringList{"--tls-key", "/nonexistent.pem"} << "--tls-cert e --tls-key";
        QTest::newRow("missing certificate file")
            << QStringList{"--tls-cert", "/nonexistent.pem", "--tls-key", "/nonexistent.pem"}
            << "arquivo não encontrado";
        QTest::newRow("bad scale weight") << QStringList{"--scale-weight", "x"} << "--scale-weight";
        QTest::newRow("fail-nth without number")
            << QStringList{"--fail-nth", "TTalvessa.GetDate:x:texto"} << "--fail-nth espera";
        // Call counts start at 1, so 0 is refused like a missing number.
        QTest::newRow("fail-nth from zero")
            << QStringList{"--fail-nth", "TTalvessa.GetDate:0:texto"} << "--fail-nth espera";
        QTest::newRow("lose-response without number")
            << QStringList{"--lose-response", "TTalvessa.GetDate"} << "--lose-response espera";
        QTest::newRow("stall without number") << QStringList{"--stall", "TTalvessa.GetDate:"} << "--stall espera";
        QTest::newRow("unreadable password file")
            << QStringList{"--demo-password-file", "/nonexistent"} << "--demo-password-file";
        QTest::newRow("bad scale script step") << QStringList{"--scale-script", "0:2s,12.3"}
                                               << "--scale-script: roteiro de balança inválido: passo \"12.3\"";
        QTest::newRow("bad scale script duration") << QStringList{"--scale-script", "0:2h"} << "duração \"2h\"";
        QTest::newRow("bad scale split") << QStringList{"--scale-split", "-1"} << "--scale-split";
        // An existing regular file at the serial scale path is refused, since the path must be
        // free or a link.
        QTest::newRow("serial scale over a file")
            << QStringList{"--serial-scale", TP_TEST_DATA_DIR "/frames/generico.txt"} << "já existe e não é um link";
    }

    void refusesBadCommandLines()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        // start must fail for every row, and errorText carries the simulator's refusal.
        SimProcess sim(arguments);
        QVERIFY(!sim.start());
        QVERIFY2(sim.errorText().contains(message), qPrintable(sim.errorText()));
    }

    void answersLikeThePlatformServer_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<QByteArrayList>("expected");
        // Without Authorization the answer is 401 with a Basic challenge for realm REST.
        QTest::newRow("no credentials") << QByteArray("GET") << QByteArray("/datasnap/rest/TTalvessa/GetDate/")
                                        << QByteArray()
                                        << QByteArrayList{"HTTP/1.1 401 ", "WWW-Authenticate: Basic realm=\"REST\""};
        QTest::newRow("platform name") << QByteArray("GET")
                                       << QByteArray("/Velmirad.dll/datasnap/rest/DSAdmin/GetPlatformName/") << kDemo
                                       << QByteArrayList{"HTTP/1.1 200 ", "\r\n\r\n{\"result\":[\"win32\"]}"};
        QTest::newRow("session handed out")
            << QByteArray("GET") << QByteArray("/datasnap/rest/TTalvessa/GetDate") << kDemo
            << QByteArrayList{"Pragma: dssession=", ",dssessionexpires=1200000"};
        // The date given by --date comes back as text, with its slashes escaped as "\/".
        QTest::newRow("date as text with escaped slashes")
            << QByteArray("GET") << QByteArray("/datasnap/rest/TTalvessa/GetDate/") << kDemo
            << QByteArrayList{"{\"result\":[\"01\\/02\\/2025\"]}"};
        QTest::newRow("quoted method in single quotes")
            << QByteArray("GET") << QByteArray("/datasnap/rest/TTalvessa/'GetDate'/") << kDemo
            << QByteArrayList{"HTTP/1.1 200 "};
        QTest::newRow("unknown method") << QByteArray("GET") << QByteArray("/datasnap/rest/TTalvessa/Nada/") << kDemo
                                        << QByteArrayList{"HTTP/1.1 500 ",
                                                          "{\"error\":\"TTalvessa.Nada method not found"};
        // An unquoted POST has "update" put before the method name, so GetDate becomes
        // updateGetDate, which does not exist.
        QTest::newRow("unquoted POST gets the verb prefix")
            << QByteArray("POST") << QByteArray("/datasnap/rest/TTalvessa/GetDate/") << kDemo
            << QByteArrayList{"TTalvessa.updateGetDate method not found"};
        QTest::newRow("not a REST path") << QByteArray("GET") << QByteArray("/index.html") << kDemo
                                         << QByteArrayList{"HTTP/1.1 404 "};
        QTest::newRow("missing parameter")
            << QByteArray("GET") << QByteArray("/datasnap/rest/TProducao/GetProcesso/") << kDemo
            << QByteArrayList{"HTTP/1.1 500 ", "espera 1 par\\u00e2metro(s), recebeu 0"};
        QTest::newRow("extra parameter") << QByteArray("GET") << QByteArray("/datasnap/rest/TTalvessa/GetDate/1/")
                                         << kDemo
                                         << QByteArrayList{"HTTP/1.1 500 ", "espera 0 par\\u00e2metro(s), recebeu 1"};
        // Only the module name used in "platform name" is routed; any other name answers 404.
        QTest::newRow("other module name")
            << QByteArray("GET") << QByteArray("/Outro.dll/datasnap/rest/TTalvessa/GetDate/") << kDemo
            << QByteArrayList{"HTTP/1.1 404 "};
    }

    void answersLikeThePlatformServer()
    {
        QFETCH(QByteArray, verb);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, headers);
        QFETCH(QByteArrayList, expected);
        // Each row starts its own simulator with the fixed date 01/02/2025, which "date as text"
        // expects.
        SimProcess sim({"--date", "01/02/2025"});
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        const QByteArray answer = rawRequest(sim.httpPort(), verb, target, headers);
        for (const QByteArray &part : expected)
            QVERIFY2(answer.contains(part), answer.constData());
    }

    void answersArePureAscii()
    {
        // Non-ASCII server data (company names with accents) and Base64 payloads with line breaks.
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        const QByteArray answer = rawRequest(sim.httpPort(), "GET", "/datasnap/rest/TTalvessa/GetEmpresa/", kDemo);
        QVERIFY2(answer.startsWith("HTTP/1.1 200 "), answer.constData());
        // Every byte of the answer, head and body, must be below 128.
        for (const char c : answer)
            QVERIFY(uchar(c) < 128);
        // A literal backslash-r-backslash-n shows that line breaks inside the payload were
        // escaped, not sent raw.
        QVERIFY(answer.contains("\\r\\n"));
    }

    void requestLogLeavesCredentialsOut()
    {
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("requests.jsonl"));
        SimProcess sim({"--request-log", log});
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        // The %2F stays encoded in the logged target, and each '/' of the target is written "\/"
        // in the JSON line.
        rawRequest(sim.httpPort(), "GET", "/datasnap/rest/TTalvessa/GetDate/x%2Fy/", kDemo);
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray entry = file.readAll();
        QVERIFY2(entry.contains("\"target\":\"\\/datasnap\\/rest\\/TTalvessa\\/GetDate\\/x%2Fy\\/\""),
                 entry.constData());
        QVERIFY(entry.contains("\"user\":\"DEMO\""));
        // Neither the Base64 credentials nor the header name may appear in the entry; only the
        // user name is kept.
        QVERIFY(!entry.contains(QByteArray("DEMO:demo").toBase64()));
        QVERIFY(!entry.contains("Authorization"));
    }

    void fileDatabaseIsSeededOnce()
    {
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("planta.db"));
        // Two runs share one database file, each with another demo password. Each must accept its
        // own password and exit 0, the second starting on the file the first already created.
        for (const char *password : {"primeira", "segunda"}) {
            SimProcess sim({"--data", data, "--demo-password", password});
            QVERIFY2(sim.start(), qPrintable(sim.errorText()));
            const QByteArray credentials =
                "Authorization: Basic " + ("DEMO:" + QByteArray(password)).toBase64() + "\r\n";
            QVERIFY(rawRequest(sim.httpPort(), "GET", "/datasnap/rest/TTalvessa/GetDate/", credentials)
                        .startsWith("HTTP/1.1 200"));
            QCOMPARE(sim.stop(), 0);
        }
    }

    void busyPortIsAClearError()
    {
        SimProcess first;
        QVERIFY2(first.start(), qPrintable(first.errorText()));
        // Asks for the port the first simulator holds, so the second cannot bind it.
        SimProcess second({"--http-port", QString::number(first.httpPort())});
        QVERIFY(!second.start());
        QVERIFY2(second.errorText().contains(QStringLiteral("porta HTTP")), qPrintable(second.errorText()));
    }

    // Only the N-th call of a method fails; each --fail-nth adds one.
    void failNthFailsOnlyThatCall()
    {
        // Two --fail-nth options, for calls 2 and 4. With calls counted from 1, answers[1] and
        // answers[3] fail while the others succeed.
        SimProcess sim(
            {"--fail-nth", "TTalvessa.GetDate:2:Falha na segunda", "--fail-nth", "TTalvessa.GetDate:4:Quarta"});
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        QByteArrayList answers;
        for (int call = 0; call < 5; ++call)
            answers << rawRequest(sim.httpPort(), "GET", "/datasnap/rest/TTalvessa/GetDate/", kDemo);
        QVERIFY(answers[0].startsWith("HTTP/1.1 200 "));
        QVERIFY2(answers[1].startsWith("HTTP/1.1 500 ") && answers[1].contains("{\"error\":\"Falha na segunda\"}"),
                 answers[1].constData());
        QVERIFY(answers[2].startsWith("HTTP/1.1 200 "));
        QVERIFY(answers[3].contains("{\"error\":\"Quarta\"}"));
        QVERIFY(answers[4].startsWith("HTTP/1.1 200 "));
    }

    // The N-th call runs, then its connection closes without a byte of answer.
    void loseResponseDropsOnlyThatAnswer()
    {
        SimProcess sim({"--lose-response", "TTalvessa.GetDate:2"});
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        QVERIFY(
            rawRequest(sim.httpPort(), "GET", "/datasnap/rest/TTalvessa/GetDate/", kDemo).startsWith("HTTP/1.1 200 "));
        // The second call is dropped: the connection closes with no bytes, which rawRequest
        // returns as an empty array.
        QCOMPARE(rawRequest(sim.httpPort(), "GET", "/datasnap/rest/TTalvessa/GetDate/", kDemo), QByteArray());
        QVERIFY(
            rawRequest(sim.httpPort(), "GET", "/datasnap/rest/TTalvessa/GetDate/", kDemo).startsWith("HTTP/1.1 200 "));
    }

    // The N-th call is stored and its answer held: the database holds the write while the
    // client still waits, others are served, and the simulator stops cleanly meanwhile.
    void stallHoldsThatAnswerAfterTheWrite()
    {
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("planta.db"));
        SimProcess sim({"--data", data, "--stall", "TExpedicao.GetSequence:1"});
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        // A fresh database starts the pallet sequence at 9501.
        QCOMPARE(nextPallet(data), 9501);
        QTcpSocket held;
        held.connectToHost(QStringLiteral("127.0.0.1"), quint16(sim.httpPort()));
        QVERIFY(held.waitForConnected(5000));
        // Sent without Connection: close on a socket kept here, so the stalled answer can be
        // watched.
        held.write("GET /datasnap/rest/TExpedicao/GetSequence/VORDA_PCP.SQ_PALLET/ HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                   kDemo + "\r\n");
        // The stalled call still does its write: the stored sequence moves to 9502 while its
        // answer is held.
        QTRY_COMPARE_WITH_TIMEOUT(nextPallet(data), 9502, 5000);
        QVERIFY(
            rawRequest(sim.httpPort(), "GET", "/datasnap/rest/TTalvessa/GetDate/", kDemo).startsWith("HTTP/1.1 200 "));
        // Nothing has reached the held client, and it is still connected while the other call was
        // served.
        QCOMPARE(held.bytesAvailable(), qint64(0));
        QCOMPARE(held.state(), QAbstractSocket::ConnectedState);
        // stop must still return 0 with the call held. The held connection must then close without
        // a single byte of answer.
        QCOMPARE(sim.stop(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(held.state(), QAbstractSocket::UnconnectedState, 5000);
        QCOMPARE(held.readAll(), QByteArray());
    }

    // A plant has dozens of terminals, each keeping its connection: all are served, and a
    // newcomer is not kept waiting by the idle ones.
    void manyKeptAliveTerminalsAreServed()
    {
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        std::vector<std::unique_ptr<QTcpSocket>> terminals;
        // 70 connections are opened one after another, each with its own 3 s limit, and each stays
        // open and idle after its answer.
        for (int i = 0; i < 70; ++i) {
            terminals.push_back(std::make_unique<QTcpSocket>());
            QVERIFY2(keptAliveCall(*terminals.back(), sim.httpPort(), 3000),
                     qPrintable(QStringLiteral("terminal %1").arg(i + 1)));
        }
        QElapsedTimer timer;
        timer.start();
        QVERIFY(
            rawRequest(sim.httpPort(), "GET", "/datasnap/rest/TTalvessa/GetDate/", kDemo).startsWith("HTTP/1.1 200 "));
        // With 70 idle connections open, a new one must still be answered within 3 s.
        QVERIFY(timer.elapsed() < 3000);
    }

    // Hundreds of terminals, each on its own kept-alive connection and calling again soon:
    // every call is answered, none waits for other terminals' idle connections to time out.
    void hundredsOfTerminalsAreServed()
    {
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        SimTerminals terminals(sim.httpPort(), "/datasnap/rest/TTalvessa/GetDate/", kDemo);
        // The expected 900 answers equal 300 × 3, the first two arguments of start.
        terminals.start(300, 3, std::chrono::milliseconds(500));
        QTRY_VERIFY_WITH_TIMEOUT(terminals.finished(), 8000);
        QCOMPARE(terminals.answered(), 900);
    }

    // A hundred clients without credentials sending what never ends (a request line, a header,
    // a body on a GET, a huge announced body): each is cut off early, memory stays bounded,
    // and the simulator still answers.
    void hostileClientsStayWithinMemory()
    {
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        // Four endless kinds of request: an unfinished request line, an unfinished header value, a
        // GET announcing a 4 MiB body, and a POST announcing 2000000000 bytes. None carries
        // credentials.
        const QByteArrayList heads{
            "GET /datasnap/rest/TTalvessa/GetDate/",
            "GET /datasnap/rest/TTalvessa/GetDate/ HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Enchimento: ",
            "GET /datasnap/rest/TTalvessa/GetDate/ HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 4194304\r\n\r\n",
            "POST /datasnap/rest/TProducao/%22ApplyChanges%22/ HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2000000000\r\n\r\n"};
        // 4 << 20 is 4194304 bytes, so 100 clients try to push about 400 MiB, twice the 200 MiB
        // peak allowed below.
        const QByteArray flood(4 << 20, 'a');
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        for (int i = 0; i < 100; ++i)
            clients.push_back(startRequest(sim.httpPort(), heads[i % heads.size()] + flood));
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(clients.begin(), clients.end(),
                                             [](const auto &c) {
                                                 // A client is done once the server closed it or all
                                                 // its bytes were handed to the system. The wait
                                                 // lasts up to 60 s.
                                                 return c->state() == QAbstractSocket::UnconnectedState ||
                                                     c->bytesToWrite() == 0;
                                             }),
                                 60000);
        // VmHWM is a peak, so it also covers memory the simulator used and freed while the floods
        // arrived.
        const qint64 peakKb = peakResidentKb(sim.pid());
        QVERIFY(peakKb > 0);
        // 200 * 1024 kB is 200 MiB.
        QVERIFY2(peakKb < 200 * 1024, qPrintable(QStringLiteral("pico de %1 MB").arg(peakKb / 1024)));
        // After the floods the simulator must still answer a normal call.
        QVERIFY(
            rawRequest(sim.httpPort(), "GET", "/datasnap/rest/TTalvessa/GetDate/", kDemo).startsWith("HTTP/1.1 200 "));
    }

    // Two hundred connections that never finish their headers hold no one else up.
    void pingAnswersDuringSlowloris()
    {
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        std::vector<std::unique_ptr<QTcpSocket>> slow;
        for (int i = 0; i < 200; ++i) {
            // Each request stops after "X-Gota: ", so its head never ends.
            slow.push_back(startRequest(
                sim.httpPort(), "GET /datasnap/rest/TTalvessa/GetDate/ HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Gota: "));
            // Each slow connection is made and its bytes written before the next, so all 200 are
            // open at once.
            QVERIFY(slow.back()->waitForConnected(5000));
            QVERIFY(slow.back()->waitForBytesWritten(5000));
        }
        QElapsedTimer timer;
        timer.start();
        const QByteArray answer = rawRequest(sim.httpPort(), "GET", "/datasnap/rest/DSAdmin/GetPlatformName/", kDemo);
        const qint64 elapsed = timer.elapsed();
        QVERIFY2(answer.startsWith("HTTP/1.1 200 "), answer.constData());
        // The new call must be answered within 1 s despite the 200 unfinished heads.
        QVERIFY2(elapsed < 1000, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
    }

    // Past a limit of the request's head the client learns why, and the connection ends.
    void requestHeadsAreBounded_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("status");
        // A 9000-byte path gets 414. A 70000-byte header and 150 headers each get 431.
        QTest::newRow("long request line") << "GET /" + QByteArray(9000, 'a') + " HTTP/1.1\r\n\r\n"
                                           << QByteArray("HTTP/1.1 414 ");
        QTest::newRow("long header") << "GET / HTTP/1.1\r\nX-A: " + QByteArray(70000, 'a') + "\r\n\r\n"
                                     << QByteArray("HTTP/1.1 431 ");
        QByteArray many = "GET / HTTP/1.1\r\n";
        for (int i = 0; i < 150; ++i)
            many += "X-" + QByteArray::number(i) + ": a\r\n";
        QTest::newRow("too many headers") << many + "\r\n" << QByteArray("HTTP/1.1 431 ");
    }

    void requestHeadsAreBounded()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, status);
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(sim.httpPort()));
        QVERIFY(socket.waitForConnected(5000));
        socket.write(request);
        QByteArray answer;
        // Reads until the server closes the connection or 5 s pass without data.
        while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
            answer += socket.readAll();
        answer += socket.readAll();
        QVERIFY2(answer.startsWith(status), answer.left(200).constData());
        // After its error answer, the server must end the connection within 5 s.
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 5000);
    }

    void idleConnectionIsClosed()
    {
        // --idle-timeout 1: after one kept-alive call, the server must close the idle connection
        // within 5 s.
        SimProcess sim({"--idle-timeout", "1"});
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        QTcpSocket socket;
        QVERIFY(keptAliveCall(socket, sim.httpPort(), 3000));
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 5000);
    }

    // A body is read only from an authenticated caller, and only up to a bound.
    void requestBodiesAreBounded_data()
    {
        QTest::addColumn<QByteArray>("credentials");
        QTest::addColumn<qint64>("announced");
        QTest::addColumn<QByteArray>("status");
        // Without credentials the 2000000000-byte body is never read and the answer is 401. A
        // wrong password gets 403.
        QTest::newRow("no credentials") << QByteArray() << qint64(2000000000) << QByteArray("HTTP/1.1 401 ");
        QTest::newRow("wrong password") << QByteArray("Authorization: Basic " + QByteArray("DEMO:x").toBase64() +
                                                      "\r\n")
                                        << qint64(2000000000) << QByteArray("HTTP/1.1 403 ");
        // 64 << 20 is 67108864 bytes, beyond the bound, so the answer is 413 even with valid
        // credentials.
        QTest::newRow("over the bound") << kDemo << (qint64(64) << 20) << QByteArray("HTTP/1.1 413 ");
    }

    void requestBodiesAreBounded()
    {
        QFETCH(QByteArray, credentials);
        QFETCH(qint64, announced);
        QFETCH(QByteArray, status);
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(sim.httpPort()));
        QVERIFY(socket.waitForConnected(5000));
        socket.write("POST /datasnap/rest/TProducao/%22ApplyChanges%22/ HTTP/1.1\r\nHost: 127.0.0.1\r\n" + credentials +
                     "Content-Length: " + QByteArray::number(announced) + "\r\n\r\n");
        // 1 MiB of body follows the head. The answer must arrive long before the announced body
        // could be complete.
        socket.write(QByteArray(1 << 20, '{'));
        QElapsedTimer timer;
        timer.start();
        QByteArray answer;
        // Stops at the end of the answer's head, after 3 s, or when the server closes, whichever
        // comes first.
        while (!answer.contains("\r\n\r\n") && timer.elapsed() < 3000 &&
               socket.state() == QAbstractSocket::ConnectedState) {
            socket.waitForReadyRead(100);
            answer += socket.readAll();
        }
        QVERIFY2(answer.startsWith(status), answer.left(200).constData());
    }

    // The demonstration password may come from a file or the environment, kept out of ps.
    void demoPasswordFromFileOrEnvironment_data()
    {
        QTest::addColumn<bool>("fromFile");
        QTest::newRow("file") << true;
        QTest::newRow("environment") << false;
    }

    void demoPasswordFromFileOrEnvironment()
    {
        QFETCH(bool, fromFile);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("senha"));
        QStringList arguments;
        if (fromFile) {
            QFile secret(file);
            QVERIFY(secret.open(QIODevice::WriteOnly));
            // The file ends in a newline, yet the accepted password has none, so the line end is
            // dropped when the file is read.
            secret.write("segredo-de-teste\n");
            arguments << "--demo-password-file" << file;
        } else {
            qputenv("TP_DEMO_PASSWORD", "segredo-de-teste");
        }
        SimProcess sim(arguments);
        const bool started = sim.start();
        // Unset right after start so that later tests in this process run without the variable.
        qunsetenv("TP_DEMO_PASSWORD");
        QVERIFY2(started, qPrintable(sim.errorText()));
        const QByteArray good = "Authorization: Basic " + QByteArray("DEMO:segredo-de-teste").toBase64() + "\r\n";
        QVERIFY(
            rawRequest(sim.httpPort(), "GET", "/datasnap/rest/TTalvessa/GetDate/", good).startsWith("HTTP/1.1 200 "));
        // Once another password is set, the default demo password gets 403.
        QVERIFY(
            rawRequest(sim.httpPort(), "GET", "/datasnap/rest/TTalvessa/GetDate/", kDemo).startsWith("HTTP/1.1 403 "));
        // The password must not appear in the simulator's output.
        QVERIFY(!sim.output().contains(QStringLiteral("segredo-de-teste")));
    }

    void scaleStreamsSettlingFrames()
    {
        SimProcess sim({"--scale-weight", "1.5", "--scale-interval", "10", "--scale-settle", "2"});
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(sim.scalePort()));
        QVERIFY(socket.waitForConnected(5000));
        QByteArray received;
        // Reads until at least 40 bytes have arrived: four frames of 10 bytes each.
        while (received.size() < 40 && socket.waitForReadyRead(5000))
            received += socket.readAll();
        // Each frame is STX, a letter, six digits and CR LF, with 1.5 written as 001500. With
        // --scale-settle 2 the first two frames carry 'I' and the frames after them carry 'E'.
        QVERIFY(received.startsWith(QByteArray("\x02I001500\r\n\x02I001500\r\n\x02"
                                               "E001500\r\n\x02"
                                               "E001500\r\n")));
    }
};

QTEST_GUILESS_MAIN(TestPlantaSim)
#include "tst_planta_sim.moc"
