/*
 * Serializes a QJsonValue into pure-ASCII JSON text by walking it recursively. appendValue
 * dispatches on the value's type, hands strings and object keys to appendString for escaping and
 * numbers to appendNumber, and every helper appends to the one buffer that toAscii creates and
 * returns.
 */
#include "sim/SimJson.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>

#include <cmath>

namespace {
void appendString(QByteArray &out, const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (const QChar ch : text) {
        const char16_t unit = ch.unicode();
        switch (unit) {
        case u'"': out += "\\\""; break;
        case u'\\': out += "\\\\"; break;
        case u'/': out += "\\/"; break;
        case u'\b': out += "\\b"; break;
        case u'\f': out += "\\f"; break;
        case u'\n': out += "\\n"; break;
        case u'\r': out += "\\r"; break;
        case u'\t': out += "\\t"; break;
        default:
            if (unit < 32 || unit > 127) {
                out += "\\u";
                out += hex[(unit >> 12) & 0xF];
                out += hex[(unit >> 8) & 0xF];
                out += hex[(unit >> 4) & 0xF];
                out += hex[unit & 0xF];
            } else {
                out += char(unit);
            }
        }
    }
    out += '"';
}

void appendNumber(QByteArray &out, double value)
{
    // NaN and the infinities have no JSON form, so they are written as null.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // Whole values below 2^53 in magnitude print as plain integers, so 3000000.0 gives "3000000"
    // rather than "3e+06". Other values use the shortest text that reads back to the same double.
    if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0)
        out += QByteArray::number(qint64(value));
    else
        out += QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

void appendValue(QByteArray &out, const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined: out += "null"; break;
    case QJsonValue::Bool: out += value.toBool() ? "true" : "false"; break;
    case QJsonValue::Double: appendNumber(out, value.toDouble()); break;
    case QJsonValue::String: appendString(out, value.toString()); break;
    case QJsonValue::Array: {
        out += '[';
        bool first = true;
        for (const QJsonValue &item : value.toArray()) {
            if (!first)
                out += ',';
            first = false;
            appendValue(out, item);
        }
        out += ']';
        break;
    }
    case QJsonValue::Object: {
        out += '{';
        const QJsonObject object = value.toObject();
        bool first = true;
        // QJsonObject iterates its keys in sorted order, and the first flag keeps the commas
        // between members only.
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!first)
                out += ',';
            first = false;
            appendString(out, it.key());
            out += ':';
            appendValue(out, it.value());
        }
        out += '}';
        break;
    }
    }
}
} // namespace

QByteArray SimJson::toAscii(const QJsonValue &value)
{
    QByteArray out;
    appendValue(out, value);
    return out;
}
