/*
 * Pins the saved-state record of the production form to hand-written fixture files, and checks how
 * TProducaoSavedState, TStateWriter/TStateReader and TSavedStateFile handle good, damaged and
 * hostile input. Writing must match the fixtures byte for byte, and reading them back must give
 * the same fields. Strings carry a variable-length prefix and doubles take eight bytes. A damaged
 * read returns Damaged and keeps each field read before the damage, while later fields keep the
 * values the state held beforehand. The file tests check the name, replacement on save, and that
 * saving or loading leaves links, FIFOs, devices and folders alone without blocking.
 */
#include "app/forms/SavedState.h"
#include "platform/data/Exceptions.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

namespace {
// Reads a fixture from the forms folder under TP_TEST_DATA_DIR. A missing one aborts the whole run
// through qFatal rather than failing one test, since no comparison means anything without it.
QByteArray fixture(const char *name)
{
    QFile file(QStringLiteral(TP_TEST_DATA_DIR "/forms/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return file.readAll();
}

// The fields a terminal holds after logging in. after-login.state is their hand-written encoding,
// so each field set here must agree with that file, and fields left unset keep the struct's
// defaults.
TProducaoSavedState afterLogin()
{
    TProducaoSavedState state;
    state.Servidor = QStringLiteral("srv-planta");
    state.Porta = QStringLiteral("8184");
    state.ConexaoSegura = false;
    state.ModoDesenvolvedor = true;
    state.Usuario = QStringLiteral("DEMO");
    state.Empresa = QStringLiteral("1");
    state.IDLinhaProducao = 12;
    state.IDProcesso = 3;
    state.ImpressoraPallet = QStringLiteral("ZEBRA-DESOSSA1");
    return state;
}

// Values a window holds before reading: they must survive a damaged record.
TProducaoSavedState defaults()
{
    // Each value set here differs from afterLogin(), so a comparison shows which fields a read
    // overwrote and which it left alone.
    TProducaoSavedState state;
    state.Servidor = QStringLiteral("antes");
    state.Porta = QStringLiteral("1");
    state.IDLinhaProducao = 99;
    state.IDProcesso = 98;
    state.ImpressoraPallet = QStringLiteral("antiga");
    return state;
}
} // namespace

// Registers the struct with Qt's meta-type system, which QTest::addColumn needs before it can hold
// the struct in a data column.
Q_DECLARE_METATYPE(TProducaoSavedState)

class TestSavedState : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void writesTheHandWrittenRecords()
    {
        // Only the connection fields are set. The non-ASCII user name checks that the string bytes
        // and their length prefix agree with the fixture.
        TProducaoSavedState firstRun;
        firstRun.Servidor = QStringLiteral("127.0.0.1");
        firstRun.Porta = QStringLiteral("8184");
        firstRun.ConexaoSegura = true;
        firstRun.Usuario = QStringLiteral("JOÃO");
        QCOMPARE(firstRun.Write(), fixture("first-run.state"));
        QCOMPARE(afterLogin().Write(), fixture("after-login.state"));
    }

    void readsTheHandWrittenRecord()
    {
        TProducaoSavedState state = defaults();
        // Reading starts from the defaults, so Complete plus the equality below proves that every
        // field came from the file.
        QCOMPARE(state.Read(fixture("after-login.state")), TProducaoSavedState::ReadResult::Complete);
        QCOMPARE(state, afterLogin());
    }

    void stringLengths_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<QByteArray>("prefix");
        // The prefix stores the length in seven-bit groups, lowest first, with each byte's high
        // bit set while another group follows. 128 gives 0x80 then 0x01, and 300 (0x12C) gives
        // 0x2C with the high bit set, 0xac, then 0x02.
        QTest::newRow("empty") << 0 << QByteArray::fromHex("00");
        QTest::newRow("largest one-byte length") << 127 << QByteArray::fromHex("7f");
        QTest::newRow("smallest two-byte length") << 128 << QByteArray::fromHex("8001");
        QTest::newRow("300") << 300 << QByteArray::fromHex("ac02");
        // 16384 is 2^14, the first length that needs three groups: two empty groups marked 0x80,
        // then a final 0x01.
        QTest::newRow("three bytes") << 16384 << QByteArray::fromHex("808001");
    }
    void stringLengths()
    {
        QFETCH(int, length);
        QFETCH(QByteArray, prefix);
        const QString text(length, QLatin1Char('x'));
        TStateWriter writer;
        writer.WriteString(text);
        QCOMPARE(writer.Bytes(), prefix + QByteArray(length, 'x'));
        TStateReader reader(writer.Bytes());
        QCOMPARE(reader.ReadString(), text);
        // The reader must consume exactly the prefix and the text and leave nothing behind.
        QVERIFY(reader.AtEnd());
    }

    void doublesRoundTrip_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("bytes");
        // Doubles are IEEE 754 binary64 stored low byte first. 12.0 is 0x4028000000000000, so its
        // bytes end in 28 40, and -0.5 is 0xBFE0000000000000, so its bytes end in e0 bf.
        QTest::newRow("zero") << 0.0 << QByteArray::fromHex("0000000000000000");
        QTest::newRow("twelve") << 12.0 << QByteArray::fromHex("0000000000002840");
        QTest::newRow("large id") << 123456789012.0 << QByteArray::fromHex("0000141a99be3c42");
        QTest::newRow("negative fraction") << -0.5 << QByteArray::fromHex("000000000000e0bf");
    }
    void doublesRoundTrip()
    {
        QFETCH(double, value);
        QFETCH(QByteArray, bytes);
        TStateWriter writer;
        writer.WriteDouble(value);
        QCOMPARE(writer.Bytes(), bytes);
        TStateReader reader(bytes);
        // Exact equality is sound here because the eight bytes carry the value's full bit pattern.
        QCOMPARE(reader.ReadDouble(), value);
    }

    void damagedRecordsKeepWhatWasRead_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<TProducaoSavedState>("expected");

        TProducaoSavedState truncated = afterLogin();
        // The truncated fixture is cut inside the process id. Every field before the cut comes
        // from afterLogin(), while the process and the printer keep their prior values.
        truncated.IDProcesso = defaults().IDProcesso;
        truncated.ImpressoraPallet = defaults().ImpressoraPallet;
        QTest::newRow("cut inside the process") << fixture("truncated.state") << truncated;
        // In both of these rows no field changes. A length that runs past the data, or one that
        // never ends, is damage and not a field.
        QTest::newRow("length past the end") << fixture("length-past-end.state") << defaults();
        QTest::newRow("endless length") << fixture("endless-length.state") << defaults();

        TProducaoSavedState oneField = defaults();
        oneField.Servidor = QStringLiteral("srv-planta");
        // Eleven bytes are the one-byte length prefix plus the ten characters of srv-planta. The
        // server is therefore read whole, and the next field finds no data.
        QTest::newRow("only the server") << fixture("after-login.state").left(11) << oneField;
    }
    void damagedRecordsKeepWhatWasRead()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(TProducaoSavedState, expected);
        TProducaoSavedState state = defaults();
        // Every row must return Damaged rather than throw, and the whole state is compared
        // afterwards.
        QCOMPARE(state.Read(bytes), TProducaoSavedState::ReadResult::Damaged);
        QCOMPARE(state, expected);
    }

    void emptyRecordIsAFirstRun()
    {
        TProducaoSavedState state = defaults();
        // No bytes at all counts as a first run, which is distinct from Damaged and changes
        // nothing.
        QCOMPARE(state.Read(QByteArray()), TProducaoSavedState::ReadResult::Empty);
        QCOMPARE(state, defaults());
    }

    void readerRefusesTruncatedPrimitives()
    {
        // Two bytes are too few for an eight-byte double, and an empty buffer has no byte for a
        // boolean. At this level the shortage throws instead of returning a result.
        TStateReader reader(QByteArray::fromHex("0000"));
        QVERIFY_THROWS_EXCEPTION(Exception, reader.ReadDouble());
        TStateReader empty{QByteArray()};
        QVERIFY_THROWS_EXCEPTION(Exception, empty.ReadBoolean());
    }

    void fileNameAndReplacement()
    {
        QCOMPARE(TSavedStateFile::FileName(QStringLiteral("terminal-producao")),
                 QStringLiteral("~terminal-producao_FM_TFormProducao_FormProducao.TMP"));

        QTemporaryDir dir;
        const TSavedStateFile file(dir.filePath(TSavedStateFile::FileName(QStringLiteral("x"))));
        // A missing file loads as an empty array, which Read takes as a first run.
        QCOMPARE(file.Load(), QByteArray());
        QVERIFY(file.Save(fixture("after-login.state")));
        // Saving twice checks that an existing file is replaced, not appended to or kept.
        QVERIFY(file.Save(fixture("first-run.state")));
        QCOMPARE(file.Load(), fixture("first-run.state"));
    }

    // Saving replaces only a regular file of ours: a link (to a FIFO, to a file outside the
    // folder), a FIFO or a folder at the path stays as it was, the write is refused and logged,
    // and no temporary file is left behind.
    void savingReplacesOnlyARegularFileOfOurs_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("link to a FIFO") << "link-fifo";
        QTest::newRow("link to a file outside the folder") << "link-outside";
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("directory") << "directory";
    }

    void savingReplacesOnlyARegularFileOfOurs()
    {
        QFETCH(QString, kind);
        // The link targets live in a separate temporary folder, so a link placed in the state
        // folder points outside it.
        QTemporaryDir outside;
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("state.TMP"));
        const QString fifo = outside.filePath(QStringLiteral("fifo"));
        const QString elsewhere = outside.filePath(QStringLiteral("passwd"));
        const QByteArray elsewhereBytes("root:x:0:0::/root:/bin/sh\n");
        {
            QFile file(elsewhere);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(elsewhereBytes);
        }
        // The FIFO is made for every row. The check further down proves it is still a FIFO after
        // the refused save.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        if (kind == QLatin1String("link-fifo"))
            QVERIFY(QFile::link(fifo, path));
        else if (kind == QLatin1String("link-outside"))
            QVERIFY(QFile::link(elsewhere, path));
        else if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else
            QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("state.TMP")));
        struct stat before
        {
        };
        // lstat examines the path itself, not what a link points to, so the inode and mode record
        // the link, FIFO or folder exactly as it stands.
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &before), 0);

        // The refusal must be logged as a warning naming the path. ignoreMessage also fails the
        // test if that warning never arrives.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Estado salvo não gravado: .*state\\.TMP")));
        QVERIFY(!TSavedStateFile(path).Save(fixture("after-login.state")));

        struct stat after
        {
        };
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &after), 0);
        // An unchanged inode and mode show the entry was neither replaced by a rename nor turned
        // into something else.
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_mode, before.st_mode);
        struct stat fifoStatus
        {
        };
        QCOMPARE(::stat(QFile::encodeName(fifo).constData(), &fifoStatus), 0);
        QVERIFY(S_ISFIFO(fifoStatus.st_mode));
        QFile file(elsewhere);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), elsewhereBytes);
        // QDir::System makes the listing include FIFOs and links, so a leftover temporary file of
        // any kind would show up as a second entry.
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                 QStringList{QStringLiteral("state.TMP")});
    }

    // Anything but a regular file of a record's size is no saved state, and reading it never
    // blocks start-up (a FIFO with no writer would hold open() forever).
    void onlyARegularFileOfRecordSizeIsRead_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("link to a FIFO") << "link";
        QTest::newRow("device") << "device";
        QTest::newRow("directory") << "directory";
        QTest::newRow("oversized file") << "oversized";
    }

    void onlyARegularFileOfRecordSizeIsRead()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QString path = dir.filePath(QStringLiteral("state.TMP"));
        const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("fifo")));
        if (kind == QLatin1String("fifo") || kind == QLatin1String("link"))
            QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        if (kind == QLatin1String("fifo"))
            path = QString::fromLocal8Bit(fifo);
        else if (kind == QLatin1String("link"))
            QVERIFY(QFile::link(QString::fromLocal8Bit(fifo), path));
        else if (kind == QLatin1String("device"))
            path = QStringLiteral("/dev/zero");
        else if (kind == QLatin1String("directory"))
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("state.TMP")));
        else {
            QFile big(path);
            QVERIFY(big.open(QIODevice::WriteOnly));
            big.write(fixture("after-login.state"));
            // 64 KiB of padding after a valid record makes the file larger than a record. Load
            // must then return nothing, not the valid start.
            big.write(QByteArray(64 * 1024, 'x'));
        }

        const TSavedStateFile file(path);
        // Loading runs on another thread so that a blocking open() can be noticed; three seconds
        // is the test's limit.
        auto loaded = std::async(std::launch::async, [&file] { return file.Load(); });
        if (loaded.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
            // Release the blocked reader before failing, so the test ends.
            ::close(::open(fifo.constData(), O_WRONLY | O_NONBLOCK));
            loaded.wait();
            QFAIL("reading the saved state blocked");
        }
        // Every kind must load as an empty array, the same as a missing file.
        QCOMPARE(loaded.get(), QByteArray());
    }
};

// QTEST_GUILESS_MAIN builds a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestSavedState)
#include "tst_savedstate.moc"
