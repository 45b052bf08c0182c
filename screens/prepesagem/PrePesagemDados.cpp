/*
 * The data side of the pre-weighing screen: it declares the in-memory tables, loads the line,
 * permissions, orders and items, and turns the current rows into plain request values. Request
 * builders read the tables on the main thread. The static functions they feed (Atualiza, Grava,
 * ZplPreEtiqueta, CarregaDetalhes) work only from the request and the client passed in, so they
 * can run on a worker. The Aplica functions then load the answers back into the tables. Every
 * write to the server is noted in the terminal's write journal before the call and marked stored
 * or forgotten after it; ResolveEscritas settles the notes left behind.
 */
#include "screens/prepesagem/PrePesagemDados.h"

#include "platform/data/Exceptions.h"
#include "production/ParamGlobal.h"
#include "production/ParametrosTerminal.h"
#include "production/WriteJournal.h"
#include "server/ClientClasses.h"

#include <cmath>

namespace {
// The pre-label query's date while the screen starts: any day.
const QString kQualquerData = QStringLiteral("01/01/1889");

// Every date sent to the server in this file goes through here, as a two-digit day, two-digit
// month and four-digit year.
QString dataTexto(const QDate &data) { return data.toString(QStringLiteral("dd/MM/yyyy")); }
} // namespace

// The tables are declared once, at construction, so every later LoadTable finds their fields
// already in place.
TPrePesagemDados::TPrePesagemDados(TParamGlobal *param, TClientModuleProducao *cliente) : TDadosTela(param, cliente)
{
    declareTables();
}

// Four pre-label tables share this layout. The flag only switches the tail: the lot date and the
// second-copy user and date when true, or ULTIMA_ETIQUETA_LOTE when false. Only tPreEtiquetaOP is
// declared with false.
void TPrePesagemDados::declarePreEtiqueta(TFDMemTable &t, bool comSegundaVia)
{
    auto texto = [&t](const char *name, int size) { t.AddField(QString::fromLatin1(name), ftWideString, size); };
    auto data = [&t](const char *name) { t.AddField(QString::fromLatin1(name), ftDateTime); };
    auto numero = [&t](const char *name) { DeclaraNumero(t, QString::fromLatin1(name)); };
    DeclaraNumero(t, QStringLiteral("ID_PRE_ETIQUETA"), true);
    texto("USUARIO_CRIACAO", 30);
    data("DATA_CRIACAO");
    for (const char *name : {"SEQUENCIAL_PRODUTO", "ID_FAMILIA_RENDIMENTO", "ID_LINHA_PRODUCAO", "ID_TABELA_PCP"})
        numero(name);
    t.AddField(QStringLiteral("PESO_LIQUIDO"), ftFloat);
    t.AddField(QStringLiteral("TARA"), ftFloat);
    numero("PECAS");
    numero("ID_LOTE_SEPARACAO");
    numero("SEQUENCIA_ETIQUETA");
    texto("AMOSTRA", 1);
    texto("AMOSTRA_AUTOMATICA", 1);
    texto("USER_SEPARACAO_AMOSTRA", 30);
    data("DATA_SEPARACAO_AMOSTRA");
    data("DATA_COLETA_AMOSTRA");
    texto("USUARIO_COLETA_AMOSTRA", 30);
    data("DATA_CANCELAMENTO_COLETA");
    texto("USER_CANCELAMENTO_COLETA", 30);
    t.AddField(QStringLiteral("TOTAL_PESO_LIQUIDO"), ftFloat);
    numero("ULTIMA_SEQUENCIA");
    texto("DESCRICAO_AMOSTRA", 24);
    numero("TOTAL_AMOSTRA_AUTOMATICA");
    texto("ETIQUETA_LOTE", 4000);
    t.AddField(QStringLiteral("QTDE_MAXIMA_KG_LOTE"), ftFloat);
    numero("QTDE_CAIXA_COLETA_LOTE");
    texto("CODIGO_PRODUTO", 10);
    texto("DESCRICAO_PRODUTO", 250);
    texto("HORA_CRIACAO", 5);
    texto("ETIQUETA", 19);
    if (comSegundaVia) {
        data("DATA_LOTE");
        texto("USUARIO_SEGUNDA_VIA", 30);
        data("DATA_SEGUNDA_VIA");
    } else {
        numero("ULTIMA_ETIQUETA_LOTE");
    }
}

void TPrePesagemDados::declareTables()
{
    TFDMemTable &l = tLinhaProducao;
    DeclaraNumero(l, QStringLiteral("ID_LINHA_PRODUCAO"), true);
    l.AddField(QStringLiteral("DESCRICAO"), ftWideString, 30);
    DeclaraNumero(l, QStringLiteral("CODIGO_EMPRESA"));
    l.AddField(QStringLiteral("TIPO_PROCESSO"), ftWideString, 1);
    for (const char *name : {"POSSUI_ETAPAS_PRODUCAO", "LOCALIZA_OP_SAID_PROD_CODBARRA",
                             "ID_LAYOUT_ETQ_ENTRADA_DESOSSA", "INFORMAR_QTDE_PECAS", "ID_LAYOUT_ETQ_PRE_PESAGEM"})
        DeclaraNumero(l, QString::fromLatin1(name));

    for (const char *name :
         {"PERMITE_ENCERRAR_ROMANEIO_EXP", "ENCERRAR_ITEM_EXPEDICAO", "PERMITE_ESTORNO_EXPEDICAO",
          "PERMITE_INF_QTDE_PALLET_ROMAN", "PERMITE_INF_QTDE_GANCHOS_ROMAN", "PERMITE_IMPRESSAO_2_VIA"})
        DeclaraNumero(tPermissoes, QString::fromLatin1(name));

    TFDMemTable &o = tOrdemProducaoPrePesagem;
    DeclaraNumero(o, QStringLiteral("ID_TABELA_PCP"), true);
    o.AddField(QStringLiteral("DESCRICAO"), ftWideString, 100);
    o.AddField(QStringLiteral("DATA_PROGRAMACAO"), ftDateTime);

    TFDMemTable &i = tItemOrdemProducaoPrePesagem;
    DeclaraNumero(i, QStringLiteral("ID_ITEM_TABELA_PCP"), true);
    for (const char *name : {"ID_TABELA_PCP", "ID_IDIOMA", "ID_LAYOUT_EXP"})
        DeclaraNumero(i, QString::fromLatin1(name));
    i.AddField(QStringLiteral("CODIGO_PRODUTO"), ftWideString, 10);
    i.AddField(QStringLiteral("DESCRICAO_PRODUTO"), ftWideString, 250);
    DeclaraNumero(i, QStringLiteral("EMBALAGEM_INDIVIDUAL"));
    DeclaraNumero(i, QStringLiteral("EMBALAGEM_COLETIVA"));
    i.AddField(QStringLiteral("EMBALAGEM_PRIMARIA"), ftFloat);
    DeclaraNumero(i, QStringLiteral("PERMITE_PESO_PADRAO"));
    i.AddField(QStringLiteral("TIPO_PESO_PADRAO"), ftWideString, 1);
    i.AddField(QStringLiteral("PESO_LIQUIDO"), ftFMTBcd).SetPrecision(7, 3);
    i.AddField(QStringLiteral("PESO_BRUTO"), ftFMTBcd).SetPrecision(7, 3);
    DeclaraNumero(i, QStringLiteral("SEQUENCIAL_PRODUTO"), true);
    i.AddField(QStringLiteral("ORIGEM"), ftWideString, 1);
    DeclaraNumero(i, QStringLiteral("ID_ORDEM_VENDA"));
    DeclaraNumero(i, QStringLiteral("EXIGE_ETIQUETA_INTERNA"));
    DeclaraNumero(i, QStringLiteral("QUANTIDADE_EMBALAGEM"));

    // Every tare field is a float, counts such as QUANTIDADE_EMBALAGEM included.
    for (const char *name :
         {"UTILIZA_EMBALAGEM_PLASTICA", "PESO_EMBALAGEM_PLASTICA", "PESO_EMBALAGEM", "QUANTIDADE_EMBALAGEM",
          "EMBALAGEM_INDIVIDUAL", "EMBALAGEM_COLETIVA", "TARA_EMBALAGEM_PRG", "TARA_EMBALAGEM", "TARA_TOTAL",
          "DIFERENCA_PESO_EMB", "TARA_CARRETILHA", "TARA_GANCHEIRA", "TARA", "EMBALAGEM_PRIMARIA"})
        tTara.AddField(QString::fromLatin1(name), ftFloat);

    // tPreEtiqueta holds the current product's labels, tPreEtiquetaSegundaVia the label found by
    // barcode, and tPreEtiquetaOP the details list. tPreEtiquetaConferida is scratch space for
    // ResolveEscritas, which closes it when done.
    declarePreEtiqueta(tPreEtiqueta, true);
    declarePreEtiqueta(tPreEtiquetaSegundaVia, true);
    declarePreEtiqueta(tPreEtiquetaOP, false);
    declarePreEtiqueta(tPreEtiquetaConferida, true);
    DeclaraCamposParametroTerminal(tParametroTerminal);
}

// The line list is loaded for the company, and the terminal's own line has to be found in it;
// Recusa is reached when it is absent.
void TPrePesagemDados::Carregar()
{
    TProducaoClient &producao = *Cliente().ProducaoClient();
    Cliente().LoadTable(tLinhaProducao, producao.GetLinhaProducao(Param().Empresa));
    if (!tLinhaProducao.Locate(QStringLiteral("ID_LINHA_PRODUCAO"), Param().IDLinhaProducao))
        Recusa(QStringLiteral("Linha de produção %1 não encontrada.").arg(IdTexto(Param().IDLinhaProducao)));
    Cliente().LoadTable(tPermissoes, Cliente().ExpedicaoClient()->getPermissoes(Param().Usuario));
    Cliente().LoadTable(tOrdemProducaoPrePesagem,
                        producao.GetOrdemProducaoPrePesagem(IdTexto(Param().IDLinhaProducao),
                                                            IdTexto(Param().IDProcesso),
                                                            dataTexto(Param().DataProgramacao)));
    // Items are closed before the order check, so with no orders the item table is left closed
    // instead of holding the previous list's items.
    tItemOrdemProducaoPrePesagem.Close();
    if (!SemOrdens())
        CarregarItens();
}

// The permission holds only when the field is exactly 1; any other value or an absent row refuses
// the second copy.
bool TPrePesagemDados::PermiteSegundaVia() const { return IdAtual(tPermissoes, u"PERMITE_IMPRESSAO_2_VIA") == 1; }

// Moves to the chosen order, using the tables' 1-based record numbers, and reloads its items,
// which also drops the pre-label, the tare and the pieces.
void TPrePesagemDados::SelecionarOrdem(int recNo)
{
    tOrdemProducaoPrePesagem.SetRecNo(recNo);
    CarregarItens();
}

// The first item becomes current, so a fresh order always starts on its first product.
void TPrePesagemDados::CarregarItens()
{
    Cliente().LoadTable(tItemOrdemProducaoPrePesagem,
                        Cliente().ProducaoClient()->GetItemOrdemProducaoPrePesagem(IdTexto(ordemAtual())));
    tItemOrdemProducaoPrePesagem.First();
    // The previous product's pre-label and tare belong to it alone.
    tPreEtiqueta.Close();
    tTara.Close();
    m_qtdePecas = 0;
}

// Only moves the item row. Because the pre-label, tare and pieces are cleared, a refresh is needed
// before the next weighing.
void TPrePesagemDados::SelecionarProduto(int recNo)
{
    tItemOrdemProducaoPrePesagem.SetRecNo(recNo);
    tPreEtiqueta.Close();
    tTara.Close();
    m_qtdePecas = 0;
}

// The company comes from the line row; the terminal's parameters are left in tParametroTerminal.
TParametrizacaoPeriferico TPrePesagemDados::CarregarParametrosTerminal(const QString &nomeTerminal)
{
    return ParametrosTerminal::Busca(Cliente(), int(linha(u"CODIGO_EMPRESA")), nomeTerminal, tParametroTerminal);
}

// Both conditions must hold: the item allows a standard weight, with the flag equal to 1, and its
// type is "A".
bool TPrePesagemDados::UtilizaPesoPadrao() const
{
    return IdAtual(tItemOrdemProducaoPrePesagem, u"PERMITE_PESO_PADRAO") == 1 &&
        TextoAtual(tItemOrdemProducaoPrePesagem, u"TIPO_PESO_PADRAO") == QLatin1String("A");
}

double TPrePesagemDados::PesoPadrao() const
{
    return ValorAtual(tItemOrdemProducaoPrePesagem, u"PESO_LIQUIDO").toDouble();
}

double TPrePesagemDados::EmbalagemPrimaria() const
{
    return ValorAtual(tItemOrdemProducaoPrePesagem, u"EMBALAGEM_PRIMARIA").toDouble();
}

// Returns a visibility flag and an optional piece count. For process "T" with an origin other than
// "T", visibility stays as it is and no count is given. For "T"/"T", a zero INFORMAR_QTDE_PECAS
// hides the field with 1 piece; otherwise the field is shown, with 1 piece when an internal label
// is required, else with the package quantity. For other processes, say with exige 0, informar 1
// and quantity 12, the result is {true, 12}.
TPrePesagemDados::RegraPecas TPrePesagemDados::HabilitaQuantidadePecas(const QString &tipoProcesso,
                                                                       const QString &origem,
                                                                       double exigeEtiquetaInterna,
                                                                       double informarQtdePecas,
                                                                       double quantidadeEmbalagem, bool visivelAgora)
{
    const RegraPecas esconde{false, 1.0};
    const RegraPecas perguntaEmbalagem{true, quantidadeEmbalagem};
    if (tipoProcesso == QLatin1String("T")) {
        if (origem != QLatin1String("T"))
            return {visivelAgora, std::nullopt};
        if (informarQtdePecas == 0)
            return esconde;
        return exigeEtiquetaInterna == 1 ? RegraPecas{true, 1.0} : perguntaEmbalagem;
    }
    if (exigeEtiquetaInterna == 1 || informarQtdePecas == 0)
        return esconde;
    return perguntaEmbalagem;
}

// Reads the arguments from the current line row and the current item row.
TPrePesagemDados::RegraPecas TPrePesagemDados::HabilitaQuantidadePecas(bool visivelAgora) const
{
    const TFDMemTable &i = tItemOrdemProducaoPrePesagem;
    return HabilitaQuantidadePecas(TextoAtual(tLinhaProducao, u"TIPO_PROCESSO"), TextoAtual(i, u"ORIGEM"),
                                   IdAtual(i, u"EXIGE_ETIQUETA_INTERNA"), linha(u"INFORMAR_QTDE_PECAS"),
                                   IdAtual(i, u"QUANTIDADE_EMBALAGEM"), visivelAgora);
}

// The tare request for the pieces held now, plus the pre-label list. While the screen starts the
// list is queried with kQualquerData instead of the programming date.
TPrePesagemDados::PedidoAtualizacao TPrePesagemDados::PedidoAtualizaDados(bool iniciando) const
{
    PedidoAtualizacao pedido = PedidoTara(m_qtdePecas);
    pedido.comPreEtiqueta = true;
    pedido.data = iniciando ? kQualquerData : dataTexto(Param().DataProgramacao);
    return pedido;
}

// Copies the current order, product and item into the request, so the worker reads no table.
TPrePesagemDados::PedidoAtualizacao TPrePesagemDados::PedidoTara(double pecas) const
{
    PedidoAtualizacao pedido;
    pedido.comPreEtiqueta = false;
    pedido.produto = produtoAtual();
    pedido.ordem = ordemAtual();
    pedido.empresa = linha(u"CODIGO_EMPRESA");
    pedido.item = IdAtual(tItemOrdemProducaoPrePesagem, u"ID_ITEM_TABELA_PCP");
    pedido.pecas = pecas;
    // The product code travels as a number: a code that is not one is refused here, on the
    // main thread, with the operator's message.
    const QString codigo = TextoAtual(tItemOrdemProducaoPrePesagem, u"CODIGO_PRODUTO").trimmed();
    bool numero = false;
    // The trimmed text must parse whole: " 0123 " gives 123, while "12A" leaves numero false and
    // reaches Recusa.
    pedido.codigoProduto = codigo.toDouble(&numero);
    if (!numero)
        Recusa(QStringLiteral("Código de produto inválido: \"%1\".").arg(codigo));
    return pedido;
}

// Touches no member table. The pre-label list is fetched only when the request asks for it, the
// tare every time. The pieces are carried through so that Aplica stores the count the tare was
// computed for.
TPrePesagemDados::Atualizacao TPrePesagemDados::Atualiza(TClientModuleProducao &cliente,
                                                         const PedidoAtualizacao &pedido)
{
    TProducaoClient &producao = *cliente.ProducaoClient();
    Atualizacao resultado;
    resultado.pecas = pedido.pecas;
    if (pedido.comPreEtiqueta)
        resultado.preEtiqueta = TFDJSONDataSets(*producao.GetPreEtiqueta(0, pedido.produto, pedido.ordem, pedido.data));
    resultado.tara =
        TFDJSONDataSets(*producao.GetTara(pedido.empresa, pedido.codigoProduto, pedido.item, pedido.pecas));
    return resultado;
}

// Runs on the main thread. When a pre-label answer came, it is loaded and the newest record
// becomes current; the tare is always reloaded, and m_qtdePecas changes only after that.
void TPrePesagemDados::Aplica(Atualizacao &resultado)
{
    if (resultado.preEtiqueta) {
        Cliente().LoadTable(tPreEtiqueta, &*resultado.preEtiqueta);
        VaiParaUltimaPreEtiqueta();
    }
    Cliente().LoadTable(tTara, &resultado.tara);
    m_qtdePecas = resultado.pecas;
}

// Scans every record and keeps the first one with the highest id. With ids 40, 42 and 41 in
// records 1 to 3, record 2 becomes current. An inactive table, or one with no positive id, keeps
// its position.
void TPrePesagemDados::VaiParaUltimaPreEtiqueta()
{
    // The answer may hold every pre-label of the product, in whatever order the server keeps:
    // the weighing's is the newest one, by its id.
    int ultima = 0;
    double maior = 0;
    const int id = tPreEtiqueta.Active() ? tPreEtiqueta.FieldByName(u"ID_PRE_ETIQUETA").Index() : -1;
    for (int recNo = 1; id >= 0 && recNo <= tPreEtiqueta.RecordCount(); ++recNo) {
        const double valor = tPreEtiqueta.RecordValue(recNo, id).toDouble();
        if (valor > maior) {
            maior = valor;
            ultima = recNo;
        }
    }
    if (ultima > 0)
        tPreEtiqueta.SetRecNo(ultima);
}

// Checks run before anything is sent. !(pecas > 0) also rejects a NaN count, and a missing order
// or product is refused with its own message.
TPrePesagemDados::PedidoGravacao TPrePesagemDados::PedidoGravaPesagem(double peso, double pecas) const
{
    if (!(pecas > 0))
        throw Exception(QStringLiteral("Por favor informe a quantidade de peças!"));
    if (tOrdemProducaoPrePesagem.IsEmpty() || !TemProduto())
        throw Exception(QStringLiteral("Por favor informe a Ordem de Produção!"));
    PedidoGravacao pedido;
    pedido.empresa = linha(u"CODIGO_EMPRESA");
    pedido.linha = linha(u"ID_LINHA_PRODUCAO");
    pedido.ordem = ordemAtual();
    pedido.produto = produtoAtual();
    pedido.pecas = pecas;
    pedido.peso = peso;
    pedido.data = dataTexto(Param().DataProgramacao);
    pedido.usuario = Param().Usuario;
    // The tare is asked again for the weighing's pieces, so Grava records the tare that matches
    // this count.
    pedido.tara = PedidoTara(pecas);
    pedido.layout = linha(u"ID_LAYOUT_ETQ_PRE_PESAGEM");
    pedido.impressora = Param().ImpressoraPallet;
    return pedido;
}

namespace {
// The note's data. The tare and the newest id before the write (ultimaAntes) travel with it, so
// ResolveEscritas can later recognise the record on the server.
QJsonObject comoJson(const TPrePesagemDados::PedidoGravacao &p, double tara, double ultima)
{
    return {{QStringLiteral("empresa"), p.empresa}, {QStringLiteral("linha"), p.linha},
            {QStringLiteral("ordem"), p.ordem},     {QStringLiteral("produto"), p.produto},
            {QStringLiteral("pecas"), p.pecas},     {QStringLiteral("peso"), p.peso},
            {QStringLiteral("tara"), tara},         {QStringLiteral("data"), p.data},
            {QStringLiteral("usuario"), p.usuario}, {QStringLiteral("ultimaAntes"), ultima},
            {QStringLiteral("layout"), p.layout},   {QStringLiteral("impressora"), p.impressora}};
}

// The newest pre-label id of an answer of GetPreEtiqueta; 0 when there is none.
double maiorId(TClientModuleProducao &cliente, TFDJSONDataSets *lista)
{
    // A local table is used, so tPreEtiqueta and its position stay untouched; an empty answer
    // gives 0.
    TFDMemTable t(QStringLiteral("tPreEtiqueta"));
    cliente.LoadTable(t, lista);
    double maior = 0;
    if (!t.IsEmpty()) {
        const int campo = t.FieldByName(u"ID_PRE_ETIQUETA").Index();
        for (int recNo = 1; recNo <= t.RecordCount(); ++recNo)
            maior = std::max(maior, t.RecordValue(recNo, campo).toDouble());
    }
    return maior;
}
} // namespace

// The order of steps matters: fetch the tare, read the newest id, note the write, then run it. The
// noted tare is the one sent, and any id above ultimaAntes can only be a later record.
TPrePesagemDados::Gravacao TPrePesagemDados::Grava(TClientModuleProducao &cliente, const PedidoGravacao &pedido)
{
    Gravacao gravacao;
    gravacao.tara = Atualiza(cliente, pedido.tara);
    TFDMemTable tara(QStringLiteral("tTara"));
    cliente.LoadTable(tara, &gravacao.tara.tara);
    // An empty tare answer records a tare of 0.
    const double valorTara = tara.IsEmpty() ? 0.0 : tara.FieldByName(u"TARA").AsFloat();

    // The recording is recognised on the server as a pre-label newer than the newest it held
    // before, of this line, user, weight and pieces.
    TProducaoClient &producao = *cliente.ProducaoClient();
    // If this read fails, nothing has been noted yet, so no journal entry is left behind.
    const double ultima = maiorId(cliente, producao.GetPreEtiqueta(0, pedido.produto, pedido.ordem, pedido.data));
    WriteJournal &diario = WriteJournal::Terminal();
    QJsonObject nota = comoJson(pedido, valorTara, ultima);
    gravacao.nota = diario.Note(NomeDiario(), pedido.usuario, QStringLiteral("SetPreEtiquetaLote"), nota);
    // A lost answer returns with incerta set and no id; the note stays unsettled for
    // ResolveEscritas to decide on.
    try {
        gravacao.preEtiqueta = diario.Run(
            gravacao.nota,
            [&] {
                return TFDJSONDataSets(*producao.SetPreEtiquetaLote(pedido.empresa, pedido.linha, pedido.ordem,
                                                                    pedido.produto, pedido.pecas, pedido.peso,
                                                                    valorTara, pedido.data, pedido.usuario));
            },
            true);
    } catch (const EResultadoIncerto &) {
        gravacao.incerta = true;
        return gravacao;
    }
    TFDMemTable nova(QStringLiteral("tPreEtiqueta"));
    cliente.LoadTable(nova, &gravacao.preEtiqueta);
    gravacao.id = IdAtual(nova, u"ID_PRE_ETIQUETA");
    // An id of zero or below cannot be printed or checked, so the note is marked uncertain like a
    // lost answer.
    if (gravacao.id <= 0) {
        // An answer without the pre-label says nothing of what was stored.
        diario.MarkUncertain(gravacao.nota);
        gravacao.incerta = true;
        return gravacao;
    }
    // The stored note gains the id and the label code, so until it is forgotten ResolveEscritas
    // lists it as a label still to print.
    nota.insert(QStringLiteral("id"), gravacao.id);
    nota.insert(QStringLiteral("etiqueta"), TextoAtual(nova, u"ETIQUETA"));
    diario.MarkStored(gravacao.nota, nota);
    return gravacao;
}

// Forgets the note once its label is printed; 0 means there is no note, and nothing happens.
void TPrePesagemDados::EtiquetaImpressa(qint64 nota)
{
    if (nota > 0)
        WriteJournal::Terminal().Forget(nota);
}

// True as soon as one pending note is unsettled; settled notes that are only waiting for a print
// do not count.
bool TPrePesagemDados::TemEscritasIncertas() const
{
    for (const WriteJournal::Entry &nota : EscritasPendentes())
        if (nota.Unsettled())
            return true;
    return false;
}

// Always loads into the scratch table, never into the tables the screen shows.
void TPrePesagemDados::lePreEtiquetas(double id, double produto, double ordem, const QString &data)
{
    Cliente().LoadTable(tPreEtiquetaConferida, Cliente().ProducaoClient()->GetPreEtiqueta(id, produto, ordem, data));
}

// Settled notes of a recording or a second copy with an id become owed prints. An unsettled
// recording is looked for among the product's labels: newer than ultimaAntes, same line, same user
// ignoring case, weight within 0.0005 kg, same pieces. With ultimaAntes 100 and a noted 12.345 kg,
// record 101 at 12.3452 kg with equal pieces matches. Only the first match is taken. A match is
// marked stored and owed; with no match the note is forgotten and the operator is asked to weigh
// again.
TPrePesagemDados::Resolucao TPrePesagemDados::ResolveEscritas()
{
    Resolucao resolucao;
    WriteJournal &diario = Diario();
    for (const WriteJournal::Entry &nota : EscritasPendentes()) {
        const QJsonObject &d = nota.data;
        const double id = d.value(QStringLiteral("id")).toDouble();
        const double ordem = d.value(QStringLiteral("ordem")).toDouble();
        const QString etiqueta = d.value(QStringLiteral("etiqueta")).toString();
        const bool segundaVia = nota.write == QLatin1String("SetPreEtiquetaSegundaVia");
        if (!nota.Unsettled()) {
            if (id > 0 && (segundaVia || nota.write == QLatin1String("SetPreEtiquetaLote")))
                resolucao.devidas.push_back({nota.id, id, segundaVia, etiqueta});
            continue;
        }
        if (nota.write == QLatin1String("SetPreEtiquetaLote")) {
            const double peso = d.value(QStringLiteral("peso")).toDouble();
            lePreEtiquetas(0, d.value(QStringLiteral("produto")).toDouble(), ordem,
                           d.value(QStringLiteral("data")).toString());
            double achada = 0;
            QString codigo;
            const TFDMemTable &t = tPreEtiquetaConferida;
            for (int recNo = 1; recNo <= t.RecordCount() && achada == 0; ++recNo) {
                auto campo = [&](QStringView nome) { return t.RecordValue(recNo, t.FieldByName(nome).Index()); };
                if (campo(u"ID_PRE_ETIQUETA").toDouble() > d.value(QStringLiteral("ultimaAntes")).toDouble() &&
                    campo(u"ID_LINHA_PRODUCAO").toDouble() == d.value(QStringLiteral("linha")).toDouble() &&
                    campo(u"USUARIO_CRIACAO")
                            .toString()
                            .compare(d.value(QStringLiteral("usuario")).toString(), Qt::CaseInsensitive) == 0 &&
                    std::abs(campo(u"PESO_LIQUIDO").toDouble() - peso) < 0.0005 &&
                    campo(u"PECAS").toDouble() == d.value(QStringLiteral("pecas")).toDouble()) {
                    achada = campo(u"ID_PRE_ETIQUETA").toDouble();
                    codigo = campo(u"ETIQUETA").toString();
                }
            }
            // The weight is shown with three decimals and a comma: 12.3456 becomes "12,346".
            const QString kg = QString::number(peso, 'f', 3).replace(QLatin1Char('.'), QLatin1Char(','));
            if (achada > 0) {
                QJsonObject guardada = d;
                guardada.insert(QStringLiteral("id"), achada);
                guardada.insert(QStringLiteral("etiqueta"), codigo);
                diario.MarkStored(nota.id, guardada);
                resolucao.devidas.push_back({nota.id, achada, false, codigo});
                resolucao.pesagemGravada = true;
                resolucao.mensagens << QStringLiteral("A resposta do servidor se perdeu, mas a pesagem de %1 kg foi "
                                                      "registrada: pré etiqueta %2.")
                                           .arg(kg, codigo);
            } else {
                diario.Forget(nota.id);
                resolucao.pesagemNaoGravada = true;
                resolucao.mensagens << QStringLiteral("A pesagem de %1 kg não foi registrada no servidor. "
                                                      "Confirme o volume novamente.")
                                           .arg(kg);
            }
        } else if (segundaVia || nota.write == QLatin1String("estornaPreEtiqueta")) {
            // Reads the one label by its id; an empty date leaves the date out of the query.
            lePreEtiquetas(id, 0, ordem, QString());
            const bool existe = tPreEtiquetaConferida.Locate(QStringLiteral("ID_PRE_ETIQUETA"), id);
            if (segundaVia) {
                const QString quem =
                    existe ? TextoAtual(tPreEtiquetaConferida, u"USUARIO_SEGUNDA_VIA").trimmed() : QString();
                // The second copy counts as done only when the server's USUARIO_SEGUNDA_VIA equals
                // the noted user; a missing label compares as empty and is forgotten.
                if (quem.compare(d.value(QStringLiteral("usuario")).toString(), Qt::CaseInsensitive) == 0) {
                    diario.MarkStored(nota.id, d);
                    resolucao.devidas.push_back({nota.id, id, true, etiqueta});
                    resolucao.mensagens << QStringLiteral("A resposta do servidor se perdeu, mas a segunda via da pré "
                                                          "etiqueta %1 foi registrada.")
                                               .arg(etiqueta);
                } else {
                    diario.Forget(nota.id);
                    resolucao.mensagens << QStringLiteral("A segunda via da pré etiqueta %1 não foi registrada no "
                                                          "servidor. Leia a etiqueta novamente.")
                                               .arg(etiqueta);
                }
            } else if (!existe) {
                diario.Forget(nota.id);
                resolucao.mensagens << QStringLiteral("A resposta do servidor se perdeu, mas o estorno da pré etiqueta "
                                                      "%1 foi registrado.")
                                           .arg(etiqueta);
            } else {
                diario.Forget(nota.id);
                resolucao.mensagens << QStringLiteral("O estorno da pré etiqueta %1 não foi registrado no servidor: "
                                                      "ela continua válida.")
                                           .arg(etiqueta);
            }
        }
    }
    // Closed so the scratch rows never outlive this call.
    tPreEtiquetaConferida.Close();
    return resolucao;
}

// The tare request was built without the pre-label, so the first Aplica leaves tPreEtiqueta alone;
// it is then loaded with the write's own answer.
void TPrePesagemDados::Aplica(Gravacao &resultado)
{
    Aplica(resultado.tara);
    Cliente().LoadTable(tPreEtiqueta, &resultado.preEtiqueta);
}

// Uses the line's pre-weighing layout and the pallet printer. An id of zero or below reaches
// Recusa.
TPrePesagemDados::PedidoImpressao TPrePesagemDados::PedidoImprime(double id) const
{
    if (id <= 0)
        Recusa(QStringLiteral("Nenhuma pré etiqueta para imprimir."));
    return {id, linha(u"ID_LAYOUT_ETQ_PRE_PESAGEM"), Param().ImpressoraPallet};
}

// The server renders the ZPL; the ids are sent as text.
QString TPrePesagemDados::ZplPreEtiqueta(TClientModuleProducao &cliente, const PedidoImpressao &pedido)
{
    return cliente.ProducaoClient()->ZPLEtiquetaOP(IdTexto(pedido.id), IdTexto(pedido.layout), pedido.impressora);
}

// Pending writes are checked before the reversal is noted. The note names the label by its code
// when it is the current pre-label, else by the id's text. tPreEtiqueta is closed only after Run
// returns, so the reversed label is not shown as current.
void TPrePesagemDados::Estornar(double idPreEtiqueta)
{
    if (idPreEtiqueta <= 0)
        Recusa(QStringLiteral("Nenhuma pré etiqueta para estornar."));
    ExigeEscritasResolvidas();
    QString etiqueta;
    if (IdPreEtiqueta() == idPreEtiqueta)
        etiqueta = TextoAtual(tPreEtiqueta, u"ETIQUETA");
    const qint64 nota =
        AnotaEscrita(QStringLiteral("estornaPreEtiqueta"),
                     {{QStringLiteral("id"), idPreEtiqueta},
                      {QStringLiteral("ordem"), ordemAtual()},
                      {QStringLiteral("etiqueta"), etiqueta.isEmpty() ? IdTexto(idPreEtiqueta) : etiqueta}});
    Diario().Run(nota, [&] { Cliente().ProducaoClient()->estornaPreEtiqueta(idPreEtiqueta); });
    tPreEtiqueta.Close();
}

// Takes characters 10 to 19 of the trimmed code, and all ten must be digits. In
// "ABCDEFGHI0000001234" that is "0000001234", which gives 1234. A shorter code, or any non-digit
// there, gives 0.
double TPrePesagemDados::IdDoCodigoBarras(const QString &codBar)
{
    const QString id = codBar.trimmed().mid(9, 10);
    if (id.size() != 10)
        return 0;
    for (const QChar c : id)
        if (c < u'0' || c > u'9')
            return 0;
    return id.toDouble();
}

// Closed first, so every refusal leaves no label found for the second-copy tab.
void TPrePesagemDados::LocalizarSegundaVia(const QString &codBar)
{
    tPreEtiquetaSegundaVia.Close();
    if (codBar.trimmed().isEmpty())
        throw Exception(QStringLiteral("Atenção! É obrigatório informar o Código de Barra da Pré Etiqueta."));
    const double id = IdDoCodigoBarras(codBar);
    if (id == 0)
        throw Exception(QStringLiteral("Atenção! Etiqueta Inválida!"));
    Cliente().LoadTable(tPreEtiquetaSegundaVia,
                        Cliente().ProducaoClient()->GetPreEtiqueta(id, 0, ordemAtual(), QString()));
    // Only the pre-label the barcode names: any other answer counts as not found.
    if (tPreEtiquetaSegundaVia.IsEmpty() || !tPreEtiquetaSegundaVia.Locate(QStringLiteral("ID_PRE_ETIQUETA"), id)) {
        tPreEtiquetaSegundaVia.Close();
        throw Exception(QStringLiteral("Pré Etiqueta não localizada."));
    }
    // A label with a second-copy user already set is closed and refused, so a second copy is
    // issued at most once.
    if (!TextoAtual(tPreEtiquetaSegundaVia, u"USUARIO_SEGUNDA_VIA").trimmed().isEmpty()) {
        tPreEtiquetaSegundaVia.Close();
        throw Exception(QStringLiteral("Etiqueta já foi impressa uma segunda via."));
    }
}

// Returns the journal note. The note is marked stored with its own data, keeping the id, so the
// copy stays owed until EtiquetaImpressa forgets it after printing.
qint64 TPrePesagemDados::RegistrarSegundaVia(double idPreEtiqueta)
{
    if (idPreEtiqueta <= 0)
        Recusa(QStringLiteral("Nenhuma pré etiqueta localizada."));
    ExigeEscritasResolvidas();
    QString etiqueta = IdTexto(idPreEtiqueta);
    if (IdSegundaVia() == idPreEtiqueta)
        etiqueta = TextoAtual(tPreEtiquetaSegundaVia, u"ETIQUETA");
    const qint64 nota = AnotaEscrita(QStringLiteral("SetPreEtiquetaSegundaVia"),
                                     {{QStringLiteral("id"), idPreEtiqueta},
                                      {QStringLiteral("ordem"), ordemAtual()},
                                      {QStringLiteral("usuario"), Param().Usuario},
                                      {QStringLiteral("etiqueta"), etiqueta}});
    // The answer is not used; the client keeps it until the next call.
    Diario().Run(
        nota, [&] { Cliente().ProducaoClient()->SetPreEtiquetaSegundaVia(idPreEtiqueta, Param().Usuario); }, true);
    Diario().MarkStored(nota, Diario().Find(nota)->data);
    return nota;
}

// Copies the current order and product for the worker.
TPrePesagemDados::PedidoDetalhes TPrePesagemDados::PedidoCarregaDetalhes() const
{
    return {ordemAtual(), produtoAtual()};
}

TFDJSONDataSets TPrePesagemDados::CarregaDetalhes(TClientModuleProducao &cliente, const PedidoDetalhes &pedido)
{
    return TFDJSONDataSets(*cliente.ProducaoClient()->GetPreEtiquetaOP(pedido.ordem, pedido.produto));
}

// --- jobs for the screen's worker -----------------------------------------------------------

namespace {
// Prefers the message of the application's Exception over what().
QString textoDaFalha(const std::exception &e)
{
    if (const auto *erro = dynamic_cast<const Exception *>(&e))
        return erro->Message();
    return QString::fromUtf8(e.what());
}
} // namespace

// Builds the request now, on the main thread; the pieces given here override the stored count. The
// job captures its own copy of the request.
TPrePesagemDados::TrabalhoAtualizacao TPrePesagemDados::AtualizaDados(bool iniciando, double pecas) const
{
    PedidoAtualizacao pedido = PedidoAtualizaDados(iniciando);
    pedido.pecas = pecas;
    return [pedido](TClientModuleProducao &cliente) { return Atualiza(cliente, pedido); };
}

// A tare-only refresh; any refusal from PedidoTara happens here, not on the worker.
TPrePesagemDados::TrabalhoAtualizacao TPrePesagemDados::AtualizaTara(double pecas) const
{
    return [pedido = PedidoTara(pecas)](TClientModuleProducao &cliente) { return Atualiza(cliente, pedido); };
}

// The request is built, and may throw, on the main thread. The job records the weighing; on an
// uncertain result it returns without printing. Otherwise it prints and forgets the note only if
// printing succeeded. A print failure comes back as text and leaves the note stored, so the label
// stays owed.
std::function<TPrePesagemDados::GravacaoImpressa(TClientModuleProducao &)>
TPrePesagemDados::GravaPesagem(double peso, double pecas, Impressora imprime) const
{
    return [pedido = PedidoGravaPesagem(peso, pecas), imprime](TClientModuleProducao &cliente) {
        GravacaoImpressa resultado{Grava(cliente, pedido), QString()};
        if (resultado.gravacao.incerta)
            return resultado;
        try {
            imprime(pedido.impressora,
                    ZplPreEtiqueta(cliente, {resultado.gravacao.id, pedido.layout, pedido.impressora}));
            EtiquetaImpressa(resultado.gravacao.nota);
        } catch (const std::exception &e) {
            resultado.falhaImpressao = textoDaFalha(e);
        }
        return resultado;
    };
}

// The job returns an empty string on success and the failure's text otherwise.
std::function<QString(TClientModuleProducao &)> TPrePesagemDados::ImprimePreEtiqueta(double id,
                                                                                     Impressora imprime) const
{
    return [pedido = PedidoImprime(id), imprime](TClientModuleProducao &cliente) {
        try {
            imprime(pedido.impressora, ZplPreEtiqueta(cliente, pedido));
        } catch (const std::exception &e) {
            return textoDaFalha(e);
        }
        return QString();
    };
}

std::function<TFDJSONDataSets(TClientModuleProducao &)> TPrePesagemDados::ConsultaDetalhes() const
{
    return
        [pedido = PedidoCarregaDetalhes()](TClientModuleProducao &cliente) { return CarregaDetalhes(cliente, pedido); };
}

// Loads the worker's answer and moves to the first record.
void TPrePesagemDados::AplicaDetalhes(TFDJSONDataSets &lista)
{
    Cliente().LoadTable(tPreEtiquetaOP, &lista);
    tPreEtiquetaOP.First();
}
