// tp-cli printers / print: the terminal's printer list and a test print, so a technician can
// check a label printer from the terminal itself.

#include "tools/cli/CliCommand.h"

#include "platform/data/Exceptions.h"
#include "platform/data/TerminalSettings.h"
#include "printing/DataModuleGlobal.h"
#include "printing/LabelEncoding.h"
#include "tools/cli/CliText.h"

#include <QFile>
#include <QTextStream>

namespace {
int listPrinters(const CliContext &context)
{
    if (!context.args.isEmpty()) {
        QTextStream(stderr) << "uso: tp-cli [--settings ARQUIVO] printers\n";
        return 2;
    }
    // The settings named by --settings are applied before the printing module is built, which is
    // where [impressoras] is read.
    TerminalSettings::applyCommandLine(context.globalArgs);
    TDataModuleGlobal printing;
    // The printer list is one CR LF separated string, and empty entries are dropped.
    const QStringList names = printing.GetPrinters().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // An empty list is explained with the settings file's path but still exits 0, since listing
    // succeeded.
    if (names.isEmpty())
        CliText::out(
            QStringLiteral("nenhuma impressora configurada: o sistema não tem impressoras e %1 não tem a seção "
                           "[impressoras]")
                .arg(TerminalSettings::filePath()));
    for (const QString &name : names)
        CliText::out(name);
    return 0;
}

int printFile(const CliContext &context)
{
    QTextStream err(stderr);
    if (context.args.size() != 2) {
        err << "uso: tp-cli [--settings ARQUIVO] print IMPRESSORA ARQUIVO.zpl\n";
        return 2;
    }
    TerminalSettings::applyCommandLine(context.globalArgs);
    const QString &printer = context.args[0];
    QFile file(context.args[1]);
    if (!file.open(QIODevice::ReadOnly)) {
        err << "tp-cli: não foi possível ler " << file.fileName() << ": " << file.errorString() << "\n";
        return 1;
    }
    // The file's bytes go through LabelEncoding::decodeFile before printing.
    const QString zpl = LabelEncoding::decodeFile(file.readAll());

    TDataModuleGlobal printing;
    try {
        printing.DoPrint(printer, zpl);
    } catch (const Exception &error) {
        err << "tp-cli: " << error.Message() << "\n";
        return 1;
    }
    // DoPrint can fall back to another printer. A name differs from the requested one only then,
    // which earns a warning on stderr, while the success line on stdout always names the printer
    // actually used.
    const QString usedPrinter = printing.ActivePrinterName();
    if (usedPrinter != printer)
        err << "tp-cli: a impressora \"" << printer << "\" não está na lista; etiqueta enviada para \"" << usedPrinter
            << "\"\n";
    QTextStream(stdout) << "etiqueta enviada para \"" << usedPrinter << "\"\n";
    return 0;
}

// Both commands register themselves as namespace-level objects when the program starts.
const CliCommand printers("printers", "printers                    lista as impressoras (sistema e [impressoras])",
                          listPrinters);
const CliCommand print("print", "print IMPRESSORA ARQUIVO    envia um arquivo ZPL para a impressora", printFile);
} // namespace
