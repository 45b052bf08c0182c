// The simulator process itself: start-up, ready line, flags, devices, clean stop.

#include "tests/common/SimProcess.h"

#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {
// One raw HTTP/1.1 exchange; returns the whole answer (status line, headers, body).
QByteArray rawRequest(int port, const QByteArray &verb, const QByteArray &target, const QByteArray &extraHeaders = {})
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    if (!socket.waitForConnected(5000))
        return QByteArray();
    socket.write(verb + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extraHeaders
                 + "Content-Length: 0\r\n\r\n");
    QByteArray answer;
    while (socket.waitForReadyRead(5000))
        answer += socket.readAll();
    return answer + socket.readAll();
}

const QByteArray kDemo = "Authorization: Basic " + QByteArray("DEMO:demo").toBase64() + "\r\n";
} // namespace

class TestPlantaSim : public QObject
{
    Q_OBJECT

private slots:
    void readyLineReportsEveryListener()
    {
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        QVERIFY(sim.httpPort() > 0);
        QVERIFY(sim.scalePort() > 0);
        QVERIFY(sim.httpPort() != sim.scalePort());
        QVERIFY(sim.output().contains(QStringLiteral("DEMO, senha: demo")));
        QCOMPARE(sim.stop(), 0);
        QVERIFY(sim.output().contains(QStringLiteral("encerrado")));
    }

    void refusesBadCommandLines_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown flag") << QStringList{"--no-such-flag"} << "opção desconhecida";
        QTest::newRow("missing value") << QStringList{"--latency"} << "exige um valor";
        QTest::newRow("bad number") << QStringList{"--latency", "abc"} << "valor inválido para --latency";
        QTest::newRow("fail without method") << QStringList{"--fail", "semponto:texto"} << "--fail espera";
        QTest::newRow("key without certificate") << QStringList{"--tls-key", "/nonexistent.pem"} << "--tls-cert e --tls-key";
        QTest::newRow("missing certificate file")
            << QStringList{"--tls-cert", "/nonexistent.pem", "--tls-key", "/nonexistent.pem"} << "arquivo não encontrado";
        QTest::newRow("bad scale weight") << QStringList{"--scale-weight", "x"} << "--scale-weight";
    }

    void refusesBadCommandLines()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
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
        QTest::newRow("no credentials") << QByteArray("GET") << QByteArray("/datasnap/rest/TTalvessa/GetDate/") << QByteArray()
                                        << QByteArrayList{"HTTP/1.1 401 ", "WWW-Authenticate: Basic realm=\"REST\""};
        QTest::newRow("platform name") << QByteArray("GET") << QByteArray("/Velmirad.dll/datasnap/rest/DSAdmin/GetPlatformName/")
                                       << kDemo << QByteArrayList{"HTTP/1.1 200 ", "\r\n\r\n{\"result\":[\"win32\"]}"};
        QTest::newRow("session handed out") << QByteArray("GET") << QByteArray("/datasnap/rest/TTalvessa/GetDate")
                                            << kDemo << QByteArrayList{"Pragma: dssession=", ",dssessionexpires=1200000"};
        QTest::newRow("date as text with escaped slashes")
            << QByteArray("GET") << QByteArray("/datasnap/rest/TTalvessa/GetDate/") << kDemo
            << QByteArrayList{"{\"result\":[\"01\\/02\\/2025\"]}"};
        QTest::newRow("quoted method in single quotes") << QByteArray("GET") << QByteArray("/datasnap/rest/TTalvessa/'GetDate'/")
                                                        << kDemo << QByteArrayList{"HTTP/1.1 200 "};
        QTest::newRow("unknown method") << QByteArray("GET") << QByteArray("/datasnap/rest/TTalvessa/Nada/") << kDemo
                                        << QByteArrayList{"HTTP/1.1 500 ", "{\"error\":\"TTalvessa.Nada method not found"};
        QTest::newRow("unquoted POST gets the verb prefix") << QByteArray("POST") << QByteArray("/datasnap/rest/TTalvessa/GetDate/")
                                                            << kDemo << QByteArrayList{"TTalvessa.updateGetDate method not found"};
        QTest::newRow("not a REST path") << QByteArray("GET") << QByteArray("/index.html") << kDemo
                                         << QByteArrayList{"HTTP/1.1 404 "};
        QTest::newRow("other module name") << QByteArray("GET") << QByteArray("/Outro.dll/datasnap/rest/TTalvessa/GetDate/")
                                           << kDemo << QByteArrayList{"HTTP/1.1 404 "};
    }

    void answersLikeThePlatformServer()
    {
        QFETCH(QByteArray, verb);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, headers);
        QFETCH(QByteArrayList, expected);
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
        for (const char c : answer)
            QVERIFY(uchar(c) < 128);
        QVERIFY(answer.contains("\\r\\n"));
    }

    void requestLogLeavesCredentialsOut()
    {
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("requests.jsonl"));
        SimProcess sim({"--request-log", log});
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        rawRequest(sim.httpPort(), "GET", "/datasnap/rest/TTalvessa/GetDate/x%2Fy/", kDemo);
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray entry = file.readAll();
        QVERIFY2(entry.contains("\"target\":\"\\/datasnap\\/rest\\/TTalvessa\\/GetDate\\/x%2Fy\\/\""), entry.constData());
        QVERIFY(entry.contains("\"user\":\"DEMO\""));
        QVERIFY(!entry.contains(QByteArray("DEMO:demo").toBase64()));
        QVERIFY(!entry.contains("Authorization"));
    }

    void fileDatabaseIsSeededOnce()
    {
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("planta.db"));
        for (const char *password : {"primeira", "segunda"}) {
            SimProcess sim({"--data", data, "--demo-password", password});
            QVERIFY2(sim.start(), qPrintable(sim.errorText()));
            const QByteArray credentials = "Authorization: Basic " + ("DEMO:" + QByteArray(password)).toBase64() + "\r\n";
            QVERIFY(rawRequest(sim.httpPort(), "GET", "/datasnap/rest/TTalvessa/GetDate/", credentials).startsWith("HTTP/1.1 200"));
            QCOMPARE(sim.stop(), 0);
        }
    }

    void busyPortIsAClearError()
    {
        SimProcess first;
        QVERIFY2(first.start(), qPrintable(first.errorText()));
        SimProcess second({"--http-port", QString::number(first.httpPort())});
        QVERIFY(!second.start());
        QVERIFY2(second.errorText().contains(QStringLiteral("porta HTTP")), qPrintable(second.errorText()));
    }

    void scaleStreamsSettlingFrames()
    {
        SimProcess sim({"--scale-weight", "1.5", "--scale-interval", "10", "--scale-settle", "2"});
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(sim.scalePort()));
        QVERIFY(socket.waitForConnected(5000));
        QByteArray received;
        while (received.size() < 40 && socket.waitForReadyRead(5000))
            received += socket.readAll();
        QVERIFY(received.startsWith(QByteArray("\x02I001500\r\n\x02I001500\r\n\x02" "E001500\r\n\x02" "E001500\r\n")));
    }
};

QTEST_GUILESS_MAIN(TestPlantaSim)
#include "tst_planta_sim.moc"
