#include "platform/log/TerminalLog.h"

#include "platform/files/RegularFile.h"
#include "platform/log/PrintableText.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QMap>
#include <QMutex>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>
#include <QWaitCondition>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

namespace {
// Lines are written into the file's buffer and reach the disk together: a system call per
// line would cost a server call a tenth of its time. Warnings and errors go out at once; the
// rest within kFlushDelayMs, from a thread that sleeps while nothing is waiting.
constexpr int kFlushDelayMs = 500;
constexpr QIODevice::OpenMode kAppendMode = QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text;

struct LogState
{
    QMutex mutex;
    QWaitCondition linesWaiting;
    QFile file;
    QString path; // the file's name (a file opened by its descriptor has none of its own)
    qint64 fileSize = 0; // kept here: asking the file costs a system call per line
    qint64 maxBytes = TerminalLog::kDefaultMaxBytes;
    QtMessageHandler previous = nullptr;
    bool installed = false;
    bool unflushed = false;
    bool stopping = false;
    std::thread flusher;
    std::time_t formattedSecond = -1;
    QByteArray formattedTime; // "2024-05-01 06:00:00." of formattedSecond

    ~LogState() { StopFlusher(); } // a program that never called stop() keeps its last lines too

    void RunFlusher();
    void StopFlusher();
};

void LogState::RunFlusher()
{
    QMutexLocker lock(&mutex);
    while (!stopping) {
        if (!unflushed) {
            linesWaiting.wait(&mutex);
            continue;
        }
        // A moment for the lines that follow this one to join it.
        linesWaiting.wait(&mutex, QDeadlineTimer(kFlushDelayMs));
        if (file.isOpen())
            file.flush();
        unflushed = false;
    }
}

// Ends the flushing thread and writes out what it still held; the file stays open.
void LogState::StopFlusher()
{
    {
        QMutexLocker lock(&mutex);
        stopping = true;
        linesWaiting.wakeAll();
    }
    if (flusher.joinable())
        flusher.join();
    QMutexLocker lock(&mutex);
    stopping = false;
    if (file.isOpen()) // stopped before: the file is closed already
        file.flush();
    unflushed = false;
}

LogState &state()
{
    static LogState instance;
    return instance;
}

const char *levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return "DEBUG";
    case QtInfoMsg: return "INFO ";
    case QtWarningMsg: return "AVISO";
    case QtCriticalMsg: return "ERRO ";
    case QtFatalMsg: return "FATAL";
    }
    return "?    ";
}

QString rotatedName(const QString &path, int index) { return path + QLatin1Char('.') + QString::number(index); }

// Called with the mutex held: shifts .1 → .2 … and starts an empty current file.
void rotate(LogState &log)
{
    const QString &path = log.path;
    log.file.close();
    QFile::remove(rotatedName(path, TerminalLog::kKeptFiles));
    for (int i = TerminalLog::kKeptFiles - 1; i >= 1; --i)
        QFile::rename(rotatedName(path, i), rotatedName(path, i + 1));
    QFile::rename(path, rotatedName(path, 1));
    RegularFile::open(log.file, path, kAppendMode);
    log.fileSize = 0;
}

// Appends local time with milliseconds, "2024-05-01 06:00:00.123". Called with the mutex held:
// the date and time are formatted once a second, only the milliseconds for every line, as this
// is on the path of every server call.
void appendTimestamp(LogState &log, QByteArray &line)
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const int millis =
        int(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    if (seconds != log.formattedSecond) {
        std::tm local{};
        localtime_r(&seconds, &local);
        char text[32];
        const int size = std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.", local.tm_year + 1900,
                                       local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        log.formattedTime = QByteArray(text, size);
        log.formattedSecond = seconds;
    }
    const char digits[3] = {char('0' + millis / 100), char('0' + millis / 10 % 10), char('0' + millis % 10)};
    line.append(log.formattedTime).append(digits, 3);
}

void writeMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    LogState &log = state();
    bool written = false;
    {
        QMutexLocker lock(&log.mutex);
        if (log.file.isOpen()) {
            const QByteArray text =
                PrintableText::escaped(TerminalLog::redact(message), TerminalLog::kMaxMessageCharacters).toUtf8();
            const char *category = context.category ? context.category : "default";
            QByteArray line;
            line.reserve(40 + qsizetype(std::strlen(category)) + text.size());
            appendTimestamp(log, line);
            line.append(' ')
                .append(levelName(type))
                .append(' ')
                .append(category)
                .append(": ")
                .append(text)
                .append('\n');
            if (log.fileSize > 0 && log.fileSize + line.size() > log.maxBytes)
                rotate(log);
            log.file.write(line);
            log.fileSize += line.size();
            written = true;
            if (type != QtDebugMsg && type != QtInfoMsg) {
                log.file.flush();
                log.unflushed = false;
            } else if (!log.unflushed) {
                log.unflushed = true;
                log.linesWaiting.wakeAll();
            }
        }
    }
    // Standard error still gets what needs attention, and everything when there is no file.
    const bool needsAttention = type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg;
    if (log.previous && (!written || needsAttention))
        log.previous(type, context, message);
}

// The secrets of the connections now open, each with the forms a server's echo may give it.
struct SecretRegistry
{
    QMutex mutex;
    QMap<QString, int> counts; // secret → registrations
    QStringList forms; // every form of every secret, longest first
    QAtomicInt any = 0;

    void rebuild();
};

// Never destroyed: connections held by other static objects forget their secrets at exit, in
// whatever order those objects go.
SecretRegistry &secrets()
{
    static SecretRegistry *const instance = new SecretRegistry;
    return *instance;
}

QStringList formsOf(const QString &secret)
{
    QStringList forms{secret};
    QString json = secret;
    json.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    forms << json << QString(json).replace(QLatin1Char('/'), QLatin1String("\\/"));
    forms << QString::fromLatin1(QUrl::toPercentEncoding(secret));
    forms << secret.toHtmlEscaped();
    QString entities;
    for (const QChar c : secret)
        entities += c.isLetterOrNumber() ? QString(c) : QStringLiteral("&#%1;").arg(c.unicode());
    forms << entities;
    // A Base64 token loses its padding in some echoes.
    QString unpadded = secret;
    while (unpadded.endsWith(QLatin1Char('=')))
        unpadded.chop(1);
    if (unpadded.size() >= TerminalLog::kMinSecretLength)
        forms << unpadded;
    forms.removeDuplicates();
    return forms;
}

void SecretRegistry::rebuild()
{
    forms.clear();
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        forms << formsOf(it.key());
    forms.removeDuplicates();
    // Longest first: a token's full form is replaced before the unpadded form inside it.
    std::sort(forms.begin(), forms.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    any = forms.isEmpty() ? 0 : 1;
}

QString optionValue(const QStringList &arguments, const QString &name)
{
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == name && i + 1 < arguments.size())
            return arguments[i + 1];
        if (arguments[i].startsWith(name + QLatin1Char('=')))
            return arguments[i].mid(name.size() + 1);
    }
    return {};
}
} // namespace

QString TerminalLog::defaultDirectory()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    return QDir(folder.isEmpty() ? QDir::homePath() : folder).filePath(QStringLiteral("logs"));
}

QString TerminalLog::chooseDirectory(const QStringList &arguments, QSettings &settings)
{
    const QString fromArguments = optionValue(arguments, QStringLiteral("--log-dir"));
    if (!fromArguments.isEmpty())
        return fromArguments;
    const QString fromSettings = settings.value(QStringLiteral("log/pasta")).toString();
    return fromSettings.isEmpty() ? defaultDirectory() : fromSettings;
}

void TerminalLog::applyRules(QSettings &settings)
{
    // An INI value with commas reads back as a list; rules never hold commas, so join them back.
    const QString rules = settings.value(QStringLiteral("log/regras")).toStringList().join(QLatin1Char(','));
    if (!rules.trimmed().isEmpty())
        QLoggingCategory::setFilterRules(QString(rules).replace(QLatin1Char(';'), QLatin1Char('\n')));
}

bool TerminalLog::start(const QString &directory, QString *error, qint64 maxBytes)
{
    LogState &log = state();
    log.StopFlusher(); // the file being replaced gets its last lines
    QMutexLocker lock(&log.mutex);
    log.file.close();
    log.maxBytes = maxBytes;
    if (!QDir().mkpath(directory)) {
        if (error)
            *error = QStringLiteral("Não foi possível criar a pasta de log %1.").arg(directory);
        return false;
    }
    log.path = QDir(directory).absoluteFilePath(QLatin1String(kFileName));
    // A FIFO or a device in the file's place would block start-up or swallow the lines.
    QString why;
    if (RegularFile::open(log.file, log.path, kAppendMode, -1, &why) != RegularFile::Status::Opened) {
        if (error)
            *error = QStringLiteral("Não foi possível gravar o log %1: %2.").arg(log.path, why);
        return false;
    }
    log.fileSize = log.file.size();
    log.flusher = std::thread([&log] { log.RunFlusher(); });
    if (!log.installed) {
        log.previous = qInstallMessageHandler(writeMessage);
        log.installed = true;
    }
    return true;
}

void TerminalLog::stop()
{
    LogState &log = state();
    log.StopFlusher();
    QMutexLocker lock(&log.mutex);
    if (log.installed) {
        qInstallMessageHandler(log.previous);
        log.installed = false;
        log.previous = nullptr;
    }
    log.file.close();
}

void TerminalLog::flush()
{
    LogState &log = state();
    QMutexLocker lock(&log.mutex);
    if (log.file.isOpen())
        log.file.flush();
    log.unflushed = false;
}

QString TerminalLog::filePath()
{
    LogState &log = state();
    QMutexLocker lock(&log.mutex);
    return log.file.isOpen() ? log.path : QString();
}

QString TerminalLog::sessionTag(const QString &sessionId)
{
    return sessionId.isEmpty() ? QString() : sessionId.left(4) + QStringLiteral("…");
}

QString TerminalLog::redact(const QString &text)
{
    static const QRegularExpression authorization(QStringLiteral("(Authorization\\s*[:=]\\s*)(\\S+\\s+)?\\S+"),
                                                  QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression session(QStringLiteral("(dssession\"?\\s*[=:]\\s*\"?)([^,;\"\\s]{1,4})[^,;\"\\s]*"),
                                            QRegularExpression::CaseInsensitiveOption);
    // Both patterns need a ':' or '=' after the name; most lines (every call's own) have
    // neither and skip the slower case-insensitive searches.
    const bool mayHoldSecret = (text.contains(QLatin1Char(':')) || text.contains(QLatin1Char('='))) &&
        (text.contains(QLatin1String("uthorization"), Qt::CaseInsensitive) ||
         text.contains(QLatin1String("session"), Qt::CaseInsensitive));
    QString result = text;
    if (mayHoldSecret) {
        result.replace(authorization, QStringLiteral("\\1***"));
        result.replace(session, QStringLiteral("\\1\\2…"));
    }
    SecretRegistry &registry = secrets();
    if (registry.any.loadRelaxed()) {
        QMutexLocker lock(&registry.mutex);
        for (const QString &form : std::as_const(registry.forms))
            result.replace(form, QStringLiteral("***"));
    }
    return result;
}

void TerminalLog::addSecret(const QString &secret)
{
    if (secret.size() < kMinSecretLength)
        return;
    SecretRegistry &registry = secrets();
    QMutexLocker lock(&registry.mutex);
    if (registry.counts[secret]++ == 0)
        registry.rebuild();
}

void TerminalLog::removeSecret(const QString &secret)
{
    if (secret.size() < kMinSecretLength)
        return;
    SecretRegistry &registry = secrets();
    QMutexLocker lock(&registry.mutex);
    const auto it = registry.counts.find(secret);
    if (it == registry.counts.end())
        return;
    if (--it.value() == 0) {
        registry.counts.erase(it);
        registry.rebuild();
    }
}
