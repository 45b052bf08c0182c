// Bone-in production: the bone-in orders of a line, process and day, their production so far,
// the origin products of an order, storage addresses, cut mixes and their derived products,
// the boxes (lots), quartering records and pallets the confirmation writes, and the reversal
// of a consumed origin label.
// Seed data: seed/90-producaocarnecomosso.sql (dates kept as days from the server's today).

#include "sim/SimClock.h"
#include "sim/SimDataSets.h"
#include "sim/SimMethod.h"
#include "sim/SimSequences.h"

#include <QDate>

namespace {
// The same list is handed to the tLoteEntrada Writable and joined into the template SELECT of
// InsereEstornaLoteEntrada. The empty table the terminal fills therefore has exactly these
// columns, in this order.
const QStringList kLoteEntradaColumns = {"ID_LOTE_ENTRADA",
                                         "NUMERO_CAIXA",
                                         "DATA_PRODUCAO",
                                         "SEQUENCIAL_PRODUTO",
                                         "PESO",
                                         "TIPO_MOVIMENTO",
                                         "ESPECIE_MOVIMENTO",
                                         "DATA_VALIDADE",
                                         "QUANTIDADE",
                                         "TIPO_EMBALAGEM",
                                         "TARA_TOTAL",
                                         "REPROCESSAMENTO",
                                         "REIMPRESSAO",
                                         "TARA_EMBALAGEM",
                                         "TARA_CAIXA",
                                         "CODIGO_ALMOXARIFADO",
                                         "ID_ENDERECO_ALMOXARIFADO",
                                         "DATA_ETIQUETA",
                                         "ID_IDIOMA",
                                         "DATA_IMPRESSA",
                                         "SEXO",
                                         "ORIGEM",
                                         "NOME_TERMINAL",
                                         "ID_TABELA_PCP",
                                         "ID_ITEM_TABELA_PCP",
                                         "ID_PARAMETRO_LOTE",
                                         "ID_LINHA_PRODUCAO",
                                         "CODIGO_SIF",
                                         "ID_PROCESSO",
                                         "PRODUCAO",
                                         "IMPRIME",
                                         "DATA_ABATE",
                                         "LIBERADO",
                                         "ORIGEM_ENTRADA_ESTOQUE",
                                         "ID_PALLET"};

// This list plays the same double role for tQuarteio and for the template of
// InsereEstornaQuarteio.
const QStringList kQuarteioColumns = {"ID_QUARTEIO",
                                      "CODIGO_ALMOXARIFADO",
                                      "ID_ENDERECO_ALMOXARIFADO",
                                      "SEQUENCIAL_PRODUTO",
                                      "ID_CARCACA_PESAGEM",
                                      "DATA_MOVIMENTACAO",
                                      "PESO",
                                      "TARA",
                                      "USUARIO_CRIACAO",
                                      "ID_LOTE_ENTRADA",
                                      "ID_LINHA_PRODUCAO",
                                      "FORMA_PESAGEM",
                                      "ORIGEM",
                                      "ID_REGISTRO_ABATE",
                                      "BANDA",
                                      "HISTORICO_ESTOQUE",
                                      "ID_LOTE_ANTERIOR",
                                      "NOME_TERMINAL",
                                      "ID_TABELA_PCP",
                                      "ID_PALLET"};

// The pallet columns the server stores; GetPallet adds texts joined from other tables.
const QStringList kPalletColumns = {"ID_PALLET",
                                    "DATA_ENCERRAMENTO",
                                    "USUARIO_ABERTURA",
                                    "USUARIO_ENCERRAMENTO",
                                    "TIPO",
                                    "SITUACAO",
                                    "SEQUENCIAL_PRODUTO",
                                    "CODIGO_CLIENTE",
                                    "ID_ORDEM_VENDA",
                                    "ID_DESTINO_ABATE",
                                    "ID_CAMARA",
                                    "ID_ENDERECO_ALMOXARIFADO",
                                    "DATA_ALOCACAO",
                                    "USUARIO_ALOCACAO",
                                    "PESO",
                                    "TARA_PALLET",
                                    "TARA_RACK",
                                    "TARA_STRECH",
                                    "TARA_CANTONEIRA",
                                    "QUANTIDADE_CAIXAS",
                                    "QUANTIDADE_PADRAO",
                                    "DATA_ABERTURA",
                                    "QUANTIDADE_MINIMA",
                                    "QUANTIDADE_MAXIMA",
                                    "ORIGEM",
                                    "DESMONTAR_AUTOMATICO",
                                    "DESTINO",
                                    "DESMONTAR",
                                    "ID_LAYOUT_EXP_PALLET",
                                    "ID_LAYOUT_EXP_CAIXA",
                                    "ENCERRAR_PALLET",
                                    "CODIGO_ALMOXARIFADO",
                                    "ID_RECEPCAO_PRODUTO"};

// These are the sequence names passed to SimSequences::handedOut. An inserted id must have been
// handed out by the matching sequence.
const QString kSequenciaLote = QStringLiteral("VORDA_PCP.SQ_LOTE_ENTRADA");
const QString kSequenciaQuarteio = QStringLiteral("VORDA_PCP.SQ_QUARTEIO");
const QString kSequenciaPallet = QStringLiteral("VORDA_PCP.SQ_PALLET");

// In error messages, a missing or NULL id reads as "(vazio)" rather than as an empty string.
QString idText(const QVariant &value) { return value.isNull() ? QStringLiteral("(vazio)") : value.toString(); }

void requireInsert(const SimDataSets::Change &change, const QString &what)
{
    // The check refuses both updates and deletes. Boxes and quartering records only ever arrive as
    // new rows.
    if (change.kind != SimDataSets::Change::Insert)
        throw SimError(QStringLiteral("%1 só podem ser incluídos pelo terminal.").arg(what));
}

void requireFromSequence(SimDatabase &db, const QString &sequence, const QString &what, const QVariant &id)
{
    if (!SimSequences::handedOut(db, sequence, id))
        throw SimError(QStringLiteral("%1 %2 não foi gerado pela sequência %3.").arg(what, idText(id), sequence));
}

// A box or quartering row may go only onto an existing open pallet (no pallet: 0 or empty).
// Returns the pallet's id, 0 for none.
qint64 requireOpenPallet(SimDatabase &db, const QVariant &value)
{
    // A NULL, empty or non-numeric value converts to 0. Any value of 0 or below means no pallet
    // and skips every check.
    const qint64 pallet = value.toLongLong();
    if (pallet <= 0)
        return 0;
    const auto rows = db.query(QStringLiteral("SELECT SITUACAO FROM PALLET WHERE ID_PALLET = ?1"), {pallet});
    if (rows.rows.isEmpty())
        throw SimError(QStringLiteral("Pallet %1 não encontrado.").arg(pallet));
    // Only SITUACAO 'I' counts as open. Any other value, 'E' included, refuses the row.
    if (rows.rows[0][0].toString() != QLatin1String("I"))
        throw SimError(QStringLiteral("Pallet %1 encerrado").arg(pallet));
    return pallet;
}

// A new box: its id from the lot sequence, a box number, and a place on its open pallet,
// which counts the box and its weight (never beyond the pallet's maximum, when it has one).
void checkLoteEntrada(SimDatabase &db, const SimDataSets::Change &change)
{
    // The checks run in order: kind, sequence id, box number, then pallet. The pallet's box count
    // and weight are raised right here, and estornaProducaoCCO later subtracts the same amounts
    // when the box is removed.
    requireInsert(change, QStringLiteral("Lotes de entrada"));
    const QVariant id = change.values.value(QStringLiteral("ID_LOTE_ENTRADA"));
    requireFromSequence(db, kSequenciaLote, QStringLiteral("Lote de entrada"), id);
    if (change.values.value(QStringLiteral("NUMERO_CAIXA")).toString().trimmed().isEmpty())
        throw SimError(QStringLiteral("Lote de entrada %1 sem número de caixa.").arg(idText(id)));
    const qint64 pallet = requireOpenPallet(db, change.values.value(QStringLiteral("ID_PALLET")));
    if (pallet == 0)
        return;
    const auto capacity = db.query(QStringLiteral("SELECT QUANTIDADE_CAIXAS, coalesce(QUANTIDADE_MAXIMA, 0)"
                                                  "  FROM PALLET WHERE ID_PALLET = ?1"),
                                   {pallet});
    const qint64 boxes = capacity.rows[0][0].toLongLong();
    const qint64 maximum = capacity.rows[0][1].toLongLong();
    // A missing or zero QUANTIDADE_MAXIMA means no limit. With a maximum of 40 and 40 boxes
    // already on the pallet, 41 > 40 refuses the box before any counter moves.
    if (maximum > 0 && boxes + 1 > maximum)
        throw SimError(QStringLiteral("Pallet %1 completo: no máximo %2 caixas.").arg(pallet).arg(maximum));
    // A box without PESO adds 0.0, while its count still rises by one.
    db.execute(QStringLiteral("UPDATE PALLET SET QUANTIDADE_CAIXAS = QUANTIDADE_CAIXAS + 1,"
                              "       PESO = round(PESO + ?2, 3) WHERE ID_PALLET = ?1"),
               {pallet, change.values.value(QStringLiteral("PESO"), 0.0).toDouble()});
}

// A quartering record: its id from its sequence, of a box the server holds.
void checkQuarteio(SimDatabase &db, const SimDataSets::Change &change)
{
    // Quartering records are only checked against the pallet. Unlike boxes, they never change its
    // count or weight, and the pallet id returned is ignored.
    requireInsert(change, QStringLiteral("Registros de quarteio"));
    requireFromSequence(db, kSequenciaQuarteio, QStringLiteral("Quarteio"),
                        change.values.value(QStringLiteral("ID_QUARTEIO")));
    const QVariant lote = change.values.value(QStringLiteral("ID_LOTE_ENTRADA"));
    // A NULL box id fails without querying. Otherwise the box must already be in LOTE_ENTRADA, so
    // within one write it has to be stored before its quartering record.
    if (lote.isNull() ||
        db.query(QStringLiteral("SELECT 1 FROM LOTE_ENTRADA WHERE ID_LOTE_ENTRADA = ?1"), {lote}).rows.isEmpty())
        throw SimError(QStringLiteral("Lote de entrada %1 do quarteio não encontrado.").arg(idText(lote)));
    requireOpenPallet(db, change.values.value(QStringLiteral("ID_PALLET")));
}

// Pallets are opened with an id from the pallet sequence and closed by an update.
void checkPallet(SimDatabase &db, const SimDataSets::Change &change)
{
    // Updates go through without any check. This is how a pallet gets closed. Only inserts must
    // carry an id from SQ_PALLET.
    if (change.kind == SimDataSets::Change::Delete)
        throw SimError(QStringLiteral("Pallets não podem ser excluídos pelo terminal."));
    if (change.kind == SimDataSets::Change::Insert)
        requireFromSequence(db, kSequenciaPallet, QStringLiteral("Pallet"),
                            change.values.value(QStringLiteral("ID_PALLET")));
}

// Each Writable ties a dataset name to its table, key column, column list and check function.
const SimDataSets::Writable loteEntrada{
    "tLoteEntrada", "LOTE_ENTRADA", {"ID_LOTE_ENTRADA"}, kLoteEntradaColumns, checkLoteEntrada};
const SimDataSets::Writable quarteio{"tQuarteio", "QUARTEIO", {"ID_QUARTEIO"}, kQuarteioColumns, checkQuarteio};
const SimDataSets::Writable pallet{"tPallet", "PALLET", {"ID_PALLET"}, kPalletColumns, checkPallet};

// This helper builds a Shape from an origin table, key columns and the columns to type as
// dtDateTimeStamp. Summaries pass an empty origin and no keys.
QJsonArray answer(const SimDatabase::Result &rows, const QString &name, const QString &origin, const QStringList &keys,
                  const QStringList &dates = {})
{
    SimDataSets::Shape shape;
    shape.originTable = origin;
    shape.keyColumns = keys;
    for (const QString &date : dates)
        shape.types.insert(date, dtDateTimeStamp);
    return SimDataSets::answer(name, rows, shape);
}

const SimMethod getProducaoCCO("TProducao.GetProducaoCCO", 3, [](SimCall &call) {
    const qint64 linha = call.idArg(0, "código de linha de produção");
    const qint64 processo = call.idArg(1, "código de processo");
    // The orders use the same relative-day scheme: DIA must equal the chosen day's offset from
    // today. DATA_ABATE is rebuilt from DIA_ABATE, so DIA_ABATE -2 yields the day before
    // yesterday.
    const QDate data = call.dateArg(2);
    const auto rows = call.db.query(
        QStringLiteral(
            "SELECT ID_TABELA_PCP, ID_TABELA_PCP_STR, DESCRICAO_TABELA_PCP, SITUACAO_OP, CODIGO_ALMOXARIFADO_PRODUCAO,"
            "       PRODUCAO, CODIGO_ESPECIE, ID_PARAMETRO_LOTE, date(?4, DIA_ABATE || ' days') AS DATA_ABATE,"
            "       ID_ENDERECO_ALMOXARIFADO, CODIGO_EMPRESA"
            "  FROM PRODUCAO_CCO WHERE ID_LINHA_PRODUCAO = ?1 AND ID_PROCESSO = ?2 AND DIA = ?3"
            " ORDER BY ID_TABELA_PCP"),
        {linha, processo, SimClock::today().daysTo(data), SimClock::isoToday()});
    return answer(rows, QStringLiteral("ProducaoCCO"), QStringLiteral("PRODUCAO_CCO"),
                  {QStringLiteral("ID_TABELA_PCP")}, {QStringLiteral("DATA_ABATE")});
});

// One row per derived product made by the order so far.
const SimMethod getProducaoCCOResumo("TProducao.GetProducaoCCOResumo", 2, [](SimCall &call) {
    // The line argument is validated but never used, so the order alone selects the boxes.
    call.idArg(0, "código de linha de produção");
    const qint64 ordem = call.idArg(1, "número de ordem de produção");
    // Boxes are grouped by product. Three boxes weighing 12.5 kg in all give "3 pç" and "12,500
    // Kg", with the decimal point swapped for a comma.
    const auto rows = call.db.query(
        QStringLiteral("SELECT PR.CODIGO_PRODUTO, PR.DESCRICAO_PRODUTO, count(*) AS QUANTIDADE_PECAS,"
                       "       count(*) || ' pç' AS QUANTIDADE_PECAS_STR,"
                       "       replace(printf('%.3f Kg', sum(L.PESO)), '.', ',') AS PESO_CONSUMIDO_STR"
                       "  FROM LOTE_ENTRADA L JOIN PRODUTO PR ON PR.SEQUENCIAL_PRODUTO = L.SEQUENCIAL_PRODUTO"
                       " WHERE L.ID_TABELA_PCP = ?1"
                       " GROUP BY PR.CODIGO_PRODUTO, PR.DESCRICAO_PRODUTO ORDER BY PR.CODIGO_PRODUTO"),
        {ordem});
    return answer(rows, QStringLiteral("ProducaoCCOResumo"), QString(), {});
});

// The order item of an origin product: empty when the order does not take that product.
const SimMethod getProducaoCCOProdutos("TProducao.GetProducaoCCOProdutos", 5, [](SimCall &call) {
    const qint64 linha = call.idArg(0, "código de linha de produção");
    const qint64 processo = call.idArg(1, "código de processo");
    const qint64 ordem = call.idArg(2, "número de ordem de produção");
    // The product code is matched as text. The date argument is parsed, so a bad date is refused,
    // but it does not narrow the rows.
    const QString produto = call.arg(3);
    call.dateArg(4);
    const auto rows = call.db.query(
        QStringLiteral(
            "SELECT O.ID_TABELA_PCP, O.ID_ORDEM_PRODUCAO, O.ID_PARAMETRO_LOTE, PR.CODIGO_PRODUTO, O.SEQUENCIAL_PRODUTO"
            "  FROM PRODUCAO_CCO_ORIGEM O"
            "  JOIN PRODUCAO_CCO P ON P.ID_TABELA_PCP = O.ID_TABELA_PCP"
            "  JOIN PRODUTO PR ON PR.SEQUENCIAL_PRODUTO = O.SEQUENCIAL_PRODUTO"
            " WHERE O.ID_TABELA_PCP = ?1 AND PR.CODIGO_PRODUTO = ?2 AND P.ID_LINHA_PRODUCAO = ?3 AND P.ID_PROCESSO = ?4"),
        {ordem, produto, linha, processo});
    return answer(rows, QStringLiteral("ProducaoCCOProdutos"), QString(), {});
});

const SimMethod getEnderecamento("TProducao.GetEnderecamento", 1, [](SimCall &call) {
    const qint64 almoxarifado = call.idArg(0, "código de almoxarifado");
    // Addresses of the storage are ordered by their description, not by id.
    const auto rows =
        call.db.query(QStringLiteral("SELECT ID_ENDERECO_ALMOXARIFADO, DESCRICAO, CODIGO_ALMOXARIFADO, ID_CAMARA"
                                     "  FROM ENDERECO_ALMOXARIFADO WHERE CODIGO_ALMOXARIFADO = ?1 ORDER BY DESCRICAO"),
                      {almoxarifado});
    return answer(rows, QStringLiteral("Enderecamento"), QStringLiteral("ENDERECO_ALMOXARIFADO"),
                  {QStringLiteral("ID_ENDERECO_ALMOXARIFADO")});
});

// The mixes with the product as origin: of the order (every order when the order is "0"),
// all of them (IdMixCorte 0) or that one mix.
const SimMethod getMixCortes("TProducao.GetMixCortes", 3, [](SimCall &call) {
    const qint64 ordem = call.idArg(0, "número de ordem de produção");
    const QString produto = call.arg(1);
    const qint64 mix = call.idArg(2, "código de mix de cortes");
    // A product reached through several origin rows of the same mix yields that mix once per row.
    const auto rows = call.db.query(
        QStringLiteral("SELECT M.ID_MIX_CORTE, O.ID_MIX_CORTE_ORIGEM, M.DESCRICAO_MIX_CORTE, M.FORMA_PESAGEM,"
                       "       M.TARA_CARRETILHA, M.TARA_GANCHEIRA, 0.0 AS PESO_LIQUIDO"
                       "  FROM MIX_CORTE M"
                       "  JOIN MIX_CORTE_ORIGEM O ON O.ID_MIX_CORTE = M.ID_MIX_CORTE"
                       "  JOIN PRODUTO PR ON PR.SEQUENCIAL_PRODUTO = O.SEQUENCIAL_PRODUTO"
                       " WHERE PR.CODIGO_PRODUTO = ?2 AND (?3 = 0 OR M.ID_MIX_CORTE = ?3)"
                       "   AND (?1 = 0 OR EXISTS (SELECT 1 FROM PRODUCAO_CCO_MIX X"
                       "                           WHERE X.ID_TABELA_PCP = ?1 AND X.ID_MIX_CORTE = M.ID_MIX_CORTE))"
                       " ORDER BY M.ID_MIX_CORTE"),
        {ordem, produto, mix});
    return answer(rows, QStringLiteral("MixCortes"), QString(), {});
});

// The derived products of a mix with the pallet each is filling; an unknown mix is refused.
// With PalletID 0 a palletised product's current pallet is its newest open pallet, else the
// open pallet seeded on the derived row: a closed pallet is never current.
const SimMethod getDerivacaoProduto("TProducao.GetDerivacaoProduto", 2, [](SimCall &call) {
    const qint64 mix = call.idArg(0, "código de mix de cortes");
    // When the pallet argument is positive, that pallet is joined whatever its SITUACAO. Only the
    // automatic choice under PalletID 0 is limited to open pallets.
    const double pallet = call.doubleArg(1);
    if (call.db.query(QStringLiteral("SELECT 1 FROM MIX_CORTE WHERE ID_MIX_CORTE = ?1"), {mix}).rows.isEmpty())
        throw SimError(QStringLiteral("Mix de Cortes %1 não encontrado.").arg(mix));
    // A derived product that is not palletised gets no pallet join: ID_PALLET is 0 and every
    // pallet text and label is ''. For a joined pallet with 12 of 40 boxes, PALLET_OCUPACAO is
    // "12/40" and PALLET_RESTANTE is "28".
    const auto rows = call.db.query(
        QStringLiteral(
            "SELECT D.ID_MIX_CORTE_DERIVADO, D.ID_MIX_CORTE, D.SEQUENCIAL_PRODUTO, PR.CODIGO_PRODUTO, PR.DESCRICAO_PRODUTO,"
            "       0.0 AS PESO, 0.0 AS PESO_BRUTO, 0.0 AS TARA, D.REUTILIZA_ETIQUETA, D.PERCENTUAL_PESO_ENTRADA,"
            "       D.PALETIZAR, D.ID_MODELO_PALLET, MP.DESCRICAO AS MODELO_PALLET, coalesce(P.ID_PALLET, 0) AS ID_PALLET,"
            "       coalesce(P.QUANTIDADE_PADRAO, MP.QUANTIDADE_PADRAO, 0) AS PALLET_QUANTIDADE_PADRAO,"
            "       coalesce(P.QUANTIDADE_CAIXAS, 0) AS PALLET_QUANTIDADE_ALOCADA,"
            "       CASE WHEN P.ID_PALLET IS NULL THEN '' ELSE 'PALLET ' || P.ID_PALLET END AS PALLET_DESCRICAO,"
            "       CASE WHEN P.ID_PALLET IS NULL THEN '' ELSE P.QUANTIDADE_CAIXAS || '/' || P.QUANTIDADE_PADRAO END"
            "         AS PALLET_OCUPACAO,"
            "       CASE WHEN P.ID_PALLET IS NULL THEN '' ELSE CAST(P.QUANTIDADE_PADRAO - P.QUANTIDADE_CAIXAS AS TEXT) END"
            "         AS PALLET_RESTANTE,"
            "       CASE WHEN P.ID_PALLET IS NULL THEN '' ELSE replace(printf('%.3f Kg', P.PESO), '.', ',') END AS PALLET_PESO,"
            "       CASE WHEN D.PALETIZAR = 1 THEN 'Ocupação' ELSE '' END AS LABEL_OCUPACAO_PALLET,"
            "       CASE WHEN D.PALETIZAR = 1 THEN 'Restante' ELSE '' END AS LABEL_RESTANTE_PALLET,"
            "       CASE WHEN D.PALETIZAR = 1 THEN 'Peso' ELSE '' END AS LABEL_PESO_PALLET,"
            "       CASE WHEN D.PALETIZAR = 1 THEN 'Novo' ELSE '' END AS LABEL_NOVO_PALLET"
            "  FROM MIX_CORTE_DERIVADO D"
            "  JOIN PRODUTO PR ON PR.SEQUENCIAL_PRODUTO = D.SEQUENCIAL_PRODUTO"
            "  LEFT JOIN MODELO_PALLET MP ON MP.ID_MODELO_PALLET = D.ID_MODELO_PALLET"
            "  LEFT JOIN PALLET P ON D.PALETIZAR = 1 AND P.ID_PALLET = CASE WHEN ?2 > 0 THEN ?2 ELSE coalesce("
            "         (SELECT max(X.ID_PALLET) FROM PALLET X"
            "           WHERE X.SITUACAO = 'I' AND X.SEQUENCIAL_PRODUTO = D.SEQUENCIAL_PRODUTO),"
            "         (SELECT Y.ID_PALLET FROM PALLET Y WHERE Y.ID_PALLET = D.ID_PALLET AND Y.SITUACAO = 'I')) END"
            " WHERE D.ID_MIX_CORTE = ?1 ORDER BY D.ID_MIX_CORTE_DERIVADO"),
        {mix, pallet});
    return answer(rows, QStringLiteral("DerivacaoProduto"), QStringLiteral("MIX_CORTE_DERIVADO"),
                  {QStringLiteral("ID_MIX_CORTE_DERIVADO")});
});

// A derived product as an item of the order (tares, validity, box layout); empty when the
// order of that line does not make it.
const SimMethod getProdutosOP("TProducao.GetProdutosOP", 3, [](SimCall &call) {
    // An order of another line, or a product code the order does not make, gives no rows. The code
    // is trimmed before comparison.
    const qint64 linha = call.idArg(0, "código de linha de produção");
    const qint64 ordem = call.idArg(1, "número de ordem de produção");
    const QString produto = call.arg(2).trimmed();
    const auto rows = call.db.query(
        QStringLiteral(
            "SELECT PR.CODIGO_PRODUTO, PR.DESCRICAO_PRODUTO, I.SEQUENCIAL_PRODUTO, I.TARA_CARRETILHA, I.TARA_GANCHEIRA,"
            "       I.DIAS_VALIDADE, I.SIF, I.ID_ITEM_TABELA_PCP, I.ID_IDIOMA, I.SEXO, I.ID_LAYOUT_ETQ_ENTRADA_DESOSSA"
            "  FROM PRODUCAO_CCO_ITEM I"
            "  JOIN PRODUCAO_CCO P ON P.ID_TABELA_PCP = I.ID_TABELA_PCP"
            "  JOIN PRODUTO PR ON PR.SEQUENCIAL_PRODUTO = I.SEQUENCIAL_PRODUTO"
            " WHERE I.ID_TABELA_PCP = ?2 AND PR.CODIGO_PRODUTO = ?3 AND P.ID_LINHA_PRODUCAO = ?1"),
        {linha, ordem, produto});
    return answer(rows, QStringLiteral("ProdutosOP"), QStringLiteral("PRODUCAO_CCO_ITEM"),
                  {QStringLiteral("ID_ITEM_TABELA_PCP")});
});

// The two template methods: the terminal asks them only for the empty table it fills, with
// the action "I" and empty keys (a box number of "", lots of "0"). By their names the plant's
// server may insert or reverse with any other arguments, so the simulator refuses them: a
// terminal that used them as look-ups would be caught here.
void requireTemplateArguments(SimCall &call, const QString &method, const QStringList &empty)
{
    // Argument 0 must be exactly "I". Each later argument must equal its expected text, and the
    // error reports its 1-based position. For example, ("I", "0", "15") to InsereEstornaQuarteio
    // fails on argument 3 "15".
    if (call.arg(0) != QLatin1String("I"))
        throw SimError(QStringLiteral("Ação inválida: %1").arg(call.arg(0)));
    for (int i = 0; i < empty.size(); ++i) {
        if (call.arg(i + 1) != empty[i])
            throw SimError(QStringLiteral("%1 só devolve a tabela vazia para inclusão: argumento %2 \"%3\" não "
                                          "previsto.")
                               .arg(method)
                               .arg(i + 2)
                               .arg(call.arg(i + 1)));
    }
}

const SimMethod insereEstornaLoteEntrada("TProducao.InsereEstornaLoteEntrada", 2, [](SimCall &call) {
    // QString() requires the box number argument to be the empty string.
    requireTemplateArguments(call, QStringLiteral("InsereEstornaLoteEntrada"), {QString()});
    // `WHERE 0` returns no rows yet keeps the full column set, which serves as the empty table to
    // fill.
    const auto rows = call.db.query(
        QStringLiteral("SELECT %1 FROM LOTE_ENTRADA WHERE 0").arg(kLoteEntradaColumns.join(QLatin1String(", "))));
    return answer(rows, QStringLiteral("LoteEntrada"), QStringLiteral("LOTE_ENTRADA"),
                  {QStringLiteral("ID_LOTE_ENTRADA")});
});

const SimMethod insereEstornaQuarteio("TProducao.InsereEstornaQuarteio", 3, [](SimCall &call) {
    requireTemplateArguments(call, QStringLiteral("InsereEstornaQuarteio"), {QStringLiteral("0"), QStringLiteral("0")});
    const auto rows = call.db.query(
        QStringLiteral("SELECT %1 FROM QUARTEIO WHERE 0").arg(kQuarteioColumns.join(QLatin1String(", "))));
    return answer(rows, QStringLiteral("Quarteio"), QStringLiteral("QUARTEIO"), {QStringLiteral("ID_QUARTEIO")});
});

const SimMethod getModeloPallet("TProducao.GetModeloPallet", 1, [](SimCall &call) {
    // The model id is passed as a double with no validation. An unknown model gives the dataset
    // with no row.
    const double modelo = call.doubleArg(0);
    const auto rows = call.db.query(
        QStringLiteral(
            "SELECT ID_MODELO_PALLET, DESCRICAO, TIPO, QUANTIDADE_PADRAO, QUANTIDADE_MINIMA, QUANTIDADE_MAXIMA,"
            "       DESMONTAR_PALLET, ID_LAYOUT_CAIXA, ID_LAYOUT_PALLET"
            "  FROM MODELO_PALLET WHERE ID_MODELO_PALLET = ?1"),
        {modelo});
    return answer(rows, QStringLiteral("ModeloPallet"), QStringLiteral("MODELO_PALLET"),
                  {QStringLiteral("ID_MODELO_PALLET")});
});

// A pallet as the server stores it with its texts; pallet "0": the pallet table with no rows,
// for the terminal to open a new one.
const SimMethod getPallet("TProducao.GetPallet", 1, [](SimCall &call) {
    const qint64 id = call.idArg(0, "número de pallet");
    // The P. prefix is needed because SEQUENCIAL_PRODUTO and ID_ENDERECO_ALMOXARIFADO also exist
    // in the joined tables. Bare names would be ambiguous in SQL.
    QStringList columns;
    for (const QString &column : kPalletColumns)
        columns << QStringLiteral("P.") + column;
    // The `?1 > 0` guard makes pallet 0 return the column set with no rows.
    const auto rows = call.db.query(
        QStringLiteral(
            "SELECT %1, PR.CODIGO_PRODUTO, PR.DESCRICAO_PRODUTO AS PRODUTO_DESCRICAO, NULL AS CLIENTE_RAZAO_SOCIAL,"
            "       NULL AS ORDEM_VENDA_DESCRICAO, NULL AS CAMARA_DESCRICAO, EA.DESCRICAO AS ENDERECO_DESCRICAO,"
            "       CASE P.SITUACAO WHEN 'I' THEN 'ABERTO' WHEN 'E' THEN 'ENCERRADO' END AS SITUACAO_DESCRICAO"
            "  FROM PALLET P"
            "  LEFT JOIN PRODUTO PR ON PR.SEQUENCIAL_PRODUTO = P.SEQUENCIAL_PRODUTO"
            "  LEFT JOIN ENDERECO_ALMOXARIFADO EA ON EA.ID_ENDERECO_ALMOXARIFADO = P.ID_ENDERECO_ALMOXARIFADO"
            " WHERE P.ID_PALLET = ?1 AND ?1 > 0")
            .arg(columns.join(QLatin1String(", "))),
        {id});
    SimDataSets::Shape shape;
    shape.originTable = QStringLiteral("PALLET");
    shape.keyColumns = {QStringLiteral("ID_PALLET")};
    // The constant NULL columns and the CASE column get their type from here rather than from
    // stored data.
    for (const char *text : {"CLIENTE_RAZAO_SOCIAL", "ORDEM_VENDA_DESCRICAO", "CAMARA_DESCRICAO", "SITUACAO_DESCRICAO"})
        shape.types.insert(QLatin1String(text), dtWideString);
    return SimDataSets::answer(QStringLiteral("Pallet"), rows, shape);
});

// A label for reversal with the order item that consumed it last (empty when unknown).
const SimMethod getEtiquetaEstornoCCO("TProducao.GetEtiquetaEstornoCCO", 1, [](SimCall &call) {
    // The barcode is trimmed and matched on NUMERO_CAIXA. Each consumption movement recorded for
    // that label adds a row. The order prefers the movement's order over the label's own
    // ID_ORDEM_CONSUMO.
    const QString codBar = call.arg(0).trimmed();
    // Dates are rebuilt from relative days: DIA_PRODUCAO -3 with VALIDADE_DIAS 30 gives a
    // production date three days ago and a validity 27 days ahead.
    const auto rows = call.db.query(
        QStringLiteral(
            "SELECT E.NUMERO_CAIXA, E.ID_LOTE_ENTRADA, PR.DESCRICAO_PRODUTO, PR.CODIGO_PRODUTO, E.SEQUENCIAL_PRODUTO,"
            "       date(?2, E.DIA_PRODUCAO || ' days') AS DATA_PRODUCAO,"
            "       date(?2, (E.DIA_PRODUCAO + E.VALIDADE_DIAS) || ' days') AS DATA_VALIDADE,"
            "       E.PESO, E.PESO_BRUTO, 0 AS EXPEDIDO, 0 AS CANCELADO, NULL AS DATA_MOVIMENTACAO_SAIDA,"
            "       NULL AS ID_ITEM_PEDIDO_LOTE, E.ID_PARAMETRO_LOTE, E.ID_ENDERECO_ALMOXARIFADO,"
            "       coalesce(M.ID_ORDEM_PRODUCAO, E.ID_ORDEM_CONSUMO) AS ID_ORDEM_PRODUCAO, E.CODIGO_ALMOXARIFADO,"
            "       NULL AS ID_ITEM_LOTE_DEVOLUCAO, 1 AS LIBERADO, M.DATA_MOVIMENTO AS DATA_CONSUMO, NULL AS REGISTRO,"
            "       NULL AS ID_ORDEM_VENDA, E.NUMERO_LOTE, 'MP' AS TIPO_CLASSIFICACAO, 0 AS APURACAO_QUANTIDADE_EXPEDIDA,"
            "       1 AS QUANTIDADE, 0 AS BLOQUEADO, 0 AS PERMITE_PESO_PADRAO, E.PESO AS PESO_LIQUIDO, 0 AS INCOMPLETA,"
            "       NULL AS ID_PALLET, replace(printf('%.3f Kg', E.PESO), '.', ',') AS PESO_STR"
            "  FROM ETIQUETA_PRODUTO E"
            "  JOIN PRODUTO PR ON PR.SEQUENCIAL_PRODUTO = E.SEQUENCIAL_PRODUTO"
            "  LEFT JOIN PESAGEM_DESOSSA M ON M.ETIQUETA_RASTREABILIDADE = E.NUMERO_CAIXA"
            " WHERE E.NUMERO_CAIXA = ?1"),
        {codBar, SimClock::isoToday()});
    SimDataSets::Shape shape;
    shape.originTable = QStringLiteral("ETIQUETA_PRODUTO");
    shape.keyColumns = {QStringLiteral("NUMERO_CAIXA")};
    for (const char *date : {"DATA_PRODUCAO", "DATA_VALIDADE", "DATA_MOVIMENTACAO_SAIDA", "DATA_CONSUMO"})
        shape.types.insert(QLatin1String(date), dtDateTimeStamp);
    // These id columns are always NULL, or may be NULL, and get dtFmtBCD set explicitly.
    for (const char *number : {"ID_ITEM_PEDIDO_LOTE", "ID_ORDEM_PRODUCAO", "ID_ITEM_LOTE_DEVOLUCAO", "REGISTRO",
                               "ID_ORDEM_VENDA", "ID_PALLET"})
        shape.types.insert(QLatin1String(number), dtFmtBCD);
    return SimDataSets::answer(QStringLiteral("EtiquetaEstornoCCO"), rows, shape);
});

// Undoes the consumption of an origin lot: the movement, the boxes made from it and their
// quartering records go, and the pallets they were on get their places back. The second
// parameter carries the origin lot (ID_LOTE_ENTRADA), whatever its name says.
const SimMethod estornaProducaoCCO("TProducao.estornaProducaoCCO", 2, [](SimCall &call) {
    // The company is compared as a double with the order's CODIGO_EMPRESA. The lot argument is
    // truncated to an integer without validation.
    const double empresa = call.doubleArg(0);
    const qint64 lote = qint64(call.doubleArg(1));
    const auto movimento =
        call.db.query(QStringLiteral("SELECT M.ETIQUETA_RASTREABILIDADE, P.CODIGO_EMPRESA"
                                     "  FROM PESAGEM_DESOSSA M"
                                     "  JOIN PRODUCAO_CCO_ORIGEM O ON O.ID_ORDEM_PRODUCAO = M.ID_ORDEM_PRODUCAO"
                                     "  JOIN PRODUCAO_CCO P ON P.ID_TABELA_PCP = O.ID_TABELA_PCP"
                                     " WHERE M.ID_LOTE_ENTRADA = ?1"),
                      {lote});
    // When several movements exist, only the first row's label and company are used.
    if (movimento.rows.isEmpty())
        throw SimError(QStringLiteral("Produção do lote %1 não encontrada para estorno.").arg(lote));
    if (movimento.rows[0][1].toDouble() != empresa)
        throw SimError(QStringLiteral("Lote %1 não pertence à empresa %2.").arg(lote).arg(empresa));
    // The boxes made from this lot carry the origin label's text in their ORIGEM. That text, not
    // the lot id, selects which boxes go.
    const QString origem = movimento.rows[0][0].toString();
    // All four steps run in one transaction. If any step throws, ROLLBACK restores every table and
    // the error is rethrown.
    call.db.execute(QStringLiteral("BEGIN"));
    try {
        // Pallets must be adjusted first, because their subqueries count the LOTE_ENTRADA rows
        // deleted next. Two boxes of 10.5 and 12.25 kg on one pallet take 2 boxes and 22.75 kg off
        // it.
        call.db.execute(
            QStringLiteral(
                "UPDATE PALLET SET QUANTIDADE_CAIXAS = QUANTIDADE_CAIXAS - (SELECT count(*) FROM LOTE_ENTRADA L"
                "                     WHERE L.ORIGEM = ?1 AND L.ID_PALLET = PALLET.ID_PALLET),"
                "       PESO = round(PESO - (SELECT coalesce(sum(L.PESO), 0) FROM LOTE_ENTRADA L"
                "                     WHERE L.ORIGEM = ?1 AND L.ID_PALLET = PALLET.ID_PALLET), 3)"
                " WHERE ID_PALLET IN (SELECT ID_PALLET FROM LOTE_ENTRADA WHERE ORIGEM = ?1)"),
            {origem});
        // Quartering records are found through ID_LOTE_ANTERIOR, the consumed origin lot, not
        // through the boxes' ids.
        call.db.execute(QStringLiteral("DELETE FROM QUARTEIO WHERE ID_LOTE_ANTERIOR = ?1"), {lote});
        call.db.execute(QStringLiteral("DELETE FROM LOTE_ENTRADA WHERE ORIGEM = ?1"), {origem});
        call.db.execute(QStringLiteral("DELETE FROM PESAGEM_DESOSSA WHERE ID_LOTE_ENTRADA = ?1"), {lote});
        call.db.execute(QStringLiteral("COMMIT"));
    } catch (...) {
        call.db.execute(QStringLiteral("ROLLBACK"));
        throw;
    }
    return QJsonArray{};
});
} // namespace
