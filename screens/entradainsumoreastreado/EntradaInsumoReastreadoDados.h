#pragma once

#include "platform/data/DataSetList.h"
#include "platform/data/FDMemTable.h"
#include "production/DadosTela.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

// Data and rules of the tracked-input entry, free of widgets: the programmed inputs of the
// context's line, process and date, the finished products that consume the selected input,
// its registered entries, the lot read from a label and the operations the screen runs.
//
// The selected input is the current row of tProgramacaoEntradaInsumoRastreado and the chosen
// finished product the current row of tProdutoInsumoRastreado. Quantities are in the input's
// unit with five decimals.
class TEntradaInsumoReastreadoDados : public TDadosTela
{
public:
    static constexpr int CASAS_DECIMAIS = 5;

    // What undoing an entry sends, and what the question before it names.
    struct Estorno
    {
        QString recepcao;
        QString produtoLote;
        QString item;
        QString etiqueta;
        double quantidade = 0;
        QString usuario;
        QString codigoProduto;
        double id = 0; // the entry's id on the server: how its undo is recognised there
    };

    explicit TEntradaInsumoReastreadoDados(TParamGlobal *param = nullptr, TClientModuleProducao *cliente = nullptr);

    // Loads the programming of the context's line, process and date, then settles what the
    // journal still holds for the screen (ResolverPendentes).
    void CarregarProgramacao();
    // A recording or undo whose answer was lost (or that was out when the terminal stopped) is
    // settled from the server's registered entries before anything else: the programming,
    // products and entries are read again and ERecusa says what the server holds. Raises the
    // read's error, keeping the notes, when the server cannot be asked.
    void ResolverPendentes();
    bool ProgramacaoVazia() const;
    // Makes a row of the programming (1-based) the selected input.
    void SelecionarProgramacao(int recNo);
    bool ProducaoConjunta() const;

    // Loads the finished products of the selected input; the first one is chosen.
    void CarregarProdutos();
    void FecharProdutos();

    // The registered entries of the selected input: the server call, which a background job
    // runs on its own client module, and the load of its answer, on the main thread.
    std::function<TFDJSONDataSets(TClientModuleProducao &)> ConsultaRegistrados() const;
    void CarregarRegistrados(TFDJSONDataSets &lista);

    // Looks the lot of a label up and checks it against the selected input (a write left
    // unsettled is settled first); refuses a label
    // out of the pattern, an unknown, used-up, blocked or foreign lot and an input with nothing
    // left to consume. On success the label is the one an entry records and the quantity
    // proposed is set.
    void ConsultaEtiquetasLote(const QString &codBar);
    // The label that passed the last look-up; empty when none did (or it was dropped).
    const QString &LoteConsultado() const { return m_loteConsultado; }
    double QuantidadeProposta() const { return m_proposta; }
    // The label input was edited: the entry waits for a new look-up.
    void DescartarLote();

    // Records an entry of the looked-up lot with the quantity typed (LerQuantidade) and
    // sends it. A refused send is dropped with its error (confirming again sends
    // it anew); after a lost answer the entries are read from the server and ERecusa says
    // whether it holds the entry.
    void GravarEntradaInsumoRastreado(const QString &quantidadeTexto);

    // The latest registered entry, as undoing it sends it; refuses when there is none.
    Estorno EntradaAEstornar() const;
    // The question asked before undoing.
    static QString PerguntaEstorno(const Estorno &estorno, const QString &unidade);
    // Undoes the entry on the server and takes it out of the local figures.
    void EstornarEtiqueta(const Estorno &estorno);

    // Texts of the entry page.
    QString Titulo() const;
    QString Insumo() const;
    QString Unidade() const;
    QString Programado() const;
    QString Registrado() const;
    QString Progresso() const;
    QString ProdutoEscolhido() const;

    // "Peso inválido!" unless the text reads as a number once the thousands points are
    // removed (empty text is accepted).
    static bool QuantidadeLegivel(const QString &texto);
    // The quantity typed, as an operator means it: "25" is 25, "2,5" is 2,5, the mask's
    // "1.500,00000" is 1500; rounded to five decimals, 0 when it does not read as a number.
    static double LerQuantidade(const QString &texto);

    // Halves to the even neighbour, at five decimals.
    static double Arredonda(double valor);
    // A quantity in the 5-decimal mask ("1.500,00000").
    static QString QuantidadeMascara(double valor);
    // A number in its plain text form ("12,5", "1500").
    static QString NumeroTexto(double valor);

    TFDMemTable tProgramacaoEntradaInsumoRastreado{QStringLiteral("tProgramacaoEntradaInsumoRastreado")};
    TFDMemTable tProdutoInsumoRastreado{QStringLiteral("tProdutoInsumoRastreado")};
    TFDMemTable tInsumoRastreadoRegistrado{QStringLiteral("tInsumoRastreadoRegistrado")};
    TFDMemTable tEtiquetasLoteInsumoRastreado{QStringLiteral("tEtiquetasLoteInsumoRastreado")};

protected:
    QString NomeNoDiario() const override { return QStringLiteral("EntradaInsumoRastreado"); }

private:
    struct Entrada
    {
        double item = 0;
        double quantidade = 0;
        QDateTime data;
        QString codigoProduto;
        QString descricaoProduto;
        QString unidade;
        qint64 recepcao = 0;
        QString produtoLote;
        QString etiqueta;
    };

    void declareTables();
    void carregarProgramacao();
    void carregarRegistradosAgora();
    void recarregarDoServidor();
    QString conferir(const WriteJournal::Entry &nota);
    bool gravadaNoServidor(const QJsonObject &dados, const QString &usuario);
    Entrada montarEntrada(double quantidade) const;
    void appendEntrada(const Entrada &entrada);
    void contabilizar(const Entrada &entrada);
    void recusaLote(const QString &texto);
    double restante() const;
    double selecionado(QStringView field) const;

    QString m_loteConsultado;
    double m_proposta = 0;
};
