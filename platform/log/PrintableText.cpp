#include "platform/log/PrintableText.h"

namespace {
bool isPlainAscii(QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F; }

// Characters shown escaped besides the controls: the ones that break or reorder a line, or
// take no room on screen (zero-width characters, direction marks, tag characters).
bool isInvisible(char32_t c)
{
    if (c == 0x2028 || c == 0x2029)
        return true;
    return QChar::category(c) == QChar::Other_Format;
}

bool needsEscaping(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || isInvisible(c); }

void appendEscaped(QString &out, char32_t c)
{
    switch (c) {
    case '\n': out += QLatin1String("\\n"); return;
    case '\r': out += QLatin1String("\\r"); return;
    case '\t': out += QLatin1String("\\t"); return;
    case 0x1B: out += QLatin1String("\\e"); return;
    default: break;
    }
    if (c <= 0xFF)
        out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
    else
        out += QStringLiteral("\\u{%1}").arg(uint(c), 4, 16, QLatin1Char('0'));
}
} // namespace

namespace {
// The code point at `i` and how many UTF-16 units it takes.
char32_t codePointAt(const QString &text, qsizetype i, qsizetype &units)
{
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        units = 2;
        return QChar::surrogateToUcs4(c, text[i + 1]);
    }
    units = 1;
    return c.unicode();
}

// Position of the first character to escape, or the text's size.
qsizetype firstToEscape(const QString &text)
{
    qsizetype units = 1;
    for (qsizetype i = 0; i < text.size(); i += units) {
        units = 1;
        if (isPlainAscii(text[i]))
            continue;
        if (needsEscaping(codePointAt(text, i, units)))
            return i;
    }
    return text.size();
}
} // namespace

QString PrintableText::escaped(const QString &text)
{
    // Most texts hold nothing to escape: they are returned as they are, without a copy.
    const qsizetype first = firstToEscape(text);
    if (first == text.size())
        return text;

    QString out = text.first(first);
    out.reserve(text.size() + 16);
    qsizetype units = 1;
    for (qsizetype i = first; i < text.size(); i += units) {
        const char32_t code = codePointAt(text, i, units);
        if (needsEscaping(code))
            appendEscaped(out, code);
        else
            out += QStringView(text).sliced(i, units);
    }
    return out;
}

QString PrintableText::escaped(const QString &text, qsizetype maxCharacters)
{
    if (text.size() <= maxCharacters)
        return escaped(text);
    qsizetype kept = maxCharacters;
    if (kept > 0 && text[kept - 1].isHighSurrogate())
        --kept; // a character is never cut in half
    return escaped(text.first(kept)) + QStringLiteral("… (%1 caracteres omitidos)").arg(text.size() - kept);
}
