// Completed jobs as records: a server job's row as the request server gives it, rows read back by a new
// process, deletion with its schedule, at the server and with shared files, the purge, the grid line and
// sort, and the viewing and automatic collection of server results.
#include "RunFixture.h"
#include "engine/ListDeletion.h"

using namespace taskhost::engine;
using namespace taskhost::engine::fakes;

namespace {

class Jobs : public RunTest {
protected:
    // A recurring server task (the job of a run-once task would take its task along when deleted).
    std::shared_ptr<clsSchedule> serverTask(const std::string& fileName, const std::function<void(clsSchedule&)>& setup = {}) {
        auto s = engine->Schedules().Create();
        s->setName(file(fileName));
        s->setExecon(kExecServer);
        s->setTyp(kTypRecurring);
        s->setRecurStartDate(makeSerial(2000, 1, 1));
        if (setup) setup(*s);
        EXPECT_TRUE(s->Add());
        return s;
    }
    std::shared_ptr<clsCmpltdJob> fromServer(const RemoteJob& r) {
        auto job = std::make_shared<clsCmpltdJob>(*engine);
        job->AddFromRmtJob(r);
        return job;
    }
    // A local job of the given task (or of none: an Id no task has), started at `start`.
    std::shared_ptr<clsCmpltdJob> localJob(int32_t id, DaySerial start) {
        auto job = std::make_shared<clsCmpltdJob>(*engine);
        job->Id = id;
        job->setName("job.sh");
        job->Execon = kExecLocal;
        job->StartTime = start;
        job->AddToDb();
        engine->CompletedJobs().Add(*job);
        return job;
    }
    std::string ids() {
        std::string out;
        for (const auto& j : engine->CompletedJobs()) out += std::to_string(j->JobId) + " ";
        return out;
    }
};

class Row : public GridRow {
public:
    std::map<int, std::string> cells;
    void value(int16_t, int column, const std::string& text) override { cells[column] = text; }
};

TEST_F(Jobs, ServerJobsTakeTheServersValues) {
    auto task = serverTask("remote.rpt");
    struct Case {
        const char* what;
        std::function<void(RemoteJob&)> change;
        int16_t withErrs;
        std::string errLines;
    };
    const Case cases[] = {
        {"finished", [](RemoteJob&) {}, 0, ""},
        {"status 3", [](RemoteJob& r) { r.Status = 3; }, -1, run.message(2008)},
        {"status 4 with three errors",
         [](RemoteJob& r) {
             r.Status = 4;
             r.Errors = {"one", "two", "three"};
         },
         -1, "one\r\ntwo\r\nthree"},
        {"status 4 without errors", [](RemoteJob& r) { r.Status = 4; }, -1, ""},
    };
    double jobId = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RemoteJob r = serverJobRow(*task, 6, ++jobId);
        c.change(r);
        auto job = fromServer(r);
        EXPECT_EQ(job->WithErrs, c.withErrs);
        EXPECT_EQ(job->ErrLines, c.errLines);
        EXPECT_EQ(errLinesRow(*job), c.errLines);
        EXPECT_EQ(completed(*job, "Status").AsInteger(), r.Status);
    }

    // NULLs of the server and limit flags that are not exactly "Y".
    RemoteJob nulls = serverJobRow(*task, 6, 12.5); // rounds half to even: 12
    nulls.TableNameNull = nulls.OverFlowTablesNull = nulls.AltTypeNull = nulls.AltConnectionNull = true;
    nulls.RowLimitExceeded = "Y";
    nulls.BlobLimitExceeded = "y";
    nulls.ExecutionLimitExceeded = "N";
    auto job = fromServer(nulls);
    EXPECT_EQ(job->JobId, 12);
    EXPECT_EQ(completed(*job, "TableName").AsText(), " ");
    EXPECT_EQ(completed(*job, "OverFlowTables").AsInteger(), 0);
    EXPECT_EQ(completed(*job, "ColumnMapping").AsText(), "");
    EXPECT_EQ(completed(*job, "AltType").AsText(), "");
    EXPECT_EQ(completed(*job, "AltConnectString").AsText(), "");
    EXPECT_EQ(completed(*job, "ShareName").AsText(), " ");
    EXPECT_EQ(job->RowLimitExceeded, 1);
    EXPECT_EQ(job->BlobLimitExceeded, 0);
    EXPECT_EQ(job->ExecutionLimitExceeded, 0);

    // A later state of a stored job: the message of the state, whatever it was first stored with.
    job->UpdateFromRmtJob(8);
    EXPECT_EQ(errLinesRow(*job), run.message(2009));
    job->UpdateFromRmtJob(3);
    EXPECT_EQ(errLinesRow(*job), run.message(2008));
    EXPECT_EQ(job->WithErrs, -1);
    EXPECT_EQ(completed(*job, "Status").AsInteger(), 6);

    // A new process reads back every value.
    const std::string key = job->Bookmark();
    reopen();
    const auto loaded = engine->CompletedJobs().Find(key);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->Name(), task->Name());
    EXPECT_EQ(loaded->BatchId, 7000 + task->Id());
    EXPECT_EQ(loaded->JobId, 12);
    EXPECT_EQ(loaded->TableName, " ");
    EXPECT_EQ(loaded->RowLimitExceeded, 1);
    EXPECT_EQ(loaded->StartTime, makeSerial(2000, 3, 14, 22, 0));
    EXPECT_EQ(loaded->EndTime, makeSerial(2000, 3, 14, 22, 5));
    EXPECT_EQ(loaded->ErrLines, run.message(2008));
    EXPECT_EQ(engine->CompletedJobs().Count(), 5);
}

TEST_F(Jobs, LocalJobReadBackByANewProcess) {
    FixedClock at(makeSerial(2000, 3, 15, 10, 30));
    auto task = engine->Schedules().Create();
    task->setName(script("files/fails.sh", "exit 2\n"));
    ASSERT_TRUE(task->Add());
    auto job = runNow(*task);
    EXPECT_EQ(job->Desc, " "); // a task without a description
    // The server columns of a local job are not written.
    EXPECT_TRUE(completed(*job, "BatchId").IsNull());
    EXPECT_TRUE(completed(*job, "TableName").IsNull());
    // The key: three digits for every byte of the bookmark.
    std::string digits;
    for (auto b : job->BookmarkBytes()) digits += std::to_string(b / 100) + std::to_string(b / 10 % 10) + std::to_string(b % 10);
    EXPECT_EQ(job->Bookmark(), digits);

    reopen();
    ASSERT_EQ(engine->CompletedJobs().Count(), 1);
    const auto loaded = engine->CompletedJobs().Item(automation::Variant(int32_t{1}));
    EXPECT_EQ(loaded->Name(), task->Name());
    EXPECT_EQ(loaded->Id, task->Id());
    EXPECT_EQ(loaded->Execon, kExecLocal);
    EXPECT_EQ(loaded->StartTime, job->StartTime);
    EXPECT_EQ(loaded->EndTime, makeSerial(2000, 3, 15, 10, 30));
    EXPECT_EQ(loaded->WithErrs, -1);
    EXPECT_EQ(loaded->ErrLines, "The program ended with exit code 2.");
    EXPECT_EQ(loaded->TaskType, kTaskProgram);
}

// A job added after a row numbered at the highest a bookmark names (a file another program wrote): its row
// would be numbered where no bookmark names it, and every later start would stop at it. Nothing is written,
// the program says why, and the next start loads the jobs there are.
TEST_F(Jobs, AJobNoBookmarkCouldNameIsNotWritten) {
    localJob(1, makeSerial(2000, 3, 15, 10, 0));
    db->Execute("UPDATE Completed SET rowid = 4294967295");
    try {
        localJob(1, makeSerial(2000, 3, 15, 11, 0));
        ADD_FAILURE() << "a job was added past what a bookmark names";
    } catch (const FatalError& e) {
        EXPECT_NE(std::string(e.what()).find("4294967295"), std::string::npos) << e.what();
    }
    EXPECT_EQ(rowCount("Completed"), 1);
    reopen();
    EXPECT_EQ(engine->CompletedJobs().Count(), 1);
}

TEST_F(Jobs, Deletion) {
    svc.opts.WarnPriorToDelete = false;
    // The job of a run-once task takes the task with it, and with the task all its jobs.
    auto once = engine->Schedules().Create();
    once->setName(script("files/once.sh", ""));
    ASSERT_TRUE(once->Add());
    auto first = runNow(*once);
    runNow(*once);
    EXPECT_TRUE(first->Delete());
    EXPECT_EQ(engine->Schedules().GetScheduleRef(once->Id()), nullptr);
    EXPECT_EQ(engine->CompletedJobs().Count(), 0);
    EXPECT_EQ(rowCount("Completed"), 0);

    // A server job whose deletion at the server fails stays, and the request errors are shown.
    auto task = serverTask("remote.rpt");
    auto job = fromServer(serverJobRow(*task, 6));
    svc.acceptRegistration = false;
    svc.events.clear();
    EXPECT_FALSE(job->Delete());
    EXPECT_EQ(svc.events.back().first, 8);
    EXPECT_EQ(rowCount("Completed"), 1);

    // The user is asked (with the shared name) once the window has started; Cancel keeps the job.
    job->ShareName = (dir / "shared").string();
    int16_t uiStarted = 1;
    engine->UiStarted = &uiStarted;
    svc.opts.WarnPriorToDelete = true;
    svc.confirmAnswer = false;
    EXPECT_FALSE(job->Delete());
    ASSERT_FALSE(svc.shown.empty());
    EXPECT_NE(svc.shown.back().find(job->ShareName), std::string::npos);
    EXPECT_NE(svc.shown.back().find(task->Name()), std::string::npos);

    // Deleted at the server: the row and the shared pair go; a missing file is no error.
    svc.confirmAnswer = true;
    svc.acceptRegistration = true;
    std::ofstream(job->ShareName + ".rss") << "x";
    svc.remoteCalls.clear();
    EXPECT_TRUE(job->Delete());
    EXPECT_EQ(svc.remoteCalls, (std::vector<std::string>{"delete job " + std::to_string(7000 + task->Id()) + "/5"}));
    EXPECT_FALSE(fs::exists(job->ShareName + ".rss"));
    EXPECT_EQ(rowCount("Completed"), 0);
    EXPECT_EQ(engine->CompletedJobs().Count(), 0);
    EXPECT_NE(engine->Schedules().GetScheduleRef(task->Id()), nullptr);

    // A job whose task no longer exists simply goes.
    auto orphan = localJob(999, makeSerial(2000, 1, 1));
    EXPECT_TRUE(orphan->Delete());
    EXPECT_EQ(rowCount("Completed"), 0);
}

// The tasks the file holds, read by a process of its own: what was committed, nothing else; each as `text`
// writes its row.
std::string storedTasks(const fs::path& file, const std::function<std::string(localdb::Recordset&)>& text) {
    return inChildProcess([&] {
        std::string out;
        auto own = localdb::Workspace0().OpenDatabase(file.string());
        auto rs = own->OpenRecordset("Schedules");
        rs->SetIndex("Id_X");
        rs->ForEach([&](localdb::Recordset& row) {
            out += text(row);
            return true;
        });
        return out;
    });
}

std::string storedTaskIds(const fs::path& file) {
    return storedTasks(file, [](localdb::Recordset& row) { return std::to_string(row.Get("Id").AsInteger()) + " "; });
}

TEST_F(Jobs, TasksDeletedTogetherTakeAlongWhatEachTakesAlone) {
    // A program task, a report with its stored description, a server task with its mirror row and batch on
    // the server, each with a job; a task not chosen keeps its own. The report is the list's current item.
    svc.opts.WarnPriorToDelete = false;
    auto plain = newTask("a.sh");
    ASSERT_TRUE(plain->Add());
    auto report = newTask("sales.rpt");
    ASSERT_TRUE(report->Add());
    auto server = serverTask("central.rpt");
    auto kept = newTask("kept.rpt");
    ASSERT_TRUE(kept->Add());
    const int64_t keptSegments = static_cast<int64_t>((svc.storedDescription(kept->Id()).size() + 1023) / 1024);
    ASSERT_GT(rowCount("SchdlBDO"), keptSegments);
    ASSERT_EQ(rowCount("RmtSchdl"), 1);
    for (const auto& t : {plain, report, kept}) localJob(t->Id(), makeSerial(2000, 1, 1));
    fromServer(serverJobRow(*server, 6));
    ASSERT_EQ(engine->CompletedJobs().Count(), 4);
    engine->CurrentGridItem = report;
    svc.events.clear();
    svc.remoteCalls.clear();

    const DeletionOutcome out = DeleteTasks(*engine, {plain, report, server}, {});
    EXPECT_EQ(out.deleted, 3u);
    EXPECT_EQ(out.gone + out.refused + out.stopped, 0u);
    EXPECT_EQ(out.next, 3u);
    // Every row that went with a task alone goes: its own, its description, its mirror row, its jobs; the
    // server was asked to delete the batch.
    EXPECT_EQ(storedTaskIds(dir / "sched.db"), std::to_string(kept->Id()) + " ") << "committed";
    EXPECT_EQ(rowCount("SchdlBDO"), keptSegments);
    EXPECT_EQ(rowCount("RmtSchdl"), 0);
    EXPECT_EQ(rowCount("Completed"), 1);
    EXPECT_EQ(std::count(svc.remoteCalls.begin(), svc.remoteCalls.end(), "delete batch"), 1);
    // And the lists: the task not chosen and its job, nothing else; each deleted task knows it.
    ASSERT_EQ(engine->Schedules().Count(), 1);
    EXPECT_EQ(engine->Schedules().Item(automation::Variant(1)), kept);
    ASSERT_EQ(engine->CompletedJobs().Count(), 1);
    EXPECT_EQ(engine->CompletedJobs().Item(automation::Variant(1))->Id, kept->Id());
    for (const auto& t : {plain, report, server}) EXPECT_TRUE(t->Deleted() && !t->Exist());
    // The window heard of each: the current item's deletion (6), the others' (2), the jobs' (3).
    EXPECT_EQ(engine->CurrentGridItem, nullptr);
    auto heard = [&](int32_t event) {
        return std::count_if(svc.events.begin(), svc.events.end(), [&](const auto& e) { return e.first == event; });
    };
    EXPECT_EQ(heard(6), 1);
    EXPECT_EQ(heard(2), 2);
    EXPECT_GE(heard(3), 1);
    EXPECT_EQ(localdb::Workspace0().TransactionDepth(), 0);
}

TEST_F(Jobs, ADeletionTogetherPassesOverWhatIsGoneAndStopsWhereToldTo) {
    svc.opts.WarnPriorToDelete = false;
    auto make = [&](int n) {
        std::vector<std::shared_ptr<clsSchedule>> tasks;
        for (int i = 0; i < n; ++i) {
            tasks.push_back(newTask("t" + std::to_string(tasks.size() + engine->Schedules().Count()) + ".sh"));
            EXPECT_TRUE(tasks.back()->Add());
        }
        return tasks;
    };
    {
        SCOPED_TRACE("a task deleted by another holder while the server task's deletion let the loop run");
        auto server = serverTask("central.rpt");
        auto local = make(3);
        run.onPump = [&] {
            run.onPump = nullptr;
            EXPECT_TRUE(local[1]->Delete(true));
        };
        const DeletionOutcome out = DeleteTasks(*engine, {server, local[0], local[1], local[2]}, {});
        EXPECT_EQ(out.deleted, 3u);
        EXPECT_EQ(out.gone, 1u);
        EXPECT_FALSE(out.refused || out.stopped);
        EXPECT_EQ(engine->Schedules().Count(), 0);
        EXPECT_EQ(rowCount("Schedules"), 0);
    }
    {
        SCOPED_TRACE("a server task the user keeps when its server refuses");
        auto before = make(1);
        auto server = serverTask("central.rpt");
        auto after = make(1);
        svc.acceptRegistration = false;
        svc.riskyAnswer = false;
        const DeletionOutcome out = DeleteTasks(*engine, {before[0], server, after[0]}, {});
        EXPECT_TRUE(out.refused);
        EXPECT_EQ(out.deleted, 1u);
        EXPECT_EQ(out.next, 1u);
        EXPECT_EQ(engine->Schedules().Count(), 2);
        EXPECT_EQ(rowCount("Schedules"), 2);
        EXPECT_FALSE(server->Deleted() || after[0]->Deleted());
        svc.acceptRegistration = true;
        ASSERT_EQ(DeleteTasks(*engine, {server, after[0]}, {}).deleted, 2u);
    }
    {
        SCOPED_TRACE("a task a client opens for editing while its own question is up");
        svc.opts.WarnPriorToDelete = true;
        auto tasks = make(3);
        int asked = 0;
        svc.onConfirm = [&] {
            if (++asked == 2) tasks[1]->setEdit(true);
        };
        const DeletionOutcome out = DeleteTasks(*engine, tasks, {});
        svc.onConfirm = nullptr;
        svc.opts.WarnPriorToDelete = false;
        EXPECT_EQ(out.deleted, 2u);
        EXPECT_EQ(out.held, std::vector<std::size_t>{1});
        EXPECT_FALSE(out.refused || out.stopped);
        EXPECT_FALSE(tasks[1]->Deleted());
        EXPECT_EQ(storedTaskIds(dir / "sched.db"), std::to_string(tasks[1]->Id()) + " ");
        tasks[1]->setEdit(false);
        ASSERT_EQ(DeleteTasks(*engine, {tasks[1]}, {}).deleted, 1u);
    }
    {
        SCOPED_TRACE("the program asked to end after the second task");
        auto tasks = make(4);
        int asked = 0;
        const DeletionOutcome out = DeleteTasks(*engine, tasks, [&] { return ++asked > 2; });
        EXPECT_TRUE(out.stopped);
        EXPECT_EQ(out.deleted, 2u);
        EXPECT_EQ(out.next, 2u);
        EXPECT_EQ(storedTaskIds(dir / "sched.db"), std::to_string(tasks[2]->Id()) + " " + std::to_string(tasks[3]->Id()) + " ");
        EXPECT_EQ(engine->Schedules().Count(), 2);
    }
}

TEST_F(Jobs, TasksHeldTogetherChangeAsEachAloneAndAreCommitted) {
    // Tasks put on hold together: each plain local task is held and stored (committed when the call returns,
    // as its own write was), and told to the window; one deleted meanwhile, one that will not run again, one
    // on the request server and one open in the editor are left as they were. Then a release stopped after
    // the first task.
    svc.opts.WarnPriorToDelete = false;
    std::vector<std::shared_ptr<clsSchedule>> local;
    for (const char* name : {"a.sh", "b.sh", "c.sh", "d.sh", "e.sh"}) {
        local.push_back(newTask(name));
        ASSERT_TRUE(local.back()->Add());
    }
    auto server = serverTask("central.rpt");
    ASSERT_TRUE(local[1]->Delete(true));
    local[2]->setEdit(true);
    local[2]->setNextExecTime(0);
    local[2]->setEdit(false);
    local[3]->setEdit(true);  // the editor has it
    svc.events.clear();
    const auto statuses = [&] {
        return storedTasks(dir / "sched.db", [](localdb::Recordset& row) {
            return std::to_string(row.Get("Id").AsInteger()) + ":" + std::to_string(row.Get("Status").AsInteger()) + " ";
        });
    };
    const auto row = [](const std::shared_ptr<clsSchedule>& t, int status) {
        return std::to_string(t->Id()) + ":" + std::to_string(status) + " ";
    };
    const HoldOutcome held = HoldTasks(*engine, {local[0], local[1], local[2], server, local[3], local[4]}, true, {});
    EXPECT_EQ(held.changed, 2u);
    EXPECT_EQ(held.passed, 4u);
    EXPECT_FALSE(held.stopped);
    const std::string serverRow = row(server, server->Status());
    EXPECT_EQ(statuses(), row(local[0], kStatusHold) + row(local[2], kStatusActive) + row(local[3], kStatusActive) +
                              row(local[4], kStatusHold) + serverRow);
    EXPECT_TRUE(local[3]->EditFlag()) << "the editor keeps its task";
    EXPECT_FALSE(local[0]->EditFlag() || local[4]->EditFlag());
    EXPECT_EQ(std::count_if(svc.events.begin(), svc.events.end(), [](const auto& e) { return e.first == 2; }), 2);

    int asked = 0;
    const HoldOutcome released = HoldTasks(*engine, {local[0], local[4]}, false, [&] { return ++asked > 1; });
    EXPECT_TRUE(released.stopped);
    EXPECT_EQ(released.changed, 1u);
    EXPECT_EQ(released.next, 1u);
    EXPECT_EQ(statuses(), row(local[0], kStatusActive) + row(local[2], kStatusActive) + row(local[3], kStatusActive) +
                              row(local[4], kStatusHold) + serverRow);
}

TEST_F(Jobs, CompletedJobsDeletedTogether) {
    // Local jobs, a server job (deleted at the server, alone) and the job of a run-once task, which takes
    // its task and the task's other job along.
    svc.opts.WarnPriorToDelete = false;
    auto recurring = serverTask("remote.rpt");
    auto a = localJob(recurring->Id(), makeSerial(2000, 1, 1));
    auto b = localJob(recurring->Id(), makeSerial(2000, 1, 2));
    auto atServer = fromServer(serverJobRow(*recurring, 6));
    auto once = engine->Schedules().Create();
    once->setName(script("files/once.sh", ""));
    ASSERT_TRUE(once->Add());
    auto first = runNow(*once);
    auto second = runNow(*once);
    auto keep = localJob(recurring->Id(), makeSerial(2000, 1, 3));
    ASSERT_EQ(engine->CompletedJobs().Count(), 6);
    svc.remoteCalls.clear();
    const DeletionOutcome out = DeleteCompletedJobs(*engine, {a, atServer, first, b, second}, {});
    EXPECT_EQ(out.deleted + out.gone, 5u);
    EXPECT_FALSE(out.refused || out.stopped);
    EXPECT_EQ(std::count_if(svc.remoteCalls.begin(), svc.remoteCalls.end(),
                            [](const std::string& c) { return c.rfind("delete job", 0) == 0; }),
              1);
    ASSERT_EQ(engine->CompletedJobs().Count(), 1);
    EXPECT_EQ(engine->CompletedJobs().Item(automation::Variant(1)), keep);
    EXPECT_EQ(rowCount("Completed"), 1);
    EXPECT_EQ(engine->Schedules().GetScheduleRef(once->Id()), nullptr) << "the run-once task went with its job";
    EXPECT_NE(engine->Schedules().GetScheduleRef(recurring->Id()), nullptr);
    EXPECT_EQ(localdb::Workspace0().TransactionDepth(), 0);
}

TEST_F(Jobs, PurgeTakesOldLocalJobsOnly) {
    FixedClock now(makeSerial(2000, 3, 15, 8, 0));
    auto task = serverTask("remote.rpt");
    auto today = localJob(task->Id(), makeSerial(2000, 3, 15, 0, 30));
    today->JobId = 1;
    auto yesterdayEvening = localJob(task->Id(), makeSerial(2000, 3, 14, 23, 0));
    yesterdayEvening->JobId = 2;
    auto threeDays = localJob(task->Id(), makeSerial(2000, 3, 12, 9, 0));
    threeDays->JobId = 3;
    auto orphan = localJob(999, makeSerial(2000, 3, 10, 9, 0)); // its task is gone
    orphan->JobId = 4;
    RemoteJob old = serverJobRow(*task, 6, 9);
    old.ActualStart = makeSerial(2000, 1, 1);
    fromServer(old);
    int16_t uiStarted = 1;
    engine->UiStarted = &uiStarted; // a window exists, yet the purge asks nothing

    svc.opts.PurgeCompletedAfter = 2;
    engine->CompletedJobs().PurgeReview();
    EXPECT_EQ(ids(), "1 2 9 ");
    svc.opts.PurgeCompletedAfter = 1;
    engine->CompletedJobs().PurgeReview();
    EXPECT_EQ(ids(), "1 9 ");
    svc.opts.PurgeCompletedAfter = 0;
    engine->CompletedJobs().PurgeReview();
    EXPECT_EQ(ids(), "9 ");
    EXPECT_TRUE(svc.shown.empty());
    EXPECT_EQ(rowCount("Completed"), 1);
}

TEST_F(Jobs, GridLineAndSort) {
    FixedClock now(makeSerial(2000, 3, 15, 8, 0));
    auto task = serverTask("remote.rpt");
    auto never = fromServer(serverJobRow(*task, 6, 1));
    auto viewedLate = fromServer(serverJobRow(*task, 6, 2));
    auto viewedEarly = fromServer(serverJobRow(*task, 6, 3));
    viewedLate->LastViewedOn = makeSerial(2000, 3, 14, 12, 0);
    viewedEarly->LastViewedOn = makeSerial(2000, 3, 13, 12, 0);
    auto local = localJob(task->Id(), makeSerial(2000, 3, 14, 7, 5));
    local->JobId = 4;

    Row server, mine;
    viewedLate->DisplayInGrid(server, 0);
    local->DisplayInGrid(mine, 0);
    EXPECT_EQ(server.cells[2], run.message(3624) + task->GetRemoteInfo() + ", 2");
    EXPECT_EQ(server.cells[2].find("  "), std::string::npos) << "one blank between the place and the database";
    EXPECT_EQ(server.cells[3], "3/14/2000  22:00");
    EXPECT_EQ(server.cells[4], "3/14/2000  12:00");
    EXPECT_EQ(server.cells[5], run.message(632));
    Row unseen;
    never->DisplayInGrid(unseen, 0);
    EXPECT_EQ(unseen.cells[4], run.message(630));
    EXPECT_EQ(mine.cells[4], run.message(629));
    EXPECT_EQ(mine.cells[3], "3/14/2000  07:05");

    clsCmpltdJobs& jobs = engine->CompletedJobs();
    const std::string selected = never->Bookmark();
    // By view time: viewed jobs first, oldest view first, never-viewed last; again: reversed.
    EXPECT_EQ(jobs.Sort(4, selected), 3);
    EXPECT_EQ(ids(), "3 2 1 4 ");
    EXPECT_EQ(jobs.Sort(4, selected), 2);
    EXPECT_EQ(ids(), "4 1 2 3 ");
    // All keys equal counts as sorted: the order reverses.
    jobs.Sort(5);
    EXPECT_EQ(ids(), "3 2 1 4 ");
    // A selection that has gone is not restored, and ends nothing.
    EXPECT_EQ(jobs.Sort(0, "999999"), 0);
}

TEST_F(Jobs, ServerResultsAreCollectedOnceAndViewingWaitsForTheBusyFlag) {
    FixedClock now(makeSerial(2000, 3, 15, 8, 0));
    const std::string exported = (dir / "result.csv").string();
    auto task = serverTask("remote.rpt", [&](clsSchedule& s) {
        s.setRsltsExprt("csv");
        s.setRsltsExprtFlName(exported);
    });
    auto ready = fromServer(serverJobRow(*task, 6, 1));
    auto failed = fromServer(serverJobRow(*task, 3, 2));
    localJob(task->Id(), makeSerial(2000, 3, 14));
    EXPECT_EQ(engine->CompletedJobs().CollectableResultSets(), 1);

    run.settings.IsAutoCollectRemoteResults = true;
    clearJournal();
    engine->CompletedJobs().ReviewItems();
    EXPECT_EQ(calls({"BatchDescription.", "Report.ExportASCII"}),
              (std::vector<std::string>{"BatchDescription.DBType = String \"PG\"",
                                        "BatchDescription.PhysicalName = String \"host=alt\"",
                                        "BatchDescription.ResultTableName = String \"RES_T\"",
                                        "BatchDescription.ResultTables = Integer 2",
                                        "BatchDescription.OverFlowColumnMapping = String \"name1 T1c1 T1c2 T1c3\"",
                                        "BatchDescription.RowLimitExceeded = Integer 0",
                                        "BatchDescription.TextBlobLimitExceeded = Integer 0",
                                        "BatchDescription.ExecutionLimitExceeded = Integer 0",
                                        "BatchDescription.ResultTimeStamp = Date 3/14/2000 10:00:00 PM",
                                        "Report.ExportASCII(String \"" + exported + "\")"}));
    EXPECT_TRUE(fs::exists(exported));
    EXPECT_EQ(ready->LastViewedOn, makeSerial(2000, 3, 15, 8, 0));
    EXPECT_EQ(completed(*ready, "LastViewedOn").AsDouble(), ready->LastViewedOn);
    EXPECT_EQ(failed->LastViewedOn, 0);
    EXPECT_EQ(engine->CompletedJobs().CollectableResultSets(), 0);
    // Collected once: the next review leaves it.
    clearJournal();
    engine->CompletedJobs().ReviewItems();
    EXPECT_TRUE(journal().empty());

    // While another holder has the busy flag, viewing is refused and nothing changes.
    *engine->BusyFlag = -1;
    const DaySerial viewed = ready->LastViewedOn;
    FixedClock later(makeSerial(2000, 3, 15, 9, 0));
    try {
        ready->ViewResults();
        ADD_FAILURE() << "viewing went on while the scheduler was busy";
    } catch (const MessageError& e) {
        EXPECT_EQ(e.messageNumber(), 2011);
    }
    EXPECT_EQ(ready->LastViewedOn, viewed);
    EXPECT_EQ(*engine->BusyFlag, -1);
    *engine->BusyFlag = 0;
}

} // namespace
