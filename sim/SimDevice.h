#pragma once

#include "sim/SimOptions.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// An extra listener of the simulator (TCP scale, raw ZPL printer, ...). A file under
// sim/devices/ declares its flags with SimFlag and registers a factory:
//
//   static const SimFlag port("--printer-port", "N", "9100", "porta TCP da impressora ZPL (0 = livre)");
//   static const SimDeviceType printer("printer", 20, [] { return std::make_unique<ZplPrinter>(); });
//
// At start-up every registered device is created and started with the parsed options, in
// ascending `order`; start() binds on SimOptions "--bind", returns the port it listens on (the
// real one when port 0 was asked), -1 when its options leave it off, or throws
// std::runtime_error with a clear message. The ready line then reports "<key>=<readyValue>"
// (the port unless the device says otherwise) for each running device after "http=N". stop()
// is called once before exit, in reverse order, and must end the device's threads.
class SimDevice
{
public:
    virtual ~SimDevice() = default;
    virtual int start(const SimOptions &options) = 0;
    virtual void stop() = 0;
    virtual QString readyValue(int port) const { return QString::number(port); }
};

struct SimDeviceType
{
    using Factory = std::function<std::unique_ptr<SimDevice>()>;

    SimDeviceType(const char *key, int order, Factory factory);

    const char *key;
    int order;
    Factory factory;

    // Registered devices sorted by order.
    static QList<const SimDeviceType *> all();
};

// The running devices of this process, by key (e.g. a method that prints on the simulator's
// own printer finds it here). Filled by main; nullptr before start or for an unknown key.
SimDevice *runningSimDevice(const QString &key);
// The port a running device listens on (0 when it is not running).
int runningSimDevicePort(const QString &key);
void setRunningSimDevice(const QString &key, SimDevice *device, int port = 0);
