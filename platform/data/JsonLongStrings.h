#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <vector>

// JSON text with its long Base64-like strings set aside before parsing. A dataset list arrives as
// one JSON answer around megabytes of Base64 (broken by "\r\n" escapes); building a JSON document
// of that string costs more than decoding it. split() copies the text, puts a short stand-in in
// place of every long string value (member names stay) made only of Base64 characters and the
// escapes \r, \n and \/, and keeps the string's value as bytes. Everything else, the structure
// included, is still parsed and checked by the JSON parser.
class JsonLongStrings
{
public:
    static constexpr qsizetype kMinLength = 4096;

    static JsonLongStrings split(const QByteArray &json, qsizetype minLength = kMinLength);

    // The JSON text to parse (the original text when nothing was set aside).
    const QByteArray &text() const { return m_text; }
    bool empty() const { return m_strings.empty(); }

    // The bytes of the string a stand-in names; nullptr when `value` is no stand-in.
    const QByteArray *find(const QString &value) const;
    // The value with every stand-in inside it replaced by its string.
    QJsonValue restore(const QJsonValue &value) const;

private:
    QByteArray m_text;
    std::vector<QByteArray> m_strings;
};
