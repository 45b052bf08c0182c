#include "production/Diagnostico.h"

#include "platform/data/DataSetList.h"
#include "platform/data/Exceptions.h"
#include "platform/data/TerminalSettings.h"
#include "platform/log/TerminalLog.h"
#include "server/ClientModule.h"

#include <QElapsedTimer>

namespace {
constexpr int kMaxCallMs = 15000;

// A client module of its own, pointed at the server the page names. Connection time-out and CA
// file are the terminal's; a call waits at most 15 s, which is plenty for a ping.
std::unique_ptr<TClientModuleProducao> ModuloPara(const TAcessoServidor &acesso)
{
    auto modulo = std::make_unique<TClientModuleProducao>();
    modulo->SetConnectionSettings(acesso.Servidor.trimmed(), TContextoProducao::PortaServidor(acesso.Porta),
                                  acesso.Usuario.trimmed(), acesso.Senha, acesso.ConexaoSegura, acesso.ModoDesenvolvedor);
    modulo->DSRestConnection().SetTimeoutMs(kMaxCallMs);
    return modulo;
}

QString UmaLinha(QString texto)
{
    return texto.replace(QLatin1String("\r\n"), QLatin1String(" ")).simplified();
}
} // namespace

QString Diagnostico::Versao()
{
    return QStringLiteral(TP_VERSION);
}

QString Diagnostico::ArquivoConfiguracao()
{
    return TerminalSettings::filePath();
}

QString Diagnostico::ArquivoLog()
{
    const QString path = TerminalLog::filePath();
    return path.isEmpty() ? QStringLiteral("(log desligado)") : path;
}

QString Diagnostico::NomeTerminal()
{
    return qEnvironmentVariable("COMPUTERNAME");
}

Diagnostico::ResultadoPing Diagnostico::Ping(const TAcessoServidor &acesso)
{
    if (acesso.Servidor.trimmed().isEmpty())
        return {false, QStringLiteral("Informe o endereço do servidor.")};
    QElapsedTimer timer;
    timer.start();
    try {
        auto modulo = ModuloPara(acesso);
        const QString plataforma = modulo->TalvessaClient()->GetPlatformName();
        return {true, QStringLiteral("O servidor respondeu em %1 ms (plataforma %2).").arg(timer.elapsed()).arg(plataforma)};
    } catch (const EDSRestProtocolError &erro) {
        return {true, QStringLiteral("O servidor respondeu em %1 ms, mas recusou a chamada: %2")
                          .arg(timer.elapsed())
                          .arg(UmaLinha(erro.Message()))};
    } catch (const Exception &erro) {
        return {false, erro.Message()};
    } catch (const std::exception &erro) {
        return {false, QString::fromUtf8(erro.what())};
    }
}

QString Diagnostico::ParametrosTerminal(const TAcessoServidor &acesso, int empresa, const QString &terminal)
{
    if (terminal.isEmpty())
        return QStringLiteral("COMPUTERNAME não definido neste terminal.");
    if (acesso.Usuario.trimmed().isEmpty() || acesso.Senha.isEmpty())
        return QStringLiteral("Informe usuário e senha na página de login para ler a parametrização do terminal.");
    try {
        auto modulo = ModuloPara(acesso);
        const TFDJSONDataSets *lista = modulo->ProducaoClient()->GetParametrosTerminal(empresa, terminal, 0);
        if (!lista || lista->Count() == 0)
            return QStringLiteral("O servidor não devolveu a parametrização.");
        const DataTable &tabela = lista->DataSet(0);
        if (tabela.rows.empty())
            return QStringLiteral("O terminal %1 não tem parametrização na empresa %2.").arg(terminal).arg(empresa);
        QStringList linhas;
        const int slot = tabela.rows.front().current;
        for (int coluna = 0; coluna < int(tabela.columns.size()); ++coluna)
            linhas << QStringLiteral("%1: %2").arg(tabela.columns[size_t(coluna)].name,
                                                   tabela.isNull(coluna, slot) ? QStringLiteral("(nulo)")
                                                                               : tabela.textValue(coluna, slot));
        return linhas.join(QLatin1Char('\n'));
    } catch (const std::exception &erro) {
        const auto *comTexto = dynamic_cast<const Exception *>(&erro);
        return QStringLiteral("Não foi possível ler a parametrização: %1")
            .arg(UmaLinha(comTexto ? comTexto->Message() : QString::fromUtf8(erro.what())));
    }
}

QString Diagnostico::EtiquetaTeste(const QString &terminal, const QDateTime &quando)
{
    // The terminal name goes into a field as plain text: ZPL's command prefixes would end it.
    QString nome = terminal.isEmpty() ? QStringLiteral("(sem nome)") : terminal;
    nome.remove(QLatin1Char('^')).remove(QLatin1Char('~'));
    return QStringLiteral("^XA^CI28\n"
                          "^FO40,40^A0N,40,40^FDTerminal de Produção - teste^FS\n"
                          "^FO40,100^A0N,30,30^FDTerminal: %1^FS\n"
                          "^FO40,150^A0N,30,30^FD%2 - versão %3^FS\n"
                          "^XZ\n")
        .arg(nome, quando.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")), Versao());
}
