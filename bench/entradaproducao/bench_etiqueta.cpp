// Reading one label on "Entrada da Produção" (TEntradaProducaoDados::AdicionarEtiqueta, the
// same calls the screen makes) on orders that already hold 0, 1k, 5k, 20k and 50k movements,
// against planta-sim. Each order is open in its own screen data, and every round reads one
// label on each order, the orders taken in a rotating order, so that no size gets a quieter
// machine than another. Reports the client's CPU per label (the process's CPU clock, the
// simulator being another process) as median and spread, wall time beside it.
//
// Goal: a label at 50k movements costs within 1.5x the client CPU of one at 0.
//
//   bench_etiqueta [rounds]   (default 7)

#include "production/ParamGlobal.h"
#include "screens/entradaproducao/EntradaProducaoDados.h"
#include "server/ClientModule.h"
#include "tests/common/SimProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {
// Must stay in increasing order. The final ratio divides the last level by the first, so 0 must
// come first and the largest count last.
constexpr int kMovements[] = {0, 1000, 5000, 20000, 50000};
constexpr int kLevels = int(std::size(kMovements));
// The order number of level 0; level n uses kFirstOrder + n, so 50,000 movements go on order 9004.
// It is a double because the lookup compares it with numeric order IDs from the table.
constexpr double kFirstOrder = 9000;

double cpuMs()
{
    timespec t{};
    // This is the process-wide CPU clock, so every client thread counts and the simulator, as
    // another process, does not.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void exec(sqlite3 *db, const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK)
        qFatal("sqlite: %s", error);
}

// One order of product 11002 (line 1, process 1, today) per level, holding that many
// movements recorded earlier, and enough free labels of the product for every round.
void seedOrders(const QString &path, int rounds)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK)
        qFatal("sqlite: cannot open %s", qPrintable(path));
    // One transaction covers every level, so the inserted rows are committed together at the
    // COMMIT below.
    exec(db, "BEGIN");
    for (int level = 0; level < kLevels; ++level) {
        const int order = int(kFirstOrder) + level;
        // Copies order 48's programming row as a new order. Most columns come from that row, while
        // the order ID, the value 10 + level and a few constants are set here. Order 48 must exist
        // in the simulator's data.
        exec(db,
             QStringLiteral(
                 "INSERT INTO PROGRAMACAO_ENTRADA SELECT 509, 'BANCADA', %1, CODIGO_EMPRESA, ID_LINHA_PRODUCAO,"
                 " ID_PROCESSO, DIA, DIA_ABATE, SEQUENCIAL_PRODUTO, 1000000, SITUACAO, PLACA,"
                 " CODIGO_UNIDADE_MEDIDA, OBSERVACAO_ORDEM_PRODUCAO, D_SITUACAO_TABELA_PCP, SITUACAO_HISTORICO,"
                 " OPERACAO, NUMERO_LOTE, DESCRICAO_LOTE, ID_PARAMETRO_LOTE, ORIGEM, FORMA_MOVIMENTACAO,"
                 " %2, SITUACAO_TABELA_PCP, SITUACAO_OP, 0 FROM PROGRAMACAO_ENTRADA WHERE ID_ORDEM_PRODUCAO = 48")
                 .arg(order)
                 .arg(10 + level)
                 .toUtf8()
                 .constData());
        // The recursive CTE counts i from 0 to count−1. WHERE %2 > 0 drops the seed row i = 0 on
        // the zero-movement level. Weights cycle from 95 to 107.375 in steps of 0.125, and
        // movements start at the beginning of yesterday, one second apart.
        exec(
            db,
            QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < %2)"
                " INSERT INTO PESAGEM_DESOSSA (ID_ORDEM_PRODUCAO, NUMERO, PESO, USUARIO, SEQUENCIAL_PRODUTO,"
                "   ID_PARAMETRO_LOTE, DATA_MOVIMENTO, FORMA_ENTRADA, ID_ENDERECO_ALMOXARIFADO, ID_LOTE_ENTRADA,"
                "   ETIQUETA_RASTREABILIDADE, NOME_TERMINAL)"
                " SELECT %1, i + 1, 95 + (i % 100) * 0.125, 'DEMO', 11002, 711,"
                "   datetime('now', 'localtime', 'start of day', '-1 days', '+' || i || ' seconds'), 'L', 102, 1000000 + %1 * 100000 + i,"
                "   'M' || %1 || '-' || i, 'Corvinatelmux-DEMO' FROM n WHERE %2 > 0")
                .arg(order)
                .arg(kMovements[level])
                .toUtf8()
                .constData());
        // Inserts rounds + 1 free labels per order, named "B<order>-<i>". main reads
        // "B<order>-<round>", so each round finds a label that has not been read yet.
        exec(
            db,
            QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < %2)"
                " INSERT INTO ETIQUETA_PRODUTO (NUMERO_CAIXA, ID_LOTE_ENTRADA, SEQUENCIAL_PRODUTO, DIA_PRODUCAO,"
                "   VALIDADE_DIAS, PESO, PESO_BRUTO, ID_PARAMETRO_LOTE, ID_ENDERECO_ALMOXARIFADO,"
                "   CODIGO_ALMOXARIFADO, NUMERO_LOTE, ATENDE_EXPORTACAO) SELECT 'B' || %1 || '-' || i, 2000000 + %1 * 1000 + i, 11002, -1, 5,"
                "   100 + i * 0.01, 101 + i * 0.01, 711, 102, 10, '3101', 1 FROM n")
                .arg(order)
                .arg(rounds + 1)
                .toUtf8()
                .constData());
    }
    exec(db, "COMMIT");
    sqlite3_close(db);
}

struct Sample
{
    double cpu;
    double wall;
};

struct Spread
{
    double median, low, high;
};

// Sorts a copy. The median is the element at size/2, which for 7 samples is the fourth smallest.
// At least one value is required.
Spread spreadOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("tp.*.info=false"));
    // A non-numeric argument or any value below 1 becomes 1, through atoi and max.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 7;

    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("planta.sqlite"));
    {
        // The simulator runs once on the data path and is stopped, so that seedOrders then has an
        // existing database to add to.
        SimProcess seeding({QStringLiteral("--data"), data});
        if (!seeding.start())
            qFatal("planta-sim: %s", qPrintable(seeding.errorText()));
        seeding.stop();
    }
    seedOrders(data, rounds);
    // The second run serves the seeded database to the client.
    SimProcess sim({QStringLiteral("--data"), data});
    if (!sim.start())
        qFatal("planta-sim: %s", qPrintable(sim.errorText()));

    TClientModuleProducao cliente;
    cliente.SetConnectionSettings(QStringLiteral("127.0.0.1"), sim.httpPort(), QStringLiteral("DEMO"),
                                  QStringLiteral("demo"), false, false);
    TParamGlobal param;
    param.Usuario = QStringLiteral("DEMO");
    param.Empresa = QStringLiteral("1");
    param.IDLinhaProducao = 1;
    param.IDProcesso = 1;
    param.DataProgramacao = QDate::currentDate();

    // One screen's data per order, each with its order open (its movements loaded).
    std::vector<std::unique_ptr<TEntradaProducaoDados>> screens;
    for (int level = 0; level < kLevels; ++level) {
        auto dados = std::make_unique<TEntradaProducaoDados>(&param, &cliente);
        dados->CarregarProgramacao();
        TFDMemTable &lista = dados->lqListaProgramacaoEntrada.Table();
        // The column index is looked up once. Records are then scanned by 1-based number until the
        // order ID matches.
        const int ordem = lista.FieldByName(u"ID_ORDEM_PRODUCAO").Index();
        int recNo = 1;
        while (recNo <= lista.RecordCount() && lista.RecordValue(recNo, ordem).toDouble() != kFirstOrder + level)
            ++recNo;
        // Running past the last record means the order was not listed, so the benchmark stops.
        if (recNo > lista.RecordCount())
            qFatal("order %d not in the programming", int(kFirstOrder) + level);
        dados->AbrirProgramacao(recNo);
        // Checks that the open order loaded exactly the seeded movement count, so each level
        // measures the size it claims.
        if (dados->tMovimentoEntrada.RecordCount() != kMovements[level])
            qFatal("order %d holds %d movements", int(kFirstOrder) + level, dados->tMovimentoEntrada.RecordCount());
        screens.push_back(std::move(dados));
    }

    std::vector<std::vector<Sample>> samples(kLevels);
    for (int round = 0; round < rounds; ++round) {
        for (int step = 0; step < kLevels; ++step) {
            // The start rotates. With 5 levels, round 0 reads levels 0 to 4, while round 1 starts
            // at level 1 and ends at level 0.
            const int level = (round + step) % kLevels;
            // The label for order 9003 in round 2 is "B9003-2", one of the labels seeded for that
            // order, so no label is read twice.
            const QString label = QStringLiteral("B%1-%2").arg(int(kFirstOrder) + level).arg(round);
            QElapsedTimer wall;
            wall.start();
            // Any failed read aborts, so only successful reads become samples.
            const double cpu = cpuMs();
            try {
                screens[size_t(level)]->AdicionarEtiqueta(label);
            } catch (const Exception &e) {
                qFatal("label %s: %s", qPrintable(label), qPrintable(e.Message()));
            }
            // Samples are grouped by level rather than by run order, so the rotation does not
            // change the report.
            samples[size_t(level)].push_back({cpuMs() - cpu, double(wall.nsecsElapsed()) / 1e6});
        }
    }

    std::printf("Reading a label on \"Entrada da Produção\" (AdicionarEtiqueta against planta-sim), %d rounds,\n"
                "orders taken in rotating order each round; client CPU (process clock) and wall time per label.\n",
                rounds);
    std::printf("%12s  %28s  %28s\n", "movements", "client CPU ms: median [min-max]", "wall ms: median [min-max]");
    std::vector<double> medians;
    for (int level = 0; level < kLevels; ++level) {
        std::vector<double> cpu, wall;
        for (const Sample &s : samples[size_t(level)]) {
            cpu.push_back(s.cpu);
            wall.push_back(s.wall);
        }
        // CPU and wall times are sorted separately, so a level's median CPU and median wall may
        // come from different reads.
        const Spread c = spreadOf(cpu), w = spreadOf(wall);
        medians.push_back(c.median);
        std::printf("%12d  %10.2f [%6.2f-%8.2f]  %10.2f [%6.2f-%8.2f]\n", kMovements[level], c.median, c.low, c.high,
                    w.median, w.low, w.high);
    }
    // The median CPU of the 50k level divided by that of the 0 level. For example, 3.0 ms against
    // 2.4 ms gives 1.25x, which meets the goal.
    const double ratio = medians.back() / medians.front();
    std::printf("50k / 0 movements, client CPU medians: %.2fx (goal: within 1.5x) %s\n", ratio,
                ratio <= 1.5 ? "met" : "NOT met");
    return 0;
}
