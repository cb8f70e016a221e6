// The time-table members of a schedule: the write rules of each field, the initial table of a new task,
// restoring the stored table, and the record's next-run computation over the pure time-table functions.
#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/Services.h"
#include "engine/clsSchedule.h"

namespace taskhost::engine {

void clsSchedule::setTyp(int16_t v) {
    // On a stored task, a once-only type takes no other value and a recurring one cannot become
    // once-only; writing the present type again passes. The loader sets exist_ only after a row
    // has been read, so the stored type gets through.
    if (exist_ && v != tt_.Typ && (v == kTypOnce || tt_.Typ != kTypRecurring)) raise(2648);
    // A stored recurring task that is told it recurs keeps its cycle; only a change to recurring starts
    // the cycle at 1.
    const bool becomesRecurring = v == kTypRecurring && tt_.Typ != kTypRecurring;
    tt_.Typ = v;
    if (becomesRecurring) tt_.FreqCyc = 1;
}

void clsSchedule::setRunAt(int16_t v) {
    // No next run is computed here. SetInitTmVals reads this value to choose the first RunAtTime.
    gate();
    tt_.RunAt = v;
}

void clsSchedule::setRunAtTime(DaySerial v) {
    gate();
    requireDate(v);
    // An unchanged value ends here, after the checks, so nextExecTime_ is not computed anew from
    // the present clock.
    if (v == tt_.RunAtTime) return;
    tt_.RunAtTime = v;
    GenNextRunTime();
}

void clsSchedule::setFreqCyc(int16_t v) {
    gate();
    // The recurrence fields are refused until the type is recurring, so a caller sets Typ first,
    // as the loader does.
    if (tt_.Typ != kTypRecurring) raise(2647);
    requireRange(v, 1, 99);
    if (v == tt_.FreqCyc) return;
    tt_.FreqCyc = v;
    // The next run follows the new cycle at once, as it does for every other field of the table.
    GenNextRunTime();
}

void clsSchedule::setRecurFreqTyp(int16_t v) {
    gate();
    if (tt_.Typ != kTypRecurring) raise(2647);
    if (v == tt_.RecurFreqTyp) return;
    tt_.RecurFreqTyp = v;
    GenNextRunTime();
}

void clsSchedule::setRecurWeeklyDayOfWkMask(int32_t v) {
    gate();
    if (tt_.Typ != kTypRecurring || tt_.RecurFreqTyp != kUnitWeek) raise(2647);
    // The mask adds one bit per weekday: Monday and Friday give 2 + 32 = 34.
    requireRange(v, 0, 127, "a sum of weekdays from 0 to 127 (Sunday 1, Monday 2 ... Saturday 64)");
    if (v == tt_.RecurWeeklyDayOfWkMask) return;
    tt_.RecurWeeklyDayOfWkMask = v;
    GenNextRunTime();
}

void clsSchedule::setRecurMnthlyTyp(int16_t v) {
    gate();
    if (tt_.Typ != kTypRecurring || tt_.RecurFreqTyp != kUnitMonth) raise(2647);
    if (v == tt_.RecurMnthlyTyp) return;
    tt_.RecurMnthlyTyp = v;
    // A new form starts its own day fields afresh, so the form must be set before its day. The
    // fields of the form left behind keep their values.
    if (v == kMonthlyByDay) {
        tt_.RecurMnthlyDayCardnl = 1;
    } else {
        tt_.RecurMnthlyDayOrdnl = 0;
        tt_.RecurMnthlyDayOfWk = 0;
    }
    GenNextRunTime();
}

void clsSchedule::setRecurMnthlyDayCardnl(int16_t v) {
    gate();
    if (tt_.Typ != kTypRecurring || tt_.RecurFreqTyp != kUnitMonth || tt_.RecurMnthlyTyp != kMonthlyByDay)
        raise(2647);
    requireRange(v, 1, 31);
    if (v == tt_.RecurMnthlyDayCardnl) return;
    tt_.RecurMnthlyDayCardnl = v;
    GenNextRunTime();
}

void clsSchedule::setRecurMnthlyDayOrdnl(int16_t v) {
    gate();
    if (tt_.Typ != kTypRecurring || tt_.RecurFreqTyp != kUnitMonth || tt_.RecurMnthlyTyp != kMonthlyByOrdinal)
        raise(2647);
    requireRange(v, 0, 4);
    if (v == tt_.RecurMnthlyDayOrdnl) return;
    tt_.RecurMnthlyDayOrdnl = v;
    GenNextRunTime();
}

void clsSchedule::setRecurMnthlyDayOfWk(int16_t v) {
    gate();
    if (tt_.Typ != kTypRecurring || tt_.RecurFreqTyp != kUnitMonth || tt_.RecurMnthlyTyp != kMonthlyByOrdinal)
        raise(2647);
    requireRange(v, 0, 7, "a weekday from 1 (Sunday) to 7 (Saturday), or 0 for any day");
    if (v == tt_.RecurMnthlyDayOfWk) return;
    // 0 ("any day") is taken like any other weekday: the n-th or last day of the month.
    tt_.RecurMnthlyDayOfWk = v;
    GenNextRunTime();
}

void clsSchedule::setRecurStartDate(DaySerial v) {
    gate();
    if (tt_.Typ != kTypRecurring) raise(2647);
    requireDate(v);
    if (v == tt_.RecurStartDate) return;
    tt_.RecurStartDate = v;
    GenNextRunTime();
}

void clsSchedule::setRecurEnd(int16_t v) {
    gate();
    if (tt_.Typ != kTypRecurring) raise(2647);
    tt_.RecurEnd = v;
    // Clearing the flag also clears the end date, and that call computes the next run. Setting the
    // flag computes nothing until an end date arrives.
    if (v == 0) setRecurEndDate(0);
}

void clsSchedule::setRecurEndDate(DaySerial v) {
    gate();
    // Zero means no end date. It is taken before the type and RecurEnd checks because setRecurEnd
    // calls here with RecurEnd already 0.
    if (v == 0) {
        tt_.RecurEndDate = 0;
        GenNextRunTime();
        return;
    }
    if (tt_.Typ != kTypRecurring || tt_.RecurEnd == 0) raise(2647);
    requireDate(v);
    const int64_t end = serialToSeconds(v), start = serialToSeconds(tt_.RecurStartDate);
    // The start date must be set before the end date, which is measured against it. With a start
    // of 10 June, an hourly task may end on 10 June, while a daily one needs 11 June or later.
    if (!(end > start || (end == start && tt_.RecurFreqTyp == kUnitHour)))
        throw MessageError(kObjectErrorBase + 2643, std::to_string(kScheduleClassId),
                           engine_.svc.message(2643) + "\r\rIt takes a date after the start date, " +
                               automation::FormatDate(tt_.RecurStartDate) +
                               (tt_.RecurFreqTyp == kUnitHour ? " (or that day itself for an hourly task)." : "."));
    if (v == tt_.RecurEndDate) return;
    tt_.RecurEndDate = v;
    GenNextRunTime();
}

void clsSchedule::CheckTimeTableSettings() { checkTimeTableSettings(tt_, &engine_.svc); }

// The moment and start window are parameters so that the loader can compute all its rows against
// one clock reading. It does not look at loading_.
void clsSchedule::genNextRunTimeAt(DaySerial now, int startWithin) {
    nextExecTime_ = computeNextRunTime(tt_, lastRunTime_, now, startWithin, &engine_.svc);
}

bool clsSchedule::GenNextRunTime(std::string* dsplyVar, bool showForGrid) {
    // While a row loads, the setters' calls stop here: the table is only partly filled, and the
    // stored next run is read after it. A caller that wants the display text gets the computation
    // all the same.
    if (loading_ && !dsplyVar) return false;
    const DaySerial old = nextExecTime_;
    genNextRunTimeAt(Clock::now(), engine_.svc.options().StartWithin);
    if (dsplyVar) {
        // A next run of 0 means there is none, so a message stands in for the date.
        if (nextExecTime_ == 0)
            *dsplyVar = engine_.svc.message(2608);
        else if (showForGrid)
            *dsplyVar = formatShortTime(nextExecTime_) + " " + formatShortDate(nextExecTime_);
        else
            *dsplyVar = std::string(" ").append(formatShortTime(nextExecTime_)).append("  ").append(formatLongDate(nextExecTime_));
    }
    // True only when the computation moved the next run, whether or not a text was asked for.
    return nextExecTime_ != old;
}

void clsSchedule::SetInitTmVals() {
    const UserOptions o = engine_.svc.options();
    const DaySerial now = Clock::now();
    const DaySerial today = static_cast<DaySerial>(dayNumber(now));
    // Today's midnight plus the optional time in seconds: 22:30 adds 79200 + 1800 = 81000.
    const DaySerial optionTime = secondsToSerial(serialToSeconds(today) + o.RunAtHour * 3600 + o.RunAtMin * 60);
    // Mode 2 takes the present moment. Otherwise a time already past moves to tomorrow: at 23:00,
    // an option of 22:30 gives 22:30 the next day.
    if (tt_.RunAt == 2)
        tt_.RunAtTime = now;
    else
        tt_.RunAtTime = serialToSeconds(optionTime) < serialToSeconds(now) ? addDays(optionTime, 1) : optionTime;
    // These go straight into the fields, so no setter checks them or computes a next run;
    // nextExecTime_ is therefore set by hand at the end.
    tt_.RecurFreqTyp = kUnitDay;
    tt_.RecurStartDate = today;
    // The weekday counts from 1 for Sunday, so Wednesday, 4, gives 1 << 3 = 8, its bit in the
    // weekly mask.
    tt_.RecurWeeklyDayOfWkMask = 1 << (weekdayOf(now) - 1);
    tt_.RecurEnd = 0;
    nextExecTime_ = o.ExecuteAt == 7 ? optionTime : now;
}

void clsSchedule::ResetTimeTable() {
    localdb::Recordset& rs = engine_.schedulesRs();
    positionOnRow(rs);
    // A Null column leaves the field with the value it holds now.
    auto i16 = [&](const char* col, int16_t& field) {
        const localdb::Value v = rs.Get(col);
        if (!v.IsNull()) field = static_cast<int16_t>(v.AsInteger());
    };
    auto date = [&](const char* col, DaySerial& field) {
        const localdb::Value v = rs.Get(col);
        if (!v.IsNull()) field = v.AsDouble();
    };
    // Writing the fields directly avoids the setters' order rules and side effects, such as
    // setRecurMnthlyTyp resetting the day fields.
    i16("RecurFreqTyp", tt_.RecurFreqTyp);
    i16("RecurMnthlyTyp", tt_.RecurMnthlyTyp);
    i16("RecurMnthlyDayCardnl", tt_.RecurMnthlyDayCardnl);
    i16("RecurMnthlyDayOrdnl", tt_.RecurMnthlyDayOrdnl);
    i16("RecurMnthlyDayOfWk", tt_.RecurMnthlyDayOfWk);
    tt_.RunAt = static_cast<int16_t>(rs.Get("RunAt").AsInteger());
    tt_.RunAtTime = rs.Get("RunAtTime").AsDouble();
    i16("FreqCyc", tt_.FreqCyc);
    date("RecurStartDate", tt_.RecurStartDate);
    i16("RecurEnd", tt_.RecurEnd);
    date("RecurEndDate", tt_.RecurEndDate);
    // The next run comes back as stored and is not computed from the restored table.
    nextExecTime_ = rs.Get("NextExecTime").AsDouble();
}

std::string clsSchedule::FreqText() { return freqText(tt_, engine_.svc); }

std::string clsSchedule::DurationText() { return durationText(tt_, engine_.svc); }

} // namespace taskhost::engine
