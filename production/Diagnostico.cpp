/*
 * Builds the texts of the diagnostics page. Ping and ParametrosTerminal each build a throwaway
 * client module from the page's own access settings, with a short call time-out, and discard it on
 * return. Neither touches the logged-in module. Each turns every outcome, including failures, into
 * a result value instead of letting an exception escape. The parameter reading also yields the
 * parsed peripheral record that LigacaoBalanca describes. QuadroLegivel and EtiquetaTeste are pure
 * text builders with no network.
 */
#include "production/Diagnostico.h"

#include "platform/data/DataSetList.h"
#include "platform/data/Exceptions.h"
#include "platform/data/FDMemTable.h"
#include "platform/data/TerminalSettings.h"
#include "platform/log/TerminalLog.h"
#include "production/ParametrosTerminal.h"
#include "server/ClientModule.h"

#include <QElapsedTimer>

namespace {
// The time-out in milliseconds for each server call made through ModuloPara.
constexpr int kMaxCallMs = 15000;

// A client module of its own, pointed at the server the page names. Connection time-out and CA
// file are the terminal's; a call waits at most 15 s, which is plenty for a ping.
std::unique_ptr<TClientModuleProducao> ModuloPara(const TAcessoServidor &acesso)
{
    auto modulo = std::make_unique<TClientModuleProducao>();
    // Host and user are trimmed, but the password is passed as typed. The port goes through the
    // context's port conversion.
    modulo->SetConnectionSettings(acesso.Servidor.trimmed(), TContextoProducao::PortaServidor(acesso.Porta),
                                  acesso.Usuario.trimmed(), acesso.Senha, acesso.ConexaoSegura,
                                  acesso.ModoDesenvolvedor);
    // Only the call time-out is changed here; the connection time-out stays whatever the new
    // module uses.
    modulo->DSRestConnection().SetTimeoutMs(kMaxCallMs);
    return modulo;
}

// Every CRLF becomes a space, then simplified collapses runs of whitespace. For example,
// "erro:\r\n  falha" becomes "erro: falha", fit for a one-line message.
QString UmaLinha(QString texto) { return texto.replace(QLatin1String("\r\n"), QLatin1String(" ")).simplified(); }
} // namespace

QString Diagnostico::Versao() { return QStringLiteral(TP_VERSION); }

QString Diagnostico::ArquivoConfiguracao() { return TerminalSettings::filePath(); }

QString Diagnostico::ArquivoLog()
{
    const QString path = TerminalLog::filePath();
    // An empty log path means logging is off, shown as text instead of an empty line.
    return path.isEmpty() ? QStringLiteral("(log desligado)") : path;
}

// Empty when the variable is not set; ParametrosTerminal reports that case by itself.
QString Diagnostico::NomeTerminal() { return qEnvironmentVariable("COMPUTERNAME"); }

Diagnostico::ResultadoPing Diagnostico::Ping(const TAcessoServidor &acesso)
{
    // Fails without touching the network when no server address was given.
    if (acesso.Servidor.trimmed().isEmpty())
        return {false, QStringLiteral("Informe o endereço do servidor.")};
    // The timer starts before the module is built, so the time shown includes the connection.
    QElapsedTimer timer;
    timer.start();
    try {
        auto modulo = ModuloPara(acesso);
        // GetPlatformName needs no data of the terminal, so any answer proves the server is
        // reachable.
        const QString plataforma = modulo->TalvessaClient()->GetPlatformName();
        return {true,
                QStringLiteral("O servidor respondeu em %1 ms (plataforma %2).").arg(timer.elapsed()).arg(plataforma)};
    } catch (const EDSRestProtocolError &erro) {
        return {true,
                QStringLiteral("O servidor respondeu em %1 ms, mas recusou a chamada: %2")
                    .arg(timer.elapsed())
                    .arg(UmaLinha(erro.Message()))};
    } catch (const Exception &erro) {
        // Any other failure of the call means no answer; its message is the reason shown.
        return {false, erro.Message()};
    } catch (const std::exception &erro) {
        return {false, QString::fromUtf8(erro.what())};
    }
}

Diagnostico::ParametrizacaoTerminal Diagnostico::ParametrosTerminal(const TAcessoServidor &acesso, int empresa,
                                                                    const QString &terminal)
{
    // Checks run in order: terminal name first, then credentials. Both are checked before any
    // module is built.
    if (terminal.isEmpty())
        return {QStringLiteral("COMPUTERNAME não definido neste terminal."), std::nullopt};
    if (acesso.Usuario.trimmed().isEmpty() || acesso.Senha.isEmpty())
        return {QStringLiteral("Informe usuário e senha na página de login para ler a parametrização do terminal."),
                std::nullopt};
    try {
        auto modulo = ModuloPara(acesso);
        // The server reads the row by company and terminal name; the last argument is passed as 0.
        const TFDJSONDataSets *lista = modulo->ProducaoClient()->GetParametrosTerminal(empresa, terminal, 0);
        if (!lista || lista->Count() == 0)
            return {QStringLiteral("O servidor não devolveu a parametrização."), std::nullopt};
        // Only the first data set of the answer is read.
        const DataTable &tabela = lista->DataSet(0);
        if (tabela.rows.empty())
            return {QStringLiteral("O terminal %1 não tem parametrização na empresa %2.").arg(terminal).arg(empresa),
                    std::nullopt};
        QStringList linhas;
        // Values are read by column and by the row's `current` slot. Only the first row is listed.
        const int slot = tabela.rows.front().current;
        // Each column gives one "NAME: value" line, with "(nulo)" for a null. The lines are joined
        // with newlines below.
        for (int coluna = 0; coluna < int(tabela.columns.size()); ++coluna)
            linhas << QStringLiteral("%1: %2").arg(tabela.columns[size_t(coluna)].name,
                                                   tabela.isNull(coluna, slot) ? QStringLiteral("(nulo)")
                                                                               : tabela.textValue(coluna, slot));
        // The same row read as the weighing screens read it, for the scale section.
        return {linhas.join(QLatin1Char('\n')), ParametrosTerminal::Le(*modulo, lista)};
    } catch (const std::exception &erro) {
        // Exceptions of the platform's own type are caught through std::exception here. Their
        // Message is preferred to what(), and either is flattened to one line.
        const auto *comTexto = dynamic_cast<const Exception *>(&erro);
        return {QStringLiteral("Não foi possível ler a parametrização: %1")
                    .arg(UmaLinha(comTexto ? comTexto->Message() : QString::fromUtf8(erro.what()))),
                std::nullopt};
    }
}

QString Diagnostico::LigacaoBalanca(const TParametrizacaoPeriferico &parametro)
{
    // A record that was never filled, such as a terminal without a row, is reported before its
    // communication field is looked at.
    if (!parametro.Parametrizado)
        return QStringLiteral("Terminal sem parametrização de balança.");
    // "I" selects TCP to the address and port; "S" selects the serial port. Any other value, empty
    // included, means no scale and is quoted in the message.
    if (parametro.balancaComunicacao == QLatin1String("I"))
        return QStringLiteral("TCP %1:%2").arg(parametro.balancaIP).arg(parametro.balancaIpPorta);
    if (parametro.balancaComunicacao == QLatin1String("S"))
        return QStringLiteral("serial %1").arg(parametro.PortaComunicacao);
    return QStringLiteral("Nenhuma balança ligada a este terminal (COMUNICACAO \"%1\").")
        .arg(parametro.balancaComunicacao);
}

QString Diagnostico::QuadroLegivel(const QByteArray &quadro)
{
    // Names of the 32 control codes, indexed by byte value 0 to 31.
    static const char *const nomes[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
                                          "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
                                          "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
    QString texto;
    // Twice the frame size is only a starting guess; a named control byte takes up to five
    // characters.
    texto.reserve(quadro.size() * 2);
    for (const char c : quadro) {
        const auto byte = static_cast<unsigned char>(c);
        // For example, bytes 0x02 '1' 0x0D give "<STX>1<CR>". A byte of 0x80 or more is printed as
        // "\x" and uppercase hex, which is always two digits here.
        if (byte < 32)
            texto += QLatin1Char('<') + QLatin1String(nomes[byte]) + QLatin1Char('>');
        else if (byte == 127)
            texto += QLatin1String("<DEL>");
        else if (byte > 127)
            texto += QLatin1String("\\x") + QString::number(byte, 16).toUpper(); // two digits: above 0x7F
        else
            texto += QLatin1Char(c);
    }
    return texto;
}

QString Diagnostico::EtiquetaTeste(const QString &terminal, const QDateTime &quando, const QString &codificacao)
{
    // The terminal name goes into a field as plain text: ZPL's command prefixes would end it.
    QString nome = terminal.isEmpty() ? QStringLiteral("(sem nome)") : terminal;
    // Both '^' and '~' are removed, so a name cannot start a new ZPL command inside the ^FD field.
    nome.remove(QLatin1Char('^')).remove(QLatin1Char('~'));
    // The label is a ^XA…^XZ block of five text fields at fixed positions. The time is printed as
    // day/month/year with seconds, and the version comes from Versao.
    return QStringLiteral("^XA\n"
                          "^FO40,40^A0N,40,40^FDTerminal de Produção - teste^FS\n"
                          "^FO40,100^A0N,30,30^FDTerminal: %1^FS\n"
                          "^FO40,150^A0N,30,30^FD%2 - versão %3^FS\n"
                          "^FO40,200^A0N,40,40^FDÇÃÉÍº ção^FS\n"
                          "^FO40,260^A0N,25,25^FDAcentos acima certos: a impressora lê %4^FS\n"
                          "^XZ\n")
        .arg(nome, quando.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")), Versao(), codificacao);
}
