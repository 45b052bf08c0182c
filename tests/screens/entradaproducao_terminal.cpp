// A terminal reduced to the production entry's rules, for the tests that kill it while a write
// is with the server: it logs in to planta-sim, opens the terminal's journal, loads the
// programming (which settles what the journal holds) and, given a label, reads it into an
// order. Each outcome is one line on standard output.
//
//   entradaproducao_terminal PORT JOURNAL TERMINAL ORDER [LABEL]

#include "platform/data/Exceptions.h"
#include "production/ParamGlobal.h"
#include "production/WriteJournal.h"
#include "screens/entradaproducao/EntradaProducaoDados.h"
#include "server/ClientModule.h"

#include <QCoreApplication>
#include <QDate>

#include <cstdio>

namespace {
void linha(const QString &texto)
{
    std::fputs(texto.toUtf8().append('\n').constData(), stdout);
    std::fflush(stdout);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        linha(QStringLiteral("uso: entradaproducao_terminal PORTA DIARIO TERMINAL ORDEM [ETIQUETA]"));
        return 2;
    }
    try {
        WriteJournal::InstallTerminal(std::make_unique<WriteJournal>(args[2], args[3]));
        if (!WriteJournal::Terminal().Refusal().isEmpty())
            linha(QStringLiteral("diario recusado: ") + WriteJournal::Terminal().Refusal());

        TClientModuleProducao cliente;
        cliente.SetConnectionSettings(QStringLiteral("127.0.0.1"), args[1].toInt(), QStringLiteral("DEMO"),
                                      QStringLiteral("demo"), false, false);
        TParamGlobal param;
        param.Usuario = QStringLiteral("DEMO");
        param.Empresa = QStringLiteral("1");
        param.IDLinhaProducao = 1;
        param.IDProcesso = 1;
        param.DataProgramacao = QDate::currentDate();

        TEntradaProducaoDados dados(&param, &cliente);
        try {
            dados.CarregarProgramacao();
        } catch (const ERecusa &aviso) {
            linha(QStringLiteral("aviso: ") + aviso.Message());
        }
        const TFDMemTable &lista = dados.lqListaProgramacaoEntrada.Table();
        for (int recNo = 1; recNo <= lista.RecordCount(); ++recNo) {
            if (lista.RecordValue(recNo, lista.FieldByName(u"ID_ORDEM_PRODUCAO").Index()).toString() == args[4])
                dados.AbrirProgramacao(recNo);
        }
        if (args.size() > 5) {
            dados.AdicionarEtiqueta(args[5]);
            linha(QStringLiteral("gravada: ") + args[5]);
        }
        linha(QStringLiteral("pendentes: %1").arg(dados.EscritasPendentes().size()));
    } catch (const Exception &erro) {
        linha(QStringLiteral("erro: ") + erro.Message());
        return 1;
    }
    return 0;
}
