// Start-up and memory of the terminal.
//
// Start-up: time from starting the process to its first painted window, for terminal-producao
// and for an empty Qt Widgets program started the same way (same platform plugin, same
// environment); best of several alternating runs. Goal: at most 1.5 times the empty program.
//
// Memory: the terminal's main window in this process, logged in to planta-sim through the
// login page, then with the production entry screen open; resident memory (VmRSS) after each.
// Goal: under 80 MB after login.

#include "app/BusyIndicator.h"
#include "app/FormFactor.h"
#include "app/ZebraMC3200.h"
#include "app/ZebraMobile.h"
#include "app/forms/FormProducao.h"
#include "app/forms/ProductionScreens.h"
#include "platform/data/TerminalSettings.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/ChangeTabAction.h"
#include "platform/widgets/Dialogs.h"
#include "platform/widgets/MultiView.h"
#include "printing/DataModuleGlobal.h"
#include "production/ParamGlobal.h"
#include "screens/entradaproducao/FormEntradaProducao.h"
#include "server/ClientModule.h"
#include "tests/common/SimProcess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>

namespace {
constexpr int kRuns = 7;

// Milliseconds from start() to the "primeira-pintura" line.
double firstPaintMs(const QString &program, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TP_SAIR_APOS_PRIMEIRA_PINTURA"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    while (!process.readAllStandardOutput().contains("primeira-pintura")) {
        if (!process.waitForReadyRead(30000))
            qFatal("%s não pintou a janela: %s", qPrintable(program), process.readAllStandardError().constData());
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    if (!process.waitForFinished(10000))
        process.kill();
    return ms;
}

double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

void waitUntil(const std::function<bool()> &done, const char *what)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 30000) {
            for (const auto &message : TDialogService::TakeShown())
                qWarning("mensagem mostrada: %s", qPrintable(message.text));
            qFatal("tempo esgotado esperando %s", what);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}
} // namespace

int main(int argc, char *argv[])
{
    // Both programs, and this process, draw with the same platform plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ZebraMobile = new TZebraMobile;
    ParamGlobal = new TParamGlobal;
    RegisterZebraMC3200();
    TApplication application(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir folder;
    TerminalSettings::setFilePath(folder.filePath(QStringLiteral("terminal.ini")));

    const QStringList terminalArguments{QStringLiteral("--settings"), folder.filePath(QStringLiteral("terminal.ini")),
                                        QStringLiteral("--state-dir"), folder.path(),
                                        QStringLiteral("--log-dir"), folder.filePath(QStringLiteral("logs"))};
    double terminal = 1e300, empty = 1e300;
    for (int run = 0; run < kRuns; ++run) {
        empty = std::min(empty, firstPaintMs(QStringLiteral(TP_EMPTY_WIDGETS), {}));
        terminal = std::min(terminal, firstPaintMs(QStringLiteral(TP_TERMINAL), terminalArguments));
    }
    out << "start-up to the first painted window (" << qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("xcb")) << "), best of " << kRuns << ":\n";
    out << QStringLiteral("  empty Qt Widgets program: %1 ms\n").arg(empty, 0, 'f', 1);
    out << QStringLiteral("  terminal-producao:        %1 ms\n").arg(terminal, 0, 'f', 1);
    out << QStringLiteral("  terminal / empty: %1 (goal: <= 1.5)\n").arg(terminal / empty, 0, 'f', 2);
    out.flush();

    SimProcess sim;
    if (!sim.start())
        qFatal("%s", qPrintable(sim.errorText()));
    TChangeTabAction::SetAnimationMs(0);
    TMultiView::SetAnimationMs(0);
    TDialogService::SetScripted(true); // a message is recorded and printed, never waited on
    TProductionScreens::Register<TFormEntradaProducao>(TModuloProducao::EntradaProducao);
    TFormProducao::SetStateDirectory(folder.path());
    TFormProducao::SetFirstRunServer(QStringLiteral("127.0.0.1"), QString::number(sim.httpPort()));
    FormFactor::SetDesktop(false);
    const double atStart = residentMiB();
    {
        TFormProducao window;
        TDataModuleGlobal printing;
        window.show();
        waitUntil([&] { return window.ActiveTab()->objectName() == QLatin1String("tbServidor"); }, "a página do servidor");
        window.findChild<QPushButton *>(QStringLiteral("btnServer"))->click();
        window.findChild<QLineEdit *>(QStringLiteral("edtUsername"))->setText(QStringLiteral("DEMO"));
        window.findChild<QLineEdit *>(QStringLiteral("edtPassword"))->setText(QStringLiteral("demo"));
        window.findChild<QPushButton *>(QStringLiteral("btnLogin"))->click();
        waitUntil([&] { return window.ActiveTab()->objectName() == QLatin1String("tbMenu"); }, "o menu após o login");
        const double afterLogin = residentMiB();

        // Key 1 on the menu, once the wait after login no longer drops keys.
        waitUntil([] { return !BusyIndicator::IgnoringInput(); }, "o fim da espera do login");
        QKeyEvent press(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
        QCoreApplication::sendEvent(&window, &press);
        QCoreApplication::sendEvent(&window, &release);
        waitUntil([&] { return window.ActiveForm() != nullptr; }, "a tela de entrada da produção");
        for (int i = 0; i < 20; ++i) { // let the screen load what it loads on opening
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(10);
        }
        const double afterEntry = residentMiB();

        out << "resident memory (VmRSS, this process, handheld layout):\n";
        out << QStringLiteral("  before the main window:       %1 MiB\n").arg(atStart, 0, 'f', 1);
        out << QStringLiteral("  after login:                  %1 MiB (goal: < 80)\n").arg(afterLogin, 0, 'f', 1);
        out << QStringLiteral("  production entry screen open: %1 MiB\n").arg(afterEntry, 0, 'f', 1);
        const auto shown = TDialogService::TakeShown();
        for (const auto &message : shown)
            out << "  (mensagem mostrada: " << message.text << ")\n";
    }
    DestroyClientModuleProducao();
    UnregisterZebraMC3200();
    return 0;
}
