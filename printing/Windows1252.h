#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Windows code page 1252, the code page a text-only Windows printer driver uses for
// Brazilian Portuguese. Qt has no converter for it (Latin-1 differs in 0x80..0x9F).
namespace Windows1252 {

struct Encoded
{
    QByteArray bytes;
    QList<char32_t> unmappable; // code points written as "?", in text order
};

// Characters the code page cannot carry become "?" (one per code point, surrogate pairs included).
Encoded encode(QStringView text);

// Every byte has a meaning: the five bytes the code page leaves undefined map to U+0081 and the like.
QString decode(const QByteArray &bytes);

} // namespace Windows1252
