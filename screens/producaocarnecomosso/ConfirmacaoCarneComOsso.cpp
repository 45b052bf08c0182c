/*
 * Confirms a production from origin labels. The operator's readings and derived products are
 * checked against the server, then each piece's weight is split by percentage and by reading. Each
 * reading gets one consumption movement, and each reading and derived product pair gets a box row
 * and a quartering row, placed on pallets that are closed when full, before the box labels print.
 * The TDiarioConfirmacao state is written to the terminal's WriteJournal before and after every
 * send. A run cut short by a lost answer resumes through conferePendencias, and steps that cannot
 * be checked are reversed with estorna and sent again. Roda, Desfaz, NovoPallet and
 * ConfereNovoPallet are the entry points, and each turns failures into text or a result for the
 * screen.
 */
#include "screens/producaocarnecomosso/ConfirmacaoCarneComOsso.h"

#include "platform/data/Exceptions.h"
#include "platform/data/FDMemTable.h"
#include "production/DadosTela.h"
#include "production/WriteJournal.h"
#include "server/ClientModule.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace {
// Sequence names passed to GetSequence: the lot and quartering ids come from the production
// client, and the pallet id from the expedition client in CriarNovoPallet.
const QString kSequenciaLote = QStringLiteral("vorda_pcp.sq_lote_entrada");
const QString kSequenciaQuarteio = QStringLiteral("vorda_pcp.sq_quarteio");
const QString kSequenciaPallet = QStringLiteral("VORDA_PCP.SQ_PALLET");

// Rounds to three decimals, the precision of every weight and share written here. Example: if
// valor*1000 is held as 1234.49999999999, its 15-digit text is "1234.5", std::round gives 1235,
// and the result is 1.235.
double milesimos(double valor)
{
    // Rounded on the decimal value meant: fifteen significant digits bring back a 5 that the
    // binary value lost.
    return std::round(QString::number(valor * 1000.0, 'g', 15).toDouble()) / 1000.0;
}

double centesimos(double valor) { return std::round(QString::number(valor * 100.0, 'g', 15).toDouble()) / 100.0; }

// A null value gives an empty string rather than the text of a default; the result keys
// palletDoProduto by product.
QString texto(const QVariant &valor) { return valor.isNull() ? QString() : valor.toString(); }

QString idTexto(double id) { return TDadosTela::IdTexto(id); }

// A null id is written as "0", so a request parameter or a comparison always gets a number text,
// never an empty one.
QString idTexto(const QVariant &id) { return id.isNull() ? QStringLiteral("0") : TDadosTela::IdTexto(id.toDouble()); }

// Value of the field in the table's current row, read through TDadosTela.
QVariant campo(const TFDMemTable &t, QStringView nome) { return TDadosTela::ValorAtual(t, nome); }

// The value, or null for an id of 0 (the server keeps "no pallet" and "no process" empty).
QVariant idOuNulo(double id) { return id > 0 ? QVariant(id) : QVariant(); }

// Loads the one-row result of a GetSequence call and returns its ID. A missing or non-positive id
// throws a plain Exception, not a refusal through TDadosTela::Recusa, so Roda reports it as an
// error rather than as a refusal.
double proximaSequencia(TClientModuleProducao &cliente, TFDJSONDataSets *lista)
{
    TFDMemTable sequencia(QStringLiteral("tSequence"));
    cliente.LoadTable(sequencia, lista);
    const double id = TDadosTela::IdAtual(sequencia, u"ID");
    if (id <= 0)
        throw Exception(QStringLiteral("O servidor não forneceu o próximo número da sequência."));
    return id;
}

// Loads a pallet model by id and refuses when none is found; callers then read QUANTIDADE_PADRAO
// and the other model fields from its current row.
void carregaModelo(TClientModuleProducao &cliente, double idModelo, TFDMemTable &modelo)
{
    cliente.LoadTable(modelo, cliente.ProducaoClient()->GetModeloPallet(idModelo));
    if (modelo.IsEmpty())
        TDadosTela::Recusa(QStringLiteral("Informe o modelo do Pallet"));
}

// Loads one pallet by id with cached updates on, so edits and appended rows wait for ApplyChanges.
// CriarNovoPallet passes 0 to get the table its new row is appended to.
void carregaPallet(TClientModuleProducao &cliente, double idPallet, TFDMemTable &pallet)
{
    cliente.LoadTable(pallet, cliente.ProducaoClient()->GetPallet(idTexto(idPallet)));
    pallet.SetCachedUpdates(true);
}

// Sends the table's new rows. The step is noted as uncertain before the request leaves (the
// server may hold it from then on) and as stored once accepted; a lost answer leaves it
// uncertain, a refusal pending again.
void enviaTabela(TClientModuleProducao &cliente, TFDMemTable &tabela, TEnvio &envio,
                 const TConfirmacaoCarneComOsso::TAnota &anota)
{
    // Noted as uncertain before the send, so a crash or lost answer during ApplyChanges is settled
    // on the next run instead of being sent twice.
    envio = TEnvio::Incerto;
    anota();
    try {
        cliente.ApplyChanges(tabela);
    } catch (const EResultadoIncerto &) {
        throw;
    } catch (...) {
        envio = TEnvio::Pendente;
        anota();
        throw;
    }
    envio = TEnvio::Gravado;
    anota();
}

// Text for the operator: the platform's Exception type goes through TDadosTela::TextoDoErro; any
// other std::exception gives its what() read as UTF-8.
QString mensagem(const std::exception &erro)
{
    if (const auto *e = dynamic_cast<const Exception *>(&erro))
        return TDadosTela::TextoDoErro(*e);
    return QString::fromUtf8(erro.what());
}
} // namespace

// The journal's copy of a confirmation -----------------------------------------------------

namespace {
// A table value with its type, so it comes back as it was read (a date stays a date).
QJsonValue valorJson(const QVariant &valor)
{
    // Invalid and null values become JSON null. valorDeJson returns a null QVariant for that,
    // because null is not a two-element array.
    if (!valor.isValid() || valor.isNull())
        return QJsonValue();
    // Stored as [type id, text]; valorDeJson converts the text back to that type, so a date read
    // from a table returns as a date, not a string.
    return QJsonArray{valor.metaType().id(), valor.toString()};
}

// Anything that is not a two-element array, including a missing key, gives a null QVariant.
QVariant valorDeJson(const QJsonValue &json)
{
    const QJsonArray par = json.toArray();
    if (par.size() != 2)
        return QVariant();
    QVariant valor(par[1].toString());
    // The text is converted to the stored type; when QVariant::convert fails, the variant keeps
    // the requested type but is left null.
    valor.convert(QMetaType(par[0].toInt()));
    return valor;
}

// The three states of a write as the journal keeps them.
QJsonValue envioJson(TEnvio envio) { return int(envio); }

// Only Incerto's and Gravado's numbers are recognised; any other value, including a missing field
// read as 0, comes back as Pendente, that is, not sent.
TEnvio envioDeJson(const QJsonValue &json)
{
    const int valor = json.toInt();
    return valor == int(TEnvio::Incerto) ? TEnvio::Incerto
        : valor == int(TEnvio::Gravado)  ? TEnvio::Gravado
                                         : TEnvio::Pendente;
}

// A created pallet as the journal keeps it: its id, the model's standard box count and the state
// of its send.
QJsonObject palletJson(const TPalletNovo &p)
{
    return QJsonObject{{"id", p.id}, {"padrao", p.padrao}, {"envio", envioJson(p.envio)}};
}

// The inverse of palletJson; missing fields give id 0, padrao 0 and Pendente, which
// CriarNovoPallet treats as a pallet still to be numbered and sent.
TPalletNovo palletDeJson(const QJsonValue &json)
{
    const QJsonObject o = json.toObject();
    return TPalletNovo{o["id"].toDouble(), o["padrao"].toDouble(), envioDeJson(o["envio"])};
}

// The whole request with its readings and derived products in order: boxes refer to both by index,
// so the order must survive the round trip. QVariant fields keep their type through valorJson.
// pedidoDeJson must read the same keys.
QJsonObject pedidoJson(const TPedidoConfirmacao &p)
{
    QJsonArray leituras, derivados;
    for (const TLeituraConfirmada &l : p.leituras) {
        // The reading's idEnderecoAlmoxarifado is stored under "idEndereco"; the request's own
        // idEndereco uses the same key in the outer object, which does not clash.
        leituras.append(QJsonObject{{"numeroCaixa", l.numeroCaixa},
                                    {"sequencialProduto", valorJson(l.sequencialProduto)},
                                    {"idParametroLote", valorJson(l.idParametroLote)},
                                    {"idEndereco", valorJson(l.idEnderecoAlmoxarifado)},
                                    {"dataAbate", valorJson(l.dataAbate)},
                                    {"peso", l.peso},
                                    {"pesoBruto", l.pesoBruto},
                                    {"idLoteEntrada", valorJson(l.idLoteEntrada)},
                                    {"idCarcacaPesagem", valorJson(l.idCarcacaPesagem)},
                                    {"idRegistroAbate", valorJson(l.idRegistroAbate)},
                                    {"banda", valorJson(l.banda)}});
    }
    for (const TDerivadoConfirmado &d : p.derivados) {
        // The derived fields filled by prepara (validity days, SIF, language, sex, item, layout,
        // tares) are kept too, so a resumed run writes the same values without asking the server
        // again.
        derivados.append(QJsonObject{{"codigoProduto", d.codigoProduto},
                                     {"descricao", d.descricao},
                                     {"sequencialProduto", valorJson(d.sequencialProduto)},
                                     {"reutilizaEtiqueta", d.reutilizaEtiqueta},
                                     {"percentual", d.percentual},
                                     {"peso", d.peso},
                                     {"pesoBruto", d.pesoBruto},
                                     {"tara", d.tara},
                                     {"paletizar", d.paletizar},
                                     {"idModeloPallet", d.idModeloPallet},
                                     {"idPallet", d.idPallet},
                                     {"palletPadrao", d.palletPadrao},
                                     {"palletAlocada", d.palletAlocada},
                                     {"diasValidade", valorJson(d.diasValidade)},
                                     {"sif", valorJson(d.sif)},
                                     {"idIdioma", valorJson(d.idIdioma)},
                                     {"sexo", valorJson(d.sexo)},
                                     {"idItemTabelaPcp", valorJson(d.idItemTabelaPcp)},
                                     {"layout", valorJson(d.layout)},
                                     {"taraCarretilha", d.taraCarretilha},
                                     {"taraGancheira", d.taraGancheira}});
    }
    return QJsonObject{{"forma", p.forma},
                       {"modo", p.modo},
                       {"idMix", p.idMix},
                       {"descricaoMix", p.descricaoMix},
                       {"pesoOrigem", p.pesoOrigem},
                       {"pesoBrutoOrigem", p.pesoBrutoOrigem},
                       {"leituras", leituras},
                       {"derivados", derivados},
                       {"idTabelaPcp", valorJson(p.idTabelaPcp)},
                       {"idOrdemProducao", valorJson(p.idOrdemProducao)},
                       {"idParametroLoteItem", valorJson(p.idParametroLoteItem)},
                       {"quantidadeItens", p.quantidadeItens},
                       {"tipoMovimento", valorJson(p.tipoMovimento)},
                       {"especie", valorJson(p.especie)},
                       {"idParametroLoteOrdem", valorJson(p.idParametroLoteOrdem)},
                       {"almoxarifadoProducao", valorJson(p.almoxarifadoProducao)},
                       {"idEndereco", valorJson(p.idEndereco)},
                       {"codigoAlmoxarifado", valorJson(p.codigoAlmoxarifado)},
                       {"usuario", p.usuario},
                       {"empresa", p.empresa},
                       {"nomeTerminal", p.nomeTerminal},
                       {"impressora", p.impressora},
                       {"layoutLinha", p.layoutLinha},
                       {"idLinha", p.idLinha},
                       {"idProcesso", p.idProcesso},
                       {"numeroOrdem", p.numeroOrdem}};
}

// Missing keys read as 0, false, empty text or null QVariant. The arrays are appended in journal
// order, so indices stored in the boxes still point to the right reading and product.
TPedidoConfirmacao pedidoDeJson(const QJsonObject &o)
{
    TPedidoConfirmacao p;
    p.forma = o["forma"].toString();
    p.modo = o["modo"].toString();
    p.idMix = o["idMix"].toString();
    p.descricaoMix = o["descricaoMix"].toString();
    p.pesoOrigem = o["pesoOrigem"].toDouble();
    p.pesoBrutoOrigem = o["pesoBrutoOrigem"].toDouble();
    for (const QJsonValue &v : o["leituras"].toArray()) {
        const QJsonObject j = v.toObject();
        TLeituraConfirmada l;
        l.numeroCaixa = j["numeroCaixa"].toString();
        l.sequencialProduto = valorDeJson(j["sequencialProduto"]);
        l.idParametroLote = valorDeJson(j["idParametroLote"]);
        l.idEnderecoAlmoxarifado = valorDeJson(j["idEndereco"]);
        l.dataAbate = valorDeJson(j["dataAbate"]);
        l.peso = j["peso"].toDouble();
        l.pesoBruto = j["pesoBruto"].toDouble();
        l.idLoteEntrada = valorDeJson(j["idLoteEntrada"]);
        l.idCarcacaPesagem = valorDeJson(j["idCarcacaPesagem"]);
        l.idRegistroAbate = valorDeJson(j["idRegistroAbate"]);
        l.banda = valorDeJson(j["banda"]);
        p.leituras << l;
    }
    for (const QJsonValue &v : o["derivados"].toArray()) {
        const QJsonObject j = v.toObject();
        TDerivadoConfirmado d;
        d.codigoProduto = j["codigoProduto"].toString();
        d.descricao = j["descricao"].toString();
        d.sequencialProduto = valorDeJson(j["sequencialProduto"]);
        // The box-numbering code checked by prepara and numeraCaixa (0, 1, 2 or another value).
        d.reutilizaEtiqueta = j["reutilizaEtiqueta"].toInt();
        d.percentual = j["percentual"].toDouble();
        d.peso = j["peso"].toDouble();
        d.pesoBruto = j["pesoBruto"].toDouble();
        d.tara = j["tara"].toDouble();
        d.paletizar = j["paletizar"].toBool();
        d.idModeloPallet = j["idModeloPallet"].toDouble();
        d.idPallet = j["idPallet"].toDouble();
        d.palletPadrao = j["palletPadrao"].toDouble();
        d.palletAlocada = j["palletAlocada"].toDouble();
        d.diasValidade = valorDeJson(j["diasValidade"]);
        d.sif = valorDeJson(j["sif"]);
        d.idIdioma = valorDeJson(j["idIdioma"]);
        d.sexo = valorDeJson(j["sexo"]);
        d.idItemTabelaPcp = valorDeJson(j["idItemTabelaPcp"]);
        d.layout = valorDeJson(j["layout"]);
        d.taraCarretilha = j["taraCarretilha"].toDouble();
        d.taraGancheira = j["taraGancheira"].toDouble();
        p.derivados << d;
    }
    p.idTabelaPcp = valorDeJson(o["idTabelaPcp"]);
    p.idOrdemProducao = valorDeJson(o["idOrdemProducao"]);
    p.idParametroLoteItem = valorDeJson(o["idParametroLoteItem"]);
    p.quantidadeItens = o["quantidadeItens"].toInt();
    p.tipoMovimento = valorDeJson(o["tipoMovimento"]);
    p.especie = valorDeJson(o["especie"]);
    p.idParametroLoteOrdem = valorDeJson(o["idParametroLoteOrdem"]);
    p.almoxarifadoProducao = valorDeJson(o["almoxarifadoProducao"]);
    p.idEndereco = valorDeJson(o["idEndereco"]);
    p.codigoAlmoxarifado = valorDeJson(o["codigoAlmoxarifado"]);
    p.usuario = o["usuario"].toString();
    p.empresa = o["empresa"].toString();
    p.nomeTerminal = o["nomeTerminal"].toString();
    p.impressora = o["impressora"].toString();
    p.layoutLinha = o["layoutLinha"].toString();
    p.idLinha = o["idLinha"].toDouble();
    p.idProcesso = o["idProcesso"].toDouble();
    p.numeroOrdem = o["numeroOrdem"].toString();
    return p;
}
} // namespace

// Reads the owed labels from a note's "etiquetas" array: a true "pallet" flag gives a pallet
// label, anything else a box label. A note without the array gives an empty list.
QList<TEtiquetaPendente> TEtiquetaPendente::DaNota(const QJsonObject &dados)
{
    QList<TEtiquetaPendente> etiquetas;
    for (const QJsonValue &v : dados["etiquetas"].toArray()) {
        const QJsonObject o = v.toObject();
        etiquetas << TEtiquetaPendente{o["pallet"].toBool() ? TTipo::Pallet : TTipo::Caixa, o["chave"].toString(),
                                       o["layout"].toString()};
    }
    return etiquetas;
}

// Takes dados by value, replaces its "etiquetas" array and returns it. Both the confirmation's
// note and NovoPallet's note store owed labels this way, so DaNota reads either.
QJsonObject TEtiquetaPendente::NaNota(QJsonObject dados, const QList<TEtiquetaPendente> &etiquetas)
{
    QJsonArray lista;
    for (const TEtiquetaPendente &e : etiquetas)
        lista.append(QJsonObject{{"pallet", e.tipo == TTipo::Pallet}, {"chave", e.chave}, {"layout", e.layout}});
    dados["etiquetas"] = lista;
    return dados;
}

// Writes the full confirmation state: the request, the per-reading movement states, every box with
// each step's state, the pallet maps, the pending reversal and the owed labels.
QJsonObject TDiarioConfirmacao::ParaJson() const
{
    QJsonArray envios, lista, produtos, emUso;
    for (TEnvio e : movimentos)
        envios.append(envioJson(e));
    for (const TCaixaConfirmada &c : caixas) {
        // Each box keeps its reading and product indices, the ids and number it was given, and one
        // state or flag per step, so gravaCaixa can pass over what is done.
        lista.append(QJsonObject{{"leitura", c.leitura},
                                 {"derivado", c.derivado},
                                 {"peso", c.peso},
                                 {"pesoBruto", c.pesoBruto},
                                 {"tara", c.tara},
                                 {"idLote", c.idLote},
                                 {"numeroCaixa", c.numeroCaixa},
                                 {"imprime", c.imprime},
                                 {"layout", c.layout},
                                 {"palletDecidido", c.palletDecidido},
                                 {"idPallet", c.idPallet},
                                 {"palletCriado", palletJson(c.palletCriado)},
                                 {"lote", envioJson(c.lote)},
                                 {"idQuarteio", c.idQuarteio},
                                 {"quarteio", envioJson(c.quarteio)},
                                 {"fechaPallet", c.fechaPallet},
                                 {"palletSeguinte", palletJson(c.palletSeguinte)},
                                 {"etiquetaPalletFeita", c.etiquetaPalletFeita},
                                 {"palletFechado", envioJson(c.palletFechado)}});
    }
    // The maps become arrays of key/value objects, because palletDoProduto is keyed by product
    // text and pallets by a numeric id.
    for (auto it = palletDoProduto.cbegin(); it != palletDoProduto.cend(); ++it)
        produtos.append(QJsonObject{{"produto", it.key()}, {"pallet", it.value()}});
    for (auto it = pallets.cbegin(); it != pallets.cend(); ++it)
        emUso.append(QJsonObject{{"pallet", it.key()}, {"padrao", it->padrao}, {"caixas", it->caixas}});
    // Times are ISO text with milliseconds, so the resumed run writes the same server time it was
    // prepared with.
    QJsonObject json{{"pedido", pedidoJson(pedido)},
                     {"preparado", preparado},
                     {"dataHora", dataHora.toString(Qt::ISODateWithMs)},
                     {"data", data.toString(Qt::ISODate)},
                     {"movimentos", envios},
                     {"caixas", lista},
                     {"palletDoProduto", produtos},
                     {"pallets", emUso},
                     {"estornando", estornando}};
    return TEtiquetaPendente::NaNota(json, etiquetas);
}

// The inverse of ParaJson. Maps are rebuilt with insert, and a note without "estornando" reads -1,
// meaning no reversal in progress.
TDiarioConfirmacao TDiarioConfirmacao::DeJson(const QJsonObject &json)
{
    TDiarioConfirmacao d;
    d.pedido = pedidoDeJson(json["pedido"].toObject());
    d.preparado = json["preparado"].toBool();
    d.dataHora = QDateTime::fromString(json["dataHora"].toString(), Qt::ISODateWithMs);
    d.data = QDate::fromString(json["data"].toString(), Qt::ISODate);
    for (const QJsonValue &v : json["movimentos"].toArray())
        d.movimentos << envioDeJson(v);
    for (const QJsonValue &v : json["caixas"].toArray()) {
        const QJsonObject o = v.toObject();
        TCaixaConfirmada c;
        c.leitura = o["leitura"].toInt();
        c.derivado = o["derivado"].toInt();
        c.peso = o["peso"].toDouble();
        c.pesoBruto = o["pesoBruto"].toDouble();
        c.tara = o["tara"].toDouble();
        c.idLote = o["idLote"].toDouble();
        c.numeroCaixa = o["numeroCaixa"].toString();
        c.imprime = o["imprime"].toBool();
        c.layout = o["layout"].toString();
        c.palletDecidido = o["palletDecidido"].toBool();
        c.idPallet = o["idPallet"].toDouble();
        c.palletCriado = palletDeJson(o["palletCriado"]);
        c.lote = envioDeJson(o["lote"]);
        c.idQuarteio = o["idQuarteio"].toDouble();
        c.quarteio = envioDeJson(o["quarteio"]);
        c.fechaPallet = o["fechaPallet"].toBool();
        c.palletSeguinte = palletDeJson(o["palletSeguinte"]);
        c.etiquetaPalletFeita = o["etiquetaPalletFeita"].toBool();
        c.palletFechado = envioDeJson(o["palletFechado"]);
        d.caixas << c;
    }
    for (const QJsonValue &v : json["palletDoProduto"].toArray())
        d.palletDoProduto.insert(v["produto"].toString(), v["pallet"].toDouble());
    for (const QJsonValue &v : json["pallets"].toArray())
        d.pallets.insert(v["pallet"].toDouble(), TPalletEmUso{v["padrao"].toDouble(), v["caixas"].toDouble()});
    // -1 is the default because 0 is a valid reading index.
    d.estornando = json["estornando"].toInt(-1);
    d.etiquetas = TEtiquetaPendente::DaNota(json);
    return d;
}

// True when any movement or box step is Incerto or Gravado, that is, when something may be on the
// server. Flags such as palletDecidido and etiquetaPalletFeita, which send nothing, are not
// counted. anota, Roda and Desfaz use this to decide whether a journal note is needed.
bool TDiarioConfirmacao::Iniciado() const
{
    const auto enviado = [](TEnvio envio) { return envio != TEnvio::Pendente; };
    if (std::any_of(movimentos.cbegin(), movimentos.cend(), enviado))
        return true;
    return std::any_of(caixas.cbegin(), caixas.cend(), [&enviado](const TCaixaConfirmada &c) {
        return enviado(c.palletCriado.envio) || enviado(c.lote) || enviado(c.quarteio) ||
            enviado(c.palletSeguinte.envio) || enviado(c.palletFechado);
    });
}

// True only when prepared, every movement is stored, and every box has its pallet decided, lot and
// quartering stored, and, when it filled its pallet, the next pallet stored, the full one's label
// done and the closing stored.
bool TDiarioConfirmacao::Gravado() const
{
    if (!preparado)
        return false;
    for (TEnvio envio : movimentos)
        if (envio != TEnvio::Gravado)
            return false;
    for (const TCaixaConfirmada &c : caixas) {
        const bool gravada = c.palletDecidido && c.lote == TEnvio::Gravado && c.quarteio == TEnvio::Gravado &&
            (!c.fechaPallet ||
             (c.palletSeguinte.envio == TEnvio::Gravado && c.etiquetaPalletFeita &&
              c.palletFechado == TEnvio::Gravado));
        if (!gravada)
            return false;
    }
    return true;
}

// Indices of readings whose movement is Incerto or Gravado, which are the ones Desfaz reverses.
// Example: states Gravado, Pendente, Incerto give [0, 2].
QList<int> TDiarioConfirmacao::LeiturasNoServidor() const
{
    QList<int> leituras;
    for (qsizetype i = 0; i < movimentos.size(); ++i)
        if (movimentos[i] != TEnvio::Pendente)
            leituras << int(i);
    return leituras;
}

// Box numbers of the given readings joined by ", ". value() gives an empty number for an index out
// of range instead of failing.
QString TDiarioConfirmacao::Etiquetas(const QList<int> &leituras) const
{
    QStringList etiquetas;
    for (int i : leituras)
        etiquetas << pedido.leituras.value(i).numeroCaixa;
    return etiquetas.join(QStringLiteral(", "));
}

// Screen and write names that tag this code's notes in the WriteJournal: one for a confirmation,
// one for a standalone pallet change.
const QString TConfirmacaoCarneComOsso::kTela = QStringLiteral("ProducaoCarneComOsso");
const QString TConfirmacaoCarneComOsso::kEscrita = QStringLiteral("ConfirmacaoProducaoCCO");
const QString TConfirmacaoCarneComOsso::kEscritaNovoPallet = QStringLiteral("NovoPalletCCO");

// m_diario is a reference: every change made here is seen by the caller's state (Roda's local
// copy, or Desfaz's argument).
TConfirmacaoCarneComOsso::TConfirmacaoCarneComOsso(TClientModuleProducao &cliente, TDiarioConfirmacao &diario,
                                                   TImpressao imprime)
    : m_cliente(cliente), m_diario(diario), m_imprime(std::move(imprime))
{ }

TConfirmacaoCarneComOsso::~TConfirmacaoCarneComOsso() = default;

// Shares ---------------------------------------------------------------------------------

bool TConfirmacaoCarneComOsso::Reparte(double total, const QList<double> &percentuais, QList<double> &partes)
{
    partes.clear();
    double soma = 0;
    for (double p : percentuais)
        soma += p;
    if (centesimos(soma) != 100.0)
        return false;
    double repartido = 0;
    for (qsizetype i = 0; i < percentuais.size(); ++i) {
        const double parte =
            i + 1 == percentuais.size() ? milesimos(total - repartido) : milesimos(percentuais[i] * total / 100.0);
        partes << parte;
        repartido += parte;
    }
    return true;
}

// Equal parts of three decimals, with the last one taking the remainder so the sum is exact.
// Example: 10 into 3 gives 3.333, 3.333, 3.334. n of 0 or less gives an empty list.
QList<double> TConfirmacaoCarneComOsso::Divide(double total, int n)
{
    QList<double> partes;
    double repartido = 0;
    for (int i = 0; i < n; ++i) {
        const double parte = i + 1 == n ? milesimos(total - repartido) : milesimos(total / n);
        partes << parte;
        repartido += parte;
    }
    return partes;
}

// Checks: everything that can refuse, before anything is written ------------------------

void TConfirmacaoCarneComOsso::prepara()
{
    // Runs only for a new confirmation, before any write, so each refusal here leaves nothing on
    // the server. Fields are filled in through a reference, so the journal keeps them.
    TPedidoConfirmacao &p = m_diario.pedido;
    if (p.leituras.isEmpty() || p.derivados.isEmpty())
        TDadosTela::Recusa(QStringLiteral("Não há leituras ou produtos derivados a confirmar."));
    // Mode "U" allows exactly one reading; every other mode needs two or more.
    if (p.modo == QLatin1String("U") && p.leituras.size() > 1)
        TDadosTela::Recusa(QStringLiteral("Quando o Modo \"Única\" está ativado deve existir apenas uma leitura!"));
    if (p.modo != QLatin1String("U") && p.leituras.size() < 2)
        TDadosTela::Recusa(QStringLiteral(
            "Quando o Modo \"Multiplas\" ou \"Gancheira\" está ativado deve existir mais de uma leitura!"));

    // The order items of the derived products, each asked once.
    TFDMemTable item(QStringLiteral("tProdutosOP"));
    // The item table is reused for every product. Values copied into the derived product are kept
    // in the journal, so a resume does not ask for them again. A product missing from the order,
    // or one without validity days, refuses the confirmation.
    for (TDerivadoConfirmado &d : p.derivados) {
        m_cliente.LoadTable(
            item,
            m_cliente.ProducaoClient()->GetProdutosOP(idTexto(p.idLinha), idTexto(p.idTabelaPcp), d.codigoProduto));
        if (item.IsEmpty())
            TDadosTela::Recusa(QStringLiteral("Produto não encontrado na Ordem de Produção"));
        d.diasValidade = campo(item, u"DIAS_VALIDADE");
        if (d.diasValidade.isNull())
            TDadosTela::Recusa(
                QStringLiteral("O produto %1 não tem dias de validade na Ordem de Produção!").arg(d.descricao));
        d.sif = campo(item, u"SIF");
        d.idIdioma = campo(item, u"ID_IDIOMA");
        d.sexo = campo(item, u"SEXO");
        d.idItemTabelaPcp = campo(item, u"ID_ITEM_TABELA_PCP");
        d.layout = campo(item, u"ID_LAYOUT_ETQ_ENTRADA_DESOSSA");
        d.taraCarretilha = campo(item, u"TARA_CARRETILHA").toDouble();
        d.taraGancheira = campo(item, u"TARA_GANCHEIRA").toDouble();
    }

    // Fills each reading's weights and origin ids from the server before they are used.
    confereEtiquetas();

    // The weight of each derived product for the whole of the readings.
    QList<double> pesos, brutos, taras;
    // Form "B" uses the weight each derived product was weighed with. Any other form splits the
    // piece's net and gross weight by the products' percentages.
    if (p.forma == QLatin1String("B")) {
        for (const TDerivadoConfirmado &d : p.derivados) {
            if (!(d.peso > 0))
                TDadosTela::Recusa(QStringLiteral("O produto ") + d.descricao +
                                   QStringLiteral(" ainda não foi pesado!"));
            pesos << d.peso;
            brutos << d.pesoBruto;
            taras << d.tara;
        }
    } else {
        const double liquido = p.pesoOrigem, bruto = p.pesoBrutoOrigem;
        QList<double> percentuais;
        for (const TDerivadoConfirmado &d : p.derivados)
            percentuais << d.percentual;
        // Net and gross are split with the same percentages; either split failing refuses with the
        // mix named.
        if (!Reparte(liquido, percentuais, pesos) || !Reparte(bruto, percentuais, brutos))
            TDadosTela::Recusa(QStringLiteral("Atenção! Mix ") + p.idMix + QStringLiteral("-") + p.descricaoMix +
                               QStringLiteral(" não parametrizado adequadamente, a soma dos percentuais precisa ser "
                                              "100% para que o peso da peça lida seja completamente distribuído."));
        // Mode "G" adds the hook tare to the trolley tare. Example: 0.5 + 1.2 gives 1.7.
        for (const TDerivadoConfirmado &d : p.derivados)
            taras << milesimos(p.modo == QLatin1String("G") ? d.taraGancheira + d.taraCarretilha : d.taraCarretilha);
        // A piece (or a label) without weight leaves every share at zero: its first product
        // has no weight.
        for (qsizetype j = 0; j < pesos.size(); ++j) {
            // A share of zero also comes from a product at 0%, because its share, or the remainder
            // when it is last, works out to zero, so such a product is refused here as well.
            if (!(pesos[j] > 0))
                TDadosTela::Recusa(QStringLiteral("O produto ") + p.derivados[j].descricao +
                                   QStringLiteral(" ainda não foi pesado!"));
        }
    }

    // Box numbers: a derived product that carries on the previous one's box needs one before it.
    for (qsizetype j = 0; j < p.derivados.size(); ++j) {
        // Only the first product is checked. Codes 0, 1 and 2 give a box its own number in
        // numeraCaixa. Any other code copies the previous product's box, which the first product
        // does not have.
        const int r = p.derivados[j].reutilizaEtiqueta;
        if (j == 0 && r != 0 && r != 1 && r != 2)
            TDadosTela::Recusa(QStringLiteral("O produto %1 não tem número de caixa: o primeiro produto do mix deve "
                                              "gerar ou reutilizar uma etiqueta.")
                                   .arg(p.derivados[j].descricao));
    }

    // Pallet models: every palletised product needs a model with a standard quantity.
    if (p.forma != QLatin1String("B")) {
        // Models are loaded once per model id and their standard quantities cached in padroes. A
        // palletised product whose model has no positive standard is refused. A product with no
        // standard of its own takes the model's.
        TFDMemTable modelo(QStringLiteral("tModeloPallet"));
        QMap<double, double> padroes;
        for (TDerivadoConfirmado &d : p.derivados) {
            if (!d.paletizar)
                continue;
            if (!padroes.contains(d.idModeloPallet)) {
                carregaModelo(m_cliente, d.idModeloPallet, modelo);
                padroes.insert(d.idModeloPallet, campo(modelo, u"QUANTIDADE_PADRAO").toDouble());
            }
            if (!(padroes.value(d.idModeloPallet) > 0))
                TDadosTela::Recusa(QStringLiteral("O modelo de pallet do produto %1 não tem quantidade padrão de "
                                                  "caixas.")
                                       .arg(d.descricao));
            if (!(d.palletPadrao > 0))
                d.palletPadrao = padroes.value(d.idModeloPallet);
        }
    }

    // Time stamps from the server's clock, one for the whole production.
    m_diario.dataHora = TDadosTela::StrToDateTime(m_cliente.TalvessaClient()->GetTimeStamp());
    m_diario.data = TDadosTela::StrToDate(m_cliente.TalvessaClient()->GetDate());

    // Each reading gets an equal share of every derived weight.
    const int n = int(p.leituras.size());
    // One movement state per reading. The boxes are rebuilt in reading-major order. Example: 2
    // readings and 3 products give boxes (0,0), (0,1), (0,2), (1,0), (1,1), (1,2).
    m_diario.movimentos = QList<TEnvio>(n, TEnvio::Pendente);
    m_diario.caixas.clear();
    QList<QList<double>> liquidos, brutosPorLeitura;
    for (qsizetype j = 0; j < p.derivados.size(); ++j) {
        // Each product's weight is divided equally among the readings; reading i gets element i.
        // Example: 10 kg over 3 readings gives 3.333, 3.333 and 3.334, so the last reading takes
        // the rounding.
        liquidos << Divide(pesos[j], n);
        brutosPorLeitura << Divide(brutos[j], n);
    }
    for (int i = 0; i < n; ++i) {
        for (qsizetype j = 0; j < p.derivados.size(); ++j) {
            TCaixaConfirmada caixa;
            caixa.leitura = i;
            caixa.derivado = int(j);
            caixa.peso = liquidos[j][i];
            caixa.pesoBruto = brutosPorLeitura[j][i];
            caixa.tara = taras[j];
            m_diario.caixas << caixa;
        }
    }
    // Set last, so a refusal anywhere above leaves the state unprepared and the next Executa
    // prepares again. Nothing is noted here: the note appears only once the first send is noted as
    // uncertain.
    m_diario.preparado = true;
}

// Every origin label as the server holds it now: still in stock and not consumed by anyone.
void TConfirmacaoCarneComOsso::confereEtiquetas()
{
    // Each reading's label is looked up again on the server. A missing, cancelled or already
    // consumed label refuses. Its weights and origin ids are then copied from the server row over
    // what the reading held.
    TFDMemTable etiqueta(QStringLiteral("tEtiquetaProduto"));
    for (TLeituraConfirmada &l : m_diario.pedido.leituras) {
        m_cliente.LoadTable(etiqueta, m_cliente.ProducaoClient()->GetEtiquetaProdutoConferencia(l.numeroCaixa));
        if (etiqueta.IsEmpty())
            TDadosTela::Recusa(QStringLiteral("Etiqueta %1 não localizada no estoque: leia as etiquetas novamente.")
                                   .arg(l.numeroCaixa));
        if (campo(etiqueta, u"CANCELADO").toDouble() != 0)
            TDadosTela::Recusa(
                QStringLiteral("Etiqueta %1 cancelada: leia as etiquetas novamente.").arg(l.numeroCaixa));
        // A non-null order id on the label means some order has already consumed it.
        const QVariant consumo = campo(etiqueta, u"ID_ORDEM_PRODUCAO");
        if (!consumo.isNull()) {
            // Named as the operator sees the order: this one by its number, another as such.
            if (idTexto(consumo) == idTexto(m_diario.pedido.idOrdemProducao))
                TDadosTela::Recusa(QStringLiteral("Etiqueta %1 já consumida nesta O.P. %2.")
                                       .arg(l.numeroCaixa, m_diario.pedido.numeroOrdem));
            TDadosTela::Recusa(
                QStringLiteral("Etiqueta %1 já consumida em outra Ordem de Produção.").arg(l.numeroCaixa));
        }
        l.peso = campo(etiqueta, u"PESO").toDouble();
        l.pesoBruto = campo(etiqueta, u"PESO_BRUTO").toDouble();
        l.idLoteEntrada = campo(etiqueta, u"ID_LOTE_ENTRADA");
        l.idCarcacaPesagem = campo(etiqueta, u"ID_CARCACA_PESAGEM");
        l.idRegistroAbate = campo(etiqueta, u"ID_REGISTRO_ABATE");
        l.banda = campo(etiqueta, u"BANDA");
    }
}

// Resuming: what the last run left uncertain is looked up on the server ------------------

namespace {
// Readings whose box or quartering row may or may not be on the server: no read the server
// defines tells, so their production must be reversed and sent again.
struct ENaoConferivel
{
    // Indices of the readings that must be reversed. conferePendencias throws this plain struct
    // and only Roda catches it, returning the list as TResultado::estornar.
    QList<int> leituras;
};
} // namespace

// The movements, by the order's consumption movements: an uncertain one is taken as stored or
// not, a reversal that may have gone through is settled the same way. A reading reversed on
// the server meanwhile is sent again from the same weights (its rows went with the reversal).
void TConfirmacaoCarneComOsso::confereMovimentos(bool desfazendo)
{
    // The order's movements are matched to readings by the reading's label number in
    // ETIQUETA_RASTREABILIDADE. With desfazendo true, a reading found on the server that this run
    // never sent is not an error.
    const TPedidoConfirmacao &p = m_diario.pedido;
    TFDMemTable movimentos(QStringLiteral("tMovimentoEntrada"));
    m_cliente.LoadTable(movimentos, m_cliente.ProducaoClient()->GetMovimentoEntrada(idTexto(p.idOrdemProducao)));
    auto noServidor = [&](int i) {
        return movimentos.Locate(QStringLiteral("ETIQUETA_RASTREABILIDADE"), p.leituras[i].numeroCaixa);
    };
    // A reversal noted as leaving: if the reading's movement is gone, the reversal went through
    // and the reading starts over; if the movement is still there, the loop below treats it as
    // stored.
    if (m_diario.estornando >= 0) {
        if (!noServidor(m_diario.estornando))
            resetaLeitura(m_diario.estornando);
        m_diario.estornando = -1;
    }
    for (qsizetype i = 0; i < p.leituras.size(); ++i) {
        TEnvio &envio = m_diario.movimentos[i];
        const bool gravado = noServidor(int(i));
        // Uncertain takes the server's answer. Stored but missing means it was reversed elsewhere,
        // so the reading starts over. Never sent but present means another write consumed the
        // label, which stops the confirmation unless it is being undone.
        if (envio == TEnvio::Incerto)
            envio = gravado ? TEnvio::Gravado : TEnvio::Pendente;
        else if (envio == TEnvio::Gravado && !gravado)
            resetaLeitura(int(i));
        else if (envio == TEnvio::Pendente && gravado && !desfazendo)
            throw Exception(QStringLiteral("A etiqueta %1 foi consumida por outra gravação: esta produção não pode ser "
                                           "concluída. Pressione F7 para estornar o que ela gravou.")
                                .arg(p.leituras[i].numeroCaixa));
    }
    // The settled states are noted before anything else is sent.
    anota();
}

// Settles a resumed run: movements first, then each box's uncertain pallet steps by reading the
// pallet. A created pallet counts as stored if it exists; a closing counts as stored if the
// pallet's SITUACAO is "E". Uncertain lot and quartering rows cannot be read back, so their
// readings are collected.
void TConfirmacaoCarneComOsso::conferePendencias()
{
    confereMovimentos(false);
    TFDMemTable pallet(QStringLiteral("tPallet"));
    // One pallet table is reused for every lookup; fechado selects the closed-state check.
    auto palletGravado = [&](double id, bool fechado) {
        carregaPallet(m_cliente, id, pallet);
        if (pallet.IsEmpty())
            return false;
        return !fechado || TDadosTela::TextoAtual(pallet, u"SITUACAO") == QLatin1String("E");
    };
    QList<int> naoConferiveis;
    for (TCaixaConfirmada &c : m_diario.caixas) {
        if (c.palletCriado.envio == TEnvio::Incerto)
            c.palletCriado.envio = palletGravado(c.palletCriado.id, false) ? TEnvio::Gravado : TEnvio::Pendente;
        // Each reading is listed once, however many of its boxes are uncertain.
        if ((c.lote == TEnvio::Incerto || c.quarteio == TEnvio::Incerto) && !naoConferiveis.contains(c.leitura))
            naoConferiveis << c.leitura;
        if (c.palletSeguinte.envio == TEnvio::Incerto)
            c.palletSeguinte.envio = palletGravado(c.palletSeguinte.id, false) ? TEnvio::Gravado : TEnvio::Pendente;
        if (c.palletFechado == TEnvio::Incerto)
            c.palletFechado = palletGravado(c.idPallet, true) ? TEnvio::Gravado : TEnvio::Pendente;
    }
    anota();
    // Thrown only after the note is updated, so the pallet states settled above are kept for the
    // reversal and the next run.
    if (!naoConferiveis.isEmpty())
        throw ENaoConferivel{naoConferiveis};
}

// A reading starts over: its movement, boxes and quartering rows to be sent again with new
// ids and the same weights. The pallets it used are counted again from what remains.
void TConfirmacaoCarneComOsso::resetaLeitura(int leitura)
{
    // Pallets created and stored by any box, this reading's included, are gathered with a count of
    // zero before this reading's boxes are cleared.
    m_diario.movimentos[leitura] = TEnvio::Pendente;
    QMap<double, TPalletEmUso> criados;
    for (const TCaixaConfirmada &c : std::as_const(m_diario.caixas)) {
        for (const TPalletNovo &novo : {c.palletCriado, c.palletSeguinte})
            if (novo.envio == TEnvio::Gravado)
                criados.insert(novo.id, TPalletEmUso{novo.padrao, 0});
    }
    for (TCaixaConfirmada &c : m_diario.caixas) {
        if (c.leitura != leitura)
            continue;
        // A fresh box keeps only its indices, weights and tare: new lot id, box number, pallet
        // decision and quartering id are taken when it is sent again.
        TCaixaConfirmada nova;
        nova.leitura = c.leitura;
        nova.derivado = c.derivado;
        nova.peso = c.peso;
        nova.pesoBruto = c.pesoBruto;
        nova.tara = c.tara;
        c = nova;
    }
    // Pallets are used only with one reading: what it put on them went with the reversal.
    m_diario.pallets = criados;
}

// The productions of these readings are reversed on the server (movement, boxes and
// quartering rows removed), each noted before it leaves, and start over.
void TConfirmacaoCarneComOsso::estorna(const QList<int> &leituras)
{
    // Readings never sent are passed over. Each reversal is noted as in progress before the call,
    // so a lost answer is settled by confereMovimentos on the next run.
    const TPedidoConfirmacao &p = m_diario.pedido;
    for (int i : leituras) {
        if (m_diario.movimentos.value(i) == TEnvio::Pendente)
            continue;
        m_diario.estornando = i;
        anota();
        try {
            // The reading's production is named by the company and the origin label's lot id, both
            // converted to numbers.
            m_cliente.ProducaoClient()->estornaProducaoCCO(p.empresa.toDouble(),
                                                           p.leituras[i].idLoteEntrada.toDouble());
        } catch (const EResultadoIncerto &) {
            // The reversal stays noted as in progress and the note is marked uncertain for the
            // next run to settle.
            WriteJournal::Terminal().MarkUncertain(m_diario.nota);
            throw;
        } catch (...) {
            // A refused reversal changed nothing, so the reading keeps its states.
            m_diario.estornando = -1;
            anota();
            throw;
        }
        resetaLeitura(i);
        m_diario.estornando = -1;
        anota();
    }
}

// The journal's note of this confirmation, rewritten (and synced) before and after each write.
void TConfirmacaoCarneComOsso::anota()
{
    // Until something may be on the server, or a reversal is pending, no note is written. After
    // that the first call creates the note and keeps its id in m_diario.nota, and later calls
    // rewrite it.
    WriteJournal &diario = WriteJournal::Terminal();
    if (m_diario.nota == 0) {
        if (!m_diario.Iniciado() && m_diario.estornando < 0)
            return; // nothing may be on the server yet
        m_diario.nota = diario.Note(kTela, m_diario.pedido.usuario, kEscrita, m_diario.ParaJson());
        return;
    }
    diario.Update(m_diario.nota, m_diario.ParaJson());
}

// Sends through enviaTabela with anota as the note callback. By the time an uncertain answer can
// arrive, the step was noted as Incerto, so m_diario.nota is set.
void TConfirmacaoCarneComOsso::envia(TFDMemTable &tabela, TEnvio &envio)
{
    try {
        enviaTabela(m_cliente, tabela, envio, [this] { anota(); });
    } catch (const EResultadoIncerto &) {
        WriteJournal::Terminal().MarkUncertain(m_diario.nota);
        throw;
    }
}

// Writing --------------------------------------------------------------------------------

void TConfirmacaoCarneComOsso::ExigeImpressora(const QString &impressora)
{
    // An empty printer name refuses. Executa checks this before prepara on a new run, and after
    // settling pending steps on a resume.
    if (impressora.isEmpty())
        TDadosTela::Recusa(QStringLiteral("Impressora padrão não foi selecionada"));
}

// Writes each reading's movement and then its boxes, in order. A failure stops at that step with
// the journal showing how far it got, so the next run continues from there. Labels print only
// after everything is written.
void TConfirmacaoCarneComOsso::Executa()
{
    // A resume first settles what the last run left uncertain; a new confirmation is checked
    // whole before its first write.
    if (m_diario.preparado)
        conferePendencias();
    ExigeImpressora(m_diario.pedido.impressora);
    if (!m_diario.preparado)
        prepara();

    // Readings and boxes are visited in the order prepara built them, so a box that carries on the
    // previous product's box number is numbered after it.
    for (qsizetype i = 0; i < m_diario.pedido.leituras.size(); ++i) {
        gravaLeitura(int(i));
        for (TCaixaConfirmada &caixa : m_diario.caixas)
            if (caixa.leitura == i)
                gravaCaixa(caixa);
    }
    imprimeCaixas();
}

// Already stored movements are passed over. After conferePendencias an uncertain one is either
// stored or pending, so only pending ones are sent.
void TConfirmacaoCarneComOsso::gravaLeitura(int leitura)
{
    if (m_diario.movimentos[leitura] == TEnvio::Gravado)
        return;
    const TPedidoConfirmacao &p = m_diario.pedido;
    const TLeituraConfirmada &l = p.leituras[leitura];
    // The order's consumption movements, read into the table the row is posted to; the row's
    // number is the order item count plus one.
    TFDMemTable m(QStringLiteral("tMovimentoEntrada"));
    // The table is read by the order's PCP table id; confereMovimentos reads movements by the
    // production order id.
    m_cliente.LoadTable(m, m_cliente.ProducaoClient()->GetMovimentoEntrada(idTexto(p.idTabelaPcp)));
    m.SetCachedUpdates(true);
    m.Append();
    m.FieldByName(u"ID_ORDEM_PRODUCAO").SetValue(p.idOrdemProducao);
    m.FieldByName(u"NUMERO").SetAsInteger(p.quantidadeItens + 1);
    // The origin label's weight: what the order consumed (its summaries add these up).
    m.FieldByName(u"PESO").SetAsFloat(l.peso);
    m.FieldByName(u"USUARIO").SetAsString(p.usuario);
    m.FieldByName(u"SEQUENCIAL_PRODUTO").SetValue(l.sequencialProduto);
    // A reading without its own lot parameter (null reads as 0) takes the request item's
    // parameter.
    m.FieldByName(u"ID_PARAMETRO_LOTE")
        .SetValue(l.idParametroLote.toDouble() > 0 ? l.idParametroLote : p.idParametroLoteItem);
    m.FieldByName(u"DATA_MOVIMENTO").SetAsDateTime(m_diario.dataHora);
    m.FieldByName(u"FORMA_ENTRADA").SetAsString(QStringLiteral("L"));
    m.FieldByName(u"ID_ENDERECO_ALMOXARIFADO").SetValue(l.idEnderecoAlmoxarifado);
    m.FieldByName(u"ID_LOTE_ENTRADA").SetValue(l.idLoteEntrada);
    m.FieldByName(u"ETIQUETA_RASTREABILIDADE").SetAsString(l.numeroCaixa);
    m.FieldByName(u"NOME_TERMINAL").SetAsString(p.nomeTerminal);
    m.Post();
    // Sent last: the movement's state in the journal goes Incerto, then Gravado or back to
    // Pendente.
    envia(m, m_diario.movimentos[leitura]);
}

// One box, step by step as its journal keeps it: each step already done is passed over, so a
// resumed confirmation sends only what is missing.
void TConfirmacaoCarneComOsso::gravaCaixa(TCaixaConfirmada &c)
{
    // The order matters: the box number is needed by the lot row, the pallet decision gives both
    // rows their ID_PALLET, and the lot id from numeraCaixa is the quartering row's
    // ID_LOTE_ENTRADA.
    numeraCaixa(c);
    decidePallet(c);
    gravaLote(c);
    gravaQuarteio(c);
    // The box filled its pallet: a new one for the following boxes, then the full one's
    // label and closing, in that order.
    if (!c.fechaPallet)
        return;
    abrePalletSeguinte(c);
    imprimePalletCheio(c);
    fechaPalletCheio(c);
}

// The lot id and box number are asked once and kept: a resumed confirmation sends the same
// box again, never a second one.
void TConfirmacaoCarneComOsso::numeraCaixa(TCaixaConfirmada &c)
{
    // An id of 0 means no lot id yet. It is asked once and kept, because the note is written as
    // soon as the lot row is sent.
    const TPedidoConfirmacao &p = m_diario.pedido;
    const TLeituraConfirmada &l = p.leituras[c.leitura];
    const TDerivadoConfirmado &d = p.derivados[c.derivado];
    TProducaoClient *producao = m_cliente.ProducaoClient();
    if (c.idLote == 0)
        c.idLote = proximaSequencia(m_cliente, producao->GetSequence(kSequenciaLote));
    // Numbered only when the box has no number and its lot is not stored. Codes 0 and 2 get a new
    // number from the server, and only code 0 prints it. Code 1 reuses the origin label's number
    // without printing. Any other code copies the previous product's box of the same reading.
    if (c.numeroCaixa.isEmpty() && c.lote != TEnvio::Gravado) {
        const int r = d.reutilizaEtiqueta;
        if (r == 0 || r == 2) {
            TFDMemTable numero(QStringLiteral("tNumeroCaixa"));
            m_cliente.LoadTable(numero, producao->GeraNovoNumeroCaixa(p.empresa));
            c.numeroCaixa = TDadosTela::TextoAtual(numero, u"NUMERO_CAIXA").trimmed();
            if (c.numeroCaixa.isEmpty())
                throw Exception(QStringLiteral("O servidor não gerou o número da caixa."));
            // Example: code 2 gets a new number with imprime false, so no label is made for it in
            // imprimeCaixas.
            c.imprime = r == 0;
        } else if (r == 1) {
            c.numeroCaixa = l.numeroCaixa;
            c.imprime = false;
        } else {
            // Carries on the previous derived product's box of this reading.
            for (const TCaixaConfirmada &anterior : m_diario.caixas) {
                // Boxes are reading-major and the previous product is numbered first in Executa,
                // so its number is already set when it is copied here.
                if (anterior.leitura == c.leitura && anterior.derivado == c.derivado - 1) {
                    c.numeroCaixa = anterior.numeroCaixa;
                    c.imprime = anterior.imprime;
                }
            }
        }
        // The product's label layout id is used, or the line's layout when the product has none.
        c.layout = d.layout.isNull() || d.layout.toString().isEmpty() ? p.layoutLinha : idTexto(d.layout);
    }
}

// The lot-entry table is loaded on the first lot of a run and kept in m_lotes for later boxes;
// each box appends one row and sends it.
void TConfirmacaoCarneComOsso::gravaLote(TCaixaConfirmada &c)
{
    if (c.lote == TEnvio::Gravado)
        return;
    const TPedidoConfirmacao &p = m_diario.pedido;
    const TLeituraConfirmada &l = p.leituras[c.leitura];
    const TDerivadoConfirmado &d = p.derivados[c.derivado];
    TProducaoClient *producao = m_cliente.ProducaoClient();
    if (!m_lotes) {
        m_lotes = std::make_unique<TFDMemTable>(QStringLiteral("tLoteEntrada"));
        m_cliente.LoadTable(*m_lotes, producao->InsereEstornaLoteEntrada(QStringLiteral("I"), QString()));
        m_lotes->SetCachedUpdates(true);
    }
    TFDMemTable &t = *m_lotes;
    t.Append();
    t.FieldByName(u"ID_LOTE_ENTRADA").SetAsFloat(c.idLote);
    t.FieldByName(u"NUMERO_CAIXA").SetAsString(c.numeroCaixa);
    t.FieldByName(u"DATA_PRODUCAO").SetAsDateTime(m_diario.dataHora);
    t.FieldByName(u"SEQUENCIAL_PRODUTO").SetValue(d.sequencialProduto);
    t.FieldByName(u"PESO").SetAsFloat(c.peso);
    t.FieldByName(u"TIPO_MOVIMENTO").SetValue(p.tipoMovimento);
    t.FieldByName(u"ESPECIE_MOVIMENTO").SetValue(p.especie);
    // Validity is the production time plus the product's validity days. Example: 30 days from the
    // stored server time.
    t.FieldByName(u"DATA_VALIDADE").SetAsDateTime(m_diario.dataHora.addDays(d.diasValidade.toInt()));
    t.FieldByName(u"QUANTIDADE").SetAsInteger(1);
    t.FieldByName(u"TIPO_EMBALAGEM").SetAsString(QStringLiteral("1"));
    for (QStringView zero : {u"TARA_TOTAL", u"REPROCESSAMENTO", u"REIMPRESSAO", u"TARA_EMBALAGEM", u"TARA_CAIXA"})
        t.FieldByName(zero).SetAsInteger(0);
    t.FieldByName(u"CODIGO_ALMOXARIFADO").SetValue(p.codigoAlmoxarifado);
    t.FieldByName(u"ID_ENDERECO_ALMOXARIFADO").SetValue(p.idEndereco);
    t.FieldByName(u"DATA_ETIQUETA").SetAsDateTime(m_diario.dataHora);
    t.FieldByName(u"ID_IDIOMA").SetValue(d.idIdioma);
    // The print date is the server date at the start of the day, unlike the other stamps, which
    // carry the time.
    t.FieldByName(u"DATA_IMPRESSA").SetAsDateTime(m_diario.data.startOfDay());
    t.FieldByName(u"SEXO").SetValue(d.sexo);
    t.FieldByName(u"ORIGEM").SetAsString(l.numeroCaixa);
    t.FieldByName(u"NOME_TERMINAL").SetAsString(p.nomeTerminal);
    t.FieldByName(u"ID_TABELA_PCP").SetValue(p.idTabelaPcp);
    t.FieldByName(u"ID_ITEM_TABELA_PCP").SetValue(d.idItemTabelaPcp);
    t.FieldByName(u"ID_PARAMETRO_LOTE").SetValue(p.idParametroLoteOrdem);
    t.FieldByName(u"ID_LINHA_PRODUCAO").SetAsFloat(p.idLinha);
    t.FieldByName(u"CODIGO_SIF").SetValue(d.sif);
    // An id of 0 is sent as null, which covers a line without a process and a box with no pallet.
    t.FieldByName(u"ID_PROCESSO").SetValue(idOuNulo(p.idProcesso));
    t.FieldByName(u"PRODUCAO").SetAsInteger(1);
    t.FieldByName(u"IMPRIME").SetAsInteger(c.imprime ? 1 : 0);
    t.FieldByName(u"DATA_ABATE").SetValue(l.dataAbate);
    t.FieldByName(u"LIBERADO").SetAsInteger(1);
    t.FieldByName(u"ORIGEM_ENTRADA_ESTOQUE").SetAsString(QStringLiteral("QT"));
    // A box under form "B", or of a product that is not palletised, has idPallet 0 and so no
    // pallet.
    t.FieldByName(u"ID_PALLET").SetValue(idOuNulo(c.idPallet));
    t.Post();
    envia(t, c.lote);
}

// Sends the box's quartering row. Its id is taken once and kept. The table is loaded fresh for
// each box. The row links the new lot (ID_LOTE_ENTRADA) to the origin label's lot
// (ID_LOTE_ANTERIOR) and carries the origin's carcass and slaughter ids.
void TConfirmacaoCarneComOsso::gravaQuarteio(TCaixaConfirmada &c)
{
    if (c.quarteio == TEnvio::Gravado)
        return;
    const TPedidoConfirmacao &p = m_diario.pedido;
    const TLeituraConfirmada &l = p.leituras[c.leitura];
    const TDerivadoConfirmado &d = p.derivados[c.derivado];
    TProducaoClient *producao = m_cliente.ProducaoClient();
    if (c.idQuarteio == 0)
        c.idQuarteio = proximaSequencia(m_cliente, producao->GetSequence(kSequenciaQuarteio));
    TFDMemTable q(QStringLiteral("tQuarteio"));
    m_cliente.LoadTable(q,
                        producao->InsereEstornaQuarteio(QStringLiteral("I"), QStringLiteral("0"), QStringLiteral("0")));
    q.SetCachedUpdates(true);
    q.Append();
    q.FieldByName(u"ID_QUARTEIO").SetAsFloat(c.idQuarteio);
    q.FieldByName(u"CODIGO_ALMOXARIFADO").SetValue(p.almoxarifadoProducao);
    q.FieldByName(u"ID_ENDERECO_ALMOXARIFADO").SetValue(p.idEndereco);
    q.FieldByName(u"SEQUENCIAL_PRODUTO").SetValue(d.sequencialProduto);
    q.FieldByName(u"ID_CARCACA_PESAGEM").SetValue(l.idCarcacaPesagem);
    q.FieldByName(u"DATA_MOVIMENTACAO").SetAsDateTime(m_diario.dataHora);
    q.FieldByName(u"PESO").SetAsFloat(c.peso);
    // Rounded to three decimals like the weights, since the tare may be a sum of two tares.
    q.FieldByName(u"TARA").SetAsFloat(milesimos(c.tara));
    q.FieldByName(u"USUARIO_CRIACAO").SetAsString(p.usuario);
    q.FieldByName(u"ID_LOTE_ENTRADA").SetAsFloat(c.idLote);
    q.FieldByName(u"ID_LINHA_PRODUCAO").SetAsFloat(p.idLinha);
    q.FieldByName(u"FORMA_PESAGEM").SetAsString(QStringLiteral("C"));
    q.FieldByName(u"ORIGEM").SetAsString(QStringLiteral("C"));
    q.FieldByName(u"ID_REGISTRO_ABATE").SetValue(l.idRegistroAbate);
    q.FieldByName(u"BANDA").SetValue(l.banda);
    q.FieldByName(u"HISTORICO_ESTOQUE").SetAsString(QStringLiteral("( OK )"));
    q.FieldByName(u"ID_LOTE_ANTERIOR").SetValue(l.idLoteEntrada);
    q.FieldByName(u"NOME_TERMINAL").SetAsString(p.nomeTerminal);
    q.FieldByName(u"ID_TABELA_PCP").SetValue(p.idTabelaPcp);
    q.FieldByName(u"ID_PALLET").SetValue(idOuNulo(c.idPallet));
    q.Post();
    envia(q, c.quarteio);
}

// Opens the pallet that follows the one this box filled. A pending pallet that already has an id
// keeps it in CriarNovoPallet. The product then points to the new pallet with no boxes, so the
// next box goes onto it.
void TConfirmacaoCarneComOsso::abrePalletSeguinte(TCaixaConfirmada &c)
{
    if (c.palletSeguinte.envio == TEnvio::Gravado)
        return;
    const TDerivadoConfirmado &d = m_diario.pedido.derivados[c.derivado];
    CriarNovoPallet(m_cliente, contextoPallet(), d.idModeloPallet, d.sequencialProduto, c.palletSeguinte,
                    [this] { anota(); });
    m_diario.palletDoProduto.insert(texto(d.sequencialProduto), c.palletSeguinte.id);
    m_diario.pallets.insert(c.palletSeguinte.id, TPalletEmUso{c.palletSeguinte.padrao, 0});
    anota();
}

// A label that fails is owed in the journal and told once done; the pallet is closed anyway.
void TConfirmacaoCarneComOsso::imprimePalletCheio(TCaixaConfirmada &c)
{
    if (c.etiquetaPalletFeita)
        return;
    // Printed before the closing; a failure is kept as a warning and the label stays owed in the
    // journal.
    const QString falha = ImprimeEtiquetaPallet(m_cliente, contextoPallet(), c.idPallet, m_imprime);
    if (!falha.isEmpty()) {
        Avisos << QStringLiteral("Falha ao imprimir a etiqueta pallet. ") + falha;
        m_diario.etiquetas << TEtiquetaPendente{TEtiquetaPendente::TTipo::Pallet, idTexto(c.idPallet), QString()};
    }
    // Set whether it printed or not, so a resumed run does not print it again: an owed label is
    // printed by imprimeCaixas instead.
    c.etiquetaPalletFeita = true;
    anota();
}

void TConfirmacaoCarneComOsso::fechaPalletCheio(TCaixaConfirmada &c)
{
    // EncerrarPallet marks the step stored without sending when the pallet is already closed,
    // which covers a closing settled as stored.
    if (c.palletFechado != TEnvio::Gravado)
        EncerrarPallet(m_cliente, contextoPallet(), c.idPallet, c.palletFechado, [this] { anota(); });
}

// Which pallet the box goes onto. Decided once per box and kept in the journal. The product's
// pallet and its boxes are the derived list's (as the server reported them before this
// confirmation); the boxes this confirmation puts on a pallet are counted here.
void TConfirmacaoCarneComOsso::decidePallet(TCaixaConfirmada &c)
{
    // Decided once: the flag is noted as soon as it is set, so a resume keeps the same pallet and
    // count.
    const TPedidoConfirmacao &p = m_diario.pedido;
    const TDerivadoConfirmado &d = p.derivados[c.derivado];
    if (c.palletDecidido)
        return;
    // Form "B", or a product that is not palletised, takes no pallet: idPallet stays 0 and
    // fechaPallet false.
    if (p.forma == QLatin1String("B") || !d.paletizar) {
        c.palletDecidido = true;
        anota();
        return;
    }

    const QString produto = texto(d.sequencialProduto);
    // The pallet this run last gave the product, or else the one the derived list reports. The
    // first time it is seen, it enters the map with the list's standard and allocated count.
    double atual = m_diario.palletDoProduto.value(produto, d.idPallet);
    if (atual > 0 && !m_diario.pallets.contains(atual))
        m_diario.pallets.insert(atual, TPalletEmUso{d.palletPadrao, d.palletAlocada});
    // With no pallet at all, palletCriado holds the new one. When it is already stored, its id is
    // reused without a second send.
    if (atual <= 0) {
        // No pallet for the product: one is created for this box (once, even when the
        // confirmation is resumed after the pallet was sent).
        if (c.palletCriado.envio != TEnvio::Gravado)
            CriarNovoPallet(m_cliente, contextoPallet(), d.idModeloPallet, d.sequencialProduto, c.palletCriado,
                            [this] { anota(); });
        atual = c.palletCriado.id;
        m_diario.pallets.insert(atual, TPalletEmUso{c.palletCriado.padrao, 0});
    }
    TPalletEmUso &uso = m_diario.pallets[atual];
    c.idPallet = atual;
    // The box closes the pallet when it brings the count to the standard. Example: standard 40
    // with 39 boxes counted gives 40 >= 40, so fechaPallet is set; with 38 counted, 39 >= 40 is
    // false.
    c.fechaPallet = uso.caixas + 1 >= uso.padrao;
    uso.caixas += 1;
    // Keeps the product on this pallet. When the box filled it, abrePalletSeguinte repoints the
    // product to the new pallet.
    m_diario.palletDoProduto.insert(produto, atual);
    c.palletDecidido = true;
    anota();
}

TConfirmacaoCarneComOsso::TContextoPallet TConfirmacaoCarneComOsso::contextoPallet() const
{
    const TPedidoConfirmacao &p = m_diario.pedido;
    // User, company, printer and warehouse come from the request; the time is the stored server
    // stamp.
    return TContextoPallet{p.usuario, p.empresa, p.impressora, p.codigoAlmoxarifado, m_diario.dataHora};
}

// Labels ---------------------------------------------------------------------------------

// Every row stored: the box labels of this confirmation, each with the layout of its own
// product, are owed in the journal before the first prints (a power cut meanwhile leaves them
// offered for printing), and each one printed is forgotten there.
void TConfirmacaoCarneComOsso::imprimeCaixas()
{
    // A box label is owed only for boxes that print. Equal labels (same type, number and layout)
    // are owed once.
    for (const TCaixaConfirmada &c : m_diario.caixas) {
        const TEtiquetaPendente etiqueta{TEtiquetaPendente::TTipo::Caixa, c.numeroCaixa, c.layout};
        // Two derived products in one box (the second carrying on the first's box number)
        // share its one label: the label is made from the box number.
        if (c.imprime && !m_diario.etiquetas.contains(etiqueta))
            m_diario.etiquetas << etiqueta;
    }
    WriteJournal &diario = WriteJournal::Terminal();
    // The note is marked stored with every owed label, so only printing remains.
    if (m_diario.nota != 0)
        diario.MarkStored(m_diario.nota, m_diario.ParaJson());
    QList<TEtiquetaPendente> &pendentes = m_diario.etiquetas;
    // Each label printed is removed from the list and the note rewritten. The first failure stops
    // printing and its text goes to FalhaEtiquetas.
    ImprimeEtiquetas(m_cliente, m_diario.pedido.impressora, m_diario.pedido.empresa, pendentes, m_imprime,
                     &FalhaEtiquetas, [this] { anota(); });
    // The note is forgotten only when every label printed; otherwise it stays with the labels
    // still owed.
    if (pendentes.isEmpty() && m_diario.nota != 0) {
        diario.Forget(m_diario.nota);
        m_diario.nota = 0;
    }
}

// Prints the first owed label until none are left, removing each one once printed and calling
// impressa after it. On the first failure it returns with that label and the rest still owed,
// putting the error in *falha when falha is set and still empty.
void TConfirmacaoCarneComOsso::ImprimeEtiquetas(TClientModuleProducao &cliente, const QString &impressora,
                                                const QString &empresa, QList<TEtiquetaPendente> &pendentes,
                                                const TImpressao &imprime, QString *falha,
                                                const std::function<void()> &impressa)
{
    TFDMemTable zpl(QStringLiteral("tResultZPL"));
    while (!pendentes.isEmpty()) {
        const TEtiquetaPendente etiqueta = pendentes.first();
        if (etiqueta.tipo == TEtiquetaPendente::TTipo::Pallet) {
            const QString erro = ImprimeEtiquetaPallet(
                cliente, {QString(), empresa, impressora, QVariant(), QDateTime()}, etiqueta.chave.toDouble(), imprime);
            if (!erro.isEmpty()) {
                if (falha && falha->isEmpty())
                    *falha = erro;
                return;
            }
        } else {
            try {
                cliente.LoadTable(zpl, cliente.ProducaoClient()->ZPLEtiquetaOP_CCO(etiqueta.chave, etiqueta.layout));
                const QString texto = TDadosTela::TextoAtual(zpl, u"TEXTO_ZPL");
                // An empty ZPL text prints nothing, but the label is still removed as done.
                if (!texto.isEmpty())
                    imprime(impressora, texto);
            } catch (const std::exception &erro) {
                // The printer (or the label's text) failed: this one and the rest stay to print.
                if (falha && falha->isEmpty())
                    *falha = mensagem(erro);
                return;
            }
        }
        pendentes.removeFirst();
        if (impressa)
            impressa();
    }
}

// Pallets --------------------------------------------------------------------------------

double TConfirmacaoCarneComOsso::CriarNovoPallet(TClientModuleProducao &cliente, const TContextoPallet &contexto,
                                                 double idModeloPallet, const QVariant &sequencialProduto,
                                                 TPalletNovo &novo, const TAnota &anota)
{
    // Loads the model, refusing when it is missing, and keeps its standard in novo.padrao. The
    // pallet id is taken only when novo.id is 0, so a resend reuses it. The row is then built from
    // the model and sent through enviaTabela with the caller's note callback.
    TFDMemTable modelo(QStringLiteral("tModeloPallet"));
    carregaModelo(cliente, idModeloPallet, modelo);
    novo.padrao = campo(modelo, u"QUANTIDADE_PADRAO").toDouble();
    TFDMemTable pallet(QStringLiteral("tPallet"));
    carregaPallet(cliente, 0, pallet);
    if (novo.id == 0)
        novo.id = proximaSequencia(cliente, cliente.ExpedicaoClient()->GetSequence(kSequenciaPallet));
    bool ok = false;
    // ok is false when the product's text is not an integer, a null product included; the product
    // is then left out of the row.
    const qint64 produto = texto(sequencialProduto).toLongLong(&ok);
    pallet.Append();
    pallet.FieldByName(u"ID_PALLET").SetAsFloat(novo.id);
    // The product is written only when the model's TIPO is "P" and the product number is positive.
    if (TDadosTela::TextoAtual(modelo, u"TIPO") == QLatin1String("P") && ok && produto > 0)
        pallet.FieldByName(u"SEQUENCIAL_PRODUTO").SetAsInteger(produto);
    for (QStringView zero : {u"TARA_PALLET", u"TARA_RACK", u"TARA_STRECH", u"TARA_CANTONEIRA"})
        pallet.FieldByName(zero).SetAsInteger(0);
    for (QStringView quantidade : {u"QUANTIDADE_PADRAO", u"QUANTIDADE_MINIMA", u"QUANTIDADE_MAXIMA"})
        pallet.FieldByName(quantidade).SetValue(campo(modelo, quantidade));
    pallet.FieldByName(u"DESMONTAR_AUTOMATICO").SetValue(campo(modelo, u"DESMONTAR_PALLET"));
    pallet.FieldByName(u"USUARIO_ABERTURA").SetAsString(contexto.usuario);
    // Opened and closed by the server's clock, like every other time of the production.
    pallet.FieldByName(u"DATA_ABERTURA").SetAsDateTime(contexto.dataHora);
    pallet.FieldByName(u"SITUACAO").SetAsString(QStringLiteral("I"));
    pallet.FieldByName(u"ORIGEM").SetAsString(QStringLiteral("P"));
    pallet.FieldByName(u"CODIGO_ALMOXARIFADO").SetValue(contexto.codigoAlmoxarifado);
    pallet.FieldByName(u"ID_LAYOUT_EXP_CAIXA").SetValue(campo(modelo, u"ID_LAYOUT_CAIXA"));
    pallet.FieldByName(u"ID_LAYOUT_EXP_PALLET").SetValue(campo(modelo, u"ID_LAYOUT_PALLET"));
    pallet.Post();
    enviaTabela(cliente, pallet, novo.envio, anota);
    return novo.id;
}

// Returns an empty string when the labels printed, or when there is nothing to print (id not
// positive or pallet not found). Otherwise it returns the error text, so printer failures never
// throw from here.
QString TConfirmacaoCarneComOsso::ImprimeEtiquetaPallet(TClientModuleProducao &cliente, const TContextoPallet &contexto,
                                                        double idPallet, const TImpressao &imprime)
{
    if (idPallet <= 0)
        return QString();
    try {
        TFDMemTable pallet(QStringLiteral("tPallet"));
        carregaPallet(cliente, idPallet, pallet);
        if (TDadosTela::IdAtual(pallet, u"ID_PALLET") <= 0)
            return QString();
        TFDMemTable zpl(QStringLiteral("tResultZPL"));
        cliente.LoadTable(zpl,
                          cliente.ProducaoClient()->GetPalletEtiquetaZPL(
                              idTexto(idPallet), idTexto(campo(pallet, u"ID_LAYOUT_EXP_PALLET")), contexto.empresa));
        const int texto = zpl.FieldByName(u"TEXTO_ZPL").Index();
        // Every ZPL record is printed, records counted from 1; empty texts are skipped.
        for (int recNo = 1; recNo <= zpl.RecordCount(); ++recNo) {
            const QString etiqueta = zpl.RecordText(recNo, texto);
            if (!etiqueta.isEmpty())
                imprime(contexto.impressora, etiqueta);
        }
    } catch (const std::exception &erro) {
        return mensagem(erro);
    }
    return QString();
}

// Throws when the pallet is missing or the loaded row is another pallet. An already closed pallet
// is noted as stored without a send. Otherwise the row is edited to closed and sent with the
// closing time.
void TConfirmacaoCarneComOsso::EncerrarPallet(TClientModuleProducao &cliente, const TContextoPallet &contexto,
                                              double idPallet, TEnvio &envio, const TAnota &anota)
{
    TFDMemTable pallet(QStringLiteral("tPallet"));
    carregaPallet(cliente, idPallet, pallet);
    if (pallet.IsEmpty() || TDadosTela::IdAtual(pallet, u"ID_PALLET") != idPallet)
        throw Exception(QStringLiteral("Pallet %1 não encontrado para encerrar.").arg(idTexto(idPallet)));
    if (TDadosTela::TextoAtual(pallet, u"SITUACAO") == QLatin1String("E")) {
        envio = TEnvio::Gravado; // already closed: nothing to send
        anota();
        return;
    }
    // Closed at the server's time of the closing (a confirmation completed later closes later).
    const QDateTime agora = TDadosTela::StrToDateTime(cliente.TalvessaClient()->GetTimeStamp());
    pallet.Edit();
    pallet.FieldByName(u"SITUACAO").SetAsString(QStringLiteral("E"));
    pallet.FieldByName(u"USUARIO_ENCERRAMENTO").SetAsString(contexto.usuario);
    pallet.FieldByName(u"DATA_ENCERRAMENTO").SetAsDateTime(agora);
    pallet.Post();
    enviaTabela(cliente, pallet, envio, anota);
}

// Works on its own copy of the state and returns it in the result, whatever happens. Readings
// listed in estornar are reversed first, then the confirmation runs. Unresolved readings come back
// in resultado.estornar; ERecusa and ENaoConferivel set recusa, and other failures only set erro.
TConfirmacaoCarneComOsso::TResultado TConfirmacaoCarneComOsso::Roda(TClientModuleProducao &cliente,
                                                                    TDiarioConfirmacao diario,
                                                                    const TImpressao &imprime,
                                                                    const QList<int> &estornar)
{
    TResultado resultado;
    TConfirmacaoCarneComOsso confirmacao(cliente, diario, imprime);
    try {
        if (!estornar.isEmpty())
            confirmacao.estorna(estornar);
        confirmacao.Executa();
    } catch (const ENaoConferivel &incerto) {
        // The readings to reverse are returned for a later call's estornar; the message names
        // their origin labels.
        resultado.estornar = incerto.leituras;
        resultado.erro =
            QStringLiteral("A resposta do servidor se perdeu durante a gravação das caixas da etiqueta %1, "
                           "e não há como saber se elas foram registradas.")
                .arg(diario.Etiquetas(incerto.leituras));
        resultado.recusa = true;
    } catch (const ERecusa &recusa) {
        resultado.erro = recusa.Message();
        resultado.recusa = true;
    } catch (const Exception &erro) {
        resultado.erro = TDadosTela::TextoDoErro(erro);
    } catch (const std::exception &erro) {
        resultado.erro = QString::fromUtf8(erro.what());
    }
    // Nothing reached the server: the note (if any) goes, the operator's readings stay.
    if (!diario.Iniciado() && diario.estornando < 0 && diario.nota != 0) {
        WriteJournal::Terminal().Forget(diario.nota);
        diario.nota = 0;
    }
    resultado.diario = std::move(diario);
    resultado.avisos = confirmacao.Avisos;
    resultado.falhaEtiquetas = confirmacao.FalhaEtiquetas;
    return resultado;
}

// Undoes everything this confirmation may have on the server. It settles the movements, then
// reverses every reading that is Incerto or Gravado. On success, or on a failure that left nothing
// on the server, the note is forgotten and the state is cleared. The returned text is empty on
// success.
QString TConfirmacaoCarneComOsso::Desfaz(TClientModuleProducao &cliente, TDiarioConfirmacao &diario)
{
    TConfirmacaoCarneComOsso confirmacao(cliente, diario, {});
    QString erro;
    try {
        // desfazendo true: a reading whose label another write consumed is not an error here, and
        // since this run never sent it, LeiturasNoServidor leaves it out.
        confirmacao.confereMovimentos(true);
        confirmacao.estorna(diario.LeiturasNoServidor());
    } catch (const ERecusa &recusa) {
        erro = recusa.Message();
    } catch (const Exception &falha) {
        erro = TDadosTela::TextoDoErro(falha);
    } catch (const std::exception &falha) {
        erro = QString::fromUtf8(falha.what());
    }
    // Kept while anything of it may still be on the server.
    if (!erro.isEmpty() && (diario.Iniciado() || diario.estornando >= 0))
        return erro;
    if (diario.nota != 0)
        WriteJournal::Terminal().Forget(diario.nota);
    diario = TDiarioConfirmacao();
    return erro;
}

// A new pallet on request: one note for the creation and the old pallet's closing, so a lost
// answer is looked up with GetPallet before anything else (ConfereNovoPallet).
QString TConfirmacaoCarneComOsso::NovoPallet(TClientModuleProducao &cliente, TPedidoNovoPallet pedido,
                                             const TImpressao &imprime)
{
    // The server time is taken once for both the opening and the closing. The note holds the new
    // pallet, the old id, the closing state and the owed labels, and is created by the first anota
    // call, which CriarNovoPallet makes before its send.
    pedido.contexto.dataHora = TDadosTela::StrToDateTime(cliente.TalvessaClient()->GetTimeStamp());
    WriteJournal &diario = WriteJournal::Terminal();
    TPalletNovo novo;
    TEnvio fechado = TEnvio::Pendente;
    QList<TEtiquetaPendente> etiquetas;
    qint64 nota = 0;
    const auto dados = [&] {
        return TEtiquetaPendente::NaNota(
            QJsonObject{{"novo", palletJson(novo)}, {"antigo", pedido.idPalletAtual}, {"fechado", envioJson(fechado)}},
            etiquetas);
    };
    const auto anota = [&] {
        if (nota == 0)
            nota = diario.Note(kTela, pedido.contexto.usuario, kEscritaNovoPallet, dados());
        else
            diario.Update(nota, dados());
    };
    try {
        CriarNovoPallet(cliente, pedido.contexto, pedido.idModeloPallet, pedido.sequencialProduto, novo, anota);
        // With no current pallet, there is nothing to print or close, so the note goes once the
        // new pallet is stored.
        if (pedido.idPalletAtual <= 0) {
            diario.Forget(nota);
            return QString();
        }
        // The full pallet's label prints before it is closed, as in gravaCaixa; a failure leaves
        // the label owed in the note.
        const QString falha = ImprimeEtiquetaPallet(cliente, pedido.contexto, pedido.idPalletAtual, imprime);
        if (!falha.isEmpty())
            etiquetas << TEtiquetaPendente{TEtiquetaPendente::TTipo::Pallet, idTexto(pedido.idPalletAtual), QString()};
        EncerrarPallet(cliente, pedido.contexto, pedido.idPalletAtual, fechado, anota);
        // The note stays, marked stored, only while labels are still owed.
        if (etiquetas.isEmpty())
            diario.Forget(nota);
        else
            diario.MarkStored(nota, dados());
        return falha.isEmpty() ? QString() : QStringLiteral("Falha ao imprimir a etiqueta pallet. ") + falha;
    } catch (const EResultadoIncerto &) {
        // The note is marked uncertain for ConfereNovoPallet to settle on the next start.
        if (nota != 0)
            diario.MarkUncertain(nota);
        throw;
    } catch (...) {
        // Refused: what the server holds is what was stored before; nothing is sent again.
        if (nota != 0 && novo.envio != TEnvio::Gravado)
            diario.Forget(nota);
        else if (nota != 0)
            diario.MarkStored(nota, dados());
        throw;
    }
}

// Settles a lost answer from NovoPallet by reading the server: the new pallet exists when found by
// its id, and the old one is closed when its SITUACAO is "E". Nothing is sent again. The note is
// forgotten, or kept marked stored while labels are owed. The returned text tells the operator
// what happened.
QString TConfirmacaoCarneComOsso::ConfereNovoPallet(TClientModuleProducao &cliente, qint64 nota,
                                                    const QJsonObject &dados)
{
    const TPalletNovo novo = palletDeJson(dados["novo"]);
    const double antigo = dados["antigo"].toDouble();
    TFDMemTable pallet(QStringLiteral("tPallet"));
    carregaPallet(cliente, novo.id, pallet);
    // A new pallet still at id 0 was never numbered, so it counts as not created without looking
    // it up.
    const bool criado = novo.id > 0 && !pallet.IsEmpty();
    bool encerrado = false;
    // The old pallet is only looked up when there was one; otherwise encerrado stays false and the
    // message leaves it out.
    if (antigo > 0) {
        carregaPallet(cliente, antigo, pallet);
        encerrado = TDadosTela::TextoAtual(pallet, u"SITUACAO") == QLatin1String("E");
    }
    const QList<TEtiquetaPendente> etiquetas = TEtiquetaPendente::DaNota(dados);
    if (etiquetas.isEmpty())
        WriteJournal::Terminal().Forget(nota);
    else
        WriteJournal::Terminal().MarkStored(nota, dados);
    QString texto = criado
        ? QStringLiteral("A resposta do servidor se perdeu, mas o novo pallet %1 foi registrado.").arg(idTexto(novo.id))
        : QStringLiteral("A resposta do servidor se perdeu e o novo pallet não foi registrado.");
    if (antigo > 0)
        texto += encerrado ? QStringLiteral(" O pallet %1 está encerrado.").arg(idTexto(antigo))
                           : QStringLiteral(" O pallet %1 continua aberto.").arg(idTexto(antigo));
    return texto;
}
