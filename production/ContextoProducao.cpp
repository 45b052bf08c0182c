/*
 * Holds the production context behind the main window: it logs in to the server, loads the
 * production line, company and process tables, and keeps the global parameters in step with the
 * current line and process. Scrolling the line table copies its ids into Param() and reloads that
 * line's processes; scrolling the process table copies the process id. FLastLinha and
 * FLastProcesso record what the process list was last loaded for, and Login, the scroll handlers
 * and MenuAtivado compare against them. AbreDiario opens the journal of writes and reports the
 * logged-in user's pending writes.
 */
#include "production/ContextoProducao.h"

#include "platform/data/DataSetList.h"
#include "platform/data/Exceptions.h"
#include "platform/log/LogCategories.h"
#include "production/ParamGlobal.h"
#include "server/ClientModule.h"

#include <QDir>
#include <QStringList>

TContextoProducao::TContextoProducao(TParamGlobal *param, TClientModuleProducao *cliente)
    : TDadosTela(param, cliente), m_clienteProprio(cliente != nullptr)
{
    DeclaraNumero(tLinhaProducao, QStringLiteral("ID_LINHA_PRODUCAO"), true);
    tLinhaProducao.AddField(QStringLiteral("DESCRICAO"), ftWideString, 30);
    DeclaraNumero(tLinhaProducao, QStringLiteral("CODIGO_EMPRESA"));
    tLinhaProducao.AddField(QStringLiteral("TIPO_PROCESSO"), ftWideString, 1);
    DeclaraNumero(tLinhaProducao, QStringLiteral("POSSUI_ETAPAS_PRODUCAO"));
    DeclaraNumero(tLinhaProducao, QStringLiteral("LOCALIZA_OP_SAID_PROD_CODBARRA"));
    DeclaraNumero(tLinhaProducao, QStringLiteral("ID_LAYOUT_ETQ_ENTRADA_DESOSSA"));
    DeclaraNumero(tLinhaProducao, QStringLiteral("PRODUCAO"));
    DeclaraNumero(tLinhaProducao, QStringLiteral("ID_ENDERECO_ALMOXARIFADO"));
    DeclaraNumero(tLinhaProducao, QStringLiteral("CODIGO_ALMOXARIFADO"));

    DeclaraNumero(tEmpresa, QStringLiteral("CODIGO_EMPRESA"), true);
    tEmpresa.AddField(QStringLiteral("RAZAO_SOCIAL"), ftWideString, 60);

    DeclaraNumero(tProcesso, QStringLiteral("ID_PROCESSO"), true);
    // Only ID_PROCESSO is given the update, where and key provider flags.
    tProcesso.FieldByName(u"ID_PROCESSO").SetProviderFlags(pfInUpdate | pfInWhere | pfInKey);
    tProcesso.AddField(QStringLiteral("DESCRICAO_PROCESSO"), ftWideString, 30);
    DeclaraNumero(tProcesso, QStringLiteral("SEQUENCIA"));
    tProcesso.AddField(QStringLiteral("PESAGEM_ENTRADA"), ftWideString, 1);
    tProcesso.AddField(QStringLiteral("DESCRICAO_ENTRADA"), ftWideString, 10);
    tProcesso.AddField(QStringLiteral("PESAGEM_SAIDA"), ftWideString, 1);
    tProcesso.AddField(QStringLiteral("DESCRICAO_SAIDA"), ftWideString, 10);
    tProcesso.AddField(QStringLiteral("AGRUPAR"), ftWideString, 1);
    DeclaraNumero(tProcesso, QStringLiteral("IMPRIMIR_ETIQUETA"));

    // The handlers capture this; the tables are members, so they never outlive it.
    tLinhaProducao.AfterScroll = [this](TFDMemTable &) { tLinhaProducaoAfterScroll(); };
    tProcesso.AfterScroll = [this](TFDMemTable &) { tProcessoAfterScroll(); };
}

int TContextoProducao::PortaServidor(const QString &texto)
{
    bool ok = false;
    // Surrounding spaces are ignored (" 8080 " gives 8080), but the message quotes the text as
    // typed.
    const int porta = texto.trimmed().toInt(&ok);
    if (!ok)
        throw Exception(QStringLiteral("'%1' não é um valor inteiro válido").arg(texto));
    return porta;
}

TClientModuleProducao &TContextoProducao::Modulo()
{
    // The login is what creates the process-wide module.
    if (!m_clienteProprio)
        CreateClientModuleProducao();
    return Cliente();
}

void TContextoProducao::Login(const TAcessoServidor &acesso)
{
    TClientModuleProducao &module = Modulo();
    // PortaServidor runs before the try below, so a non-numeric port surfaces as its own
    // conversion message rather than as the access failure.
    module.SetConnectionSettings(acesso.Servidor.trimmed(), PortaServidor(acesso.Porta), acesso.Usuario, acesso.Senha,
                                 acesso.ConexaoSegura, acesso.ModoDesenvolvedor);

    // The operator sees one message for every refusal; the log keeps the precise reason.
    const QString destino = QStringLiteral("%1 em %2:%3%4")
                                .arg(acesso.Usuario.trimmed(), acesso.Servidor.trimmed(), acesso.Porta.trimmed(),
                                     acesso.ConexaoSegura ? QStringLiteral(" (https)") : QString());
    try {
        module.TestConnection();
    } catch (const std::exception &error) {
        qCWarning(lcLogin).noquote()
            << QStringLiteral("login de %1 recusado: %2").arg(destino, QString::fromUtf8(error.what()));
        throw Exception(QStringLiteral("Falha de acesso ao servidor"));
    }
    qCInfo(lcLogin).noquote() << QStringLiteral("login de %1 aceito").arg(destino);

    Param().Usuario = acesso.Usuario.trimmed();

    // Loading the lines moves through the first line, whose processes replace the current
    // process; the saved one is put back once the saved line is found.
    const double processoSalvo = Param().IDProcesso;
    const double linhaSalva = Param().IDLinhaProducao;
    // Set before the load; the scroll handler then records whatever line the table reaches.
    FLastLinha = linhaSalva;
    module.LoadTable(tLinhaProducao, module.ProducaoClient()->GetLinhaProducao(QStringLiteral("0")));
    // When the saved line is no longer listed, the first line becomes current and is recorded in
    // FLastLinha.
    if (!tLinhaProducao.Locate(QStringLiteral("id_linha_producao"), linhaSalva)) {
        tLinhaProducao.First();
        FLastLinha = IdAtual(tLinhaProducao, u"ID_LINHA_PRODUCAO");
    }
    Param().Empresa = IdTexto(IdAtual(tLinhaProducao, u"CODIGO_EMPRESA"));

    module.LoadTable(tEmpresa, module.TalvessaClient()->GetEmpresa());
    tEmpresa.Locate(QStringLiteral("codigo_empresa"), Param().Empresa.toDouble());

    // Restoring the saved process after the scrolls above lets LocalizaProcesso return to it when
    // the current line still lists it; otherwise the line's first process is taken.
    Param().IDProcesso = processoSalvo;
    FLastProcesso = Param().IDProcesso;
    CarregaProcessos();
    LocalizaProcesso();

    Param().DataProgramacao = StrToDate(module.TalvessaClient()->GetDate());
}

QString TContextoProducao::AbreDiario(const QString &pasta, const QString &terminal)
{
    const QString caminho = WriteJournal::PathIn(pasta);
    QString aviso;
    // A new journal is installed only when the one in force is at another path, so a later login
    // with the same folder keeps the open journal.
    if (Diario().Path() != caminho) {
        try {
            QDir().mkpath(pasta);
            WriteJournal::InstallTerminal(std::make_unique<WriteJournal>(caminho, terminal));
            aviso = Diario().Refusal();
        } catch (const Exception &error) {
            // The operator can still work; what is written is then only as safe as this session.
            qCWarning(lcApp).noquote() << error.Message();
            // A journal with an empty path is installed instead, so Diario() still has one for the
            // checks below.
            WriteJournal::InstallTerminal(std::make_unique<WriteJournal>(QString(), terminal));
            aviso = QStringLiteral("O diário de gravações não pôde ser aberto em %1; se o terminal cair durante "
                                   "uma gravação, confira no servidor o que foi registrado.")
                        .arg(caminho);
        }
    }
    const auto pendentes = Diario().PendingOfUser(Param().Usuario);
    if (!pendentes.empty()) {
        QStringList telas;
        // Each screen is listed once, in the order first seen: entries on A, A and B give "A, B"
        // with a count of 3.
        for (const WriteJournal::Entry &entry : pendentes) {
            if (!telas.contains(entry.screen))
                telas << entry.screen;
        }
        // A blank line separates this from an earlier journal message.
        if (!aviso.isEmpty())
            aviso += QStringLiteral("\n\n");
        aviso += QStringLiteral("Há %1 gravação(ões) de %2 a conferir ou concluir (%3). "
                                "Abra a tela para conferi-las antes de continuar.")
                     .arg(pendentes.size())
                     .arg(Param().Usuario, telas.join(QStringLiteral(", ")));
    }
    return aviso;
}

void TContextoProducao::CarregaProcessos()
{
    TClientModuleProducao &module = Modulo();
    // Uses the line id in Param(), which the line scroll handler keeps current.
    module.LoadTable(tProcesso, module.ProducaoClient()->GetProcesso(IdTexto(Param().IDLinhaProducao)));
}

void TContextoProducao::LocalizaProcesso()
{
    // A process the line does not list falls back to the line's first process, and FLastProcesso
    // follows it.
    if (!tProcesso.Locate(QStringLiteral("id_processo"), FLastProcesso)) {
        tProcesso.First();
        FLastProcesso = IdAtual(tProcesso, u"ID_PROCESSO");
    }
}

void TContextoProducao::tLinhaProducaoAfterScroll()
{
    Param().IDLinhaProducao = IdAtual(tLinhaProducao, u"ID_LINHA_PRODUCAO");
    Param().IDEnderecoAlmoxarifadoLP = IdAtual(tLinhaProducao, u"ID_ENDERECO_ALMOXARIFADO");
    Param().IdLayoutEtqEntradaDesossa = IdAtual(tLinhaProducao, u"ID_LAYOUT_ETQ_ENTRADA_DESOSSA");
    Param().Codigo_AlmoxarifadoLP = IdAtual(tLinhaProducao, u"CODIGO_ALMOXARIFADO");
    // A line of another company changes the company the screens work for.
    Param().Empresa = IdTexto(IdAtual(tLinhaProducao, u"CODIGO_EMPRESA"));
    // Carries the process chosen so far into the new line, so LocalizaProcesso keeps it when that
    // line lists it too.
    FLastProcesso = Param().IDProcesso;
    CarregaProcessos();
    LocalizaProcesso();
    // The processes now belong to this line: a later visit of the menu must not reload
    // them and lose a process chosen in between. Taken only once they are loaded, so a
    // failed load is retried by the next visit of the menu.
    FLastLinha = Param().IDLinhaProducao;
}

void TContextoProducao::tProcessoAfterScroll() { Param().IDProcesso = IdAtual(tProcesso, u"ID_PROCESSO"); }

void TContextoProducao::MenuAtivado()
{
    // A line changed elsewhere since the last load reloads the processes. FLastLinha is taken from
    // the table's current row, and FLastProcesso from the freshly loaded process table.
    if (Param().IDLinhaProducao != FLastLinha) {
        FLastLinha = IdAtual(tLinhaProducao, u"ID_LINHA_PRODUCAO");
        CarregaProcessos();
        FLastProcesso = IdAtual(tProcesso, u"ID_PROCESSO");
    } else if (Param().IDProcesso != FLastProcesso) {
        // Only the record moves: the processes still belong to the current line, so nothing is
        // reloaded.
        FLastProcesso = Param().IDProcesso;
    }
}
