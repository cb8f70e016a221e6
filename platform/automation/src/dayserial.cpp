// Day serials to calendar fields and back (proleptic Gregorian calendar), the one rule every side of the
// scheduler group follows.
#include "automation/dayserial.h"

namespace automation {

namespace {

// The date `days` after 30 December 1899 (before it when negative).
void CivilFromDays(int64_t days, int& year, int& month, int& day) {
    // Days from 1 March of year 0, in eras of 400 years.
    const int64_t z = days + 693899;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t dayOfEra = z - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t m = (5 * dayOfYear + 2) / 153;  // 0 is March
    day = static_cast<int>(dayOfYear - (153 * m + 2) / 5 + 1);
    month = static_cast<int>(m < 10 ? m + 3 : m - 9);
    year = static_cast<int>(yearOfEra + era * 400 + (month <= 2));
}

} // namespace

CivilTime DecodeSeconds(int64_t seconds) {
    const int64_t day = seconds >= 0 ? seconds / kSecondsPerDay : -((-seconds + kSecondsPerDay - 1) / kSecondsPerDay);
    const int64_t ofDay = seconds - day * kSecondsPerDay;
    CivilTime t{};
    CivilFromDays(day, t.year, t.month, t.day);
    t.hour = static_cast<int>(ofDay / 3600);
    t.minute = static_cast<int>(ofDay / 60 % 60);
    t.second = static_cast<int>(ofDay % 60);
    return t;
}

CivilTime DecodeDate(double serial) { return DecodeSeconds(SerialSeconds(serial)); }

double EncodeDate(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second) {
    return SecondsSerial(DayNumber(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second);
}

bool WithinYears(double serial, int first, int last) {
    if (!std::isfinite(serial)) return false;
    const int64_t at = SerialSeconds(serial);
    return at >= DayNumber(first, 1, 1) * kSecondsPerDay && at < DayNumber(int64_t{last} + 1, 1, 1) * kSecondsPerDay;
}

} // namespace automation
