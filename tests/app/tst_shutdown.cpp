// A system shut-down (SIGTERM) or Ctrl+C (SIGINT) ends the real terminal program as its exit
// button does: exit code 0, the saved state written back, the log flushed to its last line.

#include "app/forms/SavedState.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {
// The state a terminal saves after logging in. It is written before the start and compared after
// the exit, so an equal result shows that the shut-down wrote the same values back.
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

// Gives an empty array while the file is missing or unreadable, so the polled log check simply
// fails until the log exists.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

class TestShutdown : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void signalClosesLikeTheExitButton_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void signalClosesLikeTheExitButton()
    {
        QFETCH(int, signalNumber);
        QTemporaryDir folder;
        const QString stateDir = folder.filePath(QStringLiteral("estado"));
        const QString logFile = folder.filePath(QStringLiteral("logs/terminal-producao.log"));
        // The same folder is passed to the program with --state-dir, so this path is the file the
        // program reads and writes back.
        const TSavedStateFile state(stateDir + QLatin1Char('/') + TSavedStateFile::FileName(QStringLiteral("terminal-producao")));
        QVERIFY(QDir().mkpath(stateDir));
        QVERIFY(state.Save(afterLogin().Write()));

        QProcess terminal;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the windowed program run without a display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        terminal.setProcessEnvironment(environment);
        terminal.start(QStringLiteral(TP_TERMINAL_PRODUCAO),
                       {QStringLiteral("--state-dir"), stateDir, QStringLiteral("--log-dir"), folder.filePath(QStringLiteral("logs")),
                        QStringLiteral("--settings"), folder.filePath(QStringLiteral("terminal.ini"))});
        QVERIFY(terminal.waitForStarted());
        // Once the window has read the state, the file goes: only the shut-down can bring it back.
        QTRY_VERIFY_WITH_TIMEOUT(contents(logFile).contains("Estado salvo lido de"), 30000);
        QVERIFY(QFile::remove(state.Path()));

        // POSIX kill returns 0 once the signal is sent; the process id is cast to the pid_t it
        // takes.
        QCOMPARE(::kill(pid_t(terminal.processId()), signalNumber), 0);
        QVERIFY(terminal.waitForFinished(30000));
        // NormalExit means the signal did not end the process itself: the program caught it and
        // returned on its own.
        QCOMPARE(terminal.exitStatus(), QProcess::NormalExit);
        QCOMPARE(terminal.exitCode(), 0);

        TProducaoSavedState written;
        QCOMPARE(written.Read(state.Load()), TProducaoSavedState::ReadResult::Complete);
        QCOMPARE(written, afterLogin());
        const QByteArray log = contents(logFile);
        QVERIFY2(log.contains("recebido: o terminal fecha como pelo botão Sair"), log.constData());
        // trimmed drops the final line break, so the check holds only if the closing line was the
        // last one flushed.
        QVERIFY2(log.trimmed().endsWith("Terminal encerrado, código 0"), log.constData());
    }
};

QTEST_GUILESS_MAIN(TestShutdown)
#include "tst_shutdown.moc"
