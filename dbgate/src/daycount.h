// Day serials and the driver's date (yyyymmdd) and time (hh*10^7 + mm*10^5 + ss*10^3) integers, by the
// suite's one day-serial rule (automation/dayserial.h): what the gateway fetches and what it sends mean
// the same moment as the scheduler's dates. Kept apart from the gateway's state so that the conversions
// can be checked on their own.
#pragma once

#include <cstdint>

namespace dbgate {

// The years the driver's dates and the server's cover, to the second: every time of 1 January of year
// 1, nothing that rounds past 31 December 9999 23:59:59.
bool inDriverYears(double serial);

// False, and nothing written, for a serial that is not a number or lies outside those years. The time
// is rounded to the second; one that rounds up to a whole day is midnight of the next day. A date alone
// is the day the serial lies in, whatever its time.
bool serialToDriver(double serial, int32_t& date, int32_t& time);
bool serialToDriverDate(double serial, int32_t& date);
double driverToSerial(int32_t date, int32_t time);

}  // namespace dbgate
