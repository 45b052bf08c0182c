#pragma once

#include "platform/data/Exceptions.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

struct sqlite3;

// The terminal's durable journal of the writes that must reach the server exactly once.
//
// Before a write leaves, the screen notes it here (what it writes and how to recognise it
// on the server); the note is committed to disk before the request goes out. The answer
// settles it: stored or refused, the note goes (or stays as stored while something of it is
// still owed, such as labels to print); a lost answer marks it uncertain. A note still
// "sending" when the terminal starts again is uncertain too: the program died while the
// server had it. Until a screen has settled its uncertain notes, by reading what the server
// holds, nothing that could double or contradict them may run on that screen.
//
// The file lives in the terminal's per-user data folder, beside the saved state. It belongs
// to one terminal name: a file written under another name, or one that fails SQLite's
// integrity check, is set aside (renamed) and nothing of it is ever sent; `Refusal()` says why.
//
// One SQLite connection guarded by a mutex: the screens' workers note and settle their writes
// from their own threads. No call ever waits for the main thread.
class WriteJournal
{
public:
    enum class State {
        Sending, // noted, request on its way (after a restart: the program died meanwhile)
        Uncertain, // the answer was lost: the server may or may not hold it
        Stored, // on the server, something of it still owed (labels to print)
    };

    struct Entry
    {
        qint64 id = 0;
        QString screen; // the screen that owns it and settles it
        QString user;
        QString write; // what is written, e.g. "SetPreEtiquetaLote"
        QJsonObject data;
        State state = State::Sending;
        QDateTime noted;

        // The server may hold it or not: only a read of what the server holds can tell.
        bool Unsettled() const { return state != State::Stored; }
    };

    // Opens or creates the journal at `path` for terminal `terminal`. An empty path keeps the
    // journal in memory (tests, or a terminal without a data folder: nothing survives a crash).
    WriteJournal(const QString &path, const QString &terminal);
    ~WriteJournal();
    WriteJournal(const WriteJournal &) = delete;
    WriteJournal &operator=(const WriteJournal &) = delete;

    // The process-wide journal, opened by the main window at log-in; an in-memory one until then.
    static WriteJournal &Terminal();
    static void InstallTerminal(std::unique_ptr<WriteJournal> journal);
    // File name of the journal in the data folder `directory`.
    static QString PathIn(const QString &directory);

    QString Path() const { return m_path; }
    // Why an earlier file was set aside at opening; empty when it was taken as it was.
    QString Refusal() const { return m_refusal; }

    // Notes a write before it leaves, durably. Returns the note's id.
    qint64 Note(const QString &screen, const QString &user, const QString &write, const QJsonObject &data);
    void MarkUncertain(qint64 id);
    // On the server, with something still owed: kept until `Forget`.
    void MarkStored(qint64 id, const QJsonObject &data);
    void Update(qint64 id, const QJsonObject &data);
    // Settled: stored with nothing owed, refused, or known not to be on the server.
    void Forget(qint64 id);

    // The notes of a screen and user still to settle or to finish, oldest first.
    std::vector<Entry> Pending(const QString &screen, const QString &user) const;
    std::vector<Entry> PendingOfUser(const QString &user) const;
    std::optional<Entry> Find(qint64 id) const;

    // Runs `send` for the note `id`: its answer settles the note. A lost answer marks it
    // uncertain, any other failure forgets it (the operator is told and the write is never
    // carried along with a later one); both rethrow. Success forgets it unless `keep`.
    template <class Send> auto Run(qint64 id, Send &&send, bool keep = false) -> decltype(send());

private:
    void Exec(const char *sql);
    void OpenFile();
    bool Acceptable(QString &why);
    void SetAside(const QString &why);
    void SetState(qint64 id, State state, const QJsonObject *data, bool durable);
    std::vector<Entry> Select(const char *where, const QString &a, const QString &b) const;

    mutable std::mutex m_mutex;
    sqlite3 *m_db = nullptr;
    QString m_path;
    QString m_terminal;
    QString m_refusal;
};

template <class Send> auto WriteJournal::Run(qint64 id, Send &&send, bool keep) -> decltype(send())
{
    try {
        if constexpr (std::is_void_v<decltype(send())>) {
            send();
            if (!keep)
                Forget(id);
        } else {
            auto result = send();
            if (!keep)
                Forget(id);
            return result;
        }
    } catch (const EResultadoIncerto &) {
        MarkUncertain(id);
        throw;
    } catch (...) {
        Forget(id);
        throw;
    }
}
