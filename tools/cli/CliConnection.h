#pragma once

#include <QString>
#include <QStringList>
#include <stdexcept>

class TClientModuleProducao;

// The application server connection of a tp-cli command, from the options given before
// the subcommand: --host H (localhost), --port P (8184), --https, --ca-file F,
// --developer-mode, --user U (required), --connect-timeout S, --timeout S, --settings F.
// The password comes from TP_PASSWORD or is asked on the terminal without echo; it is
// never printed.
struct CliConnectionError : std::runtime_error
{
    explicit CliConnectionError(const QString &message) : std::runtime_error(message.toStdString()) { }
    QString message() const { return QString::fromStdString(what()); }
};

// Creates the process-wide client module and sets it up; throws CliConnectionError for bad options.
TClientModuleProducao &CliConnect(const QStringList &globalArgs);

// What a failed server call means, for the technician: a protocol error in Portuguese with its
// status line kept ("usuário ou senha recusados pelo servidor (HTTP/1.1 403 Forbidden)") and the
// server's own text; the raw answer only when it says more than that. Lines of text, not yet
// made printable.
QStringList CliFailureText(const std::exception &error);
