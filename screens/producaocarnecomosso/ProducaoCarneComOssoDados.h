#pragma once

#include "platform/data/FDMemTable.h"
#include "production/DadosTela.h"
#include "scale/Rotinas.h"
#include "screens/producaocarnecomosso/ConfirmacaoCarneComOsso.h"

#include <QDate>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

// The weights of the weighing under way on the bone-in screen.
struct TPesagemEtiqueta
{
    enum class TTipo { ESTORNO, PESAGEM };

    TTipo tipo = TTipo::ESTORNO;
    double idRegistroAbate = 0;
    QString CodigoBarras;
    double banda = 0;
    double peso = 0; // net weight of the last stable reading (gross minus the tare)
    double idLinhaProducao = 0;
    QString descricaoProduto;
    QString numeroLote;
    double sequenciaLote = 0;
    QDate dataAbate;
    double tara = 0;
    bool ConfimadoEstorno = false;
    double pesoMaximo = 0;
    double pesoMinimo = 0;
    double pesoAbate = 0; // gross weight of the last stable reading
    double ProdutoOrigemPesoLiquido = 0;
    double ProdutoOrigemPesoBruto = 0;
};

// Data and rules of the bone-in production, free of widgets: the orders of the working
// context, the order's summary, the storage address, the reading modes, the origin labels
// read, the cut mix and its derived products, and the reversal of a consumed origin label.
//
// The chosen order is the current row of tProducaoCCO, the chosen address the current row
// of tEnderecamento, the chosen mix the current row of tMixCortes.
class TProducaoCarneComOssoDados : public TDadosTela
{
public:
    // How the derived products of the chosen mix get their weights.
    enum class TFormaPesagem { Nenhuma, Balanca, Virtual, Etiqueta }; // none, "B", "V", "T"
    // What selecting a derived product asks of the screen.
    enum class TAcaoDerivado { Nenhuma, Pesar, PerguntarRepesar };
    // What a label read brought.
    struct TResultadoLeitura
    {
        bool encontrada = false; // the label was added to the readings
        bool mixAutomatico = false; // exactly one mix applied and was chosen
        bool pesarDerivado = false; // ... and its only derived product is to be weighed now
    };

    explicit TProducaoCarneComOssoDados(TParamGlobal *param = nullptr, TClientModuleProducao *cliente = nullptr);
    ~TProducaoCarneComOssoDados() override;

    // The terminal's peripheral parameters (its scale), read by the terminal's name.
    TParametrizacaoPeriferico ParametrosTerminal(const QString &nomeTerminal);

    // Orders of the context's line, process and date; the first becomes the chosen one.
    void CarregarOrdens();
    bool OrdensCarregadas() const { return m_ordensCarregadas; }
    // Chooses an order (1-based); refuses when the line has no production storeroom.
    void AbrirOrdem(int recNo);
    double IdOrdem() const;
    QString NumeroOrdem() const;
    void CarregarResumo();

    // The line's storage addresses, the chosen one kept current; refuses without storeroom.
    void CarregarEnderecamento();
    bool EnderecoEscolhido() const;
    QString DescricaoEndereco() const;

    // Reading mode "U", "M" or "G": empties the readings.
    void DefinirModo(const QString &modo);
    const QString &Modo() const { return FModoProducao; }
    bool ModoPlural() const { return FModoProducao != QLatin1String("U"); }

    // The production's idle state: with `reset` the mode "U", no readings, no label; with
    // `limpaMix` no mix and no derived list; with `zeraPesos` the derived weights emptied.
    void ModoInicialProducao(bool reset, bool limpaMix, bool zeraPesos);

    // Reads an origin label (trimmed): the checks of the mode, the mix that applies, the
    // order's item for the product. A label the server does not return adds nothing.
    TResultadoLeitura LerEtiquetaOrigem(const QString &codBar);
    int QuantidadeLeituras() const;
    QString OrigemDescricao() const; // the last label read: barcode, product code, description
    QString PesoLiquidoEtiqueta() const;

    // The mixes that apply to the origin product, the chosen one kept current. True when
    // exactly one applies (it is then the chosen mix, its derived list loaded).
    bool CarregarMixCortes();
    bool MixCarregado() const;
    QString DescricaoMix() const;
    TFormaPesagem FormaPesagem() const;
    // The tare of every reading of the chosen mix: trolley, plus hook rail in mode "G".
    double TaraMix() const;
    // After the chosen mix moved (a pick in the list): its derived products, once per mix.
    void MixMovido();

    // Selecting a derived product (1-based): refuses a mode whose readings do not fit.
    TAcaoDerivado SelecionarDerivado(int recNo);
    // Empties the weights of the current derived product before weighing it again.
    void ZerarPesoDerivado();
    bool DerivadoUnico() const;
    // "#,##0.000 Kg" for form "B", else the percentage "#,##0.00 %".
    QString PesoDerivado(int recNo) const;
    // Every derived product has its weight (form "B"); forms "T" and "V" need none here.
    bool TodosProdutosForamPesados() const;

    // Weighing of the current derived product (form "B"): its order item into tProdutosOP
    // (refused when the order has none) and its tare in FTara: trolley, plus hook rail in
    // mode "G".
    void CarregaDadosProduto(bool valida);
    // The net weight captured for the current derived product, with the tare it was taken with.
    void CapturaPeso(double liquido);
    QString ProdutoPesagem() const; // the derived product's code
    QString DescricaoPesagem() const; // its description in the order

    // Confirmation. What the next "Confirmar" runs: the confirmation that stopped after
    // writing began, or a new one from the screen's state (`pesoBalanca`: the net weight of
    // the origin piece on the scale, form "V").
    TDiarioConfirmacao DiarioParaConfirmar(double pesoBalanca, const QString &nomeTerminal) const;
    // ... as the job for the screen's worker: everything it needs copied now, its labels
    // handed to `imprime` for the chosen printer; `estornar`: the readings whose production
    // the operator agreed to reverse and send again.
    TConfirmacaoCarneComOsso::TTrabalho Confirmacao(double pesoBalanca, const QString &nomeTerminal,
                                                    TConfirmacaoCarneComOsso::TImpressao imprime,
                                                    const QList<int> &estornar = {}) const;
    // The result of a run taken in. Every row stored: the production returns to idle (same
    // mix, derived list reloaded) and the labels not printed wait in the terminal's journal
    // for a reprint. Stopped after writing began: the journal is kept and only a resume (or
    // an undo) follows. Returns what the operator is to be told.
    struct TConfirmacaoAplicada
    {
        bool gravou = false; // a row is (or may be) on the server: the piece weighed is taken
        std::exception_ptr parada; // stopped: the refusal or failure to raise, telling how to go on
        QString pergunta; // answers lost: the question before `estornar` is reversed and sent again
        QList<int> estornar;
        QStringList avisos; // every row stored: what the operator should still know
        QString Aviso() const { return avisos.join(QStringLiteral("\n\n")); }
    };
    TConfirmacaoAplicada AplicaConfirmacao(const TConfirmacaoCarneComOsso::TResultado &resultado);
    bool ConfirmacaoPendente() const { return m_diario.Iniciado() || m_diario.estornando >= 0; }
    const TDiarioConfirmacao &DiarioPendente() const { return m_diario; }
    // Refuses, while a confirmation is half-sent, what would change what it sends.
    void ExigeSemPendencia() const;
    // "Desfazer" of the half-sent confirmation, as the job for the screen's worker: the
    // readings on the server reversed, the note forgotten. Applying it starts the readings
    // over, or raises why it stopped with what is still half-sent.
    struct TDesfeito
    {
        TDiarioConfirmacao diario;
        QString erro;
    };
    std::function<TDesfeito(TClientModuleProducao &)> Desfazimento() const;
    void AplicaDesfazimento(const TDesfeito &desfeito);
    // After the half-sent confirmation was undone on the server: the readings start over.
    void ConfirmacaoDesfeita();
    // What the operator is told while a confirmation is half-sent, naming keys that work on
    // the list, the summary and the production tab alike.
    QString TextoPendente() const;
    // The question before the reversal that undoes the readings' half-sent production.
    QString PerguntaEstorno(const QList<int> &leituras) const;

    // What the journal holds for this screen and user, taken in when the screen opens (a
    // restart, a closed screen): the half-sent confirmation is offered again, the labels owed
    // wait for a reprint, and a new pallet or a reversal whose answer was lost is looked up
    // on the server. Returns what the operator must be told.
    QStringList RetomaDiario();
    // Every label this screen's stored work still owes, from the journal.
    QList<TEtiquetaPendente> EtiquetasPendentes() const;
    // The reprint of every label owed, as the job for the screen's worker (refused without a
    // printer); it answers what the operator is told when some did not print, else nothing.
    std::function<QString(TClientModuleProducao &)> Reimpressao(TConfirmacaoCarneComOsso::TImpressao imprime) const;
    // Prints them (on the screen's worker: journal and server only) and forgets each printed.
    static QString ReimprimeEtiquetas(TClientModuleProducao &cliente, const QString &usuario, const QString &impressora,
                                      const QString &empresa, const TConfirmacaoCarneComOsso::TImpressao &imprime);
    // A new pallet for the derived product (1-based) on request: only a palletised product
    // of a mix not weighed product by product; nullopt otherwise.
    std::optional<TConfirmacaoCarneComOsso::TPedidoNovoPallet> PedidoNovoPallet(int recNo) const;
    // ... as the job for the screen's worker, its label handed to `imprime`; it answers the
    // warning to show (the old pallet's label failed) or nothing. Empty when the row takes none.
    std::function<QString(TClientModuleProducao &)> NovoPallet(int recNo,
                                                               TConfirmacaoCarneComOsso::TImpressao imprime) const;
    // The derived list again from the server (the pallets' state), weights emptied.
    void RecarregaDerivados();

    // A scale reading of the origin piece (form "V"): only stable readings count, and only
    // those received after the label was read make the production confirmable.
    void LeituraBalanca(double bruto, double liquido, bool estavel);
    bool PesagemVirtualPronta() const;

    // Reversal: looks the label up (refusing with the operator's message), then reverses it,
    // noted in the journal (a lost answer is looked up with the order's movements).
    void LocalizarEtiquetaEstorno(const QString &codBar);
    bool EtiquetaEstornoLocalizada() const;
    void Estornar();

    TPesagemEtiqueta PesagemEtiqueta;
    double FTara = 0;
    QString FEtiquetaOrigem;

    TFDMemTable tProducaoCCO{QStringLiteral("tProducaoCCO")};
    TFDMemTable tProducaoCCOResumo{QStringLiteral("tProducaoCCOResumo")};
    TFDMemTable tProducaoCCOProdutos{QStringLiteral("tProducaoCCOProdutos")};
    TFDMemTable tEnderecamento{QStringLiteral("tEnderecamento")};
    TFDMemTable tEtiquetaProduto{QStringLiteral("tEtiquetaProduto")};
    TFDMemTable tLeituras{QStringLiteral("tLeituras")};
    TFDMemTable tMixCortes{QStringLiteral("tMixCortes")};
    TFDMemTable tVerificaMixCortes{QStringLiteral("tVerificaMixCortes")};
    TFDMemTable tDerivacaoProduto{QStringLiteral("tDerivacaoProduto")};
    TFDMemTable tEtiquetaEstornoCCO{QStringLiteral("tEtiquetaEstornoCCO")};
    TFDMemTable tMovimentoEntrada{QStringLiteral("tMovimentoEntrada")};
    TFDMemTable tProdutosOP{QStringLiteral("tProdutosOP")};

    // Told after the chosen mix changed (loaded, moved or closed).
    std::function<void()> OnMixMudou;

protected:
    QString NomeNoDiario() const override { return TConfirmacaoCarneComOsso::kTela; }

private:
    void declareTables();
    enum class TDesfecho { Concluida, Parcial, NadaGravado };
    TDesfecho tomaDiario(const TDiarioConfirmacao &diario, QStringList &avisos);
    void confereEstorno(const WriteJournal::Entry &nota, QStringList &avisos);
    void carregarVerificaMix(const QString &ordem, const QString &produto, double idMix);
    void carregarDerivados();
    void fecharMix();
    void limparLeituras();
    void zerarPesagem();
    void mixMudou();
    void aplicarFormaPesagem();
    void exigeAlmoxarifado() const;
    QString produtoEtiqueta() const;

    QString FModoProducao = QStringLiteral("U");
    bool m_ordensCarregadas = false;
    double m_idMixDerivados = -1; // the mix whose derived products tDerivacaoProduto holds
    bool m_leituraAposEtiqueta = false;
    bool m_carregandoMix = false;
    TDiarioConfirmacao m_diario; // the confirmation that stopped halfway, if any
};
