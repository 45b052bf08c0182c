/*
 * Keeps a durable record, in SQLite, of writes that must reach the server once. Each note is a row
 * with screen, user, write name, JSON data, state and time of noting. A note is inserted as
 * Sending with a full sync, then moved to other states or deleted as answers come. A file on disk
 * is used only if it is a regular file, passes SQLite's check, has this format and belongs to this
 * terminal. Any other file is renamed aside and a fresh one opened. The process-wide instance
 * lives behind Terminal and InstallTerminal. Each statement runs under the instance's mutex, since
 * the connection is opened without SQLite's own locking.
 */
#include "production/WriteJournal.h"

#include "platform/log/LogCategories.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>

#include <sqlite3.h>

#include <cstdio>
#include <sys/stat.h>

namespace {
// Written as user_version when a journal is created, and required by Acceptable when one is
// reopened.
constexpr int kFormat = 1;

// Holder of the process-wide journal, guarded by g_terminalMutex.
std::unique_ptr<WriteJournal> &terminalJournal()
{
    static std::unique_ptr<WriteJournal> journal;
    return journal;
}
std::mutex g_terminalMutex;

QString toText(const QJsonObject &data)
{
    // Compact JSON text, the form kept in the `dados` column.
    return QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact));
}

// One prepared statement, finalized on every way out.
class Statement
{
public:
    Statement(sqlite3 *db, const char *sql) : m_db(db)
    {
        // A failed prepare throws with SQLite's message, and the destructor still finalizes the
        // null statement.
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            fail();
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    Statement &bind(int i, const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, since `utf8` is released on return.
        sqlite3_bind_text(m_stmt, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement &bind(int i, qint64 value)
    {
        sqlite3_bind_int64(m_stmt, i, value);
        return *this;
    }
    // True for each result row and false once the statement is done. Any other code throws.
    bool step()
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            fail();
        return false;
    }
    QString text(int column) const
    {
        // Built from the column's byte count, so the text keeps its exact length; a NULL column
        // reads as empty.
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column)),
                                 sqlite3_column_bytes(m_stmt, column));
    }
    qint64 integer(int column) const { return sqlite3_column_int64(m_stmt, column); }

private:
    [[noreturn]] void fail() const
    {
        throw Exception(QStringLiteral("Falha no diário de gravações do terminal: %1")
                            .arg(QString::fromUtf8(sqlite3_errmsg(m_db))));
    }
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
};
} // namespace

WriteJournal::WriteJournal(const QString &path, const QString &terminal) : m_path(path), m_terminal(terminal)
{
    OpenFile();
}

WriteJournal::~WriteJournal() { sqlite3_close(m_db); }

// Without an installed journal, the first caller gets an in-memory one with an empty terminal
// name. Nothing noted there survives the process.
WriteJournal &WriteJournal::Terminal()
{
    std::lock_guard<std::mutex> lock(g_terminalMutex);
    auto &journal = terminalJournal();
    if (!journal)
        journal = std::make_unique<WriteJournal>(QString(), QString());
    return *journal;
}

void WriteJournal::InstallTerminal(std::unique_ptr<WriteJournal> journal)
{
    std::lock_guard<std::mutex> lock(g_terminalMutex);
    // Replaces any journal already held; the previous one is destroyed here.
    terminalJournal() = std::move(journal);
}

QString WriteJournal::PathIn(const QString &directory)
{
    return QDir(directory).filePath(QStringLiteral("terminal-producao-diario.db"));
}

void WriteJournal::OpenFile()
{
    const bool inMemory = m_path.isEmpty();
    if (!inMemory) {
        // Only a regular file of ours: a link or a device in its place is set aside, never written through.
        struct stat info
        {
        };
        const QByteArray native = QFile::encodeName(m_path);
        // lstat does not follow links, so a link or device at the path is renamed aside before
        // SQLite opens anything. A missing file passes.
        if (::lstat(native.constData(), &info) == 0 && !S_ISREG(info.st_mode))
            SetAside(QStringLiteral("não é um arquivo comum"));
    }
    const QByteArray name = inMemory ? QByteArray(":memory:") : QFile::encodeName(m_path);
    // NOFOLLOW makes SQLite refuse a path that is a symbolic link. NOMUTEX leaves the serialising
    // of calls to this class.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
    // If the open fails and no file exists, the folder is at fault, so the error is raised. If a
    // file exists, it is set aside and one retry is made on a new file.
    if (sqlite3_open_v2(name.constData(), &m_db, flags, nullptr) != SQLITE_OK) {
        const QString why = QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_close(std::exchange(m_db, nullptr));
        // Nothing there to set aside: the folder itself cannot hold the journal.
        if (inMemory || !QFileInfo::exists(m_path))
            throw Exception(QStringLiteral("Falha no diário de gravações do terminal %1: %2").arg(m_path, why));
        SetAside(why);
        if (sqlite3_open_v2(name.constData(), &m_db, flags, nullptr) != SQLITE_OK)
            throw Exception(QStringLiteral("Falha no diário de gravações do terminal: %1")
                                .arg(QString::fromUtf8(sqlite3_errmsg(m_db))));
    }
    // Waits up to 2000 ms on a locked database instead of failing at once.
    sqlite3_busy_timeout(m_db, 2000);
    QString why;
    // A rejected file is closed first, then renamed, then replaced by a new one at the same path.
    if (!inMemory && !Acceptable(why)) {
        sqlite3_close(std::exchange(m_db, nullptr));
        SetAside(why);
        if (sqlite3_open_v2(name.constData(), &m_db, flags, nullptr) != SQLITE_OK)
            throw Exception(QStringLiteral("Falha no diário de gravações do terminal: %1")
                                .arg(QString::fromUtf8(sqlite3_errmsg(m_db))));
    }
    // WAL with a full sync on the note: one fsync makes a note durable before its request leaves.
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=FULL");
    // Both tables are created only if missing, so an accepted journal keeps its rows.
    Exec("CREATE TABLE IF NOT EXISTS terminal(nome TEXT NOT NULL)");
    Exec("CREATE TABLE IF NOT EXISTS escritas(id INTEGER PRIMARY KEY AUTOINCREMENT, tela TEXT NOT NULL,"
         " usuario TEXT NOT NULL, escrita TEXT NOT NULL, dados TEXT NOT NULL, estado INTEGER NOT NULL,"
         " anotada TEXT NOT NULL)");
    Statement count(m_db, "SELECT count(*) FROM terminal");
    count.step();
    // Only a journal with no owner row gets one: this terminal's name, together with the format
    // number.
    if (count.integer(0) == 0) {
        Statement insert(m_db, "INSERT INTO terminal(nome) VALUES(?1)");
        insert.bind(1, m_terminal).step();
        Exec(QStringLiteral("PRAGMA user_version=%1").arg(kFormat).toUtf8().constData());
    }
    if (!inMemory)
        qCInfo(lcApp).noquote() << "diário de gravações aberto:" << m_path;
}

// A journal is taken only when SQLite finds it whole, its format is ours and it was written
// by this terminal: another terminal's writes are not ours to send.
bool WriteJournal::Acceptable(QString &why)
{
    try {
        Statement check(m_db, "PRAGMA quick_check");
        // Anything other than a single "ok" row counts as damage.
        if (!check.step() || check.text(0) != QLatin1String("ok")) {
            why = QStringLiteral("arquivo danificado");
            return false;
        }
        Statement version(m_db, "PRAGMA user_version");
        version.step();
        const qint64 format = version.integer(0);
        Statement tables(m_db,
                         "SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN ('terminal','escritas')");
        tables.step();
        // Version 0 with neither table is a file SQLite has just created, accepted as new.
        if (format == 0 && tables.integer(0) == 0)
            return true; // new file
        // Any other combination, such as a right version missing a table, is refused.
        if (format != kFormat || tables.integer(0) != 2) {
            why = QStringLiteral("formato desconhecido");
            return false;
        }
        Statement owner(m_db, "SELECT nome FROM terminal");
        // A file with no owner row, or owned by another terminal name, is refused.
        if (!owner.step() || owner.text(0) != m_terminal) {
            why = QStringLiteral("pertence a outro terminal");
            return false;
        }
        return true;
    } catch (const Exception &error) {
        why = error.Message();
        return false;
    }
}

void WriteJournal::SetAside(const QString &why)
{
    // The file keeps its path plus ".recusado-" and the local time to the second. The WAL goes
    // with it under the same name.
    const QString aside = m_path + QStringLiteral(".recusado-") +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    // The link itself is renamed, never what it points at; SQLite's side files go with it.
    const auto move = [](const QString &from, const QString &to) {
        return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    };
    const bool moved = move(m_path, aside);
    move(m_path + QStringLiteral("-wal"), aside + QStringLiteral("-wal"));
    // The shared-memory file is only an index over the WAL and is deleted, not kept.
    QFile::remove(m_path + QStringLiteral("-shm"));
    m_refusal = QStringLiteral("O diário de gravações %1 foi recusado (%2) e guardado como %3; nada dele foi enviado.")
                    .arg(m_path, why, moved ? aside : QStringLiteral("(não pôde ser renomeado)"));
    qCWarning(lcApp).noquote() << m_refusal;
    // If the main file could not be renamed, opening stops here, so the refused file is never
    // reopened. The message stays in m_refusal either way.
    if (!moved)
        throw Exception(m_refusal);
}

void WriteJournal::Exec(const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        // SQLite's own error text is preferred, with the connection's last error as the fallback.
        const QString text = QString::fromUtf8(error ? error : sqlite3_errmsg(m_db));
        sqlite3_free(error);
        throw Exception(QStringLiteral("Falha no diário de gravações do terminal: %1").arg(text));
    }
}

qint64 WriteJournal::Note(const QString &screen, const QString &user, const QString &write, const QJsonObject &data)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Statement insert(m_db,
                     "INSERT INTO escritas(tela, usuario, escrita, dados, estado, anotada)"
                     " VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    // A new note always starts as Sending. The insert runs under the full sync set when the file
    // was opened.
    insert.bind(1, screen).bind(2, user).bind(3, write).bind(4, toText(data)).bind(5, qint64(State::Sending));
    insert.bind(6, QDateTime::currentDateTime().toString(Qt::ISODateWithMs)).step();
    // The row id is the note's id for every later call.
    return sqlite3_last_insert_rowid(m_db);
}

void WriteJournal::SetState(qint64 id, State state, const QJsonObject *data, bool durable)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // What follows a note need not wait for the disk: lost, the note reads as "sending" after
    // a restart, which is settled the same way as "uncertain".
    if (!durable)
        Exec("PRAGMA synchronous=NORMAL");
    try {
        if (data) {
            Statement update(m_db, "UPDATE escritas SET estado=?2, dados=?3 WHERE id=?1");
            update.bind(1, id).bind(2, qint64(state)).bind(3, toText(*data)).step();
        } else {
            Statement update(m_db, "UPDATE escritas SET estado=?2 WHERE id=?1");
            update.bind(1, id).bind(2, qint64(state)).step();
        }
    } catch (...) {
        if (!durable)
            Exec("PRAGMA synchronous=FULL");
        throw;
    }
    if (!durable)
        Exec("PRAGMA synchronous=FULL");
}

void WriteJournal::MarkUncertain(qint64 id) { SetState(id, State::Uncertain, nullptr, false); }

// Replaces the data with what the server stored, synced.
void WriteJournal::MarkStored(qint64 id, const QJsonObject &data)
{
    // Labels still owed must survive a power cut: this one is synced.
    SetState(id, State::Stored, &data, true);
}

void WriteJournal::Update(qint64 id, const QJsonObject &data)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Runs at the journal's usual full sync.
    Statement update(m_db, "UPDATE escritas SET dados=?2 WHERE id=?1");
    update.bind(1, id).bind(2, toText(data)).step();
}

void WriteJournal::Forget(qint64 id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Losing a deletion at a power cut only brings the note back after a restart.
    Exec("PRAGMA synchronous=NORMAL");
    try {
        Statement remove(m_db, "DELETE FROM escritas WHERE id=?1");
        remove.bind(1, id).step();
    } catch (...) {
        Exec("PRAGMA synchronous=FULL");
        throw;
    }
    Exec("PRAGMA synchronous=FULL");
}

std::vector<WriteJournal::Entry> WriteJournal::Select(const char *where, const QString &a, const QString &b) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // `where` is joined into the statement as text, and ?1 and ?2 are bound below. ORDER BY id
    // gives oldest first.
    const QByteArray sql =
        QByteArray("SELECT id, tela, usuario, escrita, dados, estado, anotada FROM escritas WHERE ") + where +
        " ORDER BY id";
    Statement select(m_db, sql.constData());
    select.bind(1, a);
    // A null second value binds only ?1, for one-parameter filters.
    if (!b.isNull())
        select.bind(2, b);
    std::vector<Entry> entries;
    while (select.step()) {
        Entry entry;
        entry.id = select.integer(0);
        entry.screen = select.text(1);
        entry.user = select.text(2);
        entry.write = select.text(3);
        // Text that is not a JSON object reads as an empty object.
        entry.data = QJsonDocument::fromJson(select.text(4).toUtf8()).object();
        entry.state = State(select.integer(5));
        entry.noted = QDateTime::fromString(select.text(6), Qt::ISODateWithMs);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<WriteJournal::Entry> WriteJournal::Pending(const QString &screen, const QString &user) const
{
    return Select("tela=?1 AND usuario=?2", screen, user);
}

std::vector<WriteJournal::Entry> WriteJournal::PendingOfUser(const QString &user) const
{
    return Select("usuario=?1", user, QString());
}

std::optional<WriteJournal::Entry> WriteJournal::Find(qint64 id) const
{
    // The id is bound as text; the column's integer affinity makes SQLite compare it as a number.
    auto entries = Select("id=?1", QString::number(id), QString());
    if (entries.empty())
        return std::nullopt;
    return entries.front();
}
