// Program entry: creates the process-wide objects, the main window and the data
// module, runs the event loop and tears everything down in reverse order.

#include "production/ParamGlobal.h"
#include "app/FormFactor.h"
#include "app/ZebraMC3200.h"
#include "app/ZebraMobile.h"
#include "app/forms/FormProducao.h"
#include "platform/data/TerminalSettings.h"
#include "platform/log/LogCategories.h"
#include "platform/log/TerminalLog.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/FirstPaintProbe.h"
#include "app/forms/ProductionScreens.h"
#include "printing/DataModuleGlobal.h"
#include "screens/apontamentocoletaamostra/FormApontamentoColetaAmostra.h"
#include "screens/entradainsumoreastreado/FormEntradaInsumoReastreado.h"
#include "screens/entradaproducao/FormEntradaProducao.h"
#include "screens/prepesagem/FormPrePesagem.h"
#include "screens/producaocarnecomosso/FormProducaoCarneComOsso.h"
#include "production/ScreenWorker.h"
#include "server/ClientModule.h"
#include "terminal/ShutdownSignals.h"

#include <QStringList>

#include <cstdio>
#include <cstring>

namespace {
// Value of `--name VALUE` or `--name=VALUE`; empty when absent.
QString OptionValue(const QStringList &arguments, const QString &name)
{
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == name && i + 1 < arguments.size())
            return arguments[i + 1];
        if (arguments[i].startsWith(name + QLatin1Char('=')))
            return arguments[i].mid(name.size() + 1);
    }
    return {};
}

// The screen class of each module of the menu (app/forms/ProductionScreens.cpp); a module
// without one opens a placeholder.
void RegisterProductionScreens()
{
    TProductionScreens::Register<TFormEntradaProducao>(TModuloProducao::EntradaProducao);
    TProductionScreens::Register<TFormEntradaInsumoReastreado>(TModuloProducao::EntradaInsumosRastreados);
    TProductionScreens::Register<TFormApontamentoColetaAmostra>(TModuloProducao::ColetaAmostras);
    TProductionScreens::Register<TFormPrePesagem>(TModuloProducao::PrePesagem);
    TProductionScreens::Register<TFormProducaoCarneComOsso>(TModuloProducao::ProducaoCarneComOsso);
}

// Opens the log file (`--log-dir`, the settings' "log/pasta" or the per-user data folder) and
// applies the settings' category rules.
void StartLog(const QStringList &arguments)
{
    const auto settings = TerminalSettings::open();
    TerminalLog::applyRules(*settings);
    QString error;
    if (!TerminalLog::start(TerminalLog::chooseDirectory(arguments, *settings), &error))
        qCWarning(lcApp).noquote() << error;
    qCInfo(lcApp).noquote() << QStringLiteral("Terminal de Produção %1 iniciado; configurações em %2")
                                   .arg(QStringLiteral(TP_VERSION), TerminalSettings::filePath());
}

// `--server HOST:PORT` fills the server page of a first run (demo, installation).
void ApplyFirstRunServer(const QString &value)
{
    if (value.isEmpty())
        return;
    const int colon = value.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        TFormProducao::SetFirstRunServer(value, QString());
    else
        TFormProducao::SetFirstRunServer(value.left(colon), value.mid(colon + 1));
}

// `--help` and `--version` answer on the terminal and end the program before any window.
bool AnswersCommandLine(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "--version") {
            std::printf("terminal-producao %s\n", TP_VERSION);
            return true;
        }
        if (argument == "--help" || argument == "-h") {
            std::printf("Uso: terminal-producao [opções]\n"
                        "  --server HOST:PORTA   servidor da primeira execução (página do servidor preenchida)\n"
                        "  --settings ARQUIVO    arquivo de configurações do terminal (INI)\n"
                        "  --state-dir PASTA     pasta do estado salvo (padrão: pasta do usuário)\n"
                        "  --log-dir PASTA       pasta do registro (log) do terminal\n"
                        "  --handheld            leiaute do coletor de mão num computador de mesa\n"
                        "  --version             mostra a versão e sai\n"
                        "  --help                mostra esta ajuda e sai\n");
            return true;
        }
    }
    return false;
}
} // namespace

int main(int argc, char *argv[])
{
    if (AnswersCommandLine(argc, argv))
        return 0;
    const bool handlesShutdownSignals = ShutdownSignals::Install();

    ZebraMobile = new TZebraMobile;
    ParamGlobal = new TParamGlobal;
    RegisterZebraMC3200();

    int exitCode = 0;
    {
        TApplication application(argc, argv);
        application.setApplicationDisplayName(QString::fromLatin1(TFormProducao::kProductName) +
                                              QStringLiteral(" - Produção"));
        application.setApplicationVersion(QStringLiteral(TP_VERSION));

        const QStringList arguments = application.arguments();
        TerminalSettings::applyCommandLine(arguments);
        StartLog(arguments);
        if (!handlesShutdownSignals)
            qCWarning(lcApp) << "Sinais de encerramento não tratados: um desligamento não gravará o estado";
        ShutdownSignals::Listen(&application, [](int number) {
            qCInfo(lcApp).noquote() << QStringLiteral("Sinal %1 (%2) recebido: o terminal fecha como pelo botão Sair")
                                           .arg(number)
                                           .arg(QString::fromLocal8Bit(strsignal(number)));
            // Every event loop ends, a box waiting for an answer included, and the tear-down below
            // runs as after the exit button.
            QCoreApplication::exit(0);
        });
        FormFactor::Choose(arguments);
        TFormProducao::SetStateDirectory(OptionValue(arguments, QStringLiteral("--state-dir")));
        ApplyFirstRunServer(OptionValue(arguments, QStringLiteral("--server")));
        RegisterProductionScreens();

        FormProducao = new TFormProducao;
        DataModuleGlobal = new TDataModuleGlobal;
        FirstPaintProbe::InstallIfRequested();
        FormProducao->show();

        exitCode = application.exec();

        // Background jobs of closed screens finish before what they use goes away.
        ScreenWorker::WaitForAll();
        // Last created goes first; the main window writes its saved state as it goes.
        DestroyClientModuleProducao();
        delete DataModuleGlobal;
        DataModuleGlobal = nullptr;
        delete FormProducao;
        FormProducao = nullptr;
        qCInfo(lcApp) << "Terminal encerrado, código" << exitCode;
        TerminalLog::stop();
    }

    UnregisterZebraMC3200();
    delete ParamGlobal;
    ParamGlobal = nullptr;
    delete ZebraMobile;
    ZebraMobile = nullptr;
    return exitCode;
}
