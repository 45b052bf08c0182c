// tp-cli decode: shows a dataset (Base64 text) or a dataset list (JSON) read from standard input.

#include "platform/data/Exceptions.h"
#include "tools/cli/CliCommand.h"
#include "tools/cli/DataSetText.h"

#include <QFile>
#include <QTextStream>

namespace {
int decode(const CliContext &context)
{
    QStringList args = context.args;
    const bool rows = args.removeAll(QStringLiteral("--rows")) > 0;
    if (!args.isEmpty()) {
        QTextStream(stderr) << "tp-cli decode: argumento inesperado: " << args.first() << "\n";
        return 2;
    }
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly)) {
        QTextStream(stderr) << "tp-cli decode: não foi possível ler a entrada padrão\n";
        return 1;
    }
    try {
        const TFDJSONDataSets list = DataSetText::parse(in.readAll());
        if (rows) {
            QFile out;
            if (!out.open(stdout, QIODevice::WriteOnly))
                return 1;
            out.write(DataSetText::rows(list));
        } else {
            QTextStream(stdout) << DataSetText::tables(list);
        }
    } catch (const Exception &e) {
        QTextStream(stderr) << "tp-cli decode: " << e.Message() << "\n";
        return 1;
    }
    return 0;
}

const CliCommand decodeCommand("decode", "decode [--rows]   (entrada: dataset em Base64 ou lista JSON)", decode);
} // namespace
