// The platform's administration method and the general date services of TTalvessa.

#include "sim/SimMethod.h"
#include "sim/SimOptions.h"

#include <QDateTime>

namespace {
const SimFlag dateFlag("--date", "DD/MM/AAAA", "", "data fixa do servidor (padrão: a data do sistema)");

// The server's current time, on the fixed date when one was given.
QDateTime serverNow()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QString fixed = SimOptions::instance().value(QStringLiteral("--date"));
    if (fixed.isEmpty())
        return now;
    const QDate date = QDate::fromString(fixed, QStringLiteral("dd/MM/yyyy"));
    if (!date.isValid())
        throw SimError(QStringLiteral("data fixa inválida: %1").arg(fixed));
    return QDateTime(date, now.time());
}

const SimMethod platformName("DSAdmin.GetPlatformName", [](SimCall &) {
    return QJsonArray{QStringLiteral("win32")};
});

const SimMethod getDate("TTalvessa.GetDate", [](SimCall &) {
    return QJsonArray{serverNow().toString(QStringLiteral("dd/MM/yyyy"))};
});

const SimMethod getTimeStamp("TTalvessa.GetTimeStamp", [](SimCall &) {
    return QJsonArray{serverNow().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))};
});
} // namespace
