#include "printing/SystemPrinters.h"

#include "platform/data/Exceptions.h"

#include <QPrinterInfo>

#ifdef TP_HAVE_CUPS
#include <cups/cups.h>
#endif

QStringList PlatformPrinters::names() const
{
    return QPrinterInfo::availablePrinterNames();
}

QString PlatformPrinters::defaultName() const
{
    return QPrinterInfo::defaultPrinterName();
}

#ifdef TP_HAVE_CUPS
namespace {
[[noreturn]] void raiseSpoolerError(const QString &printer, const char *step)
{
    throw Exception(QStringLiteral("A impressora \"%1\" recusou a etiqueta (%2): %3")
                        .arg(printer, QString::fromLatin1(step), QString::fromUtf8(cupsLastErrorString())));
}
} // namespace

void PlatformPrinters::printRaw(const QString &printer, const QByteArray &data, const QString &jobTitle)
{
    // Qt names a CUPS instance "queue/instance"; the job goes to the queue.
    const QByteArray queue = printer.section(u'/', 0, 0).toLocal8Bit();
    const QByteArray title = jobTitle.toUtf8();

    const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, queue.constData(), title.constData(), 0, nullptr);
    if (job == 0)
        raiseSpoolerError(printer, "criação do trabalho");
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, queue.constData(), job, title.constData(), CUPS_FORMAT_RAW, 1)
        != HTTP_STATUS_CONTINUE) {
        cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.constData(), job, 0);
        raiseSpoolerError(printer, "início do documento");
    }
    if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, data.constData(), size_t(data.size())) != HTTP_STATUS_CONTINUE) {
        cupsFinishDocument(CUPS_HTTP_DEFAULT, queue.constData());
        cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.constData(), job, 0);
        raiseSpoolerError(printer, "envio dos dados");
    }
    if (cupsFinishDocument(CUPS_HTTP_DEFAULT, queue.constData()) != IPP_STATUS_OK)
        raiseSpoolerError(printer, "fim do documento");
}
#else
void PlatformPrinters::printRaw(const QString &printer, const QByteArray &, const QString &)
{
    throw Exception(QStringLiteral("A impressora do sistema \"%1\" não pode ser usada: este terminal foi "
                                   "compilado sem suporte ao spooler de impressão. Declare a impressora "
                                   "em [impressoras] nas configurações (nome=host:porta).")
                        .arg(printer));
}
#endif
