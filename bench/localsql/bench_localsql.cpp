// The order summary of the production entry over a large order: 200 programming rows
// (100 orders of two products) and 5,000 movements of the order asked for. Opens the
// summary query 100 times and prints the median and worst time per open.

#include "screens/entradaproducao/EntradaProducaoDados.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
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
        p.FieldByName(u"QUANTIDADE").SetAsFloat(6000);
        p.Post();
    }
}

void fillMovimentos(TFDMemTable &m, double ordem)
{
    m.AfterPost = nullptr; // no server here
    m.SetCachedUpdates(false);
    m.Open();
    const QDateTime start(QDate(2024, 5, 2), QTime(6, 0));
    for (int i = 0; i < 5000; ++i) {
        m.Append();
        m.FieldByName(u"ID_PESAGEM_DESOSSA").SetAsFloat(70000 + i);
        m.FieldByName(u"ID_ORDEM_PRODUCAO").SetAsFloat(ordem);
        m.FieldByName(u"PESO").SetAsFloat(95.0 + (i % 100) * 0.125);
        m.FieldByName(u"SEQUENCIAL_PRODUTO").SetAsFloat(12000 + i % 2);
        m.FieldByName(u"DATA_MOVIMENTO").SetAsDateTime(start.addSecs(i * 7));
        m.FieldByName(u"ETIQUETA_RASTREABILIDADE").SetAsString(QString::number(10000000 + i));
        m.Post();
    }
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TEntradaProducaoDados dados;
    fillProgramacao(dados.tProgramacaoEntrada);
    const double ordem = 1042;
    fillMovimentos(dados.tMovimentoEntrada, ordem);

    TLocalQuery &resumo = dados.lqEntradaProducao;
    resumo.SetParam(QStringLiteral("id_ordem_producao"), ordem);
    resumo.Open(); // warm-up: prepares the statement

    std::vector<double> times;
    for (int i = 0; i < 100; ++i) {
        QElapsedTimer timer;
        timer.start();
        resumo.Close();
        resumo.Open();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    std::printf("lqEntradaProducao: 200 programming rows, 5000 movements, %d rows out, %s recorded, %s\n",
                resumo.Table().RecordCount(), qPrintable(resumo.FieldByName(u"progresso_pecas").AsString()),
                qPrintable(resumo.FieldByName(u"peso_registrado").AsString()));
    std::printf("median %.3f ms per open, worst %.3f ms (100 opens; goal under 5 ms)\n", times[times.size() / 2],
                times.back());
    return 0;
}
