#pragma once

#include <QString>

// Number-to-text with the terminal's pattern syntax and the terminal's
// separators (LocaleTerminal(); Brazilian by default: decimal comma, thousands
// point): "#,##0.000" gives "1.234,500".
//
// Pattern: an integer part and, after the first '.', a fraction part. In the
// integer part a '0' is a required digit, '#' an optional one, and any ','
// turns on thousands grouping. In the fraction part each '0' is a required
// digit and each '#' an optional one (trailing zeros dropped). Values round
// half away from zero on their 15-significant-digit decimal form, so 2.675
// with two decimals gives "2,68".
QString FormatFloat(const QString &pattern, double value);
