// A task's timetable as the request server's frequency and day codes, and the server reading each
// code back as one timetable only.
#include "ServerFixture.h"
#include "engine/FoundationServices.h"
#include "engine/TimeTable.h"
#include "engine/clsSchedule.h"
#include "engine/clsSchedules.h"
#include "requestserver/clsRmtSchedule.h"

namespace rqtest {
namespace {

using namespace taskhost;
using namespace taskhost::engine;

// Sets up one task per timetable in a table of cases, converts it with ConvertTimeTable and
// compares the frequency, day code and iteration with the expected ones. The same three values
// then go to the server's timetable_text, whose wording must name that timetable and no other. A
// last task, outside the table, checks the end date.
class TimeTableCodes : public ServerTest {};

TEST_F(TimeTableCodes, EachTimetableHasItsOwnCodeAndTheServerReadsItBack) {
  OpenLocal();
  struct Case {
    const char* what;
    std::int16_t unit;       // -1: run once
    std::int16_t cycle;
    // One bit per weekday from Sunday as 1, so Monday is 2 and Friday 32; together they give the
    // day code 34.
    std::int32_t weekMask;
    std::int16_t monthly;    // 3 by day, 4 by ordinal
    // ordinal counts from 0, with 4 for the last; weekday runs from 1 for Sunday to 7 for
    // Saturday, and 0 is any day.
    std::int16_t day, ordinal, weekday;
    // Expected results, -1 where a value does not apply. With frequency 5 the code is 7 * ordinal
    // + weekday - 1: the last Saturday is 28 + 7 - 1 = 34. That equals the Monday and Friday mask,
    // so a code means something only together with its frequency.
    std::int16_t freq, code, iteration;
    const char* read;
  } cases[] = {
      {"once", -1, 1, 0, 0, 0, 0, 0, -1, -1, -1, "once"},
      {"every 3 days", kUnitDay, 3, 0, 0, 0, 0, 0, 1, -1, 3, "every 3 days"},
      {"hourly", kUnitHour, 1, 0, 0, 0, 0, 0, 2, -1, 1, "every hour"},
      {"Monday and Friday", kUnitWeek, 1, 2 | 32, 0, 0, 0, 0, 3, 34, 1, "every week on Monday, Friday"},
      {"day 15", kUnitMonth, 2, 0, kMonthlyByDay, 15, 0, 0, 4, 15, 2, "every 2 months on day 15"},
      {"last Saturday", kUnitMonth, 1, 0, kMonthlyByOrdinal, 0, 4, 7, 5, 34, 1, "every month on the last Saturday"},
      {"third Sunday", kUnitMonth, 1, 0, kMonthlyByOrdinal, 0, 2, 1, 5, 14, 1, "every month on the third Sunday"},
      {"first of any day", kUnitMonth, 1, 0, kMonthlyByOrdinal, 0, 0, 0, 4, 1, 1, "every month on day 1"},
      // Once 7 * ordinal + 7, the same code as the third Sunday above.
      {"second of any day", kUnitMonth, 1, 0, kMonthlyByOrdinal, 0, 1, 0, 4, 2, 1, "every month on day 2"},
      {"last of any day", kUnitMonth, 1, 0, kMonthlyByOrdinal, 0, 4, 0, 5, 35, 1, "every month on the last day"},
  };
  const double start = automation::DateSerial(2030, 3, 1) + automation::TimeSerial(2, 0, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto task = TheEngine().Schedules().Create();
    if (c.unit >= 0) {
      task->setTyp(kTypRecurring);
      task->setRecurStartDate(start);
      task->setRecurFreqTyp(c.unit);
      task->setFreqCyc(c.cycle);
      if (c.unit == kUnitWeek) task->setRecurWeeklyDayOfWkMask(c.weekMask);
      if (c.unit == kUnitMonth) {
        task->setRecurMnthlyTyp(c.monthly);
        if (c.monthly == kMonthlyByDay) task->setRecurMnthlyDayCardnl(c.day);
        else {
          task->setRecurMnthlyDayOrdnl(c.ordinal);
          task->setRecurMnthlyDayOfWk(c.weekday);
        }
      }
    } else {
      task->setRunAtTime(start);
    }
    rq::ServerTimeTable t = rq::ConvertTimeTable(*task);
    EXPECT_EQ(t.JobFreq, c.freq);
    EXPECT_EQ(t.JobDay, c.code);
    EXPECT_EQ(t.Iteration, c.iteration);
    EXPECT_EQ(t.UntilDate, 0);
    EXPECT_EQ(t.BaseDate, task->NextExecTime());
    // -1 travels as an empty text, which nullif in the query turns into NULL.
    auto arg = [](std::int16_t v) { return v == -1 ? std::string() : std::to_string(v); };
    Rows read = Query("SELECT kxcore.timetable_text(nullif($1, '')::int, nullif($2, '')::int, nullif($3, '')::int)",
                      {arg(t.JobFreq), arg(t.JobDay), arg(t.Iteration)});
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read.at(0, 0), c.read);
  }
  auto ending = TheEngine().Schedules().Create();
  ending->setTyp(kTypRecurring);
  ending->setRecurStartDate(start);
  // The cases above set no end and expect UntilDate 0; here the end date must come through with
  // its time of day, 31 March 2030 at 2:00.
  ending->setRecurEnd(-1);
  ending->setRecurEndDate(start + 30);
  EXPECT_EQ(rq::ConvertTimeTable(*ending).UntilDate, start + 30);
}

}  // namespace
}  // namespace rqtest
