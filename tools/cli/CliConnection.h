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
    explicit CliConnectionError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// Creates the process-wide client module and sets it up; throws CliConnectionError for bad options.
TClientModuleProducao &CliConnect(const QStringList &globalArgs);
