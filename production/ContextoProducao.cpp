#include "production/ContextoProducao.h"

#include "production/ParamGlobal.h"
#include "platform/data/DataSetList.h"
#include "platform/data/Exceptions.h"
#include "server/ClientModule.h"

namespace {
// Record ids travel as text made from the number: whole numbers, no separator.
QString IdTexto(double id)
{
    return QString::number(id, 'f', 0);
}

// Id of the current record; 0 when the table is closed or empty.
double IdAtual(const TFDMemTable &table, QStringView field)
{
    return table.Active() && !table.IsEmpty() ? table.FieldByName(field).AsFloat() : 0;
}

void DeclaraNumero(TFDMemTable &table, const QString &name, bool required = false)
{
    table.AddField(name, ftFMTBcd).SetPrecision(38, 0).SetRequired(required);
}

TClientModuleProducao &ClientModule()
{
    return CreateClientModuleProducao();
}
} // namespace

TContextoProducao::TContextoProducao()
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
    tProcesso.FieldByName(u"ID_PROCESSO").SetProviderFlags(pfInUpdate | pfInWhere | pfInKey);
    tProcesso.AddField(QStringLiteral("DESCRICAO_PROCESSO"), ftWideString, 30);
    DeclaraNumero(tProcesso, QStringLiteral("SEQUENCIA"));
    tProcesso.AddField(QStringLiteral("PESAGEM_ENTRADA"), ftWideString, 1);
    tProcesso.AddField(QStringLiteral("DESCRICAO_ENTRADA"), ftWideString, 10);
    tProcesso.AddField(QStringLiteral("PESAGEM_SAIDA"), ftWideString, 1);
    tProcesso.AddField(QStringLiteral("DESCRICAO_SAIDA"), ftWideString, 10);
    tProcesso.AddField(QStringLiteral("AGRUPAR"), ftWideString, 1);
    DeclaraNumero(tProcesso, QStringLiteral("IMPRIMIR_ETIQUETA"));

    tLinhaProducao.AfterScroll = [this](TFDMemTable &) { tLinhaProducaoAfterScroll(); };
    tProcesso.AfterScroll = [this](TFDMemTable &) { tProcessoAfterScroll(); };
}

int TContextoProducao::PortaServidor(const QString &texto)
{
    bool ok = false;
    const int porta = texto.trimmed().toInt(&ok);
    if (!ok)
        throw Exception(QStringLiteral("'%1' não é um valor inteiro válido").arg(texto));
    return porta;
}

QDate TContextoProducao::DataServidor(const QString &texto)
{
    const QDate data = QDate::fromString(texto.trimmed(), QStringLiteral("dd/MM/yyyy"));
    if (!data.isValid())
        throw Exception(QStringLiteral("'%1' não é uma data válida").arg(texto));
    return data;
}

void TContextoProducao::Login(const TAcessoServidor &acesso)
{
    TClientModuleProducao &module = ClientModule();
    module.SetConnectionSettings(acesso.Servidor.trimmed(), PortaServidor(acesso.Porta), acesso.Usuario,
                                 acesso.Senha, acesso.ConexaoSegura, acesso.ModoDesenvolvedor);

    try {
        module.TestConnection();
    } catch (const std::exception &) {
        throw Exception(QStringLiteral("Falha de acesso ao servidor"));
    }

    ParamGlobal->Usuario = acesso.Usuario.trimmed();

    // Loading the lines moves through the first line, whose processes replace the current
    // process; the saved one is put back once the saved line is found.
    const double processoSalvo = ParamGlobal->IDProcesso;
    const double linhaSalva = ParamGlobal->IDLinhaProducao;
    FLastLinha = linhaSalva;
    module.LoadTable(tLinhaProducao, module.ProducaoClient()->GetLinhaProducao(QStringLiteral("0")));
    if (!tLinhaProducao.Locate(QStringLiteral("id_linha_producao"), linhaSalva)) {
        tLinhaProducao.First();
        FLastLinha = IdAtual(tLinhaProducao, u"ID_LINHA_PRODUCAO");
    }
    ParamGlobal->Empresa = IdTexto(IdAtual(tLinhaProducao, u"CODIGO_EMPRESA"));

    module.LoadTable(tEmpresa, module.TalvessaClient()->GetEmpresa());
    tEmpresa.Locate(QStringLiteral("codigo_empresa"), ParamGlobal->Empresa.toDouble());

    ParamGlobal->IDProcesso = processoSalvo;
    FLastProcesso = ParamGlobal->IDProcesso;
    CarregaProcessos();
    LocalizaProcesso();

    ParamGlobal->DataProgramacao = DataServidor(module.TalvessaClient()->GetDate());
}

void TContextoProducao::CarregaProcessos()
{
    TClientModuleProducao &module = ClientModule();
    module.LoadTable(tProcesso, module.ProducaoClient()->GetProcesso(IdTexto(ParamGlobal->IDLinhaProducao)));
}

void TContextoProducao::LocalizaProcesso()
{
    if (!tProcesso.Locate(QStringLiteral("id_processo"), FLastProcesso)) {
        tProcesso.First();
        FLastProcesso = IdAtual(tProcesso, u"ID_PROCESSO");
    }
}

void TContextoProducao::tLinhaProducaoAfterScroll()
{
    ParamGlobal->IDLinhaProducao = IdAtual(tLinhaProducao, u"ID_LINHA_PRODUCAO");
    ParamGlobal->IDEnderecoAlmoxarifadoLP = IdAtual(tLinhaProducao, u"ID_ENDERECO_ALMOXARIFADO");
    ParamGlobal->IdLayoutEtqEntradaDesossa = IdAtual(tLinhaProducao, u"ID_LAYOUT_ETQ_ENTRADA_DESOSSA");
    ParamGlobal->Codigo_AlmoxarifadoLP = IdAtual(tLinhaProducao, u"CODIGO_ALMOXARIFADO");
    // A line of another company changes the company the screens work for.
    ParamGlobal->Empresa = IdTexto(IdAtual(tLinhaProducao, u"CODIGO_EMPRESA"));
    FLastProcesso = ParamGlobal->IDProcesso;
    CarregaProcessos();
    LocalizaProcesso();
    // The processes now belong to this line: a later visit of the menu must not reload
    // them and lose a process chosen in between. Taken only once they are loaded, so a
    // failed load is retried by the next visit of the menu.
    FLastLinha = ParamGlobal->IDLinhaProducao;
}

void TContextoProducao::tProcessoAfterScroll()
{
    ParamGlobal->IDProcesso = IdAtual(tProcesso, u"ID_PROCESSO");
}

void TContextoProducao::MenuAtivado()
{
    if (ParamGlobal->IDLinhaProducao != FLastLinha) {
        FLastLinha = IdAtual(tLinhaProducao, u"ID_LINHA_PRODUCAO");
        CarregaProcessos();
        FLastProcesso = IdAtual(tProcesso, u"ID_PROCESSO");
    } else if (ParamGlobal->IDProcesso != FLastProcesso) {
        FLastProcesso = ParamGlobal->IDProcesso;
    }
}
