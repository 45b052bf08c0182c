/*
 * Data behind the production entry screen: it loads the programmed inputs for the working line,
 * process and date, opens one order's summary and movements, and records or reverses one label at
 * a time. Local SQL queries over the in-memory tables give the summary, the labels read and the
 * reversal lookup. A label read appends a movement row and posts it, and a reversal deletes one;
 * the table's AfterPost and AfterDelete hooks send the change at once, using the Envio that the
 * caller stored in m_envio just before. Every write is noted in a journal before it is sent.
 * ResolverPendentes checks unsettled notes against the server's movements before any new write.
 * CarregarProgramacao must run before AbrirProgramacao, and AbrirProgramacao before labels are
 * read or reversed.
 */
#include "screens/entradaproducao/EntradaProducaoDados.h"

#include "platform/data/Exceptions.h"
#include "production/ParamGlobal.h"
#include "server/ClientModule.h"
#include "util/DataHoraTerminal.h"
#include "util/FormatFloat.h"

#include <QDateTime>
#include <QJsonObject>

namespace {
// Flags for the movement id: it goes into the update and where clauses and identifies the row when
// changes are applied, which is how a reversal finds the row to delete.
const TProviderFlags kKey = pfInUpdate | pfInWhere | pfInKey;
// Origin passed to DeclaraGravado for each movement field that is written back.
const char *const kOrigem = "PESAGEM_DESOSSA";
// Name under which each include or reversal is noted in the write journal before it is sent.
const char *const kEscrita = "ApplyChanges tMovimentoEntrada";

// The row numbers that SelecionarProgramacao and AbrirProgramacao take count rows in this query's
// order.
const char *const kSqlListaProgramacao = "select * from tprogramacaoentrada order by id_tabela_pcp, codigo_produto";

// Per product of the order: the programmed quantity against the labels recorded.
// The piece counts are joined as plain numbers (no thousands separator, like the count).
// The order's movements are counted and weighed once and joined to each of its
// programming rows (summing them per group keeps the meaning of joining every
// movement row, without sorting thousands of joined rows).
const char *const kSqlEntradaProducao =
    "select t.id_tabela_pcp as id_tabela_pcp::string,"
    "       t.id_ordem_producao as id_ordem_producao::string,"
    "       t.codigo_produto as codigo_produto::string,"
    "       t.descricao_produto as descricao_produto::string,"
    "       t.quantidade as quantidade::double,"
    "       t.qtde_registrada || '/' || formatfloat('0.###', t.quantidade) || ' >> ' ||"
    "         formatfloat('0.###', t.quantidade - t.qtde_registrada) as progresso_pecas::string,"
    "       t.qtde_registrada as quantidade_registrada::double,"
    "       formatfloat('#,##0.000', nvl(t.ps_registrado, 0)) || ' Kg' as peso_registrado::string,"
    "       t.sequencial_produto as sequencial_produto::integer"
    "  from (select tp.id_tabela_pcp, tp.id_ordem_producao, tp.codigo_produto, tp.descricao_produto,"
    "               tp.quantidade, tp.sequencial_produto,"
    "               nvl(sum(tm.qtde), 0) as qtde_registrada,"
    "               sum(tm.peso) as ps_registrado"
    "          from tprogramacaoentrada tp"
    "          left outer join (select id_ordem_producao, count(id_pesagem_desossa) as qtde, sum(peso) as peso"
    "                             from tmovimentoentrada"
    "                            where id_ordem_producao = :id_ordem_producao"
    "                            group by id_ordem_producao) tm on tm.id_ordem_producao = tp.id_ordem_producao"
    "         where tp.id_ordem_producao = :id_ordem_producao"
    "         group by tp.id_tabela_pcp, tp.id_ordem_producao, tp.codigo_produto, tp.descricao_produto,"
    "                  tp.quantidade, tp.sequencial_produto) t";

// Labels recorded for one order, oldest movement id first; declareQueries adds the peso_tela
// display column.
const char *const kSqlEtiquetasLidas = "select codigo_produto || '-' || nome_produto as PRODUTO,"
                                       "       etiqueta_rastreabilidade as NUMERO_CAIXA,"
                                       "       data_producao, peso, 'kg' as UNIDADE"
                                       "  from tmovimentoentrada"
                                       " where id_ordem_producao = :id_ordem_producao"
                                       " order by id_pesagem_desossa";

// The filter is on a movement column, so a label with no movement returns no row, and a label
// returns one row for each programming row of its order.
const char *const kSqlMovimentoEstorno =
    "select tp.codigo_produto || '-' || tp.descricao_produto as descricao_produto,"
    "       tm.etiqueta_rastreabilidade, tm.peso, tm.data_movimento"
    "  from tprogramacaoentrada tp"
    "  left outer join tmovimentoentrada tm on tm.id_ordem_producao = tp.id_ordem_producao"
    " where tm.etiqueta_rastreabilidade = :codBar";
} // namespace

// A zero or negative programmed quantity shows 0 rather than dividing; for example 3 registered of
// 12 gives 25 with one decimal, followed by " %".
QString EntradaProducaoTexto::ProgressoPercentual(double registrada, double quantidade)
{
    const double percentual = quantidade > 0 ? registrada / quantidade * 100.0 : 0.0;
    return FormatFloat(QStringLiteral("#,#0.0"), percentual) + QStringLiteral(" %");
}

// Weight for the screen: two decimals with the format's thousands grouping, followed by " Kg".
QString EntradaProducaoTexto::PesoTela(double peso)
{
    return FormatFloat(QStringLiteral("#,##0.00"), peso) + QStringLiteral(" Kg");
}

// For example 3 registered of 12 gives "3/12 >> 9", the same text as the summary query's
// progresso_pecas, so rows changed locally look like rows read.
QString EntradaProducaoTexto::ProgressoPecas(double registrada, double quantidade)
{
    // As the summary query joins them: plain numbers, no thousands separator.
    const QString formato = QStringLiteral("0.###");
    return FormatFloat(formato, registrada) + QLatin1Char('/') + FormatFloat(formato, quantidade) +
        QStringLiteral(" >> ") + FormatFloat(formato, quantidade - registrada);
}

// Three decimals, like peso_registrado in the summary query, so locally adjusted rows keep the
// same shape.
QString EntradaProducaoTexto::PesoRegistrado(double peso)
{
    return FormatFloat(QStringLiteral("#,##0.000"), peso) + QStringLiteral(" Kg");
}

// The tables get their fields first and are then registered with the local SQL engine, so the
// queries can read them by the names the SQL uses.
TEntradaProducaoDados::TEntradaProducaoDados(TParamGlobal *param, TClientModuleProducao *cliente)
    : TDadosTela(param, cliente)
{
    declareTables();
    declareQueries();
    for (TFDMemTable *table : {&tProgramacaoEntrada, &tMovimentoEntrada, &tEtiquetaProduto, &tLinhaProducao})
        FDLocalSQL.AddDataSet(*table);
}

TEntradaProducaoDados::~TEntradaProducaoDados()
{
    // Queries go before the views of the tables they read.
    lqListaProgramacaoEntrada.Close();
    lqEntradaProducao.Close();
    lqEtiquetasLidas.Close();
    lqMovimentoEstorno.Close();
}

// Gives the summary query text exactly as the queries use it.
QString TEntradaProducaoDados::SqlEntradaProducao() { return QString::fromLatin1(kSqlEntradaProducao); }

// Field layouts of the four in-memory tables; their names and types are what the server loads and
// the local queries read.
void TEntradaProducaoDados::declareTables()
{
    TFDMemTable &p = tProgramacaoEntrada;
    p.AddField(QStringLiteral("ID_TABELA_PCP"), ftFloat);
    p.AddField(QStringLiteral("DESCRICAO_TABELA_PCP"), ftWideString, 100);
    // Each programming row must carry its order, which selecionada and every order-keyed query
    // read.
    p.AddField(QStringLiteral("ID_ORDEM_PRODUCAO"), ftFloat).SetRequired(true);
    p.AddField(QStringLiteral("CODIGO_EMPRESA"), ftFloat);
    p.AddField(QStringLiteral("DATA"), ftDateTime);
    p.AddField(QStringLiteral("DATA_ABATE"), ftDateTime);
    p.AddField(QStringLiteral("ID_FAMILIA"), ftFloat);
    p.AddField(QStringLiteral("DESC_FAMILIA"), ftWideString, 30);
    p.AddField(QStringLiteral("CODIGO_PRODUTO"), ftWideString, 10);
    p.AddField(QStringLiteral("DESCRICAO_PRODUTO"), ftWideString, 60);
    p.AddField(QStringLiteral("SEQUENCIAL_PRODUTO"), ftFloat);
    p.AddField(QStringLiteral("QUANTIDADE"), ftFloat);
    p.AddField(QStringLiteral("SITUACAO"), ftWideString, 1);
    p.AddField(QStringLiteral("PLACA"), ftWideString, 20);
    p.AddField(QStringLiteral("CODIGO_UNIDADE_MEDIDA"), ftWideString, 3);
    p.AddField(QStringLiteral("OBSERVACAO_ORDEM_PRODUCAO"), ftWideString, 512);
    p.AddField(QStringLiteral("D_SITUACAO_TABELA_PCP"), ftWideString, 30);
    p.AddField(QStringLiteral("SITUACAO_HISTORICO"), ftWideString, 1);
    p.AddField(QStringLiteral("OPERACAO"), ftWideString, 1);
    p.AddField(QStringLiteral("NUMERO_LOTE"), ftFloat);
    p.AddField(QStringLiteral("DESCRICAO_LOTE"), ftWideString, 100);
    p.AddField(QStringLiteral("ID_PARAMETRO_LOTE"), ftFloat);
    p.AddField(QStringLiteral("ORIGEM"), ftWideString, 1);
    p.AddField(QStringLiteral("FORMA_MOVIMENTACAO"), ftWideString, 1);
    p.AddField(QStringLiteral("PRIORIDADE"), ftFloat);
    p.AddField(QStringLiteral("PESO_CONSUMIDO"), ftFloat);
    p.AddField(QStringLiteral("QUANTIDADE_PECAS"), ftFloat);
    p.AddField(QStringLiteral("SITUACAO_TABELA_PCP"), ftWideString, 30);
    p.AddField(QStringLiteral("SITUACAO_OP"), ftWideString, 30);
    p.AddField(QStringLiteral("PROGRESSO_PECAS"), ftWideString, 133);
    p.AddField(QStringLiteral("PROGRESSO_PERCENTUAL"), ftWideString, 41);
    p.AddField(QStringLiteral("STATUS_OP"), ftWideString, 10);

    TFDMemTable &m = tMovimentoEntrada;
    // Every movement field sent back goes through DeclaraGravado with the same origin; size stays
    // 0 for non-text types.
    auto stored = [&m](const char *name, TFieldType type, int size = 0) -> TField & {
        return DeclaraGravado(m, QString::fromLatin1(kOrigem), QString::fromLatin1(name), type, size);
    };
    // Key of the delete: null on rows appended during this visit until the server's movements are
    // read again, which estornar handles.
    stored("ID_PESAGEM_DESOSSA", ftFloat).SetProviderFlags(kKey);
    stored("ID_ORDEM_PRODUCAO", ftFloat);
    stored("NUMERO", ftFMTBcd).SetPrecision(4, 0);
    stored("PESO", ftFMTBcd).SetPrecision(8, 3);
    stored("USUARIO", ftWideString, 30);
    stored("SEQUENCIAL_PRODUTO", ftFloat);
    stored("ID_PARAMETRO_LOTE", ftFloat);
    stored("DATA_MOVIMENTO", ftDateTime);
    stored("FORMA_ENTRADA", ftWideString, 1);
    stored("ID_ENDERECO_ALMOXARIFADO", ftFloat);
    stored("ID_LOTE_ENTRADA", ftFloat);
    stored("ETIQUETA_RASTREABILIDADE", ftWideString, 40);
    stored("TARA_GANCHEIRA", ftFMTBcd).SetPrecision(6, 3);
    stored("TARA_CARRETILHA", ftFMTBcd).SetPrecision(6, 3);
    stored("TARA_GANCHEIRA_PRODUTO", ftFMTBcd).SetPrecision(6, 3);
    stored("NOME_TERMINAL", ftWideString, 40);
    // Shown only: filled by the server, never written back.
    m.AddField(QStringLiteral("CODIGO_PRODUTO"), ftWideString, 10).SetProviderFlags(0);
    m.AddField(QStringLiteral("NOME_PRODUTO"), ftWideString, 60).SetProviderFlags(0);
    m.AddField(QStringLiteral("DATA_PRODUCAO"), ftDateTime).SetProviderFlags(0);
    // Made the active index, so the movement rows are kept in the order this index defines.
    m.AddIndex(QStringLiteral("idxDataMovimentoDESC"), QStringLiteral("DATA_MOVIMENTO"),
               QStringLiteral("DATA_MOVIMENTO"));
    m.SetIndexName(QStringLiteral("idxDataMovimentoDESC"));
    // Cached updates: Post and Delete change only the local copy; enviarMovimentos sends them with
    // ApplyChanges and drops them with CancelUpdates when the send fails.
    m.SetCachedUpdates(true);
    // These hooks make each Post and Delete send at once, so the caller must fill m_envio before
    // posting or deleting.
    m.AfterPost = [this](TFDMemTable &table) { tMovimentoEntradaAfterPost(table); };
    m.AfterDelete = [this](TFDMemTable &table) { tMovimentoEntradaAfterDelete(table); };

    TFDMemTable &e = tEtiquetaProduto;
    e.AddField(QStringLiteral("NUMERO_CAIXA"), ftWideString, 20);
    // A label row without its entry lot is refused at load; appendMovimento copies this lot into
    // the movement.
    e.AddField(QStringLiteral("ID_LOTE_ENTRADA"), ftFloat).SetRequired(true);
    e.AddField(QStringLiteral("DESCRICAO_PRODUTO"), ftWideString, 261);
    e.AddField(QStringLiteral("CODIGO_PRODUTO"), ftWideString, 10);
    e.AddField(QStringLiteral("SEQUENCIAL_PRODUTO"), ftFloat);
    e.AddField(QStringLiteral("DATA_PRODUCAO"), ftDateTime);
    e.AddField(QStringLiteral("PESO"), ftFMTBcd).SetPrecision(12, 3);
    e.AddField(QStringLiteral("ID_PARAMETRO_LOTE"), ftFloat);
    e.AddField(QStringLiteral("ID_ENDERECO_ALMOXARIFADO"), ftFloat);

    // Read only by ImprimirEtiquetaOP, to check the working line and get its label layout.
    TFDMemTable &l = tLinhaProducao;
    l.AddField(QStringLiteral("ID_LINHA_PRODUCAO"), ftFloat).SetRequired(true);
    l.AddField(QStringLiteral("DESCRICAO"), ftWideString, 30);
    l.AddField(QStringLiteral("CODIGO_EMPRESA"), ftFloat);
    l.AddField(QStringLiteral("LOCALIZA_OP_SAID_PROD_CODBARRA"), ftFloat);
    l.AddField(QStringLiteral("ID_LAYOUT_ETQ_ENTRADA_DESOSSA"), ftFloat);
}

// Sets the SQL of the four local queries and the display columns computed on each row fetch.
void TEntradaProducaoDados::declareQueries()
{
    lqListaProgramacaoEntrada.SetSQL(QString::fromLatin1(kSqlListaProgramacao));

    lqEntradaProducao.SetSQL(QString::fromLatin1(kSqlEntradaProducao));
    // Computed per row from quantidade_registrada and quantidade, so the percentage follows the
    // new values when ajustarResumo edits a row.
    lqEntradaProducao.Table().AddCalcField(QStringLiteral("progresso_percentual"), ftWideString, 100);
    lqEntradaProducao.Table().OnCalcFields = [](TFDMemTable &t) {
        const TField &registrada = t.FieldByName(u"quantidade_registrada");
        const TField &quantidade = t.FieldByName(u"quantidade");
        t.FieldByName(u"progresso_percentual")
            .SetAsString(EntradaProducaoTexto::ProgressoPercentual(registrada.AsFloat(), quantidade.AsFloat()));
    };

    lqEtiquetasLidas.SetSQL(QString::fromLatin1(kSqlEtiquetasLidas));
    // Display weight for the list of labels read, computed from the numeric peso of each row.
    lqEtiquetasLidas.Table().AddCalcField(QStringLiteral("peso_tela"), ftWideString, 25);
    lqEtiquetasLidas.Table().OnCalcFields = [](TFDMemTable &t) {
        t.FieldByName(u"peso_tela").SetAsString(EntradaProducaoTexto::PesoTela(t.FieldByName(u"peso").AsFloat()));
    };

    lqMovimentoEstorno.SetSQL(QString::fromLatin1(kSqlMovimentoEstorno));
    // Same display weight for the reversal lookup, under an upper-case name.
    lqMovimentoEstorno.Table().AddCalcField(QStringLiteral("PESO_TELA"), ftWideString, 20);
    lqMovimentoEstorno.Table().OnCalcFields = [](TFDMemTable &t) {
        t.FieldByName(u"PESO_TELA").SetAsString(EntradaProducaoTexto::PesoTela(t.FieldByName(u"peso").AsFloat()));
    };
}

// Value of one field on the current row of the programming list. Throws when the list is closed or
// empty, so every caller that needs the order or company fails with the same message.
QVariant TEntradaProducaoDados::selecionada(const char *field) const
{
    if (!lqListaProgramacaoEntrada.Active() || lqListaProgramacaoEntrada.Table().IsEmpty())
        throw Exception(QStringLiteral("Nenhuma programação de entrada selecionada."));
    return lqListaProgramacaoEntrada.FieldByName(QString::fromLatin1(field)).Value();
}

// The flag is false while the load runs, so it stays false when LoadTable throws.
void TEntradaProducaoDados::CarregarProgramacao()
{
    m_programacaoCarregada = false;
    TProducaoClient *producao = Cliente().ProducaoClient();
    Cliente().LoadTable(tProgramacaoEntrada,
                        producao->GetProgramacaoEntrada(IdTexto(Param().IDLinhaProducao), IdTexto(Param().IDProcesso),
                                                        DataHoraTerminal::Data(Param().DataProgramacao)));
    m_programacaoCarregada = true;
    // Reopened so the list query reads the newly loaded table.
    lqListaProgramacaoEntrada.Close();
    lqListaProgramacaoEntrada.Open();
    // A write left out by a lost answer, or by a terminal that stopped meanwhile, is settled
    // before the operator starts anything on the screen.
    ResolverPendentes();
}

// True only when the summary is open and the list has a row; ResolverPendentes rereads the order
// only in that case.
bool TEntradaProducaoDados::ordemAberta() const
{
    return lqEntradaProducao.Active() && lqListaProgramacaoEntrada.Active() &&
        !lqListaProgramacaoEntrada.Table().IsEmpty();
}

// Row numbers start at 1, as in the loops over RecordCount in this file.
void TEntradaProducaoDados::SelecionarProgramacao(int recNo) { lqListaProgramacaoEntrada.Table().SetRecNo(recNo); }

// Clears the labels of the visit, so "last label" reversal only sees labels written since this
// order was opened; m_ultimaGravada is not cleared here.
void TEntradaProducaoDados::AbrirProgramacao(int recNo)
{
    SelecionarProgramacao(recNo);
    m_gravadasNaVisita.clear();
    ConsultaEntradaProducao();
}

// Replaces tMovimentoEntrada with the server's movements for the selected order, which drops any
// rows still held in the cache.
void TEntradaProducaoDados::carregarMovimentos()
{
    const QString ordem = IdTexto(selecionada("ID_ORDEM_PRODUCAO").toDouble());
    Cliente().LoadTable(tMovimentoEntrada, Cliente().ProducaoClient()->GetMovimentoEntrada(ordem));
}

// Reruns the summary for the selected order and recomputes m_pesoResumo from the loaded movements
// of that order; for example movements of 10.5 and 12.25 give 22.75.
void TEntradaProducaoDados::reabrirResumo()
{
    const double ordem = selecionada("ID_ORDEM_PRODUCAO").toDouble();
    lqEntradaProducao.Close();
    lqEntradaProducao.SetParam(QStringLiteral("id_ordem_producao"), ordem);
    lqEntradaProducao.Open();
    // The weight as a number, for the summary to follow each label without a reload.
    m_pesoResumo = 0;
    const int ordemCampo = tMovimentoEntrada.FieldByName(u"ID_ORDEM_PRODUCAO").Index();
    const int pesoCampo = tMovimentoEntrada.FieldByName(u"PESO").Index();
    // Values are read by row number, so the movement table's cursor does not move.
    for (int recNo = 1; recNo <= tMovimentoEntrada.RecordCount(); ++recNo) {
        if (tMovimentoEntrada.RecordValue(recNo, ordemCampo).toDouble() == ordem)
            m_pesoResumo += tMovimentoEntrada.RecordValue(recNo, pesoCampo).toDouble();
    }
}

// Applies a change of pieces and weight to every summary row, because the query joins the order's
// totals to each programming row. For example a row at 3 of 12 with pecas 1 becomes 4, "4/12 >>
// 8"; the weight text shows m_pesoResumo after adding peso.
void TEntradaProducaoDados::ajustarResumo(int pecas, double peso)
{
    // What was just sent and accepted, counted into the summary as it stands: the order's
    // other movements are not read again for one label.
    m_pesoResumo += peso;
    TFDMemTable &resumo = lqEntradaProducao.Table();
    const int registradaCampo = resumo.FieldByName(u"quantidade_registrada").Index();
    const int quantidadeCampo = resumo.FieldByName(u"quantidade").Index();
    for (int recNo = 1; recNo <= resumo.RecordCount(); ++recNo) {
        // Edit and Post act on the current row, so the cursor is moved to each row first.
        resumo.SetRecNo(recNo);
        const double registrada = resumo.RecordValue(recNo, registradaCampo).toDouble() + pecas;
        const double quantidade = resumo.RecordValue(recNo, quantidadeCampo).toDouble();
        resumo.Edit();
        resumo.FieldByName(u"quantidade_registrada").SetAsFloat(registrada);
        resumo.FieldByName(u"progresso_pecas")
            .SetAsString(EntradaProducaoTexto::ProgressoPecas(registrada, quantidade));
        resumo.FieldByName(u"peso_registrado").SetAsString(EntradaProducaoTexto::PesoRegistrado(m_pesoResumo));
        resumo.Post();
    }
    // Leaves the summary on its first row, which is the row whose sequencial_produto
    // AdicionarEtiqueta compares.
    resumo.First();
}

// Movements are loaded first: the summary SQL and the weight sum in reabrirResumo both read
// tMovimentoEntrada.
void TEntradaProducaoDados::ConsultaEntradaProducao()
{
    carregarMovimentos();
    reabrirResumo();
}

// Selects the first list row whose product code equals the label's, skipping null codes, and
// rereads the order for it; throws with the label's product description when no row matches.
void TEntradaProducaoDados::trocarProduto()
{
    const QString codigo = TextoAtual(tEtiquetaProduto, u"CODIGO_PRODUTO");
    TFDMemTable &lista = lqListaProgramacaoEntrada.Table();
    const TField &codigoLista = lista.FieldByName(u"codigo_produto");
    for (int recNo = 1; recNo <= lista.RecordCount(); ++recNo) {
        if (!lista.RecordValue(recNo, codigoLista.Index()).isNull() &&
            lista.RecordValue(recNo, codigoLista.Index()).toString() == codigo) {
            lista.SetRecNo(recNo);
            ConsultaEntradaProducao();
            return;
        }
    }
    throw Exception(QStringLiteral("Atenção! Produto ") + TextoAtual(tEtiquetaProduto, u"DESCRICAO_PRODUTO") +
                    QStringLiteral(" não informando como Matéria-Prima nesta Ordem de Produção !"));
}

// Settles pending writes first, so a notice from an earlier lost answer stops this read before
// anything new is sent.
void TEntradaProducaoDados::AdicionarEtiqueta(const QString &codBar)
{
    ResolverPendentes();
    TProducaoClient *producao = Cliente().ProducaoClient();
    Cliente().LoadTable(tEtiquetaProduto, producao->GetEtiquetaProduto(codBar));

    // Compares the current summary row's sequence with the label's; on a difference the
    // programming row is changed by product code.
    if (lqEntradaProducao.FieldByName(u"sequencial_produto").AsInteger() !=
        tEtiquetaProduto.FieldByName(u"SEQUENCIAL_PRODUTO").AsInteger())
        trocarProduto();

    const TField &registrada = lqEntradaProducao.FieldByName(u"quantidade_registrada");
    const TField &quantidade = lqEntradaProducao.FieldByName(u"quantidade");
    // Refuses when either value is null or nothing is left: 12 of 12 is refused, 11 of 12 is
    // accepted.
    if (registrada.IsNull() || quantidade.IsNull() || !(registrada.AsFloat() < quantidade.AsFloat()))
        throw Exception(QStringLiteral("Atenção! Quantidade Programada atingida para este produto!"));

    // Server-side check on the company of the programming row, the label's entry lot and the
    // order, called before the row is appended.
    producao->validarExigenciaExportacaoQuartos(IdTexto(selecionada("CODIGO_EMPRESA").toDouble()),
                                                IdTexto(tEtiquetaProduto.FieldByName(u"ID_LOTE_ENTRADA").AsFloat()),
                                                IdTexto(selecionada("ID_ORDEM_PRODUCAO").toDouble()));

    // Everything that can fail is read before the row is appended, so no
    // half-filled movement is ever left behind to be sent.
    const QDateTime dataMovimento = StrToDateTime(Cliente().TalvessaClient()->GetTimeStamp());
    appendMovimento(dataMovimento);
    const TFDMemTable &e = tEtiquetaProduto;
    // Filled after the append and before the Post, so the AfterPost hook finds what to note and,
    // on a lost answer, what to check.
    m_envio = Envio{true,
                    TEtiquetaGravada{TextoAtual(e, u"NUMERO_CAIXA"), TextoAtual(e, u"DESCRICAO_PRODUTO"),
                                     ValorAtual(e, u"DATA_PRODUCAO").toDateTime(), e.FieldByName(u"PESO").AsFloat(),
                                     tMovimentoEntrada.FieldByName(u"ID_ORDEM_PRODUCAO").AsFloat()}};
    tMovimentoEntrada.Post(); // sends at once (tMovimentoEntradaAfterPost)
}

// Fills a new movement from the current label and the current summary and programming rows; the
// label's lot parameter is used when positive, otherwise the programming row's.
void TEntradaProducaoDados::appendMovimento(const QDateTime &dataMovimento)
{
    const TFDMemTable &e = tEtiquetaProduto;
    const double parametroEtiqueta = e.FieldByName(u"ID_PARAMETRO_LOTE").AsFloat();
    const QVariant parametroLote =
        parametroEtiqueta > 0 ? QVariant(parametroEtiqueta) : selecionada("ID_PARAMETRO_LOTE");
    // The summary gives the order id as text; it is stored as an integer.
    const QVariant ordem = lqEntradaProducao.FieldByName(u"id_ordem_producao").AsString().toLongLong();
    // One more than the number of summary rows; with a summary of one product this is 2.
    const int numero = lqEntradaProducao.Table().RecordCount() + 1;

    TFDMemTable &m = tMovimentoEntrada;
    m.Append();
    // Any failed assignment cancels the appended row before rethrowing, so the cached table holds
    // no half-filled row.
    try {
        m.FieldByName(u"ID_ORDEM_PRODUCAO").SetValue(ordem);
        m.FieldByName(u"NUMERO").SetAsInteger(numero);
        m.FieldByName(u"PESO").SetValue(e.FieldByName(u"PESO").Value());
        m.FieldByName(u"USUARIO").SetAsString(Param().Usuario);
        m.FieldByName(u"SEQUENCIAL_PRODUTO").SetValue(e.FieldByName(u"SEQUENCIAL_PRODUTO").Value());
        m.FieldByName(u"ID_PARAMETRO_LOTE").SetValue(parametroLote);
        m.FieldByName(u"DATA_MOVIMENTO").SetAsDateTime(dataMovimento);
        m.FieldByName(u"FORMA_ENTRADA").SetAsString(QStringLiteral("L"));
        m.FieldByName(u"ID_ENDERECO_ALMOXARIFADO").SetValue(e.FieldByName(u"ID_ENDERECO_ALMOXARIFADO").Value());
        m.FieldByName(u"ID_LOTE_ENTRADA").SetAsInteger(e.FieldByName(u"ID_LOTE_ENTRADA").AsLargeInt());
        m.FieldByName(u"ETIQUETA_RASTREABILIDADE").SetAsString(TextoAtual(e, u"NUMERO_CAIXA"));
        // Terminal name: a fixed prefix followed by the user name.
        m.FieldByName(u"NOME_TERMINAL").SetAsString(QStringLiteral("Corvinatelmux-") + Param().Usuario);
    } catch (...) {
        m.Cancel();
        throw;
    }
}

// Every Post of a movement sends it.
void TEntradaProducaoDados::tMovimentoEntradaAfterPost(TFDMemTable &) { enviarMovimentos(); }

// Every Delete of a movement sends the removal.
void TEntradaProducaoDados::tMovimentoEntradaAfterDelete(TFDMemTable &) { enviarMovimentos(); }

// Takes and clears m_envio before sending, so the same Envio is never used for two sends, even
// when this one fails. Throws when no Envio was set. The write is noted with the action, order,
// label, product, ISO production date and weight, then ApplyChanges runs under that note.
void TEntradaProducaoDados::enviarMovimentos()
{
    if (!m_envio)
        throw Exception(QStringLiteral("Movimento enviado sem etiqueta."));
    const Envio envio = *std::exchange(m_envio, std::nullopt);
    const TEtiquetaGravada &g = envio.etiqueta;
    const qint64 nota = AnotaEscrita(
        QString::fromLatin1(kEscrita),
        QJsonObject{{QStringLiteral("acao"), envio.inclusao ? QStringLiteral("inclusao") : QStringLiteral("estorno")},
                    {QStringLiteral("ordem"), g.ordem},
                    {QStringLiteral("etiqueta"), g.etiqueta},
                    {QStringLiteral("produto"), g.produto},
                    {QStringLiteral("producao"), g.producao.toString(Qt::ISODate)},
                    {QStringLiteral("peso"), g.peso}});
    try {
        Diario().Run(nota, [this] { Cliente().ApplyChanges(tMovimentoEntrada); });
    } catch (const EResultadoIncerto &) {
        // The server may or may not hold the change: it tells, before anything else is sent.
        tMovimentoEntrada.CancelUpdates();
        ResolverPendentes();
        throw; // nothing was left to settle
    } catch (...) {
        // The operator is told; the change goes with the message, never with the next label.
        tMovimentoEntrada.CancelUpdates();
        throw;
    }
    // Reached only when ApplyChanges returned normally.
    concluir(envio);
}

// An include becomes the last label, joins the visit's labels and adds one piece and its weight; a
// reversal removes the label and subtracts both. For example a 11.2 label adds 11.2 to the summary
// weight, and its reversal takes 11.2 off.
void TEntradaProducaoDados::concluir(const Envio &envio)
{
    if (envio.inclusao) {
        m_ultimaGravada = envio.etiqueta;
        m_gravadasNaVisita.push_back(envio.etiqueta);
        ajustarResumo(1, envio.etiqueta.peso);
    } else {
        esquecer(envio.etiqueta.etiqueta);
        ajustarResumo(-1, -envio.etiqueta.peso);
    }
}

// Removes every visit entry with this label, and clears the last label only when it is this one.
void TEntradaProducaoDados::esquecer(const QString &etiqueta)
{
    std::erase_if(m_gravadasNaVisita, [&etiqueta](const TEtiquetaGravada &g) { return g.etiqueta == etiqueta; });
    if (m_ultimaGravada && m_ultimaGravada->etiqueta == etiqueta)
        m_ultimaGravada.reset();
}

// Checks each unsettled journal write through conferir. With no notices it returns; otherwise it
// rereads the open order so the screen matches the server and throws all notices joined by
// newlines, which stops the caller's action.
void TEntradaProducaoDados::ResolverPendentes()
{
    const QStringList avisos =
        ConfereEscritasIncertas([this](const WriteJournal::Entry &nota) { return conferir(nota); });
    if (avisos.isEmpty())
        return;
    if (ordemAberta())
        ConsultaEntradaProducao(); // counts, lists and reversal as the server holds them
    throw EGravadaComAviso(avisos.join(QLatin1Char('\n')));
}

// Rebuilds the label from the journal data and loads the order's movements into a separate table,
// so the screen's rows are untouched. Whether the label is on the server decides among four
// notices: include missing, include present, reversal missing, reversal present.
QString TEntradaProducaoDados::conferir(const WriteJournal::Entry &nota)
{
    const QJsonObject &d = nota.data;
    const TEtiquetaGravada etiqueta{
        d.value(QStringLiteral("etiqueta")).toString(), d.value(QStringLiteral("produto")).toString(),
        QDateTime::fromString(d.value(QStringLiteral("producao")).toString(), Qt::ISODate),
        d.value(QStringLiteral("peso")).toDouble(), d.value(QStringLiteral("ordem")).toDouble()};
    // The order's movements on the server: the defined read that shows whether the label is there.
    TFDMemTable movimentos(QStringLiteral("tMovimentoEntrada"));
    Cliente().LoadTable(movimentos, Cliente().ProducaoClient()->GetMovimentoEntrada(IdTexto(etiqueta.ordem)));
    const bool noServidor = movimentos.Locate(QStringLiteral("ETIQUETA_RASTREABILIDADE"), etiqueta.etiqueta);
    if (d.value(QStringLiteral("acao")).toString() == QLatin1String("inclusao")) {
        if (!noServidor)
            return QStringLiteral("A resposta do servidor se perdeu e a etiqueta %1 não foi registrada. "
                                  "Leia a etiqueta novamente.")
                .arg(etiqueta.etiqueta);
        // Removed first so the label appears only once in the visit's list.
        esquecer(etiqueta.etiqueta);
        m_ultimaGravada = etiqueta;
        m_gravadasNaVisita.push_back(etiqueta);
        return QStringLiteral("A resposta do servidor se perdeu, mas a etiqueta %1 foi registrada.")
            .arg(etiqueta.etiqueta);
    }
    if (noServidor)
        return QStringLiteral("A resposta do servidor se perdeu e o estorno da etiqueta %1 não foi registrado: "
                              "ela continua na Ordem de Produção.")
            .arg(etiqueta.etiqueta);
    esquecer(etiqueta.etiqueta);
    return QStringLiteral("A resposta do servidor se perdeu, mas o estorno da etiqueta %1 foi registrado.")
        .arg(etiqueta.etiqueta);
}

// Opens the labels read for the selected order and puts the cursor on the first one.
void TEntradaProducaoDados::AbrirEtiquetasLidas()
{
    lqEtiquetasLidas.Close();
    lqEtiquetasLidas.SetParam(QStringLiteral("id_ordem_producao"),
                              qlonglong(selecionada("ID_ORDEM_PRODUCAO").toDouble()));
    lqEtiquetasLidas.Open();
    lqEtiquetasLidas.Table().First();
}

// Refuses through Recusa when the movements are closed or the label is not among them; the label
// is then kept for EstornarEtiqueta.
void TEntradaProducaoDados::LocalizarEtiquetaEstorno(const QString &codBar)
{
    if (!tMovimentoEntrada.Active() || !tMovimentoEntrada.Locate(QStringLiteral("ETIQUETA_RASTREABILIDADE"), codBar))
        Recusa(QStringLiteral("Etiqueta não localizada nesta Ordem de Produção para realizar o estorno!"));
    m_etiquetaEstorno = codBar;
    lqMovimentoEstorno.Close();
    lqMovimentoEstorno.SetParam(QStringLiteral("codbar"), codBar);
    lqMovimentoEstorno.Open();
}

// The kept label is cleared before the attempt, so a failed reversal needs a new search; an empty
// label ends as not found in estornar.
void TEntradaProducaoDados::EstornarEtiqueta()
{
    // The row found by the search, even if something moved the cursor since.
    const QString etiqueta = std::exchange(m_etiquetaEstorno, QString());
    estornar(etiqueta);
    lqMovimentoEstorno.Close();
}

// Settles pending writes, locates the label, and rereads the order when the row has no id yet. The
// Envio holds the row's product, date, weight and order, and the Delete sends it.
void TEntradaProducaoDados::estornar(const QString &etiqueta)
{
    ResolverPendentes();
    const QString naoLocalizada =
        QStringLiteral("Etiqueta não localizada nesta Ordem de Produção para realizar o estorno!");
    if (etiqueta.isEmpty() || !tMovimentoEntrada.Locate(QStringLiteral("ETIQUETA_RASTREABILIDADE"), etiqueta))
        throw Exception(naoLocalizada);
    // A label read during this visit has no id until the server's movements are read: the
    // deletion is keyed by it.
    if (tMovimentoEntrada.FieldByName(u"ID_PESAGEM_DESOSSA").IsNull()) {
        ConsultaEntradaProducao();
        if (!tMovimentoEntrada.Locate(QStringLiteral("ETIQUETA_RASTREABILIDADE"), etiqueta))
            throw Exception(naoLocalizada);
    }
    const TFDMemTable &m = tMovimentoEntrada;
    m_envio =
        Envio{false,
              TEtiquetaGravada{etiqueta, TextoAtual(m, u"NOME_PRODUTO"), ValorAtual(m, u"DATA_PRODUCAO").toDateTime(),
                               m.FieldByName(u"PESO").AsFloat(), m.FieldByName(u"ID_ORDEM_PRODUCAO").AsFloat()}};
    tMovimentoEntrada.Delete(); // sends at once (tMovimentoEntradaAfterDelete)
}

// Newest first, the visit's labels of the selected order; nothing when the list is closed or
// empty.
std::optional<TEntradaProducaoDados::TEtiquetaGravada> TEntradaProducaoDados::UltimaGravadaNaOrdem() const
{
    if (!lqListaProgramacaoEntrada.Active() || lqListaProgramacaoEntrada.Table().IsEmpty())
        return std::nullopt;
    const double ordem = selecionada("ID_ORDEM_PRODUCAO").toDouble();
    for (auto it = m_gravadasNaVisita.rbegin(); it != m_gravadasNaVisita.rend(); ++it) {
        if (it->ordem == ordem)
            return *it;
    }
    return std::nullopt;
}

// Refuses through Recusa when this terminal recorded no label for the order during the visit;
// otherwise estornar checks the label again.
void TEntradaProducaoDados::EstornarUltimo()
{
    const std::optional<TEtiquetaGravada> ultima = UltimaGravadaNaOrdem();
    if (!ultima)
        Recusa(QStringLiteral("Nenhuma etiqueta registrada por este terminal nesta Ordem de Produção para estornar."));
    estornar(ultima->etiqueta);
}

// Loads the company's lines and requires the working line, its order-label flag set and a pallet
// printer chosen; then asks the server to print the selected order's label with the line's layout.
void TEntradaProducaoDados::ImprimirEtiquetaOP()
{
    TProducaoClient *producao = Cliente().ProducaoClient();
    Cliente().LoadTable(tLinhaProducao, producao->GetLinhaProducao(Param().Empresa));
    if (!tLinhaProducao.Locate(QStringLiteral("ID_LINHA_PRODUCAO"), Param().IDLinhaProducao))
        Recusa(QStringLiteral("Linha de Produção %1 não encontrada para a empresa %2!")
                   .arg(IdTexto(Param().IDLinhaProducao), Param().Empresa));
    if (tLinhaProducao.FieldByName(u"LOCALIZA_OP_SAID_PROD_CODBARRA").AsInteger() == 0)
        Recusa(QStringLiteral("Operação não permitida! Linha de Produção ") +
               IdTexto(tLinhaProducao.FieldByName(u"ID_LINHA_PRODUCAO").AsFloat()) + QStringLiteral("-") +
               TextoAtual(tLinhaProducao, u"DESCRICAO") +
               QStringLiteral(" não configuda para Imprimir Etiqueta da OP!"));
    if (Param().ImpressoraPallet.isEmpty())
        Recusa(QStringLiteral("Impressora padrão não foi selecionada"));
    producao->DoPrintEtiquetaOP(IdTexto(selecionada("ID_ORDEM_PRODUCAO").toDouble()),
                                IdTexto(tLinhaProducao.FieldByName(u"ID_LAYOUT_ETQ_ENTRADA_DESOSSA").AsFloat()),
                                Param().ImpressoraPallet);
}
