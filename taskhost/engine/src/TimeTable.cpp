// Next-run computation and the time-table texts.
#include "engine/TimeTable.h"

#include "engine/Errors.h"
#include "engine/Services.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace taskhost::engine {
namespace {

[[noreturn]] void raiseTimeTable(Services* svc, int32_t msg, const char* fallback) {
    throw MessageError(kObjectErrorBase + msg, std::to_string(kScheduleClassId), svc ? svc->message(msg) : fallback);
}

int64_t secs(DaySerial s) { return serialToSeconds(s); }

DaySerial dateOf(DaySerial s) { return static_cast<DaySerial>(dayNumber(s)); }

DaySerial withTimeOf(DaySerial date, DaySerial timeSource) {
    return secondsToSerial(dayNumber(date) * 86400 + secondOfDay(timeSource));
}

bool inMask(int32_t mask, int weekday) { return (mask & (1 << (weekday - 1))) != 0; }

// Whole steps of `step` seconds that bring `from` up to `to` or beyond (0 when it is there already).
int64_t stepsToReach(int64_t from, int64_t to, int64_t step) { return from >= to ? 0 : (to - from + step - 1) / step; }

int64_t monthIndex(DaySerial s) {
    const CivilTime c = toCivil(s);
    return static_cast<int64_t>(c.year) * 12 + c.month - 1;
}

DaySerial weeklyNext(const TimeTable& tt, DaySerial n, DaySerial base, int64_t cycle) {
    n = addDays(n, 1 - weekdayOf(n));
    int w = 7;
    while (w > 1 && !inMask(tt.RecurWeeklyDayOfWkMask, w)) --w;
    n = addDays(n, w - 1);
    // Whole cycles at once: the same week as stepping one cycle at a time, without the loop.
    n = addDays(n, 7 * cycle * stepsToReach(secs(n), secs(base), 7 * cycle * 86400));
    DaySerial remembered = n;
    DaySerial day = n;
    for (;;) {
        day = addDays(day, -1);
        if (weekdayOf(day) == 7 || secs(day) < secs(base)) break;
        if (inMask(tt.RecurWeeklyDayOfWkMask, weekdayOf(day))) remembered = day;
    }
    return remembered;
}

// The wanted day of n's month; never a day of another month, whatever the row holds.
DaySerial fixMonthDay(const TimeTable& tt, DaySerial n) {
    if (tt.RecurMnthlyTyp == kMonthlyByDay) {
        const int wanted = std::clamp<int>(tt.RecurMnthlyDayCardnl, 1, 31);
        const int day = toCivil(n).day;
        n = addDays(n, wanted - day);
        if (toCivil(n).day != wanted) {
            while (toCivil(n).day < 7) n = addDays(n, -1);
        }
        return n;
    }
    if (tt.RecurMnthlyTyp == kMonthlyByOrdinal) {
        const CivilTime c = toCivil(n);
        DaySerial day = addDays(n, 1 - c.day);
        const int last = daysInMonth(c.year, c.month);
        DaySerial remembered = n;
        int count = 0;
        for (int d = 1; d <= last; ++d, day = addDays(day, 1)) {
            if (tt.RecurMnthlyDayOfWk == 0 || weekdayOf(day) == tt.RecurMnthlyDayOfWk) {
                remembered = day;
                ++count;
                if (tt.RecurMnthlyDayOrdnl != 4 && count == tt.RecurMnthlyDayOrdnl + 1) break;
            }
        }
        return remembered;
    }
    return n;
}

DaySerial monthlyNext(const TimeTable& tt, DaySerial n, DaySerial base, int64_t cycle) {
    const int64_t baseMonth = monthIndex(base);
    // Where the day is fixed anew in each month, whole cycles are skipped at once; otherwise the day
    // number carries from month to month and the cycles are stepped (at most the calendar's months).
    const bool dayFixed = tt.RecurMnthlyTyp == kMonthlyByDay || tt.RecurMnthlyTyp == kMonthlyByOrdinal;
    if (const int64_t behind = baseMonth - monthIndex(n); dayFixed && behind > cycle)
        n = addMonths(n, (behind - 1) / cycle * cycle);
    // Each pass moves on by at least a month and a fixed day stays in its month, so the first month
    // after the base's ends the search with a day after the base.
    for (;;) {
        if (monthIndex(n) >= baseMonth) {
            n = fixMonthDay(tt, n);
            if (secs(n) >= secs(base)) return n;
        }
        n = addMonths(n, cycle);
    }
}

} // namespace

void checkTimeTableSettings(const TimeTable& tt, Services* svc) {
    if (tt.RecurFreqTyp == kUnitWeek && tt.RecurWeeklyDayOfWkMask == 0)
        raiseTimeTable(svc, 2642, "A weekly task needs at least one weekday.");
    if (tt.RecurEnd == -1 && secs(tt.RecurEndDate) <= secs(tt.RecurStartDate) && tt.RecurFreqTyp != kUnitHour)
        raiseTimeTable(svc, 2643, "The end date must come after the start date.");
    // A cycle of none (or fewer) units never moves on; its write member refuses it, and so does the
    // check for a table that reached the record another way (a stored row, a copy).
    if (tt.Typ == kTypRecurring && tt.FreqCyc < 1)
        raiseTimeTable(svc, 2646, "The number of units between runs must lie between 1 and 99.");
}

DaySerial computeNextRunTime(const TimeTable& tt, DaySerial lastRun, DaySerial now, int startWithinHours,
                             Services* svc) {
    checkTimeTableSettings(tt, svc);
    const int64_t window = static_cast<int64_t>(startWithinHours) * 3600;
    const int64_t nowS = secs(now);

    bool hasDeadline = false;
    int64_t deadline = 0;
    // A stored row with a date outside the calendar (or no number at all) has no next run.
    if (!inCalendar(tt.RunAtTime) || !inCalendar(lastRun)) return 0;
    if (tt.Typ != kTypOnce && (!inCalendar(tt.RecurStartDate) || (tt.RecurEnd == -1 && !inCalendar(tt.RecurEndDate))))
        return 0;
    if (tt.Typ == kTypOnce) {
        hasDeadline = true;
        deadline = secs(tt.RunAtTime) + window;
    } else if (tt.RecurEnd == -1) {
        hasDeadline = true;
        const CivilTime rt = toCivil(tt.RunAtTime);
        deadline = secs(tt.RecurEndDate) + window + rt.hour * 3600 + rt.minute * 60;
    }
    if (hasDeadline && nowS > deadline) return 0;

    if (tt.Typ == kTypOnce) return lastRun > 0 ? 0 : tt.RunAtTime;

    DaySerial base = lastRun <= 0 ? dateOf(now) : addDays(dateOf(lastRun), 1);
    base = withTimeOf(base, tt.RunAtTime);
    base = addDays(base, stepsToReach(secs(base) + window, nowS, 86400));
    const DaySerial start = withTimeOf(tt.RecurStartDate, tt.RunAtTime);
    if (secs(base) < secs(start)) base = start;
    DaySerial n = start;
    const int64_t cycle = tt.FreqCyc > 0 ? tt.FreqCyc : 1;

    switch (tt.RecurFreqTyp) {
    case kUnitDay:
        if (secs(n) < secs(base)) {
            // Whole cycles at once: the same day as stepping one cycle at a time, without the loop.
            const int64_t gapDays = (secs(base) - secs(n) + 86399) / 86400;
            n = addDays(n, (gapDays + cycle - 1) / cycle * cycle);
            while (secs(n) - cycle * 86400 >= secs(base)) n = addDays(n, -cycle);
        }
        break;
    case kUnitWeek:
        n = weeklyNext(tt, n, base, cycle);
        break;
    case kUnitMonth:
        n = monthlyNext(tt, n, base, cycle);
        break;
    case kUnitHour: {
        // Runs compare by the minute (as the texts yyyymmddhhnn do); whole cycles are skipped at once.
        auto minuteOf = [](DaySerial s) {
            const int64_t v = serialToSeconds(s);
            return v >= 0 ? v / 60 : -((-v + 59) / 60);
        };
        const int64_t nowMin = minuteOf(now);
        const int64_t step = cycle * 60;
        const int64_t gap = nowMin - minuteOf(n);
        int64_t k = 0;
        if (lastRun == 0) {
            if (gap > 0) k = (gap + step - 1) / step;
        } else if (gap >= 0) {
            k = gap / step + 1;
        }
        n = addHours(n, k * cycle);
        break;
    }
    default:
        break;
    }
    if (tt.RecurEnd == -1 && secs(n) > deadline) return 0;
    return n;
}

std::string freqText(const TimeTable& tt, Services& svc) {
    if (tt.Typ == kTypOnce) return svc.message(2603);
    const std::string cyc = std::to_string(tt.FreqCyc);
    auto perCycle = [&](int32_t single, int32_t several) {
        return tt.FreqCyc == 1 ? svc.message(single) : formatMessageText(svc.message(several), {cyc});
    };
    switch (tt.RecurFreqTyp) {
    case kUnitDay:
        return perCycle(2630, 2631);
    case kUnitWeek: {
        std::string days;
        for (int d = 1; d <= 7; ++d) {
            if (!inMask(tt.RecurWeeklyDayOfWkMask, d)) continue;
            if (!days.empty()) days += ", ";
            days += svc.message(3601 + d); // WeekdayNames(d): messages 3602..3608
        }
        return perCycle(2632, 2633) + " " + formatMessageText(svc.message(2604), {days});
    }
    case kUnitMonth: {
        std::string text = perCycle(2634, 2635);
        if (tt.RecurMnthlyTyp == kMonthlyByDay) {
            text.append(" ").append(formatMessageText(svc.message(2619), {std::to_string(tt.RecurMnthlyDayCardnl)}));
        } else if (tt.RecurMnthlyTyp == kMonthlyByOrdinal) {
            const int ord = tt.RecurMnthlyDayOrdnl;
            const int wk = tt.RecurMnthlyDayOfWk;
            const std::string ordinal = ord >= 0 && ord <= 4 ? svc.message(3613 + ord) : std::string();
            const std::string weekday =
                wk == 0 ? svc.message(3601) : (wk >= 1 && wk <= 7 ? svc.message(3628 + wk) : std::string());
            text.append(" ").append(formatMessageText(svc.message(2620), {ordinal, weekday}));
        }
        return text;
    }
    case kUnitHour:
        return perCycle(2636, 2637);
    default:
        return "";
    }
}

std::string durationText(const TimeTable& tt, Services& svc) {
    if (tt.Typ == kTypOnce) return formatShortDate(tt.RunAtTime);
    if (tt.RecurEnd != 0) return formatShortDate(tt.RecurStartDate) + " - " + formatShortDate(tt.RecurEndDate);
    return formatMessageText(svc.message(2617), {formatShortDate(tt.RecurStartDate)});
}

std::string formatMessageText(const std::string& text, const std::vector<std::string>& values) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '^' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
            const size_t idx = static_cast<size_t>(text[i + 1] - '1');
            if (idx < values.size()) out += values[idx];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace taskhost::engine
