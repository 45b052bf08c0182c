#pragma once

#include "sim/SimDatabase.h"

#include <QString>
#include <QVariant>

// The named sequences the server hands ids out of (table SEQUENCIA), and the box-number
// counter. Names are matched in any case.
namespace SimSequences {
// The next value of a sequence the server class serves; SimError for a name it does not.
qint64 next(SimDatabase &db, const QString &className, const QString &name);
// Whether the sequence has handed out this value: ids a terminal makes up are refused.
bool handedOut(SimDatabase &db, const QString &name, const QVariant &value);
// A new box number: 13 digits, EAN-13 shaped (789, a counter, check digit), never repeated.
QString nextBoxNumber(SimDatabase &db);
}
