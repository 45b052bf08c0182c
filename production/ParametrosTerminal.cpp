#include "production/ParametrosTerminal.h"

#include "platform/data/FDMemTable.h"
#include "server/ClientModule.h"

// The answer is parsed through Le, so this reading matches the diagnostics page's reading of the
// same answer.
TParametrizacaoPeriferico ParametrosTerminal::Busca(TClientModuleProducao &cliente, int empresa,
                                                    const QString &terminal)
{
    return Le(cliente, cliente.ProducaoClient()->GetParametrosTerminal(empresa, terminal, 0));
}

TParametrizacaoPeriferico ParametrosTerminal::Busca(TClientModuleProducao &cliente, int empresa,
                                                    const QString &terminal, TFDMemTable &tParametroTerminal)
{
    // Loads into the caller's table, which must already have the declared fields. Its rows stay
    // available to the caller after the record is read.
    cliente.LoadTable(tParametroTerminal, cliente.ProducaoClient()->GetParametrosTerminal(empresa, terminal, 0));
    return AtualizaParametroPeriferico(tParametroTerminal);
}

TParametrizacaoPeriferico ParametrosTerminal::Le(TClientModuleProducao &cliente, const TFDJSONDataSets *resposta)
{
    // A local table, declared with every field of the row, exists only for this reading.
    TFDMemTable tParametroTerminal(QStringLiteral("tParametroTerminal"));
    DeclaraCamposParametroTerminal(tParametroTerminal);
    cliente.LoadTable(tParametroTerminal, resposta);
    return AtualizaParametroPeriferico(tParametroTerminal);
}

TParametrizacaoPeriferico ParametrosTerminal::Le(const std::function<void(TFDMemTable &)> &preenche)
{
    TFDMemTable tParametroTerminal(QStringLiteral("tParametroTerminal"));
    DeclaraCamposParametroTerminal(tParametroTerminal);
    // The table is opened before `preenche` runs, so the callback can append rows directly. The
    // record is built from whatever it left.
    tParametroTerminal.Open();
    preenche(tParametroTerminal);
    return AtualizaParametroPeriferico(tParametroTerminal);
}
