// The remote call protocol over real HTTP: URLs and path segments of the catalogue, headers,
// bodies, result parsing, sessions, errors, ownership of results, HTTPS and time-outs.
// Exact requests are checked against a recording server; behaviour against planta-sim.

#include "platform/data/DataSetList.h"
#include "platform/data/Exceptions.h"
#include "platform/data/FDMemTable.h"
#include "platform/data/TerminalSettings.h"
#include "server/ClientModule.h"
#include "tests/common/SimProcess.h"
#include "tests/common/TestCertificates.h"
#include "tests/server/RecordingServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

using ClientCall = std::function<void(TClientModuleProducao &)>;
// Tests the client's remote call layer end to end: how a call turns into a URL, headers and body,
// how the answer is parsed into outputs, results, errors and sessions, and how limits, time-outs,
// TLS and threads behave. Exact wire details are checked against in-process servers that record or
// hand-write every byte, while behaviour that needs a real service runs against the simulator
// process. Each test builds its own module or connection, so no state carries over except the
// terminal settings file, which every test starts without. Registering the call type lets data
// rows carry a lambda that each test runs against a fresh module.
Q_DECLARE_METATYPE(ClientCall)

namespace {
// A module pointed at a local port, logged in as DEMO.
std::unique_ptr<TClientModuleProducao> moduleFor(int port, bool developerMode = false,
                                                 const QString &password = QStringLiteral("demo"))
{
    // Every test that uses this helper also relies on the connection settings trimming the padded
    // host, since the calls are expected to reach the local server.
    auto module = std::make_unique<TClientModuleProducao>();
    // The fifth argument is false here, so plain HTTP is used. Developer mode drops the
    // "Velmirad.dll" segment from every URL, as the target rows below show.
    module->SetConnectionSettings(QStringLiteral(" 127.0.0.1 "), port, QStringLiteral("DEMO"), password, false,
                                  developerMode);
    return module;
}

// A dataset list answer holding one table with `rows` rows.
QByteArray dataSetListAnswer(int rows)
{
    // Builds a real table so the answer is whatever the dataset list serialiser writes, and not a
    // hand-made JSON shape that could drift from it.
    TFDMemTable table(QStringLiteral("Tabela"));
    table.AddField(QStringLiteral("ID"), ftInteger);
    table.Open();
    // IDs run 1..rows, so the tests count rows instead of reading values.
    for (int i = 0; i < rows; ++i) {
        table.Append();
        table.FieldByName(u"ID").SetAsInteger(i + 1);
        table.Post();
    }
    TFDJSONDataSets list;
    list.AddTable(QStringLiteral("Tabela"), table);
    // The list goes in as the only element of the "result" array, the slot the client reads a
    // single return value from.
    return QJsonDocument(QJsonObject{{QStringLiteral("result"), QJsonArray{list.toJson()}}})
        .toJson(QJsonDocument::Compact);
}

// A server for answers no regular HTTP server gives: it reads the request of its first
// connection and hands the socket to `serve`, on a thread of its own.
class OneConnectionServer
{
public:
    // Binding with a zeroed address asks the kernel for any free loopback port; getsockname then
    // reads back which one it chose.
    explicit OneConnectionServer(std::function<void(int client)> serve) : m_serve(std::move(serve))
    {
        // SOCK_CLOEXEC keeps the listener out of any child process, such as the simulator started
        // by other tests.
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // A listen backlog of 4 is plenty, because only the first connection is ever accepted.
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 4) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            throw std::runtime_error("socket de teste indisponível");
        // Set before the thread starts, so port() never races with the serving thread.
        m_port = ntohs(address.sin_port);
        // Started last in the constructor, after every member it reads has its value.
        m_thread = std::thread([this] { serveOne(); });
    }
    // Shutting the listener down makes a pending accept return with an error, so the join cannot
    // hang when no client ever connected.
    ~OneConnectionServer()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    // Valid as soon as the constructor returns; clients may connect before serveOne reaches
    // accept, since the listen queue holds them.
    int port() const { return m_port; }

private:
    // Serves exactly one connection: a single recv takes up to 4096 bytes of the request, which
    // are thrown away, then the handler writes whatever raw answer it wants.
    void serveOne()
    {
        // Fails once the destructor has shut the listener down, and then nothing is served.
        const int client = ::accept(m_listener, nullptr, nullptr);
        if (client < 0)
            return;
        char request[4096];
        (void)::recv(client, request, sizeof request, 0);
        // The handler runs on the server thread, so anything it shares with the test thread must
        // be atomic or must outlive the server.
        m_serve(client);
        ::close(client);
    }

    // Called once with the accepted socket; the socket is closed right after it returns, which
    // ends any answer sent with "Connection: close".
    std::function<void(int client)> m_serve;
    // Stays -1 only if socket() failed; then bind fails too and the constructor throws.
    int m_listener = -1;
    int m_port = 0;
    // Default-constructed until the constructor body starts it, so it is never joinable while the
    // listener is unset.
    std::thread m_thread;
};

// MSG_NOSIGNAL turns a write to a socket the client has already closed into an error return
// instead of a SIGPIPE that would kill the whole test run.
void sendAll(int client, const QByteArray &data)
{
    ::send(client, data.constData(), size_t(data.size()), MSG_NOSIGNAL);
}

// Runs the call and returns the caught exception of type Error, by value, so the test can inspect
// its fields after the handler is gone.
template <class Error> Error expectError(const std::function<void()> &call)
{
    // Error is caught before std::exception, so a type derived from std::exception still lands in
    // the first handler.
    try {
        call();
    } catch (const Error &error) {
        return error;
    } catch (const std::exception &other) {
        qWarning() << "outro erro:" << other.what();
        throw;
    }
    // Reached only when the call returned normally; the call was expected to fail.
    throw std::runtime_error("a chamada deveria ter falhado");
}
} // namespace

// Qt Test runs each private slot as a test, and each *_data slot feeds rows to the slot of the
// same name without the suffix.
class TestRestProtocol : public QObject
{
    Q_OBJECT

private:
    // Holds terminal.ini and the TLS files for the whole run; it is removed, with its contents,
    // when the test object is destroyed.
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        // Without a usable directory every settings path below would point nowhere.
        QVERIFY(m_dir.isValid());
        // Each test chooses its own terminal settings; never the developer's real file.
        TerminalSettings::setFilePath(m_dir.filePath(QStringLiteral("terminal.ini")));
    }

    // Runs before every test, so a limit, time-out or CA file written by one test never applies to
    // the next.
    void init() { QFile::remove(TerminalSettings::filePath()); }

    // Columns are the connection's parts and the URL they must produce.
    void methodUrl_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("urlPath");
        QTest::addColumn<QString>("commandText");
        QTest::addColumn<QByteArray>("url");
        // "Class.Method" is split at the dot into two path segments, and the URL always ends with
        // a slash.
        QTest::newRow("module path") << "http"
                                     << "srv" << 8184 << "Velmirad.dll"
                                     << "TProducao.GetProcesso"
                                     << QByteArray("http://srv:8184/Velmirad.dll/datasnap/rest/TProducao/GetProcesso/");
        // An empty URL path adds no segment at all, leaving no double slash.
        QTest::newRow("developer mode") << "http"
                                        << "srv" << 8184 << ""
                                        << "TTalvessa.GetDate"
                                        << QByteArray("http://srv:8184/datasnap/rest/TTalvessa/GetDate/");
        // A quoted method name keeps its quotes, encoded as %22, inside the method segment.
        QTest::newRow("quoted POST") << "https"
                                     << "srv" << 443 << "Velmirad.dll"
                                     << "TProducao.\"ApplyChanges\""
                                     << QByteArray(
                                            "https://srv:443/Velmirad.dll/datasnap/rest/TProducao/%22ApplyChanges%22/");
        // An empty protocol falls back to http and an empty host to localhost.
        QTest::newRow("empty host and protocol")
            << ""
            << "" << 8184 << ""
            << "DSAdmin.GetPlatformName" << QByteArray("http://localhost:8184/datasnap/rest/DSAdmin/GetPlatformName/");
        // Port 0 leaves the port out of the URL altogether.
        QTest::newRow("no port") << "http"
                                 << "srv" << 0 << ""
                                 << "TTalvessa.GetDate" << QByteArray("http://srv/datasnap/rest/TTalvessa/GetDate/");
        // The host is percent-encoded: the space becomes %20.
        QTest::newRow("host encoded") << "http"
                                      << "my host" << 1 << ""
                                      << "TTalvessa.GetDate"
                                      << QByteArray("http://my%20host:1/datasnap/rest/TTalvessa/GetDate/");
        // An IPv6 literal keeps its brackets and colons unencoded, so the port still follows "]:".
        QTest::newRow("IPv6 literal") << "http"
                                      << "[::1]" << 8184 << ""
                                      << "TTalvessa.GetDate"
                                      << QByteArray("http://[::1]:8184/datasnap/rest/TTalvessa/GetDate/");
    }

    void methodUrl()
    {
        QFETCH(QString, protocol);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, urlPath);
        QFETCH(QString, commandText);
        QFETCH(QByteArray, url);
        // A bare connection with no module and no credentials: MethodUrl is pure string building
        // and sends nothing.
        TDSRestConnection connection;
        connection.SetProtocol(protocol);
        connection.SetHost(host);
        connection.SetPort(port);
        connection.SetUrlPath(urlPath);
        QCOMPARE(connection.MethodUrl(commandText), url);
    }

    // The start of the URL is kept between calls: a new server, port, protocol or path
    // replaces it, as a new login on the same terminal does.
    void methodUrlFollowsNewSettings()
    {
        // Protocol and URL path are left at their defaults, which give "http" and no path segment.
        TDSRestConnection connection;
        connection.SetHost(QStringLiteral("srv-a"));
        connection.SetPort(8080);
        QCOMPARE(connection.MethodUrl(QStringLiteral("TTalvessa.GetDate")),
                 QByteArray("http://srv-a:8080/datasnap/rest/TTalvessa/GetDate/"));
        // Changing only the host must already change the result, so the cached start of the URL is
        // rebuilt on every setter.
        connection.SetHost(QStringLiteral("srv-b"));
        QCOMPARE(connection.MethodUrl(QStringLiteral("TTalvessa.GetDate")),
                 QByteArray("http://srv-b:8080/datasnap/rest/TTalvessa/GetDate/"));
        // Three settings change before the next call; the result shows all three together.
        connection.SetPort(9090);
        connection.SetProtocol(QStringLiteral("https"));
        connection.SetUrlPath(QStringLiteral("Velmirad.dll"));
        QCOMPARE(connection.MethodUrl(QStringLiteral("TTalvessa.GetDate")),
                 QByteArray("https://srv-b:9090/Velmirad.dll/datasnap/rest/TTalvessa/GetDate/"));
    }

    // The text a double must take inside a URL segment.
    void doubleText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        // A whole value drops its fraction, with no ".0" and no exponent.
        QTest::newRow("whole") << 12.0 << "12";
        QTest::newRow("half") << 0.5 << "0.5";
        QTest::newRow("one and a half") << 1.5 << "1.5";
        QTest::newRow("negative") << -3.25 << "-3.25";
        QTest::newRow("zero") << 0.0 << "0";
        QTest::newRow("tenth stays short") << 0.1 << "0.1";
        // Fifteen significant digits survive unchanged.
        QTest::newRow("15 significant digits") << 1234567.89012345 << "1234567.89012345";
        // 0.1 + 0.2 is 0.30000000000000004 in binary; rounding to 15 significant digits gives
        // 0.300000000000000, and trailing zeros are cut, leaving "0.3".
        QTest::newRow("rounded to 15 digits") << 0.1 + 0.2 << "0.3";
        // A large whole number stays in plain digits, not in scientific notation, so an ID reaches
        // the server intact.
        QTest::newRow("large id") << 9876543210.0 << "9876543210";
    }

    void doubleText()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(TDSRestCommand::DoubleText(value), text);
    }

    void doubleTextIgnoresLocale()
    {
        // A default-constructed QLocale is a copy of the current default, kept to be restored.
        const QLocale saved;
        // Brazilian Portuguese writes a comma as the decimal separator, so a locale-dependent
        // conversion would give "1,5".
        QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
        const QString text = TDSRestCommand::DoubleText(1.5);
        // Restored before the comparison, because a failing QCOMPARE returns at once and would
        // leave the locale changed for every later test.
        QLocale::setDefault(saved);
        QCOMPARE(text, QStringLiteral("1.5"));
    }

    // Every catalogue shape of argument list, against the exact request target.
    void catalogueTargets_data()
    {
        // Each row carries a generic lambda; it is stored as ClientCall, the type declared as a
        // metatype above.
        QTest::addColumn<ClientCall>("call");
        QTest::addColumn<bool>("developerMode");
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QByteArray>("target");
        // The module path that every non-developer row starts with.
        const QByteArray base = "/Velmirad.dll/datasnap/rest/";
        QTest::newRow("no arguments") << ClientCall([](auto &m) { m.TalvessaClient()->GetDate(); }) << false
                                      << QByteArray("GET") << base + "TTalvessa/GetDate/";
        QTest::newRow("developer mode") << ClientCall([](auto &m) { m.TalvessaClient()->GetTimeStamp(); }) << true
                                        << QByteArray("GET") << QByteArray("/datasnap/rest/TTalvessa/GetTimeStamp/");
        // A text argument becomes its own path segment, after the method segment.
        QTest::newRow("one text") << ClientCall([](auto &m) { m.ProducaoClient()->GetMovimentoEntrada("47"); }) << false
                                  << QByteArray("GET") << base + "TProducao/GetMovimentoEntrada/47/";
        // '/', '?' and space are all encoded inside a segment, so the text cannot split into extra
        // segments or start a query string.
        QTest::newRow("slash, question mark, space")
            << ClientCall([](auto &m) { m.ProducaoClient()->GetEtiquetaProduto("A/B?C D"); }) << false
            << QByteArray("GET") << base + "TProducao/GetEtiquetaProduto/A%2FB%3FC%20D/";
        // Non-ASCII letters are encoded as their UTF-8 bytes: Ã is C3 83.
        QTest::newRow("non-ASCII letters")
            << ClientCall([](auto &m) { m.ExpedicaoClient()->getPermissoes(QStringLiteral("JOÃO")); }) << false
            << QByteArray("GET") << base + "TExpedicao/getPermissoes/JO%C3%83O/";
        // '%' becomes %25 and '+' becomes %2B, so neither can be read back as an escape or as a
        // space.
        QTest::newRow("percent and plus")
            << ClientCall([](auto &m) { m.ProducaoClient()->GetEtiquetaEstornoCCO("10%+1"); }) << false
            << QByteArray("GET") << base + "TProducao/GetEtiquetaEstornoCCO/10%25%2B1/";
        // An empty text still takes a segment, which is why two slashes follow the "3".
        QTest::newRow("empty text keeps its segment")
            << ClientCall([](auto &m) { m.ProducaoClient()->GetProgramacaoEntrada("3", "", "01/02/2024"); }) << false
            << QByteArray("GET") << base + "TProducao/GetProgramacaoEntrada/3//01%2F02%2F2024/";
        // The text "null" goes as those four letters; only a nil object value would become null.
        QTest::newRow("the text null") << ClientCall([](auto &m) { m.ProducaoClient()->GetPallet("null"); }) << false
                                       << QByteArray("GET") << base + "TProducao/GetPallet/null/";
        // Doubles pass through DoubleText: 12.0 becomes "12" and 0.1 stays "0.1".
        QTest::newRow("doubles") << ClientCall([](auto &m) { m.ProducaoClient()->GetTara(1, 2.5, 0.1, 12.0); }) << false
                                 << QByteArray("GET") << base + "TProducao/GetTara/1/2.5/0.1/12/";
        QTest::newRow("text then double")
            << ClientCall([](auto &m) { m.ProducaoClient()->GetDerivacaoProduto("7", 0); }) << false
            << QByteArray("GET") << base + "TProducao/GetDerivacaoProduto/7/0/";
        // Negative integers keep their minus sign unencoded.
        QTest::newRow("integers") << ClientCall([](auto &m) {
            m.ProducaoClient()->GetParametrosTerminal(1, "TERMINAL-DEMO", -2);
        }) << false << QByteArray("GET")
                                  << base + "TProducao/GetParametrosTerminal/1/TERMINAL-DEMO/-2/";
        QTest::newRow("texts then integer")
            << ClientCall([](auto &m) { m.ProducaoClient()->GetMixCortes("10", "200", 3); }) << false
            << QByteArray("GET") << base + "TProducao/GetMixCortes/10/200/3/";
        // Nine arguments of mixed types keep the declared order, one segment each.
        QTest::newRow("nine arguments") << ClientCall([](auto &m) {
            m.ProducaoClient()->SetPreEtiquetaLote(1, 2, 30, 4, 5, 12.345, 0.25, "01/02/2024", "DEMO");
        }) << false << QByteArray("GET")
                                        << base +
                "TProducao/SetPreEtiquetaLote/1/2/30/4/5/12.345/0.25/01%2F02%2F2024/DEMO/";
        QTest::newRow("procedure") << ClientCall([](auto &m) { m.ProducaoClient()->estornaPreEtiqueta(1234567890); })
                                   << false << QByteArray("GET") << base + "TProducao/estornaPreEtiqueta/1234567890/";
        QTest::newRow("three texts procedure")
            << ClientCall([](auto &m) { m.ProducaoClient()->validarExigenciaExportacaoQuartos("1", "2", "3"); })
            << false << QByteArray("GET") << base + "TProducao/validarExigenciaExportacaoQuartos/1/2/3/";
        // Dots inside an argument stay as they are; only the command text is split at its dot.
        QTest::newRow("dotted text") << ClientCall([](auto &m) {
            m.ExpedicaoClient()->GetSequence("VORDA_PCP.SQ_PALLET");
        }) << false << QByteArray("GET")
                                     << base + "TExpedicao/GetSequence/VORDA_PCP.SQ_PALLET/";
        // The one POST in the catalogue: its quoted name is encoded as %22 and its delta list
        // travels in the body, not in the path.
        QTest::newRow("delta list in the body")
            << ClientCall([](auto &m) { m.ProducaoClient()->ApplyChanges(std::make_unique<TFDJSONDeltas>()); }) << false
            << QByteArray("POST") << base + "TProducao/%22ApplyChanges%22/";
    }

    void catalogueTargets()
    {
        QFETCH(ClientCall, call);
        QFETCH(bool, developerMode);
        QFETCH(QByteArray, verb);
        QFETCH(QByteArray, target);
        // The server answers every row's call with a single null result, which every return type
        // here accepts.
        RecordingServer server;
        server.answer(200, "{\"result\":[null]}");
        auto module = moduleFor(server.port(), developerMode);
        call(*module);
        // Exactly one request per call: no login or probe request goes out before the method
        // itself.
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.last().verb, verb);
        QCOMPARE(server.last().target, target);
    }

    void requestHeaders()
    {
        // With no answer set, whatever the recording server gives by default is enough; only the
        // outgoing request is checked.
        RecordingServer server;
        auto module = moduleFor(server.port());
        module->TalvessaClient()->GetDate();
        const auto first = server.last();
        // Header names are looked up in lower case.
        QCOMPARE(first.headers.value("accept"), QByteArray("application/JSON"));
        QCOMPARE(first.headers.value("content-type"), QByteArray("text/plain;charset=UTF-8"));
        QCOMPARE(first.headers.value("if-modified-since"), QByteArray("Mon, 1 Oct 1990 05:00:00 GMT"));
        QCOMPARE(first.headers.value("connection"), QByteArray("Keep-Alive"));
        // Pre-emptive Basic credentials on the very first request, and no session yet.
        QCOMPARE(first.headers.value("authorization"), "Basic " + QByteArray("DEMO:demo").toBase64());
        QVERIFY(!first.headers.contains("pragma"));
        // No Expect header, so the client never waits for a 100 Continue before sending a body.
        QVERIFY(!first.headers.contains("expect"));
    }

    // Starts from a module with credentials, then overwrites them with empty ones.
    void noUserSendsNoCredentials()
    {
        RecordingServer server;
        auto module = moduleFor(server.port());
        // An empty user name means no Authorization header at all, not "Basic" with an empty pair.
        module->SetConnectionSettings(QStringLiteral("127.0.0.1"), server.port(), QString(), QString(), false, false);
        module->TalvessaClient()->GetDate();
        QVERIFY(!server.last().headers.contains("authorization"));
    }

    void bodyRules()
    {
        RecordingServer server;
        // The empty result array is enough for the two calls, which have no value to return.
        server.answer(200, "{\"result\":[]}");
        auto module = moduleFor(server.port());
        // GET: no body at all.
        module->ProducaoClient()->estornaPreEtiqueta(1);
        QVERIFY(server.last().body.isEmpty());
        // One body parameter: the body is that parameter's JSON value itself.
        TFDJSONDeltas deltas;
        // AddEncoded stores the given bytes under the given name; they only need to round-trip
        // into the body JSON.
        deltas.AddEncoded(QStringLiteral("tMovimentoEntrada"), QByteArray("AAAA"));
        // The delta list is copied into the unique_ptr, so the local copy is still there for the
        // comparison below.
        module->ProducaoClient()->ApplyChanges(std::make_unique<TFDJSONDeltas>(deltas));
        // Compared as parsed JSON objects, so key order and spacing do not matter.
        QCOMPARE(QJsonDocument::fromJson(server.last().body).object(), deltas.toJson().toObject());
        // A nil delta list travels as null.
        module->ProducaoClient()->ApplyChanges(nullptr);
        QCOMPARE(server.last().body, QByteArray("null"));
    }

    // Placement rules beyond the catalogue's shapes, with hand-made method descriptions.
    void postParameterPlacement_data()
    {
        // Index into the shapes and arguments tables below.
        QTest::addColumn<int>("shape");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        // Text and double go into the path until the first object parameter; from there on every
        // parameter, texts included, goes in order into the "_parameters" array of the body.
        QTest::newRow("path until the first object") << 0 << QByteArray("/datasnap/rest/TTeste/%22Misto%22/a%2Fb/1.5/")
                                                     << QByteArray("{\"_parameters\":[{\"k\":1},\"depois\"]}");
        // When the object comes first, nothing goes into the path, and "a/b" travels as plain JSON
        // text, unencoded.
        QTest::newRow("object first takes everything") << 1 << QByteArray("/datasnap/rest/TTeste/%22Objeto%22/")
                                                       << QByteArray("{\"_parameters\":[{\"k\":1},\"a/b\"]}");
        // A POST whose parameters are all path parameters sends an empty body.
        QTest::newRow("only path parameters")
            << 2 << QByteArray("/datasnap/rest/TTeste/%22Texto%22/a%2Fb/") << QByteArray();
    }

    void postParameterPlacement()
    {
        QFETCH(int, shape);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        // Hand-made descriptions, so these placement rules can be tested without a catalogue
        // method of each shape.
        static const DSMethodInfo shapes[] = {
            {"TTeste",
             "Misto",
             DSVerb::Post,
             {{"a", DSType::Text}, {"b", DSType::Double}, {"c", DSType::JsonObject}, {"d", DSType::Text}},
             DSType::None},
            {"TTeste", "Objeto", DSVerb::Post, {{"c", DSType::JsonObject}, {"a", DSType::Text}}, DSType::None},
            {"TTeste", "Texto", DSVerb::Post, {{"a", DSType::Text}}, DSType::None},
        };
        // Argument lists, aligned by index with the shapes above.
        const QList<QList<QJsonValue>> arguments = {
            {QStringLiteral("a/b"), 1.5, QJsonObject{{QStringLiteral("k"), 1}}, QStringLiteral("depois")},
            {QJsonObject{{QStringLiteral("k"), 1}}, QStringLiteral("a/b")},
            {QStringLiteral("a/b")},
        };
        RecordingServer server;
        server.answer(200, "{\"result\":[]}");
        // No URL path is set, so targets start at "/datasnap/rest/"; no credentials are set
        // either.
        TDSRestConnection connection;
        connection.SetHost(QStringLiteral("127.0.0.1"));
        connection.SetPort(server.port());
        TDSRestCommand command(connection, shapes[shape]);
        // Parameters are set by position, the order of the description.
        for (int i = 0; i < arguments[shape].size(); ++i)
            command.SetParameter(i, arguments[shape][i]);
        // Every shape is a POST, so each method name is quoted in the target.
        command.Execute();
        QCOMPARE(server.last().verb, QByteArray("POST"));
        QCOMPARE(server.last().target, target);
        QCOMPARE(server.last().body, body);
    }

    void outputParameters_data()
    {
        // One answer body and the values expected for the out parameter, the in/out parameter and
        // the return value, in that order.
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QJsonArray>("outputs");
        // With a single element, that element answers every output, not just the first.
        QTest::newRow("one element answers every output")
            << QByteArray("{\"result\":[\"x\"]}")
            << QJsonArray{QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("x")};
        // Several elements are handed out in order to the out and in/out parameters, and the last
        // output takes the return value.
        QTest::newRow("several in order, return last")
            << QByteArray("{\"result\":[\"a\",2,\"r\"]}") << QJsonArray{QStringLiteral("a"), 2, QStringLiteral("r")};
        // When there are fewer elements than outputs, the unanswered outputs become null.
        QTest::newRow("missing elements are null")
            << QByteArray("{\"result\":[\"a\",2]}") << QJsonArray{QStringLiteral("a"), 2, QJsonValue()};
    }

    void outputParameters()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QJsonArray, outputs);
        // Three outputs: "saida" (Out), "contador" (InOut) and a text return value.
        static const DSMethodInfo method{"TTeste",
                                         "Saidas",
                                         DSVerb::Get,
                                         {{"entrada", DSType::Text},
                                          {"saida", DSType::Text, DSDirection::Out},
                                          {"contador", DSType::Integer, DSDirection::InOut}},
                                         DSType::Text};
        RecordingServer server;
        server.answer(200, answer);
        TDSRestConnection connection;
        connection.SetHost(QStringLiteral("127.0.0.1"));
        connection.SetPort(server.port());
        TDSRestCommand command(connection, method);
        // Parameter 1 is Out, so it is never set here.
        command.SetParameter(0, QStringLiteral("e"));
        // The in/out value 5 goes into the path and is then overwritten by the answer.
        command.SetParameter(2, 5);
        command.Execute();
        // Out parameters are not sent; In/Out are.
        QCOMPARE(server.last().target, QByteArray("/datasnap/rest/TTeste/Saidas/e/5/"));
        QCOMPARE(command.Parameter(1), outputs[0]);
        QCOMPARE(command.Parameter(2), outputs[1]);
        QCOMPARE(command.ReturnValue(), outputs[2]);
    }

    void answerWithoutResultIsAnError_data()
    {
        // Bodies that come with status 200 yet carry no usable "result" array.
        QTest::addColumn<QByteArray>("body");
        // Covers, for instance, a proxy page served with 200 in place of the server's answer.
        QTest::newRow("web page") << QByteArray("<html>proxy</html>");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("object without result") << QByteArray("{\"outro\":1}");
        QTest::newRow("result not an array") << QByteArray("{\"result\":\"x\"}");
    }

    void answerWithoutResultIsAnError()
    {
        QFETCH(QByteArray, body);
        RecordingServer server;
        server.answer(200, body);
        auto module = moduleFor(server.port());
        // Caught as the base Exception, since no protocol error type is required for a 200 answer.
        const auto error = expectError<Exception>([&] { module->TalvessaClient()->GetDate(); });
        // The message names the class and method, so the operator's error says which call failed.
        QVERIFY2(error.Message().startsWith(QStringLiteral("Resposta inválida do servidor para TTalvessa.GetDate")),
                 qPrintable(error.Message()));
    }

    void nullResultIsNil()
    {
        RecordingServer server;
        // One answer serves both calls below.
        server.answer(200, "{\"result\":[null]}");
        auto module = moduleFor(server.port());
        // A null result for a method that returns a dataset list gives a nil pointer, not an empty
        // list.
        QCOMPARE(module->ProducaoClient()->GetProcesso("1"), nullptr);
        // For a text return, null gives an empty string.
        QCOMPARE(module->TalvessaClient()->GetDate(), QString());
    }

    void secondCallFreesTheFirstResult()
    {
        RecordingServer server;
        // The first answer holds one table of two rows.
        server.answer(200, dataSetListAnswer(2));
        auto module = moduleFor(server.port());
        // The pointer stays owned by the command: the caller reads it but must not free it, nor
        // use it after the next call of the same method.
        TFDJSONDataSets *first = module->ProducaoClient()->GetProcesso("1");
        QVERIFY(first);
        QCOMPARE(first->Count(), 1);
        QCOMPARE(first->DataSet(0).rows.size(), size_t(2));
        TDSRestCommand *command = module->ProducaoClient()->ExistingCommand(QStringLiteral("TProducao.GetProcesso"));
        QVERIFY(command);
        // A weak handle that shows when the command lets go of its result, without holding the
        // result alive itself.
        const std::weak_ptr<void> firstOwned = command->OwnedResult();
        QVERIFY(!firstOwned.expired());

        // Three rows this time, so the second result can be told apart from the first.
        server.answer(200, dataSetListAnswer(3));
        TFDJSONDataSets *second = module->ProducaoClient()->GetProcesso("2");
        // The second call of the same method has freed the first result, so first now dangles.
        QVERIFY(firstOwned.expired());
        QCOMPARE(second->DataSet(0).rows.size(), size_t(3));
        // The command is the same object, reused.
        QCOMPARE(module->ProducaoClient()->ExistingCommand(QStringLiteral("TProducao.GetProcesso")), command);

        // A failed call leaves the last good result owned and valid.
        const std::weak_ptr<void> secondOwned = command->OwnedResult();
        // A status 500 answer makes the call throw a protocol error before any new result exists.
        server.answer(500, "{\"error\":\"falhou\"}");
        // The return value is discarded: only the throw and what it leaves behind matter.
        expectError<EDSRestProtocolError>([&] { module->ProducaoClient()->GetProcesso("3"); });
        QVERIFY(!secondOwned.expired());
        QCOMPARE(second->DataSet(0).rows.size(), size_t(3));

        // Other methods' results are independent.
        server.answer(200, dataSetListAnswer(1));
        // A different method has its own command and its own owned result, so this call frees
        // nothing of GetProcesso.
        module->ProducaoClient()->GetLinhaProducao("1");
        QVERIFY(!secondOwned.expired());
    }

    void serverErrorMessage_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("error text") << 500 << QByteArray("{\"error\":\"Etiqueta j\\u00e1 lida\"}")
                                    << QStringLiteral("HTTP/1.1 500 Internal Server Error:\r\nEtiqueta já lida");
        // An empty error text leaves just the status line, with no colon.
        QTest::newRow("empty error") << 500 << QByteArray("{\"error\":\"\"}")
                                     << QStringLiteral("HTTP/1.1 500 Internal Server Error");
        // A body that is not JSON also leaves just the status line.
        QTest::newRow("not JSON") << 500 << QByteArray("falha geral")
                                  << QStringLiteral("HTTP/1.1 500 Internal Server Error");
        // The reason phrase follows the status code even when the body is empty.
        QTest::newRow("not found") << 404 << QByteArray() << QStringLiteral("HTTP/1.1 404 Not Found");
    }

    void serverErrorMessage()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        RecordingServer server;
        server.answer(status, body);
        auto module = moduleFor(server.port());
        const auto error = expectError<EDSRestProtocolError>([&] { module->TalvessaClient()->GetDate(); });
        QCOMPARE(error.Status(), status);
        QCOMPARE(error.Message(), message);
        // The raw body is kept apart from the message, decoded as UTF-8.
        QCOMPARE(error.ResponseText(), QString::fromUtf8(body));
    }

    void sessionFollowsPragma()
    {
        RecordingServer server;
        // The session ID is the dssession value up to the comma; the expiry part is not part of
        // it.
        server.answer(200, "{\"result\":[\"x\"]}", {{"Pragma", "dssession=ABC.123,dssessionexpires=1200000"}});
        auto module = moduleFor(server.port());
        module->TalvessaClient()->GetDate();
        QCOMPARE(module->DSRestConnection().SessionID(), QStringLiteral("ABC.123"));
        module->TalvessaClient()->GetDate();
        // Sent back with the session alone, without the expiry part.
        QCOMPARE(server.last().headers.value("pragma"), QByteArray("dssession=ABC.123"));
        // An answer without Pragma keeps the session; any error answer drops it.
        server.answer(200, "{\"result\":[\"x\"]}");
        module->TalvessaClient()->GetDate();
        QCOMPARE(module->DSRestConnection().SessionID(), QStringLiteral("ABC.123"));
        server.answer(500, "{\"error\":\"x\"}", {{"Pragma", "dssession=OUTRA"}});
        expectError<EDSRestProtocolError>([&] { module->TalvessaClient()->GetDate(); });
        QCOMPARE(module->DSRestConnection().SessionID(), QString());
        server.answer(200, "{\"result\":[\"x\"]}");
        module->TalvessaClient()->GetDate();
        QVERIFY(!server.last().headers.contains("pragma"));
    }

    // The session header as servers and proxies may write it: any case, padded, repeated, or
    // in an informational answer before the real one (which does not count).
    void sessionHeaderForms_data()
    {
        // The raw head of the answer without Content-Length and Connection, which the server
        // appends.
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QString>("session");
        // The rows need a header block written byte for byte, so a hand-written server is used
        // here.
        const QByteArray ok = "HTTP/1.1 200 OK\r\n";
        QTest::newRow("as the server writes it") << ok + "Pragma: dssession=AB.1,dssessionexpires=1200000\r\n"
                                                 << "AB.1";
        QTest::newRow("name in lower case") << ok + "pragma: dssession=AB.2\r\n"
                                            << "AB.2";
        QTest::newRow("value padded") << ok + "Pragma:   dssession=AB.3   \r\n"
                                      << "AB.3";
        QTest::newRow("the last of two") << ok +
                "Pragma: dssession=VELHA\r\nContent-Type: application/json\r\n"
                "Pragma: dssession=AB.4\r\n"
                                         << "AB.4";
        QTest::newRow("longer name") << ok + "X-Pragma: dssession=OUTRA\r\n"
                                     << "";
        QTest::newRow("only in the informational answer")
            << "HTTP/1.1 100 Continue\r\nPragma: dssession=OUTRA\r\n\r\n" + ok << "";
    }

    void sessionHeaderForms()
    {
        QFETCH(QByteArray, head);
        QFETCH(QString, session);
        // The answer body must still parse, so each row also checks that the head was read
        // correctly.
        const QByteArray body = "{\"result\":[\"x\"]}";
        // The handler captures head and body by reference; both outlive the server, which joins
        // its thread at the end of this scope.
        OneConnectionServer server([&](int client) {
            // Content-Length is appended to each row's head, so the client can read the body
            // exactly, whatever the row's headers are.
            sendAll(client,
                    head + "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" +
                        body);
        });
        auto module = moduleFor(server.port());
        // The call must succeed first; only then does the session value say anything.
        QCOMPARE(module->TalvessaClient()->GetDate(), QStringLiteral("x"));
        QCOMPARE(module->DSRestConnection().SessionID(), session);
    }

    // A new login with other credentials must not ride on the session of the old one: the
    // server would take the request as the old user's without checking the new password.
    void newLoginDropsTheSession_data()
    {
        // The credentials and path of the second login, and whether the old session must still be
        // sent.
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("developerMode");
        QTest::addColumn<bool>("sessionKept");
        // The very same user, password and path keep the session.
        QTest::newRow("same login again") << "DEMO"
                                          << "demo" << false << true;
        QTest::newRow("other user") << "OPERADOR"
                                    << "demo" << false << false;
        QTest::newRow("other password") << "DEMO"
                                        << "errada" << false << false;
        // Developer mode moves the URL off "Velmirad.dll", so it counts as a new login even with
        // the same credentials.
        QTest::newRow("other path on the server") << "DEMO"
                                                  << "demo" << true << false;
    }

    void newLoginDropsTheSession()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, developerMode);
        QFETCH(bool, sessionKept);
        RecordingServer server;
        // The first answer hands out a session.
        server.answer(200, "{\"result\":[\"x\"]}", {{"Pragma", "dssession=ABC.123"}});
        auto module = moduleFor(server.port());
        module->TalvessaClient()->GetDate();
        QCOMPARE(module->DSRestConnection().SessionID(), QStringLiteral("ABC.123"));

        server.answer(200, "{\"result\":[\"x\"]}");
        // The host has no padding here, so the settings are identical to moduleFor's in the "same
        // login again" row, apart from the user, password and path the row sets.
        module->SetConnectionSettings(QStringLiteral("127.0.0.1"), server.port(), user, password, false, developerMode);
        // TestConnection sends a request too, and the answer "x" is a non-empty platform name, so
        // it passes.
        module->TestConnection();
        QCOMPARE(server.last().headers.contains("pragma"), sessionKept);
    }

    void keptAliveConnectionIsReused()
    {
        // Whatever the recording server answers by default is accepted by GetDate.
        RecordingServer server;
        auto module = moduleFor(server.port());
        for (int i = 0; i < 5; ++i)
            module->TalvessaClient()->GetDate();
        const auto requests = server.requests();
        QCOMPARE(requests.size(), 5);
        for (const auto &request : requests)
            QCOMPARE(request.remotePort, requests.first().remotePort);
    }

    // ---- against planta-sim ----

    void simulatorAnswersBothPaths()
    {
        // The simulator is given the date its GetDate must return.
        SimProcess sim({"--date", "05/03/2024"});
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        // The same simulator must answer with the "Velmirad.dll" segment and without it.
        for (bool developerMode : {false, true}) {
            auto module = moduleFor(sim.httpPort(), developerMode);
            module->TestConnection();
            QCOMPARE(module->TalvessaClient()->GetDate(), QStringLiteral("05/03/2024"));
            // The time stamp is that date followed by a space and a time.
            QVERIFY(module->TalvessaClient()->GetTimeStamp().startsWith(QStringLiteral("05/03/2024 ")));
            // The simulator hands out a session on both paths.
            QVERIFY(!module->DSRestConnection().SessionID().isEmpty());
        }
    }

    void simulatorRefusesCredentials_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status");
        // With no user, no credentials are sent, and the simulator answers 401 rather than 403.
        QTest::newRow("no user") << ""
                                 << "" << 401;
        QTest::newRow("wrong password") << "DEMO"
                                        << "errada" << 403;
        QTest::newRow("unknown user") << "NINGUEM"
                                      << "demo" << 403;
        // A known user with its right password can still be refused when inactive.
        QTest::newRow("inactive user") << "INATIVO"
                                       << "inativo" << 403;
    }

    void simulatorRefusesCredentials()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(int, status);
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        // A module on the stack, since moduleFor would put DEMO's credentials in first.
        TClientModuleProducao module;
        module.SetConnectionSettings(QStringLiteral("127.0.0.1"), sim.httpPort(), user, password, false, false);
        // Each refusal surfaces as a protocol error that carries the HTTP status.
        const auto error = expectError<EDSRestProtocolError>([&] { module.TestConnection(); });
        QCOMPARE(error.Status(), status);
        // A later login with the right password works on the same module.
        module.SetConnectionSettings(QStringLiteral("127.0.0.1"), sim.httpPort(), QStringLiteral("demo"),
                                     QStringLiteral("demo"), false, false);
        // Must not throw: a refused login leaves no state on the module that blocks the next one.
        module.TestConnection();
    }

    void simulatorAcceptsLoginAsAnotherUser()
    {
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        // Logged in as DEMO, with a session after the first call.
        auto module = moduleFor(sim.httpPort());
        module->TestConnection();
        module->TalvessaClient()->GetDate();
        QVERIFY(!module->DSRestConnection().SessionID().isEmpty());
        // The operator leaves and the next one logs in on the same terminal.
        module->SetConnectionSettings(QStringLiteral("127.0.0.1"), sim.httpPort(), QStringLiteral("OPERADOR"),
                                      QStringLiteral("operador"), false, false);
        // The new login is accepted, as the credential change drops the old session.
        module->TestConnection();
        QVERIFY(!module->TalvessaClient()->GetDate().isEmpty());
    }

    void simulatorServerError()
    {
        // The simulator is told to fail this one method with this text.
        SimProcess sim({"--fail", "TTalvessa.GetDate:Data do servidor indisponível / tente de novo"});
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        auto module = moduleFor(sim.httpPort());
        const auto error = expectError<EDSRestProtocolError>([&] { module->TalvessaClient()->GetDate(); });
        QCOMPARE(error.Status(), 500);
        // The text comes back after the status line, exactly as the server wrote it.
        QCOMPARE(
            error.Message(),
            QStringLiteral("HTTP/1.1 500 Internal Server Error:\r\nData do servidor indisponível / tente de novo"));
        // The server's text arrives as pure ASCII JSON, as the platform writes it.
        QCOMPARE(error.ResponseText(),
                 QStringLiteral("{\"error\":\"Data do servidor indispon\\u00edvel \\/ tente de novo\"}"));
        // The failure leaves the command ready for the next call.
        QVERIFY(!module->TalvessaClient()->GetTimeStamp().isEmpty());
    }

    // An expired session means the server ran nothing: the call goes once more with the
    // credentials alone and the caller never sees the refusal.
    void simulatorSessionExpires()
    {
        // A directory of its own, so the simulator's log cannot mix with the shared one.
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("requests.jsonl"));
        // The simulator expires sessions after its given time-out and writes one JSON line per
        // request to the log.
        SimProcess sim({"--session-timeout", "300", "--request-log", log});
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        auto module = moduleFor(sim.httpPort());
        module->TalvessaClient()->GetDate();
        const QString session = module->DSRestConnection().SessionID();
        QVERIFY(!session.isEmpty());
        // Waits longer than the session time-out, so the next call arrives with a stale session.
        QTest::qWait(600);
        // Succeeds despite the expiry: the refusal is handled inside the call.
        QVERIFY(!module->TalvessaClient()->GetDate().isEmpty());
        QVERIFY(!module->DSRestConnection().SessionID().isEmpty());
        // The repeated call got a new session, not the stale one.
        QVERIFY(module->DSRestConnection().SessionID() != session);

        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // trimmed() removes the final newline, so split does not add an empty last line.
        const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
        // First call, refused call, repeated call: exactly one repeat.
        QCOMPARE(lines.size(), 3);
        const QJsonObject refused = QJsonDocument::fromJson(lines[1]).object();
        const QJsonObject repeated = QJsonDocument::fromJson(lines[2]).object();
        // The repeat goes to the very same target as the refused call.
        QCOMPARE(refused.value(QLatin1String("target")), repeated.value(QLatin1String("target")));
        // The refused call still carried the stale session; its repeat does not.
        QVERIFY(refused.value(QLatin1String("headers")).toObject().contains(QLatin1String("Pragma")));
        QVERIFY(!repeated.value(QLatin1String("headers")).toObject().contains(QLatin1String("Pragma")));
    }

    // Only a second refusal reaches the caller, in the operator's language.
    void sessionRefusedTwiceReachesTheCaller()
    {
        RecordingServer server;
        // The first answer hands out the session "ABC".
        server.answer(200, "{\"result\":[\"x\"]}", {{"Pragma", "dssession=ABC,dssessionexpires=1000"}});
        auto module = moduleFor(server.port());
        module->TalvessaClient()->GetDate();
        // Clears the recorded requests, so the counts below start at zero.
        server.clear();
        const QByteArray expired = "{\"SessionExpired\":\"Session expired\"}";
        // Answers every later request with this refusal until a new answer is set, so the repeat
        // is refused as well.
        server.answer(403, expired);
        const auto error = expectError<EDSRestProtocolError>([&] { module->TalvessaClient()->GetDate(); });
        // The server's English text is replaced, in both the message and the response text, by
        // this one.
        const QString text = QStringLiteral("Sessão expirada no servidor. Faça o login novamente.");
        QCOMPARE(error.Status(), 403);
        QCOMPARE(error.Message(), text);
        QCOMPARE(error.ResponseText(), text);
        QCOMPARE(module->DSRestConnection().SessionID(), QString());
        const QList<RecordingServer::Request> requests = server.requests();
        // The refused call and one repeat, no more: a second refusal is not retried again.
        QCOMPARE(requests.size(), 2);
        // The first request still rode on the session.
        QCOMPARE(requests[0].headers.value("pragma"), QByteArray("dssession=ABC"));
        QVERIFY(!requests[1].headers.contains("pragma"));
        // The repeat relies on the Basic credentials alone.
        QVERIFY(requests[1].headers.value("authorization").startsWith("Basic "));
        QCOMPARE(requests[1].target, requests[0].target);

        // Without a session to drop there is nothing to repeat; any other 403 is no expiry.
        server.clear();
        // With no session held there is nothing to repeat, so the refusal goes straight to the
        // caller.
        expectError<EDSRestProtocolError>([&] { module->TalvessaClient()->GetDate(); });
        QCOMPARE(server.requests().size(), 1);
        // A fresh session, so the case that follows has one it could drop.
        server.answer(200, "{\"result\":[\"x\"]}", {{"Pragma", "dssession=ABC"}});
        module->TalvessaClient()->GetDate();
        server.clear();
        // A 403 with an empty body carries no SessionExpired key, so it is an ordinary refusal.
        server.answer(403, QByteArray());
        const auto forbidden = expectError<EDSRestProtocolError>([&] { module->TalvessaClient()->GetDate(); });
        QCOMPARE(forbidden.Message(), QStringLiteral("HTTP/1.1 403 Forbidden"));
        // An ordinary 403 is not repeated, even with a session held.
        QCOMPARE(server.requests().size(), 1);
    }

    void unquotedPostMethodIsNotApplyChanges()
    {
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        // A GET description of the same method, used after the raw POST below.
        static const DSMethodInfo unquoted{"TTalvessa", "GetDate", DSVerb::Get, {}, DSType::Text};
        // A bare connection with credentials, so Send can be called directly with any verb.
        TDSRestConnection connection;
        connection.SetHost(QStringLiteral("127.0.0.1"));
        connection.SetPort(sim.httpPort());
        connection.SetUserName(QStringLiteral("DEMO"));
        connection.SetPassword(QStringLiteral("demo"));
        // The platform prefixes an unquoted POST method with "update".
        const auto error = expectError<EDSRestProtocolError>(
            [&] { connection.Send("POST", connection.MethodUrl(QStringLiteral("TTalvessa.GetDate")), QByteArray()); });
        // The message names the method the platform looked for.
        QVERIFY2(error.Message().contains(QStringLiteral("TTalvessa.updateGetDate")), qPrintable(error.Message()));
        // The same method through a GET command works, on the same connection.
        TDSRestCommand command(connection, unquoted);
        command.Execute();
        QVERIFY(command.ReturnValue().isString());
    }

    // The terminal reads no more than its limit of an answer, announced or not, and says why.
    void answerBeyondTheLimitIsRefused()
    {
        {
            // In its own scope, so the settings object is gone before any module reads the file.
            auto settings = TerminalSettings::open();
            // The limit is given in MB; 1 here.
            settings->setValue(QStringLiteral("servidor/max_response_mb"), 1);
        }
        // The limit error is a network error whose message states the limit.
        const auto expectTooLarge = [](TClientModuleProducao &module) {
            const auto error = expectError<ENetworkError>([&] { module.TalvessaClient()->GetDate(); });
            QVERIFY2(error.Message().contains(QStringLiteral("passou do limite de 1 MB")), qPrintable(error.Message()));
        };
        RecordingServer announced;
        // 3 << 20 is 3 MiB of 'x', over the 1 MB limit.
        announced.answer(200, "{\"result\":[\"" + QByteArray(3 << 20, 'x') + "\"]}");
        // This module is made after the limit was written, so the 1 MB limit applies to it.
        auto module = moduleFor(announced.port());
        expectTooLarge(*module);

        // A body of no announced length that never ends (until 64 MB, so a client without a
        // limit still finishes the test).
        std::atomic<qint64> sent{0};
        OneConnectionServer endless([&sent](int client) {
            // No Content-Length: the body ends only when the connection closes, so only the limit
            // can stop the read.
            sendAll(client, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n");
            const std::string chunk(64 * 1024, ' ');
            // The 64 MiB cap on sending is 64 << 20 bytes, sent in chunks of 64 KiB.
            while (sent < (qint64(64) << 20)) {
                const ssize_t written = ::send(client, chunk.data(), chunk.size(), MSG_NOSIGNAL);
                // A send that fails or writes nothing means the client closed the connection,
                // which ends the loop and lets the destructor's join return.
                if (written <= 0)
                    break;
                sent += written;
            }
        });
        auto endlessModule = moduleFor(endless.port());
        expectTooLarge(*endlessModule);
        // Kernel buffers take some bytes beyond what the client read, so the bound is 16 MiB
        // rather than 1 MB; stopping far below the 64 MiB cap shows the client gave up early.
        QVERIFY2(sent < (qint64(16) << 20), qPrintable(QString::number(sent)));

        // Under the limit the same answer is read.
        {
            auto settings = TerminalSettings::open();
            // 4 MB is above the 3 MiB answer.
            settings->setValue(QStringLiteral("servidor/max_response_mb"), 4);
        }
        // The first module was made under the old limit and keeps it until it is told to reread
        // the settings.
        module->ApplyTerminalSettings();
        // The whole 3 MiB text comes back as the return value.
        QCOMPARE(module->TalvessaClient()->GetDate().size(), 3 << 20);
    }

    void testConnectionNeedsAPlatformName()
    {
        RecordingServer server;
        // A well-formed answer whose platform name is empty.
        server.answer(200, "{\"result\":[\"\"]}");
        auto module = moduleFor(server.port());
        const auto error = expectError<Exception>([&] { module->TestConnection(); });
        // An empty name fails TestConnection, even with status 200 and valid JSON.
        QCOMPARE(error.Message(), QStringLiteral("Unexpected server method result"));
        // TestConnection asks DSAdmin.GetPlatformName under the module path.
        QCOMPARE(server.last().target, QByteArray("/Velmirad.dll/datasnap/rest/DSAdmin/GetPlatformName/"));
    }

    void refusedConnectionIsANetworkError()
    {
        int port = 0;
        {
            // The server lives only in this scope, so its port has no listener once the block
            // ends.
            RecordingServer closed;
            port = closed.port();
        }
        auto module = moduleFor(port);
        const auto error = expectError<ENetworkError>([&] { module->TestConnection(); });
        // A refused connection gets its own wording.
        QVERIFY2(error.Message().contains(QStringLiteral("conexão recusada")), qPrintable(error.Message()));
        // The .invalid top-level domain is reserved and never resolves.
        module->SetConnectionSettings(QStringLiteral("host-que-nao-existe.invalid"), port, QStringLiteral("DEMO"),
                                      QStringLiteral("demo"), false, false);
        const auto notFound = expectError<ENetworkError>([&] { module->TestConnection(); });
        // A name that does not resolve is reported as not found, apart from the refusal.
        QVERIFY2(notFound.Message().contains(QStringLiteral("não encontrado")), qPrintable(notFound.Message()));
        // Nothing was sent: the call is known not to have reached the server.
        for (const QString &host : {QStringLiteral("127.0.0.1"), QStringLiteral("host-que-nao-existe.invalid")}) {
            module->SetConnectionSettings(host, port, QStringLiteral("DEMO"), QStringLiteral("demo"), false, false);
            bool uncertain = false;
            // The uncertain-outcome handler comes first, so it is the one that matches if both
            // could.
            try {
                module->TalvessaClient()->GetDate();
            } catch (const EResultadoIncerto &) {
                uncertain = true;
            } catch (const ENetworkError &) { }
            QVERIFY2(!uncertain, qPrintable(host));
        }
    }

    // Once the request went out, a lost answer leaves the outcome unknown.
    void lostAnswerIsAnUncertainOutcome()
    {
        // The simulator drops the answer of the first GetDate only, after running it.
        SimProcess sim({"--lose-response", "TTalvessa.GetDate:1"});
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        auto module = moduleFor(sim.httpPort());
        // The request did reach the server, so the caller cannot know whether it ran.
        const auto error = expectError<EResultadoIncerto>([&] { module->TalvessaClient()->GetDate(); });
        QVERIFY(!error.Message().isEmpty());
        QVERIFY(!module->TalvessaClient()->GetDate().isEmpty()); // only the first answer was lost
    }

    void hungCallEndsAtTheTimeOut()
    {
        // The simulator waits 5000 ms before every answer.
        SimProcess sim({"--latency", "5000"});
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        {
            auto settings = TerminalSettings::open();
            // A 1 s time-out, written before the module is made so that the module takes it up.
            settings->setValue(QStringLiteral("servidor/timeout_s"), 1);
        }
        auto module = moduleFor(sim.httpPort());
        QElapsedTimer timer;
        timer.start();
        const auto error = expectError<EResultadoIncerto>([&] { module->TalvessaClient()->GetDate(); });
        // Well under the 5000 ms latency, with room over the 1 s time-out for a slow machine.
        QVERIFY(timer.elapsed() < 4000);
        // The message states the time-out in seconds.
        QVERIFY2(error.Message().contains(QStringLiteral("não respondeu em 1 s")), qPrintable(error.Message()));
    }

    void https_data()
    {
        // Which CA file the terminal is given, and the text the failure must contain, or nothing
        // when the call must succeed.
        QTest::addColumn<QString>("caChoice");
        QTest::addColumn<QString>("failure");
        // The CA that signed the simulator's certificate: the connection must work.
        QTest::newRow("plant CA file") << "ca"
                                       << "";
        // No CA file means the simulator's certificate is not trusted.
        QTest::newRow("no CA file") << ""
                                    << "não é confiável";
        // A CA that did not sign the certificate is refused the same way.
        QTest::newRow("another CA") << "other"
                                    << "não é confiável";
        // A path with no file behind it is a distinct error, about the certificate authorities and
        // not about trust.
        QTest::newRow("unreadable CA file") << "missing"
                                            << "autoridades certificadoras";
    }

    void https()
    {
        QFETCH(QString, caChoice);
        QFETCH(QString, failure);
        TestCertificates certificates;
        QString error;
        // Writes the certificate files into the shared temporary directory.
        QVERIFY2(TestCertificates::create(m_dir.path(), &certificates, &error), qPrintable(error));
        // The simulator serves TLS on the port that httpPort reports.
        SimProcess sim({"--tls-cert", certificates.certFile, "--tls-key", certificates.keyFile});
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        // Maps each choice to a file: the right CA, the other CA, a path never written, or no file
        // at all.
        const QString caFile = caChoice == QLatin1String("ca") ? certificates.caFile
            : caChoice == QLatin1String("other")               ? certificates.otherCaFile
            : caChoice == QLatin1String("missing")             ? m_dir.filePath(QStringLiteral("nada.pem"))
                                                               : QString();
        {
            auto settings = TerminalSettings::open();
            // An empty value leaves the terminal with no CA file.
            settings->setValue(QStringLiteral("servidor/ca_file"), caFile);
        }
        // Made after the CA file was written, so it takes it up.
        TClientModuleProducao module;
        // The fifth argument, true, asks for HTTPS.
        module.SetConnectionSettings(QStringLiteral("127.0.0.1"), sim.httpPort(), QStringLiteral("DEMO"),
                                     QStringLiteral("demo"), true, false);
        if (failure.isEmpty()) {
            module.TestConnection();
            QVERIFY(!module.TalvessaClient()->GetDate().isEmpty());
        } else {
            // Trust failures surface as network errors, before any method runs.
            const auto networkError = expectError<ENetworkError>([&] { module.TestConnection(); });
            QVERIFY2(networkError.Message().contains(failure), qPrintable(networkError.Message()));
        }
    }

    void callsFromSeveralThreads()
    {
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        auto module = moduleFor(sim.httpPort());
        // Counted from four threads at once.
        std::atomic<int> failures{0};
        // Forty calls per worker; an empty result or any Exception counts as a failure.
        const auto worker = [&](std::function<QString()> call) {
            for (int i = 0; i < 40; ++i) {
                try {
                    if (call().isEmpty())
                        ++failures;
                } catch (const Exception &) {
                    ++failures;
                }
            }
        };
        // Different methods at once on different threads; each method on one thread only.
        std::thread a(worker, [&] { return module->TalvessaClient()->GetDate(); });
        std::thread b(worker, [&] { return module->TalvessaClient()->GetTimeStamp(); });
        std::thread c(worker, [&] { return module->ProducaoClient()->GetPlatformName(); });
        worker([&] { return module->ExpedicaoClient()->GetPlatformName(); });
        // Joined before counting, so every failure has been added.
        a.join();
        b.join();
        c.join();
        QCOMPARE(failures.load(), 0);
    }
};

// Runs the tests with a console application and no GUI; the .moc include below is needed because
// the Q_OBJECT class lives in this .cpp file.
QTEST_GUILESS_MAIN(TestRestProtocol)
#include "tst_rest_protocol.moc"
