#pragma once

#include <QString>

// Texts that come from a server or a file, made safe to print on a technician's terminal:
// control characters (escape sequences could clear the screen or fake a prompt) and the
// invisible direction overrides are shown escaped, as \n, \r, \t, \e or \xHH / \u{HHHH}.
namespace CliText {
QString printable(const QString &text);
}
