#pragma once

#include <QString>

// The one way tp-cli writes text that is not its own: a server's answer, a database value, a
// file, a command-line argument. The credentials of the connection are cut out (a server may
// echo them), control and invisible characters are shown escaped (escape sequences could clear
// the screen or fake a prompt; see PrintableText), and a huge text is cut short, so one
// hostile answer cannot flood the technician's terminal.
namespace CliText {
// Longest text printed whole.
constexpr qsizetype kMaxPrinted = 4096;

QString printable(const QString &text, qsizetype maxCharacters = kMaxPrinted);

// One line of output (standard output) or of a message (standard error): `line` made
// printable, then a line break. A message's own line breaks become blanks.
void out(const QString &line);
void err(const QString &line);
// Standard output written out now (a reading shown before the next one is awaited).
void flushOut();
} // namespace CliText
