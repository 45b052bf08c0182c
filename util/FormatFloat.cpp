#include "util/FormatFloat.h"

#include "util/Format.h"

#include <QLatin1Char>
#include <QVarLengthArray>
#include <algorithm>
#include <charconv>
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

// A list formats one column row after row with one pattern: the shape of the
// last pattern is kept per thread.
const PatternShape &shapeOfCached(const QString &pattern)
{
    thread_local QString lastPattern;
    thread_local PatternShape lastShape;
    if (pattern != lastPattern) {
        lastShape = shapeOf(pattern);
        lastPattern = pattern;
    }
    return lastShape;
}

struct Separators
{
    QString group;
    QString decimal;
};

// The terminal locale's separators, looked up again only when the locale changes.
const Separators &separatorsOfTerminal()
{
    thread_local QLocale lastLocale(QLocale::C);
    thread_local Separators separators{lastLocale.groupSeparator(), lastLocale.decimalPoint()};
    const QLocale locale = LocaleTerminal();
    if (locale != lastLocale) {
        separators = {locale.groupSeparator(), locale.decimalPoint()};
        lastLocale = locale;
    }
    return separators;
}

using DigitBuffer = QVarLengthArray<char, 64>;

constexpr int kSignificantDigits = 15;

// The 15 significant decimal digits of |value| (value finite), rounded half away
// from zero on the exact binary value, and the decimal exponent of the first one.
void significantDigits(double value, DigitBuffer &digits, int &exponent)
{
    char text[40];
    // The shortest digits that read back as the value, when they are no more than 15,
    // are its 15-digit rounding: the value lies nearer to them than half a unit of the
    // 15th digit.
    {
        const auto [end, error] =
            std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::scientific);
        Q_ASSERT(error == std::errc());
        const char *e = std::find(text, end, 'e');
        const qsizetype count = e - text > 1 ? e - text - 1 : 1; // "d" or "d.ddd"
        if (count <= kSignificantDigits) {
            std::from_chars(e[1] == '+' ? e + 2 : e + 1, end, exponent);
            digits.clear();
            digits.append(text[0]);
            if (count > 1)
                digits.append(text + 2, count - 1);
            digits.resize(kSignificantDigits, '0');
            return;
        }
    }
    // Two more digits than needed tell which way the 15th rounds, except when they
    // read exactly "50": then the value may lie on the half, and Qt's converter,
    // which rounds a true half up, decides.
    const auto [end, error] = std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::scientific,
                                            kSignificantDigits + 1);
    Q_ASSERT(error == std::errc());
    // text is "d.dddddddddddddddde±xx"
    const char *e = std::find(text, end, 'e');
    std::from_chars(e[1] == '+' ? e + 2 : e + 1, end, exponent);
    digits.clear();
    digits.append(text[0]);
    digits.append(text + 2, kSignificantDigits + 1);
    if (digits[kSignificantDigits] == '5' && digits[kSignificantDigits + 1] == '0') {
        const QString scientific = QString::number(std::fabs(value), 'e', kSignificantDigits - 1);
        const int ePosition = scientific.indexOf(QLatin1Char('e'));
        digits.clear();
        for (QChar c : QStringView(scientific).left(ePosition)) {
            if (c != QLatin1Char('.'))
                digits.append(char(c.unicode()));
        }
        exponent = QStringView(scientific).mid(ePosition + 1).toInt();
        return;
    }
    const bool roundUp = digits[kSignificantDigits] >= '5';
    digits.resize(kSignificantDigits);
    if (roundUp) {
        int i = kSignificantDigits - 1;
        while (i >= 0 && digits[i] == '9')
            digits[i--] = '0';
        if (i >= 0) {
            digits[i] = char(digits[i] + 1);
        } else {
            digits[0] = '1';
            ++exponent;
        }
    }
}

// Decimal digits of |value| rounded to `decimals` places: the integer digits
// (no leading zeros, possibly empty) and exactly `decimals` fraction digits.
void roundedDigits(double value, int decimals, DigitBuffer &integerDigits, DigitBuffer &fractionDigits)
{
    // 15 significant digits: the value as the operator thinks of it, so binary
    // noise (2.67499999...) does not decide the rounding.
    DigitBuffer digits; // digits[i] has weight 10^(exponent - i)
    int exponent = 0;
    significantDigits(value, digits, exponent);

    const int pointPosition = exponent + 1; // digits before the decimal point
    const int keep = pointPosition + decimals; // digits kept
    int integerCount = pointPosition;
    if (keep < 0) {
        digits.clear();
    } else if (keep < digits.size()) {
        const bool roundUp = digits[keep] >= '5';
        digits.resize(keep);
        if (roundUp) {
            int i = keep - 1;
            while (i >= 0 && digits[i] == '9')
                digits[i--] = '0';
            if (i >= 0) {
                digits[i] = char(digits[i] + 1);
            } else {
                digits.insert(digits.cbegin(), '1');
                ++integerCount; // the carry grew the number by a digit
            }
        }
    }
    // Align to a fixed point: leading zeros before a fraction, trailing zeros up to the decimals.
    DigitBuffer full;
    if (integerCount < 0)
        full.resize(-integerCount, '0');
    full.append(digits.constData(), digits.size());
    const int intDigits = std::max(integerCount, 0);
    if (full.size() < intDigits + decimals)
        full.resize(intDigits + decimals, '0');
    int firstSignificant = 0;
    while (firstSignificant < intDigits && full[firstSignificant] == '0')
        ++firstSignificant;
    integerDigits.clear();
    integerDigits.append(full.constData() + firstSignificant, intDigits - firstSignificant);
    fractionDigits.clear();
    fractionDigits.append(full.constData() + intDigits, decimals);
}

void appendLatin1(QVarLengthArray<QChar, 64> &out, const char *digits, qsizetype count)
{
    for (qsizetype i = 0; i < count; ++i)
        out.append(QLatin1Char(digits[i]));
}

void appendText(QVarLengthArray<QChar, 64> &out, const QString &text) { out.append(text.constData(), text.size()); }
} // namespace

QString FormatFloat(const QString &pattern, double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");

    const PatternShape &shape = shapeOfCached(pattern);
    DigitBuffer integerDigits;
    DigitBuffer fractionDigits;
    roundedDigits(value, shape.maxFractionDigits, integerDigits, fractionDigits);

    qsizetype fractionCount = fractionDigits.size();
    while (fractionCount > shape.minFractionDigits && fractionDigits[fractionCount - 1] == '0')
        --fractionCount;
    if (integerDigits.size() < shape.minIntegerDigits)
        integerDigits.insert(integerDigits.cbegin(), shape.minIntegerDigits - integerDigits.size(), '0');
    const auto isNonZero = [](char c) { return c != '0'; };
    const bool allZero = std::none_of(integerDigits.cbegin(), integerDigits.cend(), isNonZero) &&
        std::none_of(fractionDigits.cbegin(), fractionDigits.cbegin() + fractionCount, isNonZero);

    const Separators &separators = separatorsOfTerminal();
    QVarLengthArray<QChar, 64> text;
    if (value < 0 && !allZero)
        text.append(QLatin1Char('-'));
    const qsizetype integerCount = integerDigits.size();
    const qsizetype firstGroup = shape.grouping ? (integerCount - 1) % 3 + 1 : integerCount;
    appendLatin1(text, integerDigits.constData(), std::min(firstGroup, integerCount));
    for (qsizetype i = firstGroup; i < integerCount; i += 3) {
        appendText(text, separators.group);
        appendLatin1(text, integerDigits.constData() + i, 3);
    }
    if (fractionCount > 0) {
        appendText(text, separators.decimal);
        appendLatin1(text, fractionDigits.constData(), fractionCount);
    }
    if (integerCount == 0 && fractionCount == 0)
        text.append(QLatin1Char('0'));
    return QString(text.constData(), text.size());
}
