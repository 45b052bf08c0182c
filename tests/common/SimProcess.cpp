/*
 * Launches the simulator with every port flag set to 0 plus the test's own arguments, then reads
 * its merged output until a "ready" line reports key=value pairs. Those pairs, kept in m_ready,
 * are what the port getters read. Every byte read is also collected in m_output, which both the
 * failure messages and output() show. stop() terminates the process and falls back to kill after a
 * grace period.
 */
#include "tests/common/SimProcess.h"

#include <QElapsedTimer>

SimProcess::SimProcess(QStringList extraArguments)
    : m_arguments({QStringLiteral("--http-port"), QStringLiteral("0"), QStringLiteral("--scale-port"),
                   QStringLiteral("0"), QStringLiteral("--printer-port"), QStringLiteral("0")})
{
    m_arguments << extraArguments;
    // Merging stderr into stdout lets canReadLine() see every line in one stream, so the error
    // texts quote both.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

SimProcess::~SimProcess() { stop(); }

QString SimProcess::executable()
{
#ifdef TP_PLANTA_SIM
    return QStringLiteral(TP_PLANTA_SIM);
#else
    return QString();
#endif
}

bool SimProcess::start(int timeoutMs)
{
    // Cleared so a second start() neither reports the ports of an earlier run nor repeats its
    // output.
    m_ready.clear();
    m_output.clear();
    if (executable().isEmpty()) {
        m_error = QStringLiteral("planta-sim não foi compilado com os testes");
        return false;
    }
    m_process.start(executable(), m_arguments);
    if (!m_process.waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("planta-sim não iniciou: %1").arg(m_process.errorString());
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    // Polls with 100 ms read waits until the deadline; each pass first drains every complete line
    // already buffered.
    while (timer.elapsed() < timeoutMs) {
        while (m_process.canReadLine()) {
            const QByteArray line = m_process.readLine();
            m_output += line;
            if (!line.startsWith("ready "))
                continue;
            // For a line such as "ready http=5123 scale=5124", trimmed() drops the newline and
            // mid(1) skips the word "ready". Each pair is then split on '='; a pair that does not
            // split into exactly two parts is ignored.
            for (const QByteArray &pair : line.trimmed().split(' ').mid(1)) {
                const QList<QByteArray> keyValue = pair.split('=');
                if (keyValue.size() == 2)
                    m_ready.insert(QString::fromLatin1(keyValue[0]), QString::fromLocal8Bit(keyValue[1]));
            }
            return true;
        }
        // Checked only after buffered lines are drained, so a ready line written just before the
        // process exited still counts.
        if (m_process.state() == QProcess::NotRunning) {
            m_output += m_process.readAll();
            m_error = QStringLiteral("planta-sim terminou antes de ficar pronto:\n%1").arg(QString::fromUtf8(m_output));
            return false;
        }
        m_process.waitForReadyRead(100);
    }
    m_error =
        QStringLiteral("planta-sim não ficou pronto em %1 ms:\n%2").arg(timeoutMs).arg(QString::fromUtf8(m_output));
    // A simulator that is still running but never became ready is stopped rather than left behind.
    stop();
    return false;
}

int SimProcess::stop()
{
    // Already stopped, or stop() called again (the destructor after an explicit stop): the earlier
    // exit is reported again without signalling anything.
    if (m_process.state() == QProcess::NotRunning)
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        // Even when the kill succeeds, the result is -1, because the process did not leave on its
        // own.
        m_process.waitForFinished(5000);
        return -1;
    }
    m_output += m_process.readAll();
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

QString SimProcess::output()
{
    // Output still unread from a running process is pulled in first, so the text is complete up to
    // now.
    if (m_process.state() != QProcess::NotRunning)
        m_output += m_process.readAll();
    return QString::fromUtf8(m_output);
}
