#pragma once

#include <QString>

// The limits of a connection to the application server as the terminal's settings and tp-cli's
// options give them: time-outs in seconds and the largest answer in megabytes. A value outside
// its range would switch the limit off (a time-out of 0.0004 s becomes 0 ms, which libcurl reads
// as "none"; 3000000 s overflows) or make the client hold gigabytes: it is brought into the
// range, and the adjustment is said, so the log shows which value is in force.
namespace ConnectionLimits {
struct Range
{
    const char *name; // as the settings file names it
    const char *unit;
    double minimum;
    double maximum;
    double fallback; // for a value that is no positive number (empty, text, nan, 0, negative)
};

inline constexpr Range ConnectTimeoutSeconds{"servidor/connect_timeout_s", "s", 1, 300, 10};
inline constexpr Range CallTimeoutSeconds{"servidor/timeout_s", "s", 1, 900, 60};
inline constexpr Range MaxResponseMegabytes{"servidor/max_response_mb", "MB", 1, 128, 32};

struct Value
{
    double value;
    QString adjustment; // empty when the text was taken as it is
};

// The value in force for a text (the settings file's or a command line's; point as the decimal
// separator). An empty text gives the fallback without an adjustment.
Value read(const QString &text, const Range &range);
// Seconds as whole milliseconds, for a value read above.
int milliseconds(const Value &seconds);
} // namespace ConnectionLimits
