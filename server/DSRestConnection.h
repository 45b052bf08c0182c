#pragma once

#include "server/HttpTransport.h"

#include <QByteArray>
#include <QString>

#include <mutex>

// The REST connection to the application server: where it is, who logs in, the session the
// server handed out, and the HTTP transport with its kept-alive connections. Settings may be
// changed between calls (a new login); calls may come from several threads at once.
class TDSRestConnection
{
public:
    TDSRestConnection() = default;
    ~TDSRestConnection();
    TDSRestConnection(const TDSRestConnection &) = delete;
    TDSRestConnection &operator=(const TDSRestConnection &) = delete;

    // Connection settings (set at login, in this order: host, port, user, password, protocol, URL
    // path). Changing any of them drops the session, which belongs to the old server and login.
    QString Host() const;
    void SetHost(const QString &host);
    int Port() const;
    void SetPort(int port);
    QString UserName() const;
    void SetUserName(const QString &user);
    void SetPassword(const QString &password);
    QString Protocol() const; // "http" or "https"
    void SetProtocol(const QString &protocol);
    QString UrlPath() const; // "Velmirad.dll", empty in developer mode
    void SetUrlPath(const QString &path);
    QString Context() const { return QStringLiteral("datasnap/"); }
    QString RestContext() const { return QStringLiteral("rest/"); }

    // Time-outs and the extra certificate authorities file (terminal settings).
    void SetConnectTimeoutMs(int ms);
    void SetTimeoutMs(int ms);
    void SetCaFile(const QString &path);
    // Largest answer body read; a longer answer fails with a network error.
    void SetMaxResponseBytes(qint64 bytes);
    int ConnectTimeoutMs() const;
    int TimeoutMs() const;
    qint64 MaxResponseBytes() const;

    QString SessionID() const;

    // "http://host:port/Velmirad.dll/datasnap/rest/" + method part of the command text + "/".
    QByteArray MethodUrl(const QString &commandText) const;
    // The two halves of MethodUrl: "http://host:port/Velmirad.dll/datasnap/rest/" of the current
    // settings, and the command text's own part ("TTalvessa/GetDate/"), which a command builds once.
    QByteArray UrlBase() const;
    static QByteArray MethodPath(const QString &commandText);

    // Sends one request with the protocol's headers and session; keeps the session id of a
    // successful answer and drops it on any error answer. A request refused for an expired
    // session is sent once more without it; a second such refusal fails with a Portuguese
    // message. Throws EDSRestProtocolError for a status other than 200-202 and ENetworkError
    // for network failures.
    // `repeatable` false: the call may change the server, so the transport never sends it twice.
    HttpResponse Send(const QByteArray &verb, const QByteArray &url, const QByteArray &body,
                      const QByteArray &accept = QByteArrayLiteral("application/JSON"), bool repeatable = true);

    // Closes the kept-alive connections.
    void Disconnect();

private:
    // The password and the Basic token of the current credentials, kept out of every log line
    // (a server may echo them anywhere in an answer). Called with the mutex held.
    void RememberCredentials() const;
    void ForgetCredentials() const;
    QString BasicToken() const;

    HttpRequest Request(const QByteArray &verb, const QByteArray &url, const QByteArray &body,
                        const QByteArray &accept) const;

    mutable std::mutex m_mutex;
    QString m_host;
    int m_port = 8184; // replaced at login
    QString m_user;
    QString m_password;
    QString m_protocol = QStringLiteral("http");
    QString m_urlPath;
    int m_connectTimeoutMs = 10000;
    int m_timeoutMs = 60000;
    qint64 m_maxResponseBytes = HttpRequest().maxResponseBytes;
    QString m_caFile;
    QString m_sessionId;
    // Built on the first call after a change of the settings they come from (cleared then).
    mutable QByteArray m_urlBase; // "http://host:port/Velmirad.dll/datasnap/rest/"
    mutable QByteArray m_authorization; // the Authorization header line
    HttpTransport m_transport;
};
