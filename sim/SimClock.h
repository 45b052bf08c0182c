#pragma once

#include <QDate>
#include <QDateTime>

class SimDatabase;

// The server's clock: the system's, or a fixed day given with --date (the time of day still
// runs). Every method that answers or stores a date reads it here, so one flag moves them all.
namespace SimClock {
QDateTime now();
QDate today();
// today() as "yyyy-MM-dd", the form SQLite's date functions take.
QString isoToday();
// Gives the database the SQL function server_today(), today() as "yyyy-MM-dd", so that seed
// rows are dated by this clock too: datetime(server_today(), '+6 hours').
void addSqlFunctions(SimDatabase &database);
}
