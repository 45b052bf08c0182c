// The printing module: the system's printers through Qt's printer information (CUPS on
// Linux) and raw jobs through libcups. Built as a module of its own so that these libraries
// are loaded only when a terminal first lists or uses a system printer.

#include "printing/SystemSpooler.h"

#include <QPrinterInfo>

#ifdef TP_HAVE_CUPS
#include <cups/cups.h>
#endif

namespace {
class CupsSpooler : public SystemSpooler
{
public:
    QStringList names() const override { return QPrinterInfo::availablePrinterNames(); }
    QString defaultName() const override { return QPrinterInfo::defaultPrinterName(); }
    QString printRaw(const QString &printer, const QByteArray &data, const QString &jobTitle) override;
};

#ifdef TP_HAVE_CUPS
QString SpoolerError(const QString &printer, const char *step)
{
    return QStringLiteral("A impressora \"%1\" recusou a etiqueta (%2): %3")
        .arg(printer, QString::fromLatin1(step), QString::fromUtf8(cupsLastErrorString()));
}

QString CupsSpooler::printRaw(const QString &printer, const QByteArray &data, const QString &jobTitle)
{
    // Qt names a CUPS instance "queue/instance"; the job goes to the queue.
    const QByteArray queue = printer.section(u'/', 0, 0).toLocal8Bit();
    const QByteArray title = jobTitle.toUtf8();

    const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, queue.constData(), title.constData(), 0, nullptr);
    if (job == 0)
        return SpoolerError(printer, "criação do trabalho");
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, queue.constData(), job, title.constData(), CUPS_FORMAT_RAW, 1) !=
        HTTP_STATUS_CONTINUE) {
        const QString error = SpoolerError(printer, "início do documento");
        cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.constData(), job, 0);
        return error;
    }
    if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, data.constData(), size_t(data.size())) != HTTP_STATUS_CONTINUE) {
        const QString error = SpoolerError(printer, "envio dos dados");
        cupsFinishDocument(CUPS_HTTP_DEFAULT, queue.constData());
        cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.constData(), job, 0);
        return error;
    }
    if (cupsFinishDocument(CUPS_HTTP_DEFAULT, queue.constData()) != IPP_STATUS_OK)
        return SpoolerError(printer, "fim do documento");
    return {};
}
#else
QString CupsSpooler::printRaw(const QString &printer, const QByteArray &, const QString &)
{
    return QStringLiteral("A impressora do sistema \"%1\" não pode ser usada: este terminal foi "
                          "compilado sem suporte ao spooler de impressão. Declare a impressora "
                          "em [impressoras] nas configurações (nome=host:porta).")
        .arg(printer);
}
#endif
} // namespace

extern "C" Q_DECL_EXPORT SystemSpooler *tp_create_system_spooler() { return new CupsSpooler; }
