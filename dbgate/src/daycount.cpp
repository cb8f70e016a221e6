// Day serials and the driver's date and time integers, by the proleptic Gregorian calendar.
#include "daycount.h"

#include <cmath>

namespace dbgate {
namespace {

// Days from 1970-01-01 to a civil date, and back (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp + (mp < 10 ? 3 : -9);
    y = yoe + era * 400 + (m <= 2);
}

const int64_t kSerialEpoch = daysFromCivil(1899, 12, 30);

}  // namespace

DayFields serialFields(double serial) {
    double whole = std::trunc(serial);
    double fraction = std::fabs(serial - whole);
    auto seconds = static_cast<int64_t>(std::floor(fraction * 86400.0 + 0.5));
    DayFields f{};
    civilFromDays(kSerialEpoch + static_cast<int64_t>(whole), f.year, f.month, f.day);
    f.hour = seconds / 3600;  // 24 when the fraction rounds up to a whole day
    f.minute = seconds / 60 % 60;
    f.second = seconds % 60;
    return f;
}

double fieldsSerial(int64_t y, int64_t mo, int64_t d, int64_t h, int64_t mi, int64_t s) {
    int64_t day = daysFromCivil(y, mo, d) - kSerialEpoch;
    int64_t seconds = h * 3600 + mi * 60 + s;
    // Hour 24 is midnight of the next day.
    day += seconds / 86400;
    seconds %= 86400;
    const double time = static_cast<double>(seconds) / 86400.0;
    // As serialFields reads it: before 30 December 1899 the whole part still names the day and the
    // time of day is added to it, away from zero.
    return day < 0 ? static_cast<double>(day) - time : static_cast<double>(day) + time;
}

bool serialToDriver(double serial, int32_t& date, int32_t& time) {
    // 1 January of year 1 to 31 December 9999: what the yyyymmdd form and the server both hold.
    if (!std::isfinite(serial) || serial < kFirstSerial || serial >= kLastSerial + 1) return false;
    DayFields f = serialFields(serial);
    date = static_cast<int32_t>(f.year * 10000 + f.month * 100 + f.day);
    time = static_cast<int32_t>(f.hour * 10000000 + f.minute * 100000 + f.second * 1000);
    return true;
}

double driverToSerial(int32_t date, int32_t time) {
    return fieldsSerial(date / 10000, date / 100 % 100, date % 100, time / 10000000, time / 100000 % 100, time / 1000 % 100);
}

}  // namespace dbgate
