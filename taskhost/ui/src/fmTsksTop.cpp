// The main window's logic: notifications, the loop's tick, the icon, close and unload, grid rows,
// current item and sort, and the saved looks.
#include "ui/fmTsksTop.h"


#include <algorithm>
#include <span>
#include <unordered_map>

#include "automation/error.h"
#include "dialogs/dialogs.h"
#include "engine/Engine.h"
#include "engine/clsCmpltdJobs.h"
#include "engine/clsSchedules.h"
#include "foundation/Env.h"
#include "foundation/Global.h"
#include "foundation/Notifier.h"
#include "foundation/Options.h"
#include "foundation/modMain.h"
#include "requestserver/ServerDatabase.h"
#include "requestserver/clsDBUserProfile.h"
#include "engine/Errors.h"
#include "engine/clsCmpltdJob.h"
#include "engine/ListDeletion.h"
#include "engine/clsSchedule.h"
#include "ui/TaskList.h"
#include "utf8/characters.h"

namespace taskhost::ui {

namespace {

// The window as the notifier's listener: a late-bound member "Notify" (event by reference, message).
class Listener : public automation::DispatchImpl<Listener> {
 public:
  static constexpr std::string_view kClassName = "fmTsksTop";
  explicit Listener(fmTsksTop* w) : window(w) {}
  fmTsksTop* window;
  static std::span<const automation::Member<Listener>> MemberTable() {
    static const automation::Member<Listener> table[] = {
        {{"Notify", automation::CallKind::Method, 1, 1, 1, 0x1}, [](Listener& self, automation::Args& a) {
           if (self.window) self.window->Notify(a[0].ToInt16(), a[1]);
           return automation::Variant();
         }}};
    return table;
  }
};

// The close-down steps each run, whatever the one before did.
template <class Step>
void IgnoringErrors(Step&& step) {
  try {
    step();
  } catch (...) {
  }
}

std::string Message(std::int32_t n) { return clsEnv::Instance().GetMessage(n); }

LayoutSettings SchedulerSection() {
  return {[](const std::string& key) {
            return clsEnv::Instance().GetSetting("Scheduler", key, automation::Variant(true)).ToString();
          },
          [](const std::string& key, const std::string& value) {
            clsEnv::Instance().SaveSetting("Scheduler", key, automation::Variant(value), automation::Variant(true));
          }};
}

}  // namespace

// A command over several rows for the scope: every command that would change the lists refused and a
// close deferred until it ends. Its question is no part of its work: while the question is up the loop
// runs as it does under any box (the clock's tick, a client's call). Once its work starts (Busy), nothing
// it does lets the loop run through this window, the ending signals wait for its end, and the window's
// input is off under the busy pointer.
class fmTsksTop::LongStep {
 public:
  explicit LongStep(fmTsksTop& w) : w_(w) { ++w_.longStep_; }
  void Busy() {
    if (busy_) return;
    busy_ = true;
    ++w_.working_;
    ++modMain::TicksInProgress;
    dialogs::SetBusyPointer(true);
    w_.view_.SetEnabled(false);
  }
  ~LongStep() {
    if (busy_) {
      w_.view_.SetEnabled(true);
      dialogs::SetBusyPointer(false);
      --modMain::TicksInProgress;
      --w_.working_;
    }
    --w_.longStep_;
  }
  LongStep(const LongStep&) = delete;
  LongStep& operator=(const LongStep&) = delete;

 private:
  fmTsksTop& w_;
  bool busy_ = false;
};

void fmTsksTop::Pump() {
  // Inside a long step's work the loop would run the user's clicks, a client's calls and the close in the
  // middle of it, while it holds the items it works on; inside a client's call it would run the user's
  // pending commands (an editor opening) and keep the client's answer waiting on the user.
  if (!working_ && modMain::AnsweringClient == 0) dialogs::PumpMessages();
}

std::string TrayTipText(const std::string& caption, std::int16_t collectable) {
  std::string tip = caption;
  if (collectable != 0) tip += "  " + Global::FormatMessage(676, {automation::Variant(collectable)});
  return std::string(utf8::FirstCharacters(tip, 63));
}

fmTsksTop::fmTsksTop(engine::Engine& engine, MainView& view)
    : engine_(engine), view_(view), layouts_([](std::int32_t n) { return Message(n); }) {
  jobs_ = JobRows(engine);
  tasks_ = TaskRows(engine);
  listener_ = std::make_shared<Listener>(this);
  try {
    notifierKey_ = clsNotifier::Instance().Register(listener_);
  } catch (...) {
    notifierKey_ = 0;
  }
}

fmTsksTop::~fmTsksTop() {
  static_cast<Listener&>(*listener_).window = nullptr;
  IgnoringErrors([this] { ReleaseWindowGlobals(); });
  IgnoringErrors(modMain::CloseDown);
}

GridLayouts& fmTsksTop::InitGridLayouts() {
  layouts_.InitGridLayouts(SchedulerSection(), [](const std::string& damage) {
    Global::AppendToFatalLog("fmTsksTop.LoadGridSettings: " + damage);
  });
  return layouts_;
}

std::optional<WindowPlace> fmTsksTop::SavedPlace() {
  try {
    return ParseWindowPlace(clsEnv::Instance().GUIProperties());
  } catch (const std::invalid_argument& e) {
    // A damaged place must not keep the window from opening: it opens centred.
    Global::AppendToFatalLog(std::string("fmTsksTop.Form_Load: ") + e.what());
    return std::nullopt;
  }
}

std::int16_t fmTsksTop::SavedState() { return clsEnv::Instance().GUIState(); }

void fmTsksTop::ShowServerNotice() {
  view_.SetServerNotice(clsOptions::Instance().IgnoreServerTasks() ? Message(675) : std::string());
}

void fmTsksTop::Notify(std::int16_t event, const automation::Variant& message) {
  switch (event) {
    case kEventStatusText:
      view_.SetStatusText(message.IsMissing() || message.IsNull() ? std::string() : message.ToString());
      break;
    case kEventSchedulesChanged:
      schedulesPending_ = -1;
      break;
    case kEventCompletedChanged:
      completedPending_ = -1;
      break;
    case kEventServerJobArrived:
      alertPending_ = -1;
      break;
    case kEventSelectedJobDeleted:
    case kEventSelectedScheduleDeleted: {
      const int grid = event == kEventSelectedJobDeleted ? kCompletedGrid : kTaskGrid;
      // The rows that showed what is gone are no longer selected (a long step sets the selection itself
      // when it ends).
      if (const auto selected = view_.SelectedRows(grid); !selected.empty()) {
        // The item deleted is the current one (it is told so before it counts as deleted).
        const void* gone = grid == kTaskGrid ? static_cast<const void*>(engine_.CurrentGridItem.get())
                                             : static_cast<const void*>(engine_.CurrentGridJob.get());
        if (!working_) DeselectGone(grid, selected, gone);
        ReleaseCurrentItem();
      }
      (grid == kCompletedGrid ? completedPending_ : schedulesPending_) = -1;
      break;
    }
    case kEventShowRequestErrors:
      fmErrs::ShowRequestErrors = true;
      [[fallthrough]];
    case kEventShowErrorList:
      Global::ShowErrorList();
      break;
    default:
      break;
  }
  Pump();
}

void fmTsksTop::UpdateGrids() {
  if (alertPending_) {
    alertPending_ = 0;
    schedulesPending_ = -1;
    auto& options = clsOptions::Instance();
    if (options.NotifyWithSound()) dialogs::Beep();
    if (options.NotifyWithIcon()) view_.ShowVisualAlert();
    AppTray(true);
  }
  if (schedulesPending_) {
    schedulesPending_ = 0;
    RefreshGrid(kTaskGrid);
  }
  if (completedPending_) {
    completedPending_ = 0;
    RefreshGrid(kCompletedGrid);
  }
}

namespace {
// The rows (from 1) among these whose items are still there: not deleted, and not the one being deleted.
template <class Shown>
std::vector<std::int32_t> Remaining(const Shown& shown, const std::vector<std::int32_t>& rows, const void* gone) {
  std::vector<std::int32_t> out;
  for (std::int32_t row : rows)
    if (auto item = shown.At(row); item && !item->Deleted() && item.get() != gone) out.push_back(row);
  return out;
}
}  // namespace

void fmTsksTop::DeselectGone(int grid, const std::vector<std::int32_t>& selected, const void* gone) {
  const auto remaining = grid == kTaskGrid ? Remaining(*tasks_, selected, gone) : Remaining(*jobs_, selected, gone);
  if (remaining.size() != selected.size()) view_.SelectRows(grid, remaining);
}

void fmTsksTop::RefreshGrid(int grid) {
  // The rows are taken anew from the list; the selected rows and the current row stay on the items they
  // showed (an item gone leaves the selection; the current row of one goes to the row now in its place).
  auto refresh = [&](auto& shown) {
    const auto selected = view_.SelectedRows(grid);
    const std::int32_t currentRow = view_.CurrentRow(grid);
    const auto chosen = shown.At(selected);
    const auto current = shown.At(currentRow);
    const std::int32_t count = shown.Take();
    // The current row the refresh sets is no choice of the user's.
    const struct Keeping {
      int& k;
      explicit Keeping(int& k) : k(k) { ++k; }
      ~Keeping() { --k; }
    } keeping(keepingRows_);
    view_.RefreshGrid(grid, count);
    if (!selected.empty()) view_.SelectRows(grid, shown.RowsOf(chosen));
    if (currentRow > 0) {
      std::int32_t row = 0;
      if (current && !current->Deleted())
        if (const auto at = shown.RowsOf(std::array{current}); !at.empty()) row = at.front();
      if (row == 0) row = std::min(currentRow, count);
      view_.KeepCurrentRow(grid, row);
    }
  };
  if (grid == kTaskGrid)
    refresh(*tasks_);
  else
    refresh(*jobs_);
}

void fmTsksTop::Tick() {
  // The clock runs under every box, a long step's question and the boxes of its work included: only the
  // work itself, which lets no loop run, keeps it waiting. The cycle is the program's one loop step, the same a program without a window runs; the window
  // adds only the refreshes of what the cycle changed.
  if (modMain::TimerTick) modMain::TimerTick();
  UpdateGrids();
}

std::string fmTsksTop::TrayTip() const {
  return TrayTipText(view_.Caption(), engine_.CompletedJobs().CollectableResultSets());
}

void fmTsksTop::AppTray(bool inState) {
  if (!clsOptions::Instance().ApplicationTray() && !inArea_) return;
  std::string tip;
  if (inState) tip = TrayTip();
  if (inState && inArea_) {
    view_.TrayModify(tip);
  } else if (inState) {
    if (!view_.TrayAvailable()) {
      // Hidden without an icon, the window could never be reached again: it stays, and says why.
      view_.SetStatusText(Message(685));
      view_.SetWindowShown(true);
      return;
    }
    ShowWindow(false);
    view_.SetMenuEnabled(MenuItem::FileExit, false);
    view_.TrayAdd(tip);
    inArea_ = -1;
  } else if (inArea_) {
    view_.SetMenuEnabled(MenuItem::FileExit, true);
    view_.TrayRemove();
    inArea_ = 0;
  }
}

void fmTsksTop::ShowWindow(bool shown) {
  // The icon menu's ticks tell whether the window is up, whatever showed or hid it.
  view_.SetWindowShown(shown);
  view_.SetMenuChecked(MenuItem::TrayShow, shown);
  view_.SetMenuChecked(MenuItem::TrayHide, !shown);
}

void fmTsksTop::ShowFromTray() { ShowWindow(true); }

void fmTsksTop::HideToTray() { ShowWindow(false); }

bool fmTsksTop::QueryClose(CloseReason reason) {
  while (ServerDatabase::Instance().CriticalRegion()) {
    if (dialogs::MsgBox(Message(671), dialogs::kCritical | dialogs::kRetryCancel, view_.Caption()) != dialogs::kRetry)
      return false;
    dialogs::PumpMessages();
  }
  auto& options = clsOptions::Instance();
  // Only an icon in the notification area brings a hidden window back.
  if (reason == CloseReason::CloseBox && options.ApplicationTray() && inArea_) {
    ShowWindow(false);
    return false;
  }
  if (options.WarnPriorToExit() && reason != CloseReason::SystemShutdown && engine_.Schedules().WillNotRun() &&
      dialogs::MsgBox(Message(660), dialogs::kQuestion | dialogs::kYesNo, view_.Caption()) == dialogs::kNo)
    return false;
  return true;
}

void fmTsksTop::Unload() {
  IgnoringErrors([this] { AppTray(false); });
  IgnoringErrors([this] { ReleaseWindowGlobals(); });
  IgnoringErrors(modMain::CloseDown);
  SaveGridSettings();
}

void fmTsksTop::ReleaseCurrentItem() {
  engine_.CurrentGridItem.reset();
  engine_.CurrentGridJob.reset();
}

const void* fmTsksTop::ItemAt(int grid, std::int32_t position) const {
  return grid == kTaskGrid ? static_cast<const void*>(tasks_->At(position).get())
                           : static_cast<const void*>(jobs_->At(position).get());
}

void fmTsksTop::CurrentRowChanged(int grid) {
  if (keepingRows_ || grid < 0 || grid > 1) return;
  const std::int32_t row = view_.CurrentRow(grid);
  if (grid == kTaskGrid)
    focus_[grid] = tasks_->At(row);
  else
    focus_[grid] = jobs_->At(row);
}

std::vector<std::int32_t> fmTsksTop::ChosenRows(int grid) const {
  std::vector<std::int32_t> rows = view_.SelectedRows(grid);
  if (!rows.empty() || grid < 0 || grid > 1) return rows;
  // The focus row counts where it still shows the item the user put the focus on: a refresh that moved
  // it into the place of an item gone chose nothing.
  const std::int32_t focus = view_.CurrentRow(grid);
  if (const void* item = ItemAt(grid, focus); item && item == focus_[grid].get()) rows.push_back(focus);
  return rows;
}

template <class Item>
std::shared_ptr<Item> fmTsksTop::Chosen(int grid, const ShownItems<Item>& shown, bool tell) {
  const auto rows = ChosenRows(grid);
  if (rows.size() != 1) return nullptr;
  auto item = shown.At(rows.front());
  if (item && !item->Deleted()) return item;
  // Deleted meanwhile (by a client, a run, the purge) while its row still showed it: nothing else is acted
  // on in its place.
  if (item && tell) TellGone(grid);
  return nullptr;
}

void fmTsksTop::TellGone(int grid) {
  RefreshGrid(grid);
  dialogs::MsgBox(Message(grid == kTaskGrid ? 688 : 689), dialogs::kOkOnly | dialogs::kInformation, view_.Caption());
}

std::shared_ptr<engine::clsSchedule> fmTsksTop::ChosenTask(bool tell) { return Chosen(kTaskGrid, *tasks_, tell); }

std::shared_ptr<engine::clsCmpltdJob> fmTsksTop::ChosenJob(bool tell) { return Chosen(kCompletedGrid, *jobs_, tell); }

void fmTsksTop::ReleaseWindowGlobals() {
  focus_ = {};
  tasks_->Clear();
  jobs_->Clear();
  engine_.ReleaseSchedules();
  engine_.ReleaseCompletedJobs();
  clsOptions::Release();
  ReleaseCurrentItem();
  engine_.CurrentBatchDescription.reset();
  engine_.ReportWriterApp.reset();
  if (notifierKey_ != 0) {
    clsNotifier::Instance().UnRegister(notifierKey_);
    notifierKey_ = 0;
  }
}

void fmTsksTop::SaveGridSettings() {
  try {
    auto& env = clsEnv::Instance();
    const std::int16_t state = view_.WindowState();
    env.SetGUIState(state);
    if (state != 0) view_.SetNormalState();
    env.SetGUIProperties(WindowPlaceText(view_.NormalPlace()));
    for (int grid : {kCompletedGrid, kTaskGrid}) {
      GridLayout shown = view_.ColumnsShown(grid);
      shown.Caption = layouts_.Layout[grid].Caption;
      layouts_.Layout[grid] = shown;
      layouts_.Look[grid] = view_.LookShown(grid);
    }
    layouts_.SaveGridSettings(SchedulerSection());
  } catch (...) {
    Global::FatalError(std::string("fmTsksTop.SaveGridSettings"));
  }
}

RowSource& fmTsksTop::Rows(int grid) {
  if (grid == kCompletedGrid) return *jobs_;
  return *tasks_;
}

bool fmTsksTop::ReadRows(int grid, RowBuffer& buffer, const std::optional<std::string>& start, bool readPriorRows) {
  if (modMain::UiStarted != 1) return false;
  try {
    UnboundReadData(Rows(grid), buffer, start, readPriorRows);
  } catch (...) {
    // One bad item must not end the scheduler: its row stays empty, the error is logged once.
    Global::CaptureError();
    const std::string text = Global::Err().description;
    if (text != lastRowError_) {
      lastRowError_ = text;
      Global::LogError("fmTsksTop.UnboundReadData - " + text);
      view_.SetStatusText(Message(686));
    }
    Global::ClearErr();
  }
  return true;
}

void fmTsksTop::SortOn(int grid, int column) {
  if (longStep_) return;
  // The current item keeps its place as current, wherever the sort moves it.
  const std::int32_t current = view_.CurrentRow(grid);
  const bool remember = current > 0 && !view_.SelectedRows(grid).empty();
  auto sort = [&](auto& items, const auto& shown) {
    // The item the current row shows, when it is still listed.
    const auto item = remember ? shown.At(current) : nullptr;
    const std::string selected = item && !item->Deleted() ? item->Bookmark() : "";
    return items.Sort(static_cast<std::int16_t>(column), selected);
  };
  const std::int32_t now = grid == kTaskGrid ? sort(engine_.Schedules(), *tasks_) : sort(engine_.CompletedJobs(), *jobs_);
  RefreshGrid(grid);
  if (now > 0) view_.SetCurrentRow(grid, now);
}

void fmTsksTop::DoubleClicked(int grid, int column) {
  if (longStep_) return;
  Pump();
  if (grid != kCompletedGrid) return;
  auto job = ChosenJob(true);
  if (!job) return;
  // The errors column of a server job shows its errors, not its result.
  if (job->Execon == engine::kExecServer && !job->WithErrs && column != 5) {
    ViewResults();
  } else if (job->WithErrs) {
    fmErrs::CmpltdJobErrLines = job->ErrLines;
    Global::ShowErrorList();
    Pump();
  }
}

void fmTsksTop::ViewResults() {
  if (longStep_) return;
  auto job = ChosenJob(true);
  if (!job) return;
  view_.SetEnabled(false);
  struct Enable {
    MainView& v;
    ~Enable() { v.SetEnabled(true); }
  } enable{view_};
  try {
    job->ViewResults();
  } catch (const engine::FatalError&) {
    throw;
  } catch (...) {
    // A result that cannot be shown (the report writer missing, the scheduler busy with a run) is
    // told and logged; the scheduler goes on.
    Global::CaptureError();
    const std::string text = Global::Err().description;
    Global::LogError("fmTsksTop.mnufile_Click");
    Global::ClearErr();
    dialogs::MsgBox(text, dialogs::kOkOnly | dialogs::kExclamation, view_.Caption());
  }
  AppTray(true);
  completedPending_ = -1;
  UpdateGrids();
}

void fmTsksTop::TabSwitched(int tab) {
  Pump();
  if (!view_.SelectedRows(tab).empty()) RefreshGrid(tab);
  RvwMnus();
}

namespace {

// The entries the review keeps in step: the menu bar's and the context menu's of one command.
struct Pair {
  const char* bar;
  const char* popup;
};
constexpr Pair kEdit{"mnuEdit(0)", "mnuPopup(6)"}, kDetails{"mnuEdit(1)", "mnuPopup(7)"},
    kDelete{"mnuEdit(2)", "mnuPopup(8)"}, kHold{"mnuEdit(4)", "mnuPopup(10)"}, kRelease{"mnuEdit(5)", "mnuPopup(11)"},
    kProfile{"mnuEdit(7)", "mnuPopup(18)"}, kFromSelection{"mnuIns(2)", "mnuPopup(4)"},
    kView{"mnufile(0)", "mnuPopup(15)"}, kSend{"mnufile(1)", "mnuPopup(16)"};

}  // namespace

void fmTsksTop::Command(const char* source, const std::function<void()>& work) {
  try {
    work();
  } catch (const engine::FatalError&) {
    throw;
  } catch (...) {
    Global::CaptureError();
    const std::string text = Global::Err().description;
    Global::LogError(source);
    Global::ClearErr();
    view_.SetEnabled(true);
    dialogs::MsgBox(text, dialogs::kOkOnly | dialogs::kExclamation, view_.Caption());
  }
}

void fmTsksTop::ShowPopupItems(std::int16_t kind, bool visible, int first, int last) {
  if (kind != 4) return;
  for (int i = first; i <= last; ++i) view_.SetEntryVisible("mnuPopup(" + std::to_string(i) + ")", visible);
}

void fmTsksTop::RvwMnus() {
  Pump();
  ReviewMenus();
}

void fmTsksTop::ReviewMenus() {
  ShowPopupItems(4, true, 2, 18);
  auto both = [this](const Pair& p, bool on) {
    view_.SetEntryEnabled(p.bar, on);
    view_.SetEntryEnabled(p.popup, on);
  };
  const int tab = view_.CurrentTab();
  const std::size_t count = ChosenRows(tab).size();
  const bool ignoreServer = clsOptions::Instance().IgnoreServerTasks() != 0;
  // The current item is the one the chosen rows show (none for several rows, or for a row whose item is
  // gone): nothing of an earlier selection stays current.
  std::shared_ptr<engine::clsSchedule> chosenTask;
  std::shared_ptr<engine::clsCmpltdJob> chosenJob;
  if (count == 1) {
    if (tab == kTaskGrid)
      chosenTask = ChosenTask(false);
    else
      chosenJob = ChosenJob(false);
  }
  // The editor the window has open reads and keeps its own item.
  if (!editorOpen_) {
    engine_.CurrentGridItem = chosenTask;
    engine_.CurrentGridJob = chosenJob;
  }
  if (count == 1) {
    // A row whose item is gone offers nothing to act on.
    const bool there = chosenTask || chosenJob;
    both(kDelete, there);
    both(kDetails, there);
    if (tab == kTaskGrid) {
      const auto task = chosenTask;
      const bool runs = task && task->NextExecTime() != 0;
      const bool plain = task && task->Status() == 1;
      const bool local = runs && task->Execon() == engine::kExecLocal;
      both(kFromSelection, task != nullptr);
      both(kEdit, runs);
      both(kHold, local && plain);
      both(kRelease, local && !plain);
      both(kProfile, task && HasProfile(*task));
    } else {
      for (const Pair& p : {kEdit, kFromSelection, kHold, kRelease, kProfile}) both(p, false);
    }
  } else {
    // Several rows: GroupSelectRvwMnus below decides what they offer, Update DB User Profile included.
    for (const Pair& p : {kEdit, kDetails, kFromSelection, kDelete, kHold, kRelease, kProfile}) both(p, false);
  }
  if (ignoreServer) both(kProfile, false);
  both(kView, false);
  both(kSend, false);
  if (tab == kCompletedGrid && count == 1) {
    if (auto job = chosenJob) {
      if (job->Execon == engine::kExecServer && !job->WithErrs) {
        both(kView, true);
        view_.SetEntryEnabled(kSend.popup, true);
        if (clsEnv::Instance().IsExportBDO()) view_.SetEntryEnabled(kSend.bar, true);
      }
      // A job whose task is gone has no result options to send by.
      if (auto task = engine_.Schedules().GetScheduleRef(job->Id))
        if (task->RsltsCrSnpShot() != 0 || !task->RsltsExprt().empty()) both(kSend, true);
    }
  }
  // The old entries' names, for what still asks by them.
  const bool viewable = chosenJob && chosenJob->Execon == engine::kExecServer && !chosenJob->WithErrs;
  view_.SetMenuEnabled(MenuItem::ViewResults, viewable);
  view_.SetMenuEnabled(MenuItem::PopupViewResults, viewable);
  view_.ShowSortEntries(tab);
  if (count > 1) GroupSelectRvwMnus();
}

void fmTsksTop::GroupSelectRvwMnus() {
  ShowPopupItems(4, false, 2, 7);
  ShowPopupItems(4, false, 9, 18);
  view_.SetEntryEnabled(kDelete.bar, true);
  view_.SetEntryEnabled(kDelete.popup, true);
  if (view_.CurrentTab() == kTaskGrid) {
    ShowPopupItems(4, true, 8, 11);
    ShowPopupItems(4, true, 17, 18);
    // Profiles stay off while the options say to process local tasks only, as for one row, and while no
    // selected task has a login to update: a command that could do nothing is not offered.
    const bool profiles = clsOptions::Instance().IgnoreServerTasks() == 0 && AnyProfileSelected();
    for (const Pair& p : {kHold, kRelease, kProfile}) {
      const bool on = std::string_view(p.bar) != kProfile.bar || profiles;
      view_.SetEntryEnabled(p.bar, on);
      view_.SetEntryEnabled(p.popup, on);
    }
  } else {
    for (const char* name : {kEdit.bar, kFromSelection.bar, kHold.bar, kRelease.bar, kProfile.bar, kProfile.popup})
      view_.SetEntryEnabled(name, false);
    ShowPopupItems(4, true, 8, 8);
  }
}

void fmTsksTop::RenumberSelection(std::vector<std::int32_t>& selection) {
  if (selection.empty()) return;
  const std::int32_t d = selection.front();
  selection.erase(selection.begin());
  for (auto& entry : selection)
    if (entry > d) --entry;
}

bool fmTsksTop::HasProfile(const engine::clsSchedule& task) {
  return task.NextExecTime() != 0 && task.TaskType() == engine::kTaskReportWriter;
}

bool fmTsksTop::AnyProfileSelected() {
  if (view_.CurrentTab() != kTaskGrid) return false;
  for (const auto& task : tasks_->At(ChosenRows(kTaskGrid)))
    if (!task->Deleted() && HasProfile(*task)) return true;
  return false;
}

bool fmTsksTop::CollectSelectedProfiles(rq::clsDBUserProfiles& profiles) {
  // A selection with no task to update says so before any report writer is started for nothing (the
  // menus offer the command only for such a selection, but a tick may have changed the tasks since).
  if (!AnyProfileSelected()) {
    dialogs::MsgBox(Message(691), dialogs::kOkOnly | dialogs::kInformation, Message(3627));
    return false;
  }
  // The tasks chosen, taken before the report writer is asked (its answers let the loop run).
  const auto tasks = tasks_->At(ChosenRows(kTaskGrid));
  std::string cls, extension;
  for (const auto& t : clsEnv::Instance().GetJobTypes())
    if (t.TaskType == engine::kTaskReportWriter) {
      cls = t.Server;
      extension = t.Extension;
      break;
    }
  automation::ObjectRef app;
  std::int16_t major = 0;
  bool tookBusy = false;
  struct Release {
    automation::ObjectRef& app;
    bool& took;
    ~Release() {
      app.reset();
      if (took) modMain::BusyFlag = 0;
    }
  } release{app, tookBusy};
  // Version 0 means no report writer was asked: the user is told why (busy, or the report writer that is
  // missing, named as every missing program is), and the version message is kept for a report writer too
  // old to be used.
  std::string why;
  if (modMain::BusyFlag) {
    why = Message(3201);
  } else {
    modMain::BusyFlag = -1;
    tookBusy = true;
    try {
      app = automation::CreateObject(cls, *ServerRoleOf(kTaskReport, extension));
      Global::CheckAppVersion(app, &major);
    } catch (const std::exception& e) {
      major = 0;
      const auto* a = dynamic_cast<const automation::AutomationError*>(&e);
      why = a ? a->description() : e.what();
    }
  }
  if (!why.empty()) {
    dialogs::MsgBox(why, dialogs::kOkOnly | dialogs::kExclamation, Message(3627));
    return false;
  }
  if (major < 5) {
    dialogs::MsgBox(Global::FormatMessage(665, {automation::Variant(std::to_string(major) + "x")}), dialogs::kOkOnly,
                    Message(3627));
    return false;
  }
  for (const auto& task : tasks) {
    if (task->Deleted() || !HasProfile(*task)) continue;
    rq::clsDBUserProfile profile;
    profile.SetBatchDescription(task->DBUserProfileDescription(app));
    profile.SetParent(task);
    profiles.Add(profile);
  }
  return profiles.Count() > 0;
}

void fmTsksTop::EditOrShow(bool edit) {
  if (longStep_) return;
  Command("fmTsksTop.mnuEdit_Click", [&] {
    const int tab = view_.CurrentTab();
    std::shared_ptr<engine::clsCmpltdJob> job;
    std::shared_ptr<engine::clsSchedule> task;
    // The item the chosen row shows, read now: never one an earlier selection left current.
    if (tab == kCompletedGrid) {
      job = ChosenJob(true);
      if (!job) return;
      task = engine_.Schedules().GetScheduleRef(job->Id);
      if (!task) {
        // The job outlived its task: nothing to show or change.
        dialogs::MsgBox(Message(687), dialogs::kOkOnly | dialogs::kInformation, view_.Caption());
        return;
      }
    } else {
      task = ChosenTask(true);
      if (!task) return;
    }
    // Another view's edit keeps it (the task says so, and the window takes nothing from it).
    if (edit) task->setEdit(true);
    // Given back as it was taken, however the editor ends.
    struct Back {
      fmTsksTop& t;
      std::shared_ptr<engine::clsSchedule> task;
      std::shared_ptr<engine::clsCmpltdJob> job;
      bool edit;
      int tab;
      ~Back() {
        task->setOpenInWindow(false);
        if (!task->Deleted()) task->setExist(true);
        if (edit) task->setEdit(false);
        t.engine_.CurrentGridItem.reset();
        if (tab == kCompletedGrid) t.engine_.CurrentGridJob = job;
      }
    } back{*this, task, job, edit, tab};
    // While the editor is up the task is the window's: no other view changes, saves or deletes it. The
    // editor counts as open from here: a click and the menus' review that come while the loop runs below
    // leave the current item alone, so the editor opens on this task, never on the one clicked meanwhile.
    task->setOpenInWindow(true, !edit);
    engine_.CurrentGridItem = task;
    ++editorOpen_;
    struct Closed {
      int& n;
      ~Closed() { --n; }
    } closed{editorOpen_};
    Pump();
    // The task may have gone while the loop ran (a client's deletion came before it was taken).
    if (task->Deleted()) {
      dialogs::MsgBox(Message(688), dialogs::kOkOnly | dialogs::kInformation, view_.Caption());
      return;
    }
    task->setExist(false);
    view_.OpenTaskEditor(edit ? 1 : 2, task->Typ(), task->Typ());
  });
  schedulesPending_ = completedPending_ = -1;
  UpdateGrids();
}

namespace {
// Whether any of the items taken from the rows is still there (not deleted meanwhile).
template <class Items>
bool AnyThere(const Items& items) {
  return std::any_of(items.begin(), items.end(), [](const auto& i) { return !i->Deleted(); });
}

// A long text (a file name with its folders) on one line of a box: its start and its end (the file's own
// name) are kept, and the cut, between two characters, is shown.
std::string OnOneLine(const std::string& text, std::size_t atMost) {
  const std::string shown = dialogs::ShownText(text, true);
  const std::size_t count = utf8::Characters(shown);
  if (count <= atMost) return shown;
  const std::size_t head = atMost / 3, tail = atMost - head - 1;
  return std::string(utf8::FirstCharacters(shown, head)) + "\u2026" +
         shown.substr(utf8::CountCharacters(shown, count - tail).cutAt);
}

// The tasks left out because another view holds them open, one line each as the list shows them. Clients
// may hold any number open: the box names the first few and counts the rest, so that it stays on the
// screen with its OK.
std::string HeldNames(const std::vector<std::shared_ptr<engine::clsSchedule>>& tasks,
                      const std::vector<std::size_t>& held) {
  constexpr std::size_t kNamed = 10;
  std::string text;
  for (std::size_t n = 0; n < held.size() && n < kNamed; ++n) {
    // A name or description a client gave stays on its line.
    const auto& t = *tasks[held[n]];
    text += "\r" + std::to_string(t.Id()) + "  " + OnOneLine(t.Name(), 48);
    if (!t.Desc().empty()) text += "  (" + OnOneLine(t.Desc(), 24) + ")";
  }
  if (held.size() > kNamed)
    text += "\r" + Global::FormatMessage(5809, {automation::Variant(static_cast<std::int32_t>(held.size() - kNamed))});
  return text;
}
}  // namespace

void fmTsksTop::TellHeld(const std::vector<std::shared_ptr<engine::clsSchedule>>& tasks,
                         const std::vector<std::size_t>& held) {
  if (held.empty()) return;
  dialogs::MsgBox(Message(692) + HeldNames(tasks, held), dialogs::kOkOnly | dialogs::kInformation,
                  view_.Caption());
}

void fmTsksTop::DeleteItems() {
  // Delete again while a deletion runs: the first one deletes what was chosen.
  if (longStep_) return;
  auto& options = clsOptions::Instance();
  // The tasks left out because another view holds them open, told once the deletion has ended.
  std::vector<std::shared_ptr<engine::clsSchedule>> tasks;
  std::vector<std::size_t> held;
  Command("fmTsksTop.mnuEdit_Click", [&] {
    const int grid = view_.CurrentTab();
    const std::vector<std::int32_t> rows = ChosenRows(grid);
    if (rows.empty()) return;
    // The items the rows show, taken once, before anything lets the loop run (the question's box does): a
    // sort, a client's deletion or a refresh meanwhile changes what a row shows, never which items go.
    std::vector<std::shared_ptr<engine::clsCmpltdJob>> jobs;
    if (grid == kTaskGrid)
      tasks = tasks_->At(rows);
    else
      jobs = jobs_->At(rows);
    // The question is asked only about items that are there: of rows whose items are all gone (deleted
    // meanwhile) the list shows what is left, and says so; of tasks all held open by another view, what
    // is left out is said.
    if (grid == kTaskGrid ? !AnyThere(tasks) : !AnyThere(jobs)) {
      TellGone(grid);
      return;
    }
    if (grid == kTaskGrid && std::all_of(tasks.begin(), tasks.end(), [](const auto& t) {
          return t->Deleted() || engine::HeldOpen(*t);
        })) {
      for (std::size_t i = 0; i < tasks.size(); ++i)
        if (!tasks[i]->Deleted()) held.push_back(i);
      return;
    }
    LongStep step(*this);
    if (options.WarnPriorToDelete()) {
      const dialogs::Answer answer = dialogs::MsgBox(Message(grid == kTaskGrid ? 679 : 680),
                                                     dialogs::kOkCancel | dialogs::kQuestion, view_.Caption());
      // The session ended while the question was up: the program ends, and deletes nothing.
      if (answer == dialogs::kCancel || modMain::EndingAsked()) return;
    }
    // The items' own deletions ask nothing more. The option is left as it is while the question is up (the
    // clock and a client see the user's), and is given back as it stood when the work began.
    struct Restore {
      clsOptions& o;
      std::int16_t w;
      ~Restore() { o.SetWarnPriorToDelete(w); }
    } restore{options, options.WarnPriorToDelete()};
    options.SetWarnPriorToDelete(0);
    step.Busy();
    // Once the program is asked to end, the deletion stops between two items; the close follows its end.
    const engine::DeletionOutcome done = grid == kTaskGrid ? engine::DeleteTasks(engine_, tasks, modMain::EndingAsked)
                                                           : engine::DeleteCompletedJobs(engine_, jobs, modMain::EndingAsked);
    held = done.held;
    // One refresh for the whole deletion. What an item refused to let go, and what came after it, stays
    // selected, and so does what another view held open; nothing else.
    RefreshGrid(grid);
    if (grid == kTaskGrid) {
      std::vector<std::shared_ptr<engine::clsSchedule>> stay;
      for (std::size_t i : done.held) stay.push_back(tasks[i]);
      stay.insert(stay.end(), tasks.begin() + static_cast<std::ptrdiff_t>(done.next), tasks.end());
      view_.SelectRows(grid, tasks_->RowsOf(stay));
    } else {
      view_.SelectRows(grid, jobs_->RowsOf(std::span(jobs).subspan(done.next)));
    }
    if (!done.refused) RvwMnus();
  });
  schedulesPending_ = completedPending_ = -1;
  UpdateGrids();
  // Said once the deletion has ended and the list shows what is left.
  if (!modMain::EndingAsked()) TellHeld(tasks, held);
}

void fmTsksTop::HoldItems(bool hold) {
  if (longStep_ || view_.CurrentTab() != kTaskGrid) return;
  std::vector<std::shared_ptr<engine::clsSchedule>> tasks;
  std::vector<std::size_t> held;
  bool done = false;
  Command("fmTsksTop.mnuEdit_Click", [&] {
    // The tasks the rows show, taken once: a change of a task lets its notification through, and whatever
    // that brings changes what a row shows, never which tasks change.
    tasks = tasks_->At(ChosenRows(kTaskGrid));
    if (tasks.empty()) return;
    // Rows whose tasks are all gone (deleted meanwhile, the menus not yet caught up): said, as Delete says it.
    if (!AnyThere(tasks)) {
      TellGone(kTaskGrid);
      return;
    }
    LongStep step(*this);
    step.Busy();
    // The rows share their commits; once the program is asked to end, it stops between two tasks.
    held = engine::HoldTasks(engine_, tasks, hold, modMain::EndingAsked).held;
    // The last row stays selected, wherever the list has it now.
    view_.SelectRows(kTaskGrid, tasks_->RowsOf(std::span(tasks).last(1)));
    done = true;
  });
  schedulesPending_ = completedPending_ = -1;
  UpdateGrids();
  // The menus follow the new states of the rows the list now shows. No loop runs inside the command: it
  // would paint the list and review the menus once more before the refresh paints it again.
  if (done) ReviewMenus();
  if (!modMain::EndingAsked()) TellHeld(tasks, held);
}

void fmTsksTop::UpdateProfiles() {
  if (longStep_) return;
  Command("fmTsksTop.mnuEdit_Click", [&] {
    auto profiles = std::make_shared<rq::clsDBUserProfiles>();
    if (CollectSelectedProfiles(*profiles)) view_.ShowSecurityDialog(profiles);
  });
}

void fmTsksTop::InsertTask(int entry) {
  if (longStep_) return;
  Command("fmTsksTop.mnuIns_Click", [&] {
    std::int16_t typ = entry == 1 ? 8 : 7;
    if (entry == 2) {
      // A copy of the task the chosen row shows, read now.
      if (view_.CurrentTab() != kTaskGrid) return;
      auto task = ChosenTask(true);
      if (!task) return;
      engine_.CurrentGridItem = task;
      typ = task->Typ();
    }
    ++editorOpen_;
    struct Closed {
      int& n;
      ~Closed() { --n; }
    } closed{editorOpen_};
    view_.OpenTaskEditor(0, entry == 2 ? 5 : 3, typ);
  });
  view_.SetTab(kTaskGrid);
  schedulesPending_ = -1;
  UpdateGrids();
}

void fmTsksTop::Send() {
  if (longStep_) return;
  Command("fmTsksTop.mnufile_Click", [&] {
    auto job = ChosenJob(true);
    if (!job) return;
    if (job->Execon == engine::kExecServer && clsEnv::Instance().IsExportBDO()) {
      const auto name = view_.SaveFileDialog(job->ShareName, "Shared Report|*.rss");
      if (!name) return;
      // The dialog let the loop run: a job deleted meanwhile (by a client, the purge) has no row to record
      // its sharing in, and nothing is written for it.
      if (job->Deleted()) {
        TellGone(kCompletedGrid);
        return;
      }
      job->SendResults(*name);
    } else {
      job->SendResults(std::string());
    }
  });
  completedPending_ = -1;
  UpdateGrids();
}

void fmTsksTop::Refresh() {
  if (longStep_) return;
  Command("fmTsksTop.mnuRfrsh_Click", [&] {
    if (!ServerDatabase::Instance().CriticalRegion()) engine_.Schedules().ReviewItems(6);
  });
  schedulesPending_ = completedPending_ = -1;
  UpdateGrids();
}

void fmTsksTop::Options() {
  if (longStep_) return;
  Command("fmTsksTop.mnuTools_Click", [&] {
    view_.ShowOptionsDialog();
    AppTray(clsOptions::Instance().ApplicationTray() != 0);
    ShowServerNotice();
  });
}

void fmTsksTop::ExecuteTask() {
  if (longStep_) return;
  Command("fmTsksTop.mnuPopup_Click", [&] {
    if (view_.CurrentTab() == kTaskGrid ? !ChosenTask(false) : !ChosenJob(false)) return;
    throw automation::AutomationError(automation::kMemberNotSupported, "fmTsksTop",
                                      automation::StandardErrorText(automation::kMemberNotSupported) +
                                          " (the item cannot be run at once)");
  });
}

}  // namespace taskhost::ui
