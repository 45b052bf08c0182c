#pragma once

#include "platform/data/FDMemTable.h"
#include "production/DadosTela.h"
#include "scale/Rotinas.h"
#include "server/ClientModule.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// Data and rules of the pre-weighing screen, free of widgets: the orders of the working
// context's line, process and date, the products of the chosen order, the tare, the
// pre-labels and the user's permissions; the pieces rule; and the requests the screen runs
// in the background (refresh, recording, printing, second copy), each built on the main
// thread from the tables and run by a static function on the screen's worker.
//
// Two pre-label tables are kept apart: tPreEtiqueta is the weighing's (the last pre-label of
// the product, or the one just recorded: summary strip, reprint, reversal), and
// tPreEtiquetaSegundaVia the one found by its barcode for a second copy. A recording finishing
// never changes the label the second-copy tab acts on.
class TPrePesagemDados : public TDadosTela
{
public:
    explicit TPrePesagemDados(TParamGlobal *param = nullptr, TClientModuleProducao *cliente = nullptr);

    // The screen's name in the terminal's journal of writes.
    static QString NomeDiario() { return QStringLiteral("prepesagem"); }
    QString NomeNoDiario() const override { return NomeDiario(); }

    // --- loading (main thread) ---
    // Lines and permissions of the working context, and its pre-weighing orders.
    void Carregar();
    bool SemOrdens() const { return tOrdemProducaoPrePesagem.IsEmpty(); }
    bool PermiteSegundaVia() const;
    // Makes the order of a row (1-based) current and loads its products, the first current.
    void SelecionarOrdem(int recNo);
    void CarregarItens();
    bool TemProduto() const { return !tItemOrdemProducaoPrePesagem.IsEmpty(); }
    void SelecionarProduto(int recNo);
    // The terminal's peripheral parameters, by the line's company and the terminal's name.
    TParametrizacaoPeriferico CarregarParametrosTerminal(const QString &nomeTerminal);

    // --- the product being weighed ---
    // A standard weight replaces the scale (PERMITE_PESO_PADRAO 1 and TIPO_PESO_PADRAO "A").
    bool UtilizaPesoPadrao() const;
    double PesoPadrao() const;
    double EmbalagemPrimaria() const;
    bool AmostraAtual() const { return TextoAtual(tPreEtiqueta, u"AMOSTRA") == QLatin1String("S"); }

    // What the pieces field shows: hidden ("1"), or shown with an initial value; nullopt
    // value with shown = true leaves the field as it is.
    struct RegraPecas
    {
        bool visivel = false;
        std::optional<double> valor;
    };
    static RegraPecas HabilitaQuantidadePecas(const QString &tipoProcesso, const QString &origem,
                                              double exigeEtiquetaInterna, double informarQtdePecas,
                                              double quantidadeEmbalagem, bool visivelAgora);
    RegraPecas HabilitaQuantidadePecas(bool visivelAgora) const;

    // Pieces the current tare was loaded for (the committed value, FQtdePecas).
    double FQtdePecas() const { return m_qtdePecas; }

    // --- background requests: values read on the main thread, the call made on the worker ---
    struct PedidoAtualizacao
    {
        double produto = 0, ordem = 0, empresa = 0, codigoProduto = 0, item = 0, pecas = 0;
        QString data;
        bool comPreEtiqueta = true;
    };
    struct Atualizacao
    {
        std::optional<TFDJSONDataSets> preEtiqueta;
        TFDJSONDataSets tara;
        double pecas = 0;
    };
    // The pre-label refresh (pre-label and tare; "01/01/1889" as the date while starting).
    PedidoAtualizacao PedidoAtualizaDados(bool iniciando) const;
    // The tare for a number of pieces only.
    PedidoAtualizacao PedidoTara(double pecas) const;
    static Atualizacao Atualiza(TClientModuleProducao &cliente, const PedidoAtualizacao &pedido);
    void Aplica(Atualizacao &resultado);
    // The jobs of both, for the screen's worker; Aplica takes their answer.
    using TrabalhoAtualizacao = std::function<Atualizacao(TClientModuleProducao &)>;
    TrabalhoAtualizacao AtualizaDados(bool iniciando, double pecas) const;
    TrabalhoAtualizacao AtualizaTara(double pecas) const;

    struct PedidoGravacao
    {
        double empresa = 0, linha = 0, ordem = 0, produto = 0, pecas = 0, peso = 0;
        QString data, usuario;
        PedidoAtualizacao tara; // the tare for these pieces, loaded first
        double layout = 0;
        QString impressora;
    };
    struct Gravacao
    {
        Atualizacao tara;
        TFDJSONDataSets preEtiqueta;
        double id = 0;
        qint64 nota = 0; // the journal's note: stored, its label still owed until printed
        bool incerta = false; // the answer was lost: the note waits to be settled
    };
    // A weighing of `peso` kg with `pecas` pieces of the current product on the current order;
    // "Por favor informe a quantidade de peças!" when there are no pieces.
    PedidoGravacao PedidoGravaPesagem(double peso, double pecas) const;
    // Loads the tare for the pieces, notes the recording in the journal with the newest
    // pre-label the server held before it, then records the weighing. A lost answer comes
    // back as `incerta` (settled on the main thread); an answer without the new pre-label
    // leaves the note uncertain too.
    static Gravacao Grava(TClientModuleProducao &cliente, const PedidoGravacao &pedido);
    void Aplica(Gravacao &resultado);

    // Sends a label's text to a printer (the printing layer's, handed in by the screen).
    using Impressora = std::function<void(const QString &impressora, const QString &zpl)>;
    struct GravacaoImpressa
    {
        Gravacao gravacao;
        QString falhaImpressao; // empty when the label printed, or when the answer was lost
    };
    // The job of a weighing: recorded as Grava does, then its label printed, also when the
    // screen has closed meanwhile (the job holds its values). A lost answer prints nothing:
    // what the server holds decides on the main thread.
    std::function<GravacaoImpressa(TClientModuleProducao &)> GravaPesagem(double peso, double pecas,
                                                                          Impressora imprime) const;
    // The job that prints a stored pre-label again; its answer is the failure's text, empty
    // when it printed.
    std::function<QString(TClientModuleProducao &)> ImprimePreEtiqueta(double id, Impressora imprime) const;

    struct PedidoImpressao
    {
        double id = 0, layout = 0;
        QString impressora;
    };
    PedidoImpressao PedidoImprime(double id) const;
    // The pre-label's ZPL text, composed by the server from the line's layout.
    static QString ZplPreEtiqueta(TClientModuleProducao &cliente, const PedidoImpressao &pedido);

    // --- reversal, second copy, details ---
    // --- the journal: notes of this screen still to settle or to finish ---
    struct EtiquetaDevida
    {
        qint64 nota = 0;
        double id = 0;
        bool segundaVia = false;
        QString etiqueta;
    };
    struct Resolucao
    {
        QStringList mensagens; // what the operator is told
        std::vector<EtiquetaDevida> devidas; // stored, never printed
        bool pesagemGravada = false; // a package of an uncertain recording is on the server
        bool pesagemNaoGravada = false; // one is not: the package may be weighed again
    };
    bool TemEscritasIncertas() const;
    // Reads what the server holds for every unsettled note of the screen (GetPreEtiqueta
    // only) and settles each: taken as stored (its label then owed), or known not to be on
    // the server (forgotten). Notes the server could not be asked about stay as they are.
    Resolucao ResolveEscritas();
    // The label of a stored note has printed: nothing of it is owed any more.
    static void EtiquetaImpressa(qint64 nota);

    double IdPreEtiqueta() const { return IdAtual(tPreEtiqueta, u"ID_PRE_ETIQUETA"); }
    // Makes the newest pre-label of tPreEtiqueta current.
    void VaiParaUltimaPreEtiqueta();
    void Estornar(double idPreEtiqueta);

    // The pre-label id of a barcode: characters 10 to 19, ten digits; 0 otherwise.
    static double IdDoCodigoBarras(const QString &codBar);
    // Finds the pre-label of a barcode on the current order for a second copy (loads
    // tPreEtiquetaSegundaVia); refuses as the operator is told. Empties the table first.
    void LocalizarSegundaVia(const QString &codBar);
    double IdSegundaVia() const { return IdAtual(tPreEtiquetaSegundaVia, u"ID_PRE_ETIQUETA"); }
    void FecharSegundaVia() { tPreEtiquetaSegundaVia.Close(); }
    // Registers the second copy of the found pre-label on the server, through the journal:
    // the note stays, the copy owed, until it has printed (EtiquetaImpressa).
    qint64 RegistrarSegundaVia(double idPreEtiqueta);

    struct PedidoDetalhes
    {
        double ordem = 0, produto = 0;
    };
    PedidoDetalhes PedidoCarregaDetalhes() const;
    static TFDJSONDataSets CarregaDetalhes(TClientModuleProducao &cliente, const PedidoDetalhes &pedido);
    // The job reading the order's labels of the current product; AplicaDetalhes loads them.
    std::function<TFDJSONDataSets(TClientModuleProducao &)> ConsultaDetalhes() const;
    void AplicaDetalhes(TFDJSONDataSets &lista);

    TFDMemTable tLinhaProducao{QStringLiteral("tLinhaProducao")};
    TFDMemTable tPermissoes{QStringLiteral("tPermissoes")};
    TFDMemTable tOrdemProducaoPrePesagem{QStringLiteral("tOrdemProducaoPrePesagem")};
    TFDMemTable tItemOrdemProducaoPrePesagem{QStringLiteral("tItemOrdemProducaoPrePesagem")};
    TFDMemTable tTara{QStringLiteral("tTara")};
    TFDMemTable tPreEtiqueta{QStringLiteral("tPreEtiqueta")};
    TFDMemTable tPreEtiquetaSegundaVia{QStringLiteral("tPreEtiqueta")};
    TFDMemTable tPreEtiquetaOP{QStringLiteral("tPreEtiquetaOP")};
    TFDMemTable tParametroTerminal{QStringLiteral("tParametroTerminal")};

private:
    void declareTables();
    static void declarePreEtiqueta(TFDMemTable &t, bool comSegundaVia);
    double linha(QStringView field) const { return IdAtual(tLinhaProducao, field); }
    double ordemAtual() const { return IdAtual(tOrdemProducaoPrePesagem, u"ID_TABELA_PCP"); }
    double produtoAtual() const { return IdAtual(tItemOrdemProducaoPrePesagem, u"SEQUENCIAL_PRODUTO"); }

    // What the server holds now, for settling a note.
    void lePreEtiquetas(double id, double produto, double ordem, const QString &data);
    TFDMemTable tPreEtiquetaConferida{QStringLiteral("tPreEtiqueta")};

    double m_qtdePecas = 0;
};
