// The main window's menus against a recording view: which entries the selection offers (one table for
// both tabs), the review for several rows, deleting selected rows one after another, holding several
// tasks, and the commands that find a job's task gone.
#include <gtest/gtest.h>

#include <set>

#include "engine/Clock.h"
#include "engine/FoundationServices.h"
#include "engine/clsCmpltdJob.h"
#include "engine/clsCmpltdJobs.h"
#include "engine/clsSchedule.h"
#include "engine/clsSchedules.h"
#include "automation/creation.h"
#include "foundation/Env.h"
#include "foundation/Options.h"
#include "foundation/modMain.h"
#include "ui/TaskList.h"
#include "ui_fixture.h"

using namespace taskhost;
using namespace taskhost::ui;
using automation::Variant;

namespace {

class Menus : public uifixture::Scheduler {
 protected:
  void SetUp() override {
    Scheduler::SetUp();
    // Report-writer tasks are made through the report writer's double.
    SetSchedulerValue("Associated Server", "rpt", "TestWriter.Application");
    automation::RegisterServerLibrary(REPORTWRITER_DOUBLE);
    clsEnv::Release();
    logic_ = std::make_unique<fmTsksTop>(engine::TheEngine(), view_);
    logic_->InitGridLayouts();
    modMain::UiStarted = 1;
  }
  void TearDown() override {
    logic_.reset();
    Scheduler::TearDown();
  }
  std::shared_ptr<engine::clsSchedule> Task(std::int32_t position) {
    return engine::TheEngine().Schedules().Item(Variant(position));
  }
  void Select(int tab, std::vector<std::int32_t> rows) {
    auto& e = engine::TheEngine();
    e.CurrentGridItem.reset();
    e.CurrentGridJob.reset();
    view_.tab = tab;
    logic_->RefreshGrid(tab);  // the rows show the lists as they are now
    view_.selected[tab] = rows;
    logic_->RvwMnus();
  }
  // The selection-dependent entries of the menu bar that are on.
  std::set<std::string> BarOn() {
    std::set<std::string> on;
    for (const char* name : {"mnuEdit(0)", "mnuEdit(1)", "mnuEdit(2)", "mnuEdit(4)", "mnuEdit(5)", "mnuEdit(7)",
                             "mnuIns(2)", "mnufile(0)", "mnufile(1)"})
      if (view_.entryEnabled[name]) on.insert(name);
    return on;
  }
  // The task will not run again (its next run cleared as the run of its last time clears it).
  void NeverAgain(std::int32_t position) {
    auto t = Task(position);
    t->setEdit(true);
    t->setNextExecTime(0);
    t->setEdit(false);
  }
  static double Later(int days) { return engine::addDays(engine::Clock::now(), days); }

  uifixture::RecordingView view_;
  std::unique_ptr<fmTsksTop> logic_;
};

TEST_F(Menus, TheEntriesFollowTheSelection) {
  AddTask("plain.sh", "plain", Later(1));   // 1: local, scheduled, status 1
  AddTask("held.sh", "held", Later(2));     // 2: on hold
  AddTask("done.sh", "done", Later(3));     // 3: will not run again
  auto held = Task(2);
  held->setEdit(true);
  held->setHold(true);
  held->setEdit(false);
  NeverAgain(3);
  // A task that exports its results, and the jobs of the three kinds.
  const std::int32_t exporting = AddTask("export.rpt", "export", Later(4));
  AddJob("local.sh", "local", 5, Later(-1), false, " ", 1);
  AddJob("server.rpt", "server", 6, Later(-1), false, " ", 1);
  AddJob("failed.rpt", "failed", 6, Later(-1), true, "no table", 1);
  AddJob("export.sh", "exported", 5, Later(-1), false, " ", exporting);
  AddJob("gone.sh", "task gone", 5, Later(-1), false, " ", 99);
  auto exporter = engine::TheEngine().Schedules().GetScheduleRef(exporting);
  exporter->setEdit(true);
  exporter->setRsltsExprt("csv");
  exporter->setEdit(false);

  using Set = std::set<std::string>;
  const Set one{"mnuEdit(1)", "mnuEdit(2)"};
  auto with = [&](Set extra) {
    extra.insert(one.begin(), one.end());
    return extra;
  };
  struct Row {
    const char* what;
    int tab;
    std::vector<std::int32_t> rows;
    Set on;
  };
  const Row table[] = {
      {"no task selected", 1, {}, {}},
      {"a scheduled local task", 1, {1}, with({"mnuEdit(0)", "mnuEdit(4)", "mnuIns(2)"})},
      {"a held task", 1, {2}, with({"mnuEdit(0)", "mnuEdit(5)", "mnuIns(2)"})},
      {"a task that will not run again", 1, {3}, with({"mnuIns(2)"})},
      // Profiles only where a selected task has a login: a report that is still scheduled.
      {"several tasks, none a report", 1, {1, 2}, {"mnuEdit(2)", "mnuEdit(4)", "mnuEdit(5)"}},
      {"several tasks, one a report", 1, {1, 4}, {"mnuEdit(2)", "mnuEdit(4)", "mnuEdit(5)", "mnuEdit(7)"}},
      {"a scheduled report", 1, {4}, with({"mnuEdit(0)", "mnuEdit(4)", "mnuIns(2)", "mnuEdit(7)"})},
      {"no job selected", 0, {}, {}},
      {"a local job whose task keeps nothing", 0, {1}, one},
      {"a server job", 0, {2}, with({"mnufile(0)"})},
      {"a server job with errors", 0, {3}, one},
      {"a job whose task exports", 0, {4}, with({"mnufile(1)"})},
      {"a job whose task is gone", 0, {5}, one},
      {"several jobs", 0, {1, 2, 3}, {"mnuEdit(2)"}},
  };
  for (const Row& r : table) {
    SCOPED_TRACE(r.what);
    Select(r.tab, r.rows);
    EXPECT_EQ(BarOn(), r.on);
    // The context menu's entries go with the bar's.
    for (auto [bar, popup] : {std::pair{"mnuEdit(0)", "mnuPopup(6)"}, {"mnuEdit(2)", "mnuPopup(8)"},
                              {"mnuEdit(4)", "mnuPopup(10)"}, {"mnufile(0)", "mnuPopup(15)"}})
      EXPECT_EQ(view_.entryEnabled[bar], view_.entryEnabled[popup]) << bar;
  }
  // The server job offers sending from the context menu; the bar's entry only where results are shared.
  Select(0, {2});
  EXPECT_TRUE(view_.entryEnabled["mnuPopup(16)"]);
  EXPECT_FALSE(view_.entryEnabled["mnufile(1)"]);
  // Several completed jobs: only deleting stays in the context menu.
  Select(0, {1, 2});
  EXPECT_TRUE(view_.entryVisible["mnuPopup(8)"]);
  EXPECT_FALSE(view_.entryVisible["mnuPopup(6)"]);
  EXPECT_FALSE(view_.entryVisible["mnuPopup(15)"]);
  // Local tasks only: no profiles to update.
  clsOptions::Instance().SetIgnoreServerTasks(-1);
  Select(1, {1, 4});
  EXPECT_FALSE(view_.entryEnabled["mnuEdit(7)"]);
}

TEST_F(Menus, SelectedRowsAreDeletedOneAfterAnother) {
  struct Case {
    std::vector<std::int32_t> selection, deleted, after;
  };
  for (const Case& c : {Case{{3, 5, 9}, {3}, {4, 8}}, Case{{5, 3, 9}, {5}, {3, 8}}}) {
    std::vector<std::int32_t> s = c.selection;
    fmTsksTop::RenumberSelection(s);
    EXPECT_EQ(s, c.after);
  }
  for (int i = 1; i <= 5; ++i) AddTask("t" + std::to_string(i) + ".sh", "task " + std::to_string(i), Later(i));
  clsOptions::Instance().SetWarnPriorToDelete(-1);
  host_.answers.push_back(dialogs::kOk);
  Select(1, {2, 4});
  const std::size_t boxes = host_.shown.size();
  logic_->DeleteItems();
  EXPECT_EQ(host_.shown.size(), boxes + 1) << "one question for every row";
  EXPECT_EQ(host_.shown.back().text, Msg(679));
  std::vector<std::string> left;
  for (const auto& t : engine::TheEngine().Schedules()) left.push_back(t->Desc());
  EXPECT_EQ(left, (std::vector<std::string>{"task 1", "task 3", "task 5"}));
  EXPECT_EQ(clsOptions::Instance().WarnPriorToDelete(), -1) << "the option is on again";
  // Cancelled: nothing goes.
  host_.answers.push_back(dialogs::kCancel);
  Select(1, {1});
  logic_->DeleteItems();
  EXPECT_EQ(engine::TheEngine().Schedules().Count(), 3);
  // Completed jobs the same way, after their own question; nothing stays selected.
  // (Jobs of no task: the job of a run-once task would take its task and the task's other jobs along.)
  for (int i = 1; i <= 4; ++i) AddJob("j" + std::to_string(i) + ".sh", "job " + std::to_string(i), 5, Later(-i), false, " ", 99);
  host_.answers.push_back(dialogs::kOk);
  Select(0, {4, 1});
  logic_->DeleteItems();
  EXPECT_EQ(host_.shown.back().text, Msg(680));
  left.clear();
  for (const auto& j : engine::TheEngine().CompletedJobs()) left.push_back(j->Desc);
  EXPECT_EQ(left, (std::vector<std::string>{"job 2", "job 3"}));
  EXPECT_TRUE(view_.selected[0].empty());
}

TEST_F(Menus, HoldAndReleaseSeveralTasks) {
  for (int i = 1; i <= 3; ++i) AddTask("h" + std::to_string(i) + ".sh", "h", Later(i));
  NeverAgain(2);
  Select(1, {1, 2, 3});
  logic_->HoldItems(true);
  EXPECT_TRUE(Task(1)->Hold());
  EXPECT_FALSE(Task(2)->Hold()) << "a task that will not run again is left";
  EXPECT_TRUE(Task(3)->Hold());
  EXPECT_EQ(view_.selected[1], (std::vector<std::int32_t>{3})) << "the last row stays selected";
  Select(1, {1, 3});
  logic_->HoldItems(false);
  EXPECT_FALSE(Task(1)->Hold());
  EXPECT_FALSE(Task(3)->Hold());
  // One row: once the command has ended, the menus offer what the task's new state allows, and the
  // command let no loop run on the way.
  for (const bool hold : {true, false}) {
    SCOPED_TRACE(hold ? "Put On Hold" : "Take Off Hold");
    Select(1, {3});
    const int pumps = host_.pumps;
    logic_->HoldItems(hold);
    EXPECT_EQ(Task(3)->Hold(), hold);
    EXPECT_EQ(host_.pumps, pumps);
    const auto on = BarOn();
    EXPECT_EQ(on.count("mnuEdit(4)"), hold ? 0u : 1u) << "Put On Hold";
    EXPECT_EQ(on.count("mnuEdit(5)"), hold ? 1u : 0u) << "Take Off Hold";
    EXPECT_EQ(engine::TheEngine().CurrentGridItem, Task(3));
  }
}

TEST_F(Menus, CommandsOpenTheEditorOrSayTheTaskIsGone) {
  AddTask("a.sh", "a", Later(1));
  AddJob("gone.sh", "gone", 5, Later(-1), false, " ", 42);
  Select(0, {1});
  logic_->EditOrShow(false);
  EXPECT_TRUE(view_.editors.empty());
  EXPECT_EQ(host_.shown.back().text, Msg(687));
  Select(1, {1});
  logic_->EditOrShow(true);
  logic_->InsertTask(1);
  logic_->InsertTask(2);
  ASSERT_EQ(view_.editors.size(), 3u);
  EXPECT_EQ(view_.editors[0], (std::array<std::int16_t, 3>{1, 7, 7}));
  EXPECT_EQ(view_.editors[1], (std::array<std::int16_t, 3>{0, 3, 8}));
  EXPECT_EQ(view_.editors[2], (std::array<std::int16_t, 3>{0, 5, 7}));
  EXPECT_EQ(view_.tab, 1) << "inserting ends on the task tab";
  EXPECT_FALSE(Task(1)->EditFlag());
}

}  // namespace
