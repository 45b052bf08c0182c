#pragma once

#include "scale/Rotinas.h"

#include <QString>
#include <functional>

class TClientModuleProducao;
class TFDJSONDataSets;
class TFDMemTable;

// The terminal's peripheral parameters, read the one way every weighing screen, the
// diagnostics page and tp-cli read them: the row the server keeps for a company and terminal
// name (TProducao.GetParametrosTerminal) loaded into a table declared with every field of the
// row, then read into the record the weighing station is configured from. A terminal without
// a row reads as not configured (Parametrizado false).
namespace ParametrosTerminal {
TParametrizacaoPeriferico Busca(TClientModuleProducao &cliente, int empresa, const QString &terminal);
// The same into a table the caller keeps, already declared (DeclaraCamposParametroTerminal).
TParametrizacaoPeriferico Busca(TClientModuleProducao &cliente, int empresa, const QString &terminal,
                                TFDMemTable &tParametroTerminal);
// A row the server has already answered.
TParametrizacaoPeriferico Le(TClientModuleProducao &cliente, const TFDJSONDataSets *resposta);
// A row the caller fills itself (a technician's file) in the declared table.
TParametrizacaoPeriferico Le(const std::function<void(TFDMemTable &)> &preenche);
} // namespace ParametrosTerminal
