// Pre-labels for sample collection: a pre-label with its product, lot and sample data, and the
// box label generated from it. Seed data: seed/80-coletaamostra.sql. The collection itself is
// an update of PRE_ETIQUETA sent through TProducao."ApplyChanges".

#include "sim/SimClock.h"
#include "sim/SimDataSets.h"
#include "sim/SimMethod.h"

namespace {
// The pre-labels the sample-collection screen marks as collected.
const SimDataSets::Writable preEtiqueta{"tPreEtiqueta",
                                        "PRE_ETIQUETA",
                                        {"ID_PRE_ETIQUETA"},
                                        {"ID_PRE_ETIQUETA",
                                         "USUARIO_CRIACAO",
                                         "DATA_CRIACAO",
                                         "SEQUENCIAL_PRODUTO",
                                         "ID_FAMILIA_RENDIMENTO",
                                         "ID_LINHA_PRODUCAO",
                                         "ID_TABELA_PCP",
                                         "PESO_LIQUIDO",
                                         "TARA",
                                         "PECAS",
                                         "ID_LOTE_SEPARACAO",
                                         "SEQUENCIA_ETIQUETA",
                                         "AMOSTRA",
                                         "AMOSTRA_AUTOMATICA",
                                         "USER_SEPARACAO_AMOSTRA",
                                         "DATA_SEPARACAO_AMOSTRA",
                                         "DATA_COLETA_AMOSTRA",
                                         "USUARIO_COLETA_AMOSTRA",
                                         "DATA_CANCELAMENTO_COLETA",
                                         "USER_CANCELAMENTO_COLETA"}};

// TProducao.GetPreEtiqueta, shared with pre-weighing, lives with the pre-labels in PrePesagem.cpp.

// The box label generated from a pre-label, if any.
const SimMethod getLoteEntradaPreEtiqueta("TProducao.GetLoteentradaPreEtiqueta", 1, [](SimCall &call) {
    const qint64 id = qint64(call.doubleArg(0));
    const auto rows = call.db.query(
        QStringLiteral(
            "SELECT ID_LOTE_ENTRADA, NUMERO_CAIXA FROM LOTE_ENTRADA_PRE_ETIQUETA WHERE ID_PRE_ETIQUETA = ?1"),
        {id});
    SimDataSets::Shape shape;
    shape.keyColumns = {QStringLiteral("ID_LOTE_ENTRADA")};
    shape.types.insert(QStringLiteral("NUMERO_CAIXA"), dtWideString);
    return SimDataSets::answer(QStringLiteral("LoteEntradaPreEtiqueta"), rows, shape);
});
} // namespace
