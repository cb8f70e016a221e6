// The automation library inside the program: classes created by class identifier, the public codes of
// Schedule translated to the task record and back, the refusals clients receive, the collection views,
// the options and the busy flag, all over a real installation, local database and engine.
#include "batcher/Batcher.h"
#include "fixture.h"
#include "../src/Classes.h"

#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/FoundationServices.h"
#include "engine/clsCmpltdJob.h"
#include "engine/clsCmpltdJobs.h"
#include "engine/clsSchedule.h"
#include "engine/clsSchedules.h"
#include "foundation/Env.h"
#include "foundation/Options.h"
#include "foundation/modDb.h"
#include "foundation/modMain.h"
#include "ui/TaskList.h"

#include <automation/creation.h>
#include <error_of.h>

#include <process/process.h>

#include <QCoreApplication>
#include <QMetaObject>

#include <condition_variable>
#include <fstream>
#include <limits>
#include <mutex>
#include <thread>

using namespace taskhost;
using automation::AutomationError;
using automation::ObjectRef;
using automation::Variant;
using automation::testing::ErrorOf;
using automation::testing::Raise;

namespace {

constexpr int32_t kBase = automation::kObjectErrorBase;

class Batcher : public fixture::Installation {
protected:
    void SetUp() override {
        Installation::SetUp();
        engine::InstallEngine();
        engine::TheEngine().ReleaseSchedules();
        engine::TheEngine().ReleaseCompletedJobs();
        batcher::InstallInProcess();
        ASSERT_EQ(batcher::HandleRegistration("/RegServer"), 0);
        batcher::StartedByObjectSystem = true;
        std::ofstream(work_ / "notes.txt") << "x";
        std::ofstream(work_ / "cube.mdv") << "x";
        app_ = automation::CreateObject("TalvexBatcher.Application");
    }
    void TearDown() override {
        app_.reset();
        engine::TheEngine().ReleaseSchedules();
        engine::TheEngine().ReleaseCompletedJobs();
        batcher::StartedByObjectSystem = false;
        Installation::TearDown();
    }

    // A stored task made through the public class, run once tomorrow at 10:00 or daily.
    ObjectRef AddTask(const std::string& file, int16_t type = 0) {
        ObjectRef s = automation::CreateObject("TalvexBatcher.Schedule");
        s->Let("ScheduleName", (work_ / file).string());
        s->Let("ScheduleType", type);
        s->Let("EffectiveFrom", Variant::Date(engine::addDays(engine::Clock::today(), 1)));
        s->Let("RunAtHour", int16_t{10});
        s->Call("Save");
        return s;
    }
    engine::clsSchedule& Record(int32_t position) {
        return *engine::TheEngine().Schedules().Item(Variant(position));
    }
    ObjectRef Schedules() { return app_->Get("Schedules").ToObject(); }

    ObjectRef app_;
};

TEST_F(Batcher, DispatchIdentifiersAreTheLibrarys) {
    struct Case {
        ObjectRef object;
        const char* member;
        automation::CallKind kind;
        int32_t dispid;
    };
    const ObjectRef options = app_->Get("Options").ToObject();
    const ObjectRef schedule = automation::CreateObject("TalvexBatcher.Schedule");
    using K = automation::CallKind;
    const Case cases[] = {
        {app_, "Schedules", K::PropertyGet, 0x68030000}, {app_, "Comments", K::PropertyGet, 0x6803000A},
        {app_, "MutuallyExclusive", K::Method, 0x6003000B}, {app_, "Visible", K::Method, 0x6003000C},
        {options, "WarnPriorToExit", K::PropertyLet, 0x68030000}, {options, "ApplicationTray", K::PropertyGet, 0x68030010},
        {options, "Save", K::Method, 0x60030011}, {schedule, "UntilDate", K::PropertyGet, 0x68030000},
        {schedule, "CardinalDay", K::PropertyLet, 0x68030022}, {schedule, "CreateUsing", K::Method, 0x60030023},
        {schedule, "Save", K::Method, 0x60030026},
    };
    for (const auto& c : cases) {
        int32_t found = 0;
        for (const auto& m : c.object->Members())
            if (m.name == c.member && m.kind == c.kind) found = m.dispid;
        EXPECT_EQ(found, c.dispid) << c.object->ClassName() << "." << c.member;
    }
    // The same call by dispatch identifier.
    std::vector<Variant> none;
    EXPECT_EQ(app_->InvokeId(0x68030005, K::PropertyGet, none), Variant(int32_t{6}));
}

TEST_F(Batcher, ScheduleLifeThroughThePublicClasses) {
    ObjectRef added = AddTask("notes.txt", 1);
    EXPECT_EQ(added->Get("ScheduleId"), Variant("1"));
    EXPECT_EQ(Schedules()->Get("Count"), Variant(int32_t{1}));
    ObjectRef byId = Schedules()->Get("Item", {Variant("1")}).ToObject();
    EXPECT_EQ(byId->Get("ScheduleType"), Variant(int16_t{1}));
    EXPECT_EQ(byId->Get("RunAtHour"), Variant(int16_t{10}));

    // Changed only while edited.
    EXPECT_EQ(ErrorOf([&] { byId->Let("ScheduleDescription", "weekly figures"); }), kBase + 2651);
    byId->Call("Edit");
    byId->Let("ScheduleDescription", "weekly figures");
    byId->Call("Save");
    EXPECT_FALSE(Record(1).EditFlag());
    EXPECT_EQ(modDb::FieldValue(*modDb::SchedulesRs, "Desc").ToString(), "weekly figures");

    // A copy is a new task with the same time table.
    ObjectRef copy = automation::CreateObject("TalvexBatcher.Schedule");
    copy->Call("CreateUsing", {Variant(int32_t{1})});
    copy->Call("Save");
    EXPECT_EQ(copy->Get("ScheduleId"), Variant("2"));
    EXPECT_EQ(copy->Get("ScheduleDescription"), Variant("weekly figures"));
    // A stored task is not overwritten by a copy.
    EXPECT_EQ(ErrorOf([&] { copy->Call("CreateUsing", {Variant(int32_t{1})}); }), kBase + 5005);

    // Deleting asks nothing and leaves the option as it was.
    clsOptions::Instance().SetWarnPriorToDelete(-1);
    copy->Call("Delete");
    EXPECT_EQ(clsOptions::Instance().WarnPriorToDelete(), -1);
    EXPECT_TRUE(host_.shown.empty());
    EXPECT_EQ(Schedules()->Get("Count"), Variant(int32_t{1}));
}

// A Schedule over a record the test holds, so that what the public codes do to it can be read.
ObjectRef ViewOf(const std::shared_ptr<engine::clsSchedule>& record) {
    ObjectRef view = automation::CreateObject("TalvexBatcher.Schedule");
    view->Set("Schedule", std::make_shared<batcher::RecordRef<engine::clsSchedule>>(record));
    return view;
}

// Every value a member refuses is told by the member, the value given and what the member takes, whether
// its conversion refuses it or its range; the refused value changes nothing.
TEST_F(Batcher, RefusedValuesNameTheMemberTheValueAndWhatItTakes) {
    auto rec = engine::TheEngine().Schedules().Create();
    ObjectRef once = ViewOf(rec), daily = ViewOf(engine::TheEngine().Schedules().Create());
    daily->Let("ScheduleType", int16_t{1});
    ObjectRef options = app_->Get("Options").ToObject();
    const std::string types = "It takes 0 (once), 1 (daily), 2 (weekly), 3 (monthly on a day), 4 (monthly on an "
                              "ordinal weekday) or 5 (hourly).";
    struct Case {
        ObjectRef object;
        const char* member;
        Variant value;
        int32_t number;
        std::vector<std::string> told;  // parts of the description, the first at its start
    };
    const Case cases[] = {
        {once, "ScheduleType", Variant(int16_t{6}), kBase + 5001, {"ScheduleType = 6: ", types}},
        {once, "ScheduleType", Variant(int16_t{7}), kBase + 5001, {"ScheduleType = 7: "}},
        {once, "ScheduleType", Variant(int16_t{-1}), kBase + 5001, {"ScheduleType = -1: "}},
        {once, "ScheduleType", Variant(int16_t{32767}), kBase + 5001, {"ScheduleType = 32767: "}},
        {once, "ScheduleType", Variant(int16_t{-32768}), kBase + 5001, {"ScheduleType = -32768: "}},
        {once, "ScheduleType", Variant(70000), kBase + 5001, {"ScheduleType = 70000: ", types}},
        {once, "EffectiveFrom", Variant("2031-02-30"), automation::kTypeMismatch,
         {"EffectiveFrom = '2031-02-30': ", "February 2031 has 28 days"}},
        {daily, "EffectiveFrom", Variant("2031-02-31"), automation::kTypeMismatch,
         {"EffectiveFrom = '2031-02-31': ", "February 2031 has 28 days"}},
        {once, "EffectiveFrom", Variant("10000-01-01"), automation::kOverflow,
         {"EffectiveFrom = '10000-01-01': ", "years run from 100 to 9999"}},
        {once, "RunAtHour", Variant(int16_t{24}), kBase + 5001, {"RunAtHour = 24: ", "from 0 to 23"}},
        {once, "RunAtHour", Variant(70000), kBase + 5001, {"RunAtHour = 70000: ", "from 0 to 23"}},
        {once, "RunAtMin", Variant(0.5e300), kBase + 5001, {"RunAtMin = 5E+299: ", "from 0 to 59"}},
        {once, "RunAtHour", Variant("noon"), automation::kTypeMismatch, {"RunAtHour = 'noon': ", "is no number"}},
        {daily, "RecurCyc", Variant(int16_t{100}), kBase + 2646, {"RecurCyc = 100: ", "from 1 to 99"}},
        {daily, "CardinalDay", Variant(70000), automation::kOverflow, {"CardinalDay = 70000: ", "-32768 to 32767"}},
        {daily, "UntilDate", Variant("1999-01-01"), kBase + 2643, {"UntilDate = '1999-01-01': ", "after the start"}},
        {once, "ScheduleDescription", Variant(std::string(70, 'd')), kBase + 2646,
         {"ScheduleDescription = '" + std::string(60, 'd') + "...' (70 characters): ", "at most 64"}},
        {once, "Hold", Variant::Null(), automation::kInvalidUseOfNull, {"Hold = Null: "}},
        {options, "PollingFrequency", Variant(70000), automation::kOverflow, {"PollingFrequency = 70000: "}},
    };
    for (const Case& c : cases) {
        const Variant before = c.object->Get(c.member);
        const auto raised = Raise([&] { c.object->Let(c.member, c.value); });
        EXPECT_EQ(raised.number, c.number) << c.member << " " << c.value << ": " << raised.description;
        EXPECT_EQ(raised.description.rfind(c.told[0], 0), 0u) << raised.description;
        for (const std::string& part : c.told)
            EXPECT_NE(raised.description.find(part), std::string::npos) << raised.description;
        EXPECT_EQ(c.object->Get(c.member), before) << c.member << " changed";
    }
    EXPECT_EQ(rec->Typ(), 7);
    // The end date refused left the task without an end, so its next run is computed again as before.
    EXPECT_EQ(ErrorOf([&] { daily->Let("RunAtHour", int16_t{5}); }), 0);
    // A refusal about the state of the task, not the value, is the record's message as it is.
    const auto state = Raise([&] { once->Let("OrdinalDay", int16_t{2}); });
    EXPECT_EQ(state.number, kBase + 2647);
    EXPECT_EQ(state.description, clsEnv::Instance().GetMessage(2647));
}

TEST_F(Batcher, PublicCodesReachTheRecord) {
    auto rec = engine::TheEngine().Schedules().Create();
    ObjectRef s = ViewOf(rec);
    s->Let("ScheduleName", (work_ / "cube.mdv").string());
    struct Type {
        int16_t value, unit, monthly;
    };
    for (const Type t : {Type{3, 2, 3}, Type{4, 2, 4}, Type{5, 9, -1}, Type{2, 1, -1}, Type{1, 0, -1}}) {
        s->Let("ScheduleType", t.value);
        EXPECT_EQ(rec->Typ(), 8);
        EXPECT_EQ(rec->RecurFreqTyp(), t.unit);
        if (t.monthly >= 0) {
            EXPECT_EQ(rec->RecurMnthlyTyp(), t.monthly);
        }
        EXPECT_EQ(s->Get("ScheduleType"), Variant(t.value));
    }
    EXPECT_EQ(ErrorOf([&] { s->Let("ScheduleType", int16_t{6}); }), kBase + 5001) << "refused, never taken as 0";
    EXPECT_EQ(s->Get("ScheduleType"), Variant(int16_t{1}));

    s->Let("ScheduleType", int16_t{4});
    s->Let("OrdinalDay", int16_t{5});
    EXPECT_EQ(rec->RecurMnthlyDayOrdnl(), 4);
    EXPECT_EQ(s->Get("OrdinalDay"), Variant(int16_t{5}));
    s->Let("RecurDayOfWk", int16_t{3});
    EXPECT_EQ(rec->RecurMnthlyDayOfWk(), 3);
    s->Let("UntilDate", Variant::Date(engine::addDays(engine::Clock::today(), 90)));
    EXPECT_EQ(rec->RecurEnd(), -1);

    // Refusals: the library's own messages and the record's.
    const std::tuple<const char*, Variant, int32_t> refused[] = {
        {"OrdinalDay", Variant(int16_t{0}), 5001},    {"RunAtHour", Variant(int16_t{24}), 5001},
        {"RunAtMin", Variant(int16_t{60}), 5001},     {"ExecuteOn", Variant(int16_t{4}), 5001},
        {"ExportType", Variant("xls"), 5004},         {"ExportFileName", Variant("out.xls"), 5004},
        {"ExecuteOn", Variant(int16_t{2}), 2646},     {"TOCOptions", Variant(int16_t{3}), 2647},
    };
    for (const auto& [member, value, message] : refused)
        EXPECT_EQ(ErrorOf([&] { s->Let(member, value); }), kBase + message) << member;
    const auto ordinal = Raise([&] { s->Let("OrdinalDay", int16_t{9}); });
    EXPECT_EQ(ordinal.source, "TalvexBatcher");
    EXPECT_EQ(ordinal.description, "OrdinalDay = 9: " + clsEnv::Instance().GetMessage(5001) +
                                       "\r\n\r\nIt takes 1 to 4 (the first to the fourth) or 5 (the last).");

    // Result flags: any non-zero value stores 1 and reads back as true.
    s->Let("PublishHTML", int16_t{-1});
    EXPECT_EQ(rec->RsltsHtml(), 1);
    s->Let("ExportAs", true);
    s->Let("ExportType", "xls");
    EXPECT_EQ(s->Get("ExportType"), Variant("xls"));
    EXPECT_EQ(s->Get("SnapshotFileName"), Variant(""));
    EXPECT_EQ(ErrorOf([&] { s->Set("Schedule", app_); }), automation::kTypeMismatch);

    // The table of contents of a report's published pages.
    std::ofstream(work_ / "sales.rpt") << "x";
    ObjectRef report = ViewOf(engine::TheEngine().Schedules().Create());
    report->Let("ScheduleName", (work_ / "sales.rpt").string());
    report->Let("PublishHTML", true);
    EXPECT_EQ(ErrorOf([&] { report->Let("TOCOptions", int16_t{3}); }), kBase + 2647) << "without IncludeTOC";
    report->Let("IncludeTOC", true);
    report->Let("TOCOptions", int16_t{2});
    EXPECT_EQ(report->Get("TOCOptions"), Variant(int16_t{2}));
}

TEST_F(Batcher, RunTimeAndEffectiveDateOfAOneTimeTask) {
    const engine::DaySerial today = engine::makeSerial(2030, 3, 4);
    engine::FixedClock clock(engine::addHours(today, 8));
    for (const auto& [startWithin, expected] : {std::pair{2, engine::makeSerial(2030, 3, 5, 9)},
                                                std::pair{8, engine::makeSerial(2030, 3, 4, 9)}}) {
        clsOptions::Instance().SetStartWithin(static_cast<int16_t>(startWithin));
        auto rec = engine::TheEngine().Schedules().Create();
        rec->setRunAtTime(engine::makeSerial(2030, 3, 4, 15));
        ObjectRef s = ViewOf(rec);
        s->Let("RunAtHour", int16_t{9});
        EXPECT_EQ(rec->RunAtTime(), expected) << "start window " << startWithin;
        EXPECT_EQ(s->Get("RunAtHour"), Variant(int16_t{9}));
    }
    auto rec = engine::TheEngine().Schedules().Create();
    rec->setRunAtTime(engine::makeSerial(2030, 3, 4, 15, 30));
    ObjectRef s = ViewOf(rec);
    s->Let("EffectiveFrom", Variant::Date(today));  // today: nothing changes
    EXPECT_EQ(rec->RunAtTime(), engine::makeSerial(2030, 3, 4, 15, 30));
    s->Let("EffectiveFrom", Variant::Date(engine::makeSerial(2030, 3, 11, 23)));
    EXPECT_EQ(rec->RunAtTime(), engine::makeSerial(2030, 3, 11, 15, 30));
    EXPECT_EQ(s->Get("EffectiveFrom"), Variant::Date(engine::makeSerial(2030, 3, 11)));
}

TEST_F(Batcher, ALookUpSelectsByPositionOrId) {
    AddTask("notes.txt", 1);
    AddTask("notes.txt", 2);
    ObjectRef all = Schedules();
    EXPECT_EQ(all->Get("Item", {Variant(int16_t{2})}).ToObject()->Get("ScheduleType"), Variant(int16_t{2}));
    EXPECT_EQ(all->Get("Item", {Variant(1.0)}).ToObject()->Get("ScheduleId"), Variant("1"));
    EXPECT_EQ(all->Get("Item", {Variant("2")}).ToObject()->Get("ScheduleId"), Variant("2"));
    for (const Variant& nothing : {Variant("x"), Variant("99999"), Variant(true), Variant()})
        EXPECT_EQ(ErrorOf([&] { all->Get("Item", {nothing}); }), kBase + 1) << nothing;
    EXPECT_EQ(ErrorOf([&] { all->Get("Item", {Variant(int32_t{3})}); }), automation::kSubscriptOutOfRange);
    // A stored one-time task cannot become recurring, nor any stored task one-time.
    ObjectRef first = all->Get("Item", {Variant(int16_t{1})}).ToObject();
    first->Call("Edit");
    EXPECT_EQ(ErrorOf([&] { first->Let("ScheduleType", int16_t{0}); }), kBase + 2648);
}

TEST_F(Batcher, OnlyTheViewThatOpenedATaskChangesIt) {
    AddTask("notes.txt", 1);
    ObjectRef mine = Schedules()->Get("Item", {Variant("1")}).ToObject();
    ObjectRef theirs = Schedules()->Get("Item", {Variant("1")}).ToObject();
    mine->Call("Edit");
    EXPECT_EQ(ErrorOf([&] { theirs->Call("Edit"); }), kBase + 2610);
    EXPECT_EQ(ErrorOf([&] { theirs->Let("ScheduleDescription", "theirs"); }), kBase + 2651);
    EXPECT_EQ(ErrorOf([&] { theirs->Call("Delete"); }), kBase + 2651);
    mine->Let("ScheduleDescription", "not saved");
    mine->Let("RunAtHour", int16_t{14});
    // The view goes without saving: the task is as stored again, and open to others.
    mine.reset();
    engine::clsSchedule& r = Record(1);
    EXPECT_FALSE(r.EditFlag());
    EXPECT_EQ(r.Desc(), "");
    EXPECT_EQ(theirs->Get("RunAtHour"), Variant(int16_t{10}));
    theirs->Call("Edit");
    theirs->Let("ScheduleDescription", "theirs");
    theirs->Call("Save");
    EXPECT_EQ(r.Desc(), "theirs");
}

// A client that leaves a task open for editing never keeps it from running: when its time comes the edit is
// given up, the task runs as stored, and the client's next change is refused saying why.
TEST_F(Batcher, AnEditLeftOpenGivesWayWhenTheTaskIsDue) {
    const std::filesystem::path program = work_ / "job.bat";
    std::ofstream(program) << "#!/bin/sh\nexit 0\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    AddTask("job.bat", 1);  // daily at 10:00 from tomorrow
    engine::clsSchedule& r = Record(1);
    const engine::DaySerial due = r.NextExecTime();
    ObjectRef view = Schedules()->Get("Item", {Variant("1")}).ToObject();
    view->Call("Edit");
    view->Let("ScheduleDescription", "not saved");
    {
        engine::FixedClock early(engine::secondsToSerial(engine::serialToSeconds(due) - 1));
        engine::TheEngine().Schedules().ReviewItems(5);
    }
    EXPECT_TRUE(r.EditFlag()) << "not due yet: the edit stands";
    EXPECT_EQ(r.LastRunTime(), 0);
    const engine::DaySerial ran = engine::secondsToSerial(engine::serialToSeconds(due) + 30);
    {
        engine::FixedClock onTime(ran);
        engine::TheEngine().Schedules().ReviewItems(5);
    }
    EXPECT_FALSE(r.EditFlag());
    EXPECT_EQ(r.LastRunTime(), ran) << "it ran on time";
    EXPECT_EQ(r.Desc(), "") << "as stored";
    EXPECT_EQ(engine::TheEngine().CompletedJobs().Count(), 1);
    const auto refused = Raise([&] { view->Let("ScheduleDescription", "lost"); });
    EXPECT_EQ(refused.number, kBase + 2651);
    EXPECT_NE(refused.description.find("time came"), std::string::npos) << refused.description;
    // Opened again, it changes and saves as usual; the run moved its next time on.
    view->Call("Edit");
    view->Let("ScheduleDescription", "after the run");
    view->Call("Save");
    EXPECT_EQ(modDb::FieldValue(*modDb::SchedulesRs, "Desc").ToString(), "after the run");
    EXPECT_GT(r.NextExecTime(), due);
}

TEST_F(Batcher, OptionsForwardToTheOneOptionsObject) {
    ObjectRef one = app_->Get("Options").ToObject();
    ObjectRef two = app_->Get("Options").ToObject();
    EXPECT_EQ(ErrorOf([&] { one->Let("PollingFrequency", int16_t{0}); }), kBase + 1);
    EXPECT_EQ(two->Get("PollingFrequency"), Variant(int16_t{5}));
    one->Let("PollingFrequency", int16_t{7});
    EXPECT_EQ(two->Get("PollingFrequency"), Variant(int16_t{7}));
    EXPECT_EQ(engine::TheEngine().svc.options().PollingFrequency, 7);
    one->Let("NotifyWithIcon", true);
    EXPECT_EQ(two->Get("NotifyWithIcon"), Variant(true));
    EXPECT_EQ(two->Get("IgnoredSince"), Variant::Date(0));
    one->Let("IgnoreServerTasks", true);
    EXPECT_GT(two->Get("IgnoredSince").ToDate(), 0);
    EXPECT_EQ(ErrorOf([&] { one->Let("UserDescription", std::string(76, 'd')); }), kBase + 4401);
    one->Call("Save");
    EXPECT_EQ(modDb::FieldValue(*modDb::OptionsRs, "NotifyPollingFreq").ToInt32(), 7);
}

TEST_F(Batcher, TheBusyFlagIsHeldAndGivenBackByItsHolder) {
    ObjectRef other = automation::CreateObject("TalvexBatcher.Application");
    app_->Call("MutuallyExclusive", {Variant(false)});  // nothing held: succeeds
    app_->Call("MutuallyExclusive", {Variant(true)});
    EXPECT_NE(modMain::BusyFlag, 0);
    EXPECT_EQ(ErrorOf([&] { other->Call("MutuallyExclusive", {Variant(true)}); }), kBase + 5601);
    other->Call("MutuallyExclusive", {Variant(false)});  // not its to give back
    EXPECT_NE(modMain::BusyFlag, 0);
    app_->Call("MutuallyExclusive", {Variant(false)});
    EXPECT_EQ(modMain::BusyFlag, 0);
    // A holder that goes gives it back.
    other->Call("MutuallyExclusive", {Variant(true)});
    other.reset();
    EXPECT_EQ(modMain::BusyFlag, 0);
}

TEST_F(Batcher, VersionVisibleAndTheStartOfAClient) {
    EXPECT_EQ(app_->Get("EXEname"), Variant("taskhost_batcher_tests"));
    EXPECT_EQ(app_->Get("Major"), Variant(int32_t{6}));
    EXPECT_EQ(app_->Get("CompanyName"), Variant("Talvex"));
    EXPECT_TRUE(modDb::SchedDb) << "created for a client, Application opened the database";
    app_->Call("Visible");
    app_->Call("Visible");
    EXPECT_EQ(modMain::UiStarted, 1);
    // In debugging mode a client's Application opens nothing.
    app_.reset();
    ResetProcess();
    engine::InstallEngine();
    SetSchedulerValue("Debugging", "Enabled", "true");
    ObjectRef debugging = automation::CreateObject("TalvexBatcher.Application");
    EXPECT_FALSE(modDb::SchedDb);
}

TEST_F(Batcher, AServiceRequestIsHandledOrRefusedWithItsReason) {
    ObjectRef request = automation::CreateObject("TalvexBatcher.ServiceRequest");
    request->Let("Code", "2311");
    EXPECT_EQ(request->Get("Code"), Variant("2311"));
    // The empty request brings the scheduler up and nothing more.
    request->Let("GoCommand", "  ");
    EXPECT_EQ(modMain::UiStarted, 1);
    // Without windows there is no editor to open: the client is told, not left believing it was done.
    const auto noEditor = Raise([&] { request->Let("GoCommand", "2311 " + (work_ / "notes.txt").string()); });
    EXPECT_NE(noEditor.description.find("no window"), std::string::npos) << noEditor.description;
    // While the editor is open every request is refused with its message.
    ui::TaskEditorShowing = true;
    EXPECT_EQ(ErrorOf([&] { request->Let("GoCommand", "report.rpt"); }), kBase + 3202);
    ui::TaskEditorShowing = false;
    EXPECT_EQ(modMain::BusyFlag, 0);
    // The request parts: the first blank splits, a file name with a blank is a file name.
    EXPECT_EQ(ui::SplitRequest("2311 my report.rpt").rest, "my report.rpt");
    EXPECT_EQ(ui::SplitRequest("2311").code, "2311");
    EXPECT_EQ(ui::SplitRequest("my report.rpt").code, "my");
}

TEST_F(Batcher, CompletedJobsAreReadOnlyViews) {
    ObjectRef jobs = app_->Get("Completed").ToObject();
    EXPECT_EQ(jobs->Get("Count"), Variant(int32_t{0}));
    EXPECT_EQ(ErrorOf([&] { jobs->Get("Item", {Variant(int16_t{1})}); }), automation::kSubscriptOutOfRange);
    AddTask("notes.txt", 1);
    engine::Engine& e = engine::TheEngine();
    for (int i = 0; i < 2; ++i) {
        auto job = std::make_shared<engine::clsCmpltdJob>(e);
        job->Id = 1;
        job->setName((work_ / "notes.txt").string());
        job->TableName = " ";
        job->Execon = i == 0 ? engine::kExecLocal : engine::kExecServer;
        job->BatchId = i == 0 ? 0 : 7;
        job->WithErrs = i == 0 ? 0 : 3;
        job->StartTime = engine::makeSerial(2030, 1, 2, 3);
        job->AddToDb();
        e.CompletedJobs().Add(*job);
    }
    EXPECT_EQ(jobs->Get("Count"), Variant(int32_t{2}));
    ObjectRef local = jobs->Get("Item", {Variant(int16_t{1})}).ToObject();
    ObjectRef server = jobs->Get("Item", {Variant(int16_t{2})}).ToObject();
    EXPECT_EQ(local->Get("ResultSet"), Variant(false));
    EXPECT_EQ(server->Get("ResultSet"), Variant(true));
    EXPECT_EQ(server->Get("HasErrors"), Variant(true));
    EXPECT_EQ(local->Get("LastViewed"), Variant::Date(0));
    EXPECT_EQ(local->Get("StartTime"), Variant::Date(engine::makeSerial(2030, 1, 2, 3)));
    EXPECT_EQ(local->Get("Schedule").ToObject()->Get("ScheduleId"), Variant("1"));
    for (const ObjectRef& job : {local, server}) EXPECT_EQ(ErrorOf([&] { job->Call("ViewResults"); }), kBase + 1);
    EXPECT_EQ(ErrorOf([&] { local->Set("Completed", app_); }), automation::kTypeMismatch);
    // A view keeps its job after the job was deleted.
    local->Call("Delete");
    EXPECT_EQ(jobs->Get("Count"), Variant(int32_t{1}));
    EXPECT_EQ(local->Get("StartTime"), Variant::Date(engine::makeSerial(2030, 1, 2, 3)));
}

} // namespace

// While a task's program runs, the loop's own events (a client's call, handed to the loop by the bus's
// thread) are handled as they come, not at the run's wait's next step: with a step longer than the wait's
// whole time-out, every call one after another is still answered, and the run's wait ends on the stop the
// last one asks for. A wait that handled the loop's events only at its steps would answer none of them.
TEST_F(Batcher, ARunsWaitHandlesTheLoopsEventsAsTheyCome) {
    int argc = 1;
    char name[] = "batcher_test";
    char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);
    constexpr int kCalls = 20;
    int handled = 0;
    bool over = false;
    std::mutex m;
    std::condition_variable answered;
    // The bus's thread: each call is sent once the one before was answered, as a client's serial calls are.
    std::thread client([&] {
        for (int i = 0; i < kCalls; ++i) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), [&] {
                std::lock_guard<std::mutex> g(m);
                ++handled;
                answered.notify_all();
            }, Qt::QueuedConnection);
            std::unique_lock<std::mutex> g(m);
            answered.wait(g, [&] { return handled > i || over; });
            if (over) return;
        }
    });
    process::ProgramRun run({"/bin/sleep", "3600"});
    // The time-out is the safety net only: a sound wait ends on the stop long before it.
    const int code = run.Wait(std::numeric_limits<int>::max(), [] { QCoreApplication::processEvents(); },
                              120 * 1000, [&] {
                                  std::lock_guard<std::mutex> g(m);
                                  return handled == kCalls;
                              });
    {
        std::lock_guard<std::mutex> g(m);
        over = true;
        answered.notify_all();
    }
    client.join();
    run.End(1000);
    EXPECT_EQ(handled, kCalls);
    EXPECT_EQ(code, process::ProgramRun::kStopped) << "the wait ended on the last call's stop, not its time-out";
}
