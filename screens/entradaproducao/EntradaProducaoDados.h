#pragma once

#include "platform/data/Exceptions.h"
#include "platform/data/FDMemTable.h"
#include "platform/localsql/LocalConnection.h"
#include "platform/localsql/LocalQuery.h"
#include "platform/localsql/LocalSQL.h"
#include "production/DadosTela.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

// Data and rules of the production entry, free of widgets: the four memory tables
// filled from the server, the local SQL over them (programming list, order summary,
// read labels, movement to reverse) and the operations the screen runs.
//
// The selected programming row is the current row of lqListaProgramacaoEntrada;
// the order fed, its company and the fallback lot parameter are all read from it.
class TEntradaProducaoDados : public TDadosTela
{
public:
    // A label the server recorded through this screen.
    struct TEtiquetaGravada
    {
        QString etiqueta;
        QString produto;
        QDateTime producao;
        double peso = 0;
        double ordem = 0;
    };

    explicit TEntradaProducaoDados(TParamGlobal *param = nullptr, TClientModuleProducao *cliente = nullptr);
    ~TEntradaProducaoDados() override;

    // Loads the programming of the context's line, process and date; reopens the list.
    void CarregarProgramacao();
    bool ProgramacaoVazia() const { return tProgramacaoEntrada.IsEmpty(); }
    // True once a load succeeded (an empty list then means nothing is programmed).
    bool ProgramacaoCarregada() const { return m_programacaoCarregada; }
    // Opens a row of the programming list (1-based): its order's movements and summary;
    // a new visit of the order begins.
    void AbrirProgramacao(int recNo);
    // Makes a row of the programming list (1-based, list order) the selected one.
    void SelecionarProgramacao(int recNo);
    // Loads the selected order's movements (dropping unsent changes) and its summary.
    void ConsultaEntradaProducao();
    // Reads one label into the selected order: product switch, quantity and export
    // checks, then the movement posted and sent. The selection may move (product switch).
    // A send the server refused or that failed is dropped, never carried along with the next
    // label: reading the same label again records it anew.
    void AdicionarEtiqueta(const QString &codBar);
    // Settles this screen's writes the journal still holds (a lost answer, or a terminal that
    // stopped with a write out) by reading the orders' movements on the server; raises
    // EGravadaComAviso saying what the server holds, after reloading the open order.
    // Raises the read's error, and keeps the notes, when the server cannot be asked.
    void ResolverPendentes();
    // Opens the read labels of the selected order.
    void AbrirEtiquetasLidas();
    // Finds the label among the order's movements and opens its detail; refuses a label
    // the order does not hold.
    void LocalizarEtiquetaEstorno(const QString &codBar);
    // Deletes the movement found last, which sends the deletion, and empties the detail.
    // A deletion that failed leaves the movement in place; after a lost answer the order is
    // read again from the server.
    void EstornarEtiqueta();
    // The last label recorded through this screen (the "Última Etiqueta" panel: a refused
    // or unsent label never shows there).
    const std::optional<TEtiquetaGravada> &UltimaGravada() const { return m_ultimaGravada; }
    // The last label this terminal recorded on the selected order during this visit.
    std::optional<TEtiquetaGravada> UltimaGravadaNaOrdem() const;
    // Reverses that label; refuses when there is none.
    void EstornarUltimo();
    // Has the server print the selected order's label; refuses when the line may not
    // print it or no printer is chosen.
    void ImprimirEtiquetaOP();

    // The summary query text (exposed for the benchmark).
    static QString SqlEntradaProducao();

    TLocalConnection FDConnectionLocal;
    TLocalSQL FDLocalSQL{FDConnectionLocal};
    TFDMemTable tProgramacaoEntrada{QStringLiteral("tProgramacaoEntrada")};
    TFDMemTable tMovimentoEntrada{QStringLiteral("tMovimentoEntrada")};
    TFDMemTable tEtiquetaProduto{QStringLiteral("tEtiquetaProduto")};
    TFDMemTable tLinhaProducao{QStringLiteral("tLinhaProducao")};
    TLocalQuery lqListaProgramacaoEntrada{FDLocalSQL, QStringLiteral("lqListaProgramacaoEntrada")};
    TLocalQuery lqEntradaProducao{FDLocalSQL, QStringLiteral("lqEntradaProducao")};
    TLocalQuery lqEtiquetasLidas{FDLocalSQL, QStringLiteral("lqEtiquetasLidas")};
    TLocalQuery lqMovimentoEstorno{FDLocalSQL, QStringLiteral("lqMovimentoEstorno")};

protected:
    QString NomeNoDiario() const override { return QStringLiteral("EntradaProducao"); }

private:
    // The movement a send carries: a label recorded (inclusion) or reversed.
    struct Envio
    {
        bool inclusao = true;
        TEtiquetaGravada etiqueta;
    };

    void declareTables();
    void declareQueries();
    void tMovimentoEntradaAfterPost(TFDMemTable &table);
    void tMovimentoEntradaAfterDelete(TFDMemTable &table);
    void enviarMovimentos();
    void concluir(const Envio &envio);
    QString conferir(const WriteJournal::Entry &nota);
    void reabrirResumo();
    void ajustarResumo(int pecas, double peso);
    void carregarMovimentos();
    void trocarProduto();
    void appendMovimento(const QDateTime &dataMovimento);
    QVariant selecionada(const char *field) const;
    bool ordemAberta() const;

    void estornar(const QString &etiqueta);
    void esquecer(const QString &etiqueta);

    QString m_etiquetaEstorno;
    bool m_programacaoCarregada = false;
    std::optional<Envio> m_envio; // the movement being sent
    double m_pesoResumo = 0; // the order's recorded weight, as the summary shows it
    std::optional<TEtiquetaGravada> m_ultimaGravada;
    std::vector<TEtiquetaGravada> m_gravadasNaVisita; // this visit of the selected order
};

// A write whose answer was lost has been settled from what the server holds, and the operator
// is told what that is (the label was recorded, or must be read again; a reversal was or was
// not carried out): a warning, but the field is ready for the next label.
class EGravadaComAviso : public ERecusa
{
public:
    using ERecusa::ERecusa;
};

namespace EntradaProducaoTexto {
// Progress percentage text ("#,#0.0" and " %"); quantities of 0 or less give "0,0 %".
QString ProgressoPercentual(double registrada, double quantidade);
// Weights in the lists ("#,##0.00" and " Kg").
QString PesoTela(double peso);
// The summary's pieces ("3/10 >> 7") and recorded weight ("297,450 Kg").
QString ProgressoPecas(double registrada, double quantidade);
QString PesoRegistrado(double peso);
}
