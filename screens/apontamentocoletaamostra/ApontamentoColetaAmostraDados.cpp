/*
 * The data side of sample collection on pre-labels: it declares the screen's tables, loads the
 * terminal's production line, finds a pre-label by its barcode, and records a collection or its
 * reversal. A search (LocalizaEtiquetaApontamento or LocalizaEtiquetaEstorno) reads the id through
 * lerId, loads and checks the pre-label, and only then sets m_localizada. ConfirmaApontamento or
 * ConfirmaEstorno then hand their field changes to grava, which writes to the record at
 * m_localizada. grava notes each write in the journal before sending it, and ResolverPendentes
 * checks those notes against the server on load and before every search and confirmation.
 * FecharPreEtiqueta resets m_localizada to 0, which means there is nothing to record.
 */
#include "screens/apontamentocoletaamostra/ApontamentoColetaAmostraDados.h"

#include "platform/data/Exceptions.h"
#include "production/ParamGlobal.h"
#include "server/ClientModule.h"
#include "util/DataHoraTerminal.h"

#include <QDateTime>
#include <QJsonObject>
#include <QTime>

namespace {
// The origin name that every stored column of tPreEtiqueta is declared with.
const char *const kOrigem = "PRE_ETIQUETA";
// The journal names of the two writes; conferir takes a note with this exact name as a collection,
// and any other name as a reversal.
const char *const kColeta = "ApplyChanges tPreEtiqueta coleta";
const char *const kEstorno = "ApplyChanges tPreEtiqueta estorno";
// Marks the id as the key, so the update finds the server's row by it.
const TProviderFlags kKey = pfInUpdate | pfInWhere | pfInKey;

const QString &textoObrigatorio()
{
    static const QString texto = QStringLiteral("Atenção! É obrigatório informar o Código de Barra da Pré Etiqueta.");
    return texto;
}

// The server keeps whole seconds; so does the stamp, to be recognised after a lost answer.
QDateTime agora()
{
    // Drops the milliseconds: 10:15:30.734 becomes 10:15:30, so the stamp that is written compares
    // equal with the one read back in conferir.
    QDateTime momento = QDateTime::currentDateTime();
    const QTime hora = momento.time();
    momento.setTime(QTime(hora.hour(), hora.minute(), hora.second()));
    return momento;
}
} // namespace

TApontamentoColetaAmostraDados::TApontamentoColetaAmostraDados(TParamGlobal *param, TClientModuleProducao *cliente)
    : TDadosTela(param, cliente)
{
    declareTables();
}

void TApontamentoColetaAmostraDados::declareTables()
{
    TFDMemTable &l = tLinhaProducao;
    DeclaraNumero(l, QStringLiteral("ID_LINHA_PRODUCAO"), true);
    l.AddField(QStringLiteral("DESCRICAO"), ftWideString, 30);
    DeclaraNumero(l, QStringLiteral("CODIGO_EMPRESA"));
    l.AddField(QStringLiteral("TIPO_PROCESSO"), ftWideString, 1);
    l.AddField(QStringLiteral("POSSUI_ETAPAS_PRODUCAO"), ftInteger);
    l.AddField(QStringLiteral("LOCALIZA_OP_SAID_PROD_CODBARRA"), ftInteger);
    DeclaraNumero(l, QStringLiteral("ID_LAYOUT_ETQ_ENTRADA_DESOSSA"));
    l.AddField(QStringLiteral("INFORMAR_QTDE_PECAS"), ftInteger);
    DeclaraNumero(l, QStringLiteral("ID_LAYOUT_ETQ_PRE_PESAGEM"));

    // The stored record's columns travel in the update; the ones shown only never do.
    TFDMemTable &p = tPreEtiqueta;
    // Columns declared through DeclaraGravado with kOrigem.
    auto stored = [&p](const char *name, TFieldType type, int size = 0) -> TField & {
        return DeclaraGravado(p, QString::fromLatin1(kOrigem), QString::fromLatin1(name), type, size);
    };
    // Provider flags 0 keep these display columns out of every update.
    auto shown = [&p](const char *name, TFieldType type, int size = 0) -> TField & {
        return p.AddField(QString::fromLatin1(name), type, size).SetProviderFlags(0);
    };
    stored("ID_PRE_ETIQUETA", ftFloat).SetProviderFlags(kKey).SetRequired(true);
    stored("USUARIO_CRIACAO", ftWideString, 30);
    stored("DATA_CRIACAO", ftDateTime);
    stored("SEQUENCIAL_PRODUTO", ftFloat);
    stored("ID_FAMILIA_RENDIMENTO", ftFloat);
    stored("ID_LINHA_PRODUCAO", ftFloat);
    stored("ID_TABELA_PCP", ftFloat);
    stored("PESO_LIQUIDO", ftFloat);
    stored("TARA", ftFloat);
    stored("PECAS", ftFloat);
    stored("ID_LOTE_SEPARACAO", ftFloat);
    stored("SEQUENCIA_ETIQUETA", ftFloat);
    stored("AMOSTRA", ftWideString, 1);
    stored("AMOSTRA_AUTOMATICA", ftWideString, 1);
    stored("USER_SEPARACAO_AMOSTRA", ftWideString, 30);
    stored("DATA_SEPARACAO_AMOSTRA", ftDateTime);
    stored("DATA_COLETA_AMOSTRA", ftDateTime);
    stored("USUARIO_COLETA_AMOSTRA", ftWideString, 30);
    stored("DATA_CANCELAMENTO_COLETA", ftDateTime);
    stored("USER_CANCELAMENTO_COLETA", ftWideString, 30);
    shown("TOTAL_PESO_LIQUIDO", ftFloat);
    shown("ULTIMA_SEQUENCIA", ftFloat);
    shown("DESCRICAO_AMOSTRA", ftWideString, 24);
    shown("TOTAL_AMOSTRA_AUTOMATICA", ftFloat);
    shown("ETIQUETA_LOTE", ftWideString, 4000);
    shown("QTDE_MAXIMA_KG_LOTE", ftFloat);
    shown("QTDE_CAIXA_COLETA_LOTE", ftFloat);
    shown("CODIGO_PRODUTO", ftWideString, 10);
    shown("DESCRICAO_PRODUTO", ftWideString, 250);
    shown("HORA_CRIACAO", ftWideString, 5);
    shown("ETIQUETA", ftWideString, 19);
    shown("DATA_LOTE", ftDateTime);
    // Cached updates, with AfterPost applying them at once: a refused Post throws inside grava,
    // and CancelUpdates there drops the change that was not accepted.
    p.SetCachedUpdates(true);
    p.AfterPost = [this](TFDMemTable &table) { Cliente().ApplyChanges(table); };

    TFDMemTable &c = tLoteEntradaPreEtiqueta;
    DeclaraNumero(c, QStringLiteral("ID_LOTE_ENTRADA"), true);
    c.AddField(QStringLiteral("NUMERO_CAIXA"), ftWideString, 20);
}

void TApontamentoColetaAmostraDados::CarregaDadosIniciais()
{
    // Any earlier pre-label is dropped first, so nothing stays confirmable after a reload.
    FecharPreEtiqueta();
    Cliente().LoadTable(tLinhaProducao, Cliente().ProducaoClient()->GetLinhaProducao(Param().Empresa));
    // DescricaoLinha gives text only if this Locate left the cursor on the terminal's line.
    tLinhaProducao.Locate(QStringLiteral("ID_LINHA_PRODUCAO"), Param().IDLinhaProducao);
    ResolverPendentes();
}

void TApontamentoColetaAmostraDados::ResolverPendentes()
{
    // conferir turns each uncertain journal note into the operator's message; an empty list means
    // there is nothing to report.
    const QStringList avisos =
        ConfereEscritasIncertas([this](const WriteJournal::Entry &nota) { return conferir(nota); });
    if (avisos.isEmpty())
        return;
    // With notes to report, the pre-label is closed before the messages go to Recusa, one per
    // line, so a stale record cannot be confirmed next.
    FecharPreEtiqueta();
    Recusa(avisos.join(QLatin1Char('\n')));
}

QString TApontamentoColetaAmostraDados::conferir(const WriteJournal::Entry &nota)
{
    const double id = nota.data.value(QStringLiteral("id")).toDouble();
    const QString etiqueta = nota.data.value(QStringLiteral("etiqueta")).toString();
    const QDateTime momento = QDateTime::fromString(nota.data.value(QStringLiteral("momento")).toString(), Qt::ISODate);
    // The pre-label as the server holds it (the reversal's look-up, any date).
    TFDMemTable preEtiqueta(QStringLiteral("tPreEtiqueta"));
    Cliente().LoadTable(preEtiqueta, Cliente().ProducaoClient()->GetPreEtiqueta(id, 0, 0, QString()));
    // Locating by id, not taking the first row: if it is absent, every value is an empty QVariant,
    // and the write counts as not registered.
    const bool achada = preEtiqueta.Locate(QStringLiteral("ID_PRE_ETIQUETA"), id);
    auto valor = [&preEtiqueta, achada](QStringView field) {
        return achada ? preEtiqueta.FieldByName(field).Value() : QVariant();
    };
    if (nota.write == QLatin1String(kColeta)) {
        // The collection counts as recorded only if the server's user and its second-precision
        // moment both equal the note's; the same user with another moment means another write.
        if (valor(u"USUARIO_COLETA_AMOSTRA").toString() == nota.user &&
            valor(u"DATA_COLETA_AMOSTRA").toDateTime() == momento)
            return QStringLiteral("A resposta do servidor se perdeu, mas a coleta da Pré Etiqueta %1 foi registrada.")
                .arg(etiqueta);
        return QStringLiteral("A resposta do servidor se perdeu e a coleta da Pré Etiqueta %1 não foi registrada. "
                              "Leia a etiqueta novamente.")
            .arg(etiqueta);
    }
    // For a reversal, the check uses the cancellation columns that the reversal sets.
    if (valor(u"USER_CANCELAMENTO_COLETA").toString() == nota.user &&
        valor(u"DATA_CANCELAMENTO_COLETA").toDateTime() == momento)
        return QStringLiteral(
                   "A resposta do servidor se perdeu, mas o estorno da coleta da Pré Etiqueta %1 foi registrado.")
            .arg(etiqueta);
    return QStringLiteral(
               "A resposta do servidor se perdeu e o estorno da coleta da Pré Etiqueta %1 não foi registrado. "
               "Leia a etiqueta novamente.")
        .arg(etiqueta);
}

QString TApontamentoColetaAmostraDados::DescricaoLinha() const
{
    const TFDMemTable &l = tLinhaProducao;
    // Empty when the table is closed or empty, or when the cursor is on a line other than the
    // terminal's.
    if (!l.Active() || l.IsEmpty() || l.FieldByName(u"ID_LINHA_PRODUCAO").AsFloat() != Param().IDLinhaProducao)
        return QString();
    return l.FieldByName(u"DESCRICAO").AsString();
}

void TApontamentoColetaAmostraDados::FecharPreEtiqueta()
{
    tPreEtiqueta.Close();
    tLoteEntradaPreEtiqueta.Close();
    m_localizada = 0;
}

qint64 TApontamentoColetaAmostraDados::IdDaEtiqueta(const QString &codBar)
{
    // The id is the up to 10 characters after the first 9 of the trimmed code: "123456789"
    // followed by "0000004521" gives 4521; a code of 9 characters or fewer gives empty and so 0.
    const QString digitos = codBar.trimmed().mid(9, 10);
    if (digitos.isEmpty())
        return 0;
    // Any non-digit (sign, space, letter) rejects the whole code instead of letting toLongLong
    // read part of it.
    for (const QChar c : digitos)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    return digitos.toLongLong();
}

void TApontamentoColetaAmostraDados::recusa(const QString &texto)
{
    // Closing first leaves m_localizada at 0, so a refused search never leaves a confirmable
    // record behind.
    FecharPreEtiqueta();
    throw Exception(texto);
}

qint64 TApontamentoColetaAmostraDados::lerId(const QString &codBar)
{
    // Lost answers are reported before a new label is looked up.
    ResolverPendentes();
    FecharPreEtiqueta();
    if (codBar.trimmed().isEmpty())
        throw Exception(textoObrigatorio());
    // Id 0 asks the server for any pre-label: never a reading.
    const qint64 id = IdDaEtiqueta(codBar);
    if (id == 0)
        recusa(QStringLiteral("Atenção! Etiqueta Inválida!"));
    return id;
}

void TApontamentoColetaAmostraDados::carregaPreEtiqueta(qint64 id, const QString &dataProducao)
{
    // The collection's search is bound to the production date passed in; the reversal passes an
    // empty date and checks the lot date itself afterwards.
    Cliente().LoadTable(tPreEtiqueta, Cliente().ProducaoClient()->GetPreEtiqueta(double(id), 0, 0, dataProducao));
    // Only the pre-label read, whatever else an answer may hold.
    if (!tPreEtiqueta.Locate(QStringLiteral("ID_PRE_ETIQUETA"), double(id)))
        recusa(QStringLiteral("Pré Etiqueta não localizada."));
    // Only pre-labels marked "S" for sample can be collected.
    if (tPreEtiqueta.FieldByName(u"AMOSTRA").AsString() != QLatin1String("S"))
        recusa(QStringLiteral("Etiqueta Inválida! A mesma não foi separada para Amostra no Controle de Lote."));
}

void TApontamentoColetaAmostraDados::LocalizaEtiquetaApontamento(const QString &codBar)
{
    const qint64 id = lerId(codBar);
    carregaPreEtiqueta(id, DataHoraTerminal::Data(Param().DataProgramacao));
    // Set only after both checks in carregaPreEtiqueta pass; either refusal throws before this
    // line.
    m_localizada = id;
}

bool TApontamentoColetaAmostraDados::JaColetada() const
{
    // Either the date or the user being set counts as already collected.
    return !tPreEtiqueta.FieldByName(u"DATA_COLETA_AMOSTRA").IsNull() ||
        !tPreEtiqueta.FieldByName(u"USUARIO_COLETA_AMOSTRA").AsString().isEmpty();
}

QString TApontamentoColetaAmostraDados::PerguntaColeta() const
{
    // An invalid or empty date leaves the date part of the question blank.
    const QDateTime coleta = tPreEtiqueta.FieldByName(u"DATA_COLETA_AMOSTRA").AsDateTime();
    return QStringLiteral("Atenção! Essa etiqueta já foi registrada em ") +
        (coleta.isValid() ? coleta.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) : QString()) +
        QStringLiteral(" por ") + tPreEtiqueta.FieldByName(u"USUARIO_COLETA_AMOSTRA").AsString() +
        QStringLiteral(".\nDeseja atualizar o apontamento?");
}

void TApontamentoColetaAmostraDados::grava(const QString &escrita, const QDateTime &momento,
                                           const std::function<void(TFDMemTable &)> &altera, const QString &falha)
{
    // The record found by the search, whatever moved since.
    if (!m_localizada || !tPreEtiqueta.Active() ||
        !tPreEtiqueta.Locate(QStringLiteral("ID_PRE_ETIQUETA"), double(m_localizada)))
        throw Exception(QStringLiteral("Nenhuma Pré Etiqueta localizada."));
    TFDMemTable &p = tPreEtiqueta;
    // The note is journaled before the edit, with the id, the label text and the same moment the
    // change writes, so conferir can later match it against the server.
    const qint64 nota = AnotaEscrita(escrita,
                                     QJsonObject{{QStringLiteral("id"), double(m_localizada)},
                                                 {QStringLiteral("etiqueta"), TextoAtual(p, u"ETIQUETA")},
                                                 {QStringLiteral("momento"), momento.toString(Qt::ISODate)}});
    try {
        Diario().Run(nota, [&] {
            p.Edit();
            altera(p);
            p.Post(); // sends at once
        });
    } catch (const EResultadoIncerto &) {
        // Whether the server holds it is read from the pre-label before anything else.
        if (p.State() == dsEdit)
            p.Cancel();
        // Discards the cached change, so the table holds only what was loaded; ResolverPendentes
        // then reads the server and reports the outcome.
        p.CancelUpdates();
        ResolverPendentes();
        throw; // nothing was left to settle
    } catch (const std::exception &erro) {
        // Refused: the change goes with the message; the pre-label shows what the server holds,
        // read again when it can be, else as it was loaded.
        if (p.State() == dsEdit)
            p.Cancel();
        p.CancelUpdates();
        try {
            // A failed reload is swallowed, leaving the record as it was loaded.
            Cliente().LoadTable(p, Cliente().ProducaoClient()->GetPreEtiqueta(double(m_localizada), 0, 0, QString()));
        } catch (const std::exception &) {
            // The server cannot be asked now: the failure below is what the operator must see.
        }
        // Keeps the message of this program's Exception, and uses what() for any other exception.
        const auto *e = dynamic_cast<const Exception *>(&erro);
        throw Exception(falha + QStringLiteral("\nErro(") + (e ? e->Message() : QString::fromUtf8(erro.what())) +
                        QStringLiteral(")"));
    }
    // Reached only on success; closing means a second confirmation needs a new search.
    FecharPreEtiqueta();
}

void TApontamentoColetaAmostraDados::ConfirmaApontamento()
{
    ResolverPendentes();
    const QString usuario = Param().Usuario;
    const QDateTime momento = agora();
    grava(
        QString::fromLatin1(kColeta), momento,
        [&usuario, &momento](TFDMemTable &p) {
            // A collection also clears the cancellation columns, so a label reversed before no
            // longer carries that mark.
            p.FieldByName(u"DATA_COLETA_AMOSTRA").SetAsDateTime(momento);
            p.FieldByName(u"USUARIO_COLETA_AMOSTRA").SetAsString(usuario);
            p.FieldByName(u"USER_CANCELAMENTO_COLETA").Clear();
            p.FieldByName(u"DATA_CANCELAMENTO_COLETA").Clear();
        },
        QStringLiteral("Falha ao confirmar Apontamento!"));
}

void TApontamentoColetaAmostraDados::LocalizaEtiquetaEstorno(const QString &codBar)
{
    const qint64 id = lerId(codBar);
    carregaPreEtiqueta(id, QString());
    Cliente().LoadTable(tLoteEntradaPreEtiqueta, Cliente().ProducaoClient()->GetLoteentradaPreEtiqueta(double(id)));
    const QDateTime lote = tPreEtiqueta.FieldByName(u"DATA_LOTE").AsDateTime();
    // A reversal is allowed only for a pre-label whose lot date equals the production date
    // selected on the terminal.
    if (lote.date() != Param().DataProgramacao)
        recusa(QStringLiteral("Atenção! Etiqueta pertence ao Lote ") +
               tPreEtiqueta.FieldByName(u"ETIQUETA_LOTE").AsString() + QStringLiteral(" da Data Produção ") +
               (lote.isValid() ? DataHoraTerminal::Data(lote) : QString()) +
               QStringLiteral(". Verifique a Data Produção selecionada!"));
    // Only a pre-label that has a collection user can be reversed.
    if (tPreEtiqueta.FieldByName(u"USUARIO_COLETA_AMOSTRA").AsString().trimmed().isEmpty())
        recusa(QStringLiteral("Etiqueta Inválida! A mesma não foi Apontada na Coleta de Amostra."));
    m_localizada = id;
}

QString TApontamentoColetaAmostraDados::NumeroCaixa() const
{
    // The box number from the current row of the lot table loaded by LocalizaEtiquetaEstorno.
    return TextoAtual(tLoteEntradaPreEtiqueta, u"NUMERO_CAIXA");
}

QString TApontamentoColetaAmostraDados::PerguntaEstorno() const
{
    return QStringLiteral("Etiqueta Testeira ") + NumeroCaixa() +
        QStringLiteral(
               " já gerada para esta Pré-Etiqueta! Deseja realmente desfazer o apontamento da Coleta de Amostra?");
}

void TApontamentoColetaAmostraDados::ConfirmaEstorno()
{
    ResolverPendentes();
    const QString usuario = Param().Usuario;
    const QDateTime momento = agora();
    grava(
        QString::fromLatin1(kEstorno), momento,
        [&usuario, &momento](TFDMemTable &p) {
            // The reversal mirrors the collection: it clears the collection columns and stamps the
            // cancellation with the same moment that the journal note carries.
            p.FieldByName(u"DATA_COLETA_AMOSTRA").Clear();
            p.FieldByName(u"USUARIO_COLETA_AMOSTRA").Clear();
            p.FieldByName(u"USER_CANCELAMENTO_COLETA").SetAsString(usuario);
            p.FieldByName(u"DATA_CANCELAMENTO_COLETA").SetAsDateTime(momento);
        },
        QStringLiteral("Falha ao estornar Apontamento!"));
}
