/*
 * Keeps a registry of device types, each added by its own constructor when a static SimDeviceType
 * is built. It also keeps a lock-guarded table of the devices now running, with their ports. all()
 * hands out the types by order; started devices are recorded through setRunningSimDevice and
 * looked up by key.
 */
#include "sim/SimDevice.h"

#include <QMap>

#include <algorithm>
#include <mutex>

namespace {
QList<const SimDeviceType *> &deviceRegistry()
{
    // A function-local static is built on first call, so registrations from static objects in
    // other files do not depend on their initialization order.
    static QList<const SimDeviceType *> devices;
    return devices;
}

// Guards both maps, which setRunningSimDevice keeps in step.
std::mutex g_runningMutex;
QMap<QString, SimDevice *> g_running;
QMap<QString, int> g_runningPorts;
} // namespace

SimDeviceType::SimDeviceType(const char *key, int order, Factory factory)
    : key(key), order(order), factory(std::move(factory))
{
    deviceRegistry() << this;
}

QList<const SimDeviceType *> SimDeviceType::all()
{
    QList<const SimDeviceType *> result = deviceRegistry();
    // stable_sort keeps registration order among types with equal order and leaves the registry
    // itself untouched.
    std::stable_sort(result.begin(), result.end(),
                     [](const SimDeviceType *a, const SimDeviceType *b) { return a->order < b->order; });
    return result;
}

SimDevice *runningSimDevice(const QString &key)
{
    std::lock_guard<std::mutex> lock(g_runningMutex);
    return g_running.value(key, nullptr);
}

int runningSimDevicePort(const QString &key)
{
    std::lock_guard<std::mutex> lock(g_runningMutex);
    return g_runningPorts.value(key, 0);
}

void setRunningSimDevice(const QString &key, SimDevice *device, int port)
{
    std::lock_guard<std::mutex> lock(g_runningMutex);
    // A null device removes both entries, so lookups give nullptr and port 0 again.
    if (device) {
        g_running.insert(key, device);
        g_runningPorts.insert(key, port);
    } else {
        g_running.remove(key);
        g_runningPorts.remove(key);
    }
}
