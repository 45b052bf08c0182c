#pragma once

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

class TClientModuleProducao;
class TFDMemTable;

// One origin label of a bone-in confirmation: what the reading brought, then what the server
// holds for it now (re-checked before anything is written).
struct TLeituraConfirmada
{
    QString numeroCaixa;
    QVariant sequencialProduto, idParametroLote, idEnderecoAlmoxarifado, dataAbate;
    double peso = 0, pesoBruto = 0;
    QVariant idLoteEntrada, idCarcacaPesagem, idRegistroAbate, banda;
};

// One derived product of the chosen mix, with its order item once looked up.
struct TDerivadoConfirmado
{
    QString codigoProduto, descricao;
    QVariant sequencialProduto;
    int reutilizaEtiqueta = 0;
    double percentual = 0;
    double peso = 0, pesoBruto = 0, tara = 0; // captured on the scale (form "B")
    bool paletizar = false;
    double idModeloPallet = 0, idPallet = 0;
    double palletPadrao = 0, palletAlocada = 0; // the pallet's standard and boxes, as the list showed
    // The order item
    QVariant diasValidade, sif, idIdioma, sexo, idItemTabelaPcp, layout;
    double taraCarretilha = 0, taraGancheira = 0;
};

// Everything a confirmation needs, copied from the screen's tables on the main thread: the
// job runs on the screen's worker with these values only.
struct TPedidoConfirmacao
{
    QString forma; // "B", "V" or "T"
    QString modo; // "U", "M" or "G"
    QString idMix, descricaoMix;
    double pesoOrigem = 0, pesoBrutoOrigem = 0; // the origin piece on the scale ("V")
    QList<TLeituraConfirmada> leituras;
    QList<TDerivadoConfirmado> derivados;
    QVariant idTabelaPcp, idOrdemProducao, idParametroLoteItem; // the order item
    int quantidadeItens = 0; // the rows the order's origin-product read returned
    QString numeroOrdem; // the order as the operator sees it ("81")
    QVariant tipoMovimento, especie, idParametroLoteOrdem, almoxarifadoProducao; // the order
    QVariant idEndereco, codigoAlmoxarifado; // the chosen address
    QString usuario, empresa, nomeTerminal, impressora, layoutLinha;
    double idLinha = 0, idProcesso = 0;
};

// How far one write has gone. An uncertain write may be on the server: it is looked up there
// before anything else is sent.
enum class TEnvio { Pendente, Incerto, Gravado };

// A pallet the confirmation creates.
struct TPalletNovo
{
    double id = 0;
    double padrao = 0; // the model's standard number of boxes
    TEnvio envio = TEnvio::Pendente;
};

// One new box: a derived product of one reading, its lot and quartering rows and its pallet.
struct TCaixaConfirmada
{
    int leitura = 0, derivado = 0;
    double peso = 0, pesoBruto = 0, tara = 0;
    double idLote = 0;
    QString numeroCaixa;
    bool imprime = false;
    QString layout;
    bool palletDecidido = false;
    double idPallet = 0;
    TPalletNovo palletCriado; // the product had no pallet: created for this box
    TEnvio lote = TEnvio::Pendente;
    double idQuarteio = 0;
    TEnvio quarteio = TEnvio::Pendente;
    bool fechaPallet = false; // this box fills idPallet
    TPalletNovo palletSeguinte; // ... and this one receives the following boxes
    bool etiquetaPalletFeita = false;
    TEnvio palletFechado = TEnvio::Pendente;
};

// A label still to print (or to print again).
struct TEtiquetaPendente
{
    enum class TTipo { Caixa, Pallet };
    TTipo tipo = TTipo::Caixa;
    QString chave; // the box number or the pallet id
    QString layout;
    bool operator==(const TEtiquetaPendente &) const = default;

    // The labels a journal note still owes (its "etiquetas"), and the note with them.
    static QList<TEtiquetaPendente> DaNota(const QJsonObject &dados);
    static QJsonObject NaNota(QJsonObject dados, const QList<TEtiquetaPendente> &etiquetas);
};

// The pallets the confirmation touched: boxes counted inside the confirmation, so two derived
// rows of the same product fill one pallet in turn.
struct TPalletEmUso
{
    double padrao = 0;
    double caixas = 0;
};

// The journal of one confirmation: the plan fixed before the first write and how far each
// write went, with the ids the server handed out. It lives in the terminal's journal of
// writes (one note per confirmation, rewritten before and after each write), so a
// confirmation that stopped once writing began — a lost answer, a refusal, the program
// killed — is resumed from here after a restart too, never started again.
struct TDiarioConfirmacao
{
    qint64 nota = 0; // the note in the terminal's journal; 0 until the first write
    TPedidoConfirmacao pedido;
    bool preparado = false; // the checks passed: weights, boxes and order items fixed
    QDateTime dataHora; // the server's time stamp and date
    QDate data;
    QList<TEnvio> movimentos; // one per reading
    QList<TCaixaConfirmada> caixas;
    QMap<QString, double> palletDoProduto; // product sequence -> pallet now receiving its boxes
    QMap<double, TPalletEmUso> pallets;
    // The reading whose production is being reversed (to be sent again), -1 for none.
    int estornando = -1;
    QList<TEtiquetaPendente> etiquetas; // box and pallet labels owed once every row is stored

    bool Iniciado() const; // a write reached (or may have reached) the server
    bool Gravado() const; // every row on the server
    // The readings whose movement is (or may be) on the server: what a reversal undoes.
    QList<int> LeiturasNoServidor() const;
    QString Etiquetas(const QList<int> &leituras) const; // their origin labels, for the operator

    QJsonObject ParaJson() const;
    static TDiarioConfirmacao DeJson(const QJsonObject &json);
};

// The confirmation of a bone-in production, free of widgets. First every check that can
// refuse (printer, order items, origin labels, percentages, box numbers, validity, pallet
// models), then the writes in order — per reading the movement, per derived product its
// pallet, lot and quartering rows, a full pallet's label and closing — each noted in the
// journal as it goes, then the box labels. Run again on a journal that stopped halfway, it
// reads what the server holds of the uncertain writes (the order's movements, the pallets)
// and sends only what is missing; a box or quartering row whose answer was lost cannot be
// looked up, so that reading's production is reversed and sent again once the operator agrees.
class TConfirmacaoCarneComOsso
{
public:
    using TImpressao = std::function<void(const QString &impressora, const QString &zpl)>;

    TConfirmacaoCarneComOsso(TClientModuleProducao &cliente, TDiarioConfirmacao &diario, TImpressao imprime);
    ~TConfirmacaoCarneComOsso();

    // Runs (or resumes) the confirmation; throws ERecusa/Exception where it stops, with the
    // journal telling how far it went.
    void Executa();
    // Refuses with the operator's text when no printer is chosen: labels are due.
    static void ExigeImpressora(const QString &impressora);

    // What a run on the screen's worker hands back to the screen: never an exception.
    struct TResultado
    {
        TDiarioConfirmacao diario;
        QStringList avisos;
        QString falhaEtiquetas;
        QString erro; // why it stopped (empty when every row is stored)
        bool recusa = false; // ... an operator's refusal rather than a failure
        // Readings with a box or quartering row whose answer was lost: no read the server
        // defines tells whether it is stored, so their production is reversed (after the
        // operator's yes) and sent again from the same readings and weights.
        QList<int> estornar;
    };
    // A run as the screen's worker takes it: the values copied, the client handed in.
    using TTrabalho = std::function<TResultado(TClientModuleProducao &)>;
    // `estornar`: readings to reverse first (the operator agreed), as the last run asked.
    static TResultado Roda(TClientModuleProducao &cliente, TDiarioConfirmacao diario, const TImpressao &imprime,
                           const QList<int> &estornar = {});
    // Gives up a half-sent confirmation: the readings on the server are reversed (their
    // movement, boxes and quartering rows removed) and the note forgotten. Returns the error,
    // empty when done; the journal tells how far it went.
    static QString Desfaz(TClientModuleProducao &cliente, TDiarioConfirmacao &diario);

    // The journal's name of this screen and of its notes: a confirmation, a new pallet.
    static const QString kTela;
    static const QString kEscrita;
    static const QString kEscritaNovoPallet;

    // Warnings to show once done (a pallet label that failed); the labels not printed stay
    // owed in the journal.
    QStringList Avisos;
    QString FalhaEtiquetas; // why the first label failed

    // Prints labels (box or pallet) on the printer; those that fail stay in `pendentes`.
    // `impressa` runs after each label printed (the journal forgets it there).
    static void ImprimeEtiquetas(TClientModuleProducao &cliente, const QString &impressora, const QString &empresa,
                                 QList<TEtiquetaPendente> &pendentes, const TImpressao &imprime, QString *falha,
                                 const std::function<void()> &impressa = {});

    // The weights of the derived products, share by share: percentages of the origin weight
    // rounded to three decimals, the last taking the remainder so they add up. False when
    // the percentages, rounded to two decimals, do not add up to 100.
    static bool Reparte(double total, const QList<double> &percentuais, QList<double> &partes);
    // An equal share of `total` for each of `n` readings, the last taking the remainder.
    static QList<double> Divide(double total, int n);

    // The pallet operations, also used outside a confirmation (a new pallet on request).
    struct TContextoPallet
    {
        QString usuario, empresa, impressora;
        QVariant codigoAlmoxarifado;
        QDateTime dataHora;
    };
    // Noted before and after each write: the journal holds the state of every step.
    using TAnota = std::function<void()>;
    // Creates an open pallet for the derived product's model and returns its id; `novo`
    // tells the journal the id before the pallet is sent.
    static double CriarNovoPallet(TClientModuleProducao &cliente, const TContextoPallet &contexto,
                                  double idModeloPallet, const QVariant &sequencialProduto, TPalletNovo &novo,
                                  const TAnota &anota);
    // Fetches and prints the pallet's label; a failure is returned (empty when it printed).
    static QString ImprimeEtiquetaPallet(TClientModuleProducao &cliente, const TContextoPallet &contexto,
                                         double idPallet, const TImpressao &imprime);
    // Closes the pallet `idPallet` (re-read from the server, refused when it is not that one),
    // stamped with the server's time of the closing.
    static void EncerrarPallet(TClientModuleProducao &cliente, const TContextoPallet &contexto, double idPallet,
                               TEnvio &envio, const TAnota &anota);

    // A new pallet on the operator's request: the derived product's pallet is replaced by a
    // new one, and the old one (if any) gets its label and is closed. Returns a warning
    // (the old pallet's label failed: it stays owed in the journal) or nothing.
    struct TPedidoNovoPallet
    {
        TContextoPallet contexto;
        double idModeloPallet = 0;
        QVariant sequencialProduto;
        double idPalletAtual = 0;
    };
    static QString NovoPallet(TClientModuleProducao &cliente, TPedidoNovoPallet pedido, const TImpressao &imprime);
    // A new pallet whose answer was lost (or whose run the program did not survive): what
    // the server holds of both pallets, told to the operator; the note is settled.
    static QString ConfereNovoPallet(TClientModuleProducao &cliente, qint64 nota, const QJsonObject &dados);

private:
    void prepara();
    void confereEtiquetas();
    void conferePendencias();
    void confereMovimentos(bool desfazendo);
    void resetaLeitura(int leitura);
    void estorna(const QList<int> &leituras);
    void anota();
    void envia(TFDMemTable &tabela, TEnvio &envio);
    void gravaLeitura(int leitura);
    // One box, one function per step of its journal (TCaixaConfirmada), in its order.
    void gravaCaixa(TCaixaConfirmada &caixa);
    void numeraCaixa(TCaixaConfirmada &caixa);
    void decidePallet(TCaixaConfirmada &caixa);
    void gravaLote(TCaixaConfirmada &caixa);
    void gravaQuarteio(TCaixaConfirmada &caixa);
    void abrePalletSeguinte(TCaixaConfirmada &caixa);
    void imprimePalletCheio(TCaixaConfirmada &caixa);
    void fechaPalletCheio(TCaixaConfirmada &caixa);
    void imprimeCaixas();
    TContextoPallet contextoPallet() const;

    TClientModuleProducao &m_cliente;
    TDiarioConfirmacao &m_diario;
    TImpressao m_imprime;
    std::unique_ptr<TFDMemTable> m_lotes; // the lot rows of this run, on the server's template
};
