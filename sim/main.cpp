// planta-sim: a plant application server for development, tests and demonstrations. It speaks
// the same REST protocol as the plant's server, keeps its data in SQLite (seeded from the
// embedded sim/seed/*.sql files in name order) and runs the extra device listeners
// registered under sim/devices/.

#include "sim/SimAuth.h"
#include "sim/SimClock.h"
#include "sim/SimDatabase.h"
#include "sim/SimDevice.h"
#include "sim/SimError.h"
#include "sim/SimHttpServer.h"
#include "sim/SimMethod.h"
#include "sim/SimOptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <algorithm>
#include <csignal>
#include <memory>
#include <pthread.h>
#include <vector>

namespace {
// Shared by the HTTP server, the TCP scale and the printer as their listening address.
const SimFlag bindFlag("--bind", "ADDR", "127.0.0.1", "endereço em que o simulador escuta");
// With 0 the system picks the port, and the ready line reports what was bound.
const SimFlag httpPortFlag("--http-port", "N", "8184", "porta HTTP/HTTPS do servidor de aplicação (0 = livre)");
const SimFlag scalePortFlag("--scale-port", "N", "9091", "porta TCP da balança (0 = livre)");
const SimFlag printerPortFlag("--printer-port", "N", "9100", "porta TCP da impressora ZPL (0 = livre)");
const SimFlag tlsCertFlag("--tls-cert", "ARQUIVO", "", "certificado PEM: serve HTTPS (com --tls-key)");
const SimFlag tlsKeyFlag("--tls-key", "ARQUIVO", "", "chave privada PEM do certificado");
const SimFlag dataFlag("--data", "ARQUIVO", "", "banco SQLite em arquivo (padrão: em memória, semeado ao iniciar)");
const SimFlag demoPasswordFlag("--demo-password", "SENHA", "demo",
                               "senha do usuário de demonstração DEMO (visível em ps; prefira o arquivo ou "
                               "TP_DEMO_PASSWORD)");
const SimFlag demoPasswordFileFlag("--demo-password-file", "ARQUIVO", "",
                                   "lê a senha do usuário DEMO da primeira linha do arquivo");
// This and the failure flags below are parsed and checked in httpConfig, which rejects malformed
// values at start-up.
const SimFlag failFlag("--fail", "Classe.Metodo:TEXTO", "", "o método responde erro do servidor com TEXTO (repetível)");
const SimFlag failAfterFlag("--fail-after", "Classe.Metodo:TEXTO", "",
                            "o método faz o trabalho e responde erro com TEXTO, como uma resposta perdida (repetível)");
const SimFlag failNthFlag("--fail-nth", "Classe.Metodo:N:TEXTO", "",
                          "só a N-ésima chamada do método responde erro do servidor com TEXTO (repetível)");
const SimFlag loseResponseFlag("--lose-response", "Classe.Metodo:N", "",
                               "a N-ésima chamada do método é executada e gravada, e a conexão é fechada sem resposta "
                               "(repetível)");
const SimFlag stallFlag("--stall", "Classe.Metodo:N", "",
                        "a N-ésima chamada do método é executada e gravada, e a resposta fica retida até a conexão "
                        "fechar ou o simulador terminar (repetível)");
const SimFlag idleTimeoutFlag("--idle-timeout", "S", "10", "segundos até fechar uma conexão mantida aberta sem uso");
const SimFlag
    maxConnectionsFlag("--max-connections", "N", "1000",
                       "conexões atendidas ao mesmo tempo (as mantidas abertas inclusive); as demais esperam, "
                       "e as ociosas são fechadas para dar lugar a elas");
const SimFlag listMethodsFlag("--list-methods", nullptr, "", "lista os métodos simulados e seus números de parâmetros");
const SimFlag latencyFlag("--latency", "MS", "0", "atraso antes de cada resposta");
const SimFlag sessionTimeoutFlag("--session-timeout", "MS", "1200000", "tempo ocioso até a sessão expirar");
const SimFlag requestLogFlag("--request-log", "ARQUIVO", "",
                             "grava cada requisição (sem credenciais) em JSON por linha");
const SimFlag helpFlag("--help", nullptr, "", "mostra esta ajuda");

// Non-integers and negative values stop the start-up with the flag name and the raw text.
int intOption(const SimOptions &options, const char *flag)
{
    int value = 0;
    if (!options.intValue(QString::fromLatin1(flag), &value) || value < 0)
        throw SimError(
            QStringLiteral("valor inválido para %1: %2").arg(QLatin1String(flag), options.value(QLatin1String(flag))));
    return value;
}

// Runs every embedded seed script in file-name order, in one transaction: a file database
// would otherwise sync to disk after every statement. A file database that already holds
// the core tables is left as it is, so data written in earlier runs survives.
void seed(SimDatabase &database, bool fresh)
{
    // A database that already holds tables is left untouched.
    if (!fresh)
        return;
    // Qt resource path; QDir::Name sorts the scripts by file name, which sets the order they run
    // in.
    QDir seeds(QStringLiteral(":/seed"));
    const QStringList files = seeds.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name);
    database.executeScript(QStringLiteral("BEGIN;"));
    try {
        for (const QString &name : files) {
            QFile file(seeds.filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                throw SimError(QStringLiteral("semente ilegível: %1").arg(name));
            try {
                database.executeScript(QString::fromUtf8(file.readAll()));
            } catch (const SimError &error) {
                // Wraps the database error with the script's name, so the failing seed is named in
                // the message.
                throw SimError(QStringLiteral("semente %1: %2").arg(name, error.text()));
            }
        }
    } catch (...) {
        // Any failure, a file that cannot be read included, rolls back every script, so no partly
        // seeded database is left. The rethrow makes main exit with status 1.
        database.executeScript(QStringLiteral("ROLLBACK;"));
        throw;
    }
    database.executeScript(QStringLiteral("COMMIT;"));
}

bool databaseIsEmpty(SimDatabase &database)
{
    // Any table at all counts as not empty, so a file database that holds unrelated tables is not
    // seeded.
    const auto result = database.query(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"));
    return result.rows.isEmpty() || result.rows[0][0].toLongLong() == 0;
}

SimHttpServer::Config httpConfig(const SimOptions &options)
{
    SimHttpServer::Config config;
    config.bindAddress = options.value(QStringLiteral("--bind"));
    config.port = intOption(options, "--http-port");
    config.certificateFile = options.value(QStringLiteral("--tls-cert"));
    config.privateKeyFile = options.value(QStringLiteral("--tls-key"));
    config.latencyMs = intOption(options, "--latency");
    config.sessionTimeoutMs = intOption(options, "--session-timeout");
    config.requestLogFile = options.value(QStringLiteral("--request-log"));
    // Both values are clamped to at least 1, so 0 behaves as 1.
    config.idleTimeoutS = std::max(1, intOption(options, "--idle-timeout"));
    config.maxConnections = std::max(1, intOption(options, "--max-connections"));
    // Splits at the first colon only, so the text may contain colons: "A.b:erro: x" gives key
    // "A.b" and text "erro: x". When a method is given twice, the later insert replaces the
    // earlier text.
    const auto methodFailures = [&options](const char *flag, QMap<QString, QString> &into) {
        for (const QString &failure : options.values(QLatin1String(flag))) {
            const qsizetype colon = failure.indexOf(QLatin1Char(':'));
            // colon is -1 when there is none and 0 when the method name is empty; both are
            // rejected, as is a name without a dot.
            if (colon <= 0 || !failure.left(colon).contains(QLatin1Char('.')))
                throw SimError(
                    QStringLiteral("%1 espera Classe.Metodo:TEXTO, recebeu \"%2\"").arg(QLatin1String(flag), failure));
            into.insert(failure.left(colon), failure.mid(colon + 1));
        }
    };
    methodFailures("--fail", config.failures);
    methodFailures("--fail-after", config.lostAnswers);
    for (const QString &failure : options.values(QStringLiteral("--fail-nth"))) {
        const QStringList parts = failure.split(QLatin1Char(':'));
        bool ok = false;
        // parts.value(1) is empty when there is no second field, so ok stays false and the value
        // is rejected.
        const int call = parts.value(1).toInt(&ok);
        if (parts.size() < 3 || !parts[0].contains(QLatin1Char('.')) || !ok || call < 1)
            throw SimError(QStringLiteral("--fail-nth espera Classe.Metodo:N:TEXTO (N a partir de 1), recebeu \"%1\"")
                               .arg(failure));
        // section from field 2 keeps any further colons in the text: "A.b:2:x:y" gives call 2 with
        // text "x:y". One method can fail on several call numbers.
        config.nthFailures[parts[0]].insert(call, failure.section(QLatin1Char(':'), 2));
    }
    const auto methodCalls = [&options](const char *flag, QMap<QString, QSet<int>> &into) {
        for (const QString &given : options.values(QLatin1String(flag))) {
            const QStringList parts = given.split(QLatin1Char(':'));
            bool ok = false;
            const int call = parts.value(1).toInt(&ok);
            // Exactly two fields, so no text can follow the call number.
            if (parts.size() != 2 || !parts[0].contains(QLatin1Char('.')) || !ok || call < 1)
                throw SimError(QStringLiteral("%1 espera Classe.Metodo:N (N a partir de 1), recebeu \"%2\"")
                                   .arg(QLatin1String(flag), given));
            // A call number repeated for the same method collapses in the set.
            into[parts[0]].insert(call);
        }
    };
    methodCalls("--lose-response", config.lostResponses);
    methodCalls("--stall", config.stalledAnswers);
    return config;
}

// The demonstration password: from a file or the environment when given there (neither shows
// in the process list), else from the command line or its default.
QString demoPassword(const SimOptions &options)
{
    // A password file takes precedence over both the environment and the command line.
    const QString file = options.value(QStringLiteral("--demo-password-file"));
    if (!file.isEmpty()) {
        QFile source(file);
        if (!source.open(QIODevice::ReadOnly))
            throw SimError(
                QStringLiteral("não foi possível ler --demo-password-file %1: %2").arg(file, source.errorString()));
        // Reads at most 4096 bytes of the first line and strips CR and LF, so a file with CRLF
        // line ends works too.
        const QString password =
            QString::fromUtf8(source.readLine(4096)).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
        if (password.isEmpty())
            throw SimError(QStringLiteral("--demo-password-file %1 não contém senha").arg(file));
        return password;
    }
    // The environment is used only when --demo-password was not given explicitly. The order is
    // file, then command line, then environment, then the flag's default.
    if (!options.isSet(QStringLiteral("--demo-password")) && qEnvironmentVariableIsSet("TP_DEMO_PASSWORD"))
        return qEnvironmentVariable("TP_DEMO_PASSWORD");
    return options.value(QStringLiteral("--demo-password"));
}

// "Class.Method N" per line: what the simulator serves, for the test against the client's catalogue.
void listMethods(QTextStream &out)
{
    for (const QString &name : SimMethod::names())
        out << name << ' ' << SimMethod::find(name)->parameterCount << '\n';
}
} // namespace

int main(int argc, char **argv)
{
    // Termination signals are taken synchronously by the main thread below; every thread
    // started from here on (Qt's own included) inherits the blocked mask.
    sigset_t stopSignals;
    // Blocked before QCoreApplication or any device starts a thread, so SIGINT and SIGTERM reach
    // only the sigwait at the end of main.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // With SIGPIPE ignored, writing to a socket the peer has closed returns an error instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);

    SimOptions &options = SimOptions::instance();
    // mid(1) drops the program name. Usage errors exit with 2, start-up errors below with 1.
    const QString parseError = options.parse(app.arguments().mid(1));
    if (!parseError.isEmpty()) {
        err << "planta-sim: " << parseError << "\n" << SimOptions::usage();
        return 2;
    }
    if (options.isSet(QStringLiteral("--help"))) {
        out << SimOptions::usage();
        return 0;
    }
    if (options.isSet(QStringLiteral("--list-methods"))) {
        listMethods(out);
        return 0;
    }

    SimDatabase database;
    std::unique_ptr<SimHttpServer> http;
    std::vector<std::pair<const SimDeviceType *, std::unique_ptr<SimDevice>>> devices;
    // Stops devices in reverse start order, removing each from the running registry before its
    // stop, then the HTTP server. The vector holds only devices that started, so this also works
    // after a partial start-up.
    const auto stopAll = [&] {
        for (auto it = devices.rbegin(); it != devices.rend(); ++it) {
            setRunningSimDevice(QLatin1String(it->first->key), nullptr);
            it->second->stop();
        }
        devices.clear();
        if (http)
            http->stop();
    };
    try {
        // An empty --data opens the in-memory database described by the flag's help.
        database.open(options.value(QStringLiteral("--data")));
        SimClock::addSqlFunctions(database);
        seed(database, databaseIsEmpty(database));
        const QString password = demoPassword(options);
        // Runs on every start, so a reused file database also takes the password given this time.
        SimAuth::setPassword(database, QStringLiteral("DEMO"), password);

        http = std::make_unique<SimHttpServer>(database, httpConfig(options));
        QString ready = QStringLiteral("ready http=%1").arg(http->start());
        // A negative return means the device is not enabled for this run, as with the serial scale
        // without --serial-scale; it is skipped and destroyed.
        for (const SimDeviceType *type : SimDeviceType::all()) {
            auto device = type->factory();
            const int port = device->start(options);
            if (port < 0)
                continue;
            setRunningSimDevice(QLatin1String(type->key), device.get(), port);
            ready += QStringLiteral(" %1=%2").arg(QLatin1String(type->key), device->readyValue(port));
            devices.emplace_back(type, std::move(device));
        }
        out << "planta-sim " << TP_VERSION
            << (options.value(QStringLiteral("--tls-cert")).isEmpty() ? " (HTTP)" : " (HTTPS)") << " em "
            << options.value(QStringLiteral("--bind")) << "\n";
        // A password given on the command line is no secret (ps shows it); one from a file or
        // the environment is not repeated here.
        const bool hidden = options.isSet(QStringLiteral("--demo-password-file")) ||
            (!options.isSet(QStringLiteral("--demo-password")) && qEnvironmentVariableIsSet("TP_DEMO_PASSWORD"));
        out << "usuário de demonstração: DEMO, senha: "
            << (hidden ? QStringLiteral("(informada em arquivo ou ambiente)") : password) << "\n";
        // Printed and flushed only after every listener is up, so whoever reads stdout can connect
        // as soon as this line appears.
        out << ready << "\n";
        out.flush();
    } catch (const SimError &error) {
        err << "planta-sim: " << error.text() << "\n";
        stopAll();
        return 1;
    } catch (const std::exception &error) {
        err << "planta-sim: " << QString::fromUtf8(error.what()) << "\n";
        stopAll();
        return 1;
    }

    int signal = 0;
    // Blocks until SIGINT or SIGTERM, which every thread has blocked, so the signal arrives here
    // and leads to an orderly stopAll.
    sigwait(&stopSignals, &signal);

    stopAll();
    out << "planta-sim: encerrado\n";
    return 0;
}
