// Pre-labels for sample collection: a pre-label with its product, lot and sample data, and the
// box label generated from it. Seed data: seed/80-coletaamostra.sql. The collection itself is
// an update of PRE_ETIQUETA sent through TProducao."ApplyChanges".

#include "sim/SimClock.h"
#include "sim/SimDataSets.h"
#include "sim/SimMethod.h"

namespace {
// The pre-labels the sample-collection screen marks as collected.
const SimDataSets::Writable preEtiqueta{
    "tPreEtiqueta", "PRE_ETIQUETA", {"ID_PRE_ETIQUETA"},
    {"ID_PRE_ETIQUETA", "USUARIO_CRIACAO", "DATA_CRIACAO", "SEQUENCIAL_PRODUTO", "ID_FAMILIA_RENDIMENTO",
     "ID_LINHA_PRODUCAO", "ID_TABELA_PCP", "PESO_LIQUIDO", "TARA", "PECAS", "ID_LOTE_SEPARACAO", "SEQUENCIA_ETIQUETA",
     "AMOSTRA", "AMOSTRA_AUTOMATICA", "USER_SEPARACAO_AMOSTRA", "DATA_SEPARACAO_AMOSTRA", "DATA_COLETA_AMOSTRA",
     "USUARIO_COLETA_AMOSTRA", "DATA_CANCELAMENTO_COLETA", "USER_CANCELAMENTO_COLETA"}};

// Filters: pre-label id, product and production order (0 = any), and the lot's production
// date "dd/mm/yyyy" (empty = any).
const SimMethod getPreEtiqueta("TProducao.GetPreEtiqueta", 4, [](SimCall &call) {
    const qint64 id = qint64(call.doubleArg(0));
    const qint64 produto = qint64(call.doubleArg(1));
    const qint64 ordem = qint64(call.doubleArg(2));
    const QString dataTexto = call.args.size() > 3 ? call.arg(3).trimmed() : QString();
    const QDate data = QDate::fromString(dataTexto, QStringLiteral("dd/MM/yyyy"));
    if (!dataTexto.isEmpty() && !data.isValid())
        throw SimError(QStringLiteral("Data de produção inválida: \"%1\"").arg(dataTexto));
    const QDate hoje = SimClock::today();
    const auto rows = call.db.query(QStringLiteral(
        "SELECT P.ID_PRE_ETIQUETA, P.USUARIO_CRIACAO, P.DATA_CRIACAO, P.SEQUENCIAL_PRODUTO, P.ID_FAMILIA_RENDIMENTO,"
        "       P.ID_LINHA_PRODUCAO, P.ID_TABELA_PCP, P.PESO_LIQUIDO, P.TARA, P.PECAS, P.ID_LOTE_SEPARACAO,"
        "       P.SEQUENCIA_ETIQUETA, P.AMOSTRA, P.AMOSTRA_AUTOMATICA, P.USER_SEPARACAO_AMOSTRA,"
        "       P.DATA_SEPARACAO_AMOSTRA, P.DATA_COLETA_AMOSTRA, P.USUARIO_COLETA_AMOSTRA,"
        "       P.DATA_CANCELAMENTO_COLETA, P.USER_CANCELAMENTO_COLETA,"
        "       (SELECT sum(X.PESO_LIQUIDO) FROM PRE_ETIQUETA X WHERE X.ID_LOTE_SEPARACAO = P.ID_LOTE_SEPARACAO)"
        "         AS TOTAL_PESO_LIQUIDO,"
        "       (SELECT max(X.SEQUENCIA_ETIQUETA) FROM PRE_ETIQUETA X WHERE X.ID_LOTE_SEPARACAO = P.ID_LOTE_SEPARACAO)"
        "         AS ULTIMA_SEQUENCIA,"
        "       CASE P.AMOSTRA WHEN 'S' THEN 'AMOSTRA' ELSE '' END AS DESCRICAO_AMOSTRA,"
        "       (SELECT count(*) FROM PRE_ETIQUETA X WHERE X.ID_LOTE_SEPARACAO = P.ID_LOTE_SEPARACAO"
        "          AND X.AMOSTRA_AUTOMATICA = 'S') AS TOTAL_AMOSTRA_AUTOMATICA,"
        "       L.ETIQUETA_LOTE, L.QTDE_MAXIMA_KG_LOTE, L.QTDE_CAIXA_COLETA_LOTE,"
        "       PR.CODIGO_PRODUTO, PR.DESCRICAO_PRODUTO, strftime('%H:%M', P.DATA_CRIACAO) AS HORA_CRIACAO,"
        "       '200' || printf('%06d%010d', P.SEQUENCIAL_PRODUTO, P.ID_PRE_ETIQUETA) AS ETIQUETA,"
        "       date(?5, L.DIA_LOTE || ' days') AS DATA_LOTE"
        "  FROM PRE_ETIQUETA P"
        "  LEFT JOIN LOTE_SEPARACAO L ON L.ID_LOTE_SEPARACAO = P.ID_LOTE_SEPARACAO"
        "  LEFT JOIN PRODUTO PR ON PR.SEQUENCIAL_PRODUTO = P.SEQUENCIAL_PRODUTO"
        " WHERE (?1 = 0 OR P.ID_PRE_ETIQUETA = ?1) AND (?2 = 0 OR P.SEQUENCIAL_PRODUTO = ?2)"
        "   AND (?3 = 0 OR P.ID_TABELA_PCP = ?3) AND (?4 IS NULL OR L.DIA_LOTE = ?4)"
        " ORDER BY P.ID_PRE_ETIQUETA"),
        {id, produto, ordem, dataTexto.isEmpty() ? QVariant() : QVariant(hoje.daysTo(data)), hoje.toString(Qt::ISODate)});
    SimDataSets::Shape shape;
    shape.originTable = QStringLiteral("PRE_ETIQUETA");
    shape.keyColumns = {QStringLiteral("ID_PRE_ETIQUETA")};
    for (const char *date : {"DATA_CRIACAO", "DATA_SEPARACAO_AMOSTRA", "DATA_COLETA_AMOSTRA", "DATA_CANCELAMENTO_COLETA",
                             "DATA_LOTE"})
        shape.types.insert(QLatin1String(date), dtDateTimeStamp);
    for (const char *text : {"ETIQUETA_LOTE", "CODIGO_PRODUTO", "DESCRICAO_PRODUTO", "HORA_CRIACAO", "ETIQUETA",
                             "DESCRICAO_AMOSTRA"})
        shape.types.insert(QLatin1String(text), dtWideString);
    return SimDataSets::answer(QStringLiteral("PreEtiqueta"), rows, shape);
});

// The box label generated from a pre-label, if any.
const SimMethod getLoteEntradaPreEtiqueta("TProducao.GetLoteentradaPreEtiqueta", 1, [](SimCall &call) {
    const qint64 id = qint64(call.doubleArg(0));
    const auto rows = call.db.query(QStringLiteral(
        "SELECT ID_LOTE_ENTRADA, NUMERO_CAIXA FROM LOTE_ENTRADA_PRE_ETIQUETA WHERE ID_PRE_ETIQUETA = ?1"), {id});
    SimDataSets::Shape shape;
    shape.keyColumns = {QStringLiteral("ID_LOTE_ENTRADA")};
    shape.types.insert(QStringLiteral("NUMERO_CAIXA"), dtWideString);
    return SimDataSets::answer(QStringLiteral("LoteEntradaPreEtiqueta"), rows, shape);
});
} // namespace
