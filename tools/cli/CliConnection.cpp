/*
 * Turns the options given before a tp-cli subcommand into a configured connection to the
 * application server, and turns failed calls into readable lines. CliConnect applies the terminal
 * settings, then scans the options. It checks each numeric value through positiveInt or
 * timeoutOption and requires a user before it asks for the password. Only then does it create the
 * client module and set its REST connection. The password comes from TP_PASSWORD or from the
 * controlling terminal with echo off. CliFailureText splits a protocol error into the status line
 * and the server's text, and the other exceptions pass through as one line.
 */
#include "tools/cli/CliConnection.h"

#include "platform/data/Exceptions.h"
#include "platform/data/TerminalSettings.h"
#include "server/ClientModule.h"
#include "server/ConnectionLimits.h"
#include "tools/cli/CliText.h"

#include <QLocale>

#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace {
int positiveInt(const QString &option, const QString &text)
{
    // Text that is not a number, and zero or negative values, all throw with the option named:
    // "--port 0" and "--port 80x" both fail.
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value <= 0)
        throw CliConnectionError(
            QStringLiteral("%1 espera um número inteiro positivo, recebeu \"%2\"").arg(option, text));
    return value;
}

// A time-out option: a positive number of seconds, brought into the range the terminal allows
// (a value beyond it would switch the time-out off); the adjustment is said.
int timeoutOption(const QString &option, const QString &text, ConnectionLimits::Range range)
{
    bool ok = false;
    // The C locale makes "1.5" parse the same on any system locale, so "1,5" is refused. The
    // !(seconds > 0) test also rejects NaN.
    const double seconds = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !(seconds > 0))
        throw CliConnectionError(
            QStringLiteral("%1 espera um número positivo de segundos, recebeu \"%2\"").arg(option, text));
    const QByteArray name = option.toLatin1();
    // range.name points into the buffer of `name`, which lives until the function returns, so it
    // stays valid for the read call below.
    range.name = name.constData();
    // The text is read again, this time against the terminal's range. An adjustment is only warned
    // about on stderr, and the adjusted value is the one used.
    const ConnectionLimits::Value value = ConnectionLimits::read(text, range);
    if (!value.adjustment.isEmpty())
        CliText::err(QStringLiteral("tp-cli: aviso: ") + value.adjustment);
    return ConnectionLimits::milliseconds(value);
}

QString readPassword(const QString &user)
{
    const QByteArray fromEnvironment = qgetenv("TP_PASSWORD");
    // isNull rather than isEmpty: a TP_PASSWORD that is set but empty counts as given and yields
    // an empty password. Only an unset variable leads to the prompt.
    if (!fromEnvironment.isNull())
        return QString::fromUtf8(fromEnvironment);
    // Going through /dev/tty keeps the prompt and the answer off redirected stdin and stdout, so
    // the command still works inside a pipe.
    FILE *tty = std::fopen("/dev/tty", "r+");
    if (!tty)
        throw CliConnectionError(QStringLiteral("sem terminal para pedir a senha: defina a variável TP_PASSWORD"));
    std::fprintf(tty, "Senha de %s: ", user.toUtf8().constData());
    std::fflush(tty);
    termios saved{};
    // When the device is not a terminal, tcgetattr fails and echo is left untouched, both here and
    // on restore.
    const bool isTerminal = tcgetattr(fileno(tty), &saved) == 0;
    if (isTerminal) {
        termios silent = saved;
        silent.c_lflag &= ~tcflag_t(ECHO);
        // TCSAFLUSH drops any input typed before the prompt, so stray keystrokes do not become
        // part of the password.
        tcsetattr(fileno(tty), TCSAFLUSH, &silent);
    }
    char buffer[512] = {};
    // fgets keeps at most 511 bytes, and a longer entry is cut there.
    const bool read = std::fgets(buffer, sizeof buffer, tty) != nullptr;
    // The saved settings come back before anything else, even when the read failed, so the user's
    // terminal is never left without echo.
    if (isTerminal)
        tcsetattr(fileno(tty), TCSAFLUSH, &saved);
    // The Enter the user typed was not echoed, so this moves the cursor to the next line.
    std::fprintf(tty, "\n");
    std::fclose(tty);
    // End of input at the prompt gives an empty password rather than an error.
    QString password = read ? QString::fromUtf8(buffer) : QString();
    // Strips every trailing LF and CR, so "abc\r\n" becomes "abc".
    while (password.endsWith(QLatin1Char('\n')) || password.endsWith(QLatin1Char('\r')))
        password.chop(1);
    return password;
}
} // namespace

namespace {
QString statusMeaning(int status)
{
    // Statuses 502, 503 and 504 share one meaning, and any unlisted status gets the generic
    // refusal.
    switch (status) {
    case 401: return QStringLiteral("o servidor exige usuário e senha");
    case 403: return QStringLiteral("usuário ou senha recusados pelo servidor, ou usuário sem acesso");
    case 404: return QStringLiteral("método ou caminho inexistente no servidor (confira a porta e --developer-mode)");
    case 500: return QStringLiteral("erro no servidor ao executar o método");
    case 502:
    case 503:
    case 504: return QStringLiteral("servidor indisponível ou sobrecarregado (ou o proxy entre ele e o terminal)");
    default: return QStringLiteral("o servidor recusou a chamada");
    }
}
} // namespace

QStringList CliFailureText(const std::exception &error)
{
    const auto *protocol = dynamic_cast<const EDSRestProtocolError *>(&error);
    // A platform Exception contributes its Message(), and any other exception its what(). Either
    // way the result is one line.
    if (!protocol) {
        const auto *failure = dynamic_cast<const Exception *>(&error);
        return {failure ? failure->Message() : QString::fromUtf8(error.what())};
    }
    // "HTTP/1.1 500 Internal Server Error" and, after ":" CR LF, the server's text.
    const QString &message = protocol->Message();
    // Example: "HTTP/1.1 403 Forbidden:\r\nacesso negado" gives the status line "HTTP/1.1 403
    // Forbidden" and the server text "acesso negado". Without the separator, the whole message is
    // the status line and there is no server text.
    const qsizetype textStart = message.indexOf(QLatin1String(":\r\n"));
    const QString statusLine = textStart < 0 ? message : message.left(textStart);
    // The +3 skips the ":" CR LF separator itself.
    const QString serverText = textStart < 0 ? QString() : message.mid(textStart + 3);
    QString line = statusMeaning(protocol->Status());
    if (!serverText.isEmpty())
        line += QStringLiteral(": ") + serverText;
    QStringList lines{line + QStringLiteral(" (%1)").arg(statusLine)};
    // The raw answer helps when it is no JSON error the line above already quotes.
    if (serverText.isEmpty() && !protocol->ResponseText().trimmed().isEmpty())
        lines << QStringLiteral("resposta: ") + protocol->ResponseText();
    return lines;
}

TClientModuleProducao &CliConnect(const QStringList &globalArgs)
{
    QString host = QStringLiteral("localhost"), caFile, user;
    int port = 8184, connectTimeoutMs = 0, timeoutMs = 0;
    bool https = false, developerMode = false;
    // The settings are applied from the same list before the loop, which is why --settings only
    // has its value skipped below.
    TerminalSettings::applyCommandLine(globalArgs);
    for (int i = 0; i < globalArgs.size(); ++i) {
        const QString &option = globalArgs[i];
        // The lambda advances i past the value it returns, so a value such as "--https" after
        // --host is taken as the host and not as an option.
        const auto value = [&]() -> QString {
            if (i + 1 >= globalArgs.size())
                throw CliConnectionError(QStringLiteral("%1 exige um valor").arg(option));
            return globalArgs[++i];
        };
        // Options not named here are ignored without error.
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
            connectTimeoutMs = timeoutOption(option, value(), ConnectionLimits::ConnectTimeoutSeconds);
        else if (option == QLatin1String("--timeout"))
            timeoutMs = timeoutOption(option, value(), ConnectionLimits::CallTimeoutSeconds);
        else if (option == QLatin1String("--settings") || option == QLatin1String("--terminal") ||
                 option == QLatin1String("--params"))
            value(); // read elsewhere
    }
    // The user is checked before the module exists and before any password prompt, so a bad
    // command line asks for nothing.
    if (user.isEmpty())
        throw CliConnectionError(QStringLiteral("informe o usuário com --user"));

    TClientModuleProducao &module = CreateClientModuleProducao();
    // readPassword runs only after every option has been accepted.
    module.SetConnectionSettings(host, port, user, readPassword(user), https, developerMode);
    TDSRestConnection &connection = module.DSRestConnection();
    if (!caFile.isEmpty())
        connection.SetCaFile(caFile);
    // Zero means the option was not given, and the connection keeps its own defaults.
    if (connectTimeoutMs > 0)
        connection.SetConnectTimeoutMs(connectTimeoutMs);
    if (timeoutMs > 0)
        connection.SetTimeoutMs(timeoutMs);
    return module;
}
