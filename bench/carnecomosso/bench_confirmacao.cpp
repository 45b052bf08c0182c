// One bone-in confirmation of one reading with ten derived products (mix 28, form "T") against
// planta-sim answering every request 20 ms late, as a plant server across a network would.
// Reports the server round trips one confirmation makes (from the simulator's request log)
// and its wall time, beside the budget of 25 ms per round trip. Labels are collected, not
// printed: the printer is not the server.

#include "production/ParamGlobal.h"
#include "screens/producaocarnecomosso/ConfirmacaoCarneComOsso.h"
#include "screens/producaocarnecomosso/ProducaoCarneComOssoDados.h"
#include "server/ClientModule.h"
#include "tests/common/RulesPlant.h"
#include "tests/common/SimProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

namespace {
constexpr int kRounds = 5;

int linhas(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return int(file.readAll().count('\n'));
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("tp.*.info=false"));
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("pedidos.log"));
    SimProcess sim({QStringLiteral("--latency"), QStringLiteral("20"), QStringLiteral("--request-log"), log});
    if (!sim.start())
        qFatal("planta-sim: %s", qPrintable(sim.errorText()));

    TClientModuleProducao cliente;
    RulesPlant::Conecta(cliente, sim);
    TParamGlobal param = RulesPlant::ContextoCarneComOsso();

    QTextStream out(stdout);
    QList<double> tempos;
    int idas = 0, etiquetas = 0;
    for (int rodada = 0; rodada < kRounds; ++rodada) {
        TProducaoCarneComOssoDados dados(&param, &cliente);
        dados.CarregarOrdens();
        dados.AbrirOrdem(1);
        dados.CarregarEnderecamento();
        dados.tEnderecamento.Locate(QStringLiteral("ID_ENDERECO_ALMOXARIFADO"), 121);
        dados.LerEtiquetaOrigem(QStringLiteral("200200%1").arg(20 + rodada));
        dados.CarregarMixCortes();
        dados.tMixCortes.Locate(QStringLiteral("ID_MIX_CORTE"), 28);
        dados.MixMovido();
        const TDiarioConfirmacao diario = dados.DiarioParaConfirmar(0, QStringLiteral("BENCH"));

        const int antes = linhas(log);
        QList<QString> impressas;
        QElapsedTimer timer;
        timer.start();
        auto r = TConfirmacaoCarneComOsso::Roda(cliente, diario,
                                                [&](const QString &, const QString &zpl) { impressas << zpl; });
        // The screen then shows the pallets' new state: the derived list reloaded.
        dados.AplicaConfirmacao(r);
        tempos << timer.nsecsElapsed() / 1e6;
        if (!r.erro.isEmpty())
            qFatal("confirmação falhou: %s", qPrintable(r.erro));
        idas = linhas(log) - antes;
        etiquetas = int(impressas.size());
    }
    std::sort(tempos.begin(), tempos.end());
    const double mediana = tempos[tempos.size() / 2];
    out << "uma confirmação, 1 leitura, 10 derivados, latência 20 ms (" << kRounds << " rodadas)\n"
        << "  idas ao servidor: " << idas << " (etiquetas de caixa: " << etiquetas << ")\n"
        << "  tempo: mediana " << QString::number(mediana, 'f', 0) << " ms, melhor "
        << QString::number(tempos.first(), 'f', 0) << " ms\n"
        << "  orçamento: " << idas << " x 25 ms = " << idas * 25 << " ms -> "
        << (mediana < idas * 25 ? "dentro" : "FORA") << "\n";
    return 0;
}
