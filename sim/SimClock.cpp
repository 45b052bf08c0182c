#include "sim/SimClock.h"

#include "sim/SimError.h"
#include "sim/SimOptions.h"

namespace {
const SimFlag dateFlag("--date", "DD/MM/AAAA", "", "data fixa do servidor (padrão: a data do sistema)");
} // namespace

QDateTime SimClock::now()
{
    const QDateTime system = QDateTime::currentDateTime();
    const QString fixed = SimOptions::instance().value(QStringLiteral("--date"));
    if (fixed.isEmpty())
        return system;
    const QDate date = QDate::fromString(fixed, QStringLiteral("dd/MM/yyyy"));
    if (!date.isValid())
        throw SimError(QStringLiteral("data fixa inválida: %1").arg(fixed));
    return QDateTime(date, system.time());
}

QDate SimClock::today()
{
    return now().date();
}

QString SimClock::isoToday()
{
    return today().toString(Qt::ISODate);
}
