/*
 * Sends a ZPL label to a printer. DoPrint holds the mutex while it builds the printer list from
 * the system names and the terminal settings. It then picks an entry by name or by fallback and
 * encodes the text to bytes, logging each character sent as "?". Send logs the outcome, and
 * SendRaw routes the bytes to the system spooler or to a network printer. The first instance
 * constructed becomes the global pointer, which its destructor clears.
 */
#include "printing/DataModuleGlobal.h"

#include "platform/data/Exceptions.h"
#include "platform/data/TerminalSettings.h"
#include "printing/LabelEncoding.h"
#include "printing/NetworkPrinter.h"
#include "printing/PrintingLog.h"
#include "printing/SystemPrinters.h"
#include "util/WaitNotice.h"

// Only the first instance constructed is stored here.
TDataModuleGlobal *DataModuleGlobal = nullptr;

namespace {
const QString kJobTitle = QStringLiteral("Etiqueta");

QString codePointList(const QList<char32_t> &codePoints)
{
    QStringList shown;
    for (const char32_t codePoint : codePoints)
        shown << QStringLiteral("U+%1").arg(uint(codePoint), 4, 16, QLatin1Char('0')).toUpper();
    return shown.join(u' ');
}
} // namespace

TDataModuleGlobal::TDataModuleGlobal(QObject *parent) : TDataModuleGlobal(std::make_unique<PlatformPrinters>(), parent)
{ }

TDataModuleGlobal::TDataModuleGlobal(std::unique_ptr<SystemPrinters> systemPrinters, QObject *parent)
    : QObject(parent), m_systemPrinters(std::move(systemPrinters))
{
    setObjectName(QStringLiteral("DataModuleGlobal"));
    if (!DataModuleGlobal)
        DataModuleGlobal = this;
}

TDataModuleGlobal::~TDataModuleGlobal()
{
    if (DataModuleGlobal == this)
        DataModuleGlobal = nullptr;
}

QList<PrinterEntry> TDataModuleGlobal::Printers() const
{
    // The settings are opened anew on each call and released when the pointer goes out of scope.
    const std::unique_ptr<QSettings> settings = TerminalSettings::open();
    return PrinterList::collect(m_systemPrinters->names(), *settings);
}

QString TDataModuleGlobal::GetPrinters() const { return PrinterList::format(Printers()); }

QString TDataModuleGlobal::ActivePrinterName() const
{
    QMutexLocker lock(&m_mutex);
    // This takes the same mutex DoPrint holds while it changes m_activePrinter.
    return m_activePrinter ? m_activePrinter->name : m_systemPrinters->defaultName();
}

// The printer is chosen in this order: a name found in the list, which also becomes active; then
// the printer an earlier call made active; then the system default; otherwise an Exception. The
// caller must hold m_mutex.
PrinterEntry TDataModuleGlobal::ChoosePrinter(const QList<PrinterEntry> &printers, const QString &name)
{
    if (const PrinterEntry *named = PrinterList::find(printers, name)) {
        m_activePrinter = *named;
        return *named;
    }
    if (m_activePrinter) {
        qCInfo(lcPrinting) << "impressora" << name << "não está na lista; etiqueta vai para a ativa"
                           << m_activePrinter->name;
        return *m_activePrinter;
    }
    const QString defaultName = m_systemPrinters->defaultName();
    // The two messages tell apart a terminal with no printers at all from one where only the named
    // printer is missing.
    if (defaultName.isEmpty()) {
        if (printers.isEmpty())
            throw Exception(QStringLiteral("Nenhuma impressora instalada neste terminal."));
        throw Exception(QStringLiteral("A impressora \"%1\" não existe neste terminal e não há impressora "
                                       "padrão no sistema. Selecione uma impressora.")
                            .arg(name));
    }
    qCInfo(lcPrinting) << "impressora" << name << "não está na lista; etiqueta vai para a padrão" << defaultName;
    // The default printer is not stored as active, so each later unknown name asks the system for
    // its default again.
    return PrinterEntry{defaultName, PrinterEntry::Kind::System, {}, 0, {}};
}

void TDataModuleGlobal::DoPrint(const QString &Impressora, const QString &ArquivoZPL)
{
    // The notice is created before the lock, so it also shows while this thread waits for another
    // thread's label.
    const WaitNotice::Scope waiting;
    // The lock is held through the send, so labels go out one at a time and the active printer
    // stays consistent.
    QMutexLocker lock(&m_mutex);
    const PrinterEntry printer = ChoosePrinter(Printers(), Impressora);

    const EncodedLabel label = LabelEncoding::encode(ArquivoZPL);
    if (!label.unmappable.isEmpty()) {
        qCWarning(lcPrinting).noquote() << QStringLiteral("etiqueta para \"%1\": %2 caractere(s) sem "
                                                          "representação na página de código da etiqueta enviado(s) "
                                                          "como \"?\": %3")
                                               .arg(printer.name)
                                               .arg(label.unmappable.size())
                                               .arg(codePointList(label.unmappable));
    }
    // Unmappable characters do not stop the print; they go out as "?".
    Send(printer, label.bytes);
}

void TDataModuleGlobal::Send(const PrinterEntry &printer, const QByteArray &bytes)
{
    try {
        SendRaw(printer, bytes);
    } catch (const Exception &error) {
        qCWarning(lcPrinting).noquote() << QStringLiteral("etiqueta de %1 byte(s) para \"%2\" falhou: %3")
                                               .arg(bytes.size())
                                               .arg(printer.name, error.Message());
        // The same Exception is rethrown after it is logged, so the caller still sees the message.
        throw;
    }
    qCInfo(lcPrinting).noquote()
        << QStringLiteral("etiqueta de %1 byte(s) enviada para \"%2\"").arg(bytes.size()).arg(printer.name);
}

void TDataModuleGlobal::SendRaw(const PrinterEntry &printer, const QByteArray &bytes)
{
    if (printer.kind == PrinterEntry::Kind::System) {
        m_systemPrinters->printRaw(printer.name, bytes, kJobTitle);
        return;
    }
    // A network entry whose address could not be parsed carries the parse error. That error is
    // reported with the settings group and file path, and nothing is sent.
    if (!printer.addressError.isEmpty()) {
        throw Exception(
            QStringLiteral("Endereço inválido para a impressora \"%1\" nas configurações "
                           "([%2] em %3): %4.")
                .arg(printer.name, PrinterList::kSettingsGroup, TerminalSettings::filePath(), printer.addressError));
    }
    NetworkPrinter::send(printer, bytes);
}
