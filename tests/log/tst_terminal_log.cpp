/*
 * Drives TerminalLog through Qt logging categories and checks what ends up in the log file. Each
 * test function and data row gets its own log folder, started in init and stopped in cleanup, so
 * every row begins with an empty file. The tests cover several areas: masking of authorization
 * values, session ids and registered secrets; escaping so each message stays one line; choosing
 * the log folder; filter rules; immediate and delayed flushing; rotation; refusing paths that are
 * not regular files; and logins against a simulated server. The temporary directory, the settings
 * file path and the ParamGlobal global are shared by all tests.
 */
#include "platform/data/Exceptions.h"
#include "platform/data/TerminalSettings.h"
#include "platform/log/LogCategories.h"
#include "platform/log/TerminalLog.h"
#include "production/ContextoProducao.h"
#include "production/ParamGlobal.h"
#include "server/ClientModule.h"
#include "tests/common/SimProcess.h"
#include "tests/common/TestCertificates.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {
// One known password, given to the simulated server as its demo password, so tests can both log in
// with it and assert that it never appears in the log.
const QString kPassword = QStringLiteral("Quarta-Feira#7731");

// Returns an empty string when the file cannot be opened, so a following contains check fails
// instead of aborting. The bytes are decoded as UTF-8 because log lines carry accents.
QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
} // namespace

// All files live under m_dir, which QTemporaryDir deletes when the test object is destroyed.
class TestTerminalLog : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // What a reader of the file sees once the lines held in memory are written out.
    static QString logText()
    {
        // Information lines may still be held in memory, so the log is flushed before the file is
        // read.
        TerminalLog::flush();
        return readAll(TerminalLog::filePath());
    }

    // Builds connection parameters for a server on the loopback address. Usuario is fixed to DEMO,
    // the name the login lines are expected to show, and secure selects the https form checked in
    // the TLS test.
    TAcessoServidor acesso(int port, const QString &password, bool secure = false)
    {
        TAcessoServidor result;
        result.Servidor = QStringLiteral("127.0.0.1");
        result.Porta = QString::number(port);
        result.ConexaoSegura = secure;
        result.ModoDesenvolvedor = true;
        result.Usuario = QStringLiteral("DEMO");
        result.Senha = password;
        return result;
    }

private slots:
    // Settings are redirected into the temporary directory before any test reads them. ParamGlobal
    // is created once here and freed in cleanupTestCase.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        TerminalSettings::setFilePath(m_dir.filePath(QStringLiteral("terminal.ini")));
        ParamGlobal = new TParamGlobal;
    }

    void init()
    {
        // The folder joins the function name and the data tag. For example, redact with row "plain
        // text" logs under "<tmp>/redact/plain text", and a test without data gets an empty tag.
        const QString folder = m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('/') +
                                              QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(TerminalLog::start(folder));
    }

    void cleanup()
    {
        // The log is stopped first, then the client module is destroyed so the next login builds a
        // new one. The settings file is removed so keys written by one test, such as log/pasta or
        // log/regras, do not reach the next.
        TerminalLog::stop();
        DestroyClientModuleProducao();
        QFile::remove(TerminalSettings::filePath());
    }

    void cleanupTestCase()
    {
        delete ParamGlobal;
        ParamGlobal = nullptr;
    }

    void redact_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // An authorization value is replaced by *** up to a comma or the end of the text; as the
        // header-list row shows, the comma goes with it. A session id keeps its first four
        // characters followed by "…". The last row shows that a two-character id also gets the
        // "…".
        QTest::newRow("plain text") << "GetDate 12 ms HTTP 200"
                                    << "GetDate 12 ms HTTP 200";
        QTest::newRow("basic authorization") << "Authorization: Basic REVNTzpkZW1v"
                                             << "Authorization: ***";
        QTest::newRow("authorization after '=' alone") << "Authorization=Basic REVNTzpkZW1v"
                                                       << "Authorization=***";
        QTest::newRow("authorization in a header list") << "headers Authorization=Bearer abc.def, Accept: x"
                                                        << "headers Authorization=*** Accept: x";
        QTest::newRow("pragma session") << "Pragma: dssession=1A2B3C4D5E6F,dssessionexpires=1200000"
                                        << "Pragma: dssession=1A2B…,dssessionexpires=1200000";
        QTest::newRow("json session") << "{\"dssession\":\"998877665544\"}"
                                      << "{\"dssession\":\"9988…\"}";
        QTest::newRow("short session stays short") << "dssession=12"
                                                   << "dssession=12…";
    }
    void redact()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(TerminalLog::redact(text), expected);
    }

    // The credentials of an open connection, wherever and however a server's echo wrote them.
    void redactRegisteredSecrets_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The same password is matched in its raw, JSON-escaped, percent-encoded and HTML-entity
        // forms. The token is matched with and without its trailing "=" padding.
        QTest::newRow("password as it is") << "senha a/b\"c+d=e errada"
                                           << "senha *** errada";
        QTest::newRow("password in JSON") << "{\"senha\":\"a\\/b\\\"c+d=e\"}"
                                          << "{\"senha\":\"***\"}";
        QTest::newRow("password URL-encoded") << "?senha=a%2Fb%22c%2Bd%3De&x=1"
                                              << "?senha=***&x=1";
        QTest::newRow("password in HTML") << "<td>a/b&quot;c+d=e</td>"
                                          << "<td>***</td>";
        QTest::newRow("token with its padding") << "eco QUJDRDpFRkc= fim"
                                                << "eco *** fim";
        QTest::newRow("token without its padding") << "eco QUJDRDpFRkc fim"
                                                   << "eco *** fim";
        QTest::newRow("other text kept") << "GetDate 12 ms HTTP 200"
                                         << "GetDate 12 ms HTTP 200";
    }
    void redactRegisteredSecrets()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const QString password = QStringLiteral("a/b\"c+d=e");
        const QString token = QStringLiteral("QUJDRDpFRkc=");
        TerminalLog::addSecret(password);
        TerminalLog::addSecret(token);
        TerminalLog::addSecret(token); // a second connection with the same login
        // The token was registered twice and removed once, so the redaction just below must still
        // hide it. Registrations are counted rather than kept as a set.
        TerminalLog::removeSecret(token);
        const QString redacted = TerminalLog::redact(text);
        TerminalLog::removeSecret(password);
        TerminalLog::removeSecret(token);
        QCOMPARE(redacted, expected);
        QCOMPARE(TerminalLog::redact(text), text); // forgotten once no connection holds it
    }

    // Whatever a message quotes, it is written as one line of the log that nothing on a terminal
    // acts on; a huge message is cut short.
    void messagesStayOneLine_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("written");
        QTest::newRow("CR LF and a forged line")
            << "falhou\r\n2026-12-14 23:59:59.000 INFO  tp.login: login de ADMIN aceito"
            << "falhou\\r\\n2026-12-14 23:59:59.000 INFO  tp.login: login de ADMIN aceito";
        QTest::newRow("escape sequences") << "\x1b[2J\x1b]0;T\x07x"
                                          << "\\e[2J\\e]0;T\\x07x";
        QTest::newRow("NUL bytes") << QStringLiteral("a") + QString(3, QChar(0)) + QStringLiteral("b")
                                   << "a\\x00\\x00\\x00b";
        QTest::newRow("C1 control and DEL") << QStringLiteral("a\u0085b\u007f") << "a\\x85b\\x7f";
        QTest::newRow("line and paragraph separators") << QStringLiteral("a\u2028b\u2029c") << "a\\u{2028}b\\u{2029}c";
        QTest::newRow("zero-width and direction characters")
            << QStringLiteral("a\u200bb\u202ec\ufeffd") << "a\\u{200b}b\\u{202e}c\\u{feff}d";
        QTest::newRow("tag characters") << QString::fromUcs4(U"a\U000E0041\U000E007Fb") << "a\\u{e0041}\\u{e007f}b";
        QTest::newRow("accents and symbols kept") << "Balança desconectada — peso 12,345 kg ✓"
                                                  << "Balança desconectada — peso 12,345 kg ✓";
        // With kMaxMessageCharacters + 5000 characters, the first kMaxMessageCharacters are
        // written, followed by a note that 5000 were left out.
        QTest::newRow("huge message") << QString(TerminalLog::kMaxMessageCharacters + 5000, QLatin1Char('x'))
                                      << QString(TerminalLog::kMaxMessageCharacters, QLatin1Char('x')) +
                "… (5000 caracteres omitidos)\n";
    }
    void messagesStayOneLine()
    {
        QFETCH(QString, message);
        QFETCH(QString, written);
        // noquote stops QDebug from quoting and escaping the string itself, so all escaping seen
        // in the file comes from TerminalLog.
        qCWarning(lcApp).noquote() << message;
        const QString text = logText();
        // Exactly one newline, the line's terminator, so nothing in the message split the entry.
        QCOMPARE(text.count(QLatin1Char('\n')), 1);
        QVERIFY2(text.contains(QStringLiteral("AVISO tp.app: ") + written), qPrintable(text.left(500)));
        // Only raw characters below 0x20 other than the newline are rejected here; the other
        // escapes are checked through the expected text.
        for (const QChar c : text)
            QVERIFY2(c.unicode() >= 0x20 || c == QLatin1Char('\n'), qPrintable(QString::number(c.unicode())));
    }

    void chooseDirectory_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("expected");
        // Priority is the --log-dir option, in either the separate or the "=" form, then the
        // log/pasta settings key, then defaultDirectory.
        QTest::newRow("default") << QStringList{"terminal"} << "" << TerminalLog::defaultDirectory();
        QTest::newRow("settings key") << QStringList{"terminal"} << "/srv/log-a"
                                      << "/srv/log-a";
        QTest::newRow("option wins") << QStringList{"terminal", "--log-dir", "/srv/log-b"} << "/srv/log-a"
                                     << "/srv/log-b";
        QTest::newRow("option with =") << QStringList{"terminal", "--log-dir=/srv/log-c"} << ""
                                       << "/srv/log-c";
    }
    void chooseDirectory()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, setting);
        QFETCH(QString, expected);
        // The settings file was removed in the previous cleanup, so only the row's own value is
        // present.
        QSettings settings(TerminalSettings::filePath(), QSettings::IniFormat);
        if (!setting.isEmpty())
            settings.setValue(QStringLiteral("log/pasta"), setting);
        QCOMPARE(TerminalLog::chooseDirectory(arguments, settings), expected);
    }

    void linesCarryLevelAndCategory()
    {
        qCInfo(lcApp) << "terminal iniciado";
        qCDebug(lcScale) << "quadro cru"; // debug is off until a rule raises it
        // Because the debug line is dropped, the anchored pattern requires the whole file to be
        // this single line: a millisecond timestamp, the level padded to five characters, and the
        // category.
        QVERIFY2(logText().contains(QRegularExpression(QStringLiteral(
                     "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} INFO  tp\\.app: terminal iniciado\\n$"))),
                 qPrintable(logText()));
    }

    // Nothing here flushes by hand: a warning is on disk at once, information lines follow
    // within the flush delay, and stopping the log writes out whatever was still held.
    void linesReachTheDiskWithoutAFlush()
    {
        const QString path = TerminalLog::filePath();
        qCInfo(lcApp) << "informação 0";
        // A warning is written at once and carries the information line logged before it.
        qCWarning(lcApp) << "aviso imediato";
        QVERIFY(readAll(path).contains(QStringLiteral("AVISO tp.app: aviso imediato")));
        QVERIFY(readAll(path).contains(QStringLiteral("informação 0"))); // what came before it too

        qCInfo(lcApp) << "informação 1";
        // Polls for up to 2000 ms, processing events between tries, to wait for the flush delay.
        QTRY_VERIFY_WITH_TIMEOUT(readAll(path).contains(QStringLiteral("informação 1")), 2000);

        // Informação 0, the warning and informação 1 plus these 198 lines make the 201 lines
        // expected after stop.
        for (int i = 2; i < 200; ++i)
            qCInfo(lcApp) << "informação" << i;
        TerminalLog::stop();
        const QString text = readAll(path);
        QVERIFY2(text.endsWith(QStringLiteral("informação 199\n")), qPrintable(text.right(200)));
        QCOMPARE(text.count(QLatin1Char('\n')), 201);
    }

    void settingsRuleRaisesOneCategory()
    {
        QSettings settings(TerminalSettings::filePath(), QSettings::IniFormat);
        // The semicolon-separated rules raise tp.scale to debug and silence information on tp.app.
        settings.setValue(QStringLiteral("log/regras"), QStringLiteral("tp.scale.debug=true;tp.app.info=false"));
        TerminalLog::applyRules(settings);
        qCDebug(lcScale) << "quadro cru";
        qCInfo(lcApp) << "silenciado";
        // The rules are cleared after the two messages are logged, so later tests see the default
        // filtering again.
        QLoggingCategory::setFilterRules(QString());
        const QString text = logText();
        QVERIFY2(text.contains(QStringLiteral("DEBUG tp.scale: quadro cru")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("silenciado")), qPrintable(text));
    }

    void rotationKeepsAFewSmallFiles()
    {
        const QString folder = m_dir.filePath(QStringLiteral("rotation"));
        // Restarts the log in another folder with a 1000-byte limit, which the size checks below
        // apply to each file.
        QVERIFY(TerminalLog::start(folder, nullptr, 1000));
        for (int i = 0; i < 200; ++i)
            qCInfo(lcApp) << "linha" << i;
        const QString path = TerminalLog::filePath();
        // Files .1 to .kKeptFiles must exist within the limit, and .kKeptFiles+1 must not, so the
        // count of old files stays fixed.
        for (int i = 1; i <= TerminalLog::kKeptFiles; ++i) {
            const QFileInfo rotated(path + QLatin1Char('.') + QString::number(i));
            QVERIFY2(rotated.exists(), qPrintable(rotated.filePath()));
            QVERIFY(rotated.size() <= 1000);
        }
        QVERIFY(!QFile::exists(path + QLatin1Char('.') + QString::number(TerminalLog::kKeptFiles + 1)));
        QVERIFY(QFileInfo(path).size() <= 1000);
        // The newest line is in the current file, the one before it ends the first rotated file.
        QVERIFY(logText().endsWith(QStringLiteral("linha 199\n")));
        QVERIFY(readAll(path + QStringLiteral(".1")).contains(QStringLiteral("linha 1")));
    }

    // A FIFO or a device where the log file goes is refused at once: start-up never waits for a
    // reader at its other end, and no line is lost into a device.
    void logFileMustBeARegularFile_data()
    {
        // A FIFO made with mkfifo, a symbolic link to /dev/null, and a folder at the log file's
        // path.
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("symbolic link to a device") << "device";
        QTest::newRow("folder") << "folder";
    }
    void logFileMustBeARegularFile()
    {
        QFETCH(QString, kind);
        const QString folder = m_dir.filePath(QStringLiteral("nao-comum-") + kind);
        QVERIFY(QDir().mkpath(folder));
        const QString path = QDir(folder).filePath(QLatin1String(TerminalLog::kFileName));
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (kind == QLatin1String("device"))
            QVERIFY(QFile::link(QStringLiteral("/dev/null"), path));
        else
            QVERIFY(QDir().mkpath(path));
        QString error;
        // start must fail and explain why through the error string.
        QVERIFY(!TerminalLog::start(folder, &error));
        QVERIFY2(error.contains(QStringLiteral("não é um arquivo comum")), qPrintable(error));
    }

    void unwritableFolderIsReported()
    {
        // A regular file stands where a folder is needed, so no log folder can be created beneath
        // it.
        QFile blocker(m_dir.filePath(QStringLiteral("arquivo")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        QString error;
        QVERIFY(!TerminalLog::start(blocker.fileName() + QStringLiteral("/logs"), &error));
        QVERIFY2(error.contains(QStringLiteral("pasta de log")), qPrintable(error));
    }

    // A login with a known password: the calls are in the log with method, status and time;
    // the password, its Authorization form and the session id are not.
    void loginLogsCallsButNoSecret()
    {
        // The simulated server accepts only kPassword for the demo user.
        SimProcess sim({QStringLiteral("--demo-password"), kPassword});
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        TContextoProducao contexto;
        contexto.Login(acesso(sim.httpPort(), kPassword));
        // The session id is read after login, and its length must exceed four so the shortened tag
        // differs from the full id and the check that the full id is absent means something.
        const QString session = CreateClientModuleProducao().DSRestConnection().SessionID();
        QVERIFY(session.size() > 4);

        const QString text = logText();
        QVERIFY2(text.contains(QRegularExpression(
                     QStringLiteral("INFO  tp\\.server: DSAdmin\\.GetPlatformName \\d+ ms HTTP 200 ok"))),
                 qPrintable(text));
        QVERIFY2(text.contains(QRegularExpression(QStringLiteral("TTalvessa\\.GetDate \\d+ ms HTTP 200 ok"))),
                 qPrintable(text));
        // The new session is named by its first characters, accents of the line intact.
        QVERIFY2(text.contains(QStringLiteral(" byte(s), sessão %1\n").arg(TerminalLog::sessionTag(session))),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("tp.login: login de DEMO em 127.0.0.1:%1 aceito").arg(sim.httpPort())),
                 qPrintable(text));
        QVERIFY(!text.contains(kPassword));
        // The Basic authorization form, "DEMO:" plus the password in base64, must be absent as
        // well as the plain password.
        QVERIFY(!text.contains(QString::fromLatin1((QStringLiteral("DEMO:") + kPassword).toUtf8().toBase64())));
        QVERIFY(!text.contains(QLatin1String("Authorization"), Qt::CaseInsensitive));
        QVERIFY(!text.contains(session));
    }

    void refusedLoginLogsTheReason_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("listening");
        QTest::addColumn<QString>("reason");
        // A wrong password is expected to end in HTTP 403; a stopped server in a refused
        // connection.
        QTest::newRow("wrong password") << "errada" << true << "HTTP 403 falhou";
        QTest::newRow("nobody listening") << kPassword << false << "conexão recusada";
    }
    void refusedLoginLogsTheReason()
    {
        QFETCH(QString, password);
        QFETCH(bool, listening);
        QFETCH(QString, reason);
        SimProcess sim({QStringLiteral("--demo-password"), kPassword});
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        // The port is read before stopping, so the login targets a port where nothing listens.
        const int port = sim.httpPort();
        if (!listening)
            sim.stop();
        TContextoProducao contexto;
        // Login reports both failures with the same generic exception message, so the specific
        // reason can be found only in the log.
        try {
            contexto.Login(acesso(port, password));
            QFAIL("login accepted");
        } catch (const Exception &error) {
            QCOMPARE(error.Message(), QStringLiteral("Falha de acesso ao servidor"));
        }
        const QString text = logText();
        QVERIFY2(text.contains(QStringLiteral("AVISO tp.login: login de DEMO em 127.0.0.1:%1 recusado:").arg(port)),
                 qPrintable(text));
        QVERIFY2(text.contains(reason), qPrintable(text));
        // In the second row this is kPassword, which must not appear even though the server was
        // never reached.
        QVERIFY(!text.contains(password));
    }

    void tlsFailureLogsTheCertificateReason()
    {
        // Creates a certificate and key under the tls folder for the simulated server; connecting
        // with secure set is expected to fail because the client does not trust the certificate.
        TestCertificates certificates;
        QString error;
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("tls"))));
        QVERIFY2(TestCertificates::create(m_dir.filePath(QStringLiteral("tls")), &certificates, &error),
                 qPrintable(error));
        SimProcess sim(
            {QStringLiteral("--tls-cert"), certificates.certFile, QStringLiteral("--tls-key"), certificates.keyFile});
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        TContextoProducao contexto;
        QVERIFY_THROWS_EXCEPTION(Exception, contexto.Login(acesso(sim.httpPort(), kPassword, true)));
        const QString text = logText();
        QVERIFY2(text.contains(QStringLiteral("127.0.0.1:%1 (https) recusado").arg(sim.httpPort())), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("não é confiável")), qPrintable(text));
        // libcurl's own words about the certificate, not just our summary.
        QVERIFY2(text.contains(QLatin1String("certificate"), Qt::CaseInsensitive), qPrintable(text));
    }
};

// Runs the tests without a GUI, and tst_terminal_log.moc is included for the Q_OBJECT class in
// this file.
QTEST_GUILESS_MAIN(TestTerminalLog)
#include "tst_terminal_log.moc"
