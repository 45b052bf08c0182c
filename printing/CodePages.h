#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The single-byte code pages a ZPL printer reads label text in. Qt has converters for neither.
// - Windows-1252: what a text-only Windows printer driver uses for Brazilian Portuguese, and
//   what a printer told so with ^CI27 reads (Latin-1 differs from it in 0x80..0x9F).
// - Code page 850: what a ZPL printer reads at its factory setting, and with ^CI0 to ^CI13.
namespace CodePages {

struct Encoded
{
    QByteArray bytes;
    QList<char32_t> unmappable; // code points written as "?", in text order
};

// Characters the code page cannot carry become "?" (one per code point, surrogate pairs included).
Encoded encodeWindows1252(QStringView text);
Encoded encode850(QStringView text);

// Every byte has a meaning: the five bytes Windows-1252 leaves undefined map to U+0081 and the like.
QString decodeWindows1252(const QByteArray &bytes);

} // namespace CodePages
