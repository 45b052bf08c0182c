#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The operating system's printers: their names in the system's order, the default one, and a
// raw job (the bytes go to the printer untouched, no page description).
class SystemPrinters
{
public:
    virtual ~SystemPrinters() = default;

    virtual QStringList names() const = 0;
    virtual QString defaultName() const = 0; // empty when the system has none
    // Raises Exception with the spooler's reason when the job is not accepted.
    virtual void printRaw(const QString &printer, const QByteArray &data, const QString &jobTitle) = 0;
};

// Names and default from Qt's printer information (CUPS on Linux, the spooler on Windows);
// jobs as raw CUPS jobs through libcups.
class PlatformPrinters : public SystemPrinters
{
public:
    QStringList names() const override;
    QString defaultName() const override;
    void printRaw(const QString &printer, const QByteArray &data, const QString &jobTitle) override;
};
