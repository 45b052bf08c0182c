// The terminal program as a process: what its start-up loads, and how a system shut-down
// (SIGTERM) or Ctrl+C (SIGINT) ends it: as its exit button does, exit code 0, the saved state
// written back, the log flushed to its last line.

#include "app/forms/SavedState.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {
TProducaoSavedState afterLogin()
{
    TProducaoSavedState state;
    state.Servidor = QStringLiteral("srv-planta");
    state.Porta = QStringLiteral("8184");
    state.ModoDesenvolvedor = true;
    state.Usuario = QStringLiteral("DEMO");
    state.Empresa = QStringLiteral("1");
    state.IDLinhaProducao = 12;
    state.IDProcesso = 3;
    state.ImpressoraPallet = QStringLiteral("ZEBRA-DESOSSA1");
    return state;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A terminal started on its login page (saved state in place), in a folder of its own.
class TerminalProcess
{
public:
    TerminalProcess()
        : stateFile(folder.filePath(QStringLiteral("estado/")) +
                    TSavedStateFile::FileName(QStringLiteral("terminal-producao"))),
          logFile(folder.filePath(QStringLiteral("logs/terminal-producao.log")))
    { }

    bool start()
    {
        if (!QDir().mkpath(folder.filePath(QStringLiteral("estado"))) || !stateFile.Save(afterLogin().Write()))
            return false;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("TP_AVISAR_PRIMEIRA_PINTURA"), QStringLiteral("1"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(TP_TERMINAL_PRODUCAO),
                      {QStringLiteral("--state-dir"), folder.filePath(QStringLiteral("estado")),
                       QStringLiteral("--log-dir"), folder.filePath(QStringLiteral("logs")),
                       QStringLiteral("--settings"), folder.filePath(QStringLiteral("terminal.ini"))});
        return process.waitForStarted();
    }
    bool hasReadItsState() const { return contents(logFile).contains("Estado salvo lido de"); }
    bool hasPainted()
    {
        output += process.readAllStandardOutput();
        return output.contains("primeira-pintura");
    }

    QTemporaryDir folder;
    const TSavedStateFile stateFile;
    const QString logFile;
    QProcess process;
    QByteArray output;
};
} // namespace

class TestTerminalProcess : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Printing (Qt print support, CUPS) and the HTTP/TLS stack (libcurl, OpenSSL) are loaded when
    // first used, not by a start-up that may never print nor log in.
    void startUpLoadsNeitherPrintingNorTls()
    {
        TerminalProcess terminal;
        QVERIFY(terminal.start());
        QTRY_VERIFY_WITH_TIMEOUT(terminal.hasPainted(), 30000);
        const QByteArray maps = contents(QStringLiteral("/proc/%1/maps").arg(terminal.process.processId()));
        QVERIFY(maps.contains("libQt6Widgets"));
        for (const char *library :
             {"libQt6PrintSupport", "libcups", "libcurl", "libssl", "terminal-producao-impressao"})
            QVERIFY2(!maps.contains(library), library);
        terminal.process.kill();
        terminal.process.waitForFinished();
    }

    void signalClosesLikeTheExitButton_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void signalClosesLikeTheExitButton()
    {
        QFETCH(int, signalNumber);
        TerminalProcess terminal;
        QVERIFY(terminal.start());
        // Once the window has read the state, the file goes: only the shut-down can bring it back.
        QTRY_VERIFY_WITH_TIMEOUT(terminal.hasReadItsState(), 30000);
        QVERIFY(QFile::remove(terminal.stateFile.Path()));

        QCOMPARE(::kill(pid_t(terminal.process.processId()), signalNumber), 0);
        QVERIFY(terminal.process.waitForFinished(30000));
        QCOMPARE(terminal.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(terminal.process.exitCode(), 0);

        TProducaoSavedState written;
        QCOMPARE(written.Read(terminal.stateFile.Load()), TProducaoSavedState::ReadResult::Complete);
        QCOMPARE(written, afterLogin());
        const QByteArray log = contents(terminal.logFile);
        QVERIFY2(log.contains("recebido: o terminal fecha como pelo botão Sair"), log.constData());
        QVERIFY2(log.trimmed().endsWith("Terminal encerrado, código 0"), log.constData());
    }
};

QTEST_GUILESS_MAIN(TestTerminalProcess)
#include "tst_terminalprocess.moc"
