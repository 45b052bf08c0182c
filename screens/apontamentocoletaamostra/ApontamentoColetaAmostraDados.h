#pragma once

#include "platform/data/FDMemTable.h"
#include "production/DadosTela.h"

#include <QString>

#include <functional>

// Data and rules of the sample collection, free of widgets: the production lines of the
// company (for the line's name), the pre-label read and the box label generated from it, and
// the operations: find a pre-label set aside as a sample, record its collection, find a
// collected one and undo the record.
//
// A pre-label's id is read from characters 10 to 19 of its barcode. The collection and its
// undo are an update of the pre-label keyed by ID_PRE_ETIQUETA, edited and sent on the main
// thread through the terminal's journal; a send that failed is cancelled locally, so the
// pre-label shown is the server's. A refused search raises Exception (the error box).
class TApontamentoColetaAmostraDados : public TDadosTela
{
public:
    explicit TApontamentoColetaAmostraDados(TParamGlobal *param = nullptr, TClientModuleProducao *cliente = nullptr);

    // Loads the lines of the context's company; the heading shows the context's line. Then
    // settles what the journal still holds for the screen (ResolverPendentes).
    void CarregaDadosIniciais();
    // A collection or undo whose answer was lost (or that was out when the terminal stopped)
    // is settled by reading the pre-label again; ERecusa says what the server holds. Raises
    // the read's error, keeping the notes, when the server cannot be asked.
    void ResolverPendentes();
    QString DescricaoLinha() const;

    // The pre-label id of a barcode; 0 when characters 10 to 19 are not all digits.
    static qint64 IdDaEtiqueta(const QString &codBar);

    // Finds a sample pre-label for a collection (of the programming date's lots).
    void LocalizaEtiquetaApontamento(const QString &codBar);
    // The pre-label found already holds a collection (the question before recording again).
    bool JaColetada() const;
    QString PerguntaColeta() const;
    // Stamps the collection with the terminal's time and the user, and sends it.
    void ConfirmaApontamento();

    // Finds a collected sample pre-label of the programming date's lots for its undo.
    void LocalizaEtiquetaEstorno(const QString &codBar);
    // The box label generated from the pre-label found; empty when none.
    QString NumeroCaixa() const;
    QString PerguntaEstorno() const;
    // Empties the collection, stamps the cancellation, and sends it.
    void ConfirmaEstorno();

    bool Localizada() const { return m_localizada != 0; }
    void FecharPreEtiqueta();

    TFDMemTable tLinhaProducao{QStringLiteral("tLinhaProducao")};
    TFDMemTable tPreEtiqueta{QStringLiteral("tPreEtiqueta")};
    TFDMemTable tLoteEntradaPreEtiqueta{QStringLiteral("tLoteEntradaPreEtiqueta")};

protected:
    QString NomeNoDiario() const override { return QStringLiteral("ApontamentoColetaAmostra"); }

private:
    void declareTables();
    QString conferir(const WriteJournal::Entry &nota);
    qint64 lerId(const QString &codBar);
    void carregaPreEtiqueta(qint64 id, const QString &dataProducao);
    void recusa(const QString &texto);
    void grava(const QString &escrita, const QDateTime &momento, const std::function<void(TFDMemTable &)> &altera,
               const QString &falha);

    qint64 m_localizada = 0;
};
