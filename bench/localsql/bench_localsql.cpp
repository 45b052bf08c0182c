// The local queries of "Entrada da Produção" over the order's movements loaded as the
// server answers them (a dataset list decoded into tMovimentoEntrada, time stamps and all),
// beside 200 programming rows (100 orders of two products):
//   - the order summary (lqEntradaProducao) at 5,000 movements: goal under 2 ms per open;
//   - "Etiquetas lidas" (lqEtiquetasLidas) at 50,000 movements: goal under 50 ms per open.
// Rounds alternate the two queries; each query's CPU time (this thread's clock) and wall
// time per open are reported as median and spread, and the first open of each (cold: the
// statement is prepared) on its own.
//
//   bench_localsql [rounds]   (default 30)

#include "platform/data/DataSetList.h"
#include "screens/entradaproducao/EntradaProducaoDados.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {
// The one order every generated movement belongs to and both queries filter on. It is also among
// the programming rows' orders, since rows 84 and 85 give 1000 + 84/2 = 1042.
constexpr double kOrder = 1042;

// CPU time of the calling thread only, in milliseconds, so waiting and other threads' work are
// left out, unlike the wall clock.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Integer division and remainder shape the 200 rows. i/20 gives PCP tables 500 to 509 with ten
// rows each, and i/2 pairs rows into orders 1000 to 1099. i%2 alternates products 2000/2001 and
// sequentials 12000/12001. For example, i = 7 gives table 500, order 1003, product 2001.
void fillProgramacao(TFDMemTable &p)
{
    p.Open();
    for (int i = 0; i < 200; ++i) {
        p.Append();
        p.FieldByName(u"ID_TABELA_PCP").SetAsFloat(500 + i / 20);
        p.FieldByName(u"ID_ORDEM_PRODUCAO").SetAsFloat(1000 + i / 2);
        p.FieldByName(u"CODIGO_EMPRESA").SetAsFloat(1);
        p.FieldByName(u"CODIGO_PRODUTO").SetAsString(QString::number(2000 + i % 2));
        p.FieldByName(u"DESCRICAO_PRODUTO").SetAsString(QStringLiteral("PRODUTO %1").arg(i % 2));
        p.FieldByName(u"SEQUENCIAL_PRODUTO").SetAsFloat(12000 + i % 2);
        p.FieldByName(u"QUANTIDADE").SetAsFloat(60000);
        p.Post();
    }
}

// The movements of one order as GetMovimentoEntrada answers them, newest first.
TFDJSONDataSets movimentosDoServidor(int count)
{
    // Columns are added in the order of this array, and the values array below is indexed by
    // column position, so the two lists must stay in step.
    DataTable t;
    t.name = QStringLiteral("MovimentoEntrada");
    const struct
    {
        const char *name;
        TFDDataType type;
    } columns[] = {{"ID_PESAGEM_DESOSSA", dtDouble},
                   {"ID_ORDEM_PRODUCAO", dtDouble},
                   {"NUMERO", dtFmtBCD},
                   {"PESO", dtFmtBCD},
                   {"USUARIO", dtWideString},
                   {"SEQUENCIAL_PRODUTO", dtDouble},
                   {"ID_PARAMETRO_LOTE", dtDouble},
                   {"DATA_MOVIMENTO", dtDateTimeStamp},
                   {"FORMA_ENTRADA", dtWideString},
                   {"ID_ENDERECO_ALMOXARIFADO", dtDouble},
                   {"ID_LOTE_ENTRADA", dtDouble},
                   {"ETIQUETA_RASTREABILIDADE", dtWideString},
                   {"NOME_TERMINAL", dtWideString},
                   {"CODIGO_PRODUTO", dtWideString},
                   {"NOME_PRODUTO", dtWideString},
                   {"DATA_PRODUCAO", dtDateTimeStamp},
                   {"TARA_GANCHEIRA", dtFmtBCD},
                   {"TARA_CARRETILHA", dtFmtBCD},
                   {"TARA_GANCHEIRA_PRODUTO", dtFmtBCD}};
    for (const auto &c : columns) {
        DataColumn column;
        column.name = QString::fromLatin1(c.name);
        column.dataType = c.type;
        // Only the BCD columns carry precision 18 and scale 3; the others get 0 for both.
        column.precision = c.type == dtFmtBCD ? 18 : 0;
        column.scale = c.type == dtFmtBCD ? 3 : 0;
        t.addColumn(column);
    }
    const QDateTime start(QDate(2024, 5, 2), QTime(6, 0));
    // Counting i down makes the highest ids and latest DATA_MOVIMENTO come first. Row position
    // count-1-i then puts movement count-1 at row 0.
    for (int i = count - 1; i >= 0; --i) {
        const int slot = t.newSlot();
        // PESO cycles through 100 weights, for example i = 99 gives 95.0 + 99 * 0.125 = 107.375.
        // Movements are seven seconds apart, and the three tare columns are left null.
        const QVariant values[] = {70000 + i,
                                   kOrder,
                                   i + 1,
                                   95.0 + (i % 100) * 0.125,
                                   QStringLiteral("DEMO"),
                                   12000 + i % 2,
                                   711,
                                   start.addSecs(i * 7),
                                   QStringLiteral("L"),
                                   102,
                                   900000 + i,
                                   QString::number(10000000 + i),
                                   QStringLiteral("Corvinatelmux-DEMO"),
                                   QString::number(2000 + i % 2),
                                   QStringLiteral("PRODUTO %1").arg(i % 2),
                                   QDateTime(QDate(2024, 5, 1), QTime(0, 0)),
                                   QVariant(),
                                   QVariant(),
                                   QVariant()};
        for (int c = 0; c < t.columnCount(); ++c)
            t.setVariant(c, slot, values[c]);
        // The row's position runs 0, 1, 2 as i falls, and both slot fields name the slot just
        // filled.
        t.rows.push_back({uint32_t(count - 1 - i), rsUnchanged, rsDetached, slot, slot});
    }
    TFDJSONDataSets list;
    list.Add(t.name, t);
    // Serializing and decoding again means the screen loads a list decoded from JSON, as a server
    // answer would be, not the table built here.
    return TFDJSONDataSets::fromJson(list.toJson(true));
}

struct Screen
{
    // The programming rows go in first, then the movements of the server answer go into
    // tMovimentoEntrada.
    explicit Screen(int movements)
    {
        fillProgramacao(dados.tProgramacaoEntrada);
        const TFDJSONDataSets answer = movimentosDoServidor(movements);
        LoadTableFromList(dados.tMovimentoEntrada, &answer);
    }
    TEntradaProducaoDados dados;
};

// cpu and wall gain one sample per timed open; rows keeps the count of the latest open.
struct Query
{
    const char *title;
    double goalMs;
    std::function<int()> open; // returns the rows out
    std::vector<double> cpu, wall;
    int rows = 0;
};

// The samples are sorted in place, and the median is the element at size/2, for example index 15
// of 30. The goal is judged on the CPU median, not the wall one.
void report(Query &q)
{
    std::sort(q.cpu.begin(), q.cpu.end());
    std::sort(q.wall.begin(), q.wall.end());
    const double median = q.cpu[q.cpu.size() / 2];
    std::printf("%-44s %6d rows  CPU median %8.3f ms [%.3f-%.3f]  wall median %8.3f ms [%.3f-%.3f]  "
                "goal under %g ms: %s\n",
                q.title, q.rows, median, q.cpu.front(), q.cpu.back(), q.wall[q.wall.size() / 2], q.wall.front(),
                q.wall.back(), q.goalMs, median < q.goalMs ? "met" : "NOT met");
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A non-numeric argument makes atoi return 0, which is raised to one round.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 30;
    Screen small(5000), large(50000);

    Query resumo{"order summary (lqEntradaProducao), 5k moves", 2.0, [&small] {
                     TLocalQuery &q = small.dados.lqEntradaProducao;
                     q.Close();
                     q.SetParam(QStringLiteral("id_ordem_producao"), kOrder);
                     q.Open();
                     return q.Table().RecordCount();
                 }};
    Query lidas{"Etiquetas lidas (lqEtiquetasLidas), 50k moves", 50.0, [&large] {
                    TLocalQuery &q = large.dados.lqEtiquetasLidas;
                    q.Close();
                    q.SetParam(QStringLiteral("id_ordem_producao"), qlonglong(kOrder));
                    q.Open();
                    // First() runs inside the timed open, so moving to the first record is counted
                    // in the figures.
                    q.Table().First();
                    return q.Table().RecordCount();
                }};
    Query *queries[] = {&resumo, &lidas};
    double coldCpu[2];
    // These cold opens are timed on CPU only and kept out of the samples that report() summarizes.
    for (int k = 0; k < 2; ++k) { // the first open prepares the statement
        const double cpu = threadCpuMs();
        queries[k]->open();
        coldCpu[k] = threadCpuMs() - cpu;
    }
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < 2; ++k) {
            // (round + k) % 2 swaps the order each round, so neither query always runs first.
            // Round 0 runs the summary then "Etiquetas lidas", and round 1 runs the reverse.
            Query &q = *queries[(round + k) % 2];
            QElapsedTimer wall;
            wall.start();
            const double cpu = threadCpuMs();
            q.rows = q.open();
            q.cpu.push_back(threadCpuMs() - cpu);
            q.wall.push_back(double(wall.nsecsElapsed()) / 1e6);
        }
    }
    std::printf("Local queries of \"Entrada da Produção\", movements loaded as a server answer; %d rounds, "
                "queries alternated\n",
                rounds);
    report(resumo);
    report(lidas);
    std::printf("first open (cold, statement prepared): summary CPU %.3f ms, \"Etiquetas lidas\" CPU %.3f ms\n",
                coldCpu[0], coldCpu[1]);
    return 0;
}
