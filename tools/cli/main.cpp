/*
 * Runs the tp-cli command-line tool: splits the arguments into server options before the
 * subcommand and the subcommand's own arguments, finds the command by name and runs its handler.
 * Commands register themselves through the CliCommand constructor into a name-ordered registry,
 * which also drives the usage text. Every Qt log message is routed through CliText::err so library
 * output gets the same escaping and one-line form as server text.
 */
#include "tools/cli/CliCommand.h"
#include "tools/cli/CliText.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstring>
#include <map>

namespace {
// A function-local static is built on first use, so command objects defined at namespace scope in
// other files can register themselves whatever the order of static initialisation.
std::map<QString, const CliCommand *> &registry()
{
    static std::map<QString, const CliCommand *> commands;
    return commands;
}

const char *const kServerOptions =
    "\nopções do servidor (antes do comando):\n"
    "  --host H               servidor de aplicação (padrão localhost)\n"
    "  --port P               porta (padrão 8184)\n"
    "  --https                conexão segura; --ca-file ARQUIVO com autoridades certificadoras extras\n"
    "  --developer-mode       caminho sem Velmirad.dll, como no modo desenvolvedor\n"
    "  --user U               usuário do login (obrigatório para falar com o servidor)\n"
    "  --connect-timeout S    segundos para conectar (padrão 10; de 1 a 300)\n"
    "  --timeout S            segundos para cada chamada (padrão 60; de 1 a 900)\n"
    "  --settings ARQUIVO     arquivo de configuração do terminal (INI): impressoras, portas seriais,\n"
    "                         tempos limite [servidor] connect_timeout_s e timeout_s\n"
    "\nA senha vem da variável de ambiente TP_PASSWORD; sem ela, é pedida no terminal sem eco.\n"
    "Nunca é mostrada, nem a autorização que a leva.\n";

void printUsage(QTextStream &stream)
{
    stream << "uso: tp-cli [opções do servidor] <comando> [argumentos]\n\ncomandos:\n";
    // The registry is a std::map, so commands are listed in the order of their names, not of their
    // registration.
    for (const CliCommand *command : CliCommand::all())
        stream << "  " << command->usage << "\n";
    stream << kServerOptions;
}

// A command line tp-cli cannot run: the usage on standard error, exit code 2.
int usage()
{
    QTextStream err(stderr);
    printUsage(err);
    return 2;
}

// Asked for: the usage on standard output, exit code 0.
int help()
{
    QTextStream out(stdout);
    printUsage(out);
    return 0;
}

bool asksForHelp(const QString &argument)
{
    return argument == QLatin1String("--help") || argument == QLatin1String("-h") || argument == QLatin1String("help");
}

// The libraries' messages (the remote call log among them) may quote what a server said: shown
// like every server text of tp-cli.
void printableMessage(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    // Messages from a named logging category are prefixed with it; the default category adds no
    // prefix.
    if (context.category && std::strcmp(context.category, "default") != 0)
        CliText::err(QString::fromLatin1(context.category) + QStringLiteral(": ") + message);
    else
        CliText::err(message);
}

// Options before the subcommand that take a value.
bool takesValue(const QString &option)
{
    static const QStringList withValue = {"--host",     "--port",   "--ca-file",         "--user",   "--settings",
                                          "--terminal", "--params", "--connect-timeout", "--timeout"};
    return withValue.contains(option);
}
} // namespace

CliCommand::CliCommand(const char *name, const char *usage, Handler handler)
    : name(name), usage(usage), handler(std::move(handler))
{
    // Registering a name twice keeps the later command and drops the earlier one from the
    // registry.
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
    // Options are read only up to the first argument that neither starts with "--" nor is "-h"; an
    // option of the subcommand written before it would be taken as a server option.
    for (;
         i < arguments.size() && (arguments[i].startsWith(QLatin1String("--")) || arguments[i] == QLatin1String("-h"));
         ++i) {
        if (asksForHelp(arguments[i]))
            return help();
        context.globalArgs << arguments[i];
        // A value-taking option consumes the next argument whatever it looks like; as the last
        // argument it is kept without a value, and the command-name check below then reports
        // usage.
        if (takesValue(arguments[i]) && i + 1 < arguments.size())
            context.globalArgs << arguments[++i];
    }
    if (i >= arguments.size())
        return usage();
    // "help" is also accepted in the command's place, so "tp-cli help" prints the usage on
    // standard output with exit code 0.
    if (asksForHelp(arguments[i]))
        return help();
    const CliCommand *command = CliCommand::find(arguments[i]);
    if (!command) {
        CliText::err(QStringLiteral("tp-cli: comando desconhecido: ") + arguments[i]);
        return usage();
    }
    context.args = arguments.mid(i + 1);
    return command->handler(context);
}
