// Production entry: the entry programming of a line, process and day, the movements of an
// order, the raw-material labels in stock (and their re-check before a bone-in production is
// recorded) and the export check of a label's lot.
// Seed data: seed/50-entradaproducao.sql (dates kept as days from the server's today).
// The origin-label columns of GetEtiquetaProduto (slaughter record, carcass, side) come with
// the bone-in seed, seed/90-producaocarnecomosso.sql.

#include "sim/SimClock.h"
#include "sim/SimDataSets.h"
#include "sim/SimMethod.h"

namespace {
// The label movements the production-entry screen records and reverses.
const SimDataSets::Writable movimentoEntrada{
    "tMovimentoEntrada",
    "PESAGEM_DESOSSA",
    {"ID_PESAGEM_DESOSSA"},
    {"ID_PESAGEM_DESOSSA", "ID_ORDEM_PRODUCAO", "NUMERO", "PESO", "USUARIO", "SEQUENCIAL_PRODUTO", "ID_PARAMETRO_LOTE",
     "DATA_MOVIMENTO", "FORMA_ENTRADA", "ID_ENDERECO_ALMOXARIFADO", "ID_LOTE_ENTRADA", "ETIQUETA_RASTREABILIDADE",
     "TARA_GANCHEIRA", "TARA_CARRETILHA", "TARA_GANCHEIRA_PRODUTO", "NOME_TERMINAL"}};

// Answers the entry programming of one line, process and day, in priority order, with each order's
// product and the pieces and weight already weighed against that order in PESAGEM_DESOSSA. The
// movements are summed per order in a subquery before the join, so each programming row appears
// once however many movements its order has. An order with no movement finds no match in the LEFT
// JOIN and shows zero pieces and zero weight through coalesce.
const SimMethod getProgramacaoEntrada("TProducao.GetProgramacaoEntrada", 3, [](SimCall &call) {
    const qint64 linha = call.idArg(0, "código de linha de produção");
    const qint64 processo = call.idArg(1, "código de processo");
    const QDate data = call.dateArg(2);
    // Days are stored as offsets from the server's today. ?3 turns the requested date into such an
    // offset, so tomorrow gives 1 and yesterday gives -1. ?4, today's ISO date, turns DIA and
    // DIA_ABATE back into dates through date(?4, 'N days'). STATUS_OP is ABERTA with no piece,
    // INICIADA with some and CONCLUÍDA once the pieces reach QUANTIDADE. For example, 3 pieces of
    // 10 give '3 de 10 peças' and '30,0 %', with the decimal point turned into a comma.
    const auto rows = call.db.query(
        QStringLiteral(
            "SELECT P.ID_TABELA_PCP, P.DESCRICAO_TABELA_PCP, P.ID_ORDEM_PRODUCAO, P.CODIGO_EMPRESA,"
            "       date(?4, P.DIA || ' days') AS DATA, date(?4, P.DIA_ABATE || ' days') AS DATA_ABATE,"
            "       PR.ID_FAMILIA, PR.DESC_FAMILIA, PR.CODIGO_PRODUTO, PR.DESCRICAO_PRODUTO, P.SEQUENCIAL_PRODUTO,"
            "       P.QUANTIDADE, P.SITUACAO, P.PLACA, P.CODIGO_UNIDADE_MEDIDA, P.OBSERVACAO_ORDEM_PRODUCAO,"
            "       P.D_SITUACAO_TABELA_PCP, P.SITUACAO_HISTORICO, P.OPERACAO, P.NUMERO_LOTE, P.DESCRICAO_LOTE,"
            "       P.ID_PARAMETRO_LOTE, P.ORIGEM, P.FORMA_MOVIMENTACAO, P.PRIORIDADE,"
            "       round(coalesce(M.PESO, 0), 3) AS PESO_CONSUMIDO, coalesce(M.PECAS, 0) AS QUANTIDADE_PECAS,"
            "       P.SITUACAO_TABELA_PCP, P.SITUACAO_OP,"
            "       coalesce(M.PECAS, 0) || ' de ' || P.QUANTIDADE || ' peças' AS PROGRESSO_PECAS,"
            "       replace(printf('%.1f %%', 100.0 * coalesce(M.PECAS, 0) / P.QUANTIDADE), '.', ',')"
            "         AS PROGRESSO_PERCENTUAL,"
            "       CASE WHEN coalesce(M.PECAS, 0) >= P.QUANTIDADE THEN 'CONCLUÍDA'"
            "            WHEN coalesce(M.PECAS, 0) > 0 THEN 'INICIADA' ELSE 'ABERTA' END AS STATUS_OP"
            "  FROM PROGRAMACAO_ENTRADA P"
            "  JOIN PRODUTO PR ON PR.SEQUENCIAL_PRODUTO = P.SEQUENCIAL_PRODUTO"
            "  LEFT JOIN (SELECT ID_ORDEM_PRODUCAO, count(*) AS PECAS, sum(PESO) AS PESO"
            "               FROM PESAGEM_DESOSSA GROUP BY ID_ORDEM_PRODUCAO) M"
            "    ON M.ID_ORDEM_PRODUCAO = P.ID_ORDEM_PRODUCAO"
            " WHERE P.ID_LINHA_PRODUCAO = ?1 AND P.ID_PROCESSO = ?2 AND P.DIA = ?3"
            " ORDER BY P.PRIORIDADE"),
        {linha, processo, SimClock::today().daysTo(data), SimClock::isoToday()});
    // Declares the origin table and key of the answer. DATA and DATA_ABATE come out of SQLite's
    // date() as text, so they are typed here as timestamps.
    SimDataSets::Shape shape;
    shape.originTable = QStringLiteral("PROGRAMACAO_ENTRADA");
    shape.keyColumns = {QStringLiteral("ID_ORDEM_PRODUCAO")};
    shape.types.insert(QStringLiteral("DATA"), dtDateTimeStamp);
    shape.types.insert(QStringLiteral("DATA_ABATE"), dtDateTimeStamp);
    return SimDataSets::answer(QStringLiteral("ProgramacaoEntrada"), rows, shape);
});

// Answers the movements of one order, newest first. DATA_PRODUCAO comes from the label whose box
// number equals the movement's traceability label, and stays null when no label matches, since
// both joins are LEFT JOINs.
const SimMethod getMovimentoEntrada("TProducao.GetMovimentoEntrada", 1, [](SimCall &call) {
    const qint64 ordem = call.idArg(0, "número de ordem de produção");
    const auto rows = call.db.query(
        QStringLiteral(
            "SELECT M.ID_PESAGEM_DESOSSA, M.ID_ORDEM_PRODUCAO, M.NUMERO, M.PESO, M.USUARIO, M.SEQUENCIAL_PRODUTO,"
            "       M.ID_PARAMETRO_LOTE, M.DATA_MOVIMENTO, M.FORMA_ENTRADA, M.ID_ENDERECO_ALMOXARIFADO,"
            "       M.ID_LOTE_ENTRADA, M.ETIQUETA_RASTREABILIDADE, M.TARA_GANCHEIRA, M.TARA_CARRETILHA,"
            "       M.TARA_GANCHEIRA_PRODUTO, M.NOME_TERMINAL,"
            "       PR.CODIGO_PRODUTO, PR.DESCRICAO_PRODUTO AS NOME_PRODUTO,"
            "       date(?2, E.DIA_PRODUCAO || ' days') AS DATA_PRODUCAO"
            "  FROM PESAGEM_DESOSSA M"
            "  LEFT JOIN PRODUTO PR ON PR.SEQUENCIAL_PRODUTO = M.SEQUENCIAL_PRODUTO"
            "  LEFT JOIN ETIQUETA_PRODUTO E ON E.NUMERO_CAIXA = M.ETIQUETA_RASTREABILIDADE"
            " WHERE M.ID_ORDEM_PRODUCAO = ?1"
            " ORDER BY M.DATA_MOVIMENTO DESC"),
        {ordem, SimClock::isoToday()});
    // The movement dates are typed as timestamps. PESAGEM_DESOSSA and its key are declared as the
    // origin, matching the table and key of the writable tMovimentoEntrada.
    SimDataSets::Shape shape;
    shape.originTable = QStringLiteral("PESAGEM_DESOSSA");
    shape.keyColumns = {QStringLiteral("ID_PESAGEM_DESOSSA")};
    shape.types.insert(QStringLiteral("DATA_MOVIMENTO"), dtDateTimeStamp);
    shape.types.insert(QStringLiteral("DATA_PRODUCAO"), dtDateTimeStamp);
    return SimDataSets::answer(QStringLiteral("MovimentoEntrada"), rows, shape);
});

// A label's current data; ID_ORDEM_PRODUCAO is the order item whose movement consumed it
// (empty while it is free). `livre`: only a label no order has consumed.
QJsonArray etiquetaProduto(SimCall &call, const QString &codBar, const QString &name, bool livre)
{
    // Most columns are constants that fill out the dataset shape the screens read. With ?3 = 1 the
    // NOT EXISTS drops any label that has a movement; with ?3 = 0 the condition always holds.
    // DATA_VALIDADE is the production day plus the validity days, so DIA_PRODUCAO -2 with
    // VALIDADE_DIAS 30 gives today plus 28 days. DATA_ABATE stays null for a label with no
    // slaughter day.
    const auto rows = call.db.query(
        QStringLiteral(
            "SELECT E.NUMERO_CAIXA, E.ID_LOTE_ENTRADA, PR.CODIGO_PRODUTO || ' - ' || PR.DESCRICAO_PRODUTO AS DESCRICAO_PRODUTO,"
            "       PR.CODIGO_PRODUTO, E.SEQUENCIAL_PRODUTO,"
            "       date(?2, E.DIA_PRODUCAO || ' days') AS DATA_PRODUCAO,"
            "       date(?2, (E.DIA_PRODUCAO + E.VALIDADE_DIAS) || ' days') AS DATA_VALIDADE,"
            "       E.PESO, E.PESO_BRUTO, 0 AS EXPEDIDO, 0 AS CANCELADO, NULL AS DATA_MOVIMENTACAO_SAIDA,"
            "       NULL AS ID_ITEM_PEDIDO_LOTE, NULL AS SEQUENCIAL_PEDIDO, E.ID_PARAMETRO_LOTE,"
            "       E.ID_ENDERECO_ALMOXARIFADO,"
            "       (SELECT M.ID_ORDEM_PRODUCAO FROM PESAGEM_DESOSSA M WHERE M.ETIQUETA_RASTREABILIDADE = E.NUMERO_CAIXA)"
            "         AS ID_ORDEM_PRODUCAO, NULL AS MENSAGEM_CONSUMO,"
            "       E.CODIGO_ALMOXARIFADO, 0 AS SOBRA_PRODUCAO, 0 AS PERMITE_EXPEDIR_SOBRA,"
            "       NULL AS ID_ITEM_LOTE_DEVOLUCAO, 1 AS LIBERADO, NULL AS DATA_CONSUMO, NULL AS REGISTRO,"
            "       NULL AS ID_ORDEM_VENDA, E.NUMERO_LOTE, 'MP' AS TIPO_CLASSIFICACAO,"
            "       0 AS APURACAO_QUANTIDADE_EXPEDIDA, 1 AS QUANTIDADE, 0 AS BLOQUEADO, 0 AS PERMITE_PESO_PADRAO,"
            "       E.PESO AS PESO_LIQUIDO, 0 AS INCOMPLETA, E.ID_REGISTRO_ABATE, E.ID_CARCACA_PESAGEM, E.BANDA,"
            "       CASE WHEN E.DIA_ABATE IS NULL THEN NULL ELSE date(?2, E.DIA_ABATE || ' days') END AS DATA_ABATE"
            "  FROM ETIQUETA_PRODUTO E"
            "  JOIN PRODUTO PR ON PR.SEQUENCIAL_PRODUTO = E.SEQUENCIAL_PRODUTO"
            " WHERE E.NUMERO_CAIXA = ?1"
            "   AND (?3 = 0 OR NOT EXISTS (SELECT 1 FROM PESAGEM_DESOSSA M WHERE M.ETIQUETA_RASTREABILIDADE = E.NUMERO_CAIXA))"),
        {codBar, SimClock::isoToday(), livre ? 1 : 0});
    // Columns that the query computes as text or fills with a constant NULL get their dataset
    // types here: dates as timestamps, the message as a wide string and the identifiers as BCD
    // numbers.
    SimDataSets::Shape shape;
    shape.originTable = QStringLiteral("ETIQUETA_PRODUTO");
    shape.keyColumns = {QStringLiteral("NUMERO_CAIXA")};
    for (const char *date : {"DATA_PRODUCAO", "DATA_VALIDADE", "DATA_MOVIMENTACAO_SAIDA", "DATA_CONSUMO", "DATA_ABATE"})
        shape.types.insert(QLatin1String(date), dtDateTimeStamp);
    for (const char *text : {"MENSAGEM_CONSUMO"})
        shape.types.insert(QLatin1String(text), dtWideString);
    for (const char *number :
         {"ID_ITEM_PEDIDO_LOTE", "SEQUENCIAL_PEDIDO", "ID_ORDEM_PRODUCAO", "ID_ITEM_LOTE_DEVOLUCAO", "REGISTRO",
          "ID_ORDEM_VENDA", "ID_REGISTRO_ABATE", "ID_CARCACA_PESAGEM", "BANDA"})
        shape.types.insert(QLatin1String(number), dtFmtBCD);
    return SimDataSets::answer(name, rows, shape);
}

// A label in stock, not consumed by any order; nothing for a label consumed or unknown (the
// screens tell the operator themselves what an empty answer means).
const SimMethod getEtiquetaProduto("TProducao.GetEtiquetaProduto", 1, [](SimCall &call) {
    // The bar code is trimmed so that spaces around a scanned code do not miss the match. With
    // livre set to true, a consumed label gives no row.
    return etiquetaProduto(call, call.arg(0).trimmed(), QStringLiteral("EtiquetaProduto"), true);
});

// The label as it stands now, consumed or not, for the terminal to check again just before it
// records a production; empty for an unknown label.
const SimMethod getEtiquetaProdutoConferencia("TProducao.GetEtiquetaProdutoConferencia", 1, [](SimCall &call) {
    // With livre set to false a consumed label is still answered, and its ID_ORDEM_PRODUCAO names
    // the order that consumed it.
    return etiquetaProduto(call, call.arg(0).trimmed(), QStringLiteral("EtiquetaProdutoConferencia"), false);
});

// Refuses a lot that does not meet the export requirements of an export order, the way the
// plant's database refuses it (error code, message, stack line).
const SimMethod validarExportacao("TProducao.validarExigenciaExportacaoQuartos", 3, [](SimCall &call) {
    const qint64 empresa = call.idArg(0, "código de empresa");
    const qint64 lote = call.idArg(1, "número de lote de entrada");
    const qint64 ordem = call.idArg(2, "número de ordem de produção");
    // The comma join pairs every label of the lot with the order's row, and only the first
    // resulting row is examined below. An unknown lot or an unknown order leaves the result empty.
    const auto rows = call.db.query(QStringLiteral("SELECT E.ATENDE_EXPORTACAO, P.EXPORTACAO, P.CODIGO_EMPRESA"
                                                   "  FROM ETIQUETA_PRODUTO E, PROGRAMACAO_ENTRADA P"
                                                   " WHERE E.ID_LOTE_ENTRADA = ?1 AND P.ID_ORDEM_PRODUCAO = ?2"),
                                    {lote, ordem});
    if (rows.rows.isEmpty())
        throw SimError(
            QStringLiteral("Lote de entrada %1 ou Ordem de Produção %2 não encontrados.").arg(lote).arg(ordem));
    // The order's CODIGO_EMPRESA has to equal the company argument.
    if (rows.rows[0][2].toLongLong() != empresa)
        throw SimError(QStringLiteral("Ordem de Produção %1 não pertence à empresa %2.").arg(ordem).arg(empresa));
    // Refuses only an export order (EXPORTACAO = 1) whose examined label has ATENDE_EXPORTACAO =
    // 0. A non-export order passes whatever the label says.
    if (rows.rows[0][1].toInt() == 1 && rows.rows[0][0].toInt() == 0)
        throw SimError(
            QStringLiteral("[FireDAC][Phys][Ora] ORA-20001: Lote %1 não atende às exigências de exportação de "
                           "quartos da Ordem de Produção %2.\nORA-06512: em \"VELMIRAD.PKG_PRODUCAO\", line 412")
                .arg(lote)
                .arg(ordem));
    // An accepted lot answers an empty result.
    return QJsonArray{};
});
} // namespace
