#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The bytes of a ZPL label as the printer must receive them. A label that switches the
// printer to UTF-8 itself (^CI28) travels as UTF-8; any other travels as Windows-1252, what a
// printer at its default code page prints right for Portuguese text.
struct EncodedLabel
{
    enum class Charset { Utf8, Windows1252 };

    QByteArray bytes;
    Charset charset = Charset::Windows1252;
    QList<char32_t> unmappable; // characters sent as "?" (Windows-1252 only)
};

namespace LabelEncoding {

bool selectsUtf8(QStringView zpl);

EncodedLabel encode(QStringView zpl);

// A ZPL file read from disk: UTF-8 when it is valid UTF-8, else Windows-1252.
QString decodeFile(const QByteArray &contents);

} // namespace LabelEncoding
