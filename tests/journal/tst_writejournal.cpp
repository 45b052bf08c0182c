/*
 * Checks WriteJournal and how TContextoProducao opens one at log-in. Each note is made with Note
 * under a scope, a user and a write name, then settled by MarkStored, Forget or Run. What remains
 * is read back through Pending, PendingOfUser and Find, including after reopening the same path. A
 * file from another terminal, or one that is damaged, linked or not regular, records a Refusal,
 * and the journal starts empty. Each test gets a new temporary folder from init.
 */
#include "platform/data/Exceptions.h"
#include "production/ContextoProducao.h"
#include "production/ParamGlobal.h"
#include "production/WriteJournal.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <memory>

// The journal of writes that must reach the server once: what survives a restart, how an
// answer settles a note, and which files are never taken as ours.
class TestWriteJournal : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // QTest calls init before every test function and every data row, so each gets its own
        // empty folder. The old folder is deleted along with the replaced pointer.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void noteSurvivesRestartAsSending()
    {
        const QString path = WriteJournal::PathIn(m_dir->path());
        qint64 sent = 0, stored = 0;
        {
            // The first journal closes at the end of this block, so the one opened below sees only
            // what reached the file.
            WriteJournal journal(path, QStringLiteral("T1"));
            sent = journal.Note(QStringLiteral("prepesagem"), QStringLiteral("ANA"),
                                QStringLiteral("SetPreEtiquetaLote"), {{QStringLiteral("ordem"), 601}});
            stored = journal.Note(QStringLiteral("prepesagem"), QStringLiteral("ANA"), QStringLiteral("Imprime"), {});
            // MarkStored gives the note its result data, which is what Pending shows for it after
            // reopening.
            journal.MarkStored(stored, {{QStringLiteral("etiquetas"), 2}});
            const qint64 done =
                journal.Note(QStringLiteral("prepesagem"), QStringLiteral("ANA"), QStringLiteral("X"), {});
            // A forgotten note must not come back, which is why two notes remain rather than
            // three.
            journal.Forget(done);
        }
        WriteJournal again(path, QStringLiteral("T1"));
        QVERIFY(again.Refusal().isEmpty());
        const auto pending = again.Pending(QStringLiteral("prepesagem"), QStringLiteral("ANA"));
        // Notes come back in the order they were made, so the sent note comes first.
        QCOMPARE(pending.size(), size_t(2));
        QCOMPARE(pending[0].id, sent);
        QCOMPARE(pending[0].state, WriteJournal::State::Sending);
        QVERIFY(pending[0].Unsettled());
        QCOMPARE(pending[0].data.value(QStringLiteral("ordem")).toInt(), 601);
        QCOMPARE(pending[1].state, WriteJournal::State::Stored);
        QVERIFY(!pending[1].Unsettled());
        QCOMPARE(pending[1].data.value(QStringLiteral("etiquetas")).toInt(), 2);
        // Pending filters on both scope and user, so another user or another scope sees nothing.
        QVERIFY(again.Pending(QStringLiteral("prepesagem"), QStringLiteral("BETO")).empty());
        QVERIFY(again.Pending(QStringLiteral("entradaproducao"), QStringLiteral("ANA")).empty());
    }

    void answerSettlesNote_data()
    {
        QTest::addColumn<int>("outcome"); // 0 answered, 1 answer lost, 2 refused
        QTest::addColumn<bool>("keep");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<int>("state");
        // state is checked only when a note remains; a settled note is gone, so its 0 is never
        // read.
        QTest::newRow("answered") << 0 << false << false << 0;
        // With keep true, a successful call still leaves the note Sending.
        QTest::newRow("answered, something owed") << 0 << true << true << int(WriteJournal::State::Sending);
        // A lost answer leaves the note Uncertain rather than removing it.
        QTest::newRow("answer lost") << 1 << false << true << int(WriteJournal::State::Uncertain);
        // A refusal removes the note.
        QTest::newRow("refused") << 2 << false << false << 0;
    }
    void answerSettlesNote()
    {
        QFETCH(int, outcome);
        QFETCH(bool, keep);
        QFETCH(bool, pending);
        QFETCH(int, state);
        WriteJournal journal(WriteJournal::PathIn(m_dir->path()), QStringLiteral("T1"));
        const qint64 id = journal.Note(QStringLiteral("s"), QStringLiteral("u"), QStringLiteral("w"), {});
        try {
            // Run calls the lambda and returns its value, or passes its exception on to the
            // caller. The note's state afterwards shows how Run settled it.
            const int result = journal.Run(
                id,
                [outcome] {
                    if (outcome == 1)
                        throw EResultadoIncerto(QStringLiteral("Empty reply from server"));
                    if (outcome == 2)
                        throw Exception(QStringLiteral("Falha simulada no servidor"));
                    return 7;
                },
                keep);
            QCOMPARE(result, 7);
            // Reaching this line means nothing was thrown, which only the answered rows allow.
            QCOMPARE(outcome, 0);
        } catch (const EResultadoIncerto &) {
            QCOMPARE(outcome, 1);
        } catch (const Exception &) {
            QCOMPARE(outcome, 2);
        }
        const auto found = journal.Find(id);
        QCOMPARE(found.has_value(), pending);
        if (found)
            QCOMPARE(int(found->state), state);
    }

    // Nothing of a journal that is not this terminal's own, whole, regular file is ever taken:
    // it is set aside and the terminal starts with an empty one.
    void foreignOrDamagedFileSetAside_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("another terminal") << QStringLiteral("terminal");
        QTest::newRow("garbage bytes") << QStringLiteral("garbage");
        QTest::newRow("truncated") << QStringLiteral("truncated");
        QTest::newRow("link to a file outside") << QStringLiteral("symlink");
        QTest::newRow("link to a fifo") << QStringLiteral("fifo");
    }
    void foreignOrDamagedFileSetAside()
    {
        QFETCH(QString, damage);
        const QString path = WriteJournal::PathIn(m_dir->path());
        QTemporaryDir outside;
        const QString target = outside.filePath(QStringLiteral("alvo"));
        {
            WriteJournal journal(path, QStringLiteral("T1"));
            // Fifty notes make the file large enough that the damage below lands inside the data,
            // not past its end.
            for (int i = 0; i < 50; ++i)
                journal.Note(QStringLiteral("s"), QStringLiteral("u"), QStringLiteral("w"), {{QStringLiteral("i"), i}});
        }
        // The -wal and -shm side files are deleted so the damage below hits the only copy of the
        // notes, and nothing beside the file can make it good.
        QFile::remove(path + QStringLiteral("-wal"));
        QFile::remove(path + QStringLiteral("-shm"));
        QString terminal = QStringLiteral("T1");
        if (damage == QLatin1String("terminal")) {
            // The file itself is whole; only the terminal id passed when opening differs.
            terminal = QStringLiteral("T2");
        } else if (damage == QLatin1String("garbage")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            file.seek(100);
            file.write(QByteArray(4000, '\xA5'));
        } else if (damage == QLatin1String("truncated")) {
            QFile file(path);
            // Half the size plus 100 keeps the start of the file but cuts off its later part.
            QVERIFY(file.resize(file.size() / 2 + 100));
        } else {
            QVERIFY(QFile::remove(path));
            if (damage == QLatin1String("fifo")) {
                QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
            } else {
                QFile file(target);
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write("do not touch");
            }
            // The link takes the journal's own place and points outside the test folder.
            QVERIFY(QFile::link(target, path));
        }

        WriteJournal journal(path, terminal);
        QVERIFY2(!journal.Refusal().isEmpty(), qPrintable(damage));
        QVERIFY(journal.PendingOfUser(QStringLiteral("u")).empty());
        // The link is set aside, not followed: a regular file stands at the path afterwards, and
        // the outside target keeps its bytes.
        QVERIFY(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
        if (damage == QLatin1String("symlink")) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("do not touch"));
        }
        // The fresh journal works.
        const qint64 id = journal.Note(QStringLiteral("s"), QStringLiteral("u"), QStringLiteral("w"), {});
        QVERIFY(journal.Find(id));
    }

    // At log-in the journal opens in the data folder, made when missing; a folder that cannot
    // hold it leaves the terminal working with a journal in memory, the operator told.
    void logInOpensJournal_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("onDisk");
        QTest::newRow("folder there") << QString() << true;
        QTest::newRow("folder made") << QStringLiteral("nova/pasta") << true;
        QTest::newRow("folder impossible") << QStringLiteral("arquivo/pasta") << false;
    }
    void logInOpensJournal()
    {
        QFETCH(QString, folder);
        QFETCH(bool, onDisk);
        // A regular file named arquivo makes arquivo/pasta impossible to create, which is what the
        // folder impossible row needs.
        QFile blocker(m_dir->filePath(QStringLiteral("arquivo")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString path = folder.isEmpty() ? m_dir->path() : m_dir->filePath(folder);

        TParamGlobal param;
        param.Usuario = QStringLiteral("ANA");
        TContextoProducao contexto(&param, nullptr);
        if (!onDisk)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Falha no diário")));
        // AbreDiario returns a notice for the operator, and the notice is empty when the journal
        // opened on disk.
        const QString aviso = contexto.AbreDiario(path, QStringLiteral("T1"));
        QCOMPARE(aviso.isEmpty(), onDisk);
        QCOMPARE(QFileInfo::exists(WriteJournal::PathIn(path)), onDisk);
        // The installed terminal journal reports an empty path when it is kept in memory.
        QCOMPARE(WriteJournal::Terminal().Path(), onDisk ? WriteJournal::PathIn(path) : QString());
        // Writes are noted either way.
        const qint64 id =
            WriteJournal::Terminal().Note(QStringLiteral("s"), QStringLiteral("ANA"), QStringLiteral("w"), {});
        QVERIFY(WriteJournal::Terminal().Find(id));
        // The terminal journal is reached through static calls and outlives this row, so it is
        // uninstalled before the next row runs.
        WriteJournal::InstallTerminal(nullptr);
    }

private:
    // Held by pointer so init can replace it, which deletes the previous folder.
    std::unique_ptr<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(TestWriteJournal)
#include "tst_writejournal.moc"
