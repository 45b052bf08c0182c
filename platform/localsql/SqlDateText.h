#pragma once

#include <QDate>
#include <QString>
#include <QStringView>

// Dates and times as local SQL shows them: "yyyy-MM-dd HH:mm:ss.zzz" wall-clock text, made
// and read field by field. No time zone is involved, so a query over thousands of rows
// never asks the system's time-zone rules about each one.
namespace SqlDateText {
constexpr int kLength = 23; // "yyyy-MM-dd HH:mm:ss.zzz"
// Each writes the kLength characters of the text into `out` and returns true; false,
// writing nothing, for a date or time the text cannot show.
bool write(char *out, int year, int month, int day, int msOfDay);
bool writeTimeStamp(char *out, const char *bytes16); // a TSQLTimeStamp record
bool writeDateTimeMs(char *out, double ms); // a dtDateTime value
// Reads "yyyy-MM-dd[ HH:mm[:ss[.zzz]]]" into dtDateTime milliseconds; false for any other text.
bool toDateTimeMs(QStringView text, double &ms);
}
