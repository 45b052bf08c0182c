#include "tools/cli/CliCommand.h"
#include "tools/cli/CliText.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstring>
#include <map>

namespace {
std::map<QString, const CliCommand *> &registry()
{
    static std::map<QString, const CliCommand *> commands;
    return commands;
}

int usage()
{
    QTextStream err(stderr);
    err << "uso: tp-cli [opções] <comando> [argumentos]\n\ncomandos:\n";
    for (const CliCommand *command : CliCommand::all())
        err << "  " << command->usage << "\n";
    return 2;
}

// The libraries' messages (the remote call log among them) may quote what a server said: shown
// like every server text on this terminal, control characters escaped.
void printableMessage(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    QTextStream err(stderr);
    if (context.category && std::strcmp(context.category, "default") != 0)
        err << context.category << ": ";
    err << CliText::printable(message) << '\n';
}

// Options before the subcommand that take a value.
bool takesValue(const QString &option)
{
    static const QStringList withValue = {"--host", "--port", "--ca-file", "--user", "--settings",
                                          "--terminal", "--params", "--connect-timeout", "--timeout"};
    return withValue.contains(option);
}
} // namespace

CliCommand::CliCommand(const char *name, const char *usage, Handler handler)
    : name(name), usage(usage), handler(std::move(handler))
{
    registry()[QString::fromLatin1(name)] = this;
}

const CliCommand *CliCommand::find(const QString &name)
{
    auto it = registry().find(name);
    return it == registry().end() ? nullptr : it->second;
}

QList<const CliCommand *> CliCommand::all()
{
    QList<const CliCommand *> result;
    for (const auto &entry : registry())
        result << entry.second;
    return result;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(printableMessage);
    const QStringList arguments = app.arguments().mid(1);

    CliContext context;
    int i = 0;
    for (; i < arguments.size() && arguments[i].startsWith(QLatin1String("--")); ++i) {
        context.globalArgs << arguments[i];
        if (takesValue(arguments[i]) && i + 1 < arguments.size())
            context.globalArgs << arguments[++i];
    }
    if (i >= arguments.size())
        return usage();
    const CliCommand *command = CliCommand::find(arguments[i]);
    if (!command) {
        QTextStream(stderr) << "tp-cli: comando desconhecido: " << arguments[i] << "\n";
        return usage();
    }
    context.args = arguments.mid(i + 1);
    return command->handler(context);
}
