// Day serials: the scheduler's one representation of a moment (days since 30 December 1899, the fraction
// the local time of day). Kept apart so the time table, the record and the grid texts share one calendar.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>

#include "automation/dayserial.h"

namespace taskhost::engine {

using DaySerial = double;

struct CivilTime {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0;
};

// The calendar a time table is computed in: 1 January 100 to the end of 31 December 9999 (the dates an
// automation date holds). A value outside it, or no number at all, is no moment of a task.
bool inCalendar(DaySerial s);

// Whole seconds since 30 December 1899 0:00 on a straight time line; every computation steps in seconds
// so repeated additions of hours or days never drift the way sums of fractions would, and a date before
// 30 December 1899 (whose serial counts the days backwards but its time of day forwards) is stepped as
// any other. The rule is the automation layer's, so the engine, the automation values, the gateway and
// the stored rows read every serial alike; a value far outside the calendar (a damaged row) counts as a
// billion days before or after 30 December 1899, NaN as 0. These small steps are inline: the loader
// computes the next runs of every stored task at each start, and takes them many times a task.
inline int64_t serialToSeconds(DaySerial s) { return automation::SerialSeconds(s); }
inline DaySerial secondsToSerial(int64_t secs) { return automation::SecondsSerial(secs); }

DaySerial makeSerial(int y, int mo, int d, int h = 0, int mi = 0, int s = 0);
CivilTime toCivil(DaySerial s);

// Whole days in a count of seconds, rounded down.
inline int64_t wholeDays(int64_t secs) { return secs >= 0 ? secs / 86400 : -((-secs + 86400 - 1) / 86400); }
inline int64_t dayNumber(DaySerial s) { return wholeDays(serialToSeconds(s)); }  // the date part as whole days
inline int64_t secondOfDay(DaySerial s) {                                       // the time-of-day part in seconds
    const int64_t secs = serialToSeconds(s);
    return secs - wholeDays(secs) * 86400;
}
// 1 Sunday .. 7 Saturday (serial 0 was a Saturday).
inline int weekdayOf(DaySerial s) { return static_cast<int>(((dayNumber(s) + 6) % 7 + 7) % 7) + 1; }
int daysInMonth(int y, int mo);

inline DaySerial addDays(DaySerial s, int64_t days) { return secondsToSerial(serialToSeconds(s) + days * 86400); }
inline DaySerial addHours(DaySerial s, int64_t hours) { return secondsToSerial(serialToSeconds(s) + hours * 3600); }
// Calendar month arithmetic: same day number, or the target month's last day when it is shorter.
DaySerial addMonths(DaySerial s, int64_t months);

// Texts in the forms the grid and the sort keys use.
std::string formatStamp(DaySerial s);        // "yyyymmddhhnn"
std::string formatHourMinute(DaySerial s);   // "hhnn"
std::string formatShortDate(DaySerial s);    // locale short date: M/d/yyyy
std::string formatShortTime(DaySerial s);    // locale short time: hh:mm (24 hours)
std::string formatLongDate(DaySerial s);     // locale long date: dddd, MMMM dd, yyyy

} // namespace taskhost::engine
