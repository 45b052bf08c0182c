#pragma once

// The plant a screen's rules run on in tests and benches: a client module of the caller's own
// logged in to planta-sim as the demo user (nothing process-wide: the rules use what they
// are handed), and the working context of a line and process as the demo user's log-in
// leaves it.

#include "production/ParamGlobal.h"
#include "server/ClientModule.h"
#include "tests/common/SimProcess.h"

#include <QDate>

#include <memory>

namespace RulesPlant {

inline void Conecta(TClientModuleProducao &cliente, const SimProcess &sim)
{
    cliente.SetConnectionSettings(QStringLiteral("127.0.0.1"), sim.httpPort(), QStringLiteral("DEMO"),
                                  QStringLiteral("demo"), false, false);
}

inline std::unique_ptr<TClientModuleProducao> Cliente(const SimProcess &sim)
{
    auto cliente = std::make_unique<TClientModuleProducao>();
    Conecta(*cliente, sim);
    return cliente;
}

// The seed's lines: 1 production entry, tracked inputs and samples; 2 pre-weighing
// (process 5); 3 bone-in cuts (process 4).
inline TParamGlobal Contexto(int linha, int processo)
{
    TParamGlobal param;
    param.Usuario = QStringLiteral("DEMO");
    param.Empresa = QStringLiteral("1");
    param.IDLinhaProducao = linha;
    param.IDProcesso = processo;
    param.DataProgramacao = QDate::currentDate();
    return param;
}

// The bone-in line with its storage area and address, the box layout and the pallet printer.
inline TParamGlobal ContextoCarneComOsso()
{
    TParamGlobal param = Contexto(3, 4);
    param.Codigo_AlmoxarifadoLP = 12;
    param.IDEnderecoAlmoxarifadoLP = 121;
    param.IdLayoutEtqEntradaDesossa = 8;
    param.ImpressoraPallet = QStringLiteral("ZEBRA-SIM");
    return param;
}

} // namespace RulesPlant
