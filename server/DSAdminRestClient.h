#pragma once

#include "server/DSRestCommand.h"

#include <QJsonValue>
#include <QList>
#include <QString>

#include <map>
#include <memory>
#include <mutex>

class TDSRestConnection;
class TFDJSONDataSets;

// Base of the server-class clients: holds the connection and the per-method commands
// (created on a method's first call, reused after) and offers the platform's
// administration method. With InstanceOwner the client owns what its methods return.
class TDSAdminRestClient
{
public:
    TDSAdminRestClient(TDSRestConnection *connection, bool instanceOwner);
    virtual ~TDSAdminRestClient();
    TDSAdminRestClient(const TDSAdminRestClient &) = delete;
    TDSAdminRestClient &operator=(const TDSAdminRestClient &) = delete;

    bool InstanceOwner() const { return m_instanceOwner; }
    TDSRestConnection &Connection() const { return *m_connection; }

    QString GetPlatformName(const QString &ARequestFilter = QString());

    // Calls any catalogue method by name with its In arguments as JSON values (texts as
    // strings, numbers as numbers, objects as their JSON) and returns the JSON of its result.
    QJsonValue CallRaw(const QString &fullName, const QList<QJsonValue> &arguments,
                       const QString &ARequestFilter = QString());

    // The command of a method, or nullptr before its first call.
    TDSRestCommand *ExistingCommand(const QString &fullName) const;

protected:
    // Prepares the method's command (first use), stores the arguments and executes it.
    TDSRestCommand &Execute(const QString &fullName, const QList<QJsonValue> &arguments, const QString &requestFilter);

    QString CallText(const QString &fullName, const QList<QJsonValue> &arguments, const QString &requestFilter);
    // nil for a JSON null result; the list is owned by the method's command.
    TFDJSONDataSets *CallDataSets(const QString &fullName, const QList<QJsonValue> &arguments,
                                  const QString &requestFilter);
    void CallProcedure(const QString &fullName, const QList<QJsonValue> &arguments);

private:
    TDSRestCommand &CommandFor(const QString &fullName);

    TDSRestConnection *m_connection;
    bool m_instanceOwner;
    mutable std::mutex m_commandsMutex;
    std::map<QString, std::unique_ptr<TDSRestCommand>> m_commands;
};
