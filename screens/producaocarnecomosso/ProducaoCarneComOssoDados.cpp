/*
 * Holds the data behind the bone-in production screen: in-memory tables loaded through the
 * production client for orders, storage addresses, origin labels, cut mixes, derived products and
 * reversals, plus the weights gathered for the piece in hand. A session loads the orders, opens
 * one, then reads origin labels; each accepted label appends a row to tLeituras and loads the
 * mixes, whose current row drives the derived list and the weighing form through mixMudou.
 * Confirmation snapshots everything into a TDiarioConfirmacao and hands it to
 * TConfirmacaoCarneComOsso as a closure run against a client; AplicaConfirmacao and tomaDiario
 * take the result back and keep the journal in m_diario when the run stopped partway. While
 * m_diario is pending, ExigeSemPendencia refuses most actions until it is completed or undone. The
 * write journal is replayed by RetomaDiario, and it also drives label reprints and the checks made
 * after a lost server answer.
 */
#include "screens/producaocarnecomosso/ProducaoCarneComOssoDados.h"

#include "platform/data/Exceptions.h"
#include "production/ParamGlobal.h"
#include "production/ParametrosTerminal.h"
#include "server/ClientModule.h"
#include "util/FormatFloat.h"

#include <QJsonObject>
#include <QScopeGuard>

namespace {
// Key field of both mix tables; the chosen mix is remembered and relocated by this id.
const QString kIdMix = QStringLiteral("ID_MIX_CORTE");
// Journal write name for reversals; RetomaDiario matches it to send unsettled entries to
// confereEstorno.
const QString kEscritaEstorno = QStringLiteral("estornaProducaoCCO");

// Three decimals with a group separator and a " Kg" suffix, so 12.5 is shown as 12.500 Kg.
QString pesoKg(double peso) { return FormatFloat(QStringLiteral("#,##0.000"), peso) + QStringLiteral(" Kg"); }

// Every field of the current row of `from` into the fields of the same name of `to`.
void copiaPorNome(const TFDMemTable &from, TFDMemTable &to)
{
    // Walks the destination's fields, so fields present only in `from` are ignored and destination
    // fields with no match keep their value; the caller puts `to` in Append or Edit first.
    for (int i = 0; i < to.FieldCount(); ++i) {
        TField &destino = to.Fields(i);
        if (const TField *origem = from.FindField(destino.FieldName()))
            destino.SetValue(origem->Value());
    }
}
} // namespace

// Builds the screen's tables and ties the mix table's scrolling to the derived list.
TProducaoCarneComOssoDados::TProducaoCarneComOssoDados(TParamGlobal *param, TClientModuleProducao *cliente)
    : TDadosTela(param, cliente)
{
    // The readings table is defined before any handler can reach it.
    declareTables();
    // Every scroll of the mix table refreshes the derived list and the weighing form, except while
    // CarregarMixCortes holds m_carregandoMix.
    tMixCortes.AfterScroll = [this](TFDMemTable &) { mixMudou(); };
}

// Detaches the scroll handler so nothing done to the mix table while members are destroyed calls
// mixMudou.
TProducaoCarneComOssoDados::~TProducaoCarneComOssoDados() { tMixCortes.AfterScroll = nullptr; }

void TProducaoCarneComOssoDados::declareTables()
{
    // tLeituras is the only table given fields here; copiaPorNome fills it from the label read and
    // DiarioParaConfirmar reads it back row by row.
    TFDMemTable &l = tLeituras;
    l.AddField(QStringLiteral("NUMERO_CAIXA"), ftWideString, 40);
    l.AddField(QStringLiteral("CODIGO_PRODUTO"), ftWideString, 10);
    l.AddField(QStringLiteral("DESCRICAO_PRODUTO"), ftWideString, 250);
    l.AddField(QStringLiteral("PESO"), ftFloat);
    l.AddField(QStringLiteral("PESO_BRUTO"), ftFloat);
    // Marked required: every reading is expected to carry the label's entry lot, which a reversal
    // later looks up.
    l.AddField(QStringLiteral("ID_LOTE_ENTRADA"), ftFloat).SetRequired(true);
    l.AddField(QStringLiteral("ID_REGISTRO_ABATE"), ftFloat);
    l.AddField(QStringLiteral("ID_CARCACA_PESAGEM"), ftFloat);
    l.AddField(QStringLiteral("BANDA"), ftFloat);
    l.AddField(QStringLiteral("SEQUENCIAL_PRODUTO"), ftFloat);
    l.AddField(QStringLiteral("ID_PARAMETRO_LOTE"), ftFloat);
    l.AddField(QStringLiteral("ID_ENDERECO_ALMOXARIFADO"), ftFloat);
    l.AddField(QStringLiteral("DATA_ABATE"), ftDateTime);
    // Opened empty; limparLeituras empties it again by closing and reopening it.
    l.Open();
}

// Orders ---------------------------------------------------------------------------------

TParametrizacaoPeriferico TProducaoCarneComOssoDados::ParametrosTerminal(const QString &nomeTerminal)
{
    // Terminal parameters are looked up by the company number and the terminal's name.
    return ParametrosTerminal::Busca(Cliente(), Param().Empresa.toInt(), nomeTerminal);
}

void TProducaoCarneComOssoDados::CarregarOrdens()
{
    const TParamGlobal &p = Param();
    // The orders are filtered by the context's line, process and programming date, the date sent
    // as dd/MM/yyyy.
    Cliente().LoadTable(
        tProducaoCCO,
        Cliente().ProducaoClient()->GetProducaoCCO(IdTexto(p.IDLinhaProducao), IdTexto(p.IDProcesso),
                                                   p.DataProgramacao.toString(QStringLiteral("dd/MM/yyyy"))));
    // Records that an order list exists before the production state is reset.
    m_ordensCarregadas = true;
    // A fresh order list starts from idle: mode "U", no label, no mix, derived weights not
    // touched.
    ModoInicialProducao(true, true, false);
}

void TProducaoCarneComOssoDados::exigeAlmoxarifado() const
{
    // A zero warehouse code means the production line has none configured, and nothing that needs
    // an address may proceed.
    if (Param().Codigo_AlmoxarifadoLP == 0)
        Recusa(QStringLiteral("É necessário informar o Almoxarifado de Produção no cadastro da Linha de Produção!"));
}

// Makes the chosen order current and resets the production for it; refused while a partly written
// confirmation is pending, so it is never left behind under another order.
void TProducaoCarneComOssoDados::AbrirOrdem(int recNo)
{
    ExigeSemPendencia();
    exigeAlmoxarifado();
    // The cursor only moves when it differs, so reopening the same order does not scroll.
    if (recNo != tProducaoCCO.RecNo())
        tProducaoCCO.SetRecNo(recNo);
    // Even reopening the same order drops the readings, label and mix.
    ModoInicialProducao(true, true, false);
}

// Read from the current order row; every later load and the confirmation use whichever order is
// current at that moment.
double TProducaoCarneComOssoDados::IdOrdem() const { return IdAtual(tProducaoCCO, u"ID_TABELA_PCP"); }

QString TProducaoCarneComOssoDados::NumeroOrdem() const { return TextoAtual(tProducaoCCO, u"ID_TABELA_PCP_STR"); }

// The summary of the current order, reloaded also after each reversal.
void TProducaoCarneComOssoDados::CarregarResumo()
{
    Cliente().LoadTable(
        tProducaoCCOResumo,
        Cliente().ProducaoClient()->GetProducaoCCOResumo(IdTexto(Param().IDLinhaProducao), IdTexto(IdOrdem())));
}

// Storage address ------------------------------------------------------------------------

void TProducaoCarneComOssoDados::CarregarEnderecamento()
{
    exigeAlmoxarifado();
    // The address chosen before the reload is remembered and relocated afterwards; if it is gone,
    // Locate finds nothing and the cursor stays where the load left it. Zero skips the relocation.
    const double escolhido = IdAtual(tEnderecamento, u"ID_ENDERECO_ALMOXARIFADO");
    Cliente().LoadTable(tEnderecamento,
                        Cliente().ProducaoClient()->GetEnderecamento(IdTexto(Param().Codigo_AlmoxarifadoLP)));
    if (escolhido != 0)
        tEnderecamento.Locate(QStringLiteral("ID_ENDERECO_ALMOXARIFADO"), escolhido);
}

// An address counts as chosen when the current address row has a nonzero id.
bool TProducaoCarneComOssoDados::EnderecoEscolhido() const
{
    return IdAtual(tEnderecamento, u"ID_ENDERECO_ALMOXARIFADO") != 0;
}

QString TProducaoCarneComOssoDados::DescricaoEndereco() const { return TextoAtual(tEnderecamento, u"DESCRICAO"); }

// Modes and idle state -------------------------------------------------------------------

void TProducaoCarneComOssoDados::DefinirModo(const QString &modo)
{
    // Changing the mode discards every reading, since the mode decides how many labels one
    // production takes.
    FModoProducao = modo;
    limparLeituras();
}

void TProducaoCarneComOssoDados::limparLeituras()
{
    // Closing and reopening empties the in-memory table while keeping its field definitions.
    tLeituras.Close();
    tLeituras.Open();
}

void TProducaoCarneComOssoDados::zerarPesagem()
{
    // Clears the weights and the flag that a stable scale reading came after the latest label.
    PesagemEtiqueta = TPesagemEtiqueta();
    m_leituraAposEtiqueta = false;
}

// reset goes back to mode "U", forgets the label, closes the label and reversal tables and clears
// the weights; limpaMix closes the mix and derived lists; zeraPesos reloads the derived list from
// the server, which drops weights captured on its rows, only while a mix is loaded.
void TProducaoCarneComOssoDados::ModoInicialProducao(bool reset, bool limpaMix, bool zeraPesos)
{
    if (reset) {
        DefinirModo(QStringLiteral("U"));
        FEtiquetaOrigem.clear();
        tEtiquetaProduto.Close();
        tEtiquetaEstornoCCO.Close();
        // A new production never carries the weight of the previous piece.
        zerarPesagem();
    }
    if (limpaMix)
        fecharMix();
    if (zeraPesos && MixCarregado())
        carregarDerivados();
}

// Origin labels --------------------------------------------------------------------------

QString TProducaoCarneComOssoDados::produtoEtiqueta() const
{
    // The label just read wins; otherwise the first reading's product is used, so in plural modes
    // the mixes follow the first label.
    if (tEtiquetaProduto.Active() && !tEtiquetaProduto.IsEmpty())
        return TextoAtual(tEtiquetaProduto, u"CODIGO_PRODUTO");
    if (tLeituras.IsEmpty())
        return QString();
    // Row 1 of the readings is read by record number.
    return tLeituras.RecordText(1, tLeituras.FieldByName(u"CODIGO_PRODUTO").Index());
}

// Fills tVerificaMixCortes with the mixes matching an order, product and mix id; the id is cut to
// an int for the call.
void TProducaoCarneComOssoDados::carregarVerificaMix(const QString &ordem, const QString &produto, double idMix)
{
    Cliente().LoadTable(tVerificaMixCortes,
                        Cliente().ProducaoClient()->GetMixCortes(ordem, produto, static_cast<int>(idMix)));
}

// Reads one origin label: validates it against the mode, the readings so far and the chosen mix,
// appends it to tLeituras and loads the mixes and derived list that apply. The result tells the
// caller whether the label was found, whether a single mix was picked by itself and whether the
// single derived product should go straight to weighing.
TProducaoCarneComOssoDados::TResultadoLeitura TProducaoCarneComOssoDados::LerEtiquetaOrigem(const QString &codBar)
{
    // Refused while a confirmation is pending or before a storage address is chosen.
    ExigeSemPendencia();
    if (!EnderecoEscolhido())
        Recusa(QStringLiteral("É necessário informar o \"Endereçamento\"!"));
    TResultadoLeitura resultado;
    const bool plural = ModoPlural();
    // A further label refused (or not found) leaves the readings and the cuts weighed so far
    // as they were.
    const bool comLeituras = plural && !tLeituras.IsEmpty();
    // Runs on any exit before dismiss: for a single-label mode or a first plural label it closes
    // the label, reversal and derived tables and forgets which mix the derived list belongs to;
    // with plural readings already taken it does nothing.
    auto falhou = qScopeGuard([this, plural, comLeituras] {
        if (!plural || comLeituras)
            return;
        tEtiquetaProduto.Close();
        tEtiquetaEstornoCCO.Close();
        tDerivacaoProduto.Close();
        m_idMixDerivados = -1;
    });

    // The trimmed code is kept in FEtiquetaOrigem, the same member a reversal lookup overwrites.
    FEtiquetaOrigem = codBar.trimmed();
    Cliente().LoadTable(tEtiquetaProduto, Cliente().ProducaoClient()->GetEtiquetaProduto(FEtiquetaOrigem));
    const QString produto = TextoAtual(tEtiquetaProduto, u"CODIGO_PRODUTO");
    const QString ordem = IdTexto(IdOrdem());
    // The mix current before this reading, used to check the new label against it.
    const double mixEscolhido = IdAtual(tMixCortes, kIdMix);

    // Only for a further label in a plural mode: the same box twice is refused, a mix must already
    // be chosen, and the label's product must be an origin product of that mix (queried with order
    // "0").
    if (plural && !tLeituras.IsEmpty() && !tEtiquetaProduto.IsEmpty()) {
        if (tLeituras.Locate(QStringLiteral("NUMERO_CAIXA"), TextoAtual(tEtiquetaProduto, u"NUMERO_CAIXA")))
            Recusa(QStringLiteral("Essa etiqueta já foi lida nessa O.P.!"));
        if (!MixCarregado())
            Recusa(QStringLiteral("É necessário informar o Mix de Cortes!"));
        carregarVerificaMix(QStringLiteral("0"), produto, mixEscolhido);
        if (tVerificaMixCortes.IsEmpty())
            Recusa(
                QStringLiteral("O Produto da etiqueta não está configurado como Produto de Origem no Mix da primeira "
                               "etiqueta lida!"));
    }
    // Steps for any label the server found, first or further.
    if (!tEtiquetaProduto.IsEmpty()) {
        carregarVerificaMix(ordem, produto, mixEscolhido);
        // When no mix of this order fits the product and no earlier readings exist, the mix list
        // is closed so nothing of a previous product stays chosen.
        if (tVerificaMixCortes.IsEmpty() && !comLeituras)
            fecharMix();
        if (plural) {
            if (tVerificaMixCortes.IsEmpty())
                Recusa(QStringLiteral("O Produto da etiqueta não possui Mix de Cortes nesta O.P.!"));
            // Plural modes accept only scale weighing ("B"); any other form closes the mix and
            // resets to mode "U", which also empties the readings, before refusing. With the mix
            // closed, zeraPesos reloads nothing.
            if (TextoAtual(tVerificaMixCortes, u"FORMA_PESAGEM") != QLatin1String("B")) {
                fecharMix();
                ModoInicialProducao(true, false, true);
                Recusa(
                    QStringLiteral("O Mix de Corte está configurado como pesagem \"Virtual\" e só pode ser usado com "
                                   "leitura de etiqueta do tipo \"Única\"!"));
            }
        }
        const TParamGlobal &p = Param();
        // The order's items for this label's product; their current row later supplies the PCP,
        // order and lot ids of the confirmation.
        Cliente().LoadTable(tProducaoCCOProdutos,
                            Cliente().ProducaoClient()->GetProducaoCCOProdutos(
                                IdTexto(p.IDLinhaProducao), IdTexto(p.IDProcesso), ordem, produto,
                                p.DataProgramacao.toString(QStringLiteral("dd/MM/yyyy"))));
    }
    // From here on no exit closes the tables.
    falhou.dismiss();

    // Not found: the result keeps encontrada false; the derived list is dropped only when there
    // were no earlier plural readings.
    if (tEtiquetaProduto.IsEmpty()) {
        tEtiquetaProduto.Close();
        tEtiquetaEstornoCCO.Close();
        if (!comLeituras) {
            tDerivacaoProduto.Close();
            m_idMixDerivados = -1;
        }
        return resultado;
    }

    // The label becomes a reading; copiaPorNome fills the fields tLeituras shares with the label
    // table.
    tLeituras.Append();
    copiaPorNome(tEtiquetaProduto, tLeituras);
    tLeituras.Post();
    resultado.encontrada = true;
    // Each piece is weighed afresh: nothing of the previous reading may be confirmed for it.
    zerarPesagem();

    // The mixes that apply, the one chosen so far (or the first) current.
    carregarVerificaMix(ordem, produto, IdAtual(tMixCortes, kIdMix));
    // No mix fits: the mix list is closed and the result reports no automatic mix.
    if (tVerificaMixCortes.IsEmpty()) {
        fecharMix();
        return resultado;
    }
    // True when the loaded mix list has exactly one row.
    resultado.mixAutomatico = CarregarMixCortes();

    // Only mode "U", scale weighing and a one-row derived list ask for immediate weighing; mode
    // "U", form "B" and one derived product gives true.
    resultado.pesarDerivado =
        FModoProducao == QLatin1String("U") && FormaPesagem() == TFormaPesagem::Balanca && DerivadoUnico();
    return resultado;
}

int TProducaoCarneComOssoDados::QuantidadeLeituras() const { return tLeituras.RecordCount(); }

QString TProducaoCarneComOssoDados::OrigemDescricao() const
{
    // An empty string when no label is loaded, so the display clears.
    if (!tEtiquetaProduto.Active() || tEtiquetaProduto.IsEmpty())
        return QString();
    // Box number, product code and description, separated by two spaces.
    return TextoAtual(tEtiquetaProduto, u"NUMERO_CAIXA") + QStringLiteral("  ") +
        TextoAtual(tEtiquetaProduto, u"CODIGO_PRODUTO") + QStringLiteral("  ") +
        TextoAtual(tEtiquetaProduto, u"DESCRICAO_PRODUTO");
}

QString TProducaoCarneComOssoDados::PesoLiquidoEtiqueta() const
{
    if (!tEtiquetaProduto.Active() || tEtiquetaProduto.IsEmpty())
        return QString();
    // The label's own net weight, in the same Kg format.
    return pesoKg(ValorAtual(tEtiquetaProduto, u"PESO").toDouble());
}

// Cut mixes ------------------------------------------------------------------------------

bool TProducaoCarneComOssoDados::CarregarMixCortes()
{
    // lembrado is the mix current before reloading; aplicavel is the current mix of the
    // verification just loaded.
    const double lembrado = IdAtual(tMixCortes, kIdMix);
    const double aplicavel = IdAtual(tVerificaMixCortes, kIdMix);
    {
        // While set, the scroll handler does nothing, so moving through the load and relocation
        // does not reload the derived list several times; the guard clears the flag even if the
        // load fails.
        m_carregandoMix = true;
        const auto fim = qScopeGuard([this] { m_carregandoMix = false; });
        // The order's mixes for the label's product, the mix id passed as 0.
        Cliente().LoadTable(tMixCortes,
                            Cliente().ProducaoClient()->GetMixCortes(IdTexto(IdOrdem()), produtoEtiqueta(), 0));
        // The remembered mix is kept when still listed; otherwise the applicable one is located;
        // if neither is found the cursor stays where the load put it.
        if (lembrado == 0 || !tMixCortes.Locate(kIdMix, lembrado)) {
            if (aplicavel != 0)
                tMixCortes.Locate(kIdMix, aplicavel);
        }
    }
    // The derived list follows the mix, loaded once for it.
    mixMudou();
    return tMixCortes.RecordCount() == 1;
}

void TProducaoCarneComOssoDados::mixMudou()
{
    // Ignored while CarregarMixCortes is moving the cursor.
    if (m_carregandoMix)
        return;
    // No mix: no derived list. A different mix than the list was loaded for: reload. The same mix
    // again keeps the list and the weights captured on it.
    if (!MixCarregado()) {
        tDerivacaoProduto.Close();
        m_idMixDerivados = -1;
    } else if (IdAtual(tMixCortes, kIdMix) != m_idMixDerivados) {
        carregarDerivados();
    }
    // The weighing form is applied on every change, then the screen is told through OnMixMudou
    // when a handler is set.
    aplicarFormaPesagem();
    if (OnMixMudou)
        OnMixMudou();
}

// What the chosen mix's weighing form takes from the label read: "T" shares the label's own
// weights (also when the mix is picked after the reading), "V" weighs with the mix's tare.
void TProducaoCarneComOssoDados::aplicarFormaPesagem()
{
    // Scale weighing and no mix leave PesagemEtiqueta as it is.
    switch (FormaPesagem()) {
    case TFormaPesagem::Etiqueta:
        // Label weighing (any form other than "B" or "V"): no tare, origin weights taken from the
        // label row.
        PesagemEtiqueta.tara = 0;
        PesagemEtiqueta.ProdutoOrigemPesoLiquido = ValorAtual(tEtiquetaProduto, u"PESO").toDouble();
        PesagemEtiqueta.ProdutoOrigemPesoBruto = ValorAtual(tEtiquetaProduto, u"PESO_BRUTO").toDouble();
        break;
    case TFormaPesagem::Virtual:
        // Virtual weighing keeps the mix's tare in FTara too, which CapturaPeso adds to a net
        // weight.
        FTara = TaraMix();
        PesagemEtiqueta.tara = FTara;
        break;
    default: break;
    }
}

// Public entry for the same refresh a scroll triggers.
void TProducaoCarneComOssoDados::MixMovido() { mixMudou(); }

void TProducaoCarneComOssoDados::carregarDerivados()
{
    const double mix = IdAtual(tMixCortes, kIdMix);
    // Marked as matching no mix during the load, so a failed load never claims the list belongs to
    // the mix; set to the mix only after the load returns.
    m_idMixDerivados = -1;
    Cliente().LoadTable(tDerivacaoProduto, Cliente().ProducaoClient()->GetDerivacaoProduto(IdTexto(mix), 0));
    m_idMixDerivados = mix;
}

void TProducaoCarneComOssoDados::fecharMix()
{
    // Closing the mix always closes the derived list and notifies the screen.
    tMixCortes.Close();
    tDerivacaoProduto.Close();
    m_idMixDerivados = -1;
    if (OnMixMudou)
        OnMixMudou();
}

bool TProducaoCarneComOssoDados::MixCarregado() const { return tMixCortes.Active() && !tMixCortes.IsEmpty(); }

QString TProducaoCarneComOssoDados::DescricaoMix() const
{
    return MixCarregado() ? TextoAtual(tMixCortes, u"DESCRICAO_MIX_CORTE") : QString();
}

// "B" maps to scale, "V" to virtual, any other text (empty included) to label weighing; with no
// mix loaded the form is Nenhuma.
TProducaoCarneComOssoDados::TFormaPesagem TProducaoCarneComOssoDados::FormaPesagem() const
{
    if (!MixCarregado())
        return TFormaPesagem::Nenhuma;
    const QString forma = TextoAtual(tMixCortes, u"FORMA_PESAGEM");
    if (forma == QLatin1String("B"))
        return TFormaPesagem::Balanca;
    if (forma == QLatin1String("V"))
        return TFormaPesagem::Virtual;
    return TFormaPesagem::Etiqueta;
}

// The mix's reel tare, plus its hook tare in mode "G": reel 2.5 and hook 1.0 give 3.5 in mode "G"
// and 2.5 otherwise.
double TProducaoCarneComOssoDados::TaraMix() const
{
    double tara = ValorAtual(tMixCortes, u"TARA_CARRETILHA").toDouble();
    if (FModoProducao == QLatin1String("G"))
        tara += ValorAtual(tMixCortes, u"TARA_GANCHEIRA").toDouble();
    return tara;
}

// Derived products -----------------------------------------------------------------------

bool TProducaoCarneComOssoDados::DerivadoUnico() const
{
    // A closed list is never a single derived product.
    return tDerivacaoProduto.Active() && tDerivacaoProduto.RecordCount() == 1;
}

// Makes the given derived row current and says what the screen does next. Out of range or with no
// list it returns Nenhuma before any pendency check.
TProducaoCarneComOssoDados::TAcaoDerivado TProducaoCarneComOssoDados::SelecionarDerivado(int recNo)
{
    if (!tDerivacaoProduto.Active() || recNo < 1 || recNo > tDerivacaoProduto.RecordCount())
        return TAcaoDerivado::Nenhuma;
    ExigeSemPendencia();
    if (tDerivacaoProduto.RecNo() != recNo)
        tDerivacaoProduto.SetRecNo(recNo);
    // Mode "U" allows at most one reading; plural modes need at least two before a derived product
    // can be chosen.
    if (!ModoPlural() && QuantidadeLeituras() > 1)
        Recusa(QStringLiteral("Quando o Modo \"Única\" está ativado deve existir apenas uma leitura!"));
    if (ModoPlural() && QuantidadeLeituras() < 2)
        Recusa(QStringLiteral(
            "Quando o Modo \"Multiplas\" ou \"Gancheira\" está ativado deve existir mais de uma leitura!"));
    // Only scale weighing weighs each derived product: Pesar when the row has no weight yet,
    // PerguntarRepesar when it has one.
    if (FormaPesagem() != TFormaPesagem::Balanca)
        return TAcaoDerivado::Nenhuma;
    return ValorAtual(tDerivacaoProduto, u"PESO").toDouble() <= 0 ? TAcaoDerivado::Pesar
                                                                  : TAcaoDerivado::PerguntarRepesar;
}

// Zeroes the three weights of the current derived row.
void TProducaoCarneComOssoDados::ZerarPesoDerivado()
{
    tDerivacaoProduto.Edit();
    for (QStringView campo : {u"PESO", u"PESO_BRUTO", u"TARA"})
        tDerivacaoProduto.FieldByName(campo).SetAsFloat(0);
    tDerivacaoProduto.Post();
}

// Reads the row by record number; scale weighing shows its weight in Kg, other forms the row's
// entry percentage, so 35 becomes 35.00 %.
QString TProducaoCarneComOssoDados::PesoDerivado(int recNo) const
{
    auto valor = [this, recNo](QStringView campo) {
        return tDerivacaoProduto.RecordValue(recNo, tDerivacaoProduto.FieldByName(campo).Index()).toDouble();
    };
    if (FormaPesagem() == TFormaPesagem::Balanca)
        return pesoKg(valor(u"PESO"));
    return FormatFloat(QStringLiteral("#,##0.00"), valor(u"PERCENTUAL_PESO_ENTRADA")) + QStringLiteral(" %");
}

bool TProducaoCarneComOssoDados::TodosProdutosForamPesados() const
{
    // Label weighing needs only a reading; virtual weighing needs a stable scale weight after the
    // latest label; no mix is never done.
    switch (FormaPesagem()) {
    case TFormaPesagem::Nenhuma: return false;
    case TFormaPesagem::Etiqueta: return !tLeituras.IsEmpty();
    case TFormaPesagem::Virtual: return PesagemVirtualPronta();
    case TFormaPesagem::Balanca: break;
    }
    // Scale weighing: at least one reading and every derived row with a positive weight.
    if (!tDerivacaoProduto.Active() || tDerivacaoProduto.IsEmpty() || tLeituras.IsEmpty())
        return false;
    const int peso = tDerivacaoProduto.FieldByName(u"PESO").Index();
    for (int recNo = 1; recNo <= tDerivacaoProduto.RecordCount(); ++recNo) {
        if (tDerivacaoProduto.RecordValue(recNo, peso).toDouble() <= 0)
            return false;
    }
    return true;
}

// Takes a scale reading; a stable one is stored as the piece's gross and net weight.
void TProducaoCarneComOssoDados::LeituraBalanca(double bruto, double liquido, bool estavel)
{
    if (!estavel) {
        // A piece still settling on the scale is no weight to share out.
        m_leituraAposEtiqueta = false;
        return;
    }
    PesagemEtiqueta.pesoAbate = bruto;
    PesagemEtiqueta.peso = liquido;
    // Counts as following a label only when readings exist; each accepted label clears the flag,
    // so the weight must arrive after the latest label.
    m_leituraAposEtiqueta = !tLeituras.IsEmpty();
}

bool TProducaoCarneComOssoDados::PesagemVirtualPronta() const
{
    // A label read and then a stable 48.2 kg makes it ready; an unstable reading afterwards clears
    // it again.
    return m_leituraAposEtiqueta && PesagemEtiqueta.peso > 0 && !tLeituras.IsEmpty();
}

// Reversal -------------------------------------------------------------------------------

void TProducaoCarneComOssoDados::LocalizarEtiquetaEstorno(const QString &codBar)
{
    // The movements are closed first so EtiquetaEstornoLocalizada is false for as long as the
    // lookup has not fully succeeded.
    tMovimentoEntrada.Close();
    FEtiquetaOrigem = codBar.trimmed();
    Cliente().LoadTable(tEtiquetaEstornoCCO, Cliente().ProducaoClient()->GetEtiquetaEstornoCCO(FEtiquetaOrigem));
    if (tEtiquetaEstornoCCO.IsEmpty()) {
        tEtiquetaEstornoCCO.Close();
        Recusa(QStringLiteral("Etiqueta não localizada na Ordem de Produção!"));
    }
    // The movements of the production order recorded on the label.
    Cliente().LoadTable(
        tMovimentoEntrada,
        Cliente().ProducaoClient()->GetMovimentoEntrada(IdTexto(IdAtual(tEtiquetaEstornoCCO, u"ID_ORDEM_PRODUCAO"))));
    if (tMovimentoEntrada.IsEmpty()) {
        tEtiquetaEstornoCCO.Close();
        tMovimentoEntrada.Close();
        Recusa(QStringLiteral("Etiqueta não localizada nesta Ordem de Produção para realizar o estorno!"));
    }
    // The label must be among those movements; Locate also makes its row current, which is where
    // Estornar takes the lot from.
    if (!tMovimentoEntrada.Locate(QStringLiteral("ETIQUETA_RASTREABILIDADE"), FEtiquetaOrigem)) {
        tEtiquetaEstornoCCO.Close();
        tMovimentoEntrada.Close();
        Recusa(QStringLiteral("Etiqueta não localizada ou já estornada!"));
    }
}

// A reversal whose answer was lost: the order's movements tell whether the label's
// consumption is still there.
void TProducaoCarneComOssoDados::confereEstorno(const WriteJournal::Entry &nota, QStringList &avisos)
{
    // Rereads the order's movements from the noted order id; a label no longer among them counts
    // as reversed.
    const QString etiqueta = nota.data["etiqueta"].toString();
    TFDMemTable movimentos(QStringLiteral("tMovimentoEntrada"));
    Cliente().LoadTable(movimentos,
                        Cliente().ProducaoClient()->GetMovimentoEntrada(IdTexto(nota.data["ordem"].toDouble())));
    const bool estornada = !movimentos.Locate(QStringLiteral("ETIQUETA_RASTREABILIDADE"), etiqueta);
    // The note is forgotten in both cases; only the message differs.
    Diario().Forget(nota.id);
    avisos << (estornada ? QStringLiteral("A resposta do servidor se perdeu, mas o estorno da etiqueta %1 foi "
                                          "registrado.")
                               .arg(etiqueta)
                         : QStringLiteral("A resposta do servidor se perdeu e o estorno da etiqueta %1 não foi "
                                          "registrado: leia a etiqueta novamente para estorná-la.")
                               .arg(etiqueta));
}

bool TProducaoCarneComOssoDados::EtiquetaEstornoLocalizada() const
{
    // Both the label and its movement must be loaded; any failed lookup closes them.
    return tEtiquetaEstornoCCO.Active() && !tEtiquetaEstornoCCO.IsEmpty() && tMovimentoEntrada.Active() &&
        !tMovimentoEntrada.IsEmpty();
}

// Sends the reversal of the located label's entry lot after noting it in the journal.
void TProducaoCarneComOssoDados::Estornar()
{
    if (!EtiquetaEstornoLocalizada())
        Recusa(QStringLiteral("Leia a etiqueta a estornar."));
    ExigeSemPendencia();
    // The entry lot of the movement row located by LocalizarEtiquetaEstorno.
    const double lote = IdAtual(tMovimentoEntrada, u"ID_LOTE_ENTRADA");
    {
        // Sent or not, the label must be looked up again before another reversal.
        const auto esquece = qScopeGuard([this] {
            tEtiquetaEstornoCCO.Close();
            tMovimentoEntrada.Close();
        });
        // The note carries label, lot and order, everything confereEstorno needs to check the
        // outcome when the answer is lost.
        const qint64 nota = AnotaEscrita(kEscritaEstorno,
                                         QJsonObject{
                                             {"etiqueta", FEtiquetaOrigem},
                                             {"lote", lote},
                                             {"ordem", IdAtual(tEtiquetaEstornoCCO, u"ID_ORDEM_PRODUCAO")},
                                         });
        // The server call runs through the journal entry just noted.
        Diario().Run(nota, [&] { Cliente().ProducaoClient()->estornaProducaoCCO(Param().Empresa.toDouble(), lote); });
    }
    // Runs after the guard has closed the label tables.
    CarregarResumo();
    // The pallets' counts changed; without a mix there is no derived list to show them.
    if (MixCarregado())
        carregarDerivados();
}

// Weighing of a derived product ----------------------------------------------------------

void TProducaoCarneComOssoDados::CarregaDadosProduto(bool valida)
{
    // The order's data for the current derived product, whose tare is used for its weighing.
    const TParamGlobal &p = Param();
    Cliente().LoadTable(tProdutosOP,
                        Cliente().ProducaoClient()->GetProdutosOP(IdTexto(p.IDLinhaProducao), IdTexto(IdOrdem()),
                                                                  TextoAtual(tDerivacaoProduto, u"CODIGO_PRODUTO")));
    // With valida set, a product missing from the order is refused and its table closed.
    if (valida && tProdutosOP.IsEmpty()) {
        tProdutosOP.Close();
        Recusa(QStringLiteral("Produto não encontrado na Ordem de Produção"));
    }
    // Reel tare, plus hook tare in mode "G": 1.2 and 0.8 give 2.0.
    FTara = ValorAtual(tProdutosOP, u"TARA_CARRETILHA").toDouble();
    if (FModoProducao == QLatin1String("G"))
        FTara += ValorAtual(tProdutosOP, u"TARA_GANCHEIRA").toDouble();
    PesagemEtiqueta.tara = FTara;
}

void TProducaoCarneComOssoDados::CapturaPeso(double liquido)
{
    // The negated test also refuses a NaN weight.
    if (!(liquido > 0))
        Recusa(QStringLiteral("O peso deve ser maior que zero!"));
    PesagemEtiqueta.peso = liquido;
    // Gross is net plus the current FTara: 20 kg net with a 2 kg tare stores 22 kg gross. FTara
    // comes from the last CarregaDadosProduto or virtual mix applied.
    PesagemEtiqueta.pesoAbate = liquido + FTara;
    PesagemEtiqueta.tara = FTara;
    tDerivacaoProduto.Edit();
    tDerivacaoProduto.FieldByName(u"PESO").SetAsFloat(PesagemEtiqueta.peso);
    tDerivacaoProduto.FieldByName(u"PESO_BRUTO").SetAsFloat(PesagemEtiqueta.pesoAbate);
    tDerivacaoProduto.FieldByName(u"TARA").SetAsFloat(PesagemEtiqueta.tara);
    tDerivacaoProduto.Post();
}

QString TProducaoCarneComOssoDados::ProdutoPesagem() const { return TextoAtual(tDerivacaoProduto, u"CODIGO_PRODUTO"); }

QString TProducaoCarneComOssoDados::DescricaoPesagem() const
{
    // The order's description when its product is loaded, else the derived row's.
    return tProdutosOP.Active() && !tProdutosOP.IsEmpty() ? TextoAtual(tProdutosOP, u"DESCRICAO_PRODUTO")
                                                          : TextoAtual(tDerivacaoProduto, u"DESCRICAO_PRODUTO");
}

// Confirmation ---------------------------------------------------------------------------

TDiarioConfirmacao TProducaoCarneComOssoDados::DiarioParaConfirmar(double pesoBalanca,
                                                                   const QString &nomeTerminal) const
{
    // Builds the snapshot a confirmation sends: mix, mode, origin weights, every reading and
    // derived row, and the order, address and terminal context.
    const TParamGlobal &param = Param();
    // A pending journal is resent as it was, only the printer updated, so completing a partial
    // confirmation repeats the same readings and weights whatever the screen shows now.
    if (ConfirmacaoPendente()) {
        TDiarioConfirmacao diario = m_diario;
        diario.pedido.impressora = param.ImpressoraPallet; // the printer chosen since
        return diario;
    }
    if (param.IDEnderecoAlmoxarifadoLP == 0)
        Recusa(
            QStringLiteral("Endereço do Almoxarifado não está informado no cadastro da Linha de Produção do Abate!"));
    if (!EnderecoEscolhido())
        Recusa(QStringLiteral("É necessário informar o \"Endereçamento\"!"));
    if (!tDerivacaoProduto.Active() || tDerivacaoProduto.IsEmpty() || tLeituras.IsEmpty())
        Recusa(QStringLiteral("Leia a etiqueta de origem e escolha o Mix de Cortes."));

    TDiarioConfirmacao diario;
    TPedidoConfirmacao &p = diario.pedido;
    // Mix form and id are taken from the current mix row.
    p.forma = TextoAtual(tMixCortes, u"FORMA_PESAGEM");
    p.modo = FModoProducao;
    p.idMix = IdTexto(IdAtual(tMixCortes, kIdMix));
    p.descricaoMix = TextoAtual(tMixCortes, u"DESCRICAO_MIX_CORTE");
    // Label weighing uses the label weights stored by aplicarFormaPesagem; other forms use the
    // caller's scale weight plus the mix tare, so 100 kg with a 3 kg tare gives 103 kg gross.
    if (p.forma == QLatin1String("T")) {
        // The label's own weights, as read with the label.
        p.pesoOrigem = PesagemEtiqueta.ProdutoOrigemPesoLiquido;
        p.pesoBrutoOrigem = PesagemEtiqueta.ProdutoOrigemPesoBruto;
    } else {
        // The origin piece weighed on the scale: its net weight and the mix's tare under it.
        p.pesoOrigem = pesoBalanca;
        p.pesoBrutoOrigem = pesoBalanca + TaraMix();
    }

    // A missing column yields a null QVariant instead of failing, which converts to empty, zero or
    // false below.
    auto valorDe = [](const TFDMemTable &t, int recNo, QStringView nome) {
        const TField *f = t.FindField(nome);
        return f ? t.RecordValue(recNo, f->Index()) : QVariant();
    };
    // Every reading, in the order read.
    for (int recNo = 1; recNo <= tLeituras.RecordCount(); ++recNo) {
        TLeituraConfirmada l;
        l.numeroCaixa = valorDe(tLeituras, recNo, u"NUMERO_CAIXA").toString();
        l.sequencialProduto = valorDe(tLeituras, recNo, u"SEQUENCIAL_PRODUTO");
        l.idParametroLote = valorDe(tLeituras, recNo, u"ID_PARAMETRO_LOTE");
        l.idEnderecoAlmoxarifado = valorDe(tLeituras, recNo, u"ID_ENDERECO_ALMOXARIFADO");
        l.dataAbate = valorDe(tLeituras, recNo, u"DATA_ABATE");
        p.leituras << l;
    }
    // Every derived row, with the weights captured or percentages given.
    for (int recNo = 1; recNo <= tDerivacaoProduto.RecordCount(); ++recNo) {
        const TFDMemTable &t = tDerivacaoProduto;
        TDerivadoConfirmado d;
        d.codigoProduto = valorDe(t, recNo, u"CODIGO_PRODUTO").toString();
        d.descricao = valorDe(t, recNo, u"DESCRICAO_PRODUTO").toString();
        d.sequencialProduto = valorDe(t, recNo, u"SEQUENCIAL_PRODUTO");
        d.reutilizaEtiqueta = valorDe(t, recNo, u"REUTILIZA_ETIQUETA").toInt();
        d.percentual = valorDe(t, recNo, u"PERCENTUAL_PESO_ENTRADA").toDouble();
        d.peso = valorDe(t, recNo, u"PESO").toDouble();
        d.pesoBruto = valorDe(t, recNo, u"PESO_BRUTO").toDouble();
        d.tara = valorDe(t, recNo, u"TARA").toDouble();
        // Only 1 marks a derived product to be palletized.
        d.paletizar = valorDe(t, recNo, u"PALETIZAR").toInt() == 1;
        d.idModeloPallet = valorDe(t, recNo, u"ID_MODELO_PALLET").toDouble();
        d.idPallet = valorDe(t, recNo, u"ID_PALLET").toDouble();
        d.palletPadrao = valorDe(t, recNo, u"PALLET_QUANTIDADE_PADRAO").toDouble();
        d.palletAlocada = valorDe(t, recNo, u"PALLET_QUANTIDADE_ALOCADA").toDouble();
        p.derivados << d;
    }
    // From the current rows of the order items, the order and the address tables.
    p.idTabelaPcp = ValorAtual(tProducaoCCOProdutos, u"ID_TABELA_PCP");
    p.idOrdemProducao = ValorAtual(tProducaoCCOProdutos, u"ID_ORDEM_PRODUCAO");
    p.idParametroLoteItem = ValorAtual(tProducaoCCOProdutos, u"ID_PARAMETRO_LOTE");
    // Zero items when the order's items were never loaded.
    p.quantidadeItens = tProducaoCCOProdutos.Active() ? tProducaoCCOProdutos.RecordCount() : 0;
    p.numeroOrdem = NumeroOrdem();
    p.tipoMovimento = ValorAtual(tProducaoCCO, u"PRODUCAO");
    p.especie = ValorAtual(tProducaoCCO, u"CODIGO_ESPECIE");
    p.idParametroLoteOrdem = ValorAtual(tProducaoCCO, u"ID_PARAMETRO_LOTE");
    p.almoxarifadoProducao = ValorAtual(tProducaoCCO, u"CODIGO_ALMOXARIFADO_PRODUCAO");
    p.idEndereco = ValorAtual(tEnderecamento, u"ID_ENDERECO_ALMOXARIFADO");
    p.codigoAlmoxarifado = ValorAtual(tEnderecamento, u"CODIGO_ALMOXARIFADO");
    p.usuario = param.Usuario;
    p.empresa = param.Empresa;
    p.nomeTerminal = nomeTerminal;
    p.impressora = param.ImpressoraPallet;
    p.layoutLinha = IdTexto(param.IdLayoutEtqEntradaDesossa);
    p.idLinha = param.IDLinhaProducao;
    p.idProcesso = param.IDProcesso;
    return diario;
}

// Validation and the snapshot happen here, before any closure exists; the closure captures the
// snapshot by value, so later changes on the screen do not reach the run.
TConfirmacaoCarneComOsso::TTrabalho
TProducaoCarneComOssoDados::Confirmacao(double pesoBalanca, const QString &nomeTerminal,
                                        TConfirmacaoCarneComOsso::TImpressao imprime, const QList<int> &estornar) const
{
    return [diario = DiarioParaConfirmar(pesoBalanca, nomeTerminal), imprime = std::move(imprime),
            estornar](TClientModuleProducao &cliente) {
        return TConfirmacaoCarneComOsso::Roda(cliente, diario, imprime, estornar);
    };
}

TProducaoCarneComOssoDados::TConfirmacaoAplicada
TProducaoCarneComOssoDados::AplicaConfirmacao(const TConfirmacaoCarneComOsso::TResultado &resultado)
{
    TConfirmacaoAplicada aplicada;
    // Warnings of the run come first; tomaDiario may add its own.
    aplicada.avisos = resultado.avisos;
    const TDesfecho desfecho = tomaDiario(resultado.diario, aplicada.avisos);
    // The piece on the scale counts as recorded once any of its rows may be on the server:
    // completing the production later never weighs it again.
    aplicada.gravou = desfecho != TDesfecho::NadaGravado;
    // The run asks to reverse readings: the caller gets their indexes and a question, and nothing
    // is stopped yet.
    if (!resultado.estornar.isEmpty()) {
        aplicada.estornar = resultado.estornar;
        aplicada.pergunta = resultado.erro + QStringLiteral("\n\n") + PerguntaEstorno(resultado.estornar) +
            QStringLiteral(" Em seguida ela será gravada de novo com as mesmas leituras e pesos.");
        return aplicada;
    }
    // Stopped: parada carries an ERecusa when the run refused, any other stop an Exception; a
    // partial write adds how to complete or undo it.
    if (desfecho != TDesfecho::Concluida) {
        // Stopped: why, and how to go on when part of it is on the server.
        QString texto = resultado.erro;
        if (desfecho == TDesfecho::Parcial)
            texto += QStringLiteral("\n\n") + TextoPendente();
        aplicada.parada =
            resultado.recusa ? std::make_exception_ptr(ERecusa(texto)) : std::make_exception_ptr(Exception(texto));
        return aplicada;
    }
    // Completed but unprinted labels become a warning, not a stop.
    if (!resultado.falhaEtiquetas.isEmpty())
        aplicada.avisos << QStringLiteral("Produção gravada, mas as etiquetas não foram impressas: ") +
                resultado.falhaEtiquetas +
                QStringLiteral("\nEscolha a impressora (F10) e use \"Reimprimir etiquetas\" (F6).");
    return aplicada;
}

// Takes in the journal after a run: every row stored, the production returns to idle; stopped
// after writing began, the journal is kept; nothing written, nothing kept.
TProducaoCarneComOssoDados::TDesfecho TProducaoCarneComOssoDados::tomaDiario(const TDiarioConfirmacao &diario,
                                                                             QStringList &avisos)
{
    // Everything stored: the journal is dropped and the production returns to idle, derived
    // weights reloaded.
    if (diario.Gravado()) {
        m_diario = TDiarioConfirmacao();
        try {
            ModoInicialProducao(true, false, true);
        } catch (const Exception &erro) {
            // The production is stored; only the fresh derived list is missing. The weights of
            // the confirmed piece must not stay behind for the next one: the list is emptied
            // and comes back with the next mix chosen.
            tDerivacaoProduto.Close();
            m_idMixDerivados = -1;
            avisos << QStringLiteral("Produção gravada, mas a lista de produtos derivados não pôde ser atualizada: ") +
                    TextoDoErro(erro);
        }
        return TDesfecho::Concluida;
    }
    // Writing began, or a reversal was under way (estornando is 0 or more): the journal stays as
    // the pending confirmation.
    if (diario.Iniciado() || diario.estornando >= 0) {
        m_diario = diario;
        return TDesfecho::Parcial;
    }
    m_diario = TDiarioConfirmacao();
    return TDesfecho::NadaGravado;
}

// Every action that could clash with a partly written production calls this first.
void TProducaoCarneComOssoDados::ExigeSemPendencia() const
{
    if (ConfirmacaoPendente())
        Recusa(TextoPendente());
}

QString TProducaoCarneComOssoDados::TextoPendente() const
{
    if (!ConfirmacaoPendente())
        return QString();
    // Lists the labels whose readings are on the server, or reading 0 when none are.
    return QStringLiteral("A produção da etiqueta %1 foi gravada em parte. Pressione F5 para concluí-la, ou F7 para "
                          "estornar o que foi gravado.")
        .arg(m_diario.Etiquetas(m_diario.LeiturasNoServidor().isEmpty() ? QList<int>{0}
                                                                        : m_diario.LeiturasNoServidor()));
}

QString TProducaoCarneComOssoDados::PerguntaEstorno(const QList<int> &leituras) const
{
    return QStringLiteral("Estornar a produção da etiqueta %1? O movimento, as caixas e os quarteios já gravados "
                          "dela serão removidos do servidor.")
        .arg(m_diario.Etiquetas(leituras));
}

std::function<TProducaoCarneComOssoDados::TDesfeito(TClientModuleProducao &)>
TProducaoCarneComOssoDados::Desfazimento() const
{
    // Works on a copy of the journal; mutable so Desfaz can update it, and the updated copy
    // returns in TDesfeito.
    return [diario = m_diario](TClientModuleProducao &cliente) mutable {
        const QString erro = TConfirmacaoCarneComOsso::Desfaz(cliente, diario);
        return TDesfeito{diario, erro};
    };
}

void TProducaoCarneComOssoDados::AplicaDesfazimento(const TDesfeito &desfeito)
{
    // No error: everything was removed and the production returns to idle.
    if (desfeito.erro.isEmpty()) {
        ConfirmacaoDesfeita();
        return;
    }
    // What is still on the server stays to be completed or undone.
    QStringList avisos;
    // tomaDiario decides whether something is still pending; its warnings are discarded here.
    // trimmed drops the blank lines when nothing is pending.
    tomaDiario(desfeito.diario, avisos);
    throw Exception((desfeito.erro + QStringLiteral("\n\n") + TextoPendente()).trimmed());
}

void TProducaoCarneComOssoDados::ConfirmacaoDesfeita()
{
    m_diario = TDiarioConfirmacao();
    ModoInicialProducao(true, false, true);
}

// The journal ------------------------------------------------------------------------------

QStringList TProducaoCarneComOssoDados::RetomaDiario()
{
    // Rebuilds the state from the journal at start: returns the messages to show.
    QStringList avisos;
    for (const WriteJournal::Entry &nota : EscritasPendentes()) {
        if (nota.write == TConfirmacaoCarneComOsso::kEscrita) {
            // Stored with labels owed: offered from the journal. Anything else (a step that
            // may be on the server, or every row stored but its labels not yet listed) is
            // completed by "Concluir".
            if (!nota.Unsettled() || ConfirmacaoPendente())
                continue;
            TDiarioConfirmacao diario = TDiarioConfirmacao::DeJson(nota.data);
            diario.nota = nota.id;
            m_diario = diario;
            avisos << TextoPendente();
        } else if (nota.write == TConfirmacaoCarneComOsso::kEscritaNovoPallet && nota.Unsettled()) {
            avisos << TConfirmacaoCarneComOsso::ConfereNovoPallet(Cliente(), nota.id, nota.data);
        } else if (nota.write == kEscritaEstorno && nota.Unsettled()) {
            confereEstorno(nota, avisos);
        }
    }
    // Counts the labels owed by all settled entries.
    if (!EtiquetasPendentes().isEmpty())
        avisos << QStringLiteral("Há %1 etiqueta(s) de produção gravada que não foram impressas. Pressione F6 para "
                                 "imprimi-las.")
                      .arg(EtiquetasPendentes().size());
    return avisos;
}

QList<TEtiquetaPendente> TProducaoCarneComOssoDados::EtiquetasPendentes() const
{
    QList<TEtiquetaPendente> etiquetas;
    // Every settled entry's labels, of any write kind listed among the pending writes.
    for (const WriteJournal::Entry &nota : EscritasPendentes()) {
        if (!nota.Unsettled())
            etiquetas << TEtiquetaPendente::DaNota(nota.data);
    }
    return etiquetas;
}

std::function<QString(TClientModuleProducao &)>
TProducaoCarneComOssoDados::Reimpressao(TConfirmacaoCarneComOsso::TImpressao imprime) const
{
    const TParamGlobal &p = Param();
    // A printer is required before any closure is made; user, printer and company are copied into
    // it.
    TConfirmacaoCarneComOsso::ExigeImpressora(p.ImpressoraPallet);
    return [usuario = p.Usuario, impressora = p.ImpressoraPallet, empresa = p.Empresa,
            imprime = std::move(imprime)](TClientModuleProducao &cliente) {
        const QString falha = ReimprimeEtiquetas(cliente, usuario, impressora, empresa, imprime);
        return falha.isEmpty() ? QString() : QStringLiteral("As etiquetas não foram impressas: ") + falha;
    };
}

// Prints the labels owed by this screen's settled entries for the user, marking each printed batch
// stored in its note; a note whose list ends empty is forgotten, and the first failure stops the
// loop so later notes wait for the next attempt.
QString TProducaoCarneComOssoDados::ReimprimeEtiquetas(TClientModuleProducao &cliente, const QString &usuario,
                                                       const QString &impressora, const QString &empresa,
                                                       const TConfirmacaoCarneComOsso::TImpressao &imprime)
{
    WriteJournal &diario = Diario();
    QString falha;
    for (const WriteJournal::Entry &nota : diario.Pending(TConfirmacaoCarneComOsso::kTela, usuario)) {
        if (nota.Unsettled())
            continue;
        QList<TEtiquetaPendente> etiquetas = TEtiquetaPendente::DaNota(nota.data);
        TConfirmacaoCarneComOsso::ImprimeEtiquetas(cliente, impressora, empresa, etiquetas, imprime, &falha, [&] {
            diario.MarkStored(nota.id, TEtiquetaPendente::NaNota(nota.data, etiquetas));
        });
        if (etiquetas.isEmpty())
            diario.Forget(nota.id);
        if (!falha.isEmpty())
            break;
    }
    return falha;
}

std::optional<TConfirmacaoCarneComOsso::TPedidoNovoPallet> TProducaoCarneComOssoDados::PedidoNovoPallet(int recNo) const
{
    const TFDMemTable &t = tDerivacaoProduto;
    // Only for label or virtual weighing with a derived row in range; any other case returns
    // nothing without refusing.
    if (!t.Active() || recNo < 1 || recNo > t.RecordCount() || FormaPesagem() == TFormaPesagem::Balanca ||
        FormaPesagem() == TFormaPesagem::Nenhuma)
        return std::nullopt;
    auto valor = [&t, recNo](QStringView nome) { return t.RecordValue(recNo, t.FieldByName(nome).Index()); };
    // Rows not marked for palletizing ask for no pallet.
    if (valor(u"PALETIZAR").toInt() != 1)
        return std::nullopt;
    // The pendency check comes after the cheap exits.
    ExigeSemPendencia();
    TConfirmacaoCarneComOsso::TPedidoNovoPallet pedido;
    const TParamGlobal &p = Param();
    // User, company, printer and the chosen address's warehouse; the last member stays empty.
    pedido.contexto = {
        p.Usuario, p.Empresa, p.ImpressoraPallet, ValorAtual(tEnderecamento, u"CODIGO_ALMOXARIFADO"), {}};
    pedido.idModeloPallet = valor(u"ID_MODELO_PALLET").toDouble();
    pedido.sequencialProduto = valor(u"SEQUENCIAL_PRODUTO");
    pedido.idPalletAtual = valor(u"ID_PALLET").toDouble();
    return pedido;
}

std::function<QString(TClientModuleProducao &)>
TProducaoCarneComOssoDados::NovoPallet(int recNo, TConfirmacaoCarneComOsso::TImpressao imprime) const
{
    // An empty function when there is nothing to ask, which the caller must test before running
    // it.
    const auto pedido = PedidoNovoPallet(recNo);
    if (!pedido)
        return {};
    return [pedido = *pedido, imprime = std::move(imprime)](TClientModuleProducao &cliente) {
        return TConfirmacaoCarneComOsso::NovoPallet(cliente, pedido, imprime);
    };
}

// Reloads the derived list for the current mix, and only when one is loaded.
void TProducaoCarneComOssoDados::RecarregaDerivados()
{
    if (MixCarregado())
        carregarDerivados();
}
