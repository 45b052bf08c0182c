#pragma once

#include <QStringList>
#include <functional>

// One tp-cli subcommand. Each cli/*.cpp file registers its commands with a
// static CliCommand object; main() dispatches on the first argument.
// Arguments after the subcommand name are passed in `args`; the options that
// come before the subcommand (--host, --settings, ...) are in `globalArgs`.
struct CliContext
{
    QStringList globalArgs;
    QStringList args;
};

class CliCommand
{
public:
    using Handler = std::function<int(const CliContext &)>;

    CliCommand(const char *name, const char *usage, Handler handler);

    static const CliCommand *find(const QString &name);
    static QList<const CliCommand *> all();

    const char *name;
    const char *usage;
    Handler handler;
};
