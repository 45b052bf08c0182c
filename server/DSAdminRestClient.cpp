/*
 * Base client that resolves a server method's full name through MethodCatalogue, keeps one command
 * per name, and executes it with JSON arguments. CallRaw, CallText and CallDataSets all go through
 * Execute and differ only in how they read the return value; CallProcedure discards it. Because
 * commands are cached, a later call of the same method reuses the same command object.
 */
#include "server/DSAdminRestClient.h"

#include "platform/data/DataSetList.h"
#include "platform/data/Exceptions.h"

TDSAdminRestClient::TDSAdminRestClient(TDSRestConnection *connection, bool instanceOwner)
    : m_connection(connection), m_instanceOwner(instanceOwner)
{ }

TDSAdminRestClient::~TDSAdminRestClient() = default;

TDSRestCommand &TDSAdminRestClient::CommandFor(const QString &fullName)
{
    // Different methods may be called on different threads at once; only the creation of
    // their commands is shared state here.
    std::lock_guard<std::mutex> lock(m_commandsMutex);
    // operator[] inserts an empty slot, which the lines below either fill or erase.
    std::unique_ptr<TDSRestCommand> &command = m_commands[fullName];
    if (!command) {
        const DSMethodInfo *method = MethodCatalogue::find(fullName);
        if (!method) {
            // Erased so that ExistingCommand never finds a null command for an unknown name.
            m_commands.erase(fullName);
            throw Exception(QStringLiteral("Método do servidor desconhecido: %1").arg(fullName));
        }
        command = std::make_unique<TDSRestCommand>(*m_connection, *method);
    }
    // The map holds unique_ptr, so this reference stays valid while the client lives.
    return *command;
}

TDSRestCommand *TDSAdminRestClient::ExistingCommand(const QString &fullName) const
{
    std::lock_guard<std::mutex> lock(m_commandsMutex);
    const auto it = m_commands.find(fullName);
    // Never creates a command; returns nullptr for a method not yet called.
    return it == m_commands.end() ? nullptr : it->second.get();
}

TDSRestCommand &TDSAdminRestClient::Execute(const QString &fullName, const QList<QJsonValue> &arguments,
                                            const QString &requestFilter)
{
    TDSRestCommand &command = CommandFor(fullName);
    const size_t expected = command.Method().parameters.size();
    // Example: two arguments for a three-parameter method throw "… espera 3 argumento(s), recebeu
    // 2" before any parameter is set.
    if (size_t(arguments.size()) != expected)
        throw Exception(
            QStringLiteral("%1 espera %2 argumento(s), recebeu %3").arg(fullName).arg(expected).arg(arguments.size()));
    for (int i = 0; i < arguments.size(); ++i)
        command.SetParameter(i, arguments[i]);
    command.Execute(requestFilter);
    return command;
}

QString TDSAdminRestClient::GetPlatformName(const QString &ARequestFilter)
{
    return CallText(QStringLiteral("DSAdmin.GetPlatformName"), {}, ARequestFilter);
}

QJsonValue TDSAdminRestClient::CallRaw(const QString &fullName, const QList<QJsonValue> &arguments,
                                       const QString &ARequestFilter)
{
    return Execute(fullName, arguments, ARequestFilter).ReturnValue();
}

QString TDSAdminRestClient::CallText(const QString &fullName, const QList<QJsonValue> &arguments,
                                     const QString &requestFilter)
{
    const QJsonValue value = Execute(fullName, arguments, requestFilter).ReturnValue();
    // Numbers are formatted by DoubleText and bools become "true" or "false"; null, objects and
    // arrays give an empty string, which TestConnection treats as a failure.
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return TDSRestCommand::DoubleText(value.toDouble());
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QString();
}

TFDJSONDataSets *TDSAdminRestClient::CallDataSets(const QString &fullName, const QList<QJsonValue> &arguments,
                                                  const QString &requestFilter)
{
    TDSRestCommand &command = Execute(fullName, arguments, requestFilter);
    const QJsonValue value = command.ParsedReturnValue();
    // JSON null or a missing value gives nil.
    if (value.isNull() || value.isUndefined())
        return command.Own(std::unique_ptr<TFDJSONDataSets>());
    return command.Own(std::make_unique<TFDJSONDataSets>(TFDJSONDataSets::fromJson(value, &command.LongStrings())));
}

void TDSAdminRestClient::CallProcedure(const QString &fullName, const QList<QJsonValue> &arguments)
{
    // The result is ignored, and no request filter is sent.
    Execute(fullName, arguments, QString());
}
