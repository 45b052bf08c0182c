/*
 * Turns ZPL label text into the bytes a printer receives, changing code page wherever the label's
 * own ^CI command selects a supported table, and reads ZPL files back from disk. encode finds each
 * ^CI, and append converts the run of text before it in the code page in force. Each run ends with
 * the command itself, so the next run starts in the new code page. terminalCodePage supplies the
 * starting code page from the terminal's settings, and codePageNamed and name convert between that
 * setting's text and LabelCodePage.
 */
#include "printing/LabelEncoding.h"

#include "platform/data/TerminalSettings.h"
#include "printing/CodePages.h"
#include "printing/PrintingLog.h"

#include <QStringDecoder>

namespace LabelEncoding {
namespace {
// The code page ^CI<n> selects; nullopt for the multi-byte and other tables this terminal
// never sends (the code page in force is kept).
std::optional<LabelCodePage> selectedBy(int table)
{
    if (table >= 0 && table <= 13)
        return LabelCodePage::Cp850;
    if (table == 27)
        return LabelCodePage::Windows1252;
    if (table == 28)
        return LabelCodePage::Utf8;
    return std::nullopt;
}

// Characters the code page cannot carry are collected in label.unmappable, in text order across
// runs; the UTF-8 branch records none.
void append(EncodedLabel &label, QStringView part, LabelCodePage codePage)
{
    if (codePage == LabelCodePage::Utf8) {
        label.bytes += part.toUtf8();
        return;
    }
    const CodePages::Encoded encoded =
        codePage == LabelCodePage::Cp850 ? CodePages::encode850(part) : CodePages::encodeWindows1252(part);
    label.bytes += encoded.bytes;
    label.unmappable += encoded.unmappable;
}
} // namespace

std::optional<LabelCodePage> codePageNamed(const QString &text)
{
    // Spaces around the name, case, hyphens and underscores are ignored: " Windows-1252" and
    // "CP_1252" both become the keys "windows1252" and "cp1252", and "UTF-8" becomes "utf8".
    const QString key = text.trimmed().toLower().remove(QLatin1Char('-')).remove(QLatin1Char('_'));
    if (key == QLatin1String("windows1252") || key == QLatin1String("cp1252") || key == QLatin1String("1252"))
        return LabelCodePage::Windows1252;
    if (key == QLatin1String("850") || key == QLatin1String("cp850") || key == QLatin1String("ibm850"))
        return LabelCodePage::Cp850;
    if (key == QLatin1String("utf8"))
        return LabelCodePage::Utf8;
    return std::nullopt;
}

QString name(LabelCodePage codePage)
{
    switch (codePage) {
    case LabelCodePage::Cp850: return QStringLiteral("850");
    case LabelCodePage::Utf8: return QStringLiteral("utf-8");
    case LabelCodePage::Windows1252: break;
    }
    return QStringLiteral("windows-1252");
}

LabelCodePage terminalCodePage()
{
    const QString setting = TerminalSettings::open()->value(QStringLiteral("impressao/codificacao")).toString();
    // An absent or blank setting means the default without a warning; only a non-blank unknown
    // name is logged.
    if (setting.trimmed().isEmpty())
        return LabelCodePage::Windows1252;
    if (const auto codePage = codePageNamed(setting))
        return *codePage;
    qCWarning(lcPrinting).noquote() << QStringLiteral("[impressao] codificacao=%1 desconhecida nas configurações; "
                                                      "etiquetas sem ^CI vão em windows-1252")
                                           .arg(setting);
    return LabelCodePage::Windows1252;
}

EncodedLabel encode(QStringView zpl, LabelCodePage initial)
{
    EncodedLabel label;
    label.bytes.reserve(zpl.size());
    LabelCodePage codePage = initial;
    static const QString command = QStringLiteral("^CI");
    qsizetype from = 0;
    // Each search resumes one past the last match, so every "^CI" is examined, including ones that
    // select nothing; the match is case-sensitive.
    for (qsizetype at = zpl.indexOf(command); at >= 0; at = zpl.indexOf(command, at + 1)) {
        qsizetype end = at + command.size();
        int table = 0;
        int digits = 0;
        while (end < zpl.size() && zpl[end].isDigit() && digits < 3) {
            table = table * 10 + zpl[end].digitValue();
            ++end;
            ++digits;
        }
        // "^CI" without a number selects table 0; a fourth digit makes it no table at all.
        if (end < zpl.size() && zpl[end].isDigit())
            continue;
        // Tables other than 0..13, 27 and 28, such as ^CI14, leave the code page in force
        // unchanged and their text stays in the current run.
        const std::optional<LabelCodePage> selected = selectedBy(digits ? table : 0);
        if (!selected)
            continue;
        // Example: "^XA^FDé^CI28^FDé^XZ" with Cp850 first sends "^XA^FDé^CI28" in 850, and the
        // rest from the second ^FD goes in UTF-8 at the final append.
        append(label, zpl.mid(from, end - from), codePage); // the command itself is ASCII
        from = end;
        codePage = *selected;
    }
    append(label, zpl.mid(from), codePage);
    return label;
}

EncodedLabel encode(QStringView zpl) { return encode(zpl, terminalCodePage()); }

QString decodeFile(const QByteArray &contents)
{
    // Decoding the whole file in one stateless pass lets hasError report any invalid sequence
    // anywhere in it, which sends the bytes to the Windows-1252 reading instead.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(contents);
    if (!utf8.hasError())
        return text;
    return CodePages::decodeWindows1252(contents);
}

} // namespace LabelEncoding
