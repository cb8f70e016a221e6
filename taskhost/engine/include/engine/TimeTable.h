// A task's time table (run once, or every n hours, days, weeks or months from a start date, optionally
// until an end date) and the pure computations on it: the next run time, the consistency check and the
// two grid texts. Pure functions of their inputs, so the record, the loader and the benchmark share them.
#pragma once
#include "engine/DaySerial.h"

#include <cstdint>
#include <string>

namespace taskhost::engine {

class Services;

enum : int16_t { kTypOnce = 7, kTypRecurring = 8 };
enum : int16_t { kUnitDay = 0, kUnitWeek = 1, kUnitMonth = 2, kUnitHour = 9 };
enum : int16_t { kMonthlyByDay = 3, kMonthlyByOrdinal = 4 };

// The dates first and the small fields together, so that every schedule's copy takes no padding.
struct TimeTable {
    DaySerial RunAtTime = 0;
    DaySerial RecurStartDate = 0;
    DaySerial RecurEndDate = 0;
    int32_t RecurWeeklyDayOfWkMask = 0;
    int16_t Typ = kTypOnce;
    int16_t RunAt = 2;
    int16_t RecurFreqTyp = kUnitDay;
    int16_t FreqCyc = 1;
    int16_t RecurMnthlyTyp = 0;
    int16_t RecurMnthlyDayCardnl = 0;
    int16_t RecurMnthlyDayOrdnl = 0;
    int16_t RecurMnthlyDayOfWk = 0;
    int16_t RecurEnd = 0;
};

// Raises message 2642 (weekly without weekdays) or 2643 (end not after start, hourly excepted).
void checkTimeTableSettings(const TimeTable& tt, Services* svc = nullptr);

// The next run time (0: none) for a task last started at lastRun (0: never), seen at `now`, with runs
// allowed to start up to startWithinHours after their time. Checks the table first.
DaySerial computeNextRunTime(const TimeTable& tt, DaySerial lastRun, DaySerial now, int startWithinHours,
                             Services* svc = nullptr);

std::string freqText(const TimeTable& tt, Services& svc);
std::string durationText(const TimeTable& tt, Services& svc);

} // namespace taskhost::engine
