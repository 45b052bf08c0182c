#pragma once

#include <QString>

// Text from outside (a server's answer, a database value, a device's frame) made fit for one line
// of the log or of a technician's terminal. Nothing in it may start a line of its own, move the
// cursor, clear a screen, reorder what is shown around it or hide among the visible characters:
// control characters, the line and paragraph separators and the invisible format characters
// (direction overrides, zero-width characters, tag characters) are written escaped, as \n, \r,
// \t, \e, \xHH or \u{HHHH}. Every other character is kept as it is, accents included.
namespace PrintableText {
QString escaped(const QString &text);

// The same, from at most `maxCharacters` characters of the text: a longer text ends in
// "… (N caracteres omitidos)", so one hostile answer cannot fill a log or a screen.
QString escaped(const QString &text, qsizetype maxCharacters);
} // namespace PrintableText
