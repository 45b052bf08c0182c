/*
 * Keeps one process-wide list of device profiles, looked up by id, and adds or removes the
 * "MC3200" profile in it. Add replaces any profile with the same id, so each id appears at most
 * once.
 */
#include "app/ZebraMC3200.h"

#include <algorithm>

namespace {
// A function-local static, built on first use, so Add, Remove and Find all share one list.
QList<TDeviceProfile> &devices()
{
    static QList<TDeviceProfile> list;
    return list;
}

} // namespace

void TDeviceList::Add(const TDeviceProfile &profile)
{
    // Removing first makes a second Add of the same id a replacement, not a duplicate.
    Remove(profile.id);
    devices().append(profile);
}

void TDeviceList::Remove(const QString &id)
{
    devices().removeIf([&](const TDeviceProfile &p) { return p.id == id; });
}

const TDeviceProfile *TDeviceList::Find(const QString &id)
{
    const auto &list = devices();
    auto it = std::find_if(list.begin(), list.end(), [&](const TDeviceProfile &p) { return p.id == id; });
    // The pointer points into the list, so a later Add or Remove may leave it dangling.
    return it == list.end() ? nullptr : &*it;
}

TDeviceProfile ZebraMC3200Profile()
{
    // Values fill TDeviceProfile's fields in declaration order.
    return {QStringLiteral("MC3200"),
            QStringLiteral("Tablet"),
            QStringLiteral("Android"),
            QSize(321, 320),
            QSize(160, 160),
            QSize(428, 426),
            QSize(214, 213),
            150,
            false};
}

void RegisterZebraMC3200() { TDeviceList::Add(ZebraMC3200Profile()); }

void UnregisterZebraMC3200() { TDeviceList::Remove(QStringLiteral("MC3200")); }
