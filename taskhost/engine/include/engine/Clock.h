// The scheduler's single source of "now". Every part of the engine asks this clock, so a test can fix
// the moment (and the time zone through TZ) and see exactly what a user at that moment would see.
#pragma once
#include "engine/DaySerial.h"
#include <ctime>
#include <optional>

namespace taskhost::engine {

class Clock {
public:
    // Local time now as a day serial, from the fixed instant when one is set, else the system clock.
    static DaySerial now();
    // Today's date (no time of day).
    static DaySerial today();
    // Fix the clock at an instant (seconds since 1970 UTC); the local serial follows TZ.
    static void setFixedInstant(std::time_t t);
    // Fix the clock at a local wall-clock moment.
    static void setFixedSerial(DaySerial s);
    static void release();
    // Local wall-clock serial of an instant, through the C library's time-zone rules.
    static DaySerial localSerialOf(std::time_t t);

private:
    static std::optional<std::time_t> fixedInstant_;
    static std::optional<DaySerial> fixedSerial_;
};

// Fixes the clock for a scope; tests use it so no fixed moment leaks into the next case.
class FixedClock {
public:
    explicit FixedClock(DaySerial s) { Clock::setFixedSerial(s); }
    explicit FixedClock(std::time_t t) { Clock::setFixedInstant(t); }
    ~FixedClock() { Clock::release(); }
    FixedClock(const FixedClock&) = delete;
    FixedClock& operator=(const FixedClock&) = delete;
};

} // namespace taskhost::engine
