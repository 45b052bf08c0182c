#include "screens/producaocarnecomosso/ConfirmacaoCarneComOsso.h"

#include "platform/data/Exceptions.h"
#include "platform/data/FDMemTable.h"
#include "production/DadosTela.h"
#include "server/ClientModule.h"

#include <algorithm>
#include <cmath>

namespace {
const QString kSequenciaLote = QStringLiteral("vorda_pcp.sq_lote_entrada");
const QString kSequenciaQuarteio = QStringLiteral("vorda_pcp.sq_quarteio");
const QString kSequenciaPallet = QStringLiteral("VORDA_PCP.SQ_PALLET");

double milesimos(double valor)
{
    // Rounded on the decimal value meant: fifteen significant digits bring back a 5 that the
    // binary value lost.
    return std::round(QString::number(valor * 1000.0, 'g', 15).toDouble()) / 1000.0;
}

double centesimos(double valor)
{
    return std::round(QString::number(valor * 100.0, 'g', 15).toDouble()) / 100.0;
}

QString texto(const QVariant &valor)
{
    return valor.isNull() ? QString() : valor.toString();
}

QString idTexto(double id)
{
    return TDadosTela::IdTexto(id);
}

QString idTexto(const QVariant &id)
{
    return id.isNull() ? QStringLiteral("0") : TDadosTela::IdTexto(id.toDouble());
}

QVariant campo(const TFDMemTable &t, QStringView nome)
{
    return TDadosTela::ValorAtual(t, nome);
}

// The value, or null for an id of 0 (the server keeps "no pallet" and "no process" empty).
QVariant idOuNulo(double id)
{
    return id > 0 ? QVariant(id) : QVariant();
}

double proximaSequencia(TClientModuleProducao &cliente, TFDJSONDataSets *lista)
{
    TFDMemTable sequencia(QStringLiteral("tSequence"));
    cliente.LoadTable(sequencia, lista);
    const double id = TDadosTela::IdAtual(sequencia, u"ID");
    if (id <= 0)
        throw Exception(QStringLiteral("O servidor não forneceu o próximo número da sequência."));
    return id;
}

void carregaModelo(TClientModuleProducao &cliente, double idModelo, TFDMemTable &modelo)
{
    cliente.LoadTable(modelo, cliente.ProducaoClient()->GetModeloPallet(idModelo));
    if (modelo.IsEmpty())
        TDadosTela::Recusa(QStringLiteral("Informe o modelo do Pallet"));
}

void carregaPallet(TClientModuleProducao &cliente, double idPallet, TFDMemTable &pallet)
{
    cliente.LoadTable(pallet, cliente.ProducaoClient()->GetPallet(idTexto(idPallet)));
    pallet.SetCachedUpdates(true);
}

// Sends the table's new rows and notes how it went: stored, or uncertain when the answer
// was lost after the request left (the rows may be on the server). A refusal leaves it
// pending.
void envia(TClientModuleProducao &cliente, TFDMemTable &tabela, TEnvio &envio)
{
    try {
        cliente.ApplyChanges(tabela);
    } catch (const EResultadoIncerto &) {
        envio = TEnvio::Incerto;
        throw;
    }
    envio = TEnvio::Gravado;
}

QString mensagem(const std::exception &erro)
{
    if (const auto *e = dynamic_cast<const Exception *>(&erro))
        return TDadosTela::TextoDoErro(*e);
    return QString::fromUtf8(erro.what());
}
} // namespace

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

bool TDiarioConfirmacao::Gravado() const
{
    if (!preparado)
        return false;
    for (TEnvio envio : movimentos)
        if (envio != TEnvio::Gravado)
            return false;
    for (const TCaixaConfirmada &c : caixas) {
        const bool gravada = c.palletDecidido && c.lote == TEnvio::Gravado && c.quarteio == TEnvio::Gravado &&
                             (!c.fechaPallet || (c.palletSeguinte.envio == TEnvio::Gravado &&
                                                 c.etiquetaPalletFeita && c.palletFechado == TEnvio::Gravado));
        if (!gravada)
            return false;
    }
    return true;
}

TConfirmacaoCarneComOsso::TConfirmacaoCarneComOsso(TClientModuleProducao &cliente, TDiarioConfirmacao &diario,
                                                   TImpressao imprime)
    : m_cliente(cliente), m_diario(diario), m_imprime(std::move(imprime))
{
}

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
        const double parte = i + 1 == percentuais.size() ? milesimos(total - repartido)
                                                         : milesimos(percentuais[i] * total / 100.0);
        partes << parte;
        repartido += parte;
    }
    return true;
}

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
    TPedidoConfirmacao &p = m_diario.pedido;
    if (p.impressora.isEmpty())
        TDadosTela::Recusa(QStringLiteral("Impressora padrão não foi selecionada"));
    if (p.leituras.isEmpty() || p.derivados.isEmpty())
        TDadosTela::Recusa(QStringLiteral("Não há leituras ou produtos derivados a confirmar."));
    if (p.modo == QLatin1String("U") && p.leituras.size() > 1)
        TDadosTela::Recusa(QStringLiteral("Quando o Modo \"Única\" está ativado deve existir apenas uma leitura!"));
    if (p.modo != QLatin1String("U") && p.leituras.size() < 2)
        TDadosTela::Recusa(
            QStringLiteral("Quando o Modo \"Multiplas\" ou \"Gancheira\" está ativado deve existir mais de uma leitura!"));

    // The order items of the derived products, each asked once.
    TFDMemTable item(QStringLiteral("tProdutosOP"));
    for (TDerivadoConfirmado &d : p.derivados) {
        m_cliente.LoadTable(item, m_cliente.ProducaoClient()->GetProdutosOP(idTexto(p.idLinha), idTexto(p.idTabelaPcp),
                                                                           d.codigoProduto));
        if (item.IsEmpty())
            TDadosTela::Recusa(QStringLiteral("Produto do Mix de Cortes não encontrado na Ordem de Produção!"));
        d.diasValidade = campo(item, u"DIAS_VALIDADE");
        if (d.diasValidade.isNull())
            TDadosTela::Recusa(QStringLiteral("O produto %1 não tem dias de validade na Ordem de Produção!").arg(d.descricao));
        d.sif = campo(item, u"SIF");
        d.idIdioma = campo(item, u"ID_IDIOMA");
        d.sexo = campo(item, u"SEXO");
        d.idItemTabelaPcp = campo(item, u"ID_ITEM_TABELA_PCP");
        d.layout = campo(item, u"ID_LAYOUT_ETQ_ENTRADA_DESOSSA");
        d.taraCarretilha = campo(item, u"TARA_CARRETILHA").toDouble();
        d.taraGancheira = campo(item, u"TARA_GANCHEIRA").toDouble();
    }

    confereEtiquetas();

    // The weight of each derived product for the whole of the readings.
    QList<double> pesos, brutos, taras;
    if (p.forma == QLatin1String("B")) {
        for (const TDerivadoConfirmado &d : p.derivados) {
            if (!(d.peso > 0))
                TDadosTela::Recusa(QStringLiteral("O produto ") + d.descricao + QStringLiteral(" ainda não foi pesado!"));
            pesos << d.peso;
            brutos << d.pesoBruto;
            taras << d.tara;
        }
    } else {
        const double liquido = p.pesoOrigem, bruto = p.pesoBrutoOrigem;
        QList<double> percentuais;
        for (const TDerivadoConfirmado &d : p.derivados)
            percentuais << d.percentual;
        if (!Reparte(liquido, percentuais, pesos) || !Reparte(bruto, percentuais, brutos))
            TDadosTela::Recusa(QStringLiteral("Atenção! Mix ") + p.idMix + QStringLiteral("-") + p.descricaoMix +
                               QStringLiteral(" não parametrizado adequadamente, a soma dos percentuais precisa ser "
                                              "100% para que o peso da peça lida seja completamente distribuído."));
        for (const TDerivadoConfirmado &d : p.derivados)
            taras << (p.modo == QLatin1String("G") ? d.taraGancheira + d.taraCarretilha : d.taraCarretilha);
    }

    // Box numbers: a derived product that carries on the previous one's box needs one before it.
    for (qsizetype j = 0; j < p.derivados.size(); ++j) {
        const int r = p.derivados[j].reutilizaEtiqueta;
        if (j == 0 && r != 0 && r != 1 && r != 2)
            TDadosTela::Recusa(QStringLiteral("O produto %1 não tem número de caixa: o primeiro produto do mix deve "
                                              "gerar ou reutilizar uma etiqueta.").arg(p.derivados[j].descricao));
    }

    // Pallet models: every palletised product needs a model with a standard quantity.
    if (p.forma != QLatin1String("B")) {
        TFDMemTable modelo(QStringLiteral("tModeloPallet"));
        QList<double> conferidos;
        for (const TDerivadoConfirmado &d : p.derivados) {
            if (!d.paletizar || conferidos.contains(d.idModeloPallet))
                continue;
            carregaModelo(m_cliente, d.idModeloPallet, modelo);
            if (!(campo(modelo, u"QUANTIDADE_PADRAO").toDouble() > 0))
                TDadosTela::Recusa(QStringLiteral("O modelo de pallet do produto %1 não tem quantidade padrão de "
                                                  "caixas.").arg(d.descricao));
            conferidos << d.idModeloPallet;
        }
    }

    // Time stamps from the server's clock, one for the whole production.
    m_diario.dataHora = TDadosTela::StrToDateTime(m_cliente.TalvessaClient()->GetTimeStamp());
    m_diario.data = TDadosTela::StrToDate(m_cliente.TalvessaClient()->GetDate());

    // Each reading gets an equal share of every derived weight.
    const int n = int(p.leituras.size());
    m_diario.movimentos = QList<TEnvio>(n, TEnvio::Pendente);
    m_diario.caixas.clear();
    QList<QList<double>> liquidos, brutosPorLeitura;
    for (qsizetype j = 0; j < p.derivados.size(); ++j) {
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
    m_diario.preparado = true;
}

// Every origin label as the server holds it now: still in stock and not consumed by anyone.
void TConfirmacaoCarneComOsso::confereEtiquetas()
{
    TFDMemTable etiqueta(QStringLiteral("tEtiquetaProduto"));
    for (TLeituraConfirmada &l : m_diario.pedido.leituras) {
        m_cliente.LoadTable(etiqueta, m_cliente.ProducaoClient()->GetEtiquetaProdutoConferencia(l.numeroCaixa));
        if (etiqueta.IsEmpty())
            TDadosTela::Recusa(QStringLiteral("Etiqueta %1 não localizada no estoque: leia as etiquetas novamente.")
                                   .arg(l.numeroCaixa));
        if (campo(etiqueta, u"CANCELADO").toDouble() != 0)
            TDadosTela::Recusa(QStringLiteral("Etiqueta %1 cancelada: leia as etiquetas novamente.").arg(l.numeroCaixa));
        if (!campo(etiqueta, u"ID_ORDEM_PRODUCAO").isNull())
            TDadosTela::Recusa(QStringLiteral("Etiqueta %1 já consumida na Ordem de Produção %2.")
                                   .arg(l.numeroCaixa, texto(campo(etiqueta, u"ID_ORDEM_PRODUCAO"))));
        l.peso = campo(etiqueta, u"PESO").toDouble();
        l.pesoBruto = campo(etiqueta, u"PESO_BRUTO").toDouble();
        l.idLoteEntrada = campo(etiqueta, u"ID_LOTE_ENTRADA");
        l.idCarcacaPesagem = campo(etiqueta, u"ID_CARCACA_PESAGEM");
        l.idRegistroAbate = campo(etiqueta, u"ID_REGISTRO_ABATE");
        l.banda = campo(etiqueta, u"BANDA");
    }
    if (m_diario.pedido.forma == QLatin1String("T")) {
        // The label's own weights are shared out: the ones stored now.
        const TLeituraConfirmada &l = m_diario.pedido.leituras.first();
        if (!(l.peso > 0))
            TDadosTela::Recusa(QStringLiteral("A etiqueta %1 não tem peso para repartir.").arg(l.numeroCaixa));
        m_diario.pedido.pesoOrigem = l.peso;
        m_diario.pedido.pesoBrutoOrigem = l.pesoBruto;
    }
}

// Resuming: what the last run left uncertain is looked up on the server ------------------

void TConfirmacaoCarneComOsso::conferePendencias()
{
    const TPedidoConfirmacao &p = m_diario.pedido;
    TFDMemTable movimentos(QStringLiteral("tMovimentoEntrada"));
    m_cliente.LoadTable(movimentos, m_cliente.ProducaoClient()->GetMovimentoEntrada(idTexto(p.idOrdemProducao)));
    for (qsizetype i = 0; i < p.leituras.size(); ++i) {
        const bool noServidor = movimentos.Locate(QStringLiteral("ETIQUETA_RASTREABILIDADE"), p.leituras[i].numeroCaixa);
        TEnvio &envio = m_diario.movimentos[i];
        if (envio == TEnvio::Incerto)
            envio = noServidor ? TEnvio::Gravado : TEnvio::Pendente;
        else if (envio == TEnvio::Gravado && !noServidor)
            throw Exception(QStringLiteral("A produção da etiqueta %1 foi estornada enquanto era gravada. Leia as "
                                           "etiquetas novamente.").arg(p.leituras[i].numeroCaixa));
        else if (envio == TEnvio::Pendente && noServidor)
            throw Exception(QStringLiteral("A etiqueta %1 foi consumida por outra gravação. Estorne-a (F8) antes de "
                                           "produzi-la novamente.").arg(p.leituras[i].numeroCaixa));
    }

    TFDMemTable lotes(QStringLiteral("tLoteEntrada")), quarteios(QStringLiteral("tQuarteio")),
        pallet(QStringLiteral("tPallet"));
    auto palletGravado = [&](double id, bool fechado) {
        carregaPallet(m_cliente, id, pallet);
        if (pallet.IsEmpty())
            return false;
        return !fechado || TDadosTela::TextoAtual(pallet, u"SITUACAO") == QLatin1String("E");
    };
    for (TCaixaConfirmada &c : m_diario.caixas) {
        if (c.palletCriado.envio == TEnvio::Incerto)
            c.palletCriado.envio = palletGravado(c.palletCriado.id, false) ? TEnvio::Gravado : TEnvio::Pendente;
        if (c.lote == TEnvio::Incerto) {
            m_cliente.LoadTable(lotes, m_cliente.ProducaoClient()->InsereEstornaLoteEntrada(QStringLiteral("I"),
                                                                                           c.numeroCaixa));
            c.lote = lotes.Locate(QStringLiteral("ID_LOTE_ENTRADA"), c.idLote) ? TEnvio::Gravado : TEnvio::Pendente;
        }
        if (c.quarteio == TEnvio::Incerto) {
            m_cliente.LoadTable(quarteios, m_cliente.ProducaoClient()->InsereEstornaQuarteio(
                                               QStringLiteral("I"), idTexto(p.leituras[c.leitura].idLoteEntrada),
                                               idTexto(c.idLote)));
            c.quarteio = quarteios.Locate(QStringLiteral("ID_QUARTEIO"), c.idQuarteio) ? TEnvio::Gravado
                                                                                         : TEnvio::Pendente;
        }
        if (c.palletSeguinte.envio == TEnvio::Incerto)
            c.palletSeguinte.envio = palletGravado(c.palletSeguinte.id, false) ? TEnvio::Gravado : TEnvio::Pendente;
        if (c.palletFechado == TEnvio::Incerto)
            c.palletFechado = palletGravado(c.idPallet, true) ? TEnvio::Gravado : TEnvio::Pendente;
    }
}

// Writing --------------------------------------------------------------------------------

void TConfirmacaoCarneComOsso::Executa()
{
    if (!m_diario.preparado)
        prepara();
    else
        conferePendencias();
    if (m_diario.pedido.impressora.isEmpty())
        TDadosTela::Recusa(QStringLiteral("Impressora padrão não foi selecionada"));

    for (qsizetype i = 0; i < m_diario.pedido.leituras.size(); ++i) {
        gravaLeitura(int(i));
        for (TCaixaConfirmada &caixa : m_diario.caixas)
            if (caixa.leitura == i)
                gravaCaixa(caixa);
    }
    imprimeCaixas();
}

void TConfirmacaoCarneComOsso::gravaLeitura(int leitura)
{
    if (m_diario.movimentos[leitura] == TEnvio::Gravado)
        return;
    const TPedidoConfirmacao &p = m_diario.pedido;
    const TLeituraConfirmada &l = p.leituras[leitura];
    TFDMemTable m(QStringLiteral("tMovimentoEntrada"));
    m_cliente.LoadTable(m, m_cliente.ProducaoClient()->GetMovimentoEntrada(idTexto(p.idOrdemProducao)));
    m.SetCachedUpdates(true);
    const int numero = m.RecordCount() + 1;
    m.Append();
    m.FieldByName(u"ID_ORDEM_PRODUCAO").SetValue(p.idOrdemProducao);
    m.FieldByName(u"NUMERO").SetAsInteger(numero);
    // The origin label's weight: what the order consumed (its summaries add these up).
    m.FieldByName(u"PESO").SetAsFloat(l.peso);
    m.FieldByName(u"USUARIO").SetAsString(p.usuario);
    m.FieldByName(u"SEQUENCIAL_PRODUTO").SetValue(l.sequencialProduto);
    m.FieldByName(u"ID_PARAMETRO_LOTE").SetValue(l.idParametroLote.toDouble() > 0 ? l.idParametroLote
                                                                                  : p.idParametroLoteItem);
    m.FieldByName(u"DATA_MOVIMENTO").SetAsDateTime(m_diario.dataHora);
    m.FieldByName(u"FORMA_ENTRADA").SetAsString(QStringLiteral("L"));
    m.FieldByName(u"ID_ENDERECO_ALMOXARIFADO").SetValue(l.idEnderecoAlmoxarifado);
    m.FieldByName(u"ID_LOTE_ENTRADA").SetValue(l.idLoteEntrada);
    m.FieldByName(u"ETIQUETA_RASTREABILIDADE").SetAsString(l.numeroCaixa);
    m.FieldByName(u"NOME_TERMINAL").SetAsString(p.nomeTerminal);
    m.Post();
    envia(m_cliente, m, m_diario.movimentos[leitura]);
}

void TConfirmacaoCarneComOsso::gravaCaixa(TCaixaConfirmada &c)
{
    const TPedidoConfirmacao &p = m_diario.pedido;
    const TLeituraConfirmada &l = p.leituras[c.leitura];
    const TDerivadoConfirmado &d = p.derivados[c.derivado];
    TProducaoClient *producao = m_cliente.ProducaoClient();

    // The lot id and box number are asked once and kept: a resumed confirmation sends the
    // same box again, never a second one.
    if (c.idLote == 0)
        c.idLote = proximaSequencia(m_cliente, producao->GetSequence(kSequenciaLote));
    if (c.numeroCaixa.isEmpty() && c.lote != TEnvio::Gravado) {
        const int r = d.reutilizaEtiqueta;
        if (r == 0 || r == 2) {
            TFDMemTable numero(QStringLiteral("tNumeroCaixa"));
            m_cliente.LoadTable(numero, producao->GeraNovoNumeroCaixa(p.empresa));
            c.numeroCaixa = TDadosTela::TextoAtual(numero, u"NUMERO_CAIXA").trimmed();
            if (c.numeroCaixa.isEmpty())
                throw Exception(QStringLiteral("O servidor não gerou o número da caixa."));
            c.imprime = r == 0;
        } else if (r == 1) {
            c.numeroCaixa = l.numeroCaixa;
            c.imprime = false;
        } else {
            // Carries on the previous derived product's box of this reading.
            for (const TCaixaConfirmada &anterior : m_diario.caixas) {
                if (anterior.leitura == c.leitura && anterior.derivado == c.derivado - 1) {
                    c.numeroCaixa = anterior.numeroCaixa;
                    c.imprime = anterior.imprime;
                }
            }
        }
        c.layout = d.layout.isNull() || d.layout.toString().isEmpty() ? p.layoutLinha : idTexto(d.layout);
    }
    decidePallet(c);

    if (c.lote != TEnvio::Gravado) {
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
        t.FieldByName(u"DATA_VALIDADE").SetAsDateTime(m_diario.dataHora.addDays(d.diasValidade.toInt()));
        t.FieldByName(u"QUANTIDADE").SetAsInteger(1);
        t.FieldByName(u"TIPO_EMBALAGEM").SetAsString(QStringLiteral("1"));
        for (QStringView zero : {u"TARA_TOTAL", u"REPROCESSAMENTO", u"REIMPRESSAO", u"TARA_EMBALAGEM", u"TARA_CAIXA"})
            t.FieldByName(zero).SetAsInteger(0);
        t.FieldByName(u"CODIGO_ALMOXARIFADO").SetValue(p.codigoAlmoxarifado);
        t.FieldByName(u"ID_ENDERECO_ALMOXARIFADO").SetValue(p.idEndereco);
        t.FieldByName(u"DATA_ETIQUETA").SetAsDateTime(m_diario.dataHora);
        t.FieldByName(u"ID_IDIOMA").SetValue(d.idIdioma);
        t.FieldByName(u"DATA_IMPRESSA").SetAsDateTime(m_diario.data.startOfDay());
        t.FieldByName(u"SEXO").SetValue(d.sexo);
        t.FieldByName(u"ORIGEM").SetAsString(l.numeroCaixa);
        t.FieldByName(u"NOME_TERMINAL").SetAsString(p.nomeTerminal);
        t.FieldByName(u"ID_TABELA_PCP").SetValue(p.idTabelaPcp);
        t.FieldByName(u"ID_ITEM_TABELA_PCP").SetValue(d.idItemTabelaPcp);
        t.FieldByName(u"ID_PARAMETRO_LOTE").SetValue(p.idParametroLoteOrdem);
        t.FieldByName(u"ID_LINHA_PRODUCAO").SetAsFloat(p.idLinha);
        t.FieldByName(u"CODIGO_SIF").SetValue(d.sif);
        t.FieldByName(u"ID_PROCESSO").SetValue(idOuNulo(p.idProcesso));
        t.FieldByName(u"PRODUCAO").SetAsInteger(1);
        t.FieldByName(u"IMPRIME").SetAsInteger(c.imprime ? 1 : 0);
        t.FieldByName(u"DATA_ABATE").SetValue(l.dataAbate);
        t.FieldByName(u"LIBERADO").SetAsInteger(1);
        t.FieldByName(u"ORIGEM_ENTRADA_ESTOQUE").SetAsString(QStringLiteral("QT"));
        t.FieldByName(u"ID_PALLET").SetValue(idOuNulo(c.idPallet));
        t.Post();
        envia(m_cliente, t, c.lote);
    }

    if (c.quarteio != TEnvio::Gravado) {
        if (c.idQuarteio == 0)
            c.idQuarteio = proximaSequencia(m_cliente, producao->GetSequence(kSequenciaQuarteio));
        TFDMemTable q(QStringLiteral("tQuarteio"));
        m_cliente.LoadTable(q, producao->InsereEstornaQuarteio(QStringLiteral("I"), QStringLiteral("0"), QStringLiteral("0")));
        q.SetCachedUpdates(true);
        q.Append();
        q.FieldByName(u"ID_QUARTEIO").SetAsFloat(c.idQuarteio);
        q.FieldByName(u"CODIGO_ALMOXARIFADO").SetValue(p.almoxarifadoProducao);
        q.FieldByName(u"ID_ENDERECO_ALMOXARIFADO").SetValue(p.idEndereco);
        q.FieldByName(u"SEQUENCIAL_PRODUTO").SetValue(d.sequencialProduto);
        q.FieldByName(u"ID_CARCACA_PESAGEM").SetValue(l.idCarcacaPesagem);
        q.FieldByName(u"DATA_MOVIMENTACAO").SetAsDateTime(m_diario.dataHora);
        q.FieldByName(u"PESO").SetAsFloat(c.peso);
        q.FieldByName(u"TARA").SetAsFloat(c.tara);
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
        envia(m_cliente, q, c.quarteio);
    }

    // The box filled its pallet: a new one for the following boxes, then the full one's
    // label and closing, in that order.
    if (!c.fechaPallet)
        return;
    const TContextoPallet contexto = contextoPallet();
    if (c.palletSeguinte.envio != TEnvio::Gravado) {
        CriarNovoPallet(m_cliente, contexto, d.idModeloPallet, d.sequencialProduto, c.palletSeguinte);
        m_diario.palletDoProduto.insert(texto(d.sequencialProduto), c.palletSeguinte.id);
    }
    if (!c.etiquetaPalletFeita) {
        const QString falha = ImprimeEtiquetaPallet(m_cliente, contexto, c.idPallet, m_imprime);
        if (!falha.isEmpty()) {
            Avisos << QStringLiteral("Falha ao imprimir a etiqueta pallet. ") + falha;
            EtiquetasPendentes << TEtiquetaPendente{TEtiquetaPendente::TTipo::Pallet, idTexto(c.idPallet), QString()};
        }
        c.etiquetaPalletFeita = true;
    }
    if (c.palletFechado != TEnvio::Gravado) {
        EncerrarPallet(m_cliente, contexto, c.idPallet, c.palletFechado);
    }
}

// Which pallet the box goes onto. Decided once per box and kept in the journal; the pallet
// is re-read from the server the first time this confirmation uses it, and its boxes are
// counted here afterwards.
void TConfirmacaoCarneComOsso::decidePallet(TCaixaConfirmada &c)
{
    const TPedidoConfirmacao &p = m_diario.pedido;
    const TDerivadoConfirmado &d = p.derivados[c.derivado];
    if (c.palletDecidido)
        return;
    if (p.forma == QLatin1String("B") || !d.paletizar) {
        c.palletDecidido = true;
        return;
    }

    const QString produto = texto(d.sequencialProduto);
    double atual = m_diario.palletDoProduto.value(produto, d.idPallet);
    if (atual > 0 && !m_diario.pallets.contains(atual)) {
        TFDMemTable pallet(QStringLiteral("tPallet"));
        carregaPallet(m_cliente, atual, pallet);
        if (pallet.IsEmpty() || TDadosTela::TextoAtual(pallet, u"SITUACAO") != QLatin1String("I")) {
            atual = 0; // closed meanwhile: the box starts a new pallet
        } else {
            TPalletEmUso uso;
            uso.padrao = campo(pallet, u"QUANTIDADE_PADRAO").toDouble();
            uso.caixas = campo(pallet, u"QUANTIDADE_CAIXAS").toDouble();
            if (!(uso.padrao > 0)) {
                TFDMemTable modelo(QStringLiteral("tModeloPallet"));
                carregaModelo(m_cliente, d.idModeloPallet, modelo);
                uso.padrao = campo(modelo, u"QUANTIDADE_PADRAO").toDouble();
            }
            m_diario.pallets.insert(atual, uso);
        }
    }
    if (atual <= 0) {
        // No open pallet for the product: one is created for this box (once, even when the
        // confirmation is resumed after the pallet was sent).
        if (c.palletCriado.envio != TEnvio::Gravado)
            CriarNovoPallet(m_cliente, contextoPallet(), d.idModeloPallet, d.sequencialProduto, c.palletCriado);
        atual = c.palletCriado.id;
        m_diario.pallets.insert(atual, TPalletEmUso{c.palletCriado.padrao, 0});
    }
    TPalletEmUso &uso = m_diario.pallets[atual];
    c.idPallet = atual;
    c.fechaPallet = uso.caixas + 1 >= uso.padrao;
    uso.caixas += 1;
    m_diario.palletDoProduto.insert(produto, atual);
    c.palletDecidido = true;
}

TConfirmacaoCarneComOsso::TContextoPallet TConfirmacaoCarneComOsso::contextoPallet() const
{
    const TPedidoConfirmacao &p = m_diario.pedido;
    return TContextoPallet{p.usuario, p.empresa, p.impressora, p.codigoAlmoxarifado, m_diario.dataHora};
}

// Labels ---------------------------------------------------------------------------------

void TConfirmacaoCarneComOsso::imprimeCaixas()
{
    // Only the boxes of this confirmation, each with the layout of its own product.
    QList<TEtiquetaPendente> caixas;
    for (const TCaixaConfirmada &c : m_diario.caixas) {
        const TEtiquetaPendente etiqueta{TEtiquetaPendente::TTipo::Caixa, c.numeroCaixa, c.layout};
        if (c.imprime && !caixas.contains(etiqueta))
            caixas << etiqueta;
    }
    ImprimeEtiquetas(m_cliente, m_diario.pedido.impressora, m_diario.pedido.empresa, caixas, m_imprime,
                     &FalhaEtiquetas);
    EtiquetasPendentes << caixas;
}

void TConfirmacaoCarneComOsso::ImprimeEtiquetas(TClientModuleProducao &cliente, const QString &impressora,
                                                const QString &empresa, QList<TEtiquetaPendente> &pendentes,
                                                const TImpressao &imprime, QString *falha)
{
    TFDMemTable zpl(QStringLiteral("tResultZPL"));
    while (!pendentes.isEmpty()) {
        const TEtiquetaPendente etiqueta = pendentes.first();
        if (etiqueta.tipo == TEtiquetaPendente::TTipo::Pallet) {
            const QString erro = ImprimeEtiquetaPallet(cliente, {QString(), empresa, impressora, QVariant(), QDateTime()},
                                                       etiqueta.chave.toDouble(), imprime);
            if (!erro.isEmpty()) {
                if (falha && falha->isEmpty())
                    *falha = erro;
                return;
            }
        } else {
            try {
                cliente.LoadTable(zpl, cliente.ProducaoClient()->ZPLEtiquetaOP_CCO(etiqueta.chave, etiqueta.layout));
                const QString texto = TDadosTela::TextoAtual(zpl, u"TEXTO_ZPL");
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
    }
}

// Pallets --------------------------------------------------------------------------------

double TConfirmacaoCarneComOsso::CriarNovoPallet(TClientModuleProducao &cliente, const TContextoPallet &contexto,
                                                 double idModeloPallet, const QVariant &sequencialProduto,
                                                 TPalletNovo &novo)
{
    TFDMemTable modelo(QStringLiteral("tModeloPallet"));
    carregaModelo(cliente, idModeloPallet, modelo);
    novo.padrao = campo(modelo, u"QUANTIDADE_PADRAO").toDouble();
    TFDMemTable pallet(QStringLiteral("tPallet"));
    carregaPallet(cliente, 0, pallet);
    if (novo.id == 0)
        novo.id = proximaSequencia(cliente, cliente.ExpedicaoClient()->GetSequence(kSequenciaPallet));
    bool ok = false;
    const qint64 produto = texto(sequencialProduto).toLongLong(&ok);
    pallet.Append();
    pallet.FieldByName(u"ID_PALLET").SetAsFloat(novo.id);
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
    envia(cliente, pallet, novo.envio);
    return novo.id;
}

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
        cliente.LoadTable(zpl, cliente.ProducaoClient()->GetPalletEtiquetaZPL(
                                   idTexto(idPallet), idTexto(campo(pallet, u"ID_LAYOUT_EXP_PALLET")), contexto.empresa));
        const int texto = zpl.FieldByName(u"TEXTO_ZPL").Index();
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

void TConfirmacaoCarneComOsso::EncerrarPallet(TClientModuleProducao &cliente, const TContextoPallet &contexto,
                                              double idPallet, TEnvio &envio)
{
    TFDMemTable pallet(QStringLiteral("tPallet"));
    carregaPallet(cliente, idPallet, pallet);
    if (pallet.IsEmpty() || TDadosTela::IdAtual(pallet, u"ID_PALLET") != idPallet)
        throw Exception(QStringLiteral("Pallet %1 não encontrado para encerrar.").arg(idTexto(idPallet)));
    if (TDadosTela::TextoAtual(pallet, u"SITUACAO") == QLatin1String("E")) {
        envio = TEnvio::Gravado; // already closed: nothing to send
        return;
    }
    pallet.Edit();
    pallet.FieldByName(u"SITUACAO").SetAsString(QStringLiteral("E"));
    pallet.FieldByName(u"USUARIO_ENCERRAMENTO").SetAsString(contexto.usuario);
    pallet.FieldByName(u"DATA_ENCERRAMENTO").SetAsDateTime(contexto.dataHora);
    pallet.Post();
    envia(cliente, pallet, envio);
}

TConfirmacaoCarneComOsso::TResultado TConfirmacaoCarneComOsso::Roda(TClientModuleProducao &cliente,
                                                                    TDiarioConfirmacao diario, const TImpressao &imprime)
{
    TResultado resultado;
    TConfirmacaoCarneComOsso confirmacao(cliente, diario, imprime);
    try {
        confirmacao.Executa();
    } catch (const ERecusa &recusa) {
        resultado.erro = recusa.Message();
        resultado.recusa = true;
    } catch (const Exception &erro) {
        resultado.erro = TDadosTela::TextoDoErro(erro);
    } catch (const std::exception &erro) {
        resultado.erro = QString::fromUtf8(erro.what());
    }
    resultado.diario = std::move(diario);
    resultado.avisos = confirmacao.Avisos;
    resultado.naoImpressas = confirmacao.EtiquetasPendentes;
    resultado.falhaEtiquetas = confirmacao.FalhaEtiquetas;
    return resultado;
}

QString TConfirmacaoCarneComOsso::NovoPallet(TClientModuleProducao &cliente, TPedidoNovoPallet pedido,
                                            const TImpressao &imprime)
{
    pedido.contexto.dataHora = TDadosTela::StrToDateTime(cliente.TalvessaClient()->GetTimeStamp());
    TPalletNovo novo;
    CriarNovoPallet(cliente, pedido.contexto, pedido.idModeloPallet, pedido.sequencialProduto, novo);
    if (pedido.idPalletAtual <= 0)
        return QString();
    const QString falha = ImprimeEtiquetaPallet(cliente, pedido.contexto, pedido.idPalletAtual, imprime);
    TEnvio fechado = TEnvio::Pendente;
    EncerrarPallet(cliente, pedido.contexto, pedido.idPalletAtual, fechado);
    return falha.isEmpty() ? QString() : QStringLiteral("Falha ao imprimir a etiqueta pallet. ") + falha;
}
