#pragma once

#include "server/ClientClasses.h"
#include "server/DSRestConnection.h"

#include <QString>

#include <memory>
#include <mutex>

class TFDMemTable;

// Where the server is and who logs in, as the login gave it.
struct TConnectionSettings
{
    QString host;
    int port = 0;
    QString user;
    QString password;
    bool secure = false;
    bool developerMode = false;
};

// The client module: the REST connection to the application server, the three server-class
// clients (created on first use) and the dataset exchange between server answers and the
// screens' in-memory tables. One instance for the process, created at the first login.
class TClientModuleProducao
{
public:
    TClientModuleProducao();
    ~TClientModuleProducao();
    TClientModuleProducao(const TClientModuleProducao &) = delete;
    TClientModuleProducao &operator=(const TClientModuleProducao &) = delete;

    TDSRestConnection &DSRestConnection() { return m_connection; }
    bool InstanceOwner() const { return m_instanceOwner; }

    TTalvessaClient *TalvessaClient();
    TProducaoClient *ProducaoClient();
    TExpedicaoClient *ExpedicaoClient();
    // The client of a server class by its name ("TProducao"); DSAdmin and TTalvessa share the
    // Talvessa client. Throws for an unknown class.
    TDSAdminRestClient *ClientForClass(const QString &className);

    // Login settings, applied in the order the login gives them. HTTPS when `secure`; the
    // module name leaves the path in developer mode. Also rereads the terminal settings
    // (time-outs, extra certificate authorities).
    void SetConnectionSettings(const QString &host, int port, const QString &user, const QString &password, bool secure,
                               bool developerMode);
    void SetConnectionSettings(const TConnectionSettings &settings);
    // The settings of the last login (a background worker's own module copies them).
    TConnectionSettings ConnectionSettings() const;
    // servidor/connect_timeout_s (10), servidor/timeout_s (60), servidor/max_response_mb (32,
    // the largest answer read) and servidor/ca_file from the terminal settings; values out of
    // their range (ConnectionLimits) are brought into it, and the log says so.
    void ApplyTerminalSettings();

    // Asks the server for its platform name; fails with the call's error, or with
    // "Unexpected server method result" when the name is empty. Closes the connection after.
    void TestConnection();

    // Replaces the table's content with a dataset of the list (the first one when name is
    // empty) and opens it. A nil list fails with "Cannot read. List is nil".
    void LoadTable(TFDMemTable &table, const TFDJSONDataSets *list, const QString &name = QString());
    // Sends the table's pending changes as a change set named after the table and commits
    // them once the server accepted; on failure the changes stay pending and the error is
    // raised again with the same message.
    void ApplyChanges(TFDMemTable &table);

    static constexpr const char *kModuleName = "Velmirad.dll";

private:
    template <class Client> Client *ClientOf(std::unique_ptr<Client> &slot);

    TDSRestConnection m_connection;
    const bool m_instanceOwner = true;
    mutable std::mutex m_clientsMutex;
    TConnectionSettings m_settings;
    QString m_limitsInForce; // the time-outs and answer limit last applied, as the log said them
    std::unique_ptr<TTalvessaClient> m_talvessaClient;
    std::unique_ptr<TProducaoClient> m_producaoClient;
    std::unique_ptr<TExpedicaoClient> m_expedicaoClient;
};

// The process-wide client module: nullptr until the first login creates it. It belongs to
// the main thread: its method commands and their results are not shared with other
// threads, so calling it from another thread raises (background jobs get a module of
// their own, see ScreenWorker).
TClientModuleProducao *ClientModuleProducao();
// Creates the module on first call and returns it.
TClientModuleProducao &CreateClientModuleProducao();
// Destroys it at the end of the program (or of a test).
void DestroyClientModuleProducao();
