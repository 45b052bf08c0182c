/*
 * Reaches the system's printers through a spooler module loaded on the first call that needs it.
 * Spooler loads the module at most once per PlatformPrinters through the once_flag in Module,
 * keeping either the spooler or the load failure. names and defaultName answer empty without a
 * spooler; printRaw turns a missing spooler or a refused job into an Exception.
 */
#include "printing/SystemPrinters.h"

#include "platform/data/Exceptions.h"
#include "printing/PrintingLog.h"
#include "printing/SystemSpooler.h"

#include <mutex>

#ifdef Q_OS_UNIX
#include <dlfcn.h>
#else
#include <QLibrary>
#endif

struct PlatformPrinters::Module
{
    // Guards the single load; std::call_once also makes concurrent first calls wait until the load
    // finishes.
    std::once_flag loading;
    std::unique_ptr<SystemSpooler> spooler;
    // The loader's error text, kept so printRaw can quote it long after the load.
    QString failure;
};

// Module is built at construction, so m_module is never null and Spooler may dereference it.
PlatformPrinters::PlatformPrinters() : m_module(std::make_unique<Module>()) { }

PlatformPrinters::~PlatformPrinters() = default;

SystemSpooler *PlatformPrinters::Spooler() const
{
    std::call_once(m_module->loading, [this] {
        CreateSystemSpooler create = nullptr;
#ifdef Q_OS_UNIX
        // Looked up by name from this program, so its run path (the program's private library
        // folder, or the build tree's) finds it. The module stays loaded until the process ends.
        if (void *handle = ::dlopen(kSystemSpoolerModule, RTLD_NOW | RTLD_LOCAL))
            create = reinterpret_cast<CreateSystemSpooler>(::dlsym(handle, kCreateSystemSpoolerEntry));
        else
            m_module->failure = QString::fromLocal8Bit(::dlerror());
#else
        QLibrary library(QString::fromLatin1(kSystemSpoolerModule));
        create = reinterpret_cast<CreateSystemSpooler>(library.resolve(kCreateSystemSpoolerEntry));
        if (!create)
            m_module->failure = library.errorString();
#endif
        // From here on, the spooler returned by the entry point is owned by the unique_ptr.
        if (create)
            m_module->spooler.reset(create());
        else
            qCWarning(lcPrinting).noquote()
                << QStringLiteral("Impressoras do sistema indisponíveis: %1").arg(m_module->failure);
    });
    return m_module->spooler.get();
}

QStringList PlatformPrinters::names() const
{
    SystemSpooler *spooler = Spooler();
    return spooler ? spooler->names() : QStringList();
}

QString PlatformPrinters::defaultName() const
{
    SystemSpooler *spooler = Spooler();
    return spooler ? spooler->defaultName() : QString();
}

void PlatformPrinters::printRaw(const QString &printer, const QByteArray &data, const QString &jobTitle)
{
    SystemSpooler *spooler = Spooler();
    if (!spooler)
        throw Exception(QStringLiteral("A impressora do sistema \"%1\" não pode ser usada: o módulo de impressão "
                                       "não foi carregado (%2).")
                            .arg(printer, m_module->failure));
    if (const QString error = spooler->printRaw(printer, data, jobTitle); !error.isEmpty())
        throw Exception(error);
}
