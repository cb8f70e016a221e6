// The due check in the review passes: the start window at its edges, the next run after a run, what
// keeps a task from starting (busy flag, hold, editor, pending registration, a server task), the record
// written before the run, and the scheduler's cycle around it.
#include "RunFixture.h"

#include "engine/SchedulerCycle.h"

using namespace taskhost::engine;
using namespace taskhost::engine::fakes;

namespace {

class DueCheck : public RunTest {
protected:
    const DaySerial day = makeSerial(2000, 3, 15);
    DaySerial at(int h, int m, int s = 0) { return day + (h * 3600 + m * 60 + s) / 86400.0; }

    // A stored command task due at 09:00 that notes each run in `runs`, made at 08:00.
    std::shared_ptr<clsSchedule> task(bool daily = false) {
        FixedClock made(at(8, 0));
        auto t = engine->Schedules().Create();
        t->setName(script("files/job" + std::to_string(++made_) + ".sh", "echo run >> '" + (dir / "runs").string() + "'\n"));
        if (daily) {
            t->setTyp(kTypRecurring);
            t->setRecurFreqTyp(kUnitDay);
            t->setRecurStartDate(day);
        }
        t->setRunAtTime(at(9, 0));
        EXPECT_TRUE(t->Add());
        EXPECT_EQ(t->NextExecTime(), at(9, 0));
        return t;
    }
    int runs() {
        std::ifstream in(dir / "runs");
        int n = 0;
        for (std::string line; std::getline(in, line);) ++n;
        return n;
    }
    int events(int number) {
        return static_cast<int>(std::count_if(svc.events.begin(), svc.events.end(),
                                              [&](const auto& e) { return e.first == number; }));
    }

private:
    int made_ = 0;
};

TEST_F(DueCheck, StartWindowAtItsEdges) {
    svc.opts.StartWithin = 8;
    struct Case {
        DaySerial now;
        bool runs;
        bool missed;
    };
    const Case cases[] = {{at(8, 59, 59), false, false}, {at(9, 0, 0), true, false}, {at(16, 59), true, false},
                          {at(17, 0, 0), true, false},   {at(17, 0, 1), false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(formatStamp(c.now) + ":" + std::to_string(toCivil(c.now).second));
        auto t = task();
        const int before = runs();
        const auto jobsBefore = engine->CompletedJobs().Count();
        svc.events.clear();
        FixedClock now(c.now);
        t->ReviewForExec();
        EXPECT_EQ(runs() - before, c.runs ? 1 : 0);
        EXPECT_EQ(engine->CompletedJobs().Count() - jobsBefore, c.runs ? 1 : 0);
        if (c.runs) {
            // A once-only task that ran will not run again, in memory and in its row.
            EXPECT_EQ(t->LastRunTime(), c.now);
            EXPECT_EQ(t->NextExecTime(), 0);
            EXPECT_EQ(column(t->Id(), "NextExecTime").AsDouble(), 0);
            EXPECT_EQ(column(t->Id(), "LastRunTime").AsDouble(), c.now);
            const auto& job = engine->CompletedJobs().GetCollection().back();
            EXPECT_EQ(job->StartTime, c.now);
            EXPECT_EQ(job->WithErrs, 0);
            EXPECT_EQ(events(2), 1);
            EXPECT_EQ(events(3), 2); // filed in the collection, then announced
        } else if (c.missed) {
            // Missed: only the next run moves on, in memory; no job, no row written.
            EXPECT_EQ(t->NextExecTime(), 0);
            EXPECT_EQ(column(t->Id(), "NextExecTime").AsDouble(), at(9, 0));
            EXPECT_EQ(column(t->Id(), "LastRunTime").AsDouble(), 0);
            EXPECT_EQ(events(2), 1);
        } else {
            EXPECT_EQ(t->NextExecTime(), at(9, 0));
            EXPECT_TRUE(svc.events.empty());
        }
    }
}

TEST_F(DueCheck, DailyTaskStartedLateRunsAgainTheNextDay) {
    auto t = task(true);
    FixedClock now(at(9, 0, 10));
    t->ReviewForExec();
    EXPECT_EQ(runs(), 1);
    EXPECT_EQ(t->NextExecTime(), makeSerial(2000, 3, 16, 9, 0));
    EXPECT_EQ(column(t->Id(), "NextExecTime").AsDouble(), makeSerial(2000, 3, 16, 9, 0));
}

TEST_F(DueCheck, WhatKeepsADueTaskFromStarting) {
    auto t = task();
    FixedClock now(at(9, 30));
    // Another holder of the busy flag: not started, not marked; it starts once the flag is free.
    *engine->BusyFlag = -1;
    engine->Schedules().ReviewItems(5);
    EXPECT_EQ(runs(), 0);
    EXPECT_EQ(t->LastRunTime(), 0);
    *engine->BusyFlag = 0;
    // A program asked to end starts nothing more; the task keeps its time for the next start.
    run.stop = true;
    engine->Schedules().ReviewItems(5);
    EXPECT_EQ(runs(), 0);
    EXPECT_EQ(t->LastRunTime(), 0);
    run.stop = false;

    // Open in the editor; active and on hold (0x3, which the system's own writers never produce); a
    // registration not yet confirmed.
    t->setEdit(true);
    engine->Schedules().ReviewItems(5);
    EXPECT_EQ(runs(), 0);
    for (int16_t status : {int16_t(kStatusActive | kStatusHold), int16_t(kStatusActive | kStatusPending), int16_t{kStatusActive}}) {
        t->setStatus(status);
        t->setEdit(false);
        if (status != kStatusActive) {
            engine->Schedules().ReviewItems(5);
            EXPECT_EQ(runs(), 0) << status;
            t->setEdit(true);
        }
    }

    // A server task is never started here; the server pass gives the local task its due check too.
    auto server = engine->Schedules().Create();
    server->setName(file("remote.rpt"));
    server->setExecon(kExecServer);
    ASSERT_TRUE(server->Add());
    engine->Schedules().ReviewItems(6);
    EXPECT_EQ(runs(), 1);
    EXPECT_EQ(*engine->BusyFlag, 0);
    ASSERT_EQ(engine->CompletedJobs().Count(), 1);
    EXPECT_EQ(engine->CompletedJobs().Item(automation::Variant(int32_t{1}))->Id, t->Id());
}

TEST_F(DueCheck, TheRecordStandsBeforeTheRunAndTheNextRunHasMovedOn) {
    // The task itself looks at the database while it runs, as a process killed at that moment leaves it.
    const fs::path seen = dir / "seen";
    auto t = engine->Schedules().Create();
    {
        FixedClock made(at(8, 0));
        t->setName(script("files/look.sh", "sqlite3 -batch -noheader '" + (dir / "sched.db").string() +
                                                "' \"SELECT c.WithErrs, CAST(c.ErrLines AS TEXT), s.NextExecTime > 0 "
                                                "FROM Completed c, Schedules s\" > '" + seen.string() + "'\n"));
        t->setTyp(kTypRecurring);
        t->setRecurFreqTyp(kUnitDay);
        t->setRecurStartDate(day);
        t->setRunAtTime(at(9, 0));
        ASSERT_TRUE(t->Add());
    }
    FixedClock now(at(9, 0));
    t->ReviewForExec();
    EXPECT_EQ(read(seen), "-1|" + run.message(2014) + "|1\n");
    // Once the run has ended, its one row holds the outcome; a new process loads exactly that.
    reopen();
    ASSERT_EQ(engine->CompletedJobs().Count(), 1);
    const auto job = engine->CompletedJobs().Item(automation::Variant(int32_t{1}));
    EXPECT_EQ(job->WithErrs, 0);
    EXPECT_EQ(job->ErrLines, " ");
    EXPECT_EQ(job->StartTime, at(9, 0));
    EXPECT_EQ(engine->Schedules().GetScheduleRef(t->Id())->NextExecTime(), makeSerial(2000, 3, 16, 9, 0));
}

TEST_F(DueCheck, CycleReviewsPollsAndPurgesOnItsOwnClock) {
    svc.opts.PollingFrequency = 5;
    svc.opts.PurgeCompletedAfter = 1;
    auto t = task(true);
    SchedulerCycle cycle(*engine);
    cycle.LastPoll = cycle.LastPurge = at(8, 0); // as a tick an hour before left them
    {
        FixedClock now(at(9, 0, 15));
        svc.remoteCalls.clear();
        cycle.Tick(); // runs the task, polls the server, purges (nothing old yet)
        EXPECT_EQ(runs(), 1);
        EXPECT_EQ(svc.remoteCalls, (std::vector<std::string>{"enter region", "detach", "leave region"}));
        EXPECT_EQ(cycle.LastPurge, at(9, 0, 15));
    }
    {
        FixedClock now(at(9, 4, 15)); // four minutes on: no poll yet; busy flag held: no local review
        svc.remoteCalls.clear();
        *engine->BusyFlag = -1;
        cycle.Tick();
        *engine->BusyFlag = 0;
        EXPECT_TRUE(svc.remoteCalls.empty());
    }
    {
        FixedClock now(at(8, 0)); // the clock set back: the next poll counts from now
        cycle.Tick();
        EXPECT_EQ(cycle.LastPoll, at(8, 0));
    }
    {
        // The next day the task runs again, and yesterday's job is purged at the hour.
        FixedClock now(makeSerial(2000, 3, 16, 9, 0, 30));
        cycle.Tick();
        EXPECT_EQ(runs(), 2);
        ASSERT_EQ(engine->CompletedJobs().Count(), 1);
        EXPECT_EQ(engine->CompletedJobs().Item(automation::Variant(int32_t{1}))->StartTime,
                  makeSerial(2000, 3, 16, 9, 0, 30));
    }
}

} // namespace
