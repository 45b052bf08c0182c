#include "tools/cli/CliConnection.h"

#include "platform/data/TerminalSettings.h"
#include "server/ClientModule.h"

#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace {
int positiveInt(const QString &option, const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value <= 0)
        throw CliConnectionError(QStringLiteral("%1 espera um número inteiro positivo, recebeu \"%2\"").arg(option, text));
    return value;
}

QString readPassword(const QString &user)
{
    const QByteArray fromEnvironment = qgetenv("TP_PASSWORD");
    if (!fromEnvironment.isNull())
        return QString::fromUtf8(fromEnvironment);
    FILE *tty = std::fopen("/dev/tty", "r+");
    if (!tty)
        throw CliConnectionError(QStringLiteral("sem terminal para pedir a senha: defina a variável TP_PASSWORD"));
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
} // namespace

TClientModuleProducao &CliConnect(const QStringList &globalArgs)
{
    QString host = QStringLiteral("localhost"), caFile, user;
    int port = 8184, connectTimeoutS = 0, timeoutS = 0;
    bool https = false, developerMode = false;
    TerminalSettings::applyCommandLine(globalArgs);
    for (int i = 0; i < globalArgs.size(); ++i) {
        const QString &option = globalArgs[i];
        const auto value = [&]() -> QString {
            if (i + 1 >= globalArgs.size())
                throw CliConnectionError(QStringLiteral("%1 exige um valor").arg(option));
            return globalArgs[++i];
        };
        if (option == QLatin1String("--host"))
            host = value();
        else if (option == QLatin1String("--port"))
            port = positiveInt(option, value());
        else if (option == QLatin1String("--https"))
            https = true;
        else if (option == QLatin1String("--developer-mode"))
            developerMode = true;
        else if (option == QLatin1String("--ca-file"))
            caFile = value();
        else if (option == QLatin1String("--user"))
            user = value();
        else if (option == QLatin1String("--connect-timeout"))
            connectTimeoutS = positiveInt(option, value());
        else if (option == QLatin1String("--timeout"))
            timeoutS = positiveInt(option, value());
        else if (option == QLatin1String("--settings") || option == QLatin1String("--terminal")
                 || option == QLatin1String("--params"))
            value(); // read elsewhere
    }
    if (user.isEmpty())
        throw CliConnectionError(QStringLiteral("informe o usuário com --user"));

    TClientModuleProducao &module = CreateClientModuleProducao();
    module.SetConnectionSettings(host, port, user, readPassword(user), https, developerMode);
    TDSRestConnection &connection = module.DSRestConnection();
    if (!caFile.isEmpty())
        connection.SetCaFile(caFile);
    if (connectTimeoutS > 0)
        connection.SetConnectTimeoutMs(connectTimeoutS * 1000);
    if (timeoutS > 0)
        connection.SetTimeoutMs(timeoutS * 1000);
    return module;
}
