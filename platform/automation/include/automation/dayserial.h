// Day serials: the one rule by which the scheduler group turns a calendar date and time into a serial
// and back. Day 0 is 30 December 1899; the whole part counts days (backwards before that day), the
// fraction is the time of day, always counted forwards from midnight: -1.25 is 29 December 1899 at 6:00,
// 0.25 and -0.25 are both 30 December 1899 at 6:00. Peers and stored values hold dates this way, so
// every conversion (the automation value, the gateway, the schedule engine, the result files) goes
// through these few functions. Kept apart from the automation value so that the gateway, which links
// nothing else of it, shares them.
#pragma once

#include <cmath>
#include <cstdint>

namespace automation {

inline constexpr int64_t kSecondsPerDay = 86400;

// The moment a serial stands for as whole seconds from 30 December 1899 0:00 on a straight time line,
// the time of day rounded to the nearest second (halves up): 86400 * day + seconds of the day. NaN is 0;
// a serial beyond a billion days (an infinity, a damaged row) counts as a billion days, so that the
// arithmetic on it never overflows and a year read from it is never one of the calendar's.
inline int64_t SerialSeconds(double serial) {
    constexpr double kFar = 1e9;
    if (serial != serial) return 0;
    if (serial > kFar) serial = kFar;
    if (serial < -kFar) serial = -kFar;
    const double day = std::trunc(serial);
    // A whole part and its fraction of a double are exact; the fraction is the time of day on either
    // side of day 0.
    const double fraction = serial >= 0 ? serial - day : day - serial;
    const auto seconds = static_cast<int64_t>(fraction * kSecondsPerDay + 0.5);
    return static_cast<int64_t>(day) * kSecondsPerDay + seconds;
}

// The serial of a moment given as whole seconds from 30 December 1899 0:00: its day, and the time of day
// added away from zero before that day. The nearest double to the exact value.
inline double SecondsSerial(int64_t seconds) {
    if (seconds >= 0) return static_cast<double>(seconds) / kSecondsPerDay;
    const int64_t day = -((-seconds + kSecondsPerDay - 1) / kSecondsPerDay);  // rounded down
    const int64_t ofDay = seconds - day * kSecondsPerDay;
    return -(static_cast<double>(-day * kSecondsPerDay + ofDay) / kSecondsPerDay);
}

// Days from 30 December 1899 to a date of the proleptic Gregorian calendar. A month outside 1..12 carries
// into the years and a day outside the month into the months, as date arithmetic expects (month 13 is
// January of the next year, day 0 the last day of the month before). A compile-time function, so that
// the calendar's bounds are constants and dates converted while other files start up are right.
constexpr int64_t DayNumber(int64_t year, int64_t month, int64_t day) {
    // Months from March of year 0, so that a leap day ends its year.
    int64_t m = month - 3;
    int64_t y = year + (m >= 0 ? m / 12 : -((-m + 11) / 12));
    m -= (y - year) * 12;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yearOfEra = y - era * 400;
    const int64_t dayOfYear = (153 * m + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 693899 days from 1 March of year 0 to 30 December 1899.
    return era * 146097 + dayOfEra - 693899;
}
static_assert(DayNumber(1899, 12, 30) == 0 && DayNumber(1900, 3, 1) == 61 && DayNumber(100, 1, 1) == -657434 &&
              DayNumber(9999, 12, 31) == 2958465 && DayNumber(1, 1, 1) == -693593 && DayNumber(2000, 13, 1) == 36892);

struct CivilTime {
    int year, month, day, hour, minute, second;
};

// The serial of a date and time. Hours, minutes and seconds carry over like the months and days (hour 24
// is midnight of the next day), so every field set converts; what a date value can hold is IsDate's.
double EncodeDate(int64_t year, int64_t month, int64_t day, int64_t hour = 0, int64_t minute = 0, int64_t second = 0);
// The calendar date and time of a serial to the second, also beyond the dates a date value holds; a time
// that rounds up to a whole day is midnight of the next day, on either side of 30 December 1899.
CivilTime DecodeDate(double serial);
// The same for whole seconds from 30 December 1899 0:00 (see SerialSeconds).
CivilTime DecodeSeconds(int64_t seconds);

// Whether the serial, to the second, is a moment of the years `first` to `last`: every time of the first
// day counts, and a time that rounds past 23:59:59 of the last day does not. No number is no moment.
bool WithinYears(double serial, int first, int last);

} // namespace automation
