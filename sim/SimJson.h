#pragma once

#include <QByteArray>
#include <QJsonValue>

// JSON text as the application server writes it: pure ASCII, `"` and `\` escaped, "/" as "\/",
// \b \f \n \r \t, and every other character below 32 or above 127 as \uXXXX (UTF-16 units).
// Object members keep their insertion order only as far as QJsonObject does (sorted keys);
// dataset lists carry their order inside arrays, so nothing the client reads depends on it.
namespace SimJson {
QByteArray toAscii(const QJsonValue &value);
}
