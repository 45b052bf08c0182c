#include "tools/cli/CliText.h"

#include "platform/log/PrintableText.h"
#include "platform/log/TerminalLog.h"

#include <QTextStream>

#include <cstdio>

namespace {
QTextStream &standardOutput()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream &standardError()
{
    static QTextStream stream(stderr);
    return stream;
}
} // namespace

QString CliText::printable(const QString &text, qsizetype maxCharacters)
{
    return PrintableText::escaped(TerminalLog::redact(text), maxCharacters);
}

void CliText::out(const QString &line) { standardOutput() << printable(line) << '\n'; }

void CliText::err(const QString &line)
{
    // Messages come before whatever output follows them.
    standardOutput().flush();
    // A message of ours or a server's may hold line breaks ("Falha ao conectar na balança." CR
    // and the reason; a status line, ":" CR LF and the server's text): one line, read as one.
    QString message = line;
    message.replace(QLatin1String("\r\n"), QLatin1String(" "));
    message.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    standardError() << printable(message) << '\n';
    standardError().flush();
}

void CliText::flushOut() { standardOutput().flush(); }
