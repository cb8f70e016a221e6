// Calendar arithmetic on day serials (proleptic Gregorian, serial 0 = 30 December 1899).
#include "engine/DaySerial.h"

#include "automation/variant.h"

#include <algorithm>
#include <cstdio>

namespace taskhost::engine {
namespace {

// Both tables start at index 0 while weekdays and months count from 1, so formatLongDate subtracts
// 1; Sunday must stay first.
const char* const kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};

} // namespace

bool inCalendar(DaySerial s) { return automation::IsDate(s); }

DaySerial makeSerial(int y, int mo, int d, int h, int mi, int s) { return automation::EncodeDate(y, mo, d, h, mi, s); }

CivilTime toCivil(DaySerial s) {
    const automation::CivilTime t = automation::DecodeDate(s);
    return CivilTime{t.year, t.month, t.day, t.hour, t.minute, t.second};
}

// The month must be 1 to 12, since it indexes the table directly. February has 28 days in 1900 but
// 29 in 2000.
int daysInMonth(int y, int mo) {
    static const int kLen[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return mo == 2 && leap ? 29 : kLen[mo - 1];
}

DaySerial addMonths(DaySerial s, int64_t months) {
    const CivilTime c = toCivil(s);
    // Months are counted from year 0: 31 January 2023 plus 1 gives 24277, hence year 2023, month
    // 2.
    int64_t idx = static_cast<int64_t>(c.year) * 12 + (c.month - 1) + months;
    // Division truncates toward zero, so a negative count is shifted to round down: -1 gives year
    // -1, month 12.
    const int y = static_cast<int>(idx >= 0 ? idx / 12 : (idx - 11) / 12);
    const int m = static_cast<int>(idx - static_cast<int64_t>(y) * 12) + 1;
    // The day is cut to the target month's length, so 31 January becomes 28 February, and a
    // further month gives 28 March, not 31.
    const int d = std::min(c.day, daysInMonth(y, m));
    return makeSerial(y, m, d, c.hour, c.minute, c.second);
}

// Fixed-width fields make text order match time order for four-digit years; seconds are dropped,
// so 5 March 2024 09:07:45 gives 202403050907.
std::string formatStamp(DaySerial s) {
    const CivilTime c = toCivil(s);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d", c.year, c.month, c.day, c.hour, c.minute);
    return buf;
}

std::string formatHourMinute(DaySerial s) {
    const CivilTime c = toCivil(s);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d%02d", c.hour, c.minute);
    return buf;
}

std::string formatShortDate(DaySerial s) {
    const CivilTime c = toCivil(s);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d/%d/%04d", c.month, c.day, c.year);
    return buf;
}

std::string formatShortTime(DaySerial s) {
    const CivilTime c = toCivil(s);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d", c.hour, c.minute);
    return buf;
}

std::string formatLongDate(DaySerial s) {
    const CivilTime c = toCivil(s);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %s %02d, %04d", kWeekdays[weekdayOf(s) - 1], kMonths[c.month - 1], c.day,
                  c.year);
    return buf;
}

} // namespace taskhost::engine
