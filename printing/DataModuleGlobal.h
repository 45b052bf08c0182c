#pragma once

#include "printing/PrinterList.h"

#include <QMutex>
#include <QObject>
#include <memory>
#include <optional>

class SystemPrinters;

// Label printing for the whole process. DoPrint hands a ZPL label to a printer as raw bytes;
// GetPrinters lists the printers the terminal can choose from.
//
// The active printer is process-wide: DoPrint makes the printer it names active when the list
// has it, and otherwise prints on the printer made active by an earlier DoPrint, or on the
// system's default printer.
class TDataModuleGlobal : public QObject
{
    Q_OBJECT
public:
    explicit TDataModuleGlobal(QObject *parent = nullptr);
    // Tests hand in their own system printers.
    explicit TDataModuleGlobal(std::unique_ptr<SystemPrinters> systemPrinters, QObject *parent = nullptr);
    ~TDataModuleGlobal() override;

    // Raises Exception with a clear Portuguese message when the label cannot be printed.
    // Labels are printed one at a time, whatever thread calls.
    void DoPrint(const QString &Impressora, const QString &ArquivoZPL);
    // Every printer name followed by CR LF, in list order; empty when there is no printer.
    QString GetPrinters() const;

    QList<PrinterEntry> Printers() const;
    // Name of the printer the next label without a known name goes to; empty when none.
    QString ActivePrinterName() const;

private:
    PrinterEntry ChoosePrinter(const QList<PrinterEntry> &printers, const QString &name);
    // Sends the label and logs printer, size and outcome.
    void Send(const PrinterEntry &printer, const QByteArray &bytes);
    void SendRaw(const PrinterEntry &printer, const QByteArray &bytes);

    std::unique_ptr<SystemPrinters> m_systemPrinters;
    std::optional<PrinterEntry> m_activePrinter;
    mutable QMutex m_mutex;
};

extern TDataModuleGlobal *DataModuleGlobal;
