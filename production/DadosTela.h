#pragma once

#include "platform/data/FDMemTable.h"
#include "production/WriteJournal.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <QString>
#include <QVariant>

#include <functional>

class Exception;
class TClientModuleProducao;
class TParamGlobal;

// Base of every screen's rules class: the half of a screen that holds its tables and its
// operations, free of widgets, so that it can be tested against the simulator without a
// window.
//
// A rules class is handed the working context and the client module it uses; by default
// the process-wide ones (ParamGlobal, ClientModuleProducao()). Everything it refuses, it
// refuses by raising: ERecusa with the operator's text for a refusal (the screen shows a
// warning), Exception for a failure (the screen shows the error box). Rules never return
// warning texts or false for the form to turn into messages.
class TDadosTela
{
public:
    explicit TDadosTela(TParamGlobal *param = nullptr, TClientModuleProducao *cliente = nullptr);
    virtual ~TDadosTela();
    TDadosTela(const TDadosTela &) = delete;
    TDadosTela &operator=(const TDadosTela &) = delete;

    TParamGlobal &Param() const;
    // The client module; "Sem conexão com o servidor: faça o login novamente." before any login.
    TClientModuleProducao &Cliente() const;

    // Record identifiers travel as text made by the terminal's float-to-text conversion:
    // whole numbers without a decimal separator.
    static QString IdTexto(double id);
    // Field of the current record; null when the table is closed or empty.
    static QVariant ValorAtual(const TFDMemTable &table, QStringView field);
    // Id of the current record; 0 when the table is closed or empty.
    static double IdAtual(const TFDMemTable &table, QStringView field);
    // Text of a field of the current record; empty when the table is closed or empty.
    static QString TextoAtual(const TFDMemTable &table, QStringView field);

    // The terminal's date and time texts read, raising the operator's message when unreadable.
    static QDateTime StrToDateTime(const QString &text);
    static QDate StrToDate(const QString &text);

    // Writes that must reach the server exactly once go through the terminal's journal
    // (production/WriteJournal.h; the table of every write and how it is settled is in
    // production/README.md). A screen notes each such write under its own name before it
    // leaves, runs it with `WriteJournal::Run`, and settles what the journal still holds for
    // it (after a lost answer, or after a restart) before any other write of the screen.
    static WriteJournal &Diario() { return WriteJournal::Terminal(); }
    qint64 AnotaEscrita(const QString &escrita, const QJsonObject &dados) const;
    // This screen's notes of the current user, oldest first.
    std::vector<WriteJournal::Entry> EscritasPendentes() const;
    // Settles each unsettled note of this screen with `conferir`, which reads what the server
    // holds and returns what the operator is told; the note is then forgotten. A failure of
    // the read propagates and leaves the note for the next attempt. Returns the texts to tell.
    QStringList ConfereEscritasIncertas(const std::function<QString(const WriteJournal::Entry &)> &conferir) const;
    // Refuses, naming the write, while a note of this screen is still unsettled.
    void ExigeEscritasResolvidas() const;

    [[noreturn]] static void Recusa(const QString &texto);
    // An error's text for a message of the screen's own: a server error without its HTTP
    // status line.
    static QString TextoDoErro(const Exception &error);

protected:
    // The name this screen's notes go under in the journal; empty for rules that write nothing.
    virtual QString NomeNoDiario() const { return {}; }

    // Field declarations shared by the screens' tables.
    // A server id or number kept exactly (38 digits, no decimals).
    static TField &DeclaraNumero(TFDMemTable &table, const QString &name, bool required = false);
    // A field written back to the server: in the update and the where clause, with its origin.
    static TField &DeclaraGravado(TFDMemTable &table, const QString &origem, const QString &name, TFieldType type,
                                  int size = 0);

private:
    TParamGlobal *m_param;
    TClientModuleProducao *m_cliente;
};
