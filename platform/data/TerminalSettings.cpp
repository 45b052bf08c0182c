#include "platform/data/TerminalSettings.h"

#include "platform/files/RegularFile.h"
#include "platform/log/LogCategories.h"

#include <QDir>
#include <QMutex>
#include <QSet>
#include <QStandardPaths>

namespace {
QMutex g_mutex;
QString g_path;
QSet<QString> g_refusedPaths; // said once in the log, not on every reading
} // namespace

void TerminalSettings::setFilePath(const QString &path)
{
    QMutexLocker lock(&g_mutex);
    g_path = path;
}

QString TerminalSettings::filePath()
{
    QMutexLocker lock(&g_mutex);
    if (!g_path.isEmpty())
        return g_path;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    return QDir(folder.isEmpty() ? QDir::homePath() : folder).filePath(QStringLiteral("terminal-producao.ini"));
}

std::unique_ptr<QSettings> TerminalSettings::open()
{
    // QSettings opens the file with a blocking open of its own: a FIFO there would hang the
    // caller (start-up among them). Only a regular file, or none, is handed to it; anything
    // else leaves the terminal on its defaults, and the log says why.
    const QString path = filePath();
    QString why;
    const RegularFile::Status status = RegularFile::probe(path, &why);
    if (status == RegularFile::Status::Opened || status == RegularFile::Status::Missing)
        return std::make_unique<QSettings>(path, QSettings::IniFormat);
    {
        QMutexLocker lock(&g_mutex);
        if (!g_refusedPaths.contains(path)) {
            g_refusedPaths.insert(path);
            qCWarning(lcApp).noquote()
                << QStringLiteral("configuração %1 ignorada (%2): valem os padrões").arg(path, why);
        }
    }
    return std::make_unique<QSettings>(QString(), QSettings::IniFormat);
}

void TerminalSettings::applyCommandLine(const QStringList &arguments)
{
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == QLatin1String("--settings") && i + 1 < arguments.size())
            setFilePath(arguments[i + 1]);
        else if (argument.startsWith(QLatin1String("--settings=")))
            setFilePath(argument.mid(11));
    }
}
