/*
 * Holds the data and rules of the traced-input entry screen: the programming of inputs for the
 * line, process and programming date, the finished products of a selected input, the entries
 * registered for it, and the lot labels read. ConsultaEtiquetasLote checks and looks up a lot
 * barcode, then keeps the lot and a proposed quantity. GravarEntradaInsumoRastreado validates the
 * typed quantity, appends the entry, posts it through the journal and, on success, adjusts the
 * local totals; EstornarEtiqueta undoes the first listed entry in the same way. Writes whose
 * answer was lost are settled by ResolverPendentes, which asks the server and reloads the figures.
 * Selecting another programming row discards the lot read.
 */
#include "screens/entradainsumoreastreado/EntradaInsumoReastreadoDados.h"

#include "platform/data/Exceptions.h"
#include "production/ParamGlobal.h"
#include "server/ClientModule.h"
#include "util/DataHoraTerminal.h"
#include "util/Format.h"
#include "util/FormatFloat.h"

#include <QJsonObject>
#include <QTime>

#include <cmath>

namespace {
// This is the origin passed to DeclaraGravado for each stored field of the entries table.
const char *const kOrigem = "ENTRADA_INSUMOS_RASTREADOS";
// These are the journal names of the two writes. conferir treats a note named kEstorno as an undo
// and any other note as an entry.
const char *const kGravacao = "ApplyChanges tInsumoRastreadoRegistrado";
const char *const kEstorno = "EstornaEntradaInsumoRastreado";
// The entry id is used in the update, in the WHERE clause and as the key.
const TProviderFlags kKey = pfInUpdate | pfInWhere | pfInKey;

// A lot label: "RP", the reception id (9 digits) and the lot's product code (8 digits).
constexpr int kTamanhoCodBar = 19;

// True only for a non-empty text made entirely of the ASCII digits 0 to 9; an empty text is false.
bool somenteDigitos(QStringView texto)
{
    for (const QChar c : texto)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return !texto.isEmpty();
}

// Example: for "RP" + "123456789" + "00001234", characters 2 to 10 give the reception "123456789"
// and characters 11 to 18 give the product "00001234".
QString recepcaoDe(const QString &codBar) { return codBar.mid(2, 9); }
QString produtoDe(const QString &codBar) { return codBar.mid(11, 8); }

// Only the milliseconds are dropped; the date and time spec are kept, so 10:15:30.750 becomes
// 10:15:30.
QDateTime semMilissegundos(QDateTime momento)
{
    const QTime hora = momento.time();
    momento.setTime(QTime(hora.hour(), hora.minute(), hora.second()));
    return momento;
}
} // namespace

TEntradaInsumoReastreadoDados::TEntradaInsumoReastreadoDados(TParamGlobal *param, TClientModuleProducao *cliente)
    : TDadosTela(param, cliente)
{
    declareTables();
}

// Declares the fields of the four in-memory tables. Only the entries table is ever written back to
// the server.
void TEntradaInsumoReastreadoDados::declareTables()
{
    TFDMemTable &p = tProgramacaoEntradaInsumoRastreado;
    DeclaraNumero(p, QStringLiteral("ID_TABELA_PCP"), true);
    p.AddField(QStringLiteral("DESCRICAO"), ftWideString, 100);
    p.AddField(QStringLiteral("PRODUCAO_CONJUNTA"), ftInteger);
    DeclaraNumero(p, QStringLiteral("CODIGO_MATERIAL"), true);
    p.AddField(QStringLiteral("DESCRICAO_MATERIAL"), ftWideString, 250);
    p.AddField(QStringLiteral("CODIGO_UNIDADE_MEDIDA"), ftWideString, 3);
    p.AddField(QStringLiteral("CONSUMO_PREVISTO"), ftFloat);
    p.AddField(QStringLiteral("D_SITUACAO_TABELA_PCP"), ftWideString, 30);
    p.AddField(QStringLiteral("SITUACAO_HISTORICO"), ftWideString, 1);
    p.AddField(QStringLiteral("QTDE_REGISTRADA"), ftFloat);
    p.AddField(QStringLiteral("SITUACAO_OP"), ftWideString, 30);
    p.AddField(QStringLiteral("PROGRESSO_PERCENTUAL"), ftWideString, 41);
    p.AddField(QStringLiteral("PROGRESSO_UNIDADE"), ftWideString, 87);
    DeclaraNumero(p, QStringLiteral("ID_ITEM_TABELA_PCP_INSUMO"));

    TFDMemTable &pr = tProdutoInsumoRastreado;
    DeclaraNumero(pr, QStringLiteral("SEQUENCIAL_PRODUTO"), true);
    pr.AddField(QStringLiteral("CODIGO_PRODUTO"), ftWideString, 10);
    pr.AddField(QStringLiteral("DESCRICAO"), ftWideString, 250);
    DeclaraNumero(pr, QStringLiteral("ID_ITEM_TABELA_PCP_INSUMO"), true);
    pr.AddField(QStringLiteral("CONSUMO_PREVISTO"), ftFloat);

    TFDMemTable &r = tInsumoRastreadoRegistrado;
    auto stored = [&r](const char *name, TFieldType type, int size = 0) -> TField & {
        return DeclaraGravado(r, QString::fromLatin1(kOrigem), QString::fromLatin1(name), type, size);
    };
    stored("ID_ITEM_TABELA_PCP_INSUMOS", ftFloat);
    stored("ID_ENTRADA_INSUMOS_RASTREADOS", ftFloat).SetProviderFlags(kKey);
    stored("QUANTIDADE", ftFloat);
    stored("DATA_ENTRADA", ftDateTime);
    stored("USUARIO_ENTRADA", ftWideString, 30);
    stored("DATA_PRODUCAO", ftDateTime);
    // The finished product is the input item's; shown, never written back.
    r.AddField(QStringLiteral("CODIGO_PRODUTO"), ftWideString, 10).SetProviderFlags(0);
    r.AddField(QStringLiteral("DESCRICAO_PRODUTO"), ftWideString, 250).SetProviderFlags(0);
    stored("CODIGO_UNIDADE_MEDIDA", ftWideString, 3);
    stored("ID_RECEPCAO_PRODUTO", ftFloat);
    stored("CODIGO_PRODUTO_LOTE", ftWideString, 10);
    stored("NUMERO_ETIQUETA_LOTE", ftWideString, 19);
    // With cached updates and this AfterPost, each Post sends its row at once through
    // ApplyChanges. That Post is the one GravarEntradaInsumoRastreado runs inside the journal.
    r.SetCachedUpdates(true);
    r.AfterPost = [this](TFDMemTable &table) { Cliente().ApplyChanges(table); };

    TFDMemTable &l = tEtiquetasLoteInsumoRastreado;
    DeclaraNumero(l, QStringLiteral("ID_LOTE_ENTRADA"), true);
    l.AddField(QStringLiteral("NUMERO_CAIXA"), ftWideString, 40);
    l.AddField(QStringLiteral("QUANTIDADE"), ftFloat);
    DeclaraNumero(l, QStringLiteral("SEQUENCIAL_PRODUTO"));
    l.AddField(QStringLiteral("CODIGO_PRODUTO"), ftWideString, 10);
    l.AddField(QStringLiteral("DESCRICAO_PRODUTO"), ftWideString, 250);
    DeclaraNumero(l, QStringLiteral("CODIGO_MATERIAL"));
    l.AddField(QStringLiteral("LIBERADO"), ftInteger);
    l.AddField(QStringLiteral("SITUACAO"), ftWideString, 1);
    l.AddField(QStringLiteral("MOTIVO_BLOQUEIO"), ftWideString, 123);
    l.AddField(QStringLiteral("QTDE_LOTE"), ftFloat);
}

// Rounds to five decimal places: 2.0000149 becomes 200001.49, then 200001, then 2.00001. Every
// comparison of quantities in this class goes through here, so that stored and typed values agree.
double TEntradaInsumoReastreadoDados::Arredonda(double valor)
{
    // nearbyint rounds in the default mode: to nearest, halves to the even neighbour.
    return std::nearbyint(valor * 100000.0) / 100000.0;
}

QString TEntradaInsumoReastreadoDados::QuantidadeMascara(double valor)
{
    return FormatFloat(RetornaMascaraNumerica(CASAS_DECIMAIS), valor);
}

QString TEntradaInsumoReastreadoDados::NumeroTexto(double valor)
{
    return FormatFloat(QStringLiteral("0.#####"), valor);
}

// Points are treated as thousands separators and removed before parsing. A text that is empty, or
// made only of points, counts as legible; LerQuantidade reads it as 0.
bool TEntradaInsumoReastreadoDados::QuantidadeLegivel(const QString &texto)
{
    const QString semPontos = texto.trimmed().remove(QLatin1Char('.'));
    if (semPontos.isEmpty())
        return true;
    bool ok = false;
    LocaleTerminal().toDouble(semPontos, &ok);
    return ok;
}

// An unreadable text gives 0, which the entry then refuses as not greater than zero. A readable
// text is rounded to five decimals.
double TEntradaInsumoReastreadoDados::LerQuantidade(const QString &texto)
{
    bool ok = false;
    const double valor = LocaleTerminal().toDouble(texto.trimmed().remove(QLatin1Char('.')), &ok);
    return ok ? Arredonda(valor) : 0;
}

// --- programming -------------------------------------------------------------------------

void TEntradaInsumoReastreadoDados::CarregarProgramacao()
{
    // The programming is loaded before pending notes are settled, so the list is there even when
    // ResolverPendentes raises its report.
    carregarProgramacao();
    ResolverPendentes();
}

void TEntradaInsumoReastreadoDados::carregarProgramacao()
{
    // The programming is chosen by the context's line and process and by the programming date.
    Cliente().LoadTable(tProgramacaoEntradaInsumoRastreado,
                        Cliente().ProducaoClient()->GetProgramacaoEntradaInsumoRastreado(
                            IdTexto(Param().IDLinhaProducao), IdTexto(Param().IDProcesso),
                            DataHoraTerminal::Data(Param().DataProgramacao)));
}

bool TEntradaInsumoReastreadoDados::ProgramacaoVazia() const
{
    return !tProgramacaoEntradaInsumoRastreado.Active() || tProgramacaoEntradaInsumoRastreado.IsEmpty();
}

// Changing row discards the lot read and closes its labels, because the lot was checked against
// the previous row's material and remaining quantity.
void TEntradaInsumoReastreadoDados::SelecionarProgramacao(int recNo)
{
    tProgramacaoEntradaInsumoRastreado.SetRecNo(recNo);
    m_loteConsultado.clear();
    tEtiquetasLoteInsumoRastreado.Close();
}

// Each figure of the selected programming row is read through here, and it raises instead of
// reading when no programming is open or no row exists.
double TEntradaInsumoReastreadoDados::selecionado(QStringView field) const
{
    if (ProgramacaoVazia())
        throw Exception(QStringLiteral("Nenhum insumo programado selecionado."));
    return tProgramacaoEntradaInsumoRastreado.FieldByName(field).AsFloat();
}

// PRODUCAO_CONJUNTA equal to 1 means the entry goes to the programming's own input item and no
// finished product is chosen.
bool TEntradaInsumoReastreadoDados::ProducaoConjunta() const
{
    return !ProgramacaoVazia() && tProgramacaoEntradaInsumoRastreado.FieldByName(u"PRODUCAO_CONJUNTA").AsInteger() == 1;
}

void TEntradaInsumoReastreadoDados::CarregarProdutos()
{
    // Reading the ids through selecionado makes this raise when no programming row is selected.
    Cliente().LoadTable(tProdutoInsumoRastreado,
                        Cliente().ProducaoClient()->GetProdutoInsumoRastreado(
                            IdTexto(selecionado(u"ID_TABELA_PCP")), IdTexto(selecionado(u"CODIGO_MATERIAL"))));
    tProdutoInsumoRastreado.First();
}

void TEntradaInsumoReastreadoDados::FecharProdutos() { tProdutoInsumoRastreado.Close(); }

QString TEntradaInsumoReastreadoDados::ProdutoEscolhido() const
{
    return TextoAtual(tProdutoInsumoRastreado, u"CODIGO_PRODUTO");
}

// --- registered entries ------------------------------------------------------------------

std::function<TFDJSONDataSets(TClientModuleProducao &)> TEntradaInsumoReastreadoDados::ConsultaRegistrados() const
{
    // The ids are captured as texts now, so the returned query can run later on whatever client it
    // is given, without reading the programming table again.
    const QString tabela = IdTexto(selecionado(u"ID_TABELA_PCP"));
    const QString material = IdTexto(selecionado(u"CODIGO_MATERIAL"));
    return [tabela, material](TClientModuleProducao &cliente) {
        return TFDJSONDataSets(*cliente.ProducaoClient()->GetInsumoRastreadoRegistrado(tabela, material));
    };
}

void TEntradaInsumoReastreadoDados::CarregarRegistrados(TFDJSONDataSets &lista)
{
    Cliente().LoadTable(tInsumoRastreadoRegistrado, &lista);
    tInsumoRastreadoRegistrado.First();
}

// Runs the query at once on this screen's client; it is used after a reload from the server.
void TEntradaInsumoReastreadoDados::carregarRegistradosAgora()
{
    TFDJSONDataSets lista = ConsultaRegistrados()(Cliente());
    CarregarRegistrados(lista);
}

// --- lot look-up -------------------------------------------------------------------------

void TEntradaInsumoReastreadoDados::DescartarLote()
{
    m_loteConsultado.clear();
    m_proposta = 0;
}

// The lot's labels are closed before refusing, so nothing of a refused lot stays open; the entry
// refuses whenever this table is closed.
void TEntradaInsumoReastreadoDados::recusaLote(const QString &texto)
{
    tEtiquetasLoteInsumoRastreado.Close();
    Recusa(texto);
}

// The remaining quantity is planned minus registered. Outside joint production, it is capped by
// the chosen product's own remaining plan. Example: planned 100, registered 60 and product 25 give
// min(40, 25) = 25.
double TEntradaInsumoReastreadoDados::restante() const
{
    double resta = Arredonda(selecionado(u"CONSUMO_PREVISTO") - selecionado(u"QTDE_REGISTRADA"));
    if (!ProducaoConjunta() && tProdutoInsumoRastreado.Active() && !tProdutoInsumoRastreado.IsEmpty()) {
        const double produto = Arredonda(tProdutoInsumoRastreado.FieldByName(u"CONSUMO_PREVISTO").AsFloat());
        if (produto < resta)
            resta = produto;
    }
    return resta;
}

void TEntradaInsumoReastreadoDados::ConsultaEtiquetasLote(const QString &codBar)
{
    DescartarLote();
    // An empty barcode only clears the previous lot.
    if (codBar.isEmpty())
        return;
    // A new look-up starts a new entry: a write left unsettled is settled first, so the
    // quantities left are the server's.
    ResolverPendentes();
    // Reception and product code travel to the server and into the entry: digits only.
    if (codBar.size() != kTamanhoCodBar || !codBar.startsWith(QLatin1String("RP")) ||
        !somenteDigitos(QStringView(codBar).mid(2)))
        Recusa(QStringLiteral("Atenção. O Código Barras informado está fora do padrão para Código Barras Lote!"));

    // Each check below reads the current row of the labels returned for the reception and product.
    Cliente().LoadTable(
        tEtiquetasLoteInsumoRastreado,
        Cliente().ProducaoClient()->GetEtiquetasLoteInsumoRastreado(recepcaoDe(codBar), produtoDe(codBar)));
    const TFDMemTable &lote = tEtiquetasLoteInsumoRastreado;
    if (lote.IsEmpty())
        recusaLote(QStringLiteral("Atenção. Lote não localizado ou já consumido!"));
    if (lote.FieldByName(u"SITUACAO").AsString() == QLatin1String("P"))
        recusaLote(
            QStringLiteral("Atenção. Este Lote está bloqueado! O Controle de Qualidade de Insumos Rastreados não "
                           "está encerrado."));
    if (lote.FieldByName(u"LIBERADO").AsInteger() != 1)
        recusaLote(QStringLiteral("Atenção. Este Lote está bloqueado! Motivo: ") +
                   lote.FieldByName(u"MOTIVO_BLOQUEIO").AsString());
    // The lot's material must equal the selected programming row's material.
    if (lote.FieldByName(u"CODIGO_MATERIAL").AsFloat() != selecionado(u"CODIGO_MATERIAL"))
        recusaLote(QStringLiteral("Atenção. Este Lote não pertence ao Insumo Rastreado!"));

    // With nothing left to consume the proposal would not be a quantity at all.
    const double resta = restante();
    if (resta <= 0)
        recusaLote(QStringLiteral("Atenção. Nada a consumir! A quantidade programada deste Insumo Rastreado já foi "
                                  "registrada."));
    // The proposal is the smaller of the lot's quantity and the remaining quantity: a lot of 30
    // with 25 remaining proposes 25, and a lot of 10 proposes 10.
    const double doLote = Arredonda(lote.FieldByName(u"QTDE_LOTE").AsFloat());
    m_proposta = doLote <= resta ? doLote : resta;
    // The barcode is kept only after every check above; montarEntrada later splits it into
    // reception and product.
    m_loteConsultado = codBar;
}

// --- recording ---------------------------------------------------------------------------

TEntradaInsumoReastreadoDados::Entrada TEntradaInsumoReastreadoDados::montarEntrada(double quantidade) const
{
    Entrada e;
    const bool conjunta = ProducaoConjunta();
    // Joint production uses the programming row's item; otherwise the chosen product's item is
    // used.
    e.item = conjunta ? selecionado(u"ID_ITEM_TABELA_PCP_INSUMO")
                      : tProdutoInsumoRastreado.FieldByName(u"ID_ITEM_TABELA_PCP_INSUMO").AsFloat();
    e.quantidade = quantidade;
    // The server keeps whole seconds; so does the entry, to be found again after a lost answer.
    e.data = semMilissegundos(QDateTime::currentDateTime());
    if (!conjunta) {
        e.codigoProduto = TextoAtual(tProdutoInsumoRastreado, u"CODIGO_PRODUTO");
        e.descricaoProduto = TextoAtual(tProdutoInsumoRastreado, u"DESCRICAO");
    }
    e.unidade = TextoAtual(tProgramacaoEntradaInsumoRastreado, u"CODIGO_UNIDADE_MEDIDA");
    // The product code passes through a number, so leading zeros are lost: "00001234" is stored as
    // "1234".
    e.recepcao = recepcaoDe(m_loteConsultado).toLongLong();
    e.produtoLote = QString::number(produtoDe(m_loteConsultado).toLongLong());
    e.etiqueta = m_loteConsultado;
    return e;
}

// Opens the entries table when it is closed, then appends a row in insert state. The row is posted
// later, inside the journal run, and not here.
void TEntradaInsumoReastreadoDados::appendEntrada(const Entrada &e)
{
    TFDMemTable &r = tInsumoRastreadoRegistrado;
    if (!r.Active())
        r.Open();
    r.Append();
    try {
        r.FieldByName(u"ID_ITEM_TABELA_PCP_INSUMOS").SetAsFloat(e.item);
        r.FieldByName(u"QUANTIDADE").SetAsFloat(e.quantidade);
        r.FieldByName(u"DATA_ENTRADA").SetAsDateTime(e.data);
        r.FieldByName(u"USUARIO_ENTRADA").SetAsString(Param().Usuario);
        r.FieldByName(u"DATA_PRODUCAO").SetAsDateTime(e.data);
        r.FieldByName(u"CODIGO_PRODUTO").SetAsString(e.codigoProduto);
        r.FieldByName(u"DESCRICAO_PRODUTO").SetAsString(e.descricaoProduto);
        r.FieldByName(u"CODIGO_UNIDADE_MEDIDA").SetAsString(e.unidade);
        r.FieldByName(u"ID_RECEPCAO_PRODUTO").SetAsInteger(e.recepcao);
        r.FieldByName(u"CODIGO_PRODUTO_LOTE").SetAsString(e.produtoLote);
        r.FieldByName(u"NUMERO_ETIQUETA_LOTE").SetAsString(e.etiqueta);
    } catch (...) {
        // Cancelling leaves no half-filled row in insert state when any field assignment raises.
        r.Cancel(); // a half-filled entry is never sent
        throw;
    }
}

// Mirrors an accepted entry locally instead of reloading: the registered quantity grows and the
// product's remaining plan shrinks by the quantity, so restante sees both at once. Example:
// registered 60 + 10 gives 70, and product 25 - 10 gives 15. The product step is skipped for joint
// production, where the product code is empty, and when products are not loaded or not found.
void TEntradaInsumoReastreadoDados::contabilizar(const Entrada &e)
{
    TFDMemTable &p = tProgramacaoEntradaInsumoRastreado;
    p.Edit();
    p.FieldByName(u"QTDE_REGISTRADA").SetAsFloat(p.FieldByName(u"QTDE_REGISTRADA").AsFloat() + e.quantidade);
    p.Post();
    TFDMemTable &pr = tProdutoInsumoRastreado;
    if (!e.codigoProduto.isEmpty() && pr.Active() && pr.Locate(QStringLiteral("CODIGO_PRODUTO"), e.codigoProduto)) {
        pr.Edit();
        pr.FieldByName(u"CONSUMO_PREVISTO").SetAsFloat(pr.FieldByName(u"CONSUMO_PREVISTO").AsFloat() - e.quantidade);
        pr.Post();
    }
}

void TEntradaInsumoReastreadoDados::ResolverPendentes()
{
    // The journal's uncertain writes for this screen are each checked with conferir. When any
    // message results, the figures are reloaded from the server and all messages go to Recusa
    // together, one per line.
    const QStringList avisos =
        ConfereEscritasIncertas([this](const WriteJournal::Entry &nota) { return conferir(nota); });
    if (avisos.isEmpty())
        return;
    recarregarDoServidor();
    Recusa(avisos.join(QLatin1Char('\n')));
}

namespace {
// The input's entries as the server holds them: the defined read that shows an entry.
void carregarRegistradasDaNota(TClientModuleProducao &cliente, TFDMemTable &registradas, const QJsonObject &d)
{
    // The note's "tabela" and "material" select which entries are read.
    cliente.LoadTable(
        registradas,
        cliente.ProducaoClient()->GetInsumoRastreadoRegistrado(d.value(QStringLiteral("tabela")).toString(),
                                                               d.value(QStringLiteral("material")).toString()));
}

// A server error's text without its HTTP status line.
QString textoDoServidor(const QString &mensagem)
{
    // A text starting with "HTTP/" is cut after its first ":\r\n", three characters long. A text
    // without that prefix, or without the marker, is returned whole.
    const qsizetype fim = mensagem.startsWith(QLatin1String("HTTP/")) ? mensagem.indexOf(QLatin1String(":\r\n")) : -1;
    return fim < 0 ? mensagem : mensagem.mid(fim + 3);
}

QString quantidadeDaNota(const QJsonObject &d)
{
    return TEntradaInsumoReastreadoDados::QuantidadeMascara(d.value(QStringLiteral("quantidade")).toDouble()) +
        QLatin1Char(' ') + d.value(QStringLiteral("unidade")).toString();
}
} // namespace

// Reads the input's entries again into a local table and looks for one that matches the note on
// label, user, item, rounded quantity and entry moment. The moment can match exactly because
// montarEntrada dropped the milliseconds before the value went into both the row and the note.
// Record numbers run from 1 to RecordCount. Returns false when no entry matches.
bool TEntradaInsumoReastreadoDados::gravadaNoServidor(const QJsonObject &d, const QString &usuario)
{
    TFDMemTable registradas(QStringLiteral("tInsumoRastreadoRegistrado"));
    carregarRegistradasDaNota(Cliente(), registradas, d);
    auto valor = [&registradas](int recNo, QStringView field) {
        return registradas.RecordValue(recNo, registradas.FieldByName(field).Index());
    };
    const QDateTime data = QDateTime::fromString(d.value(QStringLiteral("data")).toString(), Qt::ISODate);
    for (int recNo = 1; recNo <= registradas.RecordCount(); ++recNo) {
        if (valor(recNo, u"NUMERO_ETIQUETA_LOTE").toString() == d.value(QStringLiteral("etiqueta")).toString() &&
            valor(recNo, u"USUARIO_ENTRADA").toString() == usuario &&
            valor(recNo, u"ID_ITEM_TABELA_PCP_INSUMOS").toDouble() == d.value(QStringLiteral("item")).toDouble() &&
            Arredonda(valor(recNo, u"QUANTIDADE").toDouble()) == d.value(QStringLiteral("quantidade")).toDouble() &&
            valor(recNo, u"DATA_ENTRADA").toDateTime() == data)
            return true;
    }
    return false;
}

// An undo note counts as done when its entry id is no longer among the server's entries. Any other
// note is an entry, which counts as done when gravadaNoServidor finds it. Every branch returns a
// non-empty message for the operator.
QString TEntradaInsumoReastreadoDados::conferir(const WriteJournal::Entry &nota)
{
    const QJsonObject &d = nota.data;
    const QString quantidade = quantidadeDaNota(d);
    const QString etiqueta = d.value(QStringLiteral("etiqueta")).toString();
    if (nota.write == QLatin1String(kEstorno)) {
        TFDMemTable registradas(QStringLiteral("tInsumoRastreadoRegistrado"));
        carregarRegistradasDaNota(Cliente(), registradas, d);
        if (registradas.Locate(QStringLiteral("ID_ENTRADA_INSUMOS_RASTREADOS"),
                               d.value(QStringLiteral("id")).toDouble()))
            return QStringLiteral("A resposta do servidor se perdeu e o estorno da entrada de %1 do lote %2 não foi "
                                  "registrado: a entrada continua registrada.")
                .arg(quantidade, etiqueta);
        return QStringLiteral(
                   "A resposta do servidor se perdeu, mas o estorno da entrada de %1 do lote %2 foi registrado.")
            .arg(quantidade, etiqueta);
    }
    if (gravadaNoServidor(d, nota.user))
        return QStringLiteral("A resposta do servidor se perdeu, mas a entrada de %1 do lote %2 foi registrada.")
            .arg(quantidade, etiqueta);
    return QStringLiteral("A resposta do servidor se perdeu e a entrada de %1 do lote %2 não foi registrada. "
                          "Leia o lote novamente.")
        .arg(quantidade, etiqueta);
}

void TEntradaInsumoReastreadoDados::recarregarDoServidor()
{
    // The figures the terminal adjusts by itself are replaced with the server's: the
    // programming, the products of the selected input and its entries.
    m_loteConsultado.clear();
    m_proposta = 0;
    tEtiquetasLoteInsumoRastreado.Close();
    TFDMemTable &p = tProgramacaoEntradaInsumoRastreado;
    // The selection is noted before carregarProgramacao replaces the table: the programming row's
    // ids, the chosen product, and whether products were open.
    const bool selecionado = !ProgramacaoVazia();
    const double tabela = selecionado ? p.FieldByName(u"ID_TABELA_PCP").AsFloat() : 0;
    const double material = selecionado ? p.FieldByName(u"CODIGO_MATERIAL").AsFloat() : 0;
    const QString produto = ProdutoEscolhido();
    const bool comProdutos = tProdutoInsumoRastreado.Active();
    carregarProgramacao();
    // When there was no selection, or the row is gone after the reload, nothing more is loaded.
    if (!selecionado || !p.Locate(QStringLiteral("ID_TABELA_PCP;CODIGO_MATERIAL"), QVariantList{tabela, material}))
        return;
    if (comProdutos) {
        CarregarProdutos();
        if (!produto.isEmpty())
            tProdutoInsumoRastreado.Locate(QStringLiteral("CODIGO_PRODUTO"), produto);
    }
    // The entries are reloaded only for a programming row that was found again.
    carregarRegistradosAgora();
}

void TEntradaInsumoReastreadoDados::GravarEntradaInsumoRastreado(const QString &quantidadeTexto)
{
    // Pending notes are settled first, so the checks below use the server's figures.
    ResolverPendentes();

    // The quantity as it is stored, read once: the masked text carries thousands points.
    const double quantidade = LerQuantidade(quantidadeTexto);
    if (m_loteConsultado.isEmpty())
        Recusa(QStringLiteral("Operação não permitida. É necessário informar o Código Barras Lote!"));
    if (!ProducaoConjunta() && ProdutoEscolhido().isEmpty())
        Recusa(QStringLiteral("Operação não permitida. É necessário informar o Produto Acabado!"));
    if (quantidade <= 0)
        Recusa(QStringLiteral("Operação não permitida. A Quantidade (Un) deverá ser maior que zero!"));
    // Example: planned 100 with 95.5 registered leaves 4.5, so typing 5 is refused here.
    if (quantidade > Arredonda(selecionado(u"CONSUMO_PREVISTO") - selecionado(u"QTDE_REGISTRADA")))
        Recusa(QStringLiteral("Operação não permitida. A Quantidade (Un) não poderá ser maior que a Quantidade (Un) "
                              "restante!"));
    if (!ProducaoConjunta()) {
        const double produto = Arredonda(tProdutoInsumoRastreado.FieldByName(u"CONSUMO_PREVISTO").AsFloat());
        if (quantidade > produto)
            Recusa(QStringLiteral("Operação não permitida. A Quantidade (Un) não poderá ser maior que a Quantidade (") +
                   QuantidadeMascara(produto) + QStringLiteral(") (Un) restante do produto ") + ProdutoEscolhido() +
                   QStringLiteral("!"));
    }
    if (!tEtiquetasLoteInsumoRastreado.Active() || tEtiquetasLoteInsumoRastreado.IsEmpty())
        recusaLote(QStringLiteral("Atenção. Lote não localizado ou já consumido!"));
    const double doLote = tEtiquetasLoteInsumoRastreado.FieldByName(u"QTDE_LOTE").AsFloat();
    if (quantidade > doLote)
        Recusa(QStringLiteral("Operação não permitida. A Quantidade (Un) não poderá ser maior que a Quantidade Un do "
                              "Lote (") +
               NumeroTexto(doLote) + QStringLiteral(")!"));

    // The entry is built once and then feeds the appended row, the journal note and the local
    // totals, so all three agree on the moment and the quantity.
    const Entrada entrada = montarEntrada(quantidade);
    appendEntrada(entrada);
    const QJsonObject dados{{QStringLiteral("tabela"), IdTexto(selecionado(u"ID_TABELA_PCP"))},
                            {QStringLiteral("material"), IdTexto(selecionado(u"CODIGO_MATERIAL"))},
                            {QStringLiteral("item"), entrada.item},
                            {QStringLiteral("etiqueta"), entrada.etiqueta},
                            {QStringLiteral("quantidade"), entrada.quantidade},
                            {QStringLiteral("unidade"), entrada.unidade},
                            {QStringLiteral("data"), entrada.data.toString(Qt::ISODate)}};
    // The note is taken before the send, so that a lost answer can later be checked by conferir.
    const qint64 nota = AnotaEscrita(QString::fromLatin1(kGravacao), dados);
    try {
        Diario().Run(nota, [this] { tInsumoRastreadoRegistrado.Post(); }); // sends at once
    } catch (const EResultadoIncerto &) {
        // Whether the server holds the entry is read from it before anything else.
        tInsumoRastreadoRegistrado.CancelUpdates();
        ResolverPendentes();
        throw; // nothing was left to settle
    } catch (const std::exception &erro) {
        // The entry goes with the message, never along with a later one; confirming again
        // sends it anew. A server that failed after storing it (its error came after the
        // work) must not get it twice: its entries say, when they can be read.
        if (tInsumoRastreadoRegistrado.State() == dsInsert)
            tInsumoRastreadoRegistrado.Cancel();
        else
            tInsumoRastreadoRegistrado.CancelUpdates();
        // The message is taken from Exception when the error is one; otherwise it comes from
        // what().
        const auto *e = dynamic_cast<const Exception *>(&erro);
        const QString mensagem = e ? e->Message() : QString::fromUtf8(erro.what());
        bool gravada = false;
        try {
            gravada = gravadaNoServidor(dados, Param().Usuario);
        } catch (const std::exception &) {
            // Not readable now: the failure is what the operator must see.
        }
        // When the server does hold the entry, the figures are reloaded and the operator is told
        // it was registered despite the error. Otherwise the original message is raised again as
        // Exception.
        if (gravada) {
            recarregarDoServidor();
            Recusa(QStringLiteral("O servidor respondeu com erro (%1), mas a entrada de %2 do lote %3 foi registrada.")
                       .arg(textoDoServidor(mensagem), quantidadeDaNota(dados), entrada.etiqueta));
        }
        throw Exception(mensagem);
    }
    // The local totals are adjusted only after a send that returned normally. The lot is then
    // forgotten, so the next entry needs a new lot read.
    contabilizar(entrada);
    m_loteConsultado.clear();
}

// --- undo --------------------------------------------------------------------------------

TEntradaInsumoReastreadoDados::Estorno TEntradaInsumoReastreadoDados::EntradaAEstornar() const
{
    // The undo targets the first row of the entries list. A closed or empty list is refused.
    const TFDMemTable &r = tInsumoRastreadoRegistrado;
    if (!r.Active() || r.IsEmpty())
        Recusa(QStringLiteral("Operação não permitida. Não existem etiquetas para serem estornadas!"));
    auto valor = [&r](QStringView field) { return r.RecordValue(1, r.FieldByName(field).Index()); };
    Estorno e;
    // The ids are turned into texts with IdTexto for the undo call.
    e.recepcao = IdTexto(valor(u"ID_RECEPCAO_PRODUTO").toDouble());
    e.produtoLote = valor(u"CODIGO_PRODUTO_LOTE").toString();
    e.item = IdTexto(valor(u"ID_ITEM_TABELA_PCP_INSUMOS").toDouble());
    e.etiqueta = valor(u"NUMERO_ETIQUETA_LOTE").toString();
    e.quantidade = valor(u"QUANTIDADE").toDouble();
    e.usuario = valor(u"USUARIO_ENTRADA").toString();
    e.codigoProduto = valor(u"CODIGO_PRODUTO").toString();
    e.id = valor(u"ID_ENTRADA_INSUMOS_RASTREADOS").toDouble();
    return e;
}

QString TEntradaInsumoReastreadoDados::PerguntaEstorno(const Estorno &e, const QString &unidade)
{
    return QStringLiteral("Deseja estornar a última entrada?\nLote: %1\nQuantidade: %2 %3\nUsuário: %4")
        .arg(e.etiqueta, QuantidadeMascara(e.quantidade), unidade, e.usuario);
}

void TEntradaInsumoReastreadoDados::EstornarEtiqueta(const Estorno &e)
{
    // Pending notes are settled first. The note carries the entry id, so that conferir can tell
    // whether the entry has disappeared from the server.
    ResolverPendentes();
    const qint64 nota = AnotaEscrita(QString::fromLatin1(kEstorno),
                                     QJsonObject{{QStringLiteral("tabela"), IdTexto(selecionado(u"ID_TABELA_PCP"))},
                                                 {QStringLiteral("material"), IdTexto(selecionado(u"CODIGO_MATERIAL"))},
                                                 {QStringLiteral("id"), e.id},
                                                 {QStringLiteral("etiqueta"), e.etiqueta},
                                                 {QStringLiteral("quantidade"), e.quantidade},
                                                 {QStringLiteral("unidade"), Unidade()}});
    try {
        Diario().Run(nota, [this, &e] {
            Cliente().ProducaoClient()->EstornaEntradaInsumoRastreado(e.recepcao, e.produtoLote, e.item);
        });
    } catch (const EResultadoIncerto &) {
        // The entries are read again and the operator told what the server holds before the
        // question can be asked again.
        ResolverPendentes();
        throw; // nothing was left to settle
    }
    // After a send that returned normally, the local totals are reversed. Example: registered 70 -
    // 10 gives 60, and the product's remaining plan 15 + 10 gives 25 when products are loaded
    // outside joint production.
    TFDMemTable &p = tProgramacaoEntradaInsumoRastreado;
    p.Edit();
    p.FieldByName(u"QTDE_REGISTRADA").SetAsFloat(p.FieldByName(u"QTDE_REGISTRADA").AsFloat() - e.quantidade);
    p.Post();
    TFDMemTable &pr = tProdutoInsumoRastreado;
    if (!ProducaoConjunta() && pr.Active() && pr.Locate(QStringLiteral("CODIGO_PRODUTO"), e.codigoProduto)) {
        pr.Edit();
        pr.FieldByName(u"CONSUMO_PREVISTO").SetAsFloat(pr.FieldByName(u"CONSUMO_PREVISTO").AsFloat() + e.quantidade);
        pr.Post();
    }
}

// --- texts -------------------------------------------------------------------------------

QString TEntradaInsumoReastreadoDados::Titulo() const
{
    // The heading is the programming id followed by its description.
    return IdTexto(selecionado(u"ID_TABELA_PCP")) + QStringLiteral(" - ") +
        TextoAtual(tProgramacaoEntradaInsumoRastreado, u"DESCRICAO");
}

QString TEntradaInsumoReastreadoDados::Insumo() const
{
    return IdTexto(selecionado(u"CODIGO_MATERIAL")) + QLatin1Char(' ') +
        TextoAtual(tProgramacaoEntradaInsumoRastreado, u"DESCRICAO_MATERIAL");
}

QString TEntradaInsumoReastreadoDados::Unidade() const
{
    return TextoAtual(tProgramacaoEntradaInsumoRastreado, u"CODIGO_UNIDADE_MEDIDA");
}

QString TEntradaInsumoReastreadoDados::Programado() const
{
    return NumeroTexto(selecionado(u"CONSUMO_PREVISTO")) + QLatin1Char(' ') + Unidade();
}

QString TEntradaInsumoReastreadoDados::Registrado() const
{
    return NumeroTexto(selecionado(u"QTDE_REGISTRADA")) + QLatin1Char(' ') + Unidade();
}

QString TEntradaInsumoReastreadoDados::Progresso() const
{
    const double previsto = selecionado(u"CONSUMO_PREVISTO");
    // A zero plan shows "0 %" instead of dividing by zero.
    if (previsto == 0)
        return QStringLiteral("0 %");
    // Rounded to the nearest whole percent: 33 registered of 120 gives 27.5, which shows as "28
    // %".
    const double percentual = std::nearbyint(selecionado(u"QTDE_REGISTRADA") / previsto * 100.0);
    return NumeroTexto(percentual) + QStringLiteral(" %");
}
