#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

// The terminal's date and time texts: what the server sends (dates "dd/mm/yyyy", time
// stamps "dd/mm/yyyy hh:nn:ss", sometimes with milliseconds or without seconds) and what
// the screens show. One parser and one set of formats for the whole program (the screen
// rules raise the operator's message for an unreadable text: TDadosTela).
namespace DataHoraTerminal {
inline const QString kData = QStringLiteral("dd/MM/yyyy");
inline const QString kDataHora = QStringLiteral("dd/MM/yyyy HH:mm:ss");

// The date and time a text holds: the terminal's formats first, then ISO 8601 (dataset
// storage in JSON). An invalid QDateTime when the text is none of them.
QDateTime Ler(const QString &text);

// Texts for the screens and for the server (dates travel as "dd/mm/yyyy").
QString Data(const QDate &date);
QString Data(const QDateTime &dateTime);
QString DataHora(const QDateTime &dateTime);
}
