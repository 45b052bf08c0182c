/*
 * Turns a setting's text into the value in force for a Range, with a message whenever it replaces
 * or clamps the text, and converts seconds to whole milliseconds.
 */
#include "server/ConnectionLimits.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace {
// Example: 0.5 prints as "0.5" and 300 as "300".
QString number(double value) { return QString::number(value, 'g', 10); }
} // namespace

ConnectionLimits::Value ConnectionLimits::read(const QString &text, const Range &range)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {range.fallback, QString()};
    bool ok = false;
    const double value = QLocale::c().toDouble(trimmed, &ok);
    const QString unit = QLatin1String(range.unit);
    // Example: "abc", "0", "-5" and "nan" all give the fallback with a message.
    if (!ok || std::isnan(value) || value <= 0)
        return {range.fallback,
                QStringLiteral("%1=%2 não é um número positivo: usado %3 %4")
                    .arg(QLatin1String(range.name), trimmed, number(range.fallback), unit)};
    // Example: servidor/timeout_s=2000 is clamped to 900, and a message is returned.
    const double kept = std::clamp(value, range.minimum, range.maximum);
    if (kept == value)
        return {value, QString()};
    return {
        kept,
        QStringLiteral("%1=%2 fora da faixa de %3 a %4 %5: usado %6 %5")
            .arg(QLatin1String(range.name), trimmed, number(range.minimum), number(range.maximum), unit, number(kept))};
}

// read keeps a time-out at 1 s or more, so the result here is at least 1000 ms; 1.5 gives 1500.
int ConnectionLimits::milliseconds(const Value &seconds) { return int(std::lround(seconds.value * 1000)); }
