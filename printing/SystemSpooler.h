#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// What the printing module (Qt's print support and CUPS, loaded on first use) offers the
// program: the system's printers and raw jobs. Nothing is thrown across the module's edge: a
// refused job comes back as its reason.
class SystemSpooler
{
public:
    virtual ~SystemSpooler() = default;

    virtual QStringList names() const = 0;
    virtual QString defaultName() const = 0;
    // Empty when the spooler accepted the job; otherwise why it did not.
    virtual QString printRaw(const QString &printer, const QByteArray &data, const QString &jobTitle) = 0;
};

// The module's one entry point, a C function returning a new spooler the caller owns.
using CreateSystemSpooler = SystemSpooler *(*)();
inline constexpr const char *kCreateSystemSpoolerEntry = "tp_create_system_spooler";
// The module's file name; it lives in the program's private library folder.
inline constexpr const char *kSystemSpoolerModule = "terminal-producao-impressao.so";
