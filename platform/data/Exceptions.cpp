/*
 * Defines the exception constructors: the base keeps the message plus a UTF-8 copy that what()
 * returns, and Abort throws the silent EAbort.
 */
#include "platform/data/Exceptions.h"

Exception::Exception(const QString &message) : m_message(message), m_utf8(message.toUtf8()) { }

Exception::~Exception() = default;

EAbort::EAbort() : Exception(QStringLiteral("Operation aborted")) { }

void Abort() { throw EAbort(); }

EDSRestProtocolError::EDSRestProtocolError(int status, const QString &message, const QString &responseText)
    : Exception(message), m_status(status), m_responseText(responseText)
{ }
