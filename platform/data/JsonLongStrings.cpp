#include "platform/data/JsonLongStrings.h"

#include <QJsonArray>
#include <QJsonObject>

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace {
// "\u0001" followed by the index: a JSON string no server writes. split() leaves a text that
// already holds "\u0001" untouched, so a stand-in can never be mistaken for a real value.
constexpr char kMarker = '\x01';
const QByteArray kEscapedMarker = QByteArrayLiteral("\\u0001");

// Base64 alphabet and padding.
constexpr auto kBase64Characters = [] {
    std::array<bool, 256> table{};
    for (const char c : std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="))
        table[uint8_t(c)] = true;
    return table;
}();

// Whether the string that ended just before `after` is an object member's name.
bool isKey(const char *after, const char *end)
{
    while (after < end && (*after == ' ' || *after == '\t' || *after == '\r' || *after == '\n'))
        ++after;
    return after < end && *after == ':';
}

// Whether the string between `begin` and `end` (quotes excluded) holds only Base64 characters
// and the escapes \r, \n, \/.
bool isBase64Text(const char *begin, const char *end)
{
    const char *p = begin;
    while (p < end) {
        while (p < end && kBase64Characters[uint8_t(*p)])
            ++p;
        if (p == end)
            return true;
        if (*p != '\\' || p + 1 == end || (p[1] != 'r' && p[1] != 'n' && p[1] != '/'))
            return false;
        p += 2;
    }
    return true;
}

bool holdsMarker(QByteArrayView text)
{
    return text.contains(kMarker) || text.contains(QByteArrayView(kEscapedMarker));
}
} // namespace

QByteArray JsonBase64::unescaped() const
{
    QByteArray value;
    value.reserve(m_size);
    const QByteArrayView text = escaped();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            value += text[i];
            continue;
        }
        ++i; // what split() let through: \r, \n, \/
        value += text[i] == 'r' ? '\r' : text[i] == 'n' ? '\n' : '/';
    }
    return value;
}

JsonLongStrings JsonLongStrings::split(const QByteArray &json, qsizetype minLength)
{
    JsonLongStrings result;
    result.m_text = json;
    if (json.size() < minLength)
        return result;

    QByteArray text;
    const char *const begin = json.constData();
    const char *const end = begin + json.size();
    const char *copied = begin; // start of what is still to be copied into `text`
    const char *p = begin;
    // Only what is copied can hold the marker: a string set aside is made of Base64 and escapes.
    auto copy = [&](const char *upTo) {
        const QByteArrayView piece(copied, upTo - copied);
        if (holdsMarker(piece))
            return false;
        text.append(piece);
        return true;
    };
    while (true) {
        const char *open = static_cast<const char *>(std::memchr(p, '"', size_t(end - p)));
        if (!open)
            break;
        // The closing quote: the next one not escaped by an odd run of backslashes.
        const char *close = open + 1;
        while (close < end) {
            close = static_cast<const char *>(std::memchr(close, '"', size_t(end - close)));
            if (!close)
                break;
            const char *slash = close;
            while (slash > open + 1 && slash[-1] == '\\')
                --slash;
            if ((close - slash) % 2 == 0)
                break;
            ++close;
        }
        if (!close || close >= end)
            break; // unterminated: left for the parser to report
        if (close - open - 1 >= minLength && !isKey(close + 1, end) && isBase64Text(open + 1, close)) {
            if (text.isEmpty())
                text.reserve(json.size() / 16 + 64);
            if (!copy(open))
                return JsonLongStrings::unsplit(json);
            text += "\"\\u0001" + QByteArray::number(qulonglong(result.m_strings.size())) + '"';
            result.m_strings.emplace_back(json, open + 1 - begin, close - open - 1);
            copied = close + 1;
        }
        p = close + 1;
    }
    if (!result.m_strings.empty()) {
        if (!copy(end))
            return JsonLongStrings::unsplit(json);
        result.m_text = std::move(text);
    }
    return result;
}

JsonLongStrings JsonLongStrings::unsplit(const QByteArray &json)
{
    JsonLongStrings result;
    result.m_text = json;
    return result;
}

const JsonBase64 *JsonLongStrings::find(const QString &value) const
{
    if (m_strings.empty() || value.size() < 2 || value.front() != QChar(kMarker))
        return nullptr;
    bool ok = false;
    const qulonglong index = QStringView(value).mid(1).toULongLong(&ok);
    return ok && index < m_strings.size() ? &m_strings[size_t(index)] : nullptr;
}

QJsonValue JsonLongStrings::restore(const QJsonValue &value) const
{
    if (m_strings.empty())
        return value;
    if (value.isString()) {
        const JsonBase64 *original = find(value.toString());
        return original ? QJsonValue(QString::fromLatin1(original->unescaped())) : value;
    }
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i)
            array[i] = restore(array[i]);
        return array;
    }
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            it.value() = restore(it.value());
        return object;
    }
    return value;
}
