// tp-cli decode: shows a dataset (Base64 text), a dataset list (JSON) or a dataset storage file
// (binary or JSON, as the platform saves it) read from a file or standard input.

#include "platform/data/Exceptions.h"
#include "tools/cli/CliCommand.h"
#include "tools/cli/DataSetText.h"

#include <QFile>
#include <QTextStream>

namespace {
// Reads the whole input and prints its tables, or its rows as raw bytes with --rows. Exit code 2
// means a bad command line, and 1 means unreadable or unparsable input.
int decode(const CliContext &context)
{
    QStringList args = context.args;
    // removeAll takes out every "--rows", wherever it stands, so it may come before or after the
    // file name and may repeat.
    const bool rows = args.removeAll(QStringLiteral("--rows")) > 0;
    if (args.size() > 1) {
        QTextStream(stderr) << "tp-cli decode: argumento inesperado: " << args[1] << "\n";
        return 2;
    }
    QFile in;
    if (!args.isEmpty())
        in.setFileName(args.first());
    // With no file name, QFile wraps stdin, so `... | tp-cli decode` works.
    const bool opened = args.isEmpty() ? in.open(stdin, QIODevice::ReadOnly) : in.open(QIODevice::ReadOnly);
    if (!opened) {
        QTextStream(stderr) << "tp-cli decode: não foi possível ler "
                            << (args.isEmpty() ? QStringLiteral("a entrada padrão")
                                               : args.first() + QStringLiteral(": ") + in.errorString())
                            << "\n";
        return 1;
    }
    try {
        // The input is held whole in memory, and DataSetText::parse decides which of the accepted
        // formats it is.
        const TFDJSONDataSets list = DataSetText::parse(in.readAll());
        if (rows) {
            QFile out;
            if (!out.open(stdout, QIODevice::WriteOnly))
                return 1;
            // Written through a QFile, the rows go out as bytes, with no text encoding applied by
            // a QTextStream.
            out.write(DataSetText::rows(list));
        } else {
            QTextStream out(stdout);
            DataSetText::writeTables(list, [&out](const QString &text) { out << text; });
        }
    } catch (const Exception &e) {
        QTextStream(stderr) << "tp-cli decode: " << e.Message() << "\n";
        return 1;
    }
    return 0;
}

// A namespace-level object, so the command is registered before main() dispatches.
const CliCommand decodeCommand(
    "decode", "decode [--rows] [ARQUIVO]   (dataset em Base64, lista JSON ou arquivo de dataset binário/JSON)", decode);
} // namespace
