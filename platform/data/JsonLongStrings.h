#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <vector>

// Base64 text as it stands inside a JSON string, its escapes \r, \n and \/ not undone, so that a
// decoder reads it where it lies. Holds a share of the text it lies in.
class JsonBase64
{
public:
    JsonBase64() = default;
    JsonBase64(const QByteArray &source, qsizetype offset, qsizetype size)
        : m_source(source), m_offset(offset), m_size(size)
    { }

    bool isEmpty() const { return m_size == 0; }
    QByteArrayView escaped() const { return QByteArrayView(m_source).sliced(m_offset, m_size); }
    QByteArray unescaped() const;

private:
    QByteArray m_source;
    qsizetype m_offset = 0;
    qsizetype m_size = 0;
};

// JSON text with its long Base64-like strings set aside before parsing. A dataset list arrives as
// one JSON answer around megabytes of Base64 (broken by "\r\n" escapes); building a JSON document
// of that string costs more than decoding it. split() puts a short stand-in in place of every long
// string value (member names stay) made only of Base64 characters and the escapes \r, \n and \/,
// and keeps where the string lies in the text, which it shares rather than copies. Everything
// else, the structure included, is still parsed and checked by the JSON parser.
class JsonLongStrings
{
public:
    static constexpr qsizetype kMinLength = 4096;

    static JsonLongStrings split(const QByteArray &json, qsizetype minLength = kMinLength);

    // The JSON text to parse (the original text when nothing was set aside).
    const QByteArray &text() const { return m_text; }
    bool empty() const { return m_strings.empty(); }

    // The string a stand-in names; nullptr when `value` is no stand-in.
    const JsonBase64 *find(const QString &value) const;
    // The value with every stand-in inside it replaced by its string.
    QJsonValue restore(const QJsonValue &value) const;

private:
    static JsonLongStrings unsplit(const QByteArray &json);

    QByteArray m_text;
    std::vector<JsonBase64> m_strings;
};
