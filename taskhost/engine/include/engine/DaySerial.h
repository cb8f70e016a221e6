// Day serials: the scheduler's one representation of a moment (days since 30 December 1899, the fraction
// the local time of day). Kept apart so the time table, the record and the grid texts share one calendar.
#pragma once
#include <cstdint>
#include <string>

namespace taskhost::engine {

using DaySerial = double;

struct CivilTime {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0;
};

// The calendar a time table is computed in: 1 January 100 to the end of 31 December 9999 (the dates an
// automation date holds). A value outside it, or no number at all, is no moment of a task.
bool inCalendar(DaySerial s);

// Whole seconds since the serial epoch; every computation steps in seconds so repeated additions of
// hours or days never drift the way sums of fractions would. A value far outside the calendar (a damaged
// row) counts as the nearest of ten million days before or after the epoch, so no arithmetic on it
// overflows; NaN counts as 0.
int64_t serialToSeconds(DaySerial s);
DaySerial secondsToSerial(int64_t secs);

DaySerial makeSerial(int y, int mo, int d, int h = 0, int mi = 0, int s = 0);
CivilTime toCivil(DaySerial s);

int64_t dayNumber(DaySerial s);              // the date part as whole days
int64_t secondOfDay(DaySerial s);            // the time-of-day part in seconds
int weekdayOf(DaySerial s);                  // 1 Sunday .. 7 Saturday
int daysInMonth(int y, int mo);

DaySerial addDays(DaySerial s, int64_t days);
DaySerial addHours(DaySerial s, int64_t hours);
// Calendar month arithmetic: same day number, or the target month's last day when it is shorter.
DaySerial addMonths(DaySerial s, int64_t months);

// Texts in the forms the grid and the sort keys use.
std::string formatStamp(DaySerial s);        // "yyyymmddhhnn"
std::string formatHourMinute(DaySerial s);   // "hhnn"
std::string formatShortDate(DaySerial s);    // locale short date: M/d/yyyy
std::string formatShortTime(DaySerial s);    // locale short time: hh:mm (24 hours)
std::string formatLongDate(DaySerial s);     // locale long date: dddd, MMMM dd, yyyy

} // namespace taskhost::engine
