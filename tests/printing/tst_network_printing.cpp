// Labels sent through DoPrint to the simulator's raw ZPL printer, and the simulator's label
// methods that compose a label and print it on that printer.

#include "FakeSystemPrinters.h"

#include "platform/data/TerminalSettings.h"
#include "printing/DataModuleGlobal.h"
#include "tests/common/SimProcess.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Labels the simulator stored, in arrival order.
QList<QByteArray> storedLabels(const QString &folder)
{
    // Only files named etiqueta-*.zpl count, sorted by name; a folder that does not exist yet
    // gives an empty list.
    QList<QByteArray> labels;
    const QDir dir(folder);
    for (const QString &name : dir.entryList({QStringLiteral("etiqueta-*.zpl")}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            labels << file.readAll();
    }
    return labels;
}

// The simulator stores a job once the client has closed; wait for the file to appear.
QList<QByteArray> waitForLabels(const QString &folder, int count)
{
    QList<QByteArray> labels;
    // Polls every 20 ms for up to 5 s and returns the last list read, which may be shorter than
    // count; the caller's comparison reports that.
    for (int waited = 0; waited < 5000; waited += 20) {
        labels = storedLabels(folder);
        if (labels.size() >= count)
            break;
        QTest::qWait(20);
    }
    return labels;
}

// Adds numbered fields of about 34 bytes (field 0 is exactly 34) while the label is shorter than
// bytes - 16, then closes it with ^XZ, so the size lands near the requested one rather than on it.
// Each field carries the byte E9, which is é in both Latin-1 and Windows-1252, so the label
// survives fromLatin1 and the default encoding unchanged.
QByteArray bigLabel(int bytes)
{
    QByteArray label("^XA");
    for (int field = 0; label.size() < bytes - 16; ++field)
        label += "^FO10,10^FDcampo " + QByteArray::number(field) + " Pr\xe9 Pesagem^FS\n";
    return label + "^XZ";
}
} // namespace

class TestNetworkPrinting : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void labelArrivesByteForByte_data();
    void labelArrivesByteForByte();
    void unknownNamePrintsOnActiveNetworkPrinter();
    void refusedConnectionIsClearError();
    void cutConnectionIsClearError();
    void nothingListeningIsClearError();

    void serverComposesLabel();
    void serverPrintsOnItsPrinter_data();
    void serverPrintsOnItsPrinter();

private:
    std::unique_ptr<TDataModuleGlobal> module();
    void declarePrinters(const QString &section);
    struct Reply
    {
        // Stays 0 when the request got no HTTP response.
        int status = 0;
        QByteArray body;
    };
    Reply get(int port, const QString &path);

    // Recreated by init for each test, so every test starts with an empty labels folder and its
    // own terminal.ini.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_labels;
    // Jobs that reached the fake system printers; with none installed, network printing must leave
    // it empty.
    QList<FakeSystemPrinters::Job> m_jobs;
};

void TestNetworkPrinting::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_labels = m_dir->filePath(QStringLiteral("etiquetas"));
    m_jobs.clear();
    TerminalSettings::setFilePath(m_dir->filePath(QStringLiteral("terminal.ini")));
}

void TestNetworkPrinting::cleanup() { TerminalSettings::setFilePath({}); }

std::unique_ptr<TDataModuleGlobal> TestNetworkPrinting::module()
{
    // No system printers and no system default: only the network printers written by
    // declarePrinters exist.
    return std::make_unique<TDataModuleGlobal>(std::make_unique<FakeSystemPrinters>(QStringList{}, QString(), &m_jobs));
}

void TestNetworkPrinting::declarePrinters(const QString &section)
{
    QFile file(TerminalSettings::filePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Replaces the whole settings file with a [impressoras] section whose lines map a printer name
    // to host:port.
    file.write("[impressoras]\n" + section.toUtf8());
}

void TestNetworkPrinting::labelArrivesByteForByte_data()
{
    QTest::addColumn<QString>("zpl");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("Windows-1252 label") << QStringLiteral("^XA^FO30,30^FDPré Pesagem Ç 1,250 Kg^FS^XZ\n")
                                        << QByteArray("^XA^FO30,30^FDPr\xe9 Pesagem \xc7 1,250 Kg^FS^XZ\n");
    QTest::newRow("UTF-8 label") << QStringLiteral("^XA^CI28^FO30,30^FDPré Pesagem Ç ✓^FS^XZ\n")
                                 << QByteArray("^XA^CI28^FO30,30^FDPr\xc3\xa9 Pesagem \xc3\x87 \xe2\x9c\x93^FS^XZ\n");
    QTest::newRow("CR LF and control bytes kept")
        << QStringLiteral("^XA\r\n^FD\ttab^FS\r\n^XZ") << QByteArray("^XA\r\n^FD\ttab^FS\r\n^XZ");
    // Latin-1 text, so each byte becomes one character and encodes back to the same byte.
    const QByteArray big = bigLabel(3 * 1024 * 1024);
    QTest::newRow("3 MB label") << QString::fromLatin1(big) << big;
}

void TestNetworkPrinting::labelArrivesByteForByte()
{
    QFETCH(QString, zpl);
    QFETCH(QByteArray, bytes);

    // The simulator stores each label it receives in the folder given by --labels-dir.
    SimProcess sim({QStringLiteral("--labels-dir"), m_labels});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    declarePrinters(QStringLiteral("Zebra Linha 1=127.0.0.1:%1\n").arg(sim.printerPort()));

    module()->DoPrint(QStringLiteral("Zebra Linha 1"), zpl);

    const QList<QByteArray> labels = waitForLabels(m_labels, 1);
    QCOMPARE(labels.size(), 1);
    // Sizes are compared first so a mismatch, even on the 3 MB row, reports two numbers; the byte
    // check uses QVERIFY, which prints no contents.
    QCOMPARE(labels[0].size(), bytes.size());
    QVERIFY(labels[0] == bytes);
    // The label went over the network, never through the system spooler.
    QVERIFY(m_jobs.isEmpty());
}

void TestNetworkPrinting::unknownNamePrintsOnActiveNetworkPrinter()
{
    SimProcess sim({QStringLiteral("--labels-dir"), m_labels});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    // Outra, listed first, points at port 1 and must never be used: the fallback is the printer
    // last named, not the first entry.
    declarePrinters(QStringLiteral("Outra=127.0.0.1:1\nZebra=127.0.0.1:%1\n").arg(sim.printerPort()));

    auto printing = module();
    printing->DoPrint(QStringLiteral("Zebra"), QStringLiteral("^XA^FDprimeira^FS^XZ"));
    // Neither name is declared, so both labels go to Zebra, made active by the previous call.
    printing->DoPrint(QStringLiteral("Não instalada"), QStringLiteral("^XA^FDsegunda^FS^XZ"));
    printing->DoPrint(QString(), QStringLiteral("^XA^FDterceira^FS^XZ"));

    // Three files in print order, one per call.
    QCOMPARE(waitForLabels(m_labels, 3),
             (QList<QByteArray>{"^XA^FDprimeira^FS^XZ", "^XA^FDsegunda^FS^XZ", "^XA^FDterceira^FS^XZ"}));
}

void TestNetworkPrinting::refusedConnectionIsClearError()
{
    SimProcess sim(
        {QStringLiteral("--labels-dir"), m_labels, QStringLiteral("--printer-mode"), QStringLiteral("refuse")});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    declarePrinters(QStringLiteral("Zebra=127.0.0.1:%1\n").arg(sim.printerPort()));

    try {
        module()->DoPrint(QStringLiteral("Zebra"), QStringLiteral("^XA^XZ"));
        QFAIL("a refused connection was reported as printed");
    } catch (const Exception &error) {
        // The message must name the printer, the address and the refusal exactly.
        QCOMPARE(error.Message(),
                 QStringLiteral("Não foi possível conectar à impressora \"Zebra\" em 127.0.0.1:%1: "
                                "conexão recusada.")
                     .arg(sim.printerPort()));
    }
    // A refused connection leaves no label behind.
    QVERIFY(storedLabels(m_labels).isEmpty());
}

void TestNetworkPrinting::cutConnectionIsClearError()
{
    SimProcess sim({QStringLiteral("--labels-dir"), m_labels, QStringLiteral("--printer-mode"), QStringLiteral("cut"),
                    QStringLiteral("--printer-cut-after"), QStringLiteral("1000")});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    declarePrinters(QStringLiteral("Zebra=127.0.0.1:%1\n").arg(sim.printerPort()));

    // Larger than what the two socket buffers can hold, so the reset is seen while sending.
    const QByteArray label = bigLabel(32 * 1024 * 1024);
    try {
        module()->DoPrint(QStringLiteral("Zebra"), QString::fromLatin1(label));
        QFAIL("a cut connection was reported as printed");
    } catch (const Exception &error) {
        // Only the start of the message is checked.
        QVERIFY2(
            error.Message().startsWith(QStringLiteral("A etiqueta não foi enviada inteira à impressora \"Zebra\"")),
            qPrintable(error.Message()));
    }
    // A label cut short is not stored as a label.
    QVERIFY(storedLabels(m_labels).isEmpty());
}

void TestNetworkPrinting::nothingListeningIsClearError()
{
    // Port 1 on loopback: nothing listens there on a test machine.
    declarePrinters(QStringLiteral("Desligada=127.0.0.1:1\n"));
    try {
        module()->DoPrint(QStringLiteral("Desligada"), QStringLiteral("^XA^XZ"));
        QFAIL("printed on a printer that is not there");
    } catch (const Exception &error) {
        // The same wording as a simulator in refuse mode, since both end in a refused connection.
        QCOMPARE(
            error.Message(),
            QStringLiteral("Não foi possível conectar à impressora \"Desligada\" em 127.0.0.1:1: conexão recusada."));
    }
}

// Synchronous GET: a local event loop runs until the reply finishes, with Basic credentials on the
// request. The reply is deleted before the manager that made it goes out of scope.
TestNetworkPrinting::Reply TestNetworkPrinting::get(int port, const QString &path)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/datasnap/rest/%2").arg(port).arg(path)));
    request.setRawHeader("Authorization", "Basic " + QByteArray("DEMO:demo").toBase64());
    QNetworkReply *reply = manager.get(request);
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // The status attribute is empty when no HTTP response arrived, giving 0.
    Reply result{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    delete reply;
    return result;
}

void TestNetworkPrinting::serverComposesLabel()
{
    SimProcess sim({QStringLiteral("--labels-dir"), m_labels});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));

    // The segments after the method are the key, the layout number and the printer; composing only
    // returns the ZPL.
    const Reply composed = get(sim.httpPort(), QStringLiteral("TProducao/ZPLEtiquetaOP/000123/1/Zebra/"));
    QCOMPARE(composed.status, 200);
    QVERIFY2(composed.body.contains("Pr\\u00e9-etiqueta 000123^FS"), composed.body.constData());
    QVERIFY(composed.body.contains("^FD000123^FS"));

    // Layout 999 does not exist, which the server answers with status 500 and a message.
    const Reply missing = get(sim.httpPort(), QStringLiteral("TProducao/ZPLEtiquetaOP/1/999/Zebra/"));
    QCOMPARE(missing.status, 500);
    QVERIFY2(missing.body.contains("Layout de etiqueta 999 n\\u00e3o cadastrado."), missing.body.constData());

    // A key cannot smuggle ZPL commands into the label.
    const Reply injected = get(sim.httpPort(), QStringLiteral("TProducao/ZPLEtiquetaOP/1%5EXZ%7EJA/1/Zebra/"));
    QCOMPARE(injected.status, 200);
    QVERIFY2(injected.body.contains("^FD1XZJA^FS"), injected.body.constData());
    // Composing prints nothing.
    QVERIFY(storedLabels(m_labels).isEmpty());
}

void TestNetworkPrinting::serverPrintsOnItsPrinter_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("printer");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");

    // ZEBRA-SIM is the simulator's own printer; other names are unknown to the server, and refuse
    // mode makes its printer fail the job.
    QTest::newRow("its printer") << "accept"
                                 << "ZEBRA-SIM" << 200 << QByteArray("{\"result\":[]}");
    QTest::newRow("unknown printer") << "accept"
                                     << "Zebra" << 500
                                     << QByteArray("Impressora \\\"Zebra\\\" n\\u00e3o encontrada no servidor.");
    QTest::newRow("refusing printer") << "refuse"
                                      << "ZEBRA-SIM" << 500 << QByteArray("Falha ao imprimir");
}

void TestNetworkPrinting::serverPrintsOnItsPrinter()
{
    QFETCH(QString, mode);
    QFETCH(QString, printer);
    QFETCH(int, status);
    QFETCH(QByteArray, answer);

    SimProcess sim({QStringLiteral("--labels-dir"), m_labels, QStringLiteral("--printer-mode"), mode});
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));

    const Reply reply = get(sim.httpPort(), QStringLiteral("TProducao/DoPrintEtiquetaOP/4512/2/%1/").arg(printer));
    QCOMPARE(reply.status, status);
    QVERIFY2(reply.body.contains(answer), reply.body.constData());

    const QList<QByteArray> labels = storedLabels(m_labels);
    // Only a successful print leaves a stored label.
    QCOMPARE(labels.size(), status == 200 ? 1 : 0);
    if (status == 200)
        QVERIFY(labels[0].startsWith("^XA") && labels[0].contains("^FDOP 4512^FS") &&
                labels[0].contains("Produ\xe7\xe3o"));
}

QTEST_GUILESS_MAIN(TestNetworkPrinting)
#include "tst_network_printing.moc"
