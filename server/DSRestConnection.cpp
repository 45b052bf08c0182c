/*
 * Implements the REST connection's settings, URL building, request headers and the
 * send-and-session cycle, all guarded by one mutex. The setters store host, port, user, password,
 * protocol and URL path; each of these drops the session when its value changes, and the URL or
 * credential setters also clear the cached URL base or Authorization line so the next call
 * rebuilds it. Request turns the settings and current session into an HttpRequest, and Send
 * performs it through the transport. Send then retries once on an expired session, keeps the
 * session id of a successful answer, and turns any other answer into an EDSRestProtocolError.
 */
#include "server/DSRestConnection.h"

#include "platform/data/Exceptions.h"
#include "platform/log/TerminalLog.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringBuilder>
#include <QUrl>

namespace {
// Reason phrases for answers that carry none (HTTP/2).
QByteArray reasonPhrase(int status)
{
    // A status outside this list gets an empty phrase, so the rebuilt line ends in a space, e.g.
    // "HTTP/1.1 418 ".
    switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
    }
}

QByteArray statusLineOf(const HttpResponse &response)
{
    // Example: "HTTP/2 500" splits into two parts and becomes "HTTP/2 500 Internal Server Error".
    // An empty status line falls back to "HTTP/1.1" with response.status.
    const QList<QByteArray> parts = response.statusLine.split(' ');
    // "HTTP/2 500" has no reason phrase; give it the usual one.
    if (parts.size() >= 3)
        return response.statusLine;
    const QByteArray version = parts.isEmpty() || parts[0].isEmpty() ? QByteArrayLiteral("HTTP/1.1") : parts[0];
    return version + ' ' + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status);
}

// The session id of a "dssession=<id>,dssessionexpires=..." Pragma value, or empty.
QString sessionFromPragma(const QByteArray &pragma)
{
    // The search for "dssession=" does not match "dssessionexpires=", because the next character
    // differs. Example: "dssession=ABC,dssessionexpires=3600" yields "ABC", and a value with no
    // comma is taken to its end.
    const qsizetype start = pragma.indexOf("dssession=");
    if (start < 0)
        return QString();
    QByteArray id = pragma.mid(start + 10);
    const qsizetype comma = id.indexOf(',');
    if (comma >= 0)
        id.truncate(comma);
    return QString::fromUtf8(id);
}

// The protocol error for an error answer: status line, and ":" CR LF plus the server's
// "error" (or "SessionExpired") text when the body is a JSON object carrying one.
EDSRestProtocolError protocolErrorFor(const HttpResponse &response)
{
    // Example: a 500 answer with body {"error":"boom"} gives "HTTP/1.1 500 Internal Server
    // Error:\r\nboom". A non-JSON body gives the status line alone, and the raw body always
    // travels as the third argument.
    QString message = QString::fromLatin1(statusLineOf(response));
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    if (document.isObject()) {
        const QJsonObject object = document.object();
        // toString returns empty for a non-string "error", so such a value falls through to
        // "SessionExpired".
        QString text = object.value(QLatin1String("error")).toString();
        if (text.isEmpty())
            text = object.value(QLatin1String("SessionExpired")).toString();
        if (!text.isEmpty())
            message += QStringLiteral(":\r\n") + text;
    }
    return EDSRestProtocolError(response.status, message, QString::fromUtf8(response.body));
}

// A 403 whose JSON body names "SessionExpired": the server dropped the session and ran nothing.
bool isSessionExpired(const HttpResponse &response)
{
    // Only the key's presence counts, not its value; a body that is not a JSON object never counts
    // as expired.
    if (response.status != 403)
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    return document.isObject() && document.object().contains(QLatin1String("SessionExpired"));
}

bool carriesSession(const HttpRequest &request)
{
    // Without a session header there is nothing to drop, and a resend would be the same request,
    // so Send retries only when this is true.
    for (const QByteArray &header : request.headers)
        if (header.startsWith("Pragma: dssession="))
            return true;
    return false;
}
} // namespace

namespace {
// A session belongs to the server and the credentials it was opened with: a change of either
// drops it, so the next call authenticates anew instead of riding on the old login.
template <class T> void setAndDropSession(T &field, const T &value, QString &sessionId)
{
    // Setting the same value again keeps the session; the callers still clear their caches, which
    // only costs a rebuild.
    if (field == value)
        return;
    field = value;
    sessionId.clear();
}
} // namespace

QString TDSRestConnection::Host() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_host;
}
void TDSRestConnection::SetHost(const QString &host)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    setAndDropSession(m_host, host, m_sessionId);
    m_urlBase.clear();
}
int TDSRestConnection::Port() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_port;
}
void TDSRestConnection::SetPort(int port)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    setAndDropSession(m_port, port, m_sessionId);
    m_urlBase.clear();
}
QString TDSRestConnection::UserName() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_user;
}

// Takes the current password and token off the log's secret list so they do not outlive the
// connection.
TDSRestConnection::~TDSRestConnection()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ForgetCredentials();
}

QString TDSRestConnection::BasicToken() const
{
    // The Basic token is the Base64 of the UTF-8 "user:password". For example, user "a" and
    // password "b" encode "a:b".
    return QString::fromLatin1((m_user + QLatin1Char(':') + m_password).toUtf8().toBase64());
}

void TDSRestConnection::RememberCredentials() const
{
    // The token is registered only for a non-empty user, matching Request, which sends
    // Authorization only then.
    TerminalLog::addSecret(m_password);
    if (!m_user.isEmpty())
        TerminalLog::addSecret(BasicToken());
}

void TDSRestConnection::ForgetCredentials() const
{
    TerminalLog::removeSecret(m_password);
    if (!m_user.isEmpty())
        TerminalLog::removeSecret(BasicToken());
}

void TDSRestConnection::SetUserName(const QString &user)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The old secrets must be removed while the fields still hold the old values, because
    // ForgetCredentials derives the token from them; RememberCredentials then registers the new
    // pair.
    ForgetCredentials();
    setAndDropSession(m_user, user, m_sessionId);
    RememberCredentials();
    // Clearing the cached header makes the next Request build it from the new credentials.
    m_authorization.clear();
}

void TDSRestConnection::SetPassword(const QString &password)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ForgetCredentials();
    setAndDropSession(m_password, password, m_sessionId);
    RememberCredentials();
    m_authorization.clear();
}

QString TDSRestConnection::Protocol() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_protocol;
}
void TDSRestConnection::SetProtocol(const QString &protocol)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    setAndDropSession(m_protocol, protocol, m_sessionId);
    m_urlBase.clear();
}
QString TDSRestConnection::UrlPath() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_urlPath;
}
void TDSRestConnection::SetUrlPath(const QString &path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    setAndDropSession(m_urlPath, path, m_sessionId);
    m_urlBase.clear();
}
// Time-outs, the response limit and the CA file do not drop the session, and no cache depends on
// them.
void TDSRestConnection::SetConnectTimeoutMs(int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_connectTimeoutMs = ms;
}
void TDSRestConnection::SetTimeoutMs(int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_timeoutMs = ms;
}
void TDSRestConnection::SetMaxResponseBytes(qint64 bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_maxResponseBytes = bytes;
}
void TDSRestConnection::SetCaFile(const QString &path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_caFile = path;
}
int TDSRestConnection::ConnectTimeoutMs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connectTimeoutMs;
}
int TDSRestConnection::TimeoutMs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_timeoutMs;
}
qint64 TDSRestConnection::MaxResponseBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_maxResponseBytes;
}
QString TDSRestConnection::SessionID() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sessionId;
}

QByteArray TDSRestConnection::MethodUrl(const QString &commandText) const
{
    // UrlBase takes the mutex itself; MethodPath is static and needs none.
    return UrlBase() + MethodPath(commandText);
}

QByteArray TDSRestConnection::UrlBase() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_urlBase.isEmpty()) {
        const QString protocol = m_protocol.isEmpty() ? QStringLiteral("http") : m_protocol;
        const QString host = m_host.isEmpty() ? QStringLiteral("localhost") : m_host;
        // A bracketed IPv6 literal keeps its brackets and colons; everything else is encoded.
        const QByteArray hostExclusions = host.startsWith(QLatin1Char('[')) ? QByteArrayLiteral("[]:") : QByteArray();
        m_urlBase = protocol.toUtf8() + "://" + QUrl::toPercentEncoding(host, hostExclusions);
        // A port of zero or below leaves the port out, and the scheme's default applies.
        if (m_port > 0)
            m_urlBase += ':' + QByteArray::number(m_port);
        if (!m_urlPath.isEmpty())
            m_urlBase += '/' + m_urlPath.toUtf8();
        m_urlBase += '/' + Context().toUtf8() + RestContext().toUtf8();
    }
    return m_urlBase;
}

QByteArray TDSRestConnection::MethodPath(const QString &commandText)
{
    QString methodPart = commandText;
    // Only the first dot becomes a slash, and quotes are percent-encoded: TProducao."ApplyChanges"
    // becomes TProducao/%22ApplyChanges%22/.
    const qsizetype dot = methodPart.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        methodPart[dot] = QLatin1Char('/');
    methodPart.replace(QLatin1Char('"'), QLatin1String("%22"));
    return methodPart.toUtf8() + '/';
}

HttpRequest TDSRestConnection::Request(const QByteArray &verb, const QByteArray &url, const QByteArray &body,
                                       const QByteArray &accept) const
{
    HttpRequest request;
    request.verb = verb;
    request.url = url;
    request.body = body;
    // The lock covers the settings, the session id and the mutable Authorization cache, which are
    // read together so a concurrent login change cannot mix old and new values in one request.
    std::lock_guard<std::mutex> lock(m_mutex);
    request.connectTimeoutMs = m_connectTimeoutMs;
    request.timeoutMs = m_timeoutMs;
    request.maxResponseBytes = m_maxResponseBytes;
    request.caFile = m_caFile;
    // Each line built with one allocation (QStringBuilder), the list sized for all six at once:
    // this runs for every call.
    request.headers.reserve(6);
    request.headers << QByteArray("Accept: " % accept) << QByteArrayLiteral("Content-Type: text/plain;charset=UTF-8")
                    << QByteArrayLiteral("If-Modified-Since: Mon, 1 Oct 1990 05:00:00 GMT")
                    << QByteArrayLiteral("Connection: Keep-Alive");
    if (!m_sessionId.isEmpty())
        request.headers << QByteArray("Pragma: dssession=" % m_sessionId.toUtf8());
    // Credentials go with the first request already, not after a 401 challenge.
    if (!m_user.isEmpty()) {
        // The header line is built once per credential change and then reused for every call.
        if (m_authorization.isEmpty())
            m_authorization = "Authorization: Basic " + BasicToken().toLatin1();
        request.headers << m_authorization;
    }
    return request;
}

HttpResponse TDSRestConnection::Send(const QByteArray &verb, const QByteArray &url, const QByteArray &body,
                                     const QByteArray &accept, bool repeatable)
{
    HttpRequest request = Request(verb, url, body, accept);
    request.repeatable = repeatable;
    // The exchange runs without the mutex, so other threads may send at the same time. A network
    // failure throws from here, before the session is touched, so the session survives it.
    HttpResponse response = m_transport.perform(request);
    // The server refuses an expired session before running anything, so the same request
    // may go once more, authenticated by the credentials alone.
    if (isSessionExpired(response) && carriesSession(request)) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // With the session cleared, the rebuilt request carries only the credentials; the
            // retry happens at most once.
            m_sessionId.clear();
        }
        request = Request(verb, url, body, accept);
        request.repeatable = repeatable;
        response = m_transport.perform(request);
    }
    if (response.status >= 200 && response.status <= 202) {
        const QString session = sessionFromPragma(response.header("Pragma"));
        if (!session.isEmpty()) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_sessionId = session;
        }
        return response;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Any answer outside 200-202, including one after the retry, drops the session.
        m_sessionId.clear();
    }
    // This branch is reached by a second expiry refusal, or by a first one on a request that
    // carried no session. The fixed text serves as both message and body.
    if (isSessionExpired(response)) {
        const QString text = QStringLiteral("Sessão expirada no servidor. Faça o login novamente.");
        throw EDSRestProtocolError(response.status, text, text);
    }
    throw protocolErrorFor(response);
}

// Only idle handles are closed; the session id and settings stay as they are.
void TDSRestConnection::Disconnect() { m_transport.disconnect(); }
