#include "util/FormatFloat.h"

#include "util/Format.h"

#include <QLatin1Char>
#include <algorithm>
#include <cmath>

namespace {
struct PatternShape
{
    bool grouping = false;
    int minIntegerDigits = 0;
    int minFractionDigits = 0;
    int maxFractionDigits = 0;
};

PatternShape shapeOf(const QString &pattern)
{
    PatternShape shape;
    const int point = pattern.indexOf(QLatin1Char('.'));
    const QStringView integerPart = point < 0 ? QStringView(pattern) : QStringView(pattern).left(point);
    const QStringView fractionPart = point < 0 ? QStringView() : QStringView(pattern).mid(point + 1);
    for (QChar c : integerPart) {
        if (c == QLatin1Char(','))
            shape.grouping = true;
        else if (c == QLatin1Char('0'))
            ++shape.minIntegerDigits;
    }
    for (QChar c : fractionPart) {
        if (c == QLatin1Char('0')) {
            ++shape.minFractionDigits;
            ++shape.maxFractionDigits;
        } else if (c == QLatin1Char('#')) {
            ++shape.maxFractionDigits;
        }
    }
    return shape;
}

// Decimal digits of |value| rounded to `decimals` places: the integer digits
// (no leading zeros, possibly empty) and exactly `decimals` fraction digits.
void roundedDigits(double value, int decimals, QString &integerDigits, QString &fractionDigits)
{
    // 15 significant digits: the value as the operator thinks of it, so binary
    // noise (2.67499999...) does not decide the rounding.
    const QString scientific = QString::number(std::fabs(value), 'e', 14);
    const int e = scientific.indexOf(QLatin1Char('e'));
    QString mantissa = scientific.left(e);
    mantissa.remove(QLatin1Char('.'));
    const int exponent = scientific.mid(e + 1).toInt();

    // digits[i] has weight 10^(exponent - i)
    QByteArray digits = mantissa.toLatin1();
    const int pointPosition = exponent + 1;     // digits before the decimal point
    const int keep = pointPosition + decimals; // digits kept
    if (keep < 0) {
        digits.clear();
    } else if (keep < digits.size()) {
        const bool roundUp = digits[keep] >= '5';
        digits.truncate(keep);
        if (roundUp) {
            int i = keep - 1;
            while (i >= 0 && digits[i] == '9')
                digits[i--] = '0';
            if (i >= 0)
                digits[i] = char(digits[i] + 1);
            else
                digits.prepend('1');
        }
    }
    // Align to a fixed point: pad to keep digits (the carry may have added one).
    const int shift = digits.size() - std::max(keep, 0); // 1 when the carry grew the number
    const int integerCount = pointPosition + shift;
    QByteArray full = digits;
    if (integerCount < 0)
        full.prepend(QByteArray(-integerCount, '0'));
    const int intDigits = std::max(integerCount, 0);
    while (full.size() < intDigits + decimals)
        full.append('0');
    integerDigits = QString::fromLatin1(full.left(intDigits));
    fractionDigits = QString::fromLatin1(full.mid(intDigits, decimals));
    while (integerDigits.startsWith(QLatin1Char('0')))
        integerDigits.remove(0, 1);
}
} // namespace

QString FormatFloat(const QString &pattern, double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");

    const PatternShape shape = shapeOf(pattern);
    QString integerDigits;
    QString fractionDigits;
    roundedDigits(value, shape.maxFractionDigits, integerDigits, fractionDigits);

    while (fractionDigits.size() > shape.minFractionDigits && fractionDigits.endsWith(QLatin1Char('0')))
        fractionDigits.chop(1);
    while (integerDigits.size() < shape.minIntegerDigits)
        integerDigits.prepend(QLatin1Char('0'));

    const QLocale locale = LocaleTerminal();
    if (shape.grouping) {
        const QString separator = locale.groupSeparator();
        for (qsizetype i = integerDigits.size() - 3; i > 0; i -= 3)
            integerDigits.insert(i, separator);
    }
    QString text = integerDigits;
    if (!fractionDigits.isEmpty())
        text += locale.decimalPoint() + fractionDigits;
    if (text.isEmpty())
        text = QStringLiteral("0");
    const bool allZero = std::none_of(text.cbegin(), text.cend(),
                                      [](QChar c) { return c >= QLatin1Char('1') && c <= QLatin1Char('9'); });
    if (value < 0 && !allZero)
        text.prepend(QLatin1Char('-'));
    return text;
}
