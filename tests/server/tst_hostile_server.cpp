// A hostile or broken server against the client: what it answers may not forge lines in the
// log, leak the login's credentials into the log or tp-cli's output, garble a terminal, flood
// either with a huge text, or be reported as something it is not. The server is a real peer: a
// socket answering raw bytes that no regular HTTP server would send.

#include "platform/data/Exceptions.h"
#include "platform/data/TerminalSettings.h"
#include "platform/log/TerminalLog.h"
#include "server/ClientModule.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace {
// Its Basic token holds both '/' and '+', which a JSON or URL echo writes otherwise.
const QString kPassword = QStringLiteral("pa??w>rd~~");
const QString kToken = QStringLiteral("REVNTzpwYT8/dz5yZH5+");

// Answers every connection with the same bytes, whatever was asked, until destroyed.
class RawAnswerServer
{
public:
    explicit RawAnswerServer(QByteArray answer) : m_answer(std::move(answer))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // getsockname writes the bound address back into address, so its size must be passed in
        // and out through length.
        socklen_t length = sizeof address;
        // Any failure to bind, listen or read back the address throws, so no server is left half
        // made. sin_port was zero-initialised by address{}, so the kernel picks a free loopback
        // port.
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 8) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            throw std::runtime_error("socket de teste indisponível");
        // sin_port now holds the port the kernel chose, in network byte order.
        m_port = ntohs(address.sin_port);
        // The thread is started last because serve reads m_listener and m_answer, which must be
        // set first. The port is known before the constructor returns, so port() is usable at
        // once.
        m_thread = std::thread([this] { serve(); });
    }
    // shutdown on the listening socket makes the blocked accept fail, which ends serve, so join
    // can return. The descriptor is closed only after join, so it stays valid while serve may
    // still use it.
    ~RawAnswerServer()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    int port() const { return m_port; }

private:
    void serve()
    {
        for (;;) {
            // accept fails only once the destructor has shut the listener down. That failure is
            // serve's only way out of the loop.
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                return;
            // One read of up to 8192 bytes, whose content is ignored: every connection gets the
            // same answer whatever it asked. Any request bytes beyond this are left unread here.
            char request[8192];
            (void)::recv(client, request, sizeof request, 0);
            // send may write only part of the buffer, so the loop advances by what each call wrote
            // until the whole answer has gone out, for example the 10 MB error text. It stops at
            // the first error, such as the peer closing. MSG_NOSIGNAL turns a write to a closed
            // peer into an error return instead of a SIGPIPE.
            for (qsizetype sent = 0; sent < m_answer.size();) {
                const ssize_t written =
                    ::send(client, m_answer.constData() + sent, size_t(m_answer.size() - sent), MSG_NOSIGNAL);
                if (written <= 0)
                    break;
                sent += written;
            }
            ::shutdown(client, SHUT_WR);
            // After SHUT_WR the client sees the end of the stream. Reading until it closes first
            // means the socket is not closed with unread request data, which in TCP sends a reset
            // that can discard answer bytes the client has not read yet.
            char drain[4096];
            while (::recv(client, drain, sizeof drain, 0) > 0) { }
            ::close(client);
        }
    }

    QByteArray m_answer;
    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
};

// Wraps a row's hostile body in an otherwise well-formed HTTP/1.1 answer with an exact
// Content-Length and Connection: close.
QByteArray httpAnswer(int status, const QByteArray &reason, const QByteArray &body)
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
        "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
        "\r\nConnection: close\r\n\r\n" + body;
}

// Every form in which the login's secrets may be written.
QStringList secretForms()
{
    // The raw password and token, then the forms the server might echo: the token with '/' written
    // as "\/" as in JSON, the password with '>' as an HTML entity, and the token URL-encoded. None
    // may appear in the log or in tp-cli's output.
    return {kPassword, kToken, QStringLiteral("REVNTzpwYT8\\/dz5yZH5+"), QStringLiteral("pa??w&gt;rd~~"),
            QStringLiteral("REVNTzpwYT8%2Fdz5yZH5%2B")};
}

QString readAll(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file reads as an empty string, which then fails the caller's
    // contains check instead of throwing.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Control characters a terminal would act on: everything below 0x20 but the line feed, DEL and
// the C1 range.
bool holdsControls(const QString &text)
{
    // Checks UTF-16 code units. For example ESC (0x1B), BEL (0x07) and CR fail, '\n' passes, and
    // the two surrogates of a character beyond the BMP lie outside both ranges.
    for (const QChar c : text)
        if ((c.unicode() < 0x20 && c != QLatin1Char('\n')) || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
            return true;
    return false;
}
} // namespace

// One row of answers runs per data tag against its own RawAnswerServer, and each row writes to a
// fresh log file, so the checks on one row never see lines from another.
class TestHostileServer : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Keeps the terminal settings file inside the temporary directory, which is removed
        // together with the test object.
        TerminalSettings::setFilePath(m_dir.filePath(QStringLiteral("terminal.ini")));
        // kToken must be exactly the Base64 of "DEMO:" plus kPassword's UTF-8. If either constant
        // changes, this stops the whole test before any row relies on a stale token.
        QCOMPARE(QString::fromLatin1((QStringLiteral("DEMO:") + kPassword).toUtf8().toBase64()), kToken);
    }

    // The log file is named after the current row's tag, so each row's log starts empty.
    void init() { QVERIFY(TerminalLog::start(m_dir.filePath(QString::fromLatin1(QTest::currentDataTag())))); }

    // Stops the log after each row so that the next init can start another file.
    void cleanup() { TerminalLog::stop(); }

    void answers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("failure"); // in the error the caller gets
        QTest::addColumn<QString>("logged"); // in the log, as written there
        QTest::addColumn<QString>("cliShows"); // in tp-cli's messages

        // Shaped like one of the log's own lines claiming an accepted login. Sent after an escaped
        // CR LF, it must stay inside the error's line and never begin a line of its own.
        const QByteArray forged = "2026-12-14 23:59:59.000 INFO  tp.login: login de ADMIN em 10.9.9.9:8184 aceito";
        QTest::newRow("error text forging a log line")
            << httpAnswer(500, "Internal Server Error", "{\"error\":\"falhou\\r\\n" + forged + "\"}") << "falhou"
            << "falhou\\r\\n2026-12-14 23:59:59.000 INFO  tp.login"
            << "erro no servidor ao executar o método: falhou";
        // ESC and BEL must show up as the visible text \e and \x07 in both the log and tp-cli,
        // while the caller's error still holds the printable part.
        QTest::newRow("escape sequences")
            << httpAnswer(500, "Internal Server Error", "{\"error\":\"\\u001b[2J\\u001b[31mFAKE PROMPT\\u0007\"}")
            << "FAKE PROMPT"
            << "\\e[2J\\e[31mFAKE PROMPT\\x07"
            << "\\e[2J\\e[31mFAKE PROMPT\\x07";
        // 184 escaped NULs. The log writes each as \x00, while tp-cli's expected text needs only
        // the first two, so its message may be cut short.
        QTest::newRow("NUL bytes") << httpAnswer(500, "Internal Server Error",
                                                 "{\"error\":\"antes" + QByteArray("\\u0000").repeated(184) +
                                                     "depois\"}")
                                   << "depois"
                                   << "antes" + QString(QStringLiteral("\\x00")).repeated(184) + "depois"
                                   << "antes\\x00\\x00";
        QTest::newRow("line separator, zero-width and tag characters")
            << httpAnswer(500, "Internal Server Error", "{\"error\":\"a\\u2028b\\u200bc\\udb40\\udc41d\\u202ee\"}")
            << "a"
            << "a\\u{2028}b\\u{200b}c\\u{e0041}d\\u{202e}e"
            << "a\\u{2028}b\\u{200b}c\\u{e0041}d\\u{202e}e";
        // Uses the JSON "\/" form of the token from secretForms. With no "result" key the call
        // fails, and the log must mask the whole Basic value as ***.
        QTest::newRow("credentials echoed as JSON")
            << httpAnswer(200, "OK", "{\"eco\":{\"Authorization\":\"Basic REVNTzpwYT8\\/dz5yZH5+\"}}")
            << "sem \"result\""
            << "{\"eco\":{\"Authorization\":\"Basic ***\"}}"
            << "sem \"result\"";
        // A body that is not JSON at all, only the bare token. It is still quoted after the
        // missing-result note, masked.
        QTest::newRow("credentials echoed bare") << httpAnswer(200, "OK", kToken.toLatin1()) << "sem \"result\""
                                                 << "(sem \"result\"): ***"
                                                 << "(sem \"result\"): ***";
        QTest::newRow("credentials echoed in HTML")
            << httpAnswer(200, "OK", "<html><td>Basic " + kToken.toLatin1() + "</td><td>pa??w&gt;rd~~</td></html>")
            << "sem \"result\""
            << "<html><td>Basic ***</td><td>***</td></html>"
            << "<td>Basic ***</td><td>***</td>";
        // The password quoted in a 403 refusal is masked. tp-cli adds its own explanation and the
        // status line around the server's text.
        QTest::newRow("password quoted in the refusal")
            << httpAnswer(403, "Forbidden", "{\"error\":\"senha " + kPassword.toUtf8() + " recusada para DEMO\"}")
            << "recusada"
            << "senha *** recusada"
            << "usuário ou senha recusados pelo servidor, ou usuário sem acesso: senha *** recusada para DEMO (HTTP/1.1 403 Forbidden)";
        // About 940 KB of header lines, then a flood of interim answers: the fixed header limit
        // speaks, not the answer's size limit.
        QByteArray headers = "HTTP/1.1 200 OK\r\n";
        // 9400 lines of about 100 bytes each, "X-Enchimento-N: " plus 80 'a' and CR LF, make about
        // 940 KB. That is far past 256 KB before any body arrives.
        for (int i = 0; i < 9400; ++i)
            headers += "X-Enchimento-" + QByteArray::number(i) + ": " + QByteArray(80, 'a') + "\r\n";
        QTest::newRow("header block overflow") << headers + "\r\n{}"
                                               << "mais de 256 KB de cabeçalhos"
                                               << "mais de 256 KB de cabeçalhos"
                                               << "mais de 256 KB de cabeçalhos";
        // Each interim answer is 25 bytes, so 20000 of them make about 500 KB before the real 200
        // answer. The header limit must count across interim answers and not restart after each
        // one.
        QTest::newRow("flood of 100 Continue") << QByteArray("HTTP/1.1 100 Continue\r\n\r\n").repeated(20000) +
                httpAnswer(200, "OK", "{\"result\":[\"x\"]}")
                                               << "mais de 256 KB de cabeçalhos"
                                               << "mais de 256 KB de cabeçalhos"
                                               << "mais de 256 KB de cabeçalhos";
        // A 10 MB error text: the call's log line quotes its start; tp-cli shows it once, bounded.
        QTest::newRow("huge error text") << httpAnswer(500, "Internal Server Error",
                                                       "{\"error\":\"" + QByteArray(1000, 'x') + "MARCA-UNICA" +
                                                           QByteArray(10 << 20, 'y') + "\"}")
                                         << "MARCA-UNICA"
                                         << "caracteres omitidos)"
                                         << "MARCA-UNICA";
    }

    void answers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, failure);
        QFETCH(QString, logged);
        QFETCH(QString, cliShows);
        // The server must outlive both the module's call and tp-cli, which later connects to the
        // same port.
        RawAnswerServer server(answer);

        {
            // The inner block destroys the module before the log is flushed and read, so anything
            // logged during its teardown is included.
            TClientModuleProducao module;
            module.SetConnectionSettings(QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("DEMO"), kPassword,
                                         false, true);
            try {
                // The server answers the same bytes whatever is called. GetDate must end in an
                // Exception, and its message must hold the row's failure text.
                module.TalvessaClient()->GetDate();
                QFAIL("the call succeeded");
            } catch (const Exception &error) {
                // Shows at most 300 characters on failure, since the huge row's message runs to
                // megabytes.
                QVERIFY2(error.Message().contains(failure), qPrintable(error.Message().left(300)));
            }
        }
        // Flushes before reading so that the file holds every line written for this row.
        TerminalLog::flush();
        const QString log = readAll(TerminalLog::filePath());
        QVERIFY2(log.contains(logged), qPrintable(log.left(3000)));
        // Every line is one of the log's own, and nothing in it acts on a terminal.
        static const QRegularExpression ownLine(QStringLiteral(
            "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} (INFO |AVISO|ERRO |DEBUG) tp\\.\\w+: "));
        // Splitting on '\n' alone leaves any stray CR inside its line, where the control check
        // below catches it.
        for (const QString &line : log.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            QVERIFY2(ownLine.match(line).hasMatch(), qPrintable(line.left(200)));
            QVERIFY2(!line.startsWith(QLatin1String("2026-12-14 23:59:59.000")), qPrintable(line.left(200)));
        }
        QVERIFY(!holdsControls(log));
        // Bounds the whole log at 100 KB, so the 10 MB row can be quoted only in part.
        QVERIFY2(log.size() < 100 * 1024, qPrintable(QString::number(log.size())));
        for (const QString &secret : secretForms())
            QVERIFY2(!log.contains(secret), qPrintable(secret));

        // tp-cli shows the same answer: one bounded message, no secret, nothing a terminal acts on.
        QProcess cli;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The password reaches tp-cli through TP_PASSWORD rather than its arguments, and every
        // other variable of the test's environment is kept.
        environment.insert(QStringLiteral("TP_PASSWORD"), kPassword);
        cli.setProcessEnvironment(environment);
        cli.start(QStringLiteral(TP_CLI),
                  {"--host", "127.0.0.1", "--port", QString::number(server.port()), "--developer-mode", "--user",
                   "DEMO", "call", "TTalvessa.GetDate"});
        // Up to 60 s, enough for tp-cli to read the 10 MB answer.
        QVERIFY(cli.waitForFinished(60000));
        // A failed call must end tp-cli with exit code 1.
        QCOMPARE(cli.exitCode(), 1);
        // Both streams are joined because the message may go to either one.
        const QString output = QString::fromUtf8(cli.readAllStandardOutput() + cli.readAllStandardError());
        QVERIFY2(output.contains(cliShows), qPrintable(output.left(3000)));
        QVERIFY(!holdsControls(output));
        QVERIFY2(output.size() < 16 * 1024, qPrintable(QString::number(output.size())));
        for (const QString &secret : secretForms())
            QVERIFY2(!output.contains(secret), qPrintable(secret));
        // For the huge row the marker appears once in the server's text, so finding it exactly
        // once shows tp-cli did not print the error twice.
        if (cliShows == QLatin1String("MARCA-UNICA"))
            QCOMPARE(output.count(cliShows), 1);
    }
};

QTEST_GUILESS_MAIN(TestHostileServer)
#include "tst_hostile_server.moc"
