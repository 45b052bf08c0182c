#pragma once

#include <QSettings>
#include <QString>
#include <memory>

// The terminal's own settings file (INI): network printers, time-outs, extra CA file,
// layout choice. The client and tp-cli take `--settings FILE`; by default the
// platform's per-user settings location is used.
class TerminalSettings
{
public:
    // Chooses the INI file for the whole process; empty restores the default location.
    static void setFilePath(const QString &path);
    static QString filePath();

    // A fresh reader over the chosen file (QSettings is not shared across threads).
    static std::unique_ptr<QSettings> open();

    // Picks `--settings FILE` (or `--settings=FILE`) out of a command line.
    static void applyCommandLine(const QStringList &arguments);
};
