#include "platform/data/TerminalSettings.h"

#include <QDir>
#include <QMutex>
#include <QStandardPaths>

namespace {
QMutex g_mutex;
QString g_path;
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
    return std::make_unique<QSettings>(filePath(), QSettings::IniFormat);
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
