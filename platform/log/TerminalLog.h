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
// Every line is one line: whatever a message quotes (a server's answer may hold line breaks,
// escape sequences, NUL bytes) is written escaped (PrintableText), so no text can forge a line
// of its own or garble a terminal showing the file; a huge message is cut short.
//
// Nothing secret may reach the file: callers never log passwords or whole session ids, and every
// line is passed through redact() as a last guard for headers, session ids and the credentials
// of the connections now open (addSecret), wherever a server's echo has put them.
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

    // The text with Authorization header values, session ids and the registered secrets cut down
    // to nothing secret.
    static QString redact(const QString &text);
    // A password or credential token redacted from every line while registered (counted: each
    // add needs its remove). It is also found JSON-, URL- and HTML-escaped, as a server's echo
    // may write it. Passwords shorter than kMinSecretLength would match ordinary words and
    // numbers and are not searched for.
    static void addSecret(const QString &secret);
    static void removeSecret(const QString &secret);
    static constexpr qsizetype kMinSecretLength = 4;
    // Longest message written whole; the rest of a longer one is counted, not written.
    static constexpr qsizetype kMaxMessageCharacters = 16 * 1024;
    // The first characters of a session id, enough to tell sessions apart in the log.
    static QString sessionTag(const QString &sessionId);
};
