#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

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

// The system's printers through the printing module (Qt's print support and CUPS), loaded the
// first time a printer is listed or a label goes to the spooler: those libraries are a good part
// of what a start-up loads, and many terminals print only to network printers. Without the module
// there are no system printers (the reason is logged) and a system job is refused with it.
class PlatformPrinters : public SystemPrinters
{
public:
    PlatformPrinters();
    ~PlatformPrinters() override;

    QStringList names() const override;
    QString defaultName() const override;
    void printRaw(const QString &printer, const QByteArray &data, const QString &jobTitle) override;

private:
    class SystemSpooler *Spooler() const;

    struct Module;
    std::unique_ptr<Module> m_module;
};
