// Decoding and encoding of a dataset list with one table of 10,000 rows by 30 mixed columns,
// from the JSON text of a server answer to a loaded in-memory table and back, beside the
// floor: the zlib inflate plus Base64 decode of the same payload alone, which any decode
// must do. Warm: rounds alternate floor and decode (and their order) in this process;
// median and spread of this thread's CPU time are printed. Cold: the first decode of a fresh process, and the first
// floor of another, each run as a child of this one (`bench_codec --cold decode|floor`),
// alternated too. Also the cost per row of 100,000 rows against 10,000.
// Goals: decode <= 1.4x the floor warm, <= 1.6x cold; per row at 100k within 1.2x of 10k.

#include "platform/data/BinaryStorage.h"
#include "platform/data/DataSetList.h"
#include "platform/data/FDMemTable.h"
#include "platform/data/JsonLongStrings.h"

#include <QCoreApplication>
#include <QProcess>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <vector>
#include <functional>
#include <sys/resource.h>
#include <ctime>

namespace {
// The row count of the main table. Every per-row figure divides a median by it, and the first
// decode must load exactly this many rows or main exits with 1.
constexpr int kRows = 10000;
// Ten times kRows, so a per-row ratio near 1.0 means the decode cost grows linearly with the row
// count.
constexpr int kLargeRows = 100000;
// This is the number of rounds for each alternated warm measurement and the number of cold round
// pairs. Being odd, the median that spreadOf picks is a real sample, index 4 of 9.
constexpr int kRounds = 9;

// Sixteen entries, the range that words() draws from with bounded(16). Several contain non-ASCII
// letters, so the text columns carry multi-byte UTF-8.
const char *const kWords[] = {"DIANTEIRO", "TRASEIRO",  "BOVINO", "COM",  "OSSO",    "ACÉM",
                              "PALETA",    "COXÃO",     "MOLE",   "DURO", "PATINHO", "MÚSCULO",
                              "CONGELADO", "RESFRIADO", "CAIXA",  "PEÇA"};

// Joins count words, picked uniformly from kWords, with single spaces. For example, count 4 gives
// four words and three spaces.
QString words(QRandomGenerator &rng, int count)
{
    QStringList parts;
    for (int i = 0; i < count; ++i)
        parts << QString::fromUtf8(kWords[rng.bounded(16)]);
    return parts.join(QLatin1Char(' '));
}

// Builds the same table on every call for a given row count. The generator has a constant seed, so
// the warm runs, the cold children and the parent all encode identical data.
DataTable buildTable(int rows)
{
    QRandomGenerator rng(42);
    DataTable t;
    t.name = QStringLiteral("qry");
    struct ColumnShape
    {
        const char *name;
        TFDDataType type;
        int size;
    };
    // The loop below depends on these indices. Columns 0–2 and 7–9 get sequential numbers, 10 and
    // 14 get word text, and only columns from 14 on may be left NULL.
    const ColumnShape shapes[30] = {{"ID_PESAGEM", dtFmtBCD, 0},
                                    {"ID_ORDEM_PRODUCAO", dtFmtBCD, 0},
                                    {"SEQUENCIAL_PRODUTO", dtFmtBCD, 0},
                                    {"PESO", dtFmtBCD, 0},
                                    {"PESO_BRUTO", dtFmtBCD, 0},
                                    {"TARA", dtFmtBCD, 0},
                                    {"QUANTIDADE", dtFmtBCD, 0},
                                    {"ID_LOTE_ENTRADA", dtFmtBCD, 0},
                                    {"ID_ENDERECO", dtFmtBCD, 0},
                                    {"CODIGO_EMPRESA", dtBCD, 0},
                                    {"DESCRICAO_PRODUTO", dtWideString, 60},
                                    {"CODIGO_PRODUTO", dtWideString, 10},
                                    {"USUARIO", dtWideString, 30},
                                    {"ETIQUETA", dtWideString, 40},
                                    {"OBSERVACAO", dtWideString, 200},
                                    {"SITUACAO", dtWideString, 1},
                                    {"NOME_TERMINAL", dtWideString, 40},
                                    {"DESC_FAMILIA", dtWideString, 30},
                                    {"DATA_MOVIMENTO", dtDateTimeStamp, 0},
                                    {"DATA_PRODUCAO", dtDateTimeStamp, 0},
                                    {"DATA_VALIDADE", dtDateTimeStamp, 0},
                                    {"DATA_ABATE", dtDateTime, 0},
                                    {"PLACA", dtAnsiString, 20},
                                    {"UNIDADE", dtAnsiString, 3},
                                    {"LOTE", dtAnsiString, 30},
                                    {"NUMERO", dtInt32, 0},
                                    {"PRIORIDADE", dtInt32, 0},
                                    {"EXPEDIDO", dtBoolean, 0},
                                    {"PERCENTUAL", dtDouble, 0},
                                    {"VALOR", dtCurrency, 0}};
    for (const ColumnShape &s : shapes) {
        DataColumn c;
        c.name = QString::fromLatin1(s.name);
        c.dataType = s.type;
        c.size = s.size;
        // Both BCD kinds get precision 18 and scale 3. Every other column keeps 0 for both,
        // because the scale follows the precision.
        c.precision = (s.type == dtFmtBCD || s.type == dtBCD) ? 18 : 0;
        c.scale = c.precision ? 3 : 0;
        c.setAttribute(caSearchable, true);
        c.setAttribute(caAllowNull, true);
        c.setAttribute(caBase, true);
        c.setOption(coAllowNull, true);
        c.setOption(coInUpdate, true);
        c.setOption(coInWhere, true);
        c.originColName = c.name;
        t.addColumn(c);
    }
    const QDateTime base(QDate(2024, 5, 1), QTime(6, 0));
    for (int r = 0; r < rows; ++r) {
        const int slot = t.newSlot();
        for (int c = 0; c < 30; ++c) {
            // About one cell in ten from column 14 on is skipped and left NULL, while columns 0–13
            // are always filled. The skip still uses a random draw, so the values that follow
            // depend on it.
            if (c >= 14 && rng.bounded(10) == 0)
                continue; // some NULLs
            switch (t.columns[size_t(c)].dataType) {
            case dtFmtBCD:
            case dtBCD:
                // Key-like columns get a deterministic value. For example, row 5, column 8 gives
                // 100000 + 35 + 8 = 100043. The other BCD columns get a random value below 100
                // with three decimals, matching scale 3.
                t.setReal(c, slot, c < 3 || c >= 7 ? double(100000 + r * 7 + c) : rng.bounded(100000) / 1000.0);
                break;
            case dtWideString:
            case dtAnsiString:
                // Columns 10 and 14 get prose of 4 and 8 words. The other text columns get
                // "<column>-<number>", such as "12-4711".
                t.setVariant(c, slot,
                             c == 10 || c == 14 ? words(rng, c == 14 ? 8 : 4)
                                                : QStringLiteral("%1-%2").arg(c).arg(rng.bounded(100000)));
                break;
            case dtDateTimeStamp:
            // Timestamps step 37 s per row and 1 h per column from the base, so the values within
            // a column are all distinct.
            case dtDateTime: t.setVariant(c, slot, base.addSecs(qint64(r) * 37 + c * 3600)); break;
            case dtInt32: t.setInt(c, slot, r % 1000); break;
            case dtBoolean: t.setInt(c, slot, r % 2); break;
            case dtDouble: t.setReal(c, slot, rng.generateDouble() * 100); break;
            case dtCurrency: t.setInt(c, slot, rng.bounded(10000000)); break;
            default: break;
            }
        }
        t.rows.push_back({uint32_t(r), rsUnchanged, rsDetached, slot, slot});
    }
    return t;
}

struct Spread
{
    double median = 0, low = 0, high = 0;
};

// Takes the vector by value because sorting reorders it, which leaves the caller's samples in run
// order. The median is the element at index size/2, and the vector needs at least one value.
Spread spreadOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

// CPU time of this thread (page faults included): the machine is shared, so wall time would
// measure the other processes too.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    // Seconds and nanoseconds are combined into milliseconds. For example, 1 s plus 250,000,000 ns
    // gives 1250 ms.
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Measures a difference in thread CPU time, so time the thread spends blocked or descheduled is
// not counted.
double timeMs(const std::function<void()> &work)
{
    const double start = threadCpuMs();
    work();
    return threadCpuMs() - start;
}

// Minor page faults taken while `work` runs.
long minorFaults(const std::function<void()> &work)
{
    rusage before{}, after{};
    getrusage(RUSAGE_THREAD, &before);
    work();
    getrusage(RUSAGE_THREAD, &after);
    // The difference of this thread's minor-fault counters; faults taken by other threads are not
    // included.
    return after.ru_minflt - before.ru_minflt;
}

// Warm rounds of several jobs, each round running every job once, the jobs' order rotating.
std::vector<Spread> alternated(const std::vector<std::function<void()>> &jobs, int rounds)
{
    // Holds one list of samples per job, indexed by the job's position in jobs rather than by when
    // it ran.
    std::vector<std::vector<double>> times(jobs.size());
    for (const auto &job : jobs)
        job(); // warms caches and the allocator
    for (int round = 0; round < rounds; ++round)
        for (size_t k = 0; k < jobs.size(); ++k) {
            // The order rotates. With three jobs, round 0 runs 0,1,2, round 1 runs 1,2,0 and round
            // 2 runs 2,0,1, so each job takes each position in turn.
            const size_t job = (size_t(round) + k) % jobs.size();
            times[job].push_back(timeMs(jobs[job]));
        }
    std::vector<Spread> spreads;
    for (const auto &t : times)
        spreads.push_back(spreadOf(t));
    return spreads;
}

// The server's answer text for a table: wrapped list, Base64 broken every 76 characters.
struct Answer
{
    // text is the full JSON answer with the list inside "result", as the server would send it.
    // payload is the list's Base64 on its own, which the floor jobs start from.
    explicit Answer(int rows)
    {
        TFDJSONDataSets list;
        list.Add(QStringLiteral("qry"), buildTable(rows));
        text = QJsonDocument(QJsonObject{{QStringLiteral("result"), QJsonArray{list.toJson(true)}}})
                   .toJson(QJsonDocument::Compact);
        payload = list.Base64(0, true);
    }
    QByteArray text;
    QByteArray payload;
};

// As the remote call layer does: payloads set aside, the rest parsed, the list read, the table loaded.
int decode(const QByteArray &answer, TFDMemTable &table)
{
    // The long strings are set apart before JSON parsing. The parsed list is then given split so
    // that it can reach them.
    const JsonLongStrings split = JsonLongStrings::split(answer);
    const QJsonDocument doc = QJsonDocument::fromJson(split.text());
    const TFDJSONDataSets received =
        TFDJSONDataSets::fromJson(doc.object().value(QLatin1String("result")).toArray().first(), &split);
    // Returns the loaded record count, which main compares with kRows before any timing.
    LoadTableFromList(table, &received);
    return table.RecordCount();
}

// Base64 decode and inflate of the payload into the decoder's own kind of buffer.
qsizetype floorWork(const QByteArray &payload) { return DataSetCodec::InflatedPayload(payload).bytes().size(); }

// Child process: one decode (or one floor) timed in a fresh process, the answer built first.
int coldChild(const QString &what)
{
    // The answer is built before the clock starts, so the child's figure covers only the one first
    // decode or floor.
    const Answer answer(kRows);
    TFDMemTable table(QStringLiteral("tBench"));
    qsizetype check = 0;
    // Any argument other than "floor" runs the decode.
    const double ms = what == QLatin1String("floor") ? timeMs([&] { check = floorWork(answer.payload); })
                                                     : timeMs([&] { check = decode(answer.text, table); });
    // Prints the time and then the row count or byte size. The parent reads only the first field.
    std::printf("%.4f %lld\n", ms, qlonglong(check));
    return 0;
}

void coldRun(const QString &what, std::vector<double> &into)
{
    QProcess child;
    // Starts this same executable with --cold, which main routes to coldChild before it builds
    // anything else.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--cold"), what});
    // Waits up to 120 s. A timeout or a nonzero exit ends the whole benchmark.
    if (!child.waitForFinished(120000) || child.exitCode() != 0)
        qFatal("cold %s run failed", qPrintable(what));
    // Keeps the text before the first space, which is the milliseconds printed by coldChild.
    into.push_back(child.readAllStandardOutput().split(' ').first().toDouble());
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Child mode needs exactly two arguments; any other command line runs the full benchmark.
    if (argc == 3 && QByteArray(argv[1]) == "--cold")
        return coldChild(QString::fromLatin1(argv[2]));
    QTextStream out(stdout);
    const Answer answer(kRows);
    // The payload after Base64 decoding and inflating. It is the input to the BinaryStorage::load
    // job and to the deflate+Base64 encoding job.
    const QByteArray binary = DataSetCodec::zlibInflate(DataSetCodec::base64Decode(answer.payload));
    // These bytes are still compressed, so the inflate job times inflate alone, without Base64.
    const QByteArray compressed = DataSetCodec::base64Decode(answer.payload);
    TFDMemTable table(QStringLiteral("tBench"));
    // An untimed first decode. It checks the row count and leaves table loaded for the encoding
    // jobs further down.
    if (decode(answer.text, table) != kRows) {
        out << "erro: " << table.RecordCount() << " linhas carregadas\n";
        return 1;
    }

    // Warm: the floor, its two parts and the decode, alternated.
    const std::vector<Spread> warm =
        alternated({[&] { (void)floorWork(answer.payload); }, [&] { (void)DataSetCodec::base64Decode(answer.payload); },
                    [&] { (void)DataSetCodec::zlibInflate(compressed); }, [&] { (void)decode(answer.text, table); },
                    [&] { (void)BinaryStorage::load(binary); },
                    [&] {
                        const JsonLongStrings split = JsonLongStrings::split(answer.text);
                        (void)QJsonDocument::fromJson(split.text());
                    }},
                   kRounds);
    // The indices follow the order of the job list above: floor, Base64, inflate, decode, binary
    // load, JSON envelope.
    const Spread &floor = warm[0], &base64 = warm[1], &inflate = warm[2], &full = warm[3], &binaryLoad = warm[4],
                 &envelope = warm[5];

    // Cold: first runs in fresh processes, floor and decode alternated.
    std::vector<double> coldFloor, coldDecode;
    // Each round runs one floor child and one decode child, and which goes first alternates: round
    // 0 runs floor first, round 1 runs decode first.
    for (int round = 0; round < kRounds; ++round) {
        coldRun(round % 2 ? QStringLiteral("decode") : QStringLiteral("floor"), round % 2 ? coldDecode : coldFloor);
        coldRun(round % 2 ? QStringLiteral("floor") : QStringLiteral("decode"), round % 2 ? coldFloor : coldDecode);
    }
    // Each list holds kRounds samples, because every round adds one to both.
    const Spread cFloor = spreadOf(coldFloor), cDecode = spreadOf(coldDecode);

    // Per row at 100k rows against 10k, warm, alternated.
    const Answer large(kLargeRows);
    TFDMemTable largeTable(QStringLiteral("tBench"));
    // Each value is written by the last run of its job, so the printed counts come from a single
    // decode, not from a sum.
    long faultsSmall = 0, faultsLarge = 0;
    // This uses five rounds instead of kRounds. Jobs 2 and 3 give the floor per row at both sizes
    // for comparison.
    const std::vector<Spread> sizes =
        alternated({[&] { faultsSmall = minorFaults([&] { (void)decode(answer.text, table); }); },
                    [&] { faultsLarge = minorFaults([&] { (void)decode(large.text, largeTable); }); },
                    [&] { (void)floorWork(answer.payload); }, [&] { (void)floorWork(large.payload); }},
                   5);
    // Divides each median in ms by its row count. For example, 20 ms at 10,000 rows and 240 ms at
    // 100,000 rows give 0.002 and 0.0024 ms per row, a ratio of 1.2, which just meets the goal.
    const double perRowSmall = sizes[0].median / kRows, perRowLarge = sizes[1].median / kLargeRows;

    QByteArray encoded;
    // Times the whole encode, from the loaded table to JSON text, beside deflate plus Base64 of
    // the binary, the part that any encode must do.
    const std::vector<Spread> writing =
        alternated({[&] {
                        TFDJSONDataSets outgoing;
                        outgoing.AddTable(QStringLiteral("tBench"), table);
                        encoded = QJsonDocument(outgoing.toJson(true).toObject()).toJson(QJsonDocument::Compact);
                    },
                    [&] { (void)DataSetCodec::base64Encode(DataSetCodec::zlibCompress(binary), true); }},
                   kRounds);

    // Usage for the whole process, taken at the end, so ru_maxrss is the peak across everything
    // above.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Formats a spread as "median ms [low-high]" with two decimals.
    auto ms = [](const Spread &s) {
        return QStringLiteral("%1 ms [%2-%3]").arg(s.median, 0, 'f', 2).arg(s.low, 0, 'f', 2).arg(s.high, 0, 'f', 2);
    };
    // Sizes are integer-divided by 1024, so they round down to whole KiB.
    out << "dataset: " << kRows << " linhas x 30 colunas; JSON " << answer.text.size() / 1024 << " KiB, Base64 "
        << answer.payload.size() / 1024 << " KiB, binário " << binary.size() / 1024 << " KiB; " << kRounds
        << " rodadas alternadas, mediana [mín-máx]\n";
    out << "piso inflate+Base64 (quente):   " << ms(floor) << "  (Base64 " << ms(base64) << ", inflate " << ms(inflate)
        << ")\n";
    out << "decodificação completa (quente): " << ms(full) << "  (envelope JSON sem o Base64 " << ms(envelope)
        << ", leitura do binário " << ms(binaryLoad) << ")\n";
    // The check uses medians only, and a ratio exactly equal to 1.4 counts as met.
    out << QStringLiteral("razão quente decodificação / piso: %1 (meta: <= 1.4) %2\n")
               .arg(full.median / floor.median, 0, 'f', 2)
               .arg(full.median / floor.median <= 1.4 ? QStringLiteral("cumprida") : QStringLiteral("NÃO cumprida"));
    out << "piso a frio (processo novo):    " << ms(cFloor) << "\ndecodificação a frio:           " << ms(cDecode)
        << "\n";
    out << QStringLiteral("razão a frio decodificação / piso: %1 (meta: <= 1.6) %2\n")
               .arg(cDecode.median / cFloor.median, 0, 'f', 2)
               .arg(cDecode.median / cFloor.median <= 1.6 ? QStringLiteral("cumprida")
                                                          : QStringLiteral("NÃO cumprida"));
    // Per-row values are printed in microseconds, that is, milliseconds times 1000.
    out << QStringLiteral("por linha: %1 µs com %2 linhas, %3 µs com %4 linhas; razão %5 (meta: <= 1.2) %6\n")
               .arg(perRowSmall * 1000, 0, 'f', 3)
               .arg(kRows)
               .arg(perRowLarge * 1000, 0, 'f', 3)
               .arg(kLargeRows)
               .arg(perRowLarge / perRowSmall, 0, 'f', 2)
               .arg(perRowLarge / perRowSmall <= 1.2 ? QStringLiteral("cumprida") : QStringLiteral("NÃO cumprida"));
    // %2 and %4 each appear twice in the template. QString::arg fills every occurrence of the
    // lowest-numbered marker.
    out << QStringLiteral("  piso por linha: %1 µs com %2 linhas, %3 µs com %4 linhas; faltas de página por "
                          "decodificação: %5 com %2 linhas, %6 com %4\n")
               .arg(sizes[2].median / kRows * 1000, 0, 'f', 3)
               .arg(kRows)
               .arg(sizes[3].median / kLargeRows * 1000, 0, 'f', 3)
               .arg(kLargeRows)
               .arg(faultsSmall)
               .arg(faultsLarge);
    out << "codificação completa:           " << ms(writing[0]) << "; deflate+Base64 só: " << ms(writing[1]) << "\n";
    // ru_maxrss is in kilobytes on Linux, so dividing by 1024 gives MiB.
    out << QStringLiteral("memória de pico (maxrss):  %1 MiB\n").arg(usage.ru_maxrss / 1024.0, 0, 'f', 1);
    return 0;
}
