// tp-cli ping / call: the connection test and single server method calls, for field
// technicians diagnosing a terminal's link to the application server.

#include "tools/cli/CliCommand.h"

#include "platform/data/Exceptions.h"
#include "platform/data/TerminalSettings.h"
#include "server/ClientModule.h"
#include "server/MethodCatalogue.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace {
struct ServerOptions
{
    QString host = QStringLiteral("localhost");
    int port = 8184;
    bool https = false;
    bool developerMode = false;
    QString caFile;
    QString user;
    int connectTimeoutS = 0; // 0 = terminal setting
    int timeoutS = 0;
};

// Thrown for a bad command line; main prints it with the usage hint.
struct UsageError
{
    QString message;
};

int positiveInt(const QString &option, const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value <= 0)
        throw UsageError{QStringLiteral("%1 espera um número inteiro positivo, recebeu \"%2\"").arg(option, text)};
    return value;
}

ServerOptions parseServerOptions(const QStringList &globalArgs)
{
    ServerOptions options;
    TerminalSettings::applyCommandLine(globalArgs);
    for (int i = 0; i < globalArgs.size(); ++i) {
        const QString &option = globalArgs[i];
        const auto value = [&]() -> QString {
            if (i + 1 >= globalArgs.size())
                throw UsageError{QStringLiteral("%1 exige um valor").arg(option)};
            return globalArgs[++i];
        };
        if (option == QLatin1String("--host"))
            options.host = value();
        else if (option == QLatin1String("--port"))
            options.port = positiveInt(option, value());
        else if (option == QLatin1String("--https"))
            options.https = true;
        else if (option == QLatin1String("--developer-mode"))
            options.developerMode = true;
        else if (option == QLatin1String("--ca-file"))
            options.caFile = value();
        else if (option == QLatin1String("--user"))
            options.user = value();
        else if (option == QLatin1String("--connect-timeout"))
            options.connectTimeoutS = positiveInt(option, value());
        else if (option == QLatin1String("--timeout"))
            options.timeoutS = positiveInt(option, value());
        else if (option == QLatin1String("--settings"))
            value(); // taken by TerminalSettings above
    }
    if (options.user.isEmpty())
        throw UsageError{QStringLiteral("informe o usuário com --user")};
    return options;
}

// The password from TP_PASSWORD, or typed at the terminal without echo. Never printed.
QString readPassword(const QString &user)
{
    const QByteArray fromEnvironment = qgetenv("TP_PASSWORD");
    if (!fromEnvironment.isNull())
        return QString::fromUtf8(fromEnvironment);
    FILE *tty = std::fopen("/dev/tty", "r+");
    if (!tty)
        throw UsageError{QStringLiteral("sem terminal para pedir a senha: defina a variável TP_PASSWORD")};
    std::fprintf(tty, "Senha de %s: ", user.toUtf8().constData());
    std::fflush(tty);
    termios saved{};
    const bool isTerminal = tcgetattr(fileno(tty), &saved) == 0;
    if (isTerminal) {
        termios silent = saved;
        silent.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(fileno(tty), TCSAFLUSH, &silent);
    }
    char buffer[512] = {};
    const bool read = std::fgets(buffer, sizeof buffer, tty) != nullptr;
    if (isTerminal)
        tcsetattr(fileno(tty), TCSAFLUSH, &saved);
    std::fprintf(tty, "\n");
    std::fclose(tty);
    QString password = read ? QString::fromUtf8(buffer) : QString();
    while (password.endsWith(QLatin1Char('\n')) || password.endsWith(QLatin1Char('\r')))
        password.chop(1);
    return password;
}

TClientModuleProducao &connectedModule(const ServerOptions &options)
{
    TClientModuleProducao &module = CreateClientModuleProducao();
    module.SetConnectionSettings(options.host, options.port, options.user, readPassword(options.user), options.https,
                                 options.developerMode);
    TDSRestConnection &connection = module.DSRestConnection();
    if (!options.caFile.isEmpty())
        connection.SetCaFile(options.caFile);
    if (options.connectTimeoutS > 0)
        connection.SetConnectTimeoutMs(options.connectTimeoutS * 1000);
    if (options.timeoutS > 0)
        connection.SetTimeoutMs(options.timeoutS * 1000);
    return module;
}

// One text argument as the JSON value of the parameter's declared type.
QJsonValue convertArgument(const DSParameterInfo &parameter, int position, const QString &text)
{
    const QString where = QStringLiteral("argumento %1 (%2, %3)")
                              .arg(position)
                              .arg(QLatin1String(parameter.name), MethodCatalogue::typeLabel(parameter.type));
    switch (parameter.type) {
    case DSType::Text:
        return text;
    case DSType::Double: {
        bool ok = false;
        const double value = text.toDouble(&ok); // C locale: a point as decimal separator
        if (!ok)
            throw UsageError{QStringLiteral("%1: \"%2\" não é um número (use ponto como separador decimal)").arg(where, text)};
        return value;
    }
    case DSType::Integer: {
        bool ok = false;
        const int value = text.toInt(&ok);
        if (!ok)
            throw UsageError{QStringLiteral("%1: \"%2\" não é um número inteiro").arg(where, text)};
        return value;
    }
    default: {
        // Objects: JSON text, or @FILE holding it.
        QByteArray json = text.toUtf8();
        if (text.startsWith(QLatin1Char('@'))) {
            QFile file(text.mid(1));
            if (!file.open(QIODevice::ReadOnly))
                throw UsageError{QStringLiteral("%1: não foi possível ler %2").arg(where, file.fileName())};
            json = file.readAll();
        }
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson("[" + json + "]", &error);
        if (error.error != QJsonParseError::NoError)
            throw UsageError{QStringLiteral("%1: JSON inválido (%2)").arg(where, error.errorString())};
        return document.array().first();
    }
    }
}

QString usageOf(const DSMethodInfo &method)
{
    QStringList parameters;
    for (const DSParameterInfo &parameter : method.parameters)
        parameters << QStringLiteral("%1:%2").arg(QLatin1String(parameter.name), MethodCatalogue::typeLabel(parameter.type));
    return QStringLiteral("%1 %2 -> %3")
        .arg(method.fullName(), parameters.join(QLatin1Char(' ')), MethodCatalogue::typeLabel(method.result));
}

void printFailure(const std::exception &error)
{
    QTextStream err(stderr);
    if (const auto *protocol = dynamic_cast<const EDSRestProtocolError *>(&error)) {
        err << "tp-cli: o servidor recusou: " << QString(protocol->Message()).replace(QLatin1String("\r\n"), QLatin1String(" "))
            << "\n";
        if (!protocol->ResponseText().isEmpty())
            err << "resposta: " << protocol->ResponseText() << "\n";
    } else if (const auto *failure = dynamic_cast<const Exception *>(&error)) {
        err << "tp-cli: " << failure->Message() << "\n";
    } else {
        err << "tp-cli: " << QString::fromUtf8(error.what()) << "\n";
    }
}

int printResult(const DSMethodInfo &method, const QJsonValue &result, bool rows)
{
    Q_UNUSED(rows);
    QTextStream out(stdout);
    switch (method.result) {
    case DSType::None:
        out << "OK\n";
        break;
    case DSType::Text:
        out << result.toString() << "\n";
        break;
    default:
        if (result.isNull()) {
            out << "nil\n";
            break;
        }
        out << QJsonDocument(QJsonArray{result}).toJson(QJsonDocument::Indented);
    }
    return 0;
}

// Runs a command body, turning every failure into a message and an exit code.
int guarded(const std::function<int()> &body)
{
    try {
        return body();
    } catch (const UsageError &error) {
        QTextStream(stderr) << "tp-cli: " << error.message << "\n";
        return 2;
    } catch (const std::exception &error) {
        printFailure(error);
        return 1;
    }
}

int ping(const CliContext &context)
{
    return guarded([&] {
        if (!context.args.isEmpty())
            throw UsageError{QStringLiteral("ping não aceita argumentos")};
        const ServerOptions options = parseServerOptions(context.globalArgs);
        TClientModuleProducao &module = connectedModule(options);
        QElapsedTimer timer;
        timer.start();
        module.TestConnection();
        QTextStream(stdout) << "OK: " << module.DSRestConnection().MethodUrl(QStringLiteral("DSAdmin.GetPlatformName"))
                            << " respondeu em " << timer.elapsed() << " ms\n";
        return 0;
    });
}

int call(const CliContext &context)
{
    return guarded([&] {
        QStringList args = context.args;
        const bool rows = args.removeAll(QStringLiteral("--rows")) > 0;
        if (args.isEmpty())
            throw UsageError{QStringLiteral("informe o método: call Classe.Metodo [ARG...]")};
        const DSMethodInfo *method = MethodCatalogue::find(args.takeFirst());
        if (!method)
            throw UsageError{QStringLiteral("método desconhecido; métodos disponíveis:\n  %1").arg([] {
                QStringList all;
                for (const DSMethodInfo &known : MethodCatalogue::all())
                    all << usageOf(known);
                return all.join(QStringLiteral("\n  "));
            }())};
        if (size_t(args.size()) != method->parameters.size())
            throw UsageError{QStringLiteral("%1 espera %2 argumento(s), recebeu %3\nuso: %4")
                                 .arg(method->fullName())
                                 .arg(method->parameters.size())
                                 .arg(args.size())
                                 .arg(usageOf(*method))};
        QList<QJsonValue> arguments;
        for (int i = 0; i < args.size(); ++i)
            arguments << convertArgument(method->parameters[size_t(i)], i + 1, args[i]);

        const ServerOptions options = parseServerOptions(context.globalArgs);
        TClientModuleProducao &module = connectedModule(options);
        TDSAdminRestClient *client = module.ClientForClass(QLatin1String(method->className));
        const QJsonValue result = client->CallRaw(method->fullName(), arguments);
        return printResult(*method, result, rows);
    });
}

const CliCommand pingCommand("ping", "[--host H] [--port P] [--https] [--ca-file F] [--developer-mode] --user U ping",
                             ping);
const CliCommand callCommand("call", "[opções de ping] call Classe.Metodo [ARG...] [--rows]", call);
} // namespace
