#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

class QSettings;

// The terminal's log file: every message of every logging category, one line each with time,
// level and category. Warnings and errors reach the disk as they come, other lines within half
// a second, and all of them when the log stops or the program ends (a crash may lose the last
// half second of information lines, never a warning). When the file passes its size limit it is
// renamed to ".1" (".1" to ".2", ...) and a new one begun, so the folder never holds more than a
// few megabytes.
//
// Nothing secret may reach the file: callers never log passwords or whole session ids, and every
// line is passed through redact() as a last guard for headers and session ids.
class TerminalLog
{
public:
    static constexpr qint64 kDefaultMaxBytes = 2 * 1024 * 1024;
    static constexpr int kKeptFiles = 3; // rotated files kept besides the current one
    static constexpr const char *kFileName = "terminal-producao.log";

    // Where the log goes: `--log-dir DIR` (or `--log-dir=DIR`), else the settings key
    // "log/pasta", else the per-user data folder's "logs".
    static QString chooseDirectory(const QStringList &arguments, QSettings &settings);
    static QString defaultDirectory();

    // Applies the category rules of the settings key "log/regras" ("tp.server.debug=true;
    // tp.scale.debug=true", Qt's rule syntax with ';' between rules).
    static void applyRules(QSettings &settings);

    // Starts writing to DIR/terminal-producao.log and installs the message handler (warnings and
    // errors still reach the previous handler, usually standard error). False with *error set when the folder
    // or file cannot be written; the process then logs to standard error only.
    static bool start(const QString &directory, QString *error = nullptr, qint64 maxBytes = kDefaultMaxBytes);
    // Restores the previous handler and closes the file.
    static void stop();
    // Writes out the lines still held in memory (for whoever reads the file now).
    static void flush();
    // The file being written; empty when the log is not started.
    static QString filePath();

    // The text with Authorization header values and session ids cut down to nothing secret.
    static QString redact(const QString &text);
    // The first characters of a session id, enough to tell sessions apart in the log.
    static QString sessionTag(const QString &sessionId);
};
