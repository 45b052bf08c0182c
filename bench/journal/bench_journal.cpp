// What the journal of writes adds to one write: the note committed (one fsync) before the
// request leaves, and the note forgotten when the answer comes. Rounds alternate a journalled
// write with the same work without the journal (the write's own part here is building the
// note's data, as a screen does); the figure is the difference, per write.
#include "production/WriteJournal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
QJsonObject noteData(int i)
{
    return {{QStringLiteral("ordem"), 601},      {QStringLiteral("sequencial"), i},
            {QStringLiteral("peso"), 12.345},    {QStringLiteral("tara"), 0.3},
            {QStringLiteral("usuario"), "DEMO"}, {QStringLiteral("etiqueta"), QStringLiteral("2000110010000880001")}};
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[size_t(p * double(values.size() - 1))];
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    QTemporaryDir temporary(folder.isEmpty() ? QDir::tempPath() + QStringLiteral("/bench-journal-XXXXXX")
                                             : folder + QStringLiteral("/bench-journal-XXXXXX"));
    WriteJournal journal(WriteJournal::PathIn(temporary.path()), QStringLiteral("BENCH"));

    constexpr int kRounds = 10, kWrites = 50;
    std::vector<double> with, without;
    volatile qsizetype sink = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kWrites; ++i) {
            QElapsedTimer timer;
            timer.start();
            const QJsonObject data = noteData(i);
            const qint64 id = journal.Note(QStringLiteral("bench"), QStringLiteral("DEMO"), QStringLiteral("W"), data);
            journal.Run(id, [&] { sink = sink + data.size(); });
            with.push_back(timer.nsecsElapsed() / 1e6);

            timer.start();
            const QJsonObject plain = noteData(i);
            sink = sink + plain.size();
            without.push_back(timer.nsecsElapsed() / 1e6);
        }
    }
    std::vector<double> added;
    for (size_t i = 0; i < with.size(); ++i)
        added.push_back(with[i] - without[i]);
    std::printf("journal of writes (%s), %d alternated rounds of %d writes\n", qPrintable(temporary.path()), kRounds,
                kWrites);
    std::printf("  first write (cold)   : %.3f ms\n", added.front());
    std::printf("  added per write      : p50 %.3f ms, p90 %.3f ms, p99 %.3f ms, max %.3f ms\n", percentile(added, 0.5),
                percentile(added, 0.9), percentile(added, 0.99), percentile(added, 1.0));
    std::printf("  goal                 : p50 under 2 ms (one fsync-backed commit per write)\n");
    return percentile(added, 0.5) < 2.0 ? 0 : 1;
}
