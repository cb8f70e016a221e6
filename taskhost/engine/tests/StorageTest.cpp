// Tasks added, revised, copied and deleted through the collection, as they stand in Schedules, SchdlBDO
// and RmtSchdl, and as a new process loads them back (with the repairs the loader makes).
#include "DamagedFile.h"
#include "EngineFixture.h"
#include "engine/clsCmpltdJobs.h"

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

using namespace taskhost::engine;
using namespace taskhost::engine::fakes;

namespace {

std::string dump(const clsSchedule& s) {
    std::ostringstream o;
    const TimeTable& t = s.timeTable();
    o << s.Id() << '|' << s.TaskType() << '|' << s.Name() << '|' << s.Desc() << '|' << s.Execon() << '|'
      << s.Status() << '|' << formatStamp(s.RegDate()) << '|' << formatStamp(s.NextExecTime()) << '|'
      << formatStamp(s.LastRunTime()) << '|' << t.Typ << '|' << t.RunAt << '|' << formatStamp(t.RunAtTime) << '|';
    if (t.Typ == kTypRecurring)
        o << t.RecurFreqTyp << ',' << t.FreqCyc << ',' << (t.RecurFreqTyp == kUnitWeek ? t.RecurWeeklyDayOfWkMask : -1) << ',' << t.RecurMnthlyTyp << ','
          << formatStamp(t.RecurStartDate) << ',' << t.RecurEnd << ',' << formatStamp(t.RecurEndDate) << '|';
    o << s.StoredDbUsrPw() << '|' << s.StoredCatLogUsrPw() << '|' << s.DatabaseCode() << '|' << s.RemoteExecutable()
      << '|' << s.DmsVer() << '|' << s.RsltsPrt() << ',' << s.RsltsPrtNoCopies() << ',' << s.RsltsPrtrName() << '|'
      << s.RsltsCrSnpShot() << ',' << s.RsltsCrSnpShotFName() << '|' << s.RsltsExprt() << ',' << s.ExportAs() << ','
      << s.RsltsExprtFlName() << '|' << s.RsltsCmd() << ',' << s.RsltsCmdFName() << '|' << s.RsltsHtml() << ','
      << s.HTMLPrefix() << ',' << s.HtmlDir() << ',' << s.HtmlToc() << s.HtmlTocSep() << s.HtmlTocInc() << '|'
      << s.Bookmark() << '|' << s.Exist();
    if (const RemoteSchedule* r = s.RmtSchedule())
        o << "|remote " << r->BatchId << ',' << r->DatabaseLogicalName << ',' << r->DatabaseUserId << ','
          << r->DatabasePassword << ',' << r->NumberOfRowsLimit << ',' << r->SuppressMultipleSets;
    return o.str();
}

std::string dumpAll(Engine& e) {
    std::string all;
    for (const auto& s : e.Schedules()) all += dump(*s) + "\n";
    return all;
}

class Storage : public EngineTest {
protected:
    // What a separate process sees when it opens the file and loads every task.
    std::string loadInChild() {
        return inChildProcess([&] {
            auto own = localdb::Workspace0().OpenDatabase((dir / "sched.db").string());
            DbServices childSvc;
            childSvc.opts = svc.opts;
            Engine childEngine(childSvc, CursorSlots{&taskhost::modDb::RmtSchdlRs, &taskhost::modDb::SchdlBdoRs, &taskhost::modDb::SchedulesRs});
            childSvc.engine = &childEngine;
            childEngine.SchedDb = own.get();
            childEngine.Schedules().LoadFromDb();
            return dumpAll(childEngine);
        });
    }
};

TEST_F(Storage, AddedTasksAreStoredAndComeBackEqual) {
    FixedClock at(makeSerial(2000, 3, 15, 10, 30));
    auto once = newTask("cleanup.sh");
    once->setRunAtTime(makeSerial(2000, 3, 16, 9, 0));
    ASSERT_TRUE(once->Add());

    auto weekly = newTask("export.sh");
    weekly->setTyp(kTypRecurring);
    weekly->setRecurFreqTyp(kUnitWeek);
    weekly->setFreqCyc(2);
    weekly->setRecurWeeklyDayOfWkMask(2 | 16);
    weekly->setRunAtTime(makeSerial(2000, 3, 1, 8, 0));
    weekly->setRecurStartDate(makeSerial(2000, 3, 1));
    weekly->setRecurEnd(-1);
    weekly->setRecurEndDate(makeSerial(2000, 12, 31));
    weekly->setDbUsrId("scott");
    weekly->setDbUsrPw("tiger");
    weekly->setCatLogUsrCls("catalog");
    weekly->setCatLogUsrPw("secret");
    ASSERT_TRUE(weekly->Add());

    auto report = newTask("sales.rpt");
    report->setDesc("Monthly sales");
    report->setTyp(kTypRecurring);
    report->setRecurFreqTyp(kUnitMonth);
    report->setRecurMnthlyTyp(kMonthlyByOrdinal);
    report->setRecurMnthlyDayOrdnl(4);
    report->setRecurMnthlyDayOfWk(6);
    report->setRsltsPrt(1);
    report->setRsltsPrtNoCopies(2);
    report->setRsltsExprt("xls");
    report->setRsltsExprtFlName("/srv/out/sales.xls");
    report->setRsltsHtml(1);
    report->setHtmlDir(dir.string());
    report->setHTMLPrefix("sales");
    report->setHtmlToc(1);
    report->setHtmlTocInc(1);
    ASSERT_TRUE(report->Add());

    auto server = newTask("central.rpt");
    server->setExecon(kExecServer);
    ASSERT_TRUE(server->Add());

    EXPECT_EQ(once->Id(), 1);
    EXPECT_EQ(server->Id(), 4);
    EXPECT_EQ(engine->Schedules().Count(), 4);
    EXPECT_TRUE(column(1, "RecurFreqTyp").IsNull()); // a once-only task writes no recurrence
    EXPECT_EQ(column(2, "RecurWeeklyDayOfWkMask").AsInteger(), 18);
    EXPECT_EQ(column(2, "DbUsrPw").AsText(), weekly->StoredDbUsrPw());
    EXPECT_NE(column(2, "DbUsrPw").AsText(), "tiger");
    EXPECT_NE(column(2, "CatLogUsrPw").AsText(), "secret");
    EXPECT_EQ(column(3, "HtmlToc").AsInteger(), 5);
    EXPECT_EQ(column(3, "RsltsPrtNoCopies").AsInteger(), 2);
    EXPECT_EQ(column(3, "DMSVer").AsText(), "PRO");
    EXPECT_EQ(column(4, "Status").AsInteger(), 1); // confirmed by the server
    EXPECT_EQ(column(4, "ExecOn").AsInteger(), 6);

    // The descriptions of the two report tasks are stored in 1,024-character segments under their Ids.
    EXPECT_EQ(svc.storedDescription(3).substr(0, 12), "BDO1;report=");
    EXPECT_NE(svc.storedDescription(3), svc.storedDescription(4));
    EXPECT_GE(rowCount("SchdlBDO"), 6);
    auto mirror = db->OpenRecordset("RmtSchdl");
    mirror->SetIndex("LclId_X");
    mirror->Seek("=", localdb::Value(int64_t{4}));
    ASSERT_FALSE(mirror->NoMatch());
    EXPECT_EQ(mirror->Get("BatchId").AsInteger(), 7004);
    EXPECT_EQ(rowCount("RmtSchdl"), 1);

    const std::string here = dumpAll(*engine);
    EXPECT_EQ(loadInChild(), here);
}

// A repair that lost tasks (their leaf of Schedules unreadable): a new task is given an Id above every Id
// the damaged file held, never a lost task's, whose completed jobs would pass to it. The Id last given is
// kept in the file; where the index and that mark are gone too (a file written before the mark), the
// completed jobs still name the lost Ids.
TEST_F(Storage, ANewTaskAfterARepairThatLostTasksGetsAnIdNoTaskHad) {
    FixedClock at(makeSerial(2000, 3, 15, 10, 30));
    constexpr int kTasks = 120;
    for (int i = 1; i <= kTasks; ++i) ASSERT_TRUE(newTask("nightly.sh")->Add());
    {
        auto jobs = db->OpenRecordset("Completed");
        for (int id : {1, kTasks - 1, kTasks}) {
            jobs->AddNew();
            jobs->Set("Id", id);
            jobs->Set("Name", "job of task " + std::to_string(id));
            jobs->Set("ExecOn", int16_t{kExecLocal});
            jobs->Update();
        }
    }
    const std::string path = (dir / "sched.db").string();
    auto closeFile = [&] {
        engine.reset();
        taskhost::modDb::RmtSchdlRs.reset();
        taskhost::modDb::SchdlBdoRs.reset();
        taskhost::modDb::SchedulesRs.reset();
        taskhost::modDb::CompletedRs.reset();
        db->Execute("PRAGMA wal_checkpoint(TRUNCATE)");
        db.reset();
    };
    closeFile();
    std::string sound;
    {
        std::ifstream in(path, std::ios::binary);
        sound.assign(std::istreambuf_iterator<char>(in), {});
    }
    using localdb::damage::DamagedFile;
    const auto leaves = DamagedFile::PagesOf(path, "Schedules", "leaf");
    ASSERT_GT(leaves.size(), 2u);
    const auto indexPages = DamagedFile::PagesOf(path, "ix_Schedules_Id_X", "leaf");
    struct Case {
        const char* damage;
        bool index, mark;  // the index and the mark lost too
    } cases[] = {{"the leaf of the last tasks zeroed", false, false},
                 {"that leaf and the tasks' index zeroed", true, false},
                 {"a file without the mark, that leaf and the index zeroed", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.damage);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << sound;
        for (const char* suffix : {"-wal", "-shm", ".bak", ".bak-wal"}) fs::remove(path + suffix);
        if (c.mark) {
            sqlite3* h = nullptr;
            ASSERT_EQ(sqlite3_open(path.c_str(), &h), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(h, "DELETE FROM localdb_props WHERE name LIKE 'keymark:%'; PRAGMA wal_checkpoint(TRUNCATE)",
                                   nullptr, nullptr, nullptr),
                      SQLITE_OK);
            sqlite3_close(h);
        }
        DamagedFile file(path);
        file.Zero(leaves.back().number);
        if (c.index)
            for (const auto& page : indexPages) file.Zero(page.number);
        file.Save();
        localdb::RepairCounts counts;
        localdb::Workspace0().RepairDatabase(path, {}, &counts);
        ASSERT_EQ(counts.tables[0].name, "Schedules");
        ASSERT_EQ(counts.tables[0].kept, kTasks - leaves.back().cells);

        db = localdb::Workspace0().OpenDatabase(path);
        openEngine();
        engine->CompletedJobs().LoadFromDb();
        // The lost task's job belongs to no task, and never comes to belong to the new one.
        EXPECT_EQ(engine->Schedules().GetScheduleRef(kTasks), nullptr);
        auto added = newTask("nightly.sh");
        ASSERT_TRUE(added->Add());
        EXPECT_EQ(added->Id(), kTasks + 1);
        EXPECT_EQ(engine->Schedules().GetScheduleRef(kTasks), nullptr);
        auto again = newTask("nightly.sh");
        ASSERT_TRUE(again->Add());
        EXPECT_EQ(again->Id(), kTasks + 2);
        closeFile();
    }
    db = localdb::Workspace0().OpenDatabase(path);
    openEngine();
}

TEST_F(Storage, RefusedRegistrationLeavesNothingBehind) {
    svc.acceptRegistration = false;
    auto server = newTask("central.rpt");
    server->setExecon(kExecServer);
    EXPECT_FALSE(server->Add());
    EXPECT_EQ(server->Bookmark(), "");
    EXPECT_FALSE(server->Exist());
    EXPECT_EQ(rowCount("Schedules"), 0);
    EXPECT_EQ(rowCount("SchdlBDO"), 0);
    EXPECT_EQ(rowCount("RmtSchdl"), 0);
    EXPECT_EQ(engine->Schedules().Count(), 0);
}

TEST_F(Storage, ReviseHoldCloneAndDelete) {
    FixedClock at(makeSerial(2000, 3, 15, 10, 30));
    auto cmd = newTask("job.sh");
    cmd->setTyp(kTypRecurring);
    cmd->setDbUsrId("scott");
    cmd->setDbUsrPw("tiger");
    ASSERT_TRUE(cmd->Add());

    cmd->setEdit(true);
    cmd->setDesc("changed");
    svc.events.clear();
    EXPECT_TRUE(cmd->Revise(1, nullptr));
    cmd->setEdit(false);
    EXPECT_EQ(column(1, "Desc").AsText(), "changed");
    EXPECT_EQ(svc.events.front().first, 2);

    // Hold goes through the change gate, so it is set while the task is open for editing.
    cmd->setEdit(true);
    cmd->setHold(true);
    EXPECT_EQ(column(1, "Status").AsInteger(), 2);
    cmd->setHold(false);
    cmd->setEdit(false);
    EXPECT_EQ(column(1, "Status").AsInteger(), 1);

    auto copy = engine->Schedules().Create();
    copy->Clone(*cmd);
    EXPECT_EQ(copy->StoredDbUsrPw(), cmd->StoredDbUsrPw());
    EXPECT_EQ(copy->Id(), 0);
    ASSERT_TRUE(copy->Add());
    EXPECT_EQ(copy->Id(), 2);
    EXPECT_EQ(column(2, "DbUsrPw").AsText(), cmd->StoredDbUsrPw());

    svc.confirmAnswer = false;
    EXPECT_FALSE(copy->Delete());
    ASSERT_EQ(svc.shown.size(), 1u);
    EXPECT_EQ(svc.shown[0], "Message 2607\r\r" + copy->Name()); // names the task being deleted
    svc.confirmAnswer = true;
    auto second = engine->Schedules().Create();
    second->Clone(*cmd);
    second->setDesc("second copy");
    ASSERT_TRUE(second->Add());
    EXPECT_EQ(second->Id(), 3);
    const std::string afterAdd = dumpAll(*engine);
    EXPECT_EQ(loadInChild(), afterAdd); // revised, held and released, copied: all come back as they are
    EXPECT_TRUE(copy->Delete());
    EXPECT_TRUE(column(2, "Id").IsNull());
    EXPECT_EQ(engine->Schedules().Count(), 2);
    EXPECT_EQ(loadInChild(), dumpAll(*engine));
}

TEST_F(Storage, DeletedTaskTakesItsDescriptionAlong) {
    svc.opts.WarnPriorToDelete = false;
    auto first = newTask("a.rpt");
    ASSERT_TRUE(first->Add());
    auto second = newTask("b.rpt");
    ASSERT_TRUE(second->Add());
    const std::string secondText = svc.storedDescription(2);
    EXPECT_TRUE(second->Delete());
    EXPECT_EQ(svc.storedDescription(2), "");
    EXPECT_EQ(rowCount("SchdlBDO"), static_cast<int64_t>((svc.storedDescription(1).size() + 1023) / 1024));

    // Segments that an older program left under the next Id, behind another task's rows, never become
    // part of the new task's description; the deleted task's Id is not given again.
    engine->schdlBdoRs().AddNew();
    engine->schdlBdoRs().Set("Id", int64_t{3});
    engine->schdlBdoRs().Set("SegNum", int16_t{9});
    engine->schdlBdoRs().Set("SegSz", int16_t{5});
    engine->schdlBdoRs().Set("Seg", localdb::Bytes{'s', 't', 'a', 'l', 'e'});
    engine->schdlBdoRs().Update();
    auto third = newTask("c.rpt");
    ASSERT_TRUE(third->Add());
    EXPECT_EQ(third->Id(), 3);
    EXPECT_EQ(svc.storedDescription(3).find("stale"), std::string::npos);
    EXPECT_NE(svc.storedDescription(3), secondText);
}

TEST_F(Storage, ServerTaskDeletion) {
    svc.opts.WarnPriorToDelete = false;
    auto server = newTask("central.rpt");
    server->setExecon(kExecServer);
    ASSERT_TRUE(server->Add());

    svc.opts.IgnoreServerTasks = true;
    server->setGUI(false);
    EXPECT_EQ(raised([&] { server->Delete(); }), 2622);
    EXPECT_EQ(rowCount("Schedules"), 1);
    EXPECT_EQ(rowCount("RmtSchdl"), 1);

    svc.opts.IgnoreServerTasks = false;
    svc.acceptRegistration = false; // the server refuses the deletion
    EXPECT_FALSE(server->Delete());
    // In the window the user is asked whether to delete it here anyway; no answer keeps the task.
    server->setGUI(true);
    svc.shown.clear();
    EXPECT_FALSE(server->Delete());
    ASSERT_EQ(svc.shown.size(), 1u);
    EXPECT_EQ(svc.shown[0].rfind("Message 2624", 0), 0u) << svc.shown[0];
    EXPECT_EQ(rowCount("Schedules"), 1);
    EXPECT_EQ(rowCount("RmtSchdl"), 1);
    server->setGUI(false);
    server->setDelLocalOnErr(true);
    EXPECT_TRUE(server->Delete());
    EXPECT_EQ(rowCount("Schedules"), 0);
    EXPECT_EQ(rowCount("RmtSchdl"), 0);
    EXPECT_EQ(rowCount("SchdlBDO"), 0);
    EXPECT_EQ(std::count(svc.remoteCalls.begin(), svc.remoteCalls.end(), "delete batch"), 3);
}

class Loading : public Storage {
protected:
    void setColumn(int32_t id, const char* col, const localdb::Value& v) {
        auto rs = db->OpenRecordset("Schedules");
        rs->SetIndex("Id_X");
        rs->Seek("=", localdb::Value(static_cast<int64_t>(id)));
        ASSERT_FALSE(rs->NoMatch());
        rs->Edit();
        rs->Set(col, v);
        rs->Update();
    }
    // The load ends, the program told of each of `named`.
    void loadEndsNaming(std::initializer_list<const char*> named) {
        try {
            openEngine();
            ADD_FAILURE() << "the load went on";
        } catch (const FatalError& e) {
            for (const char* n : named) EXPECT_NE(std::string(e.what()).find(n), std::string::npos) << e.what();
        }
    }
};

TEST_F(Loading, RepairsAndDamagedRows) {
    {
        FixedClock at(makeSerial(2000, 3, 1, 8, 0));
        auto daily = newTask("daily.sh");
        daily->setTyp(kTypRecurring);
        daily->setRunAtTime(makeSerial(2000, 3, 1, 9, 0));
        ASSERT_TRUE(daily->Add());
        auto server = newTask("central.rpt");
        server->setExecon(kExecServer);
        ASSERT_TRUE(server->Add());
        auto hidden = newTask("hidden.sh");
        ASSERT_TRUE(hidden->Add());
        auto gone = newTask("gone.sh");
        ASSERT_TRUE(gone->Add());
        auto html = newTask("toc.rpt");
        html->setRsltsHtml(1);
        html->setHtmlDir(dir.string());
        ASSERT_TRUE(html->Add());
        auto serverKept = newTask("kept.rpt");
        serverKept->setExecon(kExecServer);
        ASSERT_TRUE(serverKept->Add());
        ASSERT_TRUE(newTask("retyped.sh")->Add());
        ASSERT_TRUE(newTask("retyped-gone.sh")->Add());
        ASSERT_TRUE(newTask("long.sh")->Add());
    }
    EXPECT_EQ(formatStamp(column(1, "NextExecTime").AsDouble()), "200003010900");
    setColumn(3, "Status", int16_t{257});
    setColumn(5, "HtmlToc", int16_t{6});
    fs::remove(dir / "files" / "gone.sh");
    // Stored as macros: a file that is there takes the type of its extension again; one that is not
    // there leaves the stored type.
    setColumn(7, "TaskType", int16_t{kTaskMacro});
    setColumn(8, "TaskType", int16_t{kTaskMacro});
    fs::remove(dir / "files" / "retyped-gone.sh");
    // A name longer than its column, written past the engine: refused on loading as setName refuses it.
    db->Execute("UPDATE Schedules SET Name = '" + (dir / "files" / std::string(260, 'n')).string() + ".sh' WHERE Id = 9");
    {
        auto mirror = db->OpenRecordset("RmtSchdl");
        mirror->SetIndex("LclId_X");
        mirror->Seek("=", localdb::Value(int64_t{2}));
        mirror->Delete();
    }

    FixedClock later(makeSerial(2000, 3, 15, 10, 30));
    svc.opts.IgnoreServerTasks = true;
    openEngine();
    clsSchedules& all = engine->Schedules();
    EXPECT_EQ(all.Count(), 8); // the row with bit 256 stays out
    EXPECT_EQ(all.GetScheduleRef(3), nullptr);

    // The stale next run of the local task is computed again and written back.
    EXPECT_EQ(formatStamp(column(1, "NextExecTime").AsDouble()), "200003150900");
    // The server task without its mirror row is shown as a failed registration; the program goes on.
    auto orphan = all.GetScheduleRef(2);
    ASSERT_NE(orphan, nullptr);
    EXPECT_EQ(orphan->GetStatusDesc(), "failed server registration");
    EXPECT_EQ(orphan->Execon(), kExecServer);
    EXPECT_FALSE(svc.logged.empty());
    // Server tasks stay server tasks while they are switched off, and the local pass never runs them.
    auto kept = all.GetScheduleRef(6);
    EXPECT_EQ(kept->Execon(), kExecServer);
    ASSERT_NE(kept->RmtSchedule(), nullptr);
    EXPECT_EQ(kept->RmtSchedule()->BatchId, 7006);
    // A task whose file is missing for now keeps its name.
    EXPECT_EQ(all.GetScheduleRef(4)->Name(), (dir / "files" / "gone.sh").string());
    EXPECT_EQ(all.GetScheduleRef(4)->TaskType(), kTaskProgram);
    EXPECT_EQ(all.GetScheduleRef(7)->TaskType(), kTaskProgram);
    EXPECT_EQ(all.GetScheduleRef(8)->TaskType(), kTaskMacro);
    EXPECT_EQ(all.GetScheduleRef(8)->Name(), (dir / "files" / "retyped-gone.sh").string());
    EXPECT_EQ(all.GetScheduleRef(9)->Name(), "");
    // HtmlToc 6: no table of contents, so neither of its options is read.
    auto toc = all.GetScheduleRef(5);
    EXPECT_EQ(toc->HtmlToc(), 0);
    EXPECT_EQ(toc->HtmlTocSep(), 0);

    svc.opts.WarnPriorToDelete = false;
    svc.opts.IgnoreServerTasks = false;
    EXPECT_TRUE(orphan->Delete()); // no mirror row to remove, no server to ask
    EXPECT_EQ(rowCount("RmtSchdl"), 1);
}

// A row numbered past what a four-byte bookmark names (a file another program wrote): cut to four bytes, its
// number is the first task's, so its repaired next run would be written into that task's row and the two
// tasks taken for one. The load ends naming it, and neither row is written.
TEST_F(Loading, ARowNoBookmarkCanNameEndsTheLoadAndWritesIntoNoOtherRow) {
    {
        FixedClock at(makeSerial(2000, 3, 1, 8, 0));
        for (int hour : {9, 10}) {
            auto daily = newTask("daily" + std::to_string(hour) + ".sh");
            daily->setTyp(kTypRecurring);
            daily->setRunAtTime(makeSerial(2000, 3, 1, hour, 0));
            ASSERT_TRUE(daily->Add());
        }
    }
    db->Execute("UPDATE Schedules SET rowid = 4294967297 WHERE Id = 2");
    FixedClock later(makeSerial(2000, 3, 15, 10, 30));
    loadEndsNaming({"4294967297", "task 2"});
    EXPECT_EQ(formatStamp(column(1, "NextExecTime").AsDouble()), "200003010900");
    EXPECT_EQ(formatStamp(column(2, "NextExecTime").AsDouble()), "200003011000");
}

// A server task whose mirror row is numbered past what a bookmark names: the task would load with no key to
// its mirror, and its next save at the server would add a second mirror row for it. The load ends naming it,
// as for a task's own row.
TEST_F(Loading, AMirrorRowNoBookmarkCanNameEndsTheLoad) {
    {
        auto server = newTask("central.rpt");
        server->setExecon(kExecServer);
        ASSERT_TRUE(server->Add());
    }
    db->Execute("UPDATE RmtSchdl SET rowid = 4294967297");
    loadEndsNaming({"4294967297", "task 1", "RmtSchdl"});
    EXPECT_EQ(rowCount("RmtSchdl"), 1);
}

// A page of the tasks' table damaged on disk, read by the load while the file's check runs beside it:
// the load raises the damage (met on the way or found by the check), keeps none of the tasks it had read
// and writes none of the next runs it had repaired, so the file goes to its repair exactly as it was found.
TEST_F(Loading, DamagedPageMetOnTheWayKeepsNothing) {
    const std::string path = (dir / "sched.db").string();
    {
        FixedClock at(makeSerial(2000, 3, 1, 8, 0));
        auto rs = db->OpenRecordset("Schedules");
        localdb::Workspace0().BeginTrans();
        for (int i = 1; i <= 600; ++i) {
            rs->AddNew();
            rs->Set("TaskType", int16_t{kTaskProgram});
            rs->Set("Id", int64_t{i});
            rs->Set("Status", int16_t{kStatusActive});
            rs->Set("Name", file("daily.sh"));
            rs->Set("Desc", "daily task number " + std::to_string(i) + " of the night runs");
            rs->Set("ExecOn", int16_t{kExecLocal});
            rs->Set("Typ", int16_t{kTypRecurring});
            rs->Set("RunAt", int16_t{2});
            rs->Set("RunAtTime", makeSerial(2000, 3, 1, 9, 0));
            rs->Set("RecurFreqTyp", int16_t{kUnitDay});
            rs->Set("FreqCyc", int16_t{1});
            rs->Set("RecurStartDate", makeSerial(2000, 3, 1));
            rs->Set("RecurEnd", int16_t{0});
            rs->Set("NextExecTime", makeSerial(2000, 3, 1, 9, 0));  // stale by the load below
            rs->Update();
        }
        localdb::Workspace0().CommitTrans();
        db->Execute("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    engine.reset();
    taskhost::modDb::SchedulesRs.reset();
    taskhost::modDb::RmtSchdlRs.reset();
    taskhost::modDb::SchdlBdoRs.reset();
    db.reset();
    // A leaf page of the table in the middle of the walk: rows before it are read and repaired first.
    std::vector<long> leaves;
    {
        sqlite3* h = nullptr;
        ASSERT_EQ(sqlite3_open_v2(path.c_str(), &h, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(h, "SELECT pageno FROM dbstat WHERE name='Schedules' AND pagetype='leaf' ORDER BY pageno", -1,
                           &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) leaves.push_back(sqlite3_column_int(st, 0));
        sqlite3_finalize(st);
        sqlite3_close(h);
    }
    ASSERT_GT(leaves.size(), 8u);
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp((leaves[leaves.size() / 2] - 1) * 4096 + 200);
        const std::string junk(3600, '\x5a');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    auto read = [](const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string damaged = read(path);

    FixedClock later(makeSerial(2000, 3, 15, 10, 30));
    db = localdb::Workspace0().OpenDatabase(path, localdb::OpenCheck::BeforeFirstWrite);
    engine = std::make_unique<Engine>(svc, CursorSlots{&taskhost::modDb::RmtSchdlRs, &taskhost::modDb::SchdlBdoRs, &taskhost::modDb::SchedulesRs});
    svc.engine = engine.get();
    engine->SchedDb = db.get();
    try {
        engine->Schedules().LoadFromDb();
        ADD_FAILURE() << "the damaged page went unnoticed";
    } catch (const localdb::DaoError& e) {
        EXPECT_EQ(e.number(), localdb::kDamagedDatabase) << e.what();
    }
    EXPECT_EQ(engine->Schedules().Count(), 0);
    EXPECT_EQ(localdb::Workspace0().TransactionDepth(), 0);
    engine.reset();
    taskhost::modDb::SchedulesRs.reset();
    taskhost::modDb::RmtSchdlRs.reset();
    taskhost::modDb::SchdlBdoRs.reset();
    db.reset();
    EXPECT_TRUE(read(path) == damaged) << "the load wrote into the damaged file";
    EXPECT_FALSE(fs::exists(path + "-wal"));
}

TEST_F(Loading, ResetTimeTableRestoresTheRow) {
    FixedClock at(makeSerial(2000, 3, 15, 10, 30));
    auto s = newTask("r.sh");
    s->setTyp(kTypRecurring);
    s->setRunAtTime(makeSerial(2000, 3, 15, 9, 0));
    ASSERT_TRUE(s->Add());
    const std::string before = dump(*s);
    s->setEdit(true);
    s->setRecurFreqTyp(kUnitHour);
    s->setFreqCyc(5);
    s->setRunAtTime(makeSerial(2000, 3, 15, 11, 0));
    s->ResetTimeTable();
    s->setEdit(false);
    EXPECT_EQ(dump(*s), before);
}

TEST_F(Loading, StoredCycleOfNoUnitsIsRefusedNotRun) {
    FixedClock at(makeSerial(2000, 3, 15, 10, 30));
    auto weekly = newTask("w.sh");
    weekly->setTyp(kTypRecurring);
    weekly->setRecurFreqTyp(kUnitWeek);
    weekly->setRecurWeeklyDayOfWkMask(2);
    ASSERT_TRUE(weekly->Add());
    for (int16_t cycle : {0, -3}) {
        SCOPED_TRACE(cycle);
        setColumn(1, "FreqCyc", cycle);
        // Restoring the stored table takes the cycle as it stands; the check then refuses it where the
        // computation would have stepped for ever.
        weekly->setEdit(true);
        weekly->ResetTimeTable();
        EXPECT_EQ(raised([&] { weekly->VerifySchedule(); }), 2646);
        EXPECT_EQ(raised([&] { weekly->GenNextRunTime(); }), 2646);
        weekly->setEdit(false);
    }
    // Loading such a row keeps the task at a cycle of one and says which column was refused.
    svc.logged.clear();
    openEngine();
    auto loaded = engine->Schedules().GetScheduleRef(1);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->FreqCyc(), 1);
    ASSERT_FALSE(svc.logged.empty());
    EXPECT_NE(svc.logged[0].find("FreqCyc"), std::string::npos) << svc.logged[0];
}

// A file whose table lacks a column the loader reads: the task loads without it and the log names it.
TEST_F(Loading, AColumnTheTableLacksIsNamedInTheLog) {
    ASSERT_TRUE(newTask("plain.sh")->Add());
    engine.reset();
    db->DeleteField("Schedules", "Desc");
    svc.logged.clear();
    openEngine();
    ASSERT_NE(engine->Schedules().GetScheduleRef(1), nullptr);
    EXPECT_EQ(std::count_if(svc.logged.begin(), svc.logged.end(),
                            [](const std::string& l) { return l.find("Desc: Item not found in this collection: Desc.") != std::string::npos; }),
              1)
        << ::testing::PrintToString(svc.logged);
}

} // namespace

namespace {

TEST_F(Storage, LoginEditorProfileOfAStoredDescription) {
    svc.opts.WarnPriorToDelete = false;
    auto report = newTask("profile.rpt");
    ASSERT_TRUE(report->Add());
    const std::string before = svc.storedDescription(1);
    auto app = automation::CreateObject("TestWriter.Application");

    const auto filesBefore = std::distance(fs::directory_iterator(dir / "files"), fs::directory_iterator());
    automation::ObjectRef description = report->DBUserProfileDescription(app);
    ASSERT_NE(description, nullptr);
    // The file that carried the description (and its credentials) to the report writer is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "files"), fs::directory_iterator()), filesBefore);

    report->UpdateDBUserProfile("reports", svc.encryptPassword("new secret"), description);
    EXPECT_EQ(description->Get("DatabasePassword").ToString(), svc.encryptPassword("new secret"));
    EXPECT_EQ(svc.storedDescription(1), before); // the rebuilt description replaced the old segments
    EXPECT_EQ(column(1, "DMSVer").AsText(), "PRO");

    auto server = newTask("central.rpt");
    server->setExecon(kExecServer);
    ASSERT_TRUE(server->Add());
    svc.opts.IgnoreServerTasks = true;
    svc.remoteCalls.clear();
    EXPECT_EQ(raised([&] { server->UpdateDBUserProfile("x", "y", description); }), 2622);
    EXPECT_TRUE(svc.remoteCalls.empty());
}

} // namespace
