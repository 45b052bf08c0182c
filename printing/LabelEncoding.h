#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The code page a ZPL printer reads label text in.
enum class LabelCodePage { Cp850, Windows1252, Utf8 };

// The bytes of a ZPL label as the printer must receive them. Each part of the label travels in
// the code page the printer reads there: the one the label selects with ^CI from that point on
// (^CI0 to ^CI13: code page 850, ^CI27: Windows-1252, ^CI28: UTF-8), and before any ^CI the one
// the terminal's printers are set up for.
struct EncodedLabel
{
    QByteArray bytes;
    QList<char32_t> unmappable; // characters sent as "?" (no byte in the code page in force)
};

namespace LabelEncoding {

// The code page for a label that selects none: `[impressao] codificacao=` of the terminal's
// settings ("windows-1252", the default, what the plant's printers are set up for; "850", a
// printer at its factory setting; "utf-8"). An unknown name is logged and the default kept.
LabelCodePage terminalCodePage();
std::optional<LabelCodePage> codePageNamed(const QString &name);
QString name(LabelCodePage codePage);

EncodedLabel encode(QStringView zpl, LabelCodePage initial);
EncodedLabel encode(QStringView zpl); // with the terminal's code page

// A ZPL file read from disk: UTF-8 when it is valid UTF-8, else Windows-1252.
QString decodeFile(const QByteArray &contents);

} // namespace LabelEncoding
