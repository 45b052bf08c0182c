// tp-cli decode-frames: decodes captured scale frames with a terminal's scale
// settings, so a technician can check the settings against what the scale sends.
// tp-cli scale-watch: reads the terminal's scale live, as the weighing screens do.

#include "tools/cli/CliCommand.h"

#include "platform/data/Exceptions.h"
#include "platform/data/FDMemTable.h"
#include "production/ParametrosTerminal.h"
#include "scale/WeighingStation.h"
#include "scale/SerialPortNames.h"
#include "scale/RotinaBalanca.h"
#include "scale/Rotinas.h"
#include "server/ClientModule.h"
#include "tools/cli/CliConnection.h"
#include "tools/cli/CliText.h"
#include "util/FormatFloat.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <cstdio>
#include <poll.h>
#include <unistd.h>
#include <functional>

namespace {

// Printed line by line after a failure whose code is 2.
const char *const uso =
    "uso: tp-cli decode-frames --params ARQUIVO.json [FRAMES]\n"
    "     tp-cli [opções do servidor] decode-frames --terminal NOME [--empresa N] [FRAMES]\n"
    "FRAMES: um frame por linha (padrão: entrada padrão); \\r \\n \\t \\\\ e \\xHH representam esses caracteres.\n"
    "ARQUIVO.json: objeto com os campos da parametrização do terminal pelo nome do servidor,\n"
    "  por exemplo {\"ROTINA\": \"G\", \"POSICOES_PESO\": 3, \"TAMANHO_STRING\": 6}; campos ausentes valem nulo.\n";

// Thrown inside both commands and turned into the exit status by relataFalha. Code 2 is a bad
// command line, and the default 1 is any other failure.
struct Falha
{
    QString mensagem;
    int codigo = 1;
};

// Weights as the weighing screens show them: "12,345".
QString peso(double valor) { return FormatFloat(QStringLiteral("###,##0.000"), valor); }
QString estabilidade(bool estavel) { return estavel ? QStringLiteral("estável") : QStringLiteral("instável"); }

// The end of a subcommand that failed: its message, with the usage for a bad command line.
int relataFalha(const Falha &falha, const char *usoDoComando)
{
    // Usage is added only for code 2, so an unreachable scale or server does not bury its message
    // under the usage text.
    CliText::err(QStringLiteral("tp-cli: ") + falha.mensagem);
    if (falha.codigo == 2)
        for (const QString &linha : QString::fromUtf8(usoDoComando).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            CliText::err(linha);
    return falha.codigo;
}

// Fills the one row of the terminal parameter table from a JSON object keyed by
// the server's field names (any case).
void preencheParametros(TFDMemTable &tabela, const QJsonObject &campos)
{
    // Appends a single row, sets the given fields and posts. An unknown field name stops the fill.
    // A JSON bool is stored as 1 or 0, and a JSON null leaves its field unset.
    tabela.Append();
    for (auto it = campos.begin(); it != campos.end(); ++it) {
        TField *campo = tabela.FindField(it.key());
        if (!campo)
            throw Falha{QStringLiteral("campo desconhecido nos parâmetros: %1").arg(it.key())};
        const QJsonValue valor = it.value();
        try {
            if (valor.isDouble())
                campo->SetValue(valor.toDouble());
            else if (valor.isString())
                campo->SetValue(valor.toString());
            else if (valor.isBool())
                campo->SetValue(valor.toBool() ? 1 : 0);
            else if (!valor.isNull())
                throw Falha{QStringLiteral("valor do campo %1 deve ser número, texto ou null").arg(it.key())};
        } catch (const Exception &erro) {
            // Errors raised by SetValue are reported with the field name, for example "campo
            // POSICOES_PESO: ...".
            throw Falha{QStringLiteral("campo %1: %2").arg(it.key(), erro.Message())};
        }
    }
    tabela.Post();
}

TParametrizacaoPeriferico parametrosDoArquivo(const QString &caminho)
{
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::ReadOnly))
        throw Falha{QStringLiteral("não foi possível ler %1: %2").arg(caminho, arquivo.errorString())};
    QJsonParseError erro{};
    const QJsonDocument documento = QJsonDocument::fromJson(arquivo.readAll(), &erro);
    // The offset is the byte position in the file where the JSON parse failed.
    if (erro.error != QJsonParseError::NoError)
        throw Falha{
            QStringLiteral("%1 não é JSON válido: %2 (posição %3)").arg(caminho, erro.errorString()).arg(erro.offset)};
    if (!documento.isObject())
        throw Falha{QStringLiteral("%1 deve conter um objeto JSON").arg(caminho)};

    // ParametrosTerminal::Le hands its parameter table to the lambda for filling and returns the
    // parameters built from it.
    return ParametrosTerminal::Le([&](TFDMemTable &tabela) { preencheParametros(tabela, documento.object()); });
}

int hexa(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // -1 marks any character that is not a hex digit.
    return -1;
}

// One captured line as the bytes the scale sent.
QByteArray desfazEscapes(const QByteArray &linha, int numero)
{
    // Example: the text ab\x4A gives the bytes 'a', 'b' and 0x4A, since 4*16+10 = 74.
    QByteArray frame;
    for (qsizetype i = 0; i < linha.size(); ++i) {
        if (linha[i] != '\\') {
            frame += linha[i];
            continue;
        }
        // A backslash at the end of a line gives '\0', which falls to the default case and is
        // reported as an invalid escape.
        const char c = i + 1 < linha.size() ? linha[i + 1] : '\0';
        // i now sits on the escape letter, and the loop's ++i moves past it.
        i += 1;
        switch (c) {
        case 'r': frame += '\r'; break;
        case 'n': frame += '\n'; break;
        case 't': frame += '\t'; break;
        case '\\': frame += '\\'; break;
        case 'x': {
            const int alto = i + 1 < linha.size() ? hexa(linha[i + 1]) : -1;
            const int baixo = i + 2 < linha.size() ? hexa(linha[i + 2]) : -1;
            if (alto < 0 || baixo < 0)
                throw Falha{QStringLiteral("linha %1: \\x deve ser seguido de dois dígitos hexadecimais").arg(numero)};
            frame += char(alto * 16 + baixo);
            // This skips both hex digits. Together with the step above and the loop's, the four
            // characters of \xHH are consumed.
            i += 2;
            break;
        }
        default:
            throw Falha{QStringLiteral("linha %1: sequência de escape inválida \\%2 (use \\r \\n \\t \\\\ ou \\xHH)")
                            .arg(numero)
                            .arg(c ? QString(QLatin1Char(c)) : QString())};
        }
    }
    return frame;
}

// More input is there to read without waiting (the next lines of a burst piped in).
bool temEntradaEsperando(const QFile &arquivo)
{
    pollfd espera{arquivo.handle(), POLLIN, 0};
    // A zero timeout makes poll return at once, so this is true only when input is readable right
    // now.
    return ::poll(&espera, 1, 0) > 0 && (espera.revents & POLLIN);
}

// Reads the input line by line, handing each captured frame to `decodifica`, so memory stays
// that of one line whatever the size of the input. A line longer than any frame is refused.
void leFrames(QFile &arquivo, const std::function<void(const QByteArray &)> &decodifica,
              const std::function<void()> &antesDeEsperar = {})
{
    constexpr qint64 kMaxLinha = 64 * 1024;
    // readLine stores at most size-1 bytes. With kMaxLinha+2, a line of exactly kMaxLinha bytes
    // still fits with its '\n', and any longer line arrives as more than kMaxLinha bytes with no
    // line break.
    QByteArray buffer(kMaxLinha + 2, Qt::Uninitialized); // one buffer for every line
    for (int numero = 1;; ++numero) {
        const qint64 lido = arquivo.readLine(buffer.data(), buffer.size());
        // Zero marks the end of the input and -1 a read error, and both end the loop.
        if (lido <= 0)
            break; // end of the input: every line but the last ends with its line break
        QByteArray linha(buffer.constData(), lido);
        if (linha.endsWith('\n'))
            linha.chop(1);
        else if (linha.size() > kMaxLinha)
            throw Falha{
                QStringLiteral("linha %1: mais de %2 bytes, não é um frame de balança").arg(numero).arg(kMaxLinha)};
        if (linha.endsWith('\r'))
            linha.chop(1); // CR LF line breaks of a file written on Windows
        decodifica(desfazEscapes(linha, numero));
        // The hook runs only when nothing more is buffered or pending, so a burst of piped lines
        // is flushed once at its end instead of line by line.
        if (antesDeEsperar && arquivo.bytesAvailable() == 0 && !temEntradaEsperando(arquivo))
            antesDeEsperar();
    }
}

// A file is checked whole before any frame is decoded; the standard input (a live capture
// piped in) is decoded as it arrives, and what was decoded is shown before waiting for more.
void paraCadaFrame(const QString &caminho, const std::function<void(const QByteArray &)> &decodifica,
                   const std::function<void()> &antesDeEsperar)
{
    QFile arquivo;
    // No path, or "-", means the standard input.
    if (caminho.isEmpty() || caminho == QLatin1String("-")) {
        if (!arquivo.open(STDIN_FILENO, QIODevice::ReadOnly))
            throw Falha{QStringLiteral("não foi possível ler a entrada padrão: %1").arg(arquivo.errorString())};
        leFrames(arquivo, decodifica, antesDeEsperar);
        return;
    }
    arquivo.setFileName(caminho);
    if (!arquivo.open(QIODevice::ReadOnly))
        throw Falha{QStringLiteral("não foi possível ler %1: %2").arg(caminho, arquivo.errorString())};
    // The first pass, with a no-op decoder, checks every escape and line length, so a bad line is
    // reported before any output. seek(0) then rewinds for the real pass. The standard input
    // cannot be rewound, so it skips this check.
    leFrames(arquivo, [](const QByteArray &) {});
    arquivo.seek(0);
    leFrames(arquivo, decodifica);
}

struct Opcoes
{
    QString params;
    QString terminal;
    int empresa = 1;
    QString frames;
};

Opcoes leOpcoes(const CliContext &context)
{
    // The options before and after the subcommand are scanned as one list. An index below
    // globalArgs.size() means the option came before the subcommand.
    Opcoes opcoes;
    // --params and --terminal may also come before the subcommand.
    const QStringList argumentos = context.globalArgs + context.args;
    for (int i = 0; i < argumentos.size(); ++i) {
        const QString &a = argumentos[i];
        const auto valor = [&]() {
            if (i + 1 >= argumentos.size())
                throw Falha{QStringLiteral("%1 exige um valor").arg(a), 2};
            return argumentos[++i];
        };
        if (a == QLatin1String("--params"))
            opcoes.params = valor();
        else if (a == QLatin1String("--terminal"))
            opcoes.terminal = valor();
        else if (a == QLatin1String("--empresa")) {
            bool ok = false;
            opcoes.empresa = valor().toInt(&ok);
            if (!ok)
                throw Falha{QStringLiteral("--empresa espera um número inteiro"), 2};
        } else if (i >= context.globalArgs.size() && !a.startsWith(QLatin1String("--"))) {
            if (!opcoes.frames.isEmpty())
                throw Falha{QStringLiteral("mais de um arquivo de frames"), 2};
            opcoes.frames = a;
        } else if (i >= context.globalArgs.size()) {
            throw Falha{QStringLiteral("opção desconhecida: %1").arg(a), 2};
        } else if (i + 1 < context.globalArgs.size() && !argumentos[i + 1].startsWith(QLatin1String("--"))) {
            ++i; // server options before the subcommand, with their values
        }
    }
    // Exactly one source is accepted: giving both or neither is a usage error.
    if (opcoes.params.isEmpty() == opcoes.terminal.isEmpty())
        throw Falha{QStringLiteral("informe --params ARQUIVO ou --terminal NOME"), 2};
    return opcoes;
}

// The terminal's row as the weighing screens fetch it, by company and terminal name.
TParametrizacaoPeriferico parametrosDoServidor(const QStringList &opcoesServidor, const Opcoes &opcoes)
{
    TClientModuleProducao *modulo = nullptr;
    try {
        // A connection option error becomes a usage failure (code 2). CliConnect gets all the
        // options before the subcommand and skips --terminal and --params itself.
        modulo = &CliConnect(opcoesServidor);
    } catch (const CliConnectionError &erro) {
        throw Falha{erro.message(), 2};
    }
    return ParametrosTerminal::Busca(*modulo, opcoes.empresa, opcoes.terminal);
}

int decodeFrames(const CliContext &context)
{
    try {
        const Opcoes opcoes = leOpcoes(context);
        // With --params, no server connection is made at all.
        const TParametrizacaoPeriferico parametro = opcoes.params.isEmpty()
            ? parametrosDoServidor(context.globalArgs, opcoes)
            : parametrosDoArquivo(opcoes.params);
        if (!parametro.Parametrizado)
            throw Falha{QStringLiteral("o terminal %1 não tem parametrização no servidor").arg(opcoes.terminal)};
        // This is only a warning, and decoding still goes on.
        if (parametro.TipoRotinaBalanca != QLatin1String("G"))
            CliText::err(QStringLiteral("aviso: ROTINA \"%1\" não é \"G\": as telas de pesagem não configuram o "
                                        "decodificador com estes parâmetros")
                             .arg(parametro.TipoRotinaBalanca));

        TBalanca balanca;
        ConfiguraDecodificadorBalanca(balanca, parametro, true);

        paraCadaFrame(
            opcoes.frames,
            [&](const QByteArray &frame) {
                // Latin-1 maps each byte to one character, so bytes written as \xHH reach the
                // decoder unchanged.
                balanca.processarString(QString::fromLatin1(frame));
                // One output line per frame, such as "12,345 estável processado", in input order.
                CliText::out(
                    QStringLiteral("%1 %2 %3")
                        .arg(peso(balanca.Peso()), estabilidade(balanca.PesoEstavel()),
                             balanca.StringProcessada() ? QStringLiteral("processado") : QStringLiteral("rejeitado")));
            },
            [] { CliText::flushOut(); });
        return 0;
    } catch (const Falha &falha) {
        return relataFalha(falha, uso);
    } catch (const Exception &erro) {
        // Platform exceptions, server calls among them, are joined into one line with exit code 1.
        return relataFalha(Falha{CliFailureText(erro).join(QLatin1Char(' '))}, uso);
    }
}

struct OpcoesWatch
{
    QString terminal;
    int empresa = 1;
    // Zero means no time limit: the watch ends only when something exits the event loop.
    int segundos = 0;
};

OpcoesWatch leOpcoesWatch(const CliContext &context)
{
    OpcoesWatch opcoes;
    const QStringList argumentos = context.globalArgs + context.args;
    for (int i = 0; i < argumentos.size(); ++i) {
        const QString &a = argumentos[i];
        // A missing value leaves ok false and gives the same error as a bad number. --empresa
        // accepts 0 and up, --seconds 1 and up.
        const auto inteiro = [&](int minimo) {
            bool ok = false;
            const int n = i + 1 < argumentos.size() ? argumentos[++i].toInt(&ok) : 0;
            if (!ok || n < minimo)
                throw Falha{QStringLiteral("%1 espera um número inteiro a partir de %2").arg(a).arg(minimo), 2};
            return n;
        };
        if (a == QLatin1String("--terminal")) {
            if (i + 1 >= argumentos.size())
                throw Falha{QStringLiteral("--terminal exige um valor"), 2};
            opcoes.terminal = argumentos[++i];
        } else if (a == QLatin1String("--empresa")) {
            opcoes.empresa = inteiro(0);
        } else if (a == QLatin1String("--seconds")) {
            opcoes.segundos = inteiro(1);
        } else if (i >= context.globalArgs.size()) {
            throw Falha{QStringLiteral("opção desconhecida: %1").arg(a), 2};
        } else if (i + 1 < context.globalArgs.size() && !argumentos[i + 1].startsWith(QLatin1String("--"))) {
            ++i; // server options before the subcommand, with their values
        }
    }
    if (opcoes.terminal.isEmpty())
        throw Falha{QStringLiteral("informe --terminal NOME"), 2};
    return opcoes;
}

const char *const usoWatch =
    "uso: tp-cli [opções do servidor] [--settings ARQUIVO] scale-watch --terminal NOME [--empresa N] [--seconds N]\n";

// tp-cli scale-watch: connects to the terminal's scale as its parameters say and prints
// every decoded reading, the technician's first check of a new scale.
int scaleWatch(const CliContext &context)
{
    try {
        const OpcoesWatch opcoes = leOpcoesWatch(context);
        // An Opcoes is filled just to reuse parametrosDoServidor and its connection error
        // handling.
        Opcoes servidor;
        servidor.terminal = opcoes.terminal;
        servidor.empresa = opcoes.empresa;
        const TParametrizacaoPeriferico parametro = parametrosDoServidor(context.globalArgs, servidor);
        if (!parametro.Parametrizado)
            throw Falha{QStringLiteral("o terminal %1 não tem parametrização no servidor").arg(opcoes.terminal)};
        const QString link = parametro.balancaComunicacao;
        // Only serial ("S") and TCP ("I") links can be watched, and anything else ends with code
        // 1.
        if (link != QLatin1String("S") && link != QLatin1String("I"))
            throw Falha{
                QStringLiteral("o terminal %1 não usa balança: COMUNICACAO \"%2\" não é \"S\" (serial) nem \"I\" (TCP)")
                    .arg(opcoes.terminal, link)};

        WeighingStation estacao(WeighingStation::Screen::PreWeighing);
        estacao.SetParameters(parametro);
        estacao.SetProduct(true, 0);
        // Each reading is printed and flushed at once, so a watcher reading a pipe sees it live.
        QObject::connect(&estacao, &WeighingStation::readingChanged, [&](const WeightReading &leitura) {
            CliText::out(
                QStringLiteral("bruto %1 líquido %2 %3")
                    .arg(peso(leitura.Gross), peso(leitura.Net), estabilidade(estacao.FBalanca().PesoEstavel())));
            CliText::flushOut();
        });
        QObject::connect(&estacao, &WeighingStation::statusChanged,
                         [](const QString &status) { CliText::err(QStringLiteral("balança: ") + status); });
        // A scale error ends the event loop with status 1, adding ConnectionFailureDetail when it
        // has text.
        QObject::connect(&estacao, &WeighingStation::scaleError, [&](const QString &mensagem) {
            const QString detalhe = estacao.ConnectionFailureDetail();
            CliText::err(QStringLiteral("tp-cli: ") + mensagem +
                         (detalhe.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(detalhe)));
            QCoreApplication::exit(1);
        });
        // The connection target goes to stderr, which keeps stdout for readings only.
        if (link == QLatin1String("I"))
            CliText::err(QStringLiteral("balança TCP %1:%2").arg(parametro.balancaIP).arg(parametro.balancaIpPorta));
        else
            CliText::err(QStringLiteral("balança serial %1 em %2")
                             .arg(parametro.PortaComunicacao, SerialPortPath(parametro.PortaComunicacao)));
        try {
            // Failures when starting the weighing become code 1 failures, with no usage text.
            estacao.IniciarPesagem();
        } catch (const Exception &erro) {
            throw Falha{erro.Message()};
        }
        if (opcoes.segundos > 0)
            QTimer::singleShot(opcoes.segundos * 1000, [] { QCoreApplication::exit(0); });
        // The exit code passed to QCoreApplication::exit, 0 from the timer or 1 from a scale
        // error, becomes the command's result.
        return QCoreApplication::exec();
    } catch (const Falha &falha) {
        return relataFalha(falha, usoWatch);
    } catch (const Exception &erro) {
        return relataFalha(Falha{CliFailureText(erro).join(QLatin1Char(' '))}, usoWatch);
    }
}

const CliCommand
    watch("scale-watch",
          "scale-watch --terminal NOME [--empresa N] [--seconds N]  mostra as leituras da balança do terminal",
          scaleWatch);

// Registered under the same file as scale-watch, and both dispatch through the static CliCommand
// list.
const CliCommand decode("decode-frames",
                        "decode-frames --params ARQUIVO|--terminal NOME [FRAMES]  decodifica frames de balança",
                        decodeFrames);
} // namespace
