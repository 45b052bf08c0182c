#pragma once

#include <QDate>

// The simulated server's calendar: seed data keeps its dates as days from the server's today.
namespace SimClock {
// The fixed --date when given, else the system date; a SimError for a --date that is no date.
QDate today();
}
