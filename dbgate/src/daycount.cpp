// Day serials and the driver's date and time integers.
#include "daycount.h"

#include "automation/dayserial.h"

#include <cmath>

namespace dbgate {

bool inDriverYears(double serial) { return automation::WithinYears(serial, 1, 9999); }

bool serialToDriver(double serial, int32_t& date, int32_t& time) {
    if (!inDriverYears(serial)) return false;
    const automation::CivilTime f = automation::DecodeDate(serial);
    date = f.year * 10000 + f.month * 100 + f.day;
    time = f.hour * 10000000 + f.minute * 100000 + f.second * 1000;
    return true;
}

bool serialToDriverDate(double serial, int32_t& date) {
    // The whole part names the day on either side of 30 December 1899.
    const double day = std::trunc(serial);
    if (!inDriverYears(day)) return false;
    const automation::CivilTime f = automation::DecodeDate(day);
    date = f.year * 10000 + f.month * 100 + f.day;
    return true;
}

double driverToSerial(int32_t date, int32_t time) {
    return automation::EncodeDate(date / 10000, date / 100 % 100, date % 100, time / 10000000, time / 100000 % 100,
                                  time / 1000 % 100);
}

}  // namespace dbgate
