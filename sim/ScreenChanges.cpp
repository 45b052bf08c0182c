// What each screen sends back through TProducao."ApplyChanges", table by table: the change
// kinds and the columns each kind carries, as the screens fill their rows. The server takes
// nothing else, so a test that writes what no screen writes fails here as it would at the
// plant. The tables themselves (server table, key, update-role columns, rules) are declared
// with their methods in methods/*.cpp.

#include "sim/SimDataSets.h"

namespace {
using Kinds = SimDataSets::ScreenChanges::Kinds;

// Production entry records a label's movement and reverses it by deleting the row; the
// bone-in confirmation records the movement of each origin label the same way. The server
// numbers the movement.
const SimDataSets::ScreenChanges movimentoEntrada{
    "tMovimentoEntrada",
    Kinds{.inserted = {"ID_ORDEM_PRODUCAO", "NUMERO", "PESO", "USUARIO", "SEQUENCIAL_PRODUTO", "ID_PARAMETRO_LOTE",
                       "DATA_MOVIMENTO", "FORMA_ENTRADA", "ID_ENDERECO_ALMOXARIFADO", "ID_LOTE_ENTRADA",
                       "ETIQUETA_RASTREABILIDADE", "NOME_TERMINAL"},
          .deleted = true}};

// Sample collection marks a pre-label collected, or cancels the collection.
const SimDataSets::ScreenChanges preEtiqueta{
    "tPreEtiqueta",
    Kinds{.updated = {"DATA_COLETA_AMOSTRA", "USUARIO_COLETA_AMOSTRA", "DATA_CANCELAMENTO_COLETA",
                      "USER_CANCELAMENTO_COLETA"}}};

// Tracked-input entry records entries; the server numbers them, and an entry is undone by
// TProducao.EstornaEntradaInsumoRastreado, never through a change set.
const SimDataSets::ScreenChanges insumoRastreadoRegistrado{
    "tInsumoRastreadoRegistrado",
    Kinds{.inserted = {"ID_ITEM_TABELA_PCP_INSUMOS", "QUANTIDADE", "DATA_ENTRADA", "USUARIO_ENTRADA", "DATA_PRODUCAO",
                       "CODIGO_UNIDADE_MEDIDA", "ID_RECEPCAO_PRODUTO", "CODIGO_PRODUTO_LOTE", "NUMERO_ETIQUETA_LOTE"}}};

// The bone-in confirmation inserts boxes and quartering rows with every column, ids from the
// server's sequences; a reversal goes through TProducao.estornaProducaoCCO.
const SimDataSets::ScreenChanges loteEntrada{"tLoteEntrada",
                                             Kinds{.inserted = SimDataSets::ScreenChanges::everyWrittenColumn()}};
const SimDataSets::ScreenChanges quarteio{"tQuarteio",
                                          Kinds{.inserted = SimDataSets::ScreenChanges::everyWrittenColumn()}};

// A pallet is opened from its model and closed by an update of its situation; the server
// keeps its box count and weight.
const SimDataSets::ScreenChanges pallet{
    "tPallet",
    Kinds{.inserted = {"ID_PALLET", "SEQUENCIAL_PRODUTO", "TARA_PALLET", "TARA_RACK", "TARA_STRECH", "TARA_CANTONEIRA",
                       "QUANTIDADE_PADRAO", "QUANTIDADE_MINIMA", "QUANTIDADE_MAXIMA", "DESMONTAR_AUTOMATICO",
                       "USUARIO_ABERTURA", "DATA_ABERTURA", "SITUACAO", "ORIGEM", "CODIGO_ALMOXARIFADO",
                       "ID_LAYOUT_EXP_CAIXA", "ID_LAYOUT_EXP_PALLET"},
          .updated = {"SITUACAO", "USUARIO_ENCERRAMENTO", "DATA_ENCERRAMENTO"}}};
} // namespace
