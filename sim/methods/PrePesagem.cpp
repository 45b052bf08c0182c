// Pre-weighing: the pre-weighing orders of a line, process and day, their products and tares,
// the pre-labels (recorded into separation lots with a weight limit, every n-th package of a
// lot a sample), their reversal and once-only second copy, and the users' permissions.
// Seed data: seed/60-prepesagem.sql (days counted from the server's today).

#include "sim/SimClock.h"
#include "sim/SimDataSets.h"
#include "sim/SimMethod.h"

#include <cmath>

namespace {
// A double parameter that must be a whole, positive record id.
qint64 idFromDouble(const SimCall &call, int index, const char *what)
{
    // Turns the double into a record id. It refuses negatives and fractions, and NaN also fails
    // because NaN never equals its own floor. It refuses values above 9.0e15, which stay below
    // 2^53, where every whole double is still exact. Zero is accepted, and callers use it as "no
    // filter". Example: 12.0 gives 12; 12.5 throws, and the message quotes the raw text of the
    // argument.
    const double value = call.doubleArg(index);
    if (value < 0 || value != std::floor(value) || value > 9.0e15)
        throw SimError(QStringLiteral("'%1' não é um %2 válido").arg(call.arg(index), QString::fromUtf8(what)));
    return qint64(value);
}

// One pre-label with the state of its lot (totals over the labels not reversed).
const char *const kPreEtiqueta =
    "SELECT E.ID_PRE_ETIQUETA, E.USUARIO_CRIACAO, E.DATA_CRIACAO, E.SEQUENCIAL_PRODUTO, E.ID_FAMILIA_RENDIMENTO,"
    "       E.ID_LINHA_PRODUCAO, E.ID_TABELA_PCP, E.PESO_LIQUIDO, E.TARA, E.PECAS, E.ID_LOTE_SEPARACAO,"
    "       E.SEQUENCIA_ETIQUETA, E.AMOSTRA, E.AMOSTRA_AUTOMATICA, E.USER_SEPARACAO_AMOSTRA,"
    "       E.DATA_SEPARACAO_AMOSTRA, E.DATA_COLETA_AMOSTRA, E.USUARIO_COLETA_AMOSTRA, E.DATA_CANCELAMENTO_COLETA,"
    "       E.USER_CANCELAMENTO_COLETA,"
    "       (SELECT round(coalesce(sum(X.PESO_LIQUIDO), 0), 3) FROM PRE_ETIQUETA X"
    "         WHERE X.ID_LOTE_SEPARACAO = E.ID_LOTE_SEPARACAO AND X.ESTORNADA = 0) AS TOTAL_PESO_LIQUIDO,"
    "       (SELECT coalesce(max(X.SEQUENCIA_ETIQUETA), 0) FROM PRE_ETIQUETA X"
    "         WHERE X.ID_LOTE_SEPARACAO = E.ID_LOTE_SEPARACAO AND X.ESTORNADA = 0) AS ULTIMA_SEQUENCIA,"
    "       coalesce(E.AMOSTRA_DESCRICAO, CASE E.AMOSTRA WHEN 'S' THEN 'AMOSTRA' ELSE '' END) AS DESCRICAO_AMOSTRA,"
    "       (SELECT count(*) FROM PRE_ETIQUETA X WHERE X.ID_LOTE_SEPARACAO = E.ID_LOTE_SEPARACAO"
    "           AND X.ESTORNADA = 0 AND X.AMOSTRA_AUTOMATICA = 'S') AS TOTAL_AMOSTRA_AUTOMATICA,"
    "       L.ETIQUETA_LOTE, L.QTDE_MAXIMA_KG_LOTE, L.QTDE_CAIXA_COLETA_LOTE,"
    "       P.CODIGO_PRODUTO, P.DESCRICAO_PRODUTO, strftime('%H:%M', E.DATA_CRIACAO) AS HORA_CRIACAO,"
    "       '200' || printf('%06d%010d', E.SEQUENCIAL_PRODUTO, E.ID_PRE_ETIQUETA) AS ETIQUETA,"
    "       L.DATA_LOTE, E.SEGUNDA_VIA_USUARIO AS USUARIO_SEGUNDA_VIA, E.SEGUNDA_VIA_DATA AS DATA_SEGUNDA_VIA"
    "  FROM PRE_ETIQUETA E"
    "  LEFT JOIN (SELECT ID_LOTE_SEPARACAO, ETIQUETA_LOTE, QTDE_MAXIMA_KG_LOTE, QTDE_CAIXA_COLETA_LOTE, DIA_LOTE,"
    "                    date(server_today(), DIA_LOTE || ' days') AS DATA_LOTE FROM LOTE_SEPARACAO) L"
    "    ON L.ID_LOTE_SEPARACAO = E.ID_LOTE_SEPARACAO"
    "  LEFT JOIN PRODUTO P ON P.SEQUENCIAL_PRODUTO = E.SEQUENCIAL_PRODUTO";

// The order's list ends with whether the label is the last of its lot instead.
const char *const kCamposSegundaVia =
    "L.DATA_LOTE, E.SEGUNDA_VIA_USUARIO AS USUARIO_SEGUNDA_VIA, E.SEGUNDA_VIA_DATA AS DATA_SEGUNDA_VIA";
// Only GetPreEtiquetaOP uses this, by replacing the exact text of kCamposSegundaVia inside
// kPreEtiqueta. Both strings must stay byte-identical to the tail of kPreEtiqueta; if they drift
// apart, QString::replace finds nothing and the query keeps the second-copy columns. The result is
// 1 when the label's sequence equals the highest sequence among the lot's labels that are not
// reversed.
const char *const kUltimaDoLote =
    "CASE WHEN E.SEQUENCIA_ETIQUETA = (SELECT max(X.SEQUENCIA_ETIQUETA) FROM PRE_ETIQUETA X"
    "  WHERE X.ID_LOTE_SEPARACAO = E.ID_LOTE_SEPARACAO AND X.ESTORNADA = 0) THEN 1 ELSE 0 END AS ULTIMA_ETIQUETA_LOTE";

// One shape serves both PreEtiqueta and PreEtiquetaOP. In the OP query the replaced tail removes
// DATA_LOTE, USUARIO_SEGUNDA_VIA and DATA_SEGUNDA_VIA, so those type entries name columns that are
// absent there.
SimDataSets::Shape preEtiquetaShape()
{
    SimDataSets::Shape shape;
    shape.originTable = QStringLiteral("PRE_ETIQUETA");
    shape.keyColumns = {QStringLiteral("ID_PRE_ETIQUETA")};
    for (const char *column : {"DATA_CRIACAO", "DATA_SEPARACAO_AMOSTRA", "DATA_COLETA_AMOSTRA",
                               "DATA_CANCELAMENTO_COLETA", "DATA_LOTE", "DATA_SEGUNDA_VIA"})
        shape.types.insert(QString::fromLatin1(column), dtDateTimeStamp);
    for (const char *column : {"ETIQUETA_LOTE", "CODIGO_PRODUTO", "DESCRICAO_PRODUTO", "HORA_CRIACAO", "ETIQUETA",
                               "DESCRICAO_AMOSTRA", "USUARIO_SEGUNDA_VIA"})
        shape.types.insert(QString::fromLatin1(column), dtWideString);
    return shape;
}

// The where argument is pasted straight after the FROM/JOIN block. It must begin with a space and
// carry its own WHERE and ORDER BY, and its ?n placeholders are numbered against the parameters
// list.
QJsonArray preEtiquetaAnswer(SimDatabase &db, const QString &where, const QVariantList &parameters)
{
    const auto rows = db.query(QString::fromLatin1(kPreEtiqueta) + where, parameters);
    return SimDataSets::answer(QStringLiteral("PreEtiqueta"), rows, preEtiquetaShape());
}

const SimMethod getOrdemProducaoPrePesagem("TProducao.GetOrdemProducaoPrePesagem", 3, [](SimCall &call) {
    const qint64 linha = call.idArg(0, "código de linha de produção");
    const qint64 processo = call.idArg(1, "código de processo");
    // The date is turned into a day offset from SimClock::today() and compared with O.DIA, because
    // the seed keeps days relative to today. ?4 turns DIA back into a calendar date: tomorrow
    // gives an offset of 1, which matches DIA = 1, and date(today, '1 days') is tomorrow's date.
    const QDate data = call.dateArg(2);
    const auto rows = call.db.query(
        QStringLiteral("SELECT O.ID_TABELA_PCP, O.DESCRICAO, date(?4, O.DIA || ' days') AS DATA_PROGRAMACAO"
                       "  FROM ORDEM_PRE_PESAGEM O"
                       " WHERE O.ID_LINHA_PRODUCAO = ?1 AND O.ID_PROCESSO = ?2 AND O.DIA = ?3"
                       " ORDER BY O.ID_TABELA_PCP"),
        {linha, processo, SimClock::today().daysTo(data), SimClock::isoToday()});
    SimDataSets::Shape shape;
    shape.types.insert(QStringLiteral("DATA_PROGRAMACAO"), dtDateTimeStamp);
    return SimDataSets::answer(QStringLiteral("OrdemProducaoPrePesagem"), rows, shape);
});

// ID_IDIOMA, both packaging flags and the NULL layout and sales-order columns are constants. Every
// item row gets them whatever its product. An item whose product is missing from PRODUTO is
// dropped by the inner join.
const SimMethod getItemOrdemProducaoPrePesagem("TProducao.GetItemOrdemProducaoPrePesagem", 1, [](SimCall &call) {
    const qint64 ordem = call.idArg(0, "código de ordem de produção");
    const auto rows = call.db.query(
        QStringLiteral(
            "SELECT I.ID_ITEM_TABELA_PCP, I.ID_TABELA_PCP, 1 AS ID_IDIOMA, NULL AS ID_LAYOUT_EXP,"
            "       P.CODIGO_PRODUTO, P.DESCRICAO_PRODUTO, 1 AS EMBALAGEM_INDIVIDUAL, 1 AS EMBALAGEM_COLETIVA,"
            "       I.EMBALAGEM_PRIMARIA, I.PERMITE_PESO_PADRAO, I.TIPO_PESO_PADRAO, I.PESO_LIQUIDO, I.PESO_BRUTO,"
            "       I.SEQUENCIAL_PRODUTO, I.ORIGEM, NULL AS ID_ORDEM_VENDA, I.EXIGE_ETIQUETA_INTERNA,"
            "       I.QUANTIDADE_EMBALAGEM"
            "  FROM ITEM_PRE_PESAGEM I JOIN PRODUTO P ON P.SEQUENCIAL_PRODUTO = I.SEQUENCIAL_PRODUTO"
            " WHERE I.ID_TABELA_PCP = ?1"
            " ORDER BY I.ID_ITEM_TABELA_PCP"),
        {ordem});
    return SimDataSets::answer(QStringLiteral("ItemOrdemProducaoPrePesagem"), rows);
});

// The tare of a package of the product with that many pieces: the box plus a bag per piece;
// its primary packaging grows by a bag for each piece beyond the first.
const SimMethod getTara("TProducao.GetTara", 4, [](SimCall &call) {
    // Argument 0 is never read. The product code is checked as a whole number and then sent as its
    // decimal text, for example 1234.0 becomes "1234", for comparison with P.CODIGO_PRODUTO.
    const QString codigo = QString::number(idFromDouble(call, 1, "código de produto"));
    const qint64 item = idFromDouble(call, 2, "item de ordem de produção");
    // The piece count is not validated. Worked example: TARA_CAIXA 0.5, TARA_PECA 0.02 and 3
    // pieces give TARA = round(0.5 + 0.06, 3) = 0.56. EMBALAGEM_PRIMARIA grows by 0.02 × 2. With 0
    // pieces, max(?3 - 1, 0) keeps the primary packaging from shrinking. An item without a
    // TARA_PRODUTO row, or whose product code differs, gives no rows.
    const double pecas = call.doubleArg(3);
    const auto rows = call.db.query(
        QStringLiteral(
            "SELECT 1 AS UTILIZA_EMBALAGEM_PLASTICA, T.TARA_PECA AS PESO_EMBALAGEM_PLASTICA,"
            "       T.TARA_CAIXA AS PESO_EMBALAGEM, I.QUANTIDADE_EMBALAGEM, 1 AS EMBALAGEM_INDIVIDUAL,"
            "       1 AS EMBALAGEM_COLETIVA, T.TARA_CAIXA AS TARA_EMBALAGEM_PRG, T.TARA_CAIXA AS TARA_EMBALAGEM,"
            "       round(T.TARA_CAIXA + T.TARA_PECA * ?3, 3) AS TARA_TOTAL, 0 AS DIFERENCA_PESO_EMB,"
            "       0 AS TARA_CARRETILHA, 0 AS TARA_GANCHEIRA,"
            "       round(T.TARA_CAIXA + T.TARA_PECA * ?3, 3) AS TARA,"
            "       round(I.EMBALAGEM_PRIMARIA + T.TARA_PECA * max(?3 - 1, 0), 3) AS EMBALAGEM_PRIMARIA"
            "  FROM ITEM_PRE_PESAGEM I"
            "  JOIN PRODUTO P ON P.SEQUENCIAL_PRODUTO = I.SEQUENCIAL_PRODUTO"
            "  JOIN TARA_PRODUTO T ON T.SEQUENCIAL_PRODUTO = I.SEQUENCIAL_PRODUTO"
            " WHERE I.ID_ITEM_TABELA_PCP = ?1 AND P.CODIGO_PRODUTO = ?2"),
        {item, codigo, pecas});
    return SimDataSets::answer(QStringLiteral("Tara"), rows);
});

// Pre-labels of pre-weighing and of the sample collection (not reversed). PreEtiquetaID 0: every
// pre-label of the product on the order, newest first (the caller picks the row it means);
// otherwise that pre-label, narrowed by product and order when given. DataProducao "dd/mm/yyyy" narrows to lots of that production day; empty, or
// the starting screen's 01/01/1889, means any day.
const SimMethod getPreEtiqueta("TProducao.GetPreEtiqueta", 4, [](SimCall &call) {
    // Each of the three ids may be 0. The matching `?n = 0 OR` test then drops that filter.
    const qint64 id = idFromDouble(call, 0, "código de pré etiqueta");
    const qint64 produto = idFromDouble(call, 1, "código de produto");
    const qint64 ordem = idFromDouble(call, 2, "código de ordem de produção");
    const QString dataTexto = call.arg(3).trimmed();
    // Blank text skips dateArg entirely and leaves an invalid QDate, so an empty field means any
    // day.
    const QDate data = dataTexto.isEmpty() ? QDate() : call.dateArg(3);
    // A null QVariant makes `?4 IS NULL` true, so no day filter applies. Otherwise the day offset
    // must equal the lot's DIA_LOTE. A label without a lot has a NULL DIA_LOTE through the LEFT
    // JOIN, so it drops out once a day is given.
    const QVariant dia = data.isValid() && data.year() > 1900 ? QVariant(SimClock::today().daysTo(data)) : QVariant();
    return preEtiquetaAnswer(
        call.db,
        QStringLiteral(" WHERE E.ESTORNADA = 0 AND (?1 = 0 OR E.ID_PRE_ETIQUETA = ?1)"
                       "   AND (?2 = 0 OR E.SEQUENCIAL_PRODUTO = ?2) AND (?3 = 0 OR E.ID_TABELA_PCP = ?3)"
                       "   AND (?4 IS NULL OR L.DIA_LOTE = ?4)"
                       " ORDER BY E.ID_PRE_ETIQUETA DESC"),
        {id, produto, ordem, dia});
});

// The open lot of the order's product on the production day that still takes `peso`, or a new one.
qint64 loteParaPeso(SimDatabase &db, qint64 ordem, qint64 produto, int dia, double peso)
{
    // The candidate is the newest lot, the highest id, linked to this order and product on that
    // day, whose net weight not yet reversed plus peso fits the maximum. The 0.0005 absorbs
    // rounding to three decimals. With a maximum of 100 and 99.5 already in the lot, 0.5 fits
    // (100.0 ≤ 100.0005) but 0.6 opens a new lot. The list order binds peso to ?3 and the day to
    // ?4.
    const auto open =
        db.query(QStringLiteral("SELECT L.ID_LOTE_SEPARACAO FROM LOTE_SEPARACAO L"
                                "  JOIN LOTE_SEPARACAO_ORDEM O ON O.ID_LOTE_SEPARACAO = L.ID_LOTE_SEPARACAO"
                                " WHERE O.ID_TABELA_PCP = ?1 AND O.SEQUENCIAL_PRODUTO = ?2 AND L.DIA_LOTE = ?4"
                                "   AND (SELECT coalesce(sum(X.PESO_LIQUIDO), 0) FROM PRE_ETIQUETA X"
                                "         WHERE X.ID_LOTE_SEPARACAO = L.ID_LOTE_SEPARACAO AND X.ESTORNADA = 0) + ?3"
                                "       <= L.QTDE_MAXIMA_KG_LOTE + 0.0005"
                                " ORDER BY L.ID_LOTE_SEPARACAO DESC LIMIT 1"),
                 {ordem, produto, peso, dia});
    if (!open.rows.isEmpty())
        return open.rows[0][0].toLongLong();
    // The count covers this order and product on every day, so lot numbers keep rising across
    // days. With two earlier lots, numero is 3 and ETIQUETA_LOTE becomes L<order>-<product>-03.
    const int numero =
        db.query(QStringLiteral(
                     "SELECT count(*) FROM LOTE_SEPARACAO_ORDEM WHERE ID_TABELA_PCP = ?1 AND SEQUENCIAL_PRODUTO = ?2"),
                 {ordem, produto})
            .rows[0][0]
            .toInt() +
        1;
    // New ids continue from the highest existing one, and an empty table starts at 801.
    const qint64 lote = db.query(QStringLiteral("SELECT coalesce(max(ID_LOTE_SEPARACAO), 800) + 1 FROM LOTE_SEPARACAO"))
                            .rows[0][0]
                            .toLongLong();
    // The LEFT JOIN from (SELECT 1) gives at least one row even when the product has no
    // REGRA_LOTE_SEPARACAO. The lot then takes 100.0 kg as its maximum and 5 as its sample
    // interval.
    db.execute(
        QStringLiteral(
            "INSERT INTO LOTE_SEPARACAO (ID_LOTE_SEPARACAO, ETIQUETA_LOTE, DIA_LOTE, QTDE_MAXIMA_KG_LOTE, QTDE_CAIXA_COLETA_LOTE)"
            " SELECT ?1, printf('L%d-%d-%02d', ?2, ?3, ?4), ?5, coalesce(R.QTDE_MAXIMA_KG_LOTE, 100.0),"
            "        coalesce(R.QTDE_CAIXA_COLETA_LOTE, 5)"
            "   FROM (SELECT 1) LEFT JOIN REGRA_LOTE_SEPARACAO R ON R.SEQUENCIAL_PRODUTO = ?3"),
        {lote, ordem, produto, numero, dia});
    // This link row is what the open-lot query joins on and what numero counts. Without it the new
    // lot would never be found again and every label would open another lot.
    db.execute(QStringLiteral("INSERT INTO LOTE_SEPARACAO_ORDEM VALUES (?1, ?2, ?3)"), {lote, ordem, produto});
    return lote;
}

// Argument 0 is never read. Arguments 1 to 3 are line, order and product, 4 to 6 are pieces, net
// weight and tare, 7 is the production day and 8 is the user.
const SimMethod setPreEtiquetaLote("TProducao.SetPreEtiquetaLote", 9, [](SimCall &call) {
    const qint64 linha = idFromDouble(call, 1, "código de linha de produção");
    const qint64 ordem = idFromDouble(call, 2, "código de ordem de produção");
    const qint64 produto = idFromDouble(call, 3, "código de produto");
    const double pecas = call.doubleArg(4);
    const double peso = call.doubleArg(5);
    const double tara = call.doubleArg(6);
    const int dia = int(SimClock::today().daysTo(call.dateArg(7)));
    const QString usuario = call.arg(8);
    // The negated comparisons also refuse NaN, which a plain `<= 0` test would let through.
    if (!(peso > 0) || !(pecas > 0))
        throw SimError(QStringLiteral("Peso e quantidade de peças devem ser maiores que zero."));
    // The product must be an item of the order, and the order must belong to the given line.
    // Otherwise nothing is written.
    const auto item = call.db.query(
        QStringLiteral("SELECT 1 FROM ITEM_PRE_PESAGEM I JOIN ORDEM_PRE_PESAGEM O ON O.ID_TABELA_PCP = I.ID_TABELA_PCP"
                       " WHERE I.ID_TABELA_PCP = ?1 AND I.SEQUENCIAL_PRODUTO = ?2 AND O.ID_LINHA_PRODUCAO = ?3"),
        {ordem, produto, linha});
    if (item.rows.isEmpty())
        throw SimError(QStringLiteral("Produto %1 não pertence à ordem de produção %2.").arg(produto).arg(ordem));

    const qint64 lote = loteParaPeso(call.db, ordem, produto, dia, peso);
    // The next sequence counts reversed labels too, because there is no ESTORNADA filter. A
    // reversed label's number is therefore never handed out again, even though the lot totals
    // leave it out.
    const auto lot = call.db.query(
        QStringLiteral("SELECT coalesce(max(E.SEQUENCIA_ETIQUETA), 0) + 1, L.QTDE_CAIXA_COLETA_LOTE"
                       "  FROM LOTE_SEPARACAO L LEFT JOIN PRE_ETIQUETA E ON E.ID_LOTE_SEPARACAO = L.ID_LOTE_SEPARACAO"
                       " WHERE L.ID_LOTE_SEPARACAO = ?1"),
        {lote});
    const int sequencia = lot.rows[0][0].toInt();
    const int coleta = lot.rows[0][1].toInt();
    // The sample rule is every coleta-th label of the lot. With coleta 5, sequences 5, 10 and 15
    // are samples. With coleta 0 there is never a sample, and the modulo is never evaluated.
    const bool amostra = coleta > 0 && sequencia % coleta == 0;
    // Label ids continue from the highest one, and an empty table starts at 9001.
    const qint64 id = call.db.query(QStringLiteral("SELECT coalesce(max(ID_PRE_ETIQUETA), 9000) + 1 FROM PRE_ETIQUETA"))
                          .rows[0][0]
                          .toLongLong();
    // ?12 fills both AMOSTRA and AMOSTRA_AUTOMATICA. The description is set only for 'S'. It stays
    // NULL otherwise, so DESCRICAO_AMOSTRA later falls back to ''. Because the insert selects from
    // PRODUTO, a product missing there inserts nothing.
    call.db.execute(
        QStringLiteral(
            "INSERT INTO PRE_ETIQUETA (ID_PRE_ETIQUETA, USUARIO_CRIACAO, DATA_CRIACAO, SEQUENCIAL_PRODUTO,"
            "    ID_FAMILIA_RENDIMENTO, ID_LINHA_PRODUCAO, ID_TABELA_PCP, PESO_LIQUIDO, TARA, PECAS, ID_LOTE_SEPARACAO,"
            "    SEQUENCIA_ETIQUETA, AMOSTRA, AMOSTRA_AUTOMATICA, AMOSTRA_DESCRICAO)"
            " SELECT ?1, ?2, ?3, ?4, P.ID_FAMILIA, ?5, ?6, round(?7, 3), round(?8, 3), ?9, ?10, ?11, ?12, ?12,"
            "        CASE ?12 WHEN 'S' THEN 'AMOSTRA AUTOMÁTICA' END"
            "   FROM PRODUTO P WHERE P.SEQUENCIAL_PRODUTO = ?4"),
        {id, usuario, SimClock::now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), produto, linha, ordem, peso,
         tara, pecas, lote, sequencia, amostra ? QStringLiteral("S") : QStringLiteral("N")});
    // The answer re-reads the label through the shared query, so the lot totals already include
    // the new label's weight and sequence.
    return preEtiquetaAnswer(call.db, QStringLiteral(" WHERE E.ID_PRE_ETIQUETA = ?1"), {id});
});

const SimMethod estornaPreEtiqueta("TProducao.estornaPreEtiqueta", 1, [](SimCall &call) {
    const qint64 id = idFromDouble(call, 0, "código de pré etiqueta");
    // `ESTORNADA = 0` makes a second reversal change no rows and raise the error. Once reversed,
    // the label's weight no longer counts in loteParaPeso, so its lot can take that weight again.
    if (call.db.execute(
            QStringLiteral("UPDATE PRE_ETIQUETA SET ESTORNADA = 1 WHERE ID_PRE_ETIQUETA = ?1 AND ESTORNADA = 0"),
            {id}) == 0)
        throw SimError(QStringLiteral("Pré etiqueta %1 não encontrada ou já estornada.").arg(id));
    return QJsonArray{};
});

// Once per pre-label, and only for users allowed to print second copies.
const SimMethod setPreEtiquetaSegundaVia("TProducao.SetPreEtiquetaSegundaVia", 2, [](SimCall &call) {
    const qint64 id = idFromDouble(call, 0, "código de pré etiqueta");
    // The login is upper-cased before it is looked up. It must both have PERMITE_IMPRESSAO_2_VIA =
    // 1 and match the calling user, case-insensitively, so no one can record a copy in another
    // user's name.
    const QString usuario = call.arg(1).toUpper();
    const auto permitido = call.db.query(
        QStringLiteral("SELECT 1 FROM PERMISSAO_EXPEDICAO WHERE LOGIN = ?1 AND PERMITE_IMPRESSAO_2_VIA = 1"),
        {usuario});
    if (permitido.rows.isEmpty() || usuario != call.user.toUpper())
        throw SimError(QStringLiteral("Usuário %1 não tem permissão para imprimir segunda via.").arg(usuario));
    // A reversed label counts as not found here.
    const auto atual = call.db.query(
        QStringLiteral("SELECT SEGUNDA_VIA_USUARIO FROM PRE_ETIQUETA WHERE ID_PRE_ETIQUETA = ?1 AND ESTORNADA = 0"),
        {id});
    if (atual.rows.isEmpty())
        throw SimError(QStringLiteral("Pré Etiqueta não localizada."));
    // A NULL or empty SEGUNDA_VIA_USUARIO means no copy has been recorded yet. Any other value
    // refuses the call.
    if (!atual.rows[0][0].isNull() && !atual.rows[0][0].toString().isEmpty())
        throw SimError(QStringLiteral("Etiqueta já foi impressa uma segunda via."));
    call.db.execute(
        QStringLiteral(
            "UPDATE PRE_ETIQUETA SET SEGUNDA_VIA_USUARIO = ?2, SEGUNDA_VIA_DATA = ?3 WHERE ID_PRE_ETIQUETA = ?1"),
        {id, usuario, SimClock::now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))});
    return preEtiquetaAnswer(call.db, QStringLiteral(" WHERE E.ID_PRE_ETIQUETA = ?1"), {id});
});

// Unlike GetPreEtiqueta, a 0 here is not a wildcard. It is compared literally, so it matches no
// order or product.
const SimMethod getPreEtiquetaOP("TProducao.GetPreEtiquetaOP", 2, [](SimCall &call) {
    const qint64 ordem = idFromDouble(call, 0, "código de ordem de produção");
    const qint64 produto = idFromDouble(call, 1, "código de produto");
    const auto rows = call.db.query(
        QString::fromLatin1(kPreEtiqueta).replace(QLatin1String(kCamposSegundaVia), QLatin1String(kUltimaDoLote)) +
            QStringLiteral(" WHERE E.ID_TABELA_PCP = ?1 AND E.SEQUENCIAL_PRODUTO = ?2 AND E.ESTORNADA = 0"
                           " ORDER BY E.ID_PRE_ETIQUETA DESC"),
        {ordem, produto});
    return SimDataSets::answer(QStringLiteral("PreEtiquetaOP"), rows, preEtiquetaShape());
});

// The login is upper-cased in SQL, the same way SetPreEtiquetaSegundaVia upper-cases it before its
// lookup. An unknown login gives the dataset with no row.
const SimMethod getPermissoes("TExpedicao.getPermissoes", 1, [](SimCall &call) {
    const auto rows = call.db.query(
        QStringLiteral("SELECT PERMITE_ENCERRAR_ROMANEIO_EXP, ENCERRAR_ITEM_EXPEDICAO, PERMITE_ESTORNO_EXPEDICAO,"
                       "       PERMITE_INF_QTDE_PALLET_ROMAN, PERMITE_INF_QTDE_GANCHOS_ROMAN, PERMITE_IMPRESSAO_2_VIA"
                       "  FROM PERMISSAO_EXPEDICAO WHERE LOGIN = upper(?1)"),
        {call.arg(0)});
    return SimDataSets::answer(QStringLiteral("Permissoes"), rows);
});
} // namespace
