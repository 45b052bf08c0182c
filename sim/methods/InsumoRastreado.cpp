// Tracked inputs: the inputs programmed for the plans of a line, process and day, the finished
// products that consume an input, the entries registered, the lots read from their labels and
// the undo of an entry. Seed data: seed/70-insumorastreado.sql.

#include "sim/SimClock.h"
#include "sim/SimDataSets.h"
#include "sim/SimMethod.h"

namespace {
// The tracked-input entries the tracked-input screen records.
const SimDataSets::Writable insumoRastreadoRegistrado{
    "tInsumoRastreadoRegistrado",
    "ENTRADA_INSUMOS_RASTREADOS",
    {"ID_ENTRADA_INSUMOS_RASTREADOS"},
    {"ID_ITEM_TABELA_PCP_INSUMOS", "ID_ENTRADA_INSUMOS_RASTREADOS", "QUANTIDADE", "DATA_ENTRADA", "USUARIO_ENTRADA",
     "DATA_PRODUCAO", "CODIGO_UNIDADE_MEDIDA", "ID_RECEPCAO_PRODUTO", "CODIGO_PRODUTO_LOTE", "NUMERO_ETIQUETA_LOTE"}};

// Quantities of the plans and lots travel with five decimals, whatever the query made of them.
void quantities(SimDataSets::Shape &shape, std::initializer_list<const char *> columns)
{
    // Each listed column is typed as a double in the shape.
    for (const char *column : columns)
        shape.types.insert(QLatin1String(column), dtDouble);
}

// Answers one row per plan and material for the line, process and day, with the planned
// consumption beside the quantity already entered.
const SimMethod getProgramacao("TProducao.GetProgramacaoEntradaInsumoRastreado", 3, [](SimCall &call) {
    const qint64 linha = call.idArg(0, "código de linha de produção");
    const qint64 processo = call.idArg(1, "código de processo");
    const QDate data = call.dateArg(2);
    // Entries are summed per item before the join, so an item with several entries is not counted
    // twice. PRODUCAO_CONJUNTA is 1 when any item of the group has no product; only then is
    // ID_ITEM_TABELA_PCP_INSUMO set, to the group's smallest item id. For example, 12.5 entered of
    // 50 planned gives '25,0 %' and '12,5 de 50 ' followed by the unit. A planned total of 0
    // answers '0,0 %' without dividing.
    const auto rows = call.db.query(
        QStringLiteral(
            "SELECT T.ID_TABELA_PCP, T.DESCRICAO, max(I.SEQUENCIAL_PRODUTO IS NULL) AS PRODUCAO_CONJUNTA,"
            "       M.CODIGO_MATERIAL, M.DESCRICAO_MATERIAL, M.CODIGO_UNIDADE_MEDIDA,"
            "       sum(I.CONSUMO_PREVISTO) AS CONSUMO_PREVISTO, T.D_SITUACAO_TABELA_PCP, T.SITUACAO_HISTORICO,"
            "       sum(coalesce(E.QTDE, 0)) AS QTDE_REGISTRADA, T.SITUACAO_OP,"
            "       CASE WHEN sum(I.CONSUMO_PREVISTO) > 0"
            "            THEN replace(printf('%.1f %%', 100.0 * sum(coalesce(E.QTDE, 0)) / sum(I.CONSUMO_PREVISTO)), '.', ',')"
            "            ELSE '0,0 %' END AS PROGRESSO_PERCENTUAL,"
            "       replace(printf('%g de %g ', sum(coalesce(E.QTDE, 0)), sum(I.CONSUMO_PREVISTO)), '.', ',')"
            "         || M.CODIGO_UNIDADE_MEDIDA AS PROGRESSO_UNIDADE,"
            "       CASE WHEN max(I.SEQUENCIAL_PRODUTO IS NULL) = 1 THEN min(I.ID_ITEM_TABELA_PCP_INSUMOS) END"
            "         AS ID_ITEM_TABELA_PCP_INSUMO"
            "  FROM TABELA_PCP T"
            "  JOIN ITEM_TABELA_PCP_INSUMOS I ON I.ID_TABELA_PCP = T.ID_TABELA_PCP"
            "  JOIN MATERIAL M ON M.CODIGO_MATERIAL = I.CODIGO_MATERIAL"
            "  LEFT JOIN (SELECT ID_ITEM_TABELA_PCP_INSUMOS, sum(QUANTIDADE) AS QTDE"
            "               FROM ENTRADA_INSUMOS_RASTREADOS GROUP BY ID_ITEM_TABELA_PCP_INSUMOS) E"
            "    ON E.ID_ITEM_TABELA_PCP_INSUMOS = I.ID_ITEM_TABELA_PCP_INSUMOS"
            " WHERE T.ID_LINHA_PRODUCAO = ?1 AND T.ID_PROCESSO = ?2 AND T.DIA = ?3"
            " GROUP BY T.ID_TABELA_PCP, M.CODIGO_MATERIAL"
            " ORDER BY T.ID_TABELA_PCP, M.CODIGO_MATERIAL"),
        {linha, processo, SimClock::today().daysTo(data)});
    // PRODUCAO_CONJUNTA and the joint item id are typed as BCD numbers. The planned and entered
    // sums travel as doubles.
    SimDataSets::Shape shape;
    shape.keyColumns = {QStringLiteral("ID_TABELA_PCP")};
    quantities(shape, {"CONSUMO_PREVISTO", "QTDE_REGISTRADA"});
    shape.types.insert(QStringLiteral("PRODUCAO_CONJUNTA"), dtFmtBCD);
    shape.types.insert(QStringLiteral("ID_ITEM_TABELA_PCP_INSUMO"), dtFmtBCD);
    return SimDataSets::answer(QStringLiteral("ProgramacaoEntradaInsumoRastreado"), rows, shape);
});

// The finished products of a plan that consume the input, with what is still planned for each.
const SimMethod getProduto("TProducao.GetProdutoInsumoRastreado", 2, [](SimCall &call) {
    // The inner join with PRODUTO leaves out items that have no product.
    const qint64 tabela = call.idArg(0, "código de tabela PCP");
    const qint64 material = call.idArg(1, "código de material");
    // CONSUMO_PREVISTO here is what remains to be entered: 40 planned with 15 already entered
    // answers 25.
    const auto rows = call.db.query(
        QStringLiteral(
            "SELECT P.SEQUENCIAL_PRODUTO, P.CODIGO_PRODUTO, P.DESCRICAO_PRODUTO AS DESCRICAO,"
            "       I.ID_ITEM_TABELA_PCP_INSUMOS AS ID_ITEM_TABELA_PCP_INSUMO,"
            "       I.CONSUMO_PREVISTO - coalesce((SELECT sum(E.QUANTIDADE) FROM ENTRADA_INSUMOS_RASTREADOS E"
            "                                       WHERE E.ID_ITEM_TABELA_PCP_INSUMOS = I.ID_ITEM_TABELA_PCP_INSUMOS), 0)"
            "         AS CONSUMO_PREVISTO"
            "  FROM ITEM_TABELA_PCP_INSUMOS I"
            "  JOIN PRODUTO P ON P.SEQUENCIAL_PRODUTO = I.SEQUENCIAL_PRODUTO"
            " WHERE I.ID_TABELA_PCP = ?1 AND I.CODIGO_MATERIAL = ?2"
            " ORDER BY P.CODIGO_PRODUTO"),
        {tabela, material});
    SimDataSets::Shape shape;
    shape.keyColumns = {QStringLiteral("ID_ITEM_TABELA_PCP_INSUMO")};
    quantities(shape, {"CONSUMO_PREVISTO"});
    return SimDataSets::answer(QStringLiteral("ProdutoInsumoRastreado"), rows, shape);
});

// The entries of the input in the plan, latest first.
const SimMethod getRegistrado("TProducao.GetInsumoRastreadoRegistrado", 2, [](SimCall &call) {
    const qint64 tabela = call.idArg(0, "código de tabela PCP");
    const qint64 material = call.idArg(1, "código de material");
    // Answers the entries of every item of the plan that uses the material, latest first. Entries
    // with the same date are ordered by the highest id first. The LEFT JOIN with PRODUTO keeps
    // entries of an item without a product, whose code and description stay null.
    const auto rows = call.db.query(
        QStringLiteral(
            "SELECT E.ID_ITEM_TABELA_PCP_INSUMOS, E.ID_ENTRADA_INSUMOS_RASTREADOS, E.QUANTIDADE, E.DATA_ENTRADA,"
            "       E.USUARIO_ENTRADA, E.DATA_PRODUCAO, P.CODIGO_PRODUTO, P.DESCRICAO_PRODUTO,"
            "       E.CODIGO_UNIDADE_MEDIDA, E.ID_RECEPCAO_PRODUTO, E.CODIGO_PRODUTO_LOTE, E.NUMERO_ETIQUETA_LOTE"
            "  FROM ENTRADA_INSUMOS_RASTREADOS E"
            "  JOIN ITEM_TABELA_PCP_INSUMOS I ON I.ID_ITEM_TABELA_PCP_INSUMOS = E.ID_ITEM_TABELA_PCP_INSUMOS"
            "  LEFT JOIN PRODUTO P ON P.SEQUENCIAL_PRODUTO = I.SEQUENCIAL_PRODUTO"
            " WHERE I.ID_TABELA_PCP = ?1 AND I.CODIGO_MATERIAL = ?2"
            " ORDER BY E.DATA_ENTRADA DESC, E.ID_ENTRADA_INSUMOS_RASTREADOS DESC"),
        {tabela, material});
    // The product code and description may be null, so they are typed explicitly as wide strings.
    SimDataSets::Shape shape;
    shape.originTable = QStringLiteral("ENTRADA_INSUMOS_RASTREADOS");
    shape.keyColumns = {QStringLiteral("ID_ENTRADA_INSUMOS_RASTREADOS")};
    quantities(shape, {"QUANTIDADE"});
    shape.types.insert(QStringLiteral("CODIGO_PRODUTO"), dtWideString);
    shape.types.insert(QStringLiteral("DESCRICAO_PRODUTO"), dtWideString);
    shape.types.insert(QStringLiteral("DATA_ENTRADA"), dtDateTimeStamp);
    shape.types.insert(QStringLiteral("DATA_PRODUCAO"), dtDateTimeStamp);
    return SimDataSets::answer(QStringLiteral("InsumoRastreadoRegistrado"), rows, shape);
});

// The lot of a label with what is left of it; no row when the lot is unknown or used up.
const SimMethod getEtiquetasLote("TProducao.GetEtiquetasLoteInsumoRastreado", 2, [](SimCall &call) {
    // Both parts of the lot code must parse as integers; otherwise the error repeats the text as
    // it was received.
    bool recepcaoOk = false, produtoOk = false;
    const qint64 recepcao = call.arg(0).toLongLong(&recepcaoOk);
    const qint64 produto = call.arg(1).toLongLong(&produtoOk);
    if (!recepcaoOk || !produtoOk)
        throw SimError(QStringLiteral("'%1' / '%2' não é um código de lote válido").arg(call.arg(0), call.arg(1)));
    // NUMERO_CAIXA is 'RP' plus the reception padded to 9 digits and the product padded to 8
    // digits, so reception 123 with product 45 gives 'RP00000012300000045'. Entries keep the
    // product as text, which is why the join casts CODIGO_PRODUTO. QTDE_LOTE is the lot's quantity
    // minus everything already entered from it, and a lot with nothing left gives no row.
    const auto rows = call.db.query(
        QStringLiteral(
            "SELECT L.ID_LOTE_ENTRADA, 'RP' || printf('%09d%08d', L.ID_RECEPCAO_PRODUTO, L.CODIGO_PRODUTO) AS NUMERO_CAIXA,"
            "       L.QUANTIDADE, NULL AS SEQUENCIAL_PRODUTO, CAST(L.CODIGO_PRODUTO AS TEXT) AS CODIGO_PRODUTO,"
            "       M.DESCRICAO_MATERIAL AS DESCRICAO_PRODUTO, L.CODIGO_MATERIAL, L.LIBERADO, L.SITUACAO,"
            "       L.MOTIVO_BLOQUEIO, L.QUANTIDADE - coalesce(U.QTDE, 0) AS QTDE_LOTE"
            "  FROM LOTE_INSUMO_RASTREADO L"
            "  JOIN MATERIAL M ON M.CODIGO_MATERIAL = L.CODIGO_MATERIAL"
            "  LEFT JOIN (SELECT ID_RECEPCAO_PRODUTO, CODIGO_PRODUTO_LOTE, sum(QUANTIDADE) AS QTDE"
            "               FROM ENTRADA_INSUMOS_RASTREADOS GROUP BY ID_RECEPCAO_PRODUTO, CODIGO_PRODUTO_LOTE) U"
            "    ON U.ID_RECEPCAO_PRODUTO = L.ID_RECEPCAO_PRODUTO AND U.CODIGO_PRODUTO_LOTE = CAST(L.CODIGO_PRODUTO AS TEXT)"
            " WHERE L.ID_RECEPCAO_PRODUTO = ?1 AND L.CODIGO_PRODUTO = ?2"
            "   AND L.QUANTIDADE - coalesce(U.QTDE, 0) > 0"),
        {recepcao, produto});
    // NUMERO_CAIXA and CODIGO_PRODUTO are built as text, so they are typed as wide strings. The
    // always-null SEQUENCIAL_PRODUTO is typed as a BCD number.
    SimDataSets::Shape shape;
    shape.keyColumns = {QStringLiteral("ID_LOTE_ENTRADA")};
    quantities(shape, {"QUANTIDADE", "QTDE_LOTE"});
    shape.types.insert(QStringLiteral("SEQUENCIAL_PRODUTO"), dtFmtBCD);
    shape.types.insert(QStringLiteral("MOTIVO_BLOQUEIO"), dtWideString);
    shape.types.insert(QStringLiteral("NUMERO_CAIXA"), dtWideString);
    shape.types.insert(QStringLiteral("CODIGO_PRODUTO"), dtWideString);
    return SimDataSets::answer(QStringLiteral("EtiquetasLoteInsumoRastreado"), rows, shape);
});

// Undoes the latest entry of the lot booked to the item.
const SimMethod estorna("TProducao.EstornaEntradaInsumoRastreado", 3, [](SimCall &call) {
    // The product stays text because it is compared with the text column CODIGO_PRODUTO_LOTE. Only
    // the reception and the item are parsed as integers.
    bool recepcaoOk = false, itemOk = false;
    const qint64 recepcao = call.arg(0).toLongLong(&recepcaoOk);
    const QString produto = call.arg(1);
    const qint64 item = call.arg(2).toLongLong(&itemOk);
    if (!recepcaoOk || !itemOk)
        throw SimError(
            QStringLiteral("Parâmetros inválidos para o estorno: %1, %2, %3").arg(call.arg(0), produto, call.arg(2)));
    // Picks one entry of this lot booked to this item: the latest by entry date, with the highest
    // id breaking a tie.
    const auto latest = call.db.query(
        QStringLiteral(
            "SELECT ID_ENTRADA_INSUMOS_RASTREADOS FROM ENTRADA_INSUMOS_RASTREADOS"
            " WHERE ID_RECEPCAO_PRODUTO = ?1 AND CODIGO_PRODUTO_LOTE = ?2 AND ID_ITEM_TABELA_PCP_INSUMOS = ?3"
            " ORDER BY DATA_ENTRADA DESC, ID_ENTRADA_INSUMOS_RASTREADOS DESC LIMIT 1"),
        {recepcao, produto, item});
    if (latest.rows.isEmpty())
        throw SimError(QStringLiteral("Entrada do lote %1/%2 não encontrada para estorno.").arg(recepcao).arg(produto));
    // Deletes only the chosen row by its id. Earlier entries of the same lot stay, so each call
    // undoes one more entry.
    call.db.execute(QStringLiteral("DELETE FROM ENTRADA_INSUMOS_RASTREADOS WHERE ID_ENTRADA_INSUMOS_RASTREADOS = ?1"),
                    {latest.rows[0][0]});
    // A successful undo answers an empty result.
    return QJsonArray{};
});
} // namespace
