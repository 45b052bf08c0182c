#include "sim/SimHttpServer.h"

#include "sim/SimAuth.h"
#include "sim/SimConnections.h"
#include "sim/SimJson.h"
#include "sim/SimMethod.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

#include <httplib.h>

#include <stdexcept>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace {
const char kModuleName[] = "Velmirad.dll";

// The request target split into decoded path segments. A "/" encoded inside a segment stays
// in it, so the raw target is split before decoding.
QStringList pathSegments(const std::string &target)
{
    QByteArray path = QByteArray::fromStdString(target);
    const qsizetype query = path.indexOf('?');
    if (query >= 0)
        path.truncate(query);
    QList<QByteArray> raw = path.split('/');
    if (!raw.isEmpty() && raw.first().isEmpty())
        raw.removeFirst();
    // The trailing "/" after the last segment does not open another one.
    if (!raw.isEmpty() && raw.last().isEmpty())
        raw.removeLast();
    QStringList segments;
    for (const QByteArray &segment : raw)
        segments << QUrl::fromPercentEncoding(segment);
    return segments;
}

// Method name as the platform resolves it: quotes mean "exactly this name"; otherwise the
// verb's prefix is added, except for the administration classes.
QString resolvedMethodName(const QString &className, const QString &segment, const std::string &verb)
{
    const bool quoted = segment.size() >= 2 &&
        ((segment.startsWith(QLatin1Char('"')) && segment.endsWith(QLatin1Char('"'))) ||
         (segment.startsWith(QLatin1Char('\'')) && segment.endsWith(QLatin1Char('\''))));
    if (quoted)
        return segment.mid(1, segment.size() - 2);
    if (className == QLatin1String("DSAdmin") || className == QLatin1String("DSMetadata"))
        return segment;
    if (verb == "POST")
        return QStringLiteral("update") + segment;
    if (verb == "PUT")
        return QStringLiteral("accept") + segment;
    if (verb == "DELETE")
        return QStringLiteral("cancel") + segment;
    return segment;
}

void answerJson(httplib::Response &response, int status, const QJsonValue &body)
{
    response.status = status;
    response.set_content(SimJson::toAscii(body).toStdString(), "application/json");
}

void answerError(httplib::Response &response, const QString &text)
{
    answerJson(response, 500, QJsonObject{{QStringLiteral("error"), text}});
}

bool basicCredentials(const httplib::Request &request, QString *user, QString *password)
{
    const QByteArray header = QByteArray::fromStdString(request.get_header_value("Authorization")).trimmed();
    if (!header.startsWith("Basic ") && !header.startsWith("basic "))
        return false;
    const QByteArray decoded = QByteArray::fromBase64(header.mid(6).trimmed());
    const qsizetype colon = decoded.indexOf(':');
    if (colon < 0)
        return false;
    *user = QString::fromUtf8(decoded.left(colon));
    *password = QString::fromUtf8(decoded.mid(colon + 1));
    return !user->isEmpty();
}

int portOf(const sockaddr_storage &address)
{
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port);
    return -1;
}

// The socket a request came on, -1 when it is gone. The library does not hand it out; it is
// found among the process's open sockets by the request's two ports.
int connectionSocket(const httplib::Request &request)
{
    const QStringList descriptors =
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : descriptors) {
        bool ok = false;
        const int fd = entry.toInt(&ok);
        if (!ok)
            continue;
        sockaddr_storage local{}, peer{};
        socklen_t localLength = sizeof local, peerLength = sizeof peer;
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localLength) != 0 ||
            ::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerLength) != 0)
            continue;
        if (portOf(local) == request.local_port && portOf(peer) == request.remote_port)
            return fd;
    }
    return -1;
}

// Closes the connection a request came on without a word, so the answer its handler gives
// never leaves.
void dropConnection(const httplib::Request &request)
{
    const int fd = connectionSocket(request);
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

// The session id from a "dssession=<id>[,...]" Pragma header, empty when none.
QString requestedSession(const httplib::Request &request)
{
    const QString pragma = QString::fromStdString(request.get_header_value("Pragma"));
    const qsizetype start = pragma.indexOf(QLatin1String("dssession="));
    if (start < 0)
        return QString();
    QString id = pragma.mid(start + 10);
    const qsizetype comma = id.indexOf(QLatin1Char(','));
    if (comma >= 0)
        id.truncate(comma);
    return id.trimmed();
}
} // namespace

SimHttpServer::SimHttpServer(SimDatabase &database, Config config)
    : m_database(database), m_config(std::move(config)), m_sessions(m_config.sessionTimeoutMs)
{ }

SimHttpServer::~SimHttpServer() { stop(); }

int SimHttpServer::start()
{
    const bool tls = !m_config.certificateFile.isEmpty() || !m_config.privateKeyFile.isEmpty();
    if (tls) {
        if (m_config.certificateFile.isEmpty() || m_config.privateKeyFile.isEmpty())
            throw std::runtime_error("HTTPS exige --tls-cert e --tls-key juntos");
        for (const QString &file : {m_config.certificateFile, m_config.privateKeyFile})
            if (!QFile::exists(file))
                throw std::runtime_error(QStringLiteral("arquivo não encontrado: %1").arg(file).toStdString());
        auto server = std::make_unique<httplib::SSLServer>(m_config.certificateFile.toLocal8Bit().constData(),
                                                           m_config.privateKeyFile.toLocal8Bit().constData());
        if (!server->is_valid())
            throw std::runtime_error("certificado ou chave TLS inválidos");
        m_server = std::move(server);
    } else {
        // Plain HTTP reads every request under the limits (request line, headers, body, time).
        SimConnectionLimits limits;
        limits.maxConnections = size_t(std::max(1, m_config.maxConnections));
        limits.idleTimeout = std::chrono::seconds(std::max(1, m_config.idleTimeoutS));
        limits.maxBodyBytes = m_config.maxBodyBytes;
        m_server = std::make_unique<SimGuardedServer>(limits);
    }
    if (!m_server->is_valid())
        throw std::runtime_error("não foi possível criar o servidor HTTP");

    // One client keeps one connection for thousands of calls, as the terminal does; every
    // kept-alive connection holds a worker while it lasts, so workers are started for as many
    // connections as are held (up to the limit) and an idle connection is closed soon (the
    // client simply connects again).
    m_server->set_keep_alive_max_count(1000000);
    m_server->set_keep_alive_timeout(std::max(1, m_config.idleTimeoutS));
    // No body is held beyond the bound, not even one sent with a GET.
    m_server->set_payload_max_length(size_t(m_config.maxBodyBytes));
    // Headers and body leave in separate writes; without this each answer waits for the
    // client's delayed acknowledgement (about 40 ms).
    m_server->set_tcp_nodelay(true);
    if (tls) {
        const size_t workers = size_t(std::max(1, m_config.maxConnections));
        m_server->new_task_queue = [workers] { return new SimConnectionWorkers(workers); };
    }
    // SO_REUSEADDR only: the library's default also sets SO_REUSEPORT, which would let a second
    // simulator share a busy port silently instead of failing.
    const auto listening = std::make_shared<int>(-1);
    m_server->set_socket_options([listening](int socket) {
        const int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        *listening = socket;
    });

    m_server->Get(".*", [this](const httplib::Request &request, httplib::Response &response) {
        handle(request, response, nullptr);
    });
    // Bodies are read by the handler itself, after the caller has been authenticated.
    const auto withBody = [this](const httplib::Request &request, httplib::Response &response,
                                 const httplib::ContentReader &reader) { handle(request, response, &reader); };
    m_server->Post(".*", withBody);
    m_server->Put(".*", withBody);
    m_server->Delete(".*", withBody);

    const std::string host = m_config.bindAddress.toStdString();
    int port = m_config.port;
    if (port == 0) {
        port = m_server->bind_to_any_port(host);
        if (port < 0)
            throw std::runtime_error("não foi possível abrir uma porta HTTP livre em " + host);
    } else if (!m_server->bind_to_port(host, port)) {
        throw std::runtime_error("não foi possível abrir a porta HTTP " + std::to_string(port) + " em " + host);
    }
    // The library listens with a backlog of 5: hundreds of terminals connecting at once
    // (a shift starting, the network coming back) would be refused.
    if (*listening >= 0)
        ::listen(*listening, SOMAXCONN);
    m_thread = std::thread([this] {
        m_server->listen_after_bind();
        m_listenEnded = true;
    });
    // stop() only takes effect once the loop runs, so do not report ready before that.
    while (!m_server->is_running() && !m_listenEnded)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!m_server->is_running() && m_listenEnded)
        throw std::runtime_error("o servidor HTTP parou ao iniciar");
    return port;
}

void SimHttpServer::stop()
{
    m_stopping = true;
    if (m_server)
        m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

int SimHttpServer::callNumber(const QString &method)
{
    std::lock_guard<std::mutex> lock(m_callsMutex);
    return ++m_calls[method];
}

void SimHttpServer::holdAnswer(const httplib::Request &request)
{
    const int fd = connectionSocket(request);
    if (fd < 0)
        return;
    // The stop flag is looked at between short waits: the library's stop waits for every worker.
    while (!m_stopping) {
        pollfd watch{fd, POLLRDHUP, 0};
        if (::poll(&watch, 1, 100) > 0 && (watch.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)))
            break;
    }
    ::shutdown(fd, SHUT_RDWR);
}

void SimHttpServer::handle(const httplib::Request &request, httplib::Response &response,
                           const httplib::ContentReader *reader)
{
    if (m_config.latencyMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(m_config.latencyMs));

    // A request refused before its body was read ends its connection: the unread body must
    // not be taken for the next request.
    const auto refuse = [&](int status) {
        response.status = status;
        if (reader)
            response.set_header("Connection", "close");
    };

    QStringList segments = pathSegments(request.target);
    if (!segments.isEmpty() && segments.first().compare(QLatin1String(kModuleName), Qt::CaseInsensitive) == 0)
        segments.removeFirst();
    if (segments.size() < 4 || segments[0] != QLatin1String("datasnap") || segments[1] != QLatin1String("rest")) {
        logRequest(request, QString());
        refuse(404);
        return;
    }

    // A session the client names must still be alive; otherwise it learns so and drops it.
    QString user, password;
    const bool hasCredentials = basicCredentials(request, &user, &password);
    const QString sessionId = requestedSession(request);
    if (!sessionId.isEmpty() && !m_sessions.touch(sessionId, user)) {
        logRequest(request, user);
        answerJson(response, 403, QJsonObject{{QStringLiteral("SessionExpired"), QStringLiteral("Session expired")}});
        refuse(403);
        return;
    }
    if (!hasCredentials) {
        logRequest(request, QString());
        refuse(401);
        response.set_header("WWW-Authenticate", "Basic realm=\"REST\"");
        return;
    }
    {
        auto guard = m_database.lock();
        if (!SimAuth::accepts(m_database, user, password)) {
            logRequest(request, user);
            refuse(403);
            return;
        }
    }

    QByteArray body;
    if (reader) {
        bool tooLarge =
            QByteArray::fromStdString(request.get_header_value("Content-Length")).toLongLong() > m_config.maxBodyBytes;
        const bool complete = !tooLarge && (*reader)([&](const char *data, size_t length) {
            tooLarge = body.size() + qint64(length) > m_config.maxBodyBytes;
            if (!tooLarge)
                body.append(data, qsizetype(length));
            return !tooLarge;
        });
        if (!complete) {
            logRequest(request, user);
            if (tooLarge)
                answerError(response,
                            QStringLiteral("Requisição grande demais (mais de %1 bytes)").arg(m_config.maxBodyBytes));
            refuse(tooLarge ? 413 : 400);
            return;
        }
    }
    logRequest(request, user, body);

    const QString session = sessionId.isEmpty() ? m_sessions.create(user) : sessionId;
    response.set_header(
        "Pragma",
        QStringLiteral("dssession=%1,dssessionexpires=%2").arg(session).arg(m_sessions.timeoutMs()).toStdString());

    SimCall call{segments[2],
                 resolvedMethodName(segments[2], segments[3], request.method),
                 QString::fromStdString(request.method),
                 segments.mid(4),
                 body,
                 user.toUpper(),
                 m_database};
    const QString name = call.className + QLatin1Char('.') + call.methodName;
    const int number = callNumber(name);

    const auto failure = m_config.failures.constFind(name);
    if (failure != m_config.failures.constEnd()) {
        answerError(response, *failure);
        return;
    }
    const auto nthFailure = m_config.nthFailures.value(name).constFind(number);
    if (nthFailure != m_config.nthFailures.value(name).constEnd()) {
        answerError(response, *nthFailure);
        return;
    }
    const SimMethod *method = SimMethod::find(name);
    if (!method) {
        answerError(response, QStringLiteral("%1 method not found in the server method list").arg(name));
        return;
    }
    try {
        const qsizetype given =
            call.args.size() + (call.httpMethod == QLatin1String("GET") ? 0 : call.bodyParameters().size());
        if (given != method->parameterCount)
            throw SimError(QStringLiteral("%1 espera %2 parâmetro(s), recebeu %3")
                               .arg(name)
                               .arg(method->parameterCount)
                               .arg(given));
        QJsonArray result;
        {
            auto guard = m_database.lock();
            result = method->handler(call);
        }
        if (m_config.lostResponses.value(name).contains(number)) {
            dropConnection(request);
            return;
        }
        if (m_config.stalledAnswers.value(name).contains(number)) {
            holdAnswer(request);
            return;
        }
        // The work is done and kept, but the client never learns it (a lost answer).
        const auto lost = m_config.lostAnswers.constFind(name);
        if (lost != m_config.lostAnswers.constEnd()) {
            answerError(response, *lost);
            return;
        }
        answerJson(response, 200, QJsonObject{{QStringLiteral("result"), result}});
    } catch (const SimError &error) {
        answerError(response, error.text());
    } catch (const std::exception &error) {
        answerError(response, QString::fromUtf8(error.what()));
    }
}

void SimHttpServer::logRequest(const httplib::Request &request, const QString &user, const QByteArray &body)
{
    if (m_config.requestLogFile.isEmpty())
        return;
    QJsonObject headers;
    for (const auto &[name, value] : request.headers) {
        // Credentials are never written down; the user name stands for them.
        if (QString::fromStdString(name).compare(QLatin1String("Authorization"), Qt::CaseInsensitive) == 0)
            continue;
        headers.insert(QString::fromStdString(name), QString::fromStdString(value));
    }
    const QJsonObject entry{{QStringLiteral("verb"), QString::fromStdString(request.method)},
                            {QStringLiteral("target"), QString::fromStdString(request.target)},
                            {QStringLiteral("user"), user},
                            {QStringLiteral("headers"), headers},
                            {QStringLiteral("body"), QString::fromUtf8(body)}};
    std::lock_guard<std::mutex> lock(m_logMutex);
    QFile file(m_config.requestLogFile);
    if (file.open(QIODevice::Append))
        file.write(SimJson::toAscii(entry) + '\n');
}
