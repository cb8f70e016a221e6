// The one clock of the engine: the system clock converted to local wall time, or a fixed moment.
#include "engine/Clock.h"

#include <chrono>

namespace taskhost::engine {

std::optional<std::time_t> Clock::fixedInstant_;
std::optional<DaySerial> Clock::fixedSerial_;

DaySerial Clock::localSerialOf(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return makeSerial(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

DaySerial Clock::now() {
    if (fixedSerial_) return *fixedSerial_;
    if (fixedInstant_) return localSerialOf(*fixedInstant_);
    return localSerialOf(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()));
}

DaySerial Clock::today() { return static_cast<DaySerial>(dayNumber(now())); }

void Clock::setFixedInstant(std::time_t t) {
    fixedSerial_.reset();
    fixedInstant_ = t;
}

void Clock::setFixedSerial(DaySerial s) {
    fixedInstant_.reset();
    fixedSerial_ = s;
}

void Clock::release() {
    fixedInstant_.reset();
    fixedSerial_.reset();
}

} // namespace taskhost::engine
