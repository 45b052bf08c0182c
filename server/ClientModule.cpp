/*
 * Holds the process's one client module and wires it to the terminal settings and the server-class
 * clients. CreateClientModuleProducao builds the module under a mutex and publishes it through an
 * atomic pointer, which ClientModuleProducao reads only on the main thread;
 * DestroyClientModuleProducao clears that pointer before freeing the module. The constructor and
 * every SetConnectionSettings reread the limits into the connection, and the three clients are
 * created lazily under m_clientsMutex, all sharing m_connection. ApplyChanges turns a table's
 * pending updates into a delta list for the Producao client and commits them only after that call
 * returns.
 */
#include "server/ClientModule.h"

#include "platform/data/DataSetList.h"
#include "platform/data/Exceptions.h"
#include "platform/data/FDMemTable.h"
#include "platform/data/TerminalSettings.h"
#include "platform/log/LogCategories.h"
#include "server/ConnectionLimits.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>

namespace {
// Serialises creating and destroying g_module; readers use g_modulePointer instead and never take
// this lock.
std::mutex g_moduleMutex;
std::unique_ptr<TClientModuleProducao> g_module;
// nullptr before the first CreateClientModuleProducao and again after DestroyClientModuleProducao.
std::atomic<TClientModuleProducao *> g_modulePointer{nullptr};

// The setting's value in force; an adjusted one is said in the log.
ConnectionLimits::Value limitSetting(QSettings &settings, const ConnectionLimits::Range &range)
{
    // A decimal comma makes the INI value a list ("1,5"): read back as typed, then refused.
    const QVariant setting = settings.value(QLatin1String(range.name));
    // Example: servidor/timeout_s=1,5 comes back as the list ["1","5"] and is joined into "1,5".
    // QLocale::c() cannot parse that text, so the value falls back to 60 s and a warning is
    // logged.
    const QString text =
        setting.typeId() == QMetaType::QStringList ? setting.toStringList().join(QLatin1Char(',')) : setting.toString();
    const ConnectionLimits::Value value = ConnectionLimits::read(text, range);
    // An empty or absent setting gives the fallback without any warning.
    if (!value.adjustment.isEmpty())
        qCWarning(lcServer).noquote() << value.adjustment;
    return value;
}
} // namespace

// The limits are applied before any login, so the connection never runs without time-outs.
TClientModuleProducao::TClientModuleProducao() { ApplyTerminalSettings(); }

TClientModuleProducao::~TClientModuleProducao() = default;

template <class Client> Client *TClientModuleProducao::ClientOf(std::unique_ptr<Client> &slot)
{
    // The lock lets two first callers end up with the same client instead of creating two.
    std::lock_guard<std::mutex> lock(m_clientsMutex);
    if (!slot)
        slot = std::make_unique<Client>(&m_connection, m_instanceOwner);
    return slot.get();
}

TTalvessaClient *TClientModuleProducao::TalvessaClient() { return ClientOf(m_talvessaClient); }
TProducaoClient *TClientModuleProducao::ProducaoClient() { return ClientOf(m_producaoClient); }
TExpedicaoClient *TClientModuleProducao::ExpedicaoClient() { return ClientOf(m_expedicaoClient); }

TDSAdminRestClient *TClientModuleProducao::ClientForClass(const QString &className)
{
    // Comparisons are case-sensitive: "tproducao" falls through to the exception.
    if (className == QLatin1String("TProducao"))
        return ProducaoClient();
    if (className == QLatin1String("TExpedicao"))
        return ExpedicaoClient();
    // DSAdmin methods are sent through the Talvessa client's own command map.
    if (className == QLatin1String("TTalvessa") || className == QLatin1String("DSAdmin"))
        return TalvessaClient();
    throw Exception(QStringLiteral("Classe do servidor desconhecida: %1").arg(className));
}

void TClientModuleProducao::SetConnectionSettings(const QString &host, int port, const QString &user,
                                                  const QString &password, bool secure, bool developerMode)
{
    // The host is trimmed here and again where m_settings is stored, so ConnectionSettings reports
    // the host the connection uses.
    m_connection.SetHost(host.trimmed());
    m_connection.SetPort(port);
    m_connection.SetUserName(user);
    m_connection.SetPassword(password);
    m_connection.SetProtocol(secure ? QStringLiteral("https") : QStringLiteral("http"));
    // In developer mode the URL path is empty; otherwise it is kModuleName.
    m_connection.SetUrlPath(developerMode ? QString() : QString::fromLatin1(kModuleName));
    ApplyTerminalSettings();
    // Only m_settings is written under the lock; the connection setters above run before it is
    // taken.
    std::lock_guard<std::mutex> lock(m_clientsMutex);
    m_settings = {host.trimmed(), port, user, password, secure, developerMode};
}

void TClientModuleProducao::SetConnectionSettings(const TConnectionSettings &settings)
{
    SetConnectionSettings(settings.host, settings.port, settings.user, settings.password, settings.secure,
                          settings.developerMode);
}

TConnectionSettings TClientModuleProducao::ConnectionSettings() const
{
    // Returns a copy made under the lock, so a worker gets one consistent set.
    std::lock_guard<std::mutex> lock(m_clientsMutex);
    return m_settings;
}

void TClientModuleProducao::ApplyTerminalSettings()
{
    const auto settings = TerminalSettings::open();
    const auto connectTimeout = limitSetting(*settings, ConnectionLimits::ConnectTimeoutSeconds);
    const auto callTimeout = limitSetting(*settings, ConnectionLimits::CallTimeoutSeconds);
    const auto maxResponse = limitSetting(*settings, ConnectionLimits::MaxResponseMegabytes);
    // Example: 10 s becomes 10000 ms.
    m_connection.SetConnectTimeoutMs(ConnectionLimits::milliseconds(connectTimeout));
    m_connection.SetTimeoutMs(ConnectionLimits::milliseconds(callTimeout));
    // Megabytes to bytes: 32 gives 32 × 1048576 = 33554432, and 1.5 gives 1572864.
    m_connection.SetMaxResponseBytes(qint64(maxResponse.value * (1 << 20)));
    m_connection.SetCaFile(settings->value(QStringLiteral("servidor/ca_file")).toString());
    const QString limits = QStringLiteral("limites: conexão em %1 s, chamada em %2 s, resposta até %3 MB")
                               .arg(connectTimeout.value)
                               .arg(callTimeout.value)
                               .arg(maxResponse.value);
    if (limits != m_limitsInForce) { // said when they change, not at every login
        m_limitsInForce = limits;
        qCInfo(lcServer).noquote() << limits;
    }
}

void TClientModuleProducao::TestConnection()
{
    // A temporary client, so the test call leaves no command in the cached clients.
    TDSAdminRestClient admin(&m_connection, m_instanceOwner);
    QString platform;
    try {
        platform = admin.GetPlatformName();
    } catch (...) {
        // Disconnects on failure too, and then rethrows the original error.
        m_connection.Disconnect();
        throw;
    }
    m_connection.Disconnect();
    if (platform.isEmpty())
        throw Exception(QStringLiteral("Unexpected server method result"));
}

void TClientModuleProducao::LoadTable(TFDMemTable &table, const TFDJSONDataSets *list, const QString &name)
{
    LoadTableFromList(table, list, name);
}

void TClientModuleProducao::ApplyChanges(TFDMemTable &table)
{
    // No pending updates means no server call at all.
    if (!table.UpdatesPending())
        return;
    try {
        ProducaoClient()->ApplyChanges(std::make_unique<TFDJSONDeltas>(DeltaListFromTable(table)));
        // Runs only if the call returned, so on any error the updates stay pending.
        table.CommitUpdates();
    } catch (const EResultadoIncerto &) {
        // Rethrown as it is, so callers can tell an uncertain outcome from a plain failure.
        throw; // the caller must know the changes may be stored
    } catch (const Exception &error) {
        // The error is rethrown as a plain Exception, so any more derived type is lost and only
        // the message is kept.
        throw Exception(error.Message());
    } catch (const std::exception &error) {
        throw Exception(QString::fromUtf8(error.what()));
    }
}

TClientModuleProducao *ClientModuleProducao()
{
    const QCoreApplication *application = QCoreApplication::instance();
    // With no application object, the thread check is skipped.
    if (application && QThread::currentThread() != application->thread())
        throw Exception(QStringLiteral("O módulo de acesso ao servidor só atende a linha principal do programa."));
    return g_modulePointer.load();
}

TClientModuleProducao &CreateClientModuleProducao()
{
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    // Later calls return the same module unchanged.
    if (!g_module) {
        g_module = std::make_unique<TClientModuleProducao>();
        g_modulePointer.store(g_module.get());
    }
    return *g_module;
}

void DestroyClientModuleProducao()
{
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    // Cleared first, so ClientModuleProducao already returns nullptr while the module is being
    // destroyed.
    g_modulePointer.store(nullptr);
    g_module.reset();
}
