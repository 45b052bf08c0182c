#include "sim/SimClock.h"

#include "sim/SimError.h"
#include "sim/SimOptions.h"

QDate SimClock::today()
{
    const QString fixed = SimOptions::instance().value(QStringLiteral("--date"));
    const QDate date = fixed.isEmpty() ? QDate::currentDate() : QDate::fromString(fixed, QStringLiteral("dd/MM/yyyy"));
    if (!date.isValid())
        throw SimError(QStringLiteral("data fixa inválida: %1").arg(fixed));
    return date;
}
