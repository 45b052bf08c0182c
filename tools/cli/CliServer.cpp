// tp-cli ping / call: the connection test and single server method calls, for field
// technicians diagnosing a terminal's link to the application server.

#include "tools/cli/CliCommand.h"

#include "tools/cli/CliConnection.h"
#include "tools/cli/CliText.h"
#include "tools/cli/DataSetText.h"

#include "platform/data/DataSetList.h"
#include "platform/data/Exceptions.h"
#include "server/ClientModule.h"
#include "server/MethodCatalogue.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

namespace {
// Thrown for a bad command line; reported with exit code 2.
struct UsageError
{
    QString message;
};

// One text argument as the JSON value of the parameter's declared type.
QJsonValue convertArgument(const DSParameterInfo &parameter, int position, const QString &text)
{
    // The label reads like "argumento 2 (name, label)": a one-based position, the parameter name
    // and its type label, so the message points at the exact argument that was rejected.
    const QString where = QStringLiteral("argumento %1 (%2, %3)")
                              .arg(position)
                              .arg(QLatin1String(parameter.name), MethodCatalogue::typeLabel(parameter.type));
    switch (parameter.type) {
    case DSType::Text: return text;
    case DSType::Double: {
        bool ok = false;
        const double value = text.toDouble(&ok); // C locale: a point as decimal separator
        if (!ok)
            throw UsageError{
                QStringLiteral("%1: \"%2\" não é um número (use ponto como separador decimal)").arg(where, text)};
        return value;
    }
    case DSType::Integer: {
        bool ok = false;
        // Text with a fraction or blanks, such as "1.0" or " 7", does not convert and is reported
        // as not an integer.
        const int value = text.toInt(&ok);
        if (!ok)
            throw UsageError{QStringLiteral("%1: \"%2\" não é um número inteiro").arg(where, text)};
        return value;
    }
    default: {
        // Objects: JSON text, or @FILE holding it.
        QByteArray json = text.toUtf8();
        // The file name is everything after the '@', so "@dados.json" reads dados.json from the
        // working directory, and its bytes replace the argument text entirely.
        if (text.startsWith(QLatin1Char('@'))) {
            QFile file(text.mid(1));
            if (!file.open(QIODevice::ReadOnly))
                throw UsageError{QStringLiteral("%1: não foi possível ler %2").arg(where, file.fileName())};
            json = file.readAll();
        }
        QJsonParseError error;
        // Wrapping the text in brackets lets it be any JSON value, a bare string, number or null
        // as well as an object or array, since a document must be an array or object; the first
        // element of the parsed array is the value passed on.
        const QJsonDocument document = QJsonDocument::fromJson("[" + json + "]", &error);
        if (error.error != QJsonParseError::NoError)
            throw UsageError{QStringLiteral("%1: JSON inválido (%2)").arg(where, error.errorString())};
        return document.array().first();
    }
    }
}

// Builds one usage line: the method's full name, each parameter as name:label separated by blanks,
// then "->" and the result's label. Both the unknown-method list and the wrong-count message print
// it.
QString usageOf(const DSMethodInfo &method)
{
    QStringList parameters;
    for (const DSParameterInfo &parameter : method.parameters)
        parameters << QStringLiteral("%1:%2").arg(QLatin1String(parameter.name),
                                                  MethodCatalogue::typeLabel(parameter.type));
    return QStringLiteral("%1 %2 -> %3")
        .arg(method.fullName(), parameters.join(QLatin1Char(' ')), MethodCatalogue::typeLabel(method.result));
}

void printFailure(const std::exception &error)
{
    // CliFailureText may turn one exception into several lines; each gets the "tp-cli: " prefix,
    // and CliText::err makes each printable and blanks any line breaks inside it.
    for (const QString &line : CliFailureText(error))
        CliText::err(QStringLiteral("tp-cli: ") + line);
}

// Texts as they came (control characters escaped); dataset lists as readable tables, or with --rows the first dataset as
// JSON lines; "nil" for a null list.
int printResult(const DSMethodInfo &method, const QJsonValue &result, bool rows, const QDeadlineTimer &deadline)
{
    // Every path returns 0: failures while printing, such as an expired deadline in writeTables,
    // are thrown and turned into exit code 1 by guarded.
    QTextStream out(stdout);
    switch (method.result) {
    case DSType::None: out << "OK\n"; break;
    case DSType::Text:
        // A server may answer a text method with a number or a boolean: print its value.
        if (result.isDouble())
            out << TDSRestCommand::DoubleText(result.toDouble()) << "\n";
        else if (result.isBool())
            out << (result.toBool() ? "true" : "false") << "\n";
        else if (result.isNull() || result.isUndefined())
            out << "nil\n";
        else
            out << CliText::printable(
                       result.isString()
                           ? result.toString()
                           : QString::fromUtf8(QJsonDocument(QJsonArray{result}).toJson(QJsonDocument::Compact)))
                << "\n";
        // An object or array answered for a text method is shown as compact JSON wrapped in
        // brackets, still escaped and size-limited by CliText::printable.
        break;
    default:
        // A null answer prints "nil" for every non-text result type; an undefined value is not
        // caught here and falls through to the branches below.
        if (result.isNull()) {
            out << "nil\n";
            break;
        }
        if (method.result == DSType::DataSetList) {
            const TFDJSONDataSets list = TFDJSONDataSets::fromJson(result);
            // With --rows only the first dataset of the list is printed, one JSON object per line;
            // the deadline is not consulted on this path.
            if (rows)
                out << DataSetText::rows(list);
            else
                DataSetText::writeTables(
                    list, [&out](const QString &text) { out << text; }, deadline);
        } else {
            // Non-dataset results are wrapped in an array, so the output always starts with "["
            // even for a single object.
            out << QJsonDocument(QJsonArray{result}).toJson(QJsonDocument::Indented);
        }
    }
    return 0;
}

// Runs a command body, turning every failure into a message and an exit code.
int guarded(const std::function<int()> &body)
{
    try {
        return body();
    } catch (const UsageError &error) {
        // CliText::err turns line breaks into blanks, so a multi-line usage message is split here
        // first; only its first line gets the prefix, and the method list stays one entry per
        // line.
        const QStringList lines = error.message.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i)
            CliText::err(i == 0 ? QStringLiteral("tp-cli: ") + lines[i] : lines[i]);
        // Exit code 2 marks a command line or connection that could not be used; code 1 marks a
        // failure reported by the call itself or while printing.
        return 2;
    } catch (const CliConnectionError &error) {
        CliText::err(QStringLiteral("tp-cli: ") + error.message());
        return 2;
    } catch (const std::exception &error) {
        printFailure(error);
        return 1;
    }
}

int ping(const CliContext &context)
{
    return guarded([&] {
        if (!context.args.isEmpty())
            throw UsageError{QStringLiteral("ping não aceita argumentos")};
        // CliConnect runs before the timer starts, so the reported milliseconds cover only the
        // TestConnection round trip.
        TClientModuleProducao &module = CliConnect(context.globalArgs);
        QElapsedTimer timer;
        timer.start();
        module.TestConnection();
        // The printed URL is the one for DSAdmin.GetPlatformName on the connection just made, so
        // the technician sees which host, port and scheme answered.
        QTextStream(stdout) << "OK: " << module.DSRestConnection().MethodUrl(QStringLiteral("DSAdmin.GetPlatformName"))
                            << " respondeu em " << timer.elapsed() << " ms\n";
        return 0;
    });
}

int call(const CliContext &context)
{
    return guarded([&] {
        QStringList args = context.args;
        // removeAll takes --rows from anywhere among the command's arguments, even before the
        // method name, and the remaining arguments keep their order.
        const bool rows = args.removeAll(QStringLiteral("--rows")) > 0;
        if (args.isEmpty())
            throw UsageError{QStringLiteral("informe o método: call Classe.Metodo [ARG...]")};
        const DSMethodInfo *method = MethodCatalogue::find(args.takeFirst());
        if (!method)
            throw UsageError{QStringLiteral("método desconhecido; métodos disponíveis:\n  %1").arg([] {
                QStringList all;
                for (const DSMethodInfo &known : MethodCatalogue::all())
                    all << usageOf(known);
                return all.join(QStringLiteral("\n  "));
            }())};
        // The argument count is checked and every argument converted before CliConnect, so a
        // mistyped command line fails without touching the network or asking for a password.
        if (size_t(args.size()) != method->parameters.size())
            throw UsageError{QStringLiteral("%1 espera %2 argumento(s), recebeu %3\nuso: %4")
                                 .arg(method->fullName())
                                 .arg(method->parameters.size())
                                 .arg(args.size())
                                 .arg(usageOf(*method))};
        QList<QJsonValue> arguments;
        for (int i = 0; i < args.size(); ++i)
            arguments << convertArgument(method->parameters[size_t(i)], i + 1, args[i]);

        TClientModuleProducao &module = CliConnect(context.globalArgs);
        TDSAdminRestClient *client = module.ClientForClass(QLatin1String(method->className));
        // --timeout bounds the whole command: the call, then showing what it returned.
        const QDeadlineTimer deadline(module.DSRestConnection().TimeoutMs());
        const QJsonValue result = client->CallRaw(method->fullName(), arguments);
        return printResult(*method, result, rows, deadline);
    });
}

// Constructing these namespace-scope objects registers each command by name in main.cpp's
// registry; the usage text is what help prints for it.
const CliCommand pingCommand("ping", "[--host H] [--port P] [--https] [--ca-file F] [--developer-mode] --user U ping",
                             ping);
const CliCommand callCommand("call", "[opções de ping] call Classe.Metodo [ARG...] [--rows]", call);
} // namespace
