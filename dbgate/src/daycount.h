// Day serials (days from 30 December 1899, the fraction the time of day) and the driver's date
// (yyyymmdd) and time (hh*10^7 + mm*10^5 + ss*10^3) integers. Kept apart from the gateway's state
// so that the calendar arithmetic can be checked on its own.
#pragma once

#include <cstdint>

namespace dbgate {

struct DayFields {
    int64_t year, month, day, hour, minute, second;
};

// The serial's calendar fields: the whole part truncated toward zero is the day, the absolute
// fraction rounded to the nearest second the time (hour 24 when it rounds up to a whole day). So
// -1.25 is 29 December 1899 at 6:00, as the scheduler's dates read it.
DayFields serialFields(double serial);
// The serial of calendar fields, written as serialFields reads it (29 December 1899 6:00 is -1.25):
// fields and serial make the round trip unchanged on either side of 30 December 1899.
double fieldsSerial(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second);

// The first and last serials of the calendar the driver's dates cover (years 1 to 9999).
inline constexpr double kFirstSerial = -693593;
inline constexpr double kLastSerial = 2958465;

// False, and nothing written, for a serial that is not a number or lies outside those years.
bool serialToDriver(double serial, int32_t& date, int32_t& time);
double driverToSerial(int32_t date, int32_t time);

}  // namespace dbgate
