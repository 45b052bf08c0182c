#pragma once

#include <QDate>
#include <QString>
#include <QStringView>

// Dates and times as local SQL shows them: "yyyy-MM-dd HH:mm:ss.zzz" wall-clock text, made
// and read field by field. No time zone is involved, so a query over thousands of rows
// never asks the system's time-zone rules about each one.
namespace SqlDateText {
QString dateTime(const QDate &date, int msOfDay);
QString ofTimeStamp(const char *bytes16);  // a TSQLTimeStamp record
QString ofDateTimeMs(double ms);           // a dtDateTime value
// Reads "yyyy-MM-dd[ HH:mm[:ss[.zzz]]]" into dtDateTime milliseconds; false for any other text.
bool toDateTimeMs(QStringView text, double &ms);
}
