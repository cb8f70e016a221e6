// Next-run computation, consistency check and grid texts of a time table, at fixed moments in a fixed
// time zone (New York, with its changes to and from summer time).
#include "TestServices.h"
#include "engine/Clock.h"
#include "engine/TimeTable.h"
#include "automation/variant.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <limits>

using namespace taskhost::engine;

namespace {

// Pins the schedule arithmetic to fixed moments, so that results depend neither on the day nor on
// the machine's zone. Tables of cases feed computeNextRunTime a time table, a last run, a present
// moment and a start window in hours, and compare the result with a run worked out by hand; other
// tests check refusals by message number, serials before day 0, clock changes and grid texts. A
// last run of 0 means never run, and a result of 0 means no further run. The environment sets the
// zone before the first test, which the clock tests need for local wall time.
class NewYorkTime : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("TZ", "America/New_York", 1);
        tzset();
    }
};
// The variable exists only so that the registration runs during static initialization, before the
// tests start. GoogleTest takes ownership of the environment and deletes it, so it must not be
// deleted here.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new NewYorkTime);

// Base table that the tests bend into other units. The run time is put on 30 December 1899, day 0
// of the serials, so only the time of day remains: 9:00 becomes 0.375.
TimeTable daily(DaySerial start, int h, int m, int16_t cyc = 1) {
    TimeTable t;
    t.Typ = kTypRecurring;
    t.RecurFreqTyp = kUnitDay;
    t.FreqCyc = cyc;
    t.RecurStartDate = start;
    t.RunAtTime = makeSerial(1899, 12, 30, h, m);
    return t;
}

struct Case {
    const char* what;
    TimeTable tt;
    DaySerial lastRun;
    DaySerial now;
    // Hours after its planned time in which a run may still start: 9:00 with 8 stays open until
    // 17:00.
    int startWithin;
    DaySerial expected;
};

// A Wednesday, which the weekly cases count on. It is computed before the environment sets the
// zone, so it has to come from calendar fields and not from the clock.
const DaySerial kWed15Mar = makeSerial(2000, 3, 15, 10, 30);

// The list holds copies of the tables, so a block can go on changing t without touching the cases
// it has already added.
std::vector<Case> cases() {
    std::vector<Case> v;
    const DaySerial mar1 = makeSerial(2000, 3, 1);
    // Steps of two days from 1 March reach the 15th. At 10:30 an 8-hour window from 9:00 is still
    // open; in the next case a 1-hour window closed at 10:00, so the run moves a whole cycle on,
    // to the 17th.
    v.push_back({"daily every 2 days, window still open", daily(mar1, 9, 0, 2), 0, kWed15Mar, 8,
                 makeSerial(2000, 3, 15, 9, 0)});
    v.push_back({"daily every 2 days, window passed", daily(mar1, 9, 0, 2), 0, kWed15Mar, 1,
                 makeSerial(2000, 3, 17, 9, 0)});
    v.push_back({"daily every day, window passed", daily(mar1, 9, 0, 1), 0, kWed15Mar, 1,
                 makeSerial(2000, 3, 16, 9, 0)});
    // The window would still be open, but the last run has used up today's 9:00, so the next day
    // is due.
    v.push_back({"daily, ran today", daily(mar1, 9, 0, 1), makeSerial(2000, 3, 15, 9, 0), kWed15Mar, 8,
                 makeSerial(2000, 3, 16, 9, 0)});
    v.push_back({"daily at 01:00, today's window closed at 09:00", daily(mar1, 1, 0), 0, kWed15Mar, 8,
                 makeSerial(2000, 3, 16, 1, 0)});
    v.push_back({"daily, start date in the future", daily(makeSerial(2000, 4, 2), 9, 0, 3), 0, kWed15Mar, 8,
                 makeSerial(2000, 4, 2, 9, 0)});
    {
        TimeTable t = daily(mar1, 9, 0);
        // -1 switches the end date on. The end day itself still counts: with 15 March as the end,
        // that day's 9:00 is offered, but once it has run, the 16th lies beyond the end and the
        // result is 0.
        t.RecurEnd = -1;
        t.RecurEndDate = makeSerial(2000, 3, 14);
        v.push_back({"daily, ended yesterday", t, 0, kWed15Mar, 8, 0});
        t.RecurEndDate = makeSerial(2000, 3, 15);
        v.push_back({"daily, ends today", t, 0, kWed15Mar, 8, makeSerial(2000, 3, 15, 9, 0)});
        t.RecurEndDate = makeSerial(2000, 3, 15);
        v.push_back({"daily, ran today, next run beyond the end", t, makeSerial(2000, 3, 15, 9, 0), kWed15Mar, 8, 0});
    }
    {
        TimeTable t = daily(mar1, 8, 0, 2);
        t.RecurFreqTyp = kUnitWeek;
        // Sunday is bit 1, and the value doubles with each following day up to 64 for Saturday.
        t.RecurWeeklyDayOfWkMask = 2 | 16; // Monday, Thursday
        // Counted from the week of 1 March, the weeks of the 15th and the 29th are active and the
        // one between them is not. Thursday the 16th is therefore followed by Monday the 27th, not
        // by Monday the 20th.
        v.push_back({"every 2 weeks Mon+Thu", t, 0, kWed15Mar, 8, makeSerial(2000, 3, 16, 8, 0)});
        v.push_back({"every 2 weeks Mon+Thu, after Thursday's run", t, makeSerial(2000, 3, 16, 8, 0),
                     makeSerial(2000, 3, 16, 9, 0), 8, makeSerial(2000, 3, 27, 8, 0)});
        t.FreqCyc = 1;
        t.RecurWeeklyDayOfWkMask = 1 | 8 | 64; // Sunday, Wednesday, Saturday
        v.push_back({"weekly Sun+Wed+Sat, Wednesday's run is due", t, 0, kWed15Mar, 8,
                     makeSerial(2000, 3, 15, 8, 0)});
        v.push_back({"weekly Sun+Wed+Sat, ran Wednesday", t, makeSerial(2000, 3, 15, 8, 0), kWed15Mar, 8,
                     makeSerial(2000, 3, 18, 8, 0)});
    }
    {
        TimeTable t = daily(makeSerial(2000, 2, 1), 6, 0);
        t.RecurFreqTyp = kUnitMonth;
        t.RecurMnthlyTyp = kMonthlyByDay;
        // A day the month does not have falls back to the month's last day: 31 gives 30 April, and
        // 29 gives 28 February in 2001 but 29 February in 2000.
        t.RecurMnthlyDayCardnl = 31;
        v.push_back({"monthly on the 31st in April", t, 0, makeSerial(2000, 4, 2, 10, 0), 8,
                     makeSerial(2000, 4, 30, 6, 0)});
        t.RecurMnthlyDayCardnl = 29;
        v.push_back({"monthly on the 29th, leap February", t, 0, makeSerial(2000, 2, 15, 10, 0), 8,
                     makeSerial(2000, 2, 29, 6, 0)});
        t.RecurStartDate = makeSerial(2001, 1, 1);
        v.push_back({"monthly on the 29th, common February", t, 0, makeSerial(2001, 2, 15, 10, 0), 8,
                     makeSerial(2001, 2, 28, 6, 0)});
        t.RecurMnthlyDayCardnl = 31;
        // The fallback must not stick: after the run on 28 February the day is taken from the
        // table again, giving 31 March and not 28 March.
        v.push_back({"monthly on the 31st after a short February", t, makeSerial(2001, 2, 28, 6, 0),
                     makeSerial(2001, 3, 1, 9, 0), 8, makeSerial(2001, 3, 31, 6, 0)});
        // The months are counted from the start date, so from January the next one after February
        // is April, where the 31st again becomes the 30th.
        t.FreqCyc = 3; // Jan, Apr, Jul, Oct of 2001
        v.push_back({"every 3 months on the 31st", t, 0, makeSerial(2001, 2, 15, 10, 0), 8,
                     makeSerial(2001, 4, 30, 6, 0)});
    }
    {
        TimeTable t = daily(makeSerial(2000, 1, 1), 6, 0);
        t.RecurFreqTyp = kUnitMonth;
        t.RecurMnthlyTyp = kMonthlyByOrdinal;
        // The ordinal counts from 0 for the first, and 4 means the last, even in a month with only
        // four such weekdays. Weekdays run from 1 for Sunday, so 6 is Friday; 0 stands for any
        // day.
        t.RecurMnthlyDayOrdnl = 4;
        t.RecurMnthlyDayOfWk = 6; // last Friday
        v.push_back({"monthly last Friday, December's passed", t, 0, makeSerial(2000, 12, 30, 10, 0), 8,
                     makeSerial(2001, 1, 26, 6, 0)});
        // With any day as the weekday, the ordinal picks a day of the month: 1 gives the 2nd, and
        // 4, further down, gives the 31st of March.
        t.RecurMnthlyDayOrdnl = 1;
        t.RecurMnthlyDayOfWk = 0; // second day of the month
        v.push_back({"monthly second day (any day)", t, 0, kWed15Mar, 8, makeSerial(2000, 4, 2, 6, 0)});
        t.RecurMnthlyDayOrdnl = 0;
        t.RecurMnthlyDayOfWk = 2; // first Monday
        v.push_back({"monthly first Monday", t, 0, kWed15Mar, 8, makeSerial(2000, 4, 3, 6, 0)});
        t.RecurMnthlyDayOrdnl = 4;
        t.RecurMnthlyDayOfWk = 0; // last day of the month
        v.push_back({"monthly last day", t, 0, kWed15Mar, 8, makeSerial(2000, 3, 31, 6, 0)});
    }
    {
        TimeTable t = daily(kWed15Mar, 9, 0, 3);
        // For hours the next step is taken rather than a late start: 9:00 is within the 8-hour
        // window, yet 12:00, three hours after it, is expected.
        t.RecurFreqTyp = kUnitHour;
        v.push_back({"every 3 hours", t, 0, kWed15Mar, 8, makeSerial(2000, 3, 15, 12, 0)});
        t.FreqCyc = 1;
        // A moment exactly on the hour counts as due while the task has never run; with a last run
        // at that same hour, the next hour is due.
        v.push_back({"every hour, never run, at the hour", t, 0, makeSerial(2000, 3, 15, 10, 0), 8,
                     makeSerial(2000, 3, 15, 10, 0)});
        v.push_back({"every hour, has run, at the hour", t, makeSerial(2000, 3, 15, 10, 0),
                     makeSerial(2000, 3, 15, 10, 0), 8, makeSerial(2000, 3, 15, 11, 0)});
    }
    {
        // Relies on a default TimeTable being once-only. RunAtTime then carries the date as well
        // as the time.
        TimeTable t;
        t.RunAtTime = makeSerial(2000, 3, 16, 9, 0);
        v.push_back({"once, tomorrow", t, 0, kWed15Mar, 8, t.RunAtTime});
        // Any earlier run finishes a once-only task, even with its planned time still ahead.
        v.push_back({"once, already ran", t, makeSerial(2000, 3, 14), kWed15Mar, 8, 0});
        // Open until 13:30, so it is still offered at 10:30; the 1:00 run below closed at 9:00 and
        // is lost, as there is no next cycle.
        t.RunAtTime = makeSerial(2000, 3, 15, 5, 30);
        v.push_back({"once, inside the window", t, 0, kWed15Mar, 8, t.RunAtTime});
        t.RunAtTime = makeSerial(2000, 3, 15, 1, 0);
        v.push_back({"once, window passed", t, 0, kWed15Mar, 8, 0});
    }
    return v;
}

// Comparing texts works to the minute, so rounding in the last bits of a serial does not matter,
// and a mismatch prints as a readable moment. 0 is kept apart because it would otherwise format as
// a date.
std::string show(DaySerial s) { return s == 0 ? "0" : formatStamp(s); }

TEST(TimeTable, NextRunAtFixedMoments) {
    for (const Case& c : cases()) {
        EXPECT_EQ(show(computeNextRunTime(c.tt, c.lastRun, c.now, c.startWithin)), show(c.expected)) << c.what;
    }
}

// Before 30 December 1899 a serial counts the days backwards and the time of day forwards (29 December
// 1899 6:00 is -1.25), as the automation values, the gateway and the stored rows hold it: the engine's
// fields, texts and steps read every such serial as they do, and its arithmetic runs on through day 0.
TEST(TimeTable, DatesBeforeTheFirstDayOfTheSerialsAreTheAutomationValuesDates) {
    // The last row shows the rule with an odd time: 12:01 is 721 of 1440 minutes, and before day 0
    // that fraction is subtracted from the negative day number.
    const struct {
        int y, mo, d, h, mi;
        DaySerial serial;
        const char* stamp;
    } moments[] = {
        {1899, 12, 29, 6, 0, -1.25, "189912290600"},       {1899, 12, 29, 18, 0, -1.75, "189912291800"},
        {1899, 12, 30, 6, 0, 0.25, "189912300600"},        {1899, 12, 28, 0, 0, -2, "189912280000"},
        {100, 1, 1, 12, 1, -657434 - 721.0 / 1440, "010001011201"},
    };
    for (const auto& m : moments) {
        SCOPED_TRACE(m.stamp);
        const DaySerial s = makeSerial(m.y, m.mo, m.d, m.h, m.mi);
        EXPECT_DOUBLE_EQ(s, m.serial);
        // Compared exactly, unlike the line above: both encoders have to yield the same double, or
        // equality tests between their serials would fail.
        EXPECT_EQ(s, automation::EncodeDate(m.y, m.mo, m.d, m.h, m.mi, 0));
        const CivilTime c = toCivil(m.serial);
        EXPECT_EQ((std::array{c.year, c.month, c.day, c.hour, c.minute}), (std::array{m.y, m.mo, m.d, m.h, m.mi}));
        EXPECT_EQ(formatStamp(m.serial), m.stamp);
        // The day may run past the month's end here, as 29 + 3 gives 32 December, which stands for
        // 1 January.
        EXPECT_EQ(automation::FormatDate(addDays(m.serial, 3)), automation::FormatDate(automation::EncodeDate(m.y, m.mo, m.d + 3, m.h, m.mi)));
    }
    // The day number comes from cutting the fraction off towards zero, giving -1. Rounding down
    // would give -2, a Thursday.
    EXPECT_EQ(weekdayOf(-1.25), 6) << "29 December 1899 was a Friday";
    // Plain addition would go wrong: 23:00 is about -1.958, and adding 2/24 gives -1.875, which
    // reads as 21:00 on the same day.
    EXPECT_EQ(addHours(makeSerial(1899, 12, 29, 23, 0), 2), makeSerial(1899, 12, 30, 1, 0));
    // Plain addition would leave -0.25 instead of the regular 0.25 for 6:00 on day 0.
    EXPECT_EQ(addDays(-1.25, 1), 0.25);
    EXPECT_EQ(addMonths(makeSerial(1899, 11, 29, 6, 0), 1), -1.25);
    // A daily task that started before day 0 runs on through it at its time.
    const TimeTable t = daily(makeSerial(1899, 12, 27), 6, 0);
    // With a window of 0 hours the 6:00 run is gone at 7:00, so the next day's is due; at 5:00,
    // below, it is still ahead.
    EXPECT_EQ(computeNextRunTime(t, 0, makeSerial(1899, 12, 29, 7, 0), 0), 0.25);
    EXPECT_EQ(computeNextRunTime(t, 0, makeSerial(1899, 12, 29, 5, 0), 0), -1.25);
}

TEST(TimeTable, InconsistentTablesAreRefused) {
    fakes::TestServices svc;
    TimeTable weekly = daily(makeSerial(2000, 3, 1), 8, 0);
    weekly.RecurFreqTyp = kUnitWeek;
    weekly.RecurWeeklyDayOfWkMask = 0;
    try {
        // Only the exception matters here, so the result is dropped; reaching the next line means
        // the table was accepted.
        computeNextRunTime(weekly, 0, kWed15Mar, 8, &svc);
        ADD_FAILURE() << "weekly without weekdays accepted";
    } catch (const MessageError& e) {
        EXPECT_EQ(e.messageNumber(), 2642);
        EXPECT_EQ(e.source(), "2600");
    }
    // A once-only table with a weekly unit and no weekdays is refused too: the check ignores Typ.
    weekly.Typ = kTypOnce;
    EXPECT_THROW(checkTimeTableSettings(weekly), MessageError);

    TimeTable ends = daily(makeSerial(2000, 3, 1), 8, 0);
    // For a daily task the end has to lie after the start, so one and the same day is refused.
    ends.RecurEnd = -1;
    ends.RecurEndDate = ends.RecurStartDate;
    try {
        checkTimeTableSettings(ends);
        ADD_FAILURE() << "end equal to start accepted";
    } catch (const MessageError& e) {
        EXPECT_EQ(e.messageNumber(), 2643);
    }
    ends.RecurFreqTyp = kUnitHour; // an hourly recurrence may end on its start day
    EXPECT_NO_THROW(checkTimeTableSettings(ends));
}

TEST(TimeTable, CycleOfNoUnitsIsRefused) {
    fakes::TestServices svc;
    for (int16_t unit : {kUnitDay, kUnitWeek, kUnitMonth, kUnitHour}) {
        for (int16_t cycle : {0, -1, -32768}) {
            TimeTable t = daily(makeSerial(2000, 3, 1), 8, 0, cycle);
            t.RecurFreqTyp = unit;
            // The weekday mask and the monthly fields are filled with valid values for whichever
            // unit is being tried, so the cycle is the only thing left to refuse and 2646 is the
            // number to expect.
            t.RecurWeeklyDayOfWkMask = 2;
            t.RecurMnthlyTyp = kMonthlyByDay;
            t.RecurMnthlyDayCardnl = 1;
            try {
                computeNextRunTime(t, 0, kWed15Mar, 8, &svc);
                ADD_FAILURE() << "cycle " << cycle << " of unit " << unit << " accepted";
            } catch (const MessageError& e) {
                EXPECT_EQ(e.messageNumber(), 2646);
                EXPECT_EQ(e.source(), "2600");
            }
        }
    }
    // A once-only table has no cycle to check.
    TimeTable once = daily(makeSerial(2000, 3, 1), 8, 0, 0);
    // The cycle is 0 here. Unlike the weekday check, the cycle check does look at Typ.
    once.Typ = kTypOnce;
    EXPECT_NO_THROW(checkTimeTableSettings(once));
}

// Whatever a stored row holds, the computation ends at once and never offers a time whose window has
// already closed: it gives a run still to come (or still inside its window), or none.
TEST(TimeTable, DamagedTablesNeitherLoopNorGoBack) {
    // Infinity stands for a stored value that no calendar date can match; one row uses it as the
    // run time, another, negated, as the last run.
    const double inf = std::numeric_limits<double>::infinity();
    // The rows fill the fields in this order. A runAt of 0.25 is 6:00, so today's run, open until
    // 14:00, is a valid answer at 10:30.
    struct Damaged {
        const char* what;
        int16_t unit, cycle, monthly, cardinal, ordinal, weekday;
        int32_t mask;
        DaySerial start, runAt, lastRun;
    } cases[] = {
        {"weekly, no cycle", kUnitWeek, 0, 0, 0, 0, 0, 2, makeSerial(2000, 3, 1), 0.25, 0},
        {"weekly, cycle below none", kUnitWeek, -2, 0, 0, 0, 0, 2, makeSerial(2000, 3, 1), 0.25, 0},
        {"weekly, a mask beyond the week", kUnitWeek, 1, 0, 0, 0, 0, 1 << 20, makeSerial(2000, 3, 1), 0.25, 0},
        {"monthly, no cycle", kUnitMonth, 0, kMonthlyByDay, 31, 0, 0, 0, makeSerial(1990, 1, 31), 0.25, 0},
        {"monthly, day 0", kUnitMonth, 1, kMonthlyByDay, 0, 0, 0, 0, makeSerial(2000, 1, 1), 0.25, 0},
        {"monthly, day -20", kUnitMonth, 1, kMonthlyByDay, -20, 0, 0, 0, makeSerial(2000, 1, 1), 0.25, 0},
        {"monthly, day 40", kUnitMonth, 1, kMonthlyByDay, 40, 0, 0, 0, makeSerial(2000, 1, 1), 0.25, 0},
        {"monthly, ordinal 9 of weekday 12", kUnitMonth, 1, kMonthlyByOrdinal, 0, 9, 12, 0, makeSerial(2000, 1, 1), 0.25, 0},
        {"monthly, unknown kind", kUnitMonth, 1, 7, 0, 0, 0, 0, makeSerial(100, 1, 31), 0.25, 0},
        {"monthly from the year 100", kUnitMonth, 1, kMonthlyByDay, 15, 0, 0, 0, makeSerial(100, 1, 1), 0.25, 0},
        {"daily, last run in the year 100", kUnitDay, 1, 0, 0, 0, 0, 0, makeSerial(100, 1, 1), 0.25, makeSerial(100, 1, 2)},
        {"hourly, no cycle", kUnitHour, 0, 0, 0, 0, 0, 0, makeSerial(1995, 1, 1), 0.25, 0},
        {"start beyond the calendar", kUnitWeek, 1, 0, 0, 0, 0, 2, -1e12, 0.25, 0},
        {"monthly from the calendar's last month", kUnitMonth, 3, kMonthlyByDay, 10, 0, 0, 0, makeSerial(9999, 12, 15), 0.25, 0},
        {"run time of no number", kUnitDay, 1, 0, 0, 0, 0, 0, makeSerial(2000, 1, 1), inf, 0},
        {"last run of no number", kUnitMonth, 1, kMonthlyByDay, 1, 0, 0, 0, makeSerial(2000, 1, 1), 0.25, -inf},
    };
    const int window = 8;
    for (const auto& c : cases) {
        TimeTable t;
        t.Typ = kTypRecurring;
        t.RecurFreqTyp = c.unit;
        t.FreqCyc = c.cycle;
        t.RecurMnthlyTyp = c.monthly;
        t.RecurMnthlyDayCardnl = c.cardinal;
        t.RecurMnthlyDayOrdnl = c.ordinal;
        t.RecurMnthlyDayOfWk = c.weekday;
        t.RecurWeeklyDayOfWkMask = c.mask;
        t.RecurStartDate = c.start;
        t.RunAtTime = c.runAt;
        // Stays 0 when the table is refused, so the window check below is skipped for that row.
        DaySerial next = 0;
        try {
            next = computeNextRunTime(t, c.lastRun, kWed15Mar, window, nullptr);
        } catch (const MessageError& e) {
            // Only the cycle refusal is accepted; another message number, or another kind of
            // exception, fails the test.
            EXPECT_EQ(e.messageNumber(), 2646) << c.what;  // refused, which is an answer too
        }
        if (next != 0) {
            // Compared in whole seconds: with 8 hours of window and 10:30 as the present, the
            // earliest permitted answer is 2:30 on 15 March.
            EXPECT_GE(serialToSeconds(next) + window * 3600, serialToSeconds(kWed15Mar)) << c.what << ": " << show(next);
        }
    }
}

// The clock turns instants into local wall time; runs are planned in wall time, so a task whose time
// falls in the skipped hour runs right after the change, and the repeated hour does not run it twice.
TEST(TimeTable, SummerTimeChanges) {
    {
        // Kept in its own block so that this clock is gone before the next one is set up. One
        // second later the wall time jumps from 1:59:59 to 3:00.
        FixedClock at(static_cast<std::time_t>(1772953199)); // 2026-03-08 06:59:59 UTC
        EXPECT_EQ(formatStamp(Clock::now()), "202603080159");
    }
    FixedClock afterSpring(static_cast<std::time_t>(1772953200)); // 07:00:00 UTC = 03:00 EDT
    EXPECT_EQ(formatStamp(Clock::now()), "202603080300");
    // 2:30 does not exist on 8 March, yet it is returned unchanged as a wall time. At 3:00 it lies
    // half an hour back and inside the window, which makes it due at once.
    const TimeTable skipped = daily(makeSerial(2026, 3, 1), 2, 30);
    const DaySerial next = computeNextRunTime(skipped, 0, Clock::now(), 8);
    EXPECT_EQ(formatStamp(next), "202603080230");
    EXPECT_LE(next, Clock::now()); // due at once

    TimeTable hourly = daily(makeSerial(2026, 3, 8), 0, 0);
    hourly.RecurFreqTyp = kUnitHour;
    // The last run was at 1:00 and it is now exactly 3:00. As the task has run before, the present
    // hour is passed over and 4:00 is expected.
    EXPECT_EQ(formatStamp(computeNextRunTime(hourly, makeSerial(2026, 3, 8, 1, 0), Clock::now(), 8)),
              "202603080400");

    // Moves the clock while afterSpring is still in scope.
    Clock::setFixedInstant(static_cast<std::time_t>(1793511000)); // 2026-11-01 06:30 UTC = 01:30 EST
    EXPECT_EQ(formatStamp(Clock::now()), "202611010130");
    // Both passes of 1:30 give the same serial, so the recorded last run covers the second pass
    // too.
    const TimeTable repeated = daily(makeSerial(2026, 10, 1), 1, 30);
    // It ran at the first 01:30 (EDT); the second 01:30 (EST) does not run it again.
    EXPECT_EQ(formatStamp(computeNextRunTime(repeated, makeSerial(2026, 11, 1, 1, 30), Clock::now(), 8)),
              "202611020130");
}

// One table is changed step by step, so a setting stays in force until a later line replaces it;
// the start date remains 1 March throughout.
TEST(TimeTable, GridTexts) {
    fakes::TestServices svc;
    struct Text {
        TimeTable tt;
        std::string freq, duration;
    };
    std::vector<Text> texts;
    // The default table is once-only, and its duration text is just the date of the run, without
    // leading zeros.
    TimeTable once;
    once.RunAtTime = makeSerial(2000, 3, 16, 9, 0);
    texts.push_back({once, "Once", "3/16/2000"});
    TimeTable t = daily(makeSerial(2000, 3, 1), 9, 0);
    texts.push_back({t, "Every day", "From 3/1/2000"});
    // A cycle of 1 uses the text without a number, a larger one the text with ^1.
    t.FreqCyc = 12;
    t.RecurEnd = -1;
    t.RecurEndDate = makeSerial(2000, 12, 31);
    texts.push_back({t, "Every 12 days", "3/1/2000 - 12/31/2000"});
    // The end date itself stays in the table, but with the switch at 0 it is ignored and the text
    // returns to "From".
    t.RecurEnd = 0;
    t.FreqCyc = 2;
    t.RecurFreqTyp = kUnitWeek;
    t.RecurWeeklyDayOfWkMask = 2 | 16 | 64;
    texts.push_back({t, "Every 2 weeks on Monday, Thursday, Saturday", "From 3/1/2000"});
    t.FreqCyc = 1;
    t.RecurFreqTyp = kUnitMonth;
    t.RecurMnthlyTyp = kMonthlyByDay;
    t.RecurMnthlyDayCardnl = 5;
    texts.push_back({t, "Every month on day 5", "From 3/1/2000"});
    t.RecurMnthlyTyp = kMonthlyByOrdinal;
    // 4 picks "last" and 6 "Friday"; with weekday 0, below, the word "day" takes the weekday's
    // place.
    t.RecurMnthlyDayOrdnl = 4;
    t.RecurMnthlyDayOfWk = 6;
    texts.push_back({t, "Every month on the last Friday", "From 3/1/2000"});
    t.RecurMnthlyDayOfWk = 0;
    t.FreqCyc = 3;
    texts.push_back({t, "Every 3 months on the last day", "From 3/1/2000"});
    t.RecurFreqTyp = kUnitHour;
    texts.push_back({t, "Every 3 hours", "From 3/1/2000"});
    // A unit without a text of its own gives an empty frequency and no error, while the duration,
    // which does not depend on the unit, is still shown.
    t.RecurFreqTyp = 5;
    texts.push_back({t, "", "From 3/1/2000"});
    for (const Text& x : texts) {
        EXPECT_EQ(freqText(x.tt, svc), x.freq);
        EXPECT_EQ(durationText(x.tt, svc), x.duration);
    }
}

TEST(TimeTable, MessageValuesAreReplacedOnce) {
    // The ^2 that arrives inside the first value is left alone. Replacing mark by mark over the
    // whole text would give "ab and b".
    EXPECT_EQ(formatMessageText("^1 and ^2", {"a^2", "b"}), "a^2 and b");
    // A mark without a value is replaced by nothing, so the space after it remains.
    EXPECT_EQ(formatMessageText("^3 missing", {"a"}), " missing");
}

} // namespace
