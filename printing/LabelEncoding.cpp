#include "printing/LabelEncoding.h"

#include "printing/Windows1252.h"

#include <QStringDecoder>

namespace LabelEncoding {

bool selectsUtf8(QStringView zpl)
{
    // ^CI28 exactly: ^CI2 and ^CI280 are other (or no) code pages; "^CI28," carries remappings.
    static const QString command = QStringLiteral("^CI28");
    for (qsizetype at = zpl.indexOf(command); at >= 0; at = zpl.indexOf(command, at + 1)) {
        const qsizetype next = at + command.size();
        if (next >= zpl.size() || !zpl[next].isDigit())
            return true;
    }
    return false;
}

EncodedLabel encode(QStringView zpl)
{
    EncodedLabel label;
    if (selectsUtf8(zpl)) {
        label.charset = EncodedLabel::Charset::Utf8;
        label.bytes = zpl.toUtf8();
        return label;
    }
    Windows1252::Encoded encoded = Windows1252::encode(zpl);
    label.bytes = std::move(encoded.bytes);
    label.unmappable = std::move(encoded.unmappable);
    return label;
}

QString decodeFile(const QByteArray &contents)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(contents);
    if (!utf8.hasError())
        return text;
    return Windows1252::decode(contents);
}

} // namespace LabelEncoding
