// The platform's administration method and the general date services of TTalvessa.

#include "sim/SimClock.h"
#include "sim/SimMethod.h"

namespace {

const SimMethod platformName("DSAdmin.GetPlatformName", 0,
                             [](SimCall &) { return QJsonArray{QStringLiteral("win32")}; });

const SimMethod getDate("TTalvessa.GetDate", 0,
                        [](SimCall &) { return QJsonArray{SimClock::now().toString(QStringLiteral("dd/MM/yyyy"))}; });

const SimMethod getTimeStamp("TTalvessa.GetTimeStamp", 0, [](SimCall &) {
    return QJsonArray{SimClock::now().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))};
});
} // namespace
