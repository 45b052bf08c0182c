// Labels through a real CUPS scheduler: a private cupsd on a local socket with raw queues whose
// backend appends every job to a file. Skipped when the CUPS scheduler is not installed.

#include "platform/data/Exceptions.h"
#include "platform/data/TerminalSettings.h"
#include "printing/DataModuleGlobal.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Searched when the PATH lookup finds nothing, because the scheduler and lpadmin may sit in sbin
// folders that a user's PATH leaves out.
const QStringList kSbinPaths = {"/usr/sbin", "/sbin", "/usr/local/sbin", "/usr/bin"};

QString findProgram(const QString &name)
{
    const QString found = QStandardPaths::findExecutable(name);
    return found.isEmpty() ? QStandardPaths::findExecutable(name, kSbinPaths) : found;
}

// Polls every 50 ms for up to 10 s, since the scheduler runs the backend after DoPrint returns. It
// returns the last contents read, so a timeout shows up as a short or empty result in the caller's
// comparison.
QByteArray waitForFile(const QString &path, qsizetype size)
{
    QByteArray contents;
    for (int waited = 0; waited < 10000; waited += 50) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            contents = file.readAll();
        if (contents.size() >= size)
            break;
        QTest::qWait(50);
    }
    return contents;
}
} // namespace

class TestCupsPrinting : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void listsQueues();
    void labelReachesQueueByteForByte_data();
    void labelReachesQueueByteForByte();
    void unknownNamePrintsOnDefault();
    void queueRefusingJobsIsClearError();

private:
    bool writeFile(const QString &name, const QByteArray &contents);
    bool lpadmin(const QStringList &arguments);
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Root of the private scheduler: configuration, spool, logs, socket and the capture files all
    // live here.
    QTemporaryDir m_dir;
    QProcess m_cupsd;
    QString m_lpadmin;
    // Built only after CUPS_SERVER points at the private socket, and reset before the scheduler is
    // stopped.
    std::unique_ptr<TDataModuleGlobal> m_printing;
};

bool TestCupsPrinting::writeFile(const QString &name, const QByteArray &contents)
{
    QFile file(path(name));
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

bool TestCupsPrinting::lpadmin(const QStringList &arguments)
{
    QProcess process;
    process.start(m_lpadmin, arguments);
    // Succeeds only if lpadmin finishes within 10 s with a normal exit and code 0.
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void TestCupsPrinting::initTestCase()
{
    const QString cupsd = findProgram(QStringLiteral("cupsd"));
    m_lpadmin = findProgram(QStringLiteral("lpadmin"));
    // Missing tools skip the whole test case instead of failing it.
    if (cupsd.isEmpty() || m_lpadmin.isEmpty())
        QSKIP("CUPS scheduler not installed (packages cups-daemon and cups-client)");
    QVERIFY(m_dir.isValid());

    const QByteArray root = m_dir.path().toLocal8Bit();
    for (const char *folder : {"cache", "state", "spool", "tmp", "log", "bin/backend"})
        QVERIFY(QDir().mkpath(path(QString::fromLatin1(folder))));
    // The scheduler runs its helpers from ServerBin: the system's, with our capture backend.
    QVERIFY(QFile::link(QStringLiteral("/usr/lib/cups/daemon"), path(QStringLiteral("bin/daemon"))));
    const QString backend = path(QStringLiteral("bin/backend/zplfile"));
    QVERIFY(QFile::copy(QStringLiteral(TP_TEST_DATA_DIR "/printing/cups/zplfile"), backend));
    // Owner-only permissions that include execute, so the scheduler can run the copied backend.
    QFile::setPermissions(backend, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // The scheduler listens only on a socket inside the temporary folder, apart from the machine's
    // own CUPS. Neither block has a deny rule, so requests from the test's lpadmin and prints are
    // let through.
    QVERIFY(writeFile(QStringLiteral("cupsd.conf"),
                      "Listen " + root +
                          "/cups.sock\nLogLevel info\nBrowsing No\n"
                          "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                          "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n"));
    // Every path the scheduler writes to lies under the temporary folder; only DataDir is the
    // system's.
    QVERIFY(writeFile(QStringLiteral("cups-files.conf"),
                      "ServerRoot " + root + "\nCacheDir " + root + "/cache\nStateDir " + root +
                          "/state\n"
                          "RequestRoot " +
                          root + "/spool\nTempDir " + root + "/tmp\nErrorLog " + root +
                          "/log/error_log\n"
                          "AccessLog " +
                          root + "/log/access_log\nPageLog " + root +
                          "/log/page_log\n"
                          "DataDir /usr/share/cups\nServerBin " +
                          root + "/bin\n"));

    // libcups (and Qt's printer information over it) read the server once, at first use.
    qputenv("CUPS_SERVER", root + "/cups.sock");
    // Merged output, so the skip message below can quote what cupsd wrote on stderr.
    m_cupsd.setProcessChannelMode(QProcess::MergedChannels);
    // -f keeps cupsd in the foreground as a child of this QProcess, so cleanupTestCase can stop
    // it; -c and -s name the two files just written.
    m_cupsd.start(cupsd,
                  {QStringLiteral("-f"), QStringLiteral("-c"), path(QStringLiteral("cupsd.conf")), QStringLiteral("-s"),
                   path(QStringLiteral("cups-files.conf"))});
    // The socket file appears once the scheduler is listening; this waits up to 5 s for it.
    for (int waited = 0; waited < 5000 && !QFile::exists(path(QStringLiteral("cups.sock"))); waited += 50)
        QTest::qWait(50);
    if (!QFile::exists(path(QStringLiteral("cups.sock"))))
        QSKIP(qPrintable(
            QStringLiteral("private CUPS scheduler did not start: %1").arg(QString::fromLocal8Bit(m_cupsd.readAll()))));

    // "Zebra_L1" and "Zebra_L2" accept raw jobs; "Parada" exists but refuses them.
    QVERIFY(lpadmin({"-p", "Zebra_L1", "-v", "zplfile:" + path("l1.out"), "-E"}));
    QVERIFY(lpadmin({"-p", "Zebra_L2", "-v", "zplfile:" + path("l2.out"), "-E"}));
    QVERIFY(lpadmin({"-p", "Parada", "-v", "zplfile:" + path("parada.out")}));
    // The default queue writes l2.out, which unknownNamePrintsOnDefault reads.
    QVERIFY(lpadmin({"-d", "Zebra_L2"}));

    // No terminal.ini is written there, so the module sees only the CUPS queues.
    TerminalSettings::setFilePath(path(QStringLiteral("terminal.ini")));
    m_printing = std::make_unique<TDataModuleGlobal>();
}

void TestCupsPrinting::cleanupTestCase()
{
    m_printing.reset();
    TerminalSettings::setFilePath({});
    // Asks the scheduler to stop, and kills it if it has not exited after 5 s.
    if (m_cupsd.state() != QProcess::NotRunning) {
        m_cupsd.terminate();
        if (!m_cupsd.waitForFinished(5000))
            m_cupsd.kill();
    }
}

void TestCupsPrinting::listsQueues()
{
    // Each name ends in CRLF, so splitting leaves one empty last element. The rest is sorted so
    // the check does not depend on the scheduler's order.
    QStringList names = m_printing->GetPrinters().split(QStringLiteral("\r\n"));
    QCOMPARE(names.takeLast(), QString());
    names.sort();
    QCOMPARE(names, (QStringList{"Parada", "Zebra_L1", "Zebra_L2"}));
}

void TestCupsPrinting::labelReachesQueueByteForByte_data()
{
    QTest::addColumn<QString>("zpl");
    QTest::addColumn<QByteArray>("bytes");

    // Without ^CI the label goes out in the terminal's default Windows-1252 (é as E9); after ^CI28
    // it goes out as UTF-8 (é as C3 A9).
    QTest::newRow("Windows-1252") << QStringLiteral("^XA^FDPré Pesagem Ç^FS^XZ\n")
                                  << QByteArray("^XA^FDPr\xe9 Pesagem \xc7^FS^XZ\n");
    QTest::newRow("UTF-8") << QStringLiteral("^XA^CI28^FDPré Pesagem Ç^FS^XZ\n")
                           << QByteArray("^XA^CI28^FDPr\xc3\xa9 Pesagem \xc3\x87^FS^XZ\n");
}

void TestCupsPrinting::labelReachesQueueByteForByte()
{
    QFETCH(QString, zpl);
    QFETCH(QByteArray, bytes);

    // The backend appends, so the previous row's output is removed; otherwise the UTF-8 row would
    // find the Windows-1252 bytes ahead of its own.
    QFile::remove(path(QStringLiteral("l1.out")));
    m_printing->DoPrint(QStringLiteral("Zebra_L1"), zpl);
    QCOMPARE(waitForFile(path(QStringLiteral("l1.out")), bytes.size()), bytes);
}

void TestCupsPrinting::unknownNamePrintsOnDefault()
{
    // A fresh module has no active printer yet: the system's default gets the label.
    TDataModuleGlobal printing;
    const QByteArray label("^XA^FDpadrao^FS^XZ");
    printing.DoPrint(QStringLiteral("Removida"), QString::fromLatin1(label));
    // The capture file of Zebra_L2, the default set in initTestCase.
    QCOMPARE(waitForFile(path(QStringLiteral("l2.out")), label.size()), label);
}

void TestCupsPrinting::queueRefusingJobsIsClearError()
{
    try {
        // Parada was never enabled, so CUPS refuses the job.
        m_printing->DoPrint(QStringLiteral("Parada"), QStringLiteral("^XA^XZ"));
        QFAIL("a queue that refuses jobs was reported as printed");
    } catch (const Exception &error) {
        QVERIFY2(error.Message().startsWith(QStringLiteral("A impressora \"Parada\" recusou a etiqueta")),
                 qPrintable(error.Message()));
    }
    // The refused job never reached the backend.
    QVERIFY(!QFile::exists(path(QStringLiteral("parada.out"))));
}

QTEST_GUILESS_MAIN(TestCupsPrinting)
#include "tst_cups_printing.moc"
