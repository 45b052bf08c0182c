#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// Errors carry a Portuguese (or server) message text, like the platform's
// exception classes; the screen host cleans and shows Message().
class Exception : public std::exception
{
public:
    explicit Exception(const QString &message);
    ~Exception() override;

    const QString &Message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// Raised after a screen has shown its own warning: ends the operation and is never shown.
class EAbort : public Exception
{
public:
    EAbort();
};

[[noreturn]] void Abort();

// An HTTP error status answered by the application server.
// Message(): status line, and ":" CR LF plus the server's error text when it sent one.
// ResponseText(): the raw body of the error response.
class EDSRestProtocolError : public Exception
{
public:
    EDSRestProtocolError(int status, const QString &message, const QString &responseText);

    int Status() const { return m_status; }
    const QString &ResponseText() const { return m_responseText; }

private:
    int m_status;
    QString m_responseText;
};

// A network failure of a remote call (host not found, refused, time-out, TLS).
class ENetworkError : public Exception
{
public:
    using Exception::Exception;
};

// A network failure after the request may have reached the server (no answer in time, the
// connection lost while waiting): the server may have carried the call out. A write that
// ends so must be checked against the server before anything is sent again.
class EResultadoIncerto : public ENetworkError
{
public:
    using ENetworkError::ENetworkError;
};

// A dataset storage stream (binary or JSON) that cannot be read or written.
class EStorageError : public Exception
{
public:
    using Exception::Exception;
};

// A screen refusing what the operator asked (a label of another order, nothing selected):
// shown as a warning with the operator's text, never as an error box.
class ERecusa : public Exception
{
public:
    using Exception::Exception;
};
