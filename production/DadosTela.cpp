/*
 * Holds the shared helpers of a screen's rules. The working context and client module come from
 * the constructor or from the process-wide ones. Current-record readers return a neutral value on
 * a closed or empty table. Date parsers and refusals turn bad input into raised exceptions. The
 * journal helpers scope every note to this screen's journal name and the current user. Note a
 * write with AnotaEscrita before it is sent. Before the next write, settle what is left with
 * ConfereEscritasIncertas, or block on it with ExigeEscritasResolvidas.
 */
#include "production/DadosTela.h"

#include "platform/data/Exceptions.h"
#include "production/ParamGlobal.h"
#include "server/ClientModule.h"
#include "util/DataHoraTerminal.h"
#include "util/FormatFloat.h"

TDadosTela::TDadosTela(TParamGlobal *param, TClientModuleProducao *cliente) : m_param(param), m_cliente(cliente) { }

TDadosTela::~TDadosTela() = default;

// Falls back to the process-wide context only when none was handed to the constructor.
TParamGlobal &TDadosTela::Param() const { return m_param ? *m_param : *ParamGlobal; }

TClientModuleProducao &TDadosTela::Cliente() const
{
    // A module handed in wins; otherwise the process-wide one, which is null before a login, hence
    // the refusal below.
    TClientModuleProducao *module = m_cliente ? m_cliente : ClientModuleProducao();
    if (!module)
        throw Exception(QStringLiteral("Sem conexão com o servidor: faça o login novamente."));
    return *module;
}

QString TDadosTela::IdTexto(double id)
{
    // The integer path is taken only when the double holds an exact whole number. For example,
    // 12345.0 gives "12345". A fractional value goes through FormatFloat instead, so it is not
    // truncated to the id below it.
    if (id == double(qint64(id)))
        return QString::number(qint64(id));
    return FormatFloat(QStringLiteral("0.###############"), id); // never rounded into another id
}

QVariant TDadosTela::ValorAtual(const TFDMemTable &table, QStringView field)
{
    // Active and IsEmpty are checked first, so FieldByName is never reached on a table with no
    // current record.
    return table.Active() && !table.IsEmpty() ? table.FieldByName(field).Value() : QVariant();
}

double TDadosTela::IdAtual(const TFDMemTable &table, QStringView field)
{
    return table.Active() && !table.IsEmpty() ? table.FieldByName(field).AsFloat() : 0;
}

QString TDadosTela::TextoAtual(const TFDMemTable &table, QStringView field)
{
    return table.Active() && !table.IsEmpty() ? table.FieldByName(field).AsString() : QString();
}

QDateTime TDadosTela::StrToDateTime(const QString &text)
{
    const QDateTime value = DataHoraTerminal::Ler(text);
    if (!value.isValid())
        throw Exception(QStringLiteral("'%1' não é uma data e hora válida").arg(text));
    return value;
}

QDate TDadosTela::StrToDate(const QString &text)
{
    // Surrounding spaces are trimmed before the text must match the terminal's date format
    // exactly. The untrimmed text is quoted in the message.
    const QDate value = QDate::fromString(text.trimmed(), DataHoraTerminal::kData);
    if (!value.isValid())
        throw Exception(QStringLiteral("'%1' não é uma data válida").arg(text));
    return value;
}

qint64 TDadosTela::AnotaEscrita(const QString &escrita, const QJsonObject &dados) const
{
    // Only rules that override NomeNoDiario may note writes; an empty name would file the note
    // under no screen.
    Q_ASSERT(!NomeNoDiario().isEmpty());
    // Notes are keyed by screen name and logged-in user, which is what EscritasPendentes filters
    // on later.
    return Diario().Note(NomeNoDiario(), Param().Usuario, escrita, dados);
}

std::vector<WriteJournal::Entry> TDadosTela::EscritasPendentes() const
{
    return Diario().Pending(NomeNoDiario(), Param().Usuario);
}

QStringList
TDadosTela::ConfereEscritasIncertas(const std::function<QString(const WriteJournal::Entry &)> &conferir) const
{
    QStringList avisos;
    for (const WriteJournal::Entry &nota : EscritasPendentes()) {
        // Notes that are already settled are left in the journal here.
        if (!nota.Unsettled())
            continue;
        avisos << conferir(nota);
        // Forget runs only after `conferir` has returned. If it throws, the loop stops, and this
        // note and the later ones stay for the next attempt.
        Diario().Forget(nota.id);
    }
    return avisos;
}

void TDadosTela::ExigeEscritasResolvidas() const
{
    for (const WriteJournal::Entry &entry : EscritasPendentes()) {
        // Raises on the first unsettled note, oldest first, so only that write is named.
        if (entry.Unsettled())
            Recusa(QStringLiteral("A gravação anterior (%1) ficou sem resposta do servidor. "
                                  "Confira o que o servidor registrou antes de continuar.")
                       .arg(entry.write));
    }
}

void TDadosTela::Recusa(const QString &texto) { throw ERecusa(texto); }

QString TDadosTela::TextoDoErro(const Exception &error)
{
    if (!dynamic_cast<const EDSRestProtocolError *>(&error))
        return error.Message();
    // A server error's message starts with its status line. For "500 Internal Server
    // Error:\r\ntexto", the index of ":\r\n" plus 3 leaves "texto". Without the separator, the
    // whole message is kept.
    const qsizetype afterStatus = error.Message().indexOf(QLatin1String(":\r\n"));
    return afterStatus < 0 ? error.Message() : error.Message().mid(afterStatus + 3);
}

TField &TDadosTela::DeclaraNumero(TFDMemTable &table, const QString &name, bool required)
{
    // Precision 38 with scale 0 keeps server ids and counts exact, where a float field could lose
    // digits.
    return table.AddField(name, ftFMTBcd).SetPrecision(38, 0).SetRequired(required);
}

TField &TDadosTela::DeclaraGravado(TFDMemTable &table, const QString &origem, const QString &name, TFieldType type,
                                   int size)
{
    // The origin is set to the server column of the same name in `origem`. The field takes part in
    // both the update and the where clause of what is written back.
    return table.AddField(name, type, size).SetProviderFlags(pfInUpdate | pfInWhere).SetOrigin(origem, name);
}
