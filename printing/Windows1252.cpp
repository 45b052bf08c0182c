/*
 * Converts between Unicode text and Windows-1252 bytes, with one 32-entry table for bytes
 * 0x80..0x9F shared by both directions; every other byte matches its code point.
 */
#include "printing/Windows1252.h"

#include <QStringDecoder>

namespace {
// Code points of bytes 0x80..0x9F; the undefined ones map to the C1 control of the same value,
// as Windows does.
constexpr char16_t kHighTable[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

int byteFor(char32_t codePoint)
{
    // ASCII and 0xA0..0xFF have the same number in both; anything else is looked up in the table,
    // giving -1 when absent.
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF))
        return int(codePoint);
    for (int i = 0; i < 32; ++i) {
        if (kHighTable[i] == codePoint)
            return 0x80 + i;
    }
    return -1;
}
} // namespace

namespace Windows1252 {

Encoded encode(QStringView text)
{
    Encoded result;
    result.bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t codePoint = text[i].unicode();
        // A valid surrogate pair is combined into one code point, so it yields one "?"; a lone
        // surrogate is looked up as it stands.
        if (QChar::isHighSurrogate(codePoint) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        const int byte = byteFor(codePoint);
        if (byte < 0) {
            result.bytes.append('?');
            result.unmappable.append(codePoint);
        } else {
            result.bytes.append(char(byte));
        }
    }
    return result;
}

QString decode(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = uchar(c);
        // Bytes outside 0x80..0x9F become the character of the same value.
        text.append(byte >= 0x80 && byte < 0xA0 ? QChar(kHighTable[byte - 0x80]) : QChar(byte));
    }
    return text;
}

} // namespace Windows1252
