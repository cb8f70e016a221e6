// The main window's logic against a recording view: notifications, refreshes and the one alert, the
// notification-area icon's states, the close request's questions, rows that fail, the saved place.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>

#include "engine/Clock.h"
#include "engine/FoundationServices.h"
#include "engine/clsCmpltdJob.h"
#include "engine/clsCmpltdJobs.h"
#include "engine/clsSchedules.h"
#include "foundation/Global.h"
#include "foundation/Notifier.h"
#include "foundation/Options.h"
#include "foundation/modDb.h"
#include "foundation/modMain.h"
#include "requestserver/ServerDatabase.h"
#include "ui/TaskList.h"
#include "ui_fixture.h"

using namespace taskhost;
using namespace taskhost::ui;
using automation::Variant;
namespace fs = std::filesystem;

namespace {

class WindowLogic : public uifixture::Scheduler {
 protected:
  void SetUp() override {
    Scheduler::SetUp();
    logic_ = std::make_unique<fmTsksTop>(engine::TheEngine(), view_);
    logic_->InitGridLayouts();
    modMain::UiStarted = 1;
  }
  void TearDown() override {
    logic_.reset();
    Scheduler::TearDown();
  }
  void Notify(std::int16_t event, const Variant& text = Variant::Missing()) {
    clsNotifier::Instance().Notify(event, text);
  }
  int Shown(std::int32_t message) const {
    int n = 0;
    for (auto& s : host_.shown) n += s.text == Msg(message);
    return n;
  }

  uifixture::RecordingView view_;
  std::unique_ptr<fmTsksTop> logic_;
};

}  // namespace

TEST_F(WindowLogic, NotificationsBecomeTextsMarksAndTheErrorList) {
  EXPECT_NE(logic_->NotifierKey(), 0);
  Notify(kEventStatusText, Variant("Asking the report writer..."));
  EXPECT_EQ(view_.status, "Asking the report writer...");
  Notify(kEventStatusText, Variant(""));
  EXPECT_EQ(view_.status, "");
  Notify(kEventSchedulesChanged);
  Notify(kEventCompletedChanged);
  EXPECT_TRUE(logic_->SchedulesRefreshPending());
  EXPECT_TRUE(logic_->CompletedRefreshPending());
  logic_->UpdateGrids();
  EXPECT_FALSE(logic_->SchedulesRefreshPending() || logic_->CompletedRefreshPending());
  EXPECT_EQ(view_.refreshes[kTaskGrid], std::vector<std::int32_t>{0});
  EXPECT_EQ(view_.refreshes[kCompletedGrid].size(), 1u);

  // A deleted current item: the row that showed it leaves the selection, the current item goes, the grid
  // is marked.
  auto& e = engine::TheEngine();
  AddTask("a.sh", "a", engine::Clock::now() + 1);
  AddTask("b.sh", "b", engine::Clock::now() + 1);
  logic_->RefreshGrid(kTaskGrid);
  e.CurrentGridItem = e.Schedules().Item(Variant(1));
  view_.selected[kTaskGrid] = {1, 2};
  ASSERT_TRUE(e.CurrentGridItem->Delete());
  EXPECT_EQ(view_.selected[kTaskGrid], std::vector<std::int32_t>{2});
  EXPECT_FALSE(e.CurrentGridItem);
  EXPECT_TRUE(logic_->SchedulesRefreshPending());
  // With nothing selected the current item stays, and the grid is still marked.
  e.CurrentGridItem = e.Schedules().Item(Variant(1));
  logic_->UpdateGrids();
  Notify(kEventSelectedJobDeleted);
  EXPECT_TRUE(e.CurrentGridItem);
  EXPECT_TRUE(logic_->CompletedRefreshPending());

  // 7 shows the list as it is; 8 the request errors, once.
  Global::RequestErrorList() = {"first.Source", "the server said no"};
  fmErrs::CmpltdJobErrLines = "line one\r\nline two";
  host_.shown.clear();
  Notify(kEventShowErrorList);
  Notify(kEventShowRequestErrors);
  Notify(kEventShowErrorList);
  ASSERT_EQ(host_.shown.size(), 3u);
  EXPECT_EQ(host_.shown[0].text, "line one\r\nline two");
  EXPECT_EQ(host_.shown[1].text, "\r\nfirst.Source\r\nthe server said no");
  EXPECT_EQ(host_.shown[1].title, Msg(4801));
  EXPECT_EQ(host_.shown[2].text, "line one\r\nline two");

  // Any other number changes nothing, and every event lets the messages run once.
  const int pumps = host_.pumps;
  const std::string status = view_.status;
  Notify(9);
  EXPECT_EQ(host_.pumps, pumps + 1);
  EXPECT_EQ(view_.status, status);
}

TEST_F(WindowLogic, OneAlertHoweverManyJobsArrived) {
  auto& options = clsOptions::Instance();
  struct Case {
    std::int16_t icon, sound;
    int alerts, beeps;
  };
  for (Case c : {Case{-1, -1, 1, 1}, Case{0, -1, 0, 1}, Case{-1, 0, 1, 0}, Case{0, 0, 0, 0}}) {
    options.SetNotifyWithIcon(c.icon);
    options.SetNotifyWithSound(c.sound);
    view_ = {};
    host_.beeps = 0;
    for (int i = 0; i < 5; ++i) {
      Notify(kEventServerJobArrived);
      Notify(kEventCompletedChanged);
    }
    logic_->UpdateGrids();
    logic_->UpdateGrids();
    EXPECT_EQ(view_.alerts, c.alerts);
    EXPECT_EQ(host_.beeps, c.beeps);
    // The alert refreshes the task grid too.
    EXPECT_EQ(view_.refreshes[kTaskGrid].size(), 1u);
    EXPECT_EQ(view_.refreshes[kCompletedGrid].size(), 1u);
  }
}

TEST_F(WindowLogic, TheIconAndItsTip) {
  auto& options = clsOptions::Instance();
  // Off and no icon: nothing at all, not even the window's visibility.
  logic_->AppTray(true);
  EXPECT_TRUE(view_.shown);
  EXPECT_FALSE(view_.trayPresent);
  EXPECT_TRUE(view_.tips.empty());

  options.SetApplicationTray(-1);
  logic_->AppTray(true);
  EXPECT_FALSE(view_.shown);
  EXPECT_TRUE(view_.trayPresent);
  EXPECT_TRUE(logic_->InArea());
  EXPECT_TRUE(view_.checked[MenuItem::TrayHide]);
  EXPECT_FALSE(view_.enabled[MenuItem::FileExit]);
  logic_->ShowFromTray();
  EXPECT_TRUE(view_.shown);
  EXPECT_TRUE(view_.checked[MenuItem::TrayShow]);
  EXPECT_FALSE(view_.checked[MenuItem::TrayHide]);
  logic_->AppTray(true);  // renews the tip only
  EXPECT_TRUE(view_.shown);
  EXPECT_EQ(view_.tips, (std::vector<std::string>{"Scheduler", "Scheduler"}));
  logic_->HideToTray();
  EXPECT_FALSE(view_.shown);

  options.SetApplicationTray(0);  // switched off: the icon goes at the next call, Exit comes back
  logic_->AppTray(false);
  EXPECT_FALSE(view_.trayPresent);
  EXPECT_FALSE(logic_->InArea());
  EXPECT_TRUE(view_.enabled[MenuItem::FileExit]);

  // A desktop without a notification area: the window stays and says why.
  options.SetApplicationTray(-1);
  view_ = {};
  view_.trayAvailable = false;
  view_.shown = false;
  logic_->AppTray(true);
  EXPECT_TRUE(view_.shown);
  EXPECT_FALSE(logic_->InArea());
  EXPECT_EQ(view_.status, Msg(685));

  EXPECT_EQ(TrayTipText("Scheduler", 0), "Scheduler");
  EXPECT_EQ(TrayTipText("Scheduler", 3), "Scheduler  " + Global::FormatMessage(676, {Variant(std::int16_t{3})}));
  const std::string longCaption(60, 'S');
  EXPECT_EQ(TrayTipText(longCaption, 12), longCaption + "  " + Global::FormatMessage(676, {Variant(std::int16_t{12})}).substr(0, 1));
  EXPECT_EQ(TrayTipText(std::string(70, 'x'), 0).size(), 63u);
  EXPECT_EQ(TrayTipText(std::string(62, 'x') + "\xC3\xA9\xC3\xA9", 0), std::string(62, 'x') + "\xC3\xA9");
}

TEST_F(WindowLogic, TheCloseRequestsQuestions) {
  auto& options = clsOptions::Instance();
  auto& region = ServerDatabase::Instance();
  // A conversation with the request server: only Retry or Cancel, whatever the reason.
  for (CloseReason reason : {CloseReason::CloseBox, CloseReason::Code, CloseReason::SystemShutdown}) {
    region.SetCriticalRegion(-1);
    host_.shown.clear();
    host_.answers = {dialogs::kRetry, dialogs::kCancel};
    EXPECT_FALSE(logic_->QueryClose(reason));
    EXPECT_EQ(Shown(671), 2);
    EXPECT_EQ(host_.shown[0].style, dialogs::kCritical | dialogs::kRetryCancel);
    EXPECT_EQ(host_.shown[0].title, "Scheduler");
    region.SetCriticalRegion(0);
  }

  // Tasks that will not run while the program is closed: the question, unless the session ends.
  AddTask("a.sh", "a", engine::Clock::now() + 1);
  ASSERT_TRUE(engine::TheEngine().Schedules().WillNotRun());
  struct Case {
    std::int16_t warn;
    CloseReason reason;
    std::deque<dialogs::Answer> answers;
    bool closes;
    int asked;
  };
  const std::vector<Case> cases = {
      {-1, CloseReason::CloseBox, {dialogs::kNo}, false, 1},
      {-1, CloseReason::Code, {dialogs::kYes}, true, 1},
      {-1, CloseReason::TaskManager, {dialogs::kNo}, false, 1},
      {-1, CloseReason::SystemShutdown, {}, true, 0},
      {0, CloseReason::CloseBox, {}, true, 0},
  };
  for (const auto& c : cases) {
    options.SetWarnPriorToExit(c.warn);
    host_.shown.clear();
    host_.answers = c.answers;
    EXPECT_EQ(logic_->QueryClose(c.reason), c.closes) << static_cast<int>(c.reason);
    EXPECT_EQ(Shown(660), c.asked);
  }

  // In the notification area the close box only hides the window; Exit closes it.
  options.SetWarnPriorToExit(0);
  options.SetApplicationTray(-1);
  logic_->AppTray(true);
  logic_->ShowFromTray();
  EXPECT_FALSE(logic_->QueryClose(CloseReason::CloseBox));
  EXPECT_FALSE(view_.shown);
  EXPECT_FALSE(view_.checked[MenuItem::TrayShow]) << "the icon menu's ticks follow the window";
  EXPECT_TRUE(view_.checked[MenuItem::TrayHide]);
  EXPECT_TRUE(logic_->QueryClose(CloseReason::Code));
}

TEST_F(WindowLogic, RowsBeforeTheWindowIsShownAndRowsThatFail) {
  AddTask("a.sh", "first", engine::Clock::now() + 1);
  AddTask("b.sh", "second", engine::Clock::now() + 1);
  logic_->RefreshGrid(kTaskGrid);
  RowBuffer early(4);
  modMain::UiStarted = 0;
  EXPECT_FALSE(logic_->ReadRows(kTaskGrid, early, std::nullopt, false));
  EXPECT_EQ(early.RowCount, 4);  // left as it was
  modMain::UiStarted = 1;
  RowBuffer rows(4);
  ASSERT_TRUE(logic_->ReadRows(kTaskGrid, rows, std::nullopt, false));
  ASSERT_EQ(rows.RowCount, 2);
  EXPECT_EQ(rows.Cells[1][1], "second");

  // A bookmark that names no row fails the request: logged once, named in the status line, and the
  // scheduler goes on (it used to end here).
  const auto log = temp_ / "SchedErr.Log";
  for (int i = 0; i < 3; ++i) {
    RowBuffer bad(4);
    EXPECT_TRUE(logic_->ReadRows(kTaskGrid, bad, std::string("row"), false));
    EXPECT_EQ(bad.RowCount, 0);
  }
  const std::string text = ReadText(log);
  EXPECT_NE(text.find("fmTsksTop.UnboundReadData"), std::string::npos);
  EXPECT_EQ(text.find("fmTsksTop.UnboundReadData"), text.rfind("fmTsksTop.UnboundReadData"));
  EXPECT_EQ(view_.status, Msg(686));
}

TEST_F(WindowLogic, SortingKeepsTheCurrentTask) {
  const auto at = engine::Clock::now() + 1;
  for (const char* name : {"m.sh", "c.sh", "x.sh", "a.sh"}) AddTask(name, name, at);
  auto names = [] {
    std::string s;
    for (auto& t : engine::TheEngine().Schedules()) s += t->Desc().substr(0, 1);
    return s;
  };
  logic_->RefreshGrid(kTaskGrid);  // the grid shows them
  view_.current[kTaskGrid] = 2;
  view_.selected[kTaskGrid] = {2};
  logic_->SortOn(kTaskGrid, 1);
  EXPECT_EQ(names(), "acmx");
  EXPECT_EQ(view_.current[kTaskGrid], 2);  // "c" moved from 2 to 2
  logic_->SortOn(kTaskGrid, 1);
  EXPECT_EQ(names(), "xmca");
  EXPECT_EQ(view_.current[kTaskGrid], 3);
  EXPECT_EQ(view_.refreshes[kTaskGrid], (std::vector<std::int32_t>{4, 4, 4}));
}

TEST_F(WindowLogic, PlaceAndLooksAreSavedAtTheUnload) {
  SetSetting("W", "6390:9600:120:90:");
  EXPECT_EQ(logic_->SavedPlace(), (WindowPlace{6390, 9600, 120, 90}));
  SetSetting("W", "6390:wide:120:90:");
  EXPECT_EQ(logic_->SavedPlace(), std::nullopt);  // opens centred; the damage is logged
  EXPECT_NE(ReadText(temp_ / "SchedErr.Log").find("The setting W is damaged"), std::string::npos);

  view_.state = 2;  // maximised: its normal place and the state are kept
  view_.columns[0] = logic_->Layouts().Layout[0];
  view_.columns[1] = logic_->Layouts().Layout[1];
  view_.columns[1].Width[0] = 4000;
  view_.columns[1].Visible[3] = 0;
  logic_->Unload();
  EXPECT_EQ(view_.state, 0);
  EXPECT_EQ(Setting("WS"), "2");
  EXPECT_EQ(Setting("W"), "6390:9600:120:90:");
  EXPECT_EQ(Setting("T1").substr(0, 14), "8:4000000:0:1:");
  EXPECT_EQ(Setting("CT0"), std::to_string(kWindowBackgroundColour));
  // The unload released the program's resources and the window's place with the notifier.
  EXPECT_FALSE(modDb::SchedDb && modDb::SchedDb->IsOpen());
  EXPECT_EQ(logic_->NotifierKey(), 0);
  EXPECT_EQ(clsNotifier::Instance().Count(), 0u);
}

namespace {

// Hears every notification, as a second listener beside the window, and whether a request-server
// conversation held the critical region when it came.
class Heard : public automation::DispatchImpl<Heard> {
 public:
  static constexpr std::string_view kClassName = "Heard";
  struct Event {
    std::int16_t event;
    std::string text;
    bool inRegion;
    bool operator==(const Event&) const = default;
  };
  std::vector<Event> events;
  static std::span<const automation::Member<Heard>> MemberTable() {
    static const automation::Member<Heard> table[] = {
        {{"Notify", automation::CallKind::Method, 1, 1, 1, 0x1}, [](Heard& self, automation::Args& a) {
           self.events.push_back({a[0].ToInt16(), a[1].IsMissing() ? std::string("-") : a[1].ToString(),
                                  ServerDatabase::Instance().CriticalRegion() != 0});
           return Variant();
         }}};
    return table;
  }
  bool Has(const Event& e) const { return std::find(events.begin(), events.end(), e) != events.end(); }
};

}  // namespace

TEST_F(WindowLogic, TheTickOnTheClockTheTestSets) {
  using engine::makeSerial;
  auto& options = clsOptions::Instance();
  options.SetPollingFrequency(5);
  options.SetPurgeCompletedAfter(1);
  options.SetWarnPriorToDelete(-1);
  options.SetNotifyWithIcon(-1);
  const auto at = [](int h, int m, int s = 0) { return makeSerial(2031, 5, 6, h, m, s); };
  AddJob("old.bat", "ran three days ago", 5, makeSerial(2031, 5, 3, 9, 0));
  const fs::path ran = work_ / "ran";
  {
    engine::FixedClock made(at(11, 0));
    AddTask("due.bat", "due at half past twelve", at(12, 30), "echo ran >> '" + ran.string() + "'\n");
  }
  auto heard = std::make_shared<Heard>();
  clsNotifier::Instance().Register(heard);
  const std::string purging = Msg(667);
  struct Step {
    const char* what;
    engine::DaySerial now;
    bool regionHeld, busy, purgeOn;
    bool polls, purges, runs;
  };
  const std::vector<Step> steps = {
      {"the first tick only starts the counts", at(12, 4, 59), false, false, true, false, false, false},
      {"five minute boundaries since 12:04:59", at(12, 9, 0), false, false, true, true, false, false},
      {"held region: no poll, the poll time stays", at(12, 14, 30), true, false, true, false, false, false},
      {"the region free again: the poll comes", at(12, 14, 45), false, false, true, true, false, false},
      {"the task is due but the busy flag is held", at(12, 30, 10), false, true, true, true, false, false},
      {"the flag released: the task runs", at(12, 30, 25), false, false, true, false, false, true},
      {"purging off: an hour boundary passes unpurged", at(13, 0, 5), false, false, false, true, false, false},
      {"switched on: the purge time stayed, so it purges", at(13, 0, 20), false, false, true, false, true, false},
      {"the clock set back: both times start again", at(11, 0), false, false, true, false, false, false},
      {"polled five minutes after the clock went back", at(11, 5), false, false, true, true, false, false},
      {"purged at the next hour after it", at(12, 0), false, false, true, true, true, false},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    engine::FixedClock now(s.now);
    ServerDatabase::Instance().SetCriticalRegion(s.regionHeld ? -1 : 0);
    modMain::BusyFlag = s.busy ? -1 : 0;
    options.SetPurgeCompleted(s.purgeOn ? -1 : 0);
    heard->events.clear();
    const auto runsBefore = ReadText(ran).size();
    logic_->Tick();
    modMain::BusyFlag = 0;
    ServerDatabase::Instance().SetCriticalRegion(0);
    // The server review ends its conversation by emptying the status line inside the critical region;
    // the purge names itself there.
    EXPECT_EQ(heard->Has({kEventStatusText, "", true}), s.polls);
    EXPECT_EQ(heard->Has({kEventStatusText, purging, false}), s.purges);
    EXPECT_EQ(ReadText(ran).size() > runsBefore, s.runs);
  }
  // The purge deleted without a question and left the delete question's option as it found it.
  EXPECT_TRUE(host_.shown.empty());
  EXPECT_EQ(options.WarnPriorToDelete(), -1);
  // The purge took the old job, not the one the run left.
  auto& jobs = engine::TheEngine().CompletedJobs();
  ASSERT_EQ(jobs.Count(), 1);
  EXPECT_EQ(jobs.Item(Variant(std::int32_t{1}))->Desc, "due at half past twelve");
  // The run's changes reached both grids through the tick's refresh.
  EXPECT_FALSE(view_.refreshes[kTaskGrid].empty());
  EXPECT_EQ(view_.refreshes[kCompletedGrid].back(), 1);

  // However many server jobs arrive between two ticks, the next tick alerts once.
  view_.alerts = 0;
  for (int i = 0; i < 4; ++i) Notify(kEventServerJobArrived);
  engine::FixedClock later(at(12, 0, 15));
  logic_->Tick();
  logic_->Tick();
  EXPECT_EQ(view_.alerts, 1);
  clsNotifier::Instance().UnRegister(2);
}
