#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

// Device profiles known to the layout chooser, with the handheld model "MC3200"
// registered at start and removed at shut-down.
struct TDeviceProfile
{
    QString id;
    QString deviceClass;
    QString platform;
    QSize minPhysicalScreen;
    QSize minLogicalScreen;
    QSize maxPhysicalScreen;
    QSize maxLogicalScreen;
    int pixelsPerInch = 0;
    bool exclusive = false;
};

class TDeviceList
{
public:
    static void Add(const TDeviceProfile &profile);
    static void Remove(const QString &id);
    static const TDeviceProfile *Find(const QString &id);
};

TDeviceProfile ZebraMC3200Profile();
void RegisterZebraMC3200();
void UnregisterZebraMC3200();
