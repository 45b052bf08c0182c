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

// The unescaped value of the string between `begin` and `end` (quotes excluded), or false when
// it holds anything but Base64 characters and the escapes \r, \n, \/.
bool base64Value(const char *begin, const char *end, QByteArray &value)
{
    value.resize(end - begin);
    char *out = value.data();
    const char *p = begin;
    while (p < end) {
        // A run of alphabet characters up to the next escape is copied in one go.
        const char *run = p;
        while (p < end && kBase64Characters[uint8_t(*p)])
            ++p;
        std::memcpy(out, run, size_t(p - run));
        out += p - run;
        if (p == end)
            break;
        if (*p != '\\' || p + 1 == end)
            return false;
        switch (p[1]) {
        case 'r': *out++ = '\r'; break;
        case 'n': *out++ = '\n'; break;
        case '/': *out++ = '/'; break;
        default: return false;
        }
        p += 2;
    }
    value.truncate(out - value.data());
    return true;
}
} // namespace

JsonLongStrings JsonLongStrings::split(const QByteArray &json, qsizetype minLength)
{
    JsonLongStrings result;
    result.m_text = json;
    if (json.size() < minLength || json.contains(kEscapedMarker) || json.contains(kMarker))
        return result;

    QByteArray text;
    const char *const begin = json.constData();
    const char *const end = begin + json.size();
    const char *copied = begin; // start of what is still to be copied into `text`
    const char *p = begin;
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
        QByteArray value;
        if (close - open - 1 >= minLength && !isKey(close + 1, end) && base64Value(open + 1, close, value)) {
            if (text.isEmpty())
                text.reserve(json.size() / 16 + 64);
            text.append(copied, open - copied);
            text += "\"\\u0001" + QByteArray::number(qulonglong(result.m_strings.size())) + '"';
            result.m_strings.push_back(std::move(value));
            copied = close + 1;
        }
        p = close + 1;
    }
    if (!result.m_strings.empty()) {
        text.append(copied, end - copied);
        result.m_text = std::move(text);
    }
    return result;
}

const QByteArray *JsonLongStrings::find(const QString &value) const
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
        const QByteArray *original = find(value.toString());
        return original ? QJsonValue(QString::fromLatin1(*original)) : value;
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
