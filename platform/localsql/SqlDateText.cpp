/*
 * Formats and parses the fixed "yyyy-MM-dd HH:mm:ss.zzz" text by hand, digit by digit. write
 * checks its fields and then emits all 23 characters. The time-stamp and millisecond writers break
 * their input into calendar fields and pass them to write. toDateTimeMs reads the text back onto
 * the same millisecond scale that writeDateTimeMs starts from.
 */
#include "platform/localsql/SqlDateText.h"

#include "platform/data/DataTable.h"

#include <cmath>
#include <cstring>

namespace {
constexpr double kMsPerDay = 86400000.0;

// Writes value as exactly width digits, zero-padded, filling from the right: 7 in width 2 gives
// "07".
char *digits(char *out, int value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

// Reads exactly `width` digits at `at`; -1 when they are not there.
int number(QStringView text, qsizetype at, int width)
{
    if (at + width > text.size())
        return -1;
    int value = 0;
    for (int i = 0; i < width; ++i) {
        const char16_t c = text[at + i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}
} // namespace

bool SqlDateText::write(char *out, int year, int month, int day, int msOfDay)
{
    // Checks everything before writing, so a false result leaves out untouched; the year bound
    // keeps the year at four digits.
    if (year < 1 || year > 9999 || !QDate::isValid(year, month, day) || msOfDay < 0 || msOfDay >= 86400000)
        return false;
    char *p = digits(out, year, 4);
    *p++ = '-';
    p = digits(p, month, 2);
    *p++ = '-';
    p = digits(p, day, 2);
    *p++ = ' ';
    // 45296789 ms splits into 12, 34, 56 and 789, written as 12:34:56.789.
    p = digits(p, msOfDay / 3600000, 2);
    *p++ = ':';
    p = digits(p, msOfDay / 60000 % 60, 2);
    *p++ = ':';
    p = digits(p, msOfDay / 1000 % 60, 2);
    *p++ = '.';
    digits(p, msOfDay % 1000, 3);
    return true;
}

bool SqlDateText::writeTimeStamp(char *out, const char *b)
{
    int16_t year;
    uint16_t parts[5];
    uint32_t fractions;
    // The fields are copied out with memcpy rather than read through a cast pointer. write then
    // checks month and day.
    std::memcpy(&year, b, 2);
    std::memcpy(parts, b + 2, 10);
    std::memcpy(&fractions, b + 12, 4);
    if (parts[2] > 23 || parts[3] > 59 || parts[4] > 59)
        return false;
    // Only the last three digits of the fraction become milliseconds.
    const int ms = ((parts[2] * 60 + parts[3]) * 60 + parts[4]) * 1000 + int(fractions % 1000);
    return write(out, year, parts[0], parts[1], ms);
}

bool SqlDateText::writeDateTimeMs(char *out, double ms)
{
    if (!std::isfinite(ms))
        return false;
    // floor keeps negative values on the earlier day: -1 ms becomes day -1 at 86399999 ms, shown
    // as 23:59:59.999.
    const double day = std::floor(ms / kMsPerDay);
    int year = 0, month = 0, dayOfMonth = 0;
    StorageTime::fromDayNumber(int64_t(day)).getDate(&year, &month, &dayOfMonth);
    return write(out, year, month, dayOfMonth, int(ms - day * kMsPerDay));
}

bool SqlDateText::toDateTimeMs(QStringView text, double &ms)
{
    const int year = number(text, 0, 4), month = number(text, 5, 2), day = number(text, 8, 2);
    // Each number call first checks the text is long enough, so a separator index is read only
    // after the digits beyond it were found.
    if (year < 0 || month < 0 || day < 0 || text[4] != u'-' || text[7] != u'-')
        return false;
    const QDate date(year, month, day);
    if (!date.isValid())
        return false;
    int hour = 0, minute = 0, second = 0, milli = 0;
    const qsizetype size = text.size();
    // Accepted lengths are 10, 16, 19 and 23. Each longer part is read only when the text goes
    // past the part before, which keeps every index inside the text.
    if (size != 10) {
        hour = number(text, 11, 2);
        minute = number(text, 14, 2);
        if (text[10] != u' ' || hour < 0 || hour > 23 || minute < 0 || minute > 59 || text[13] != u':')
            return false;
        if (size != 16) {
            second = number(text, 17, 2);
            if (text[16] != u':' || second < 0 || second > 59)
                return false;
            if (size != 19) {
                milli = number(text, 20, 3);
                if (size != 23 || text[19] != u'.' || milli < 0)
                    return false;
            }
        }
    }
    ms = double(StorageTime::toDayNumber(date)) * kMsPerDay +
        double(((hour * 60 + minute) * 60 + second) * 1000 + milli);
    return true;
}
