// The main window's logic without its widgets: the notifications it turns into texts, refreshes,
// alerts and the error list; the 15-second tick; the close request and the unload; the notification-
// area icon's states; the grids' rows, current item and sort; the saved looks and place. The window
// (or a test) gives it a MainView to act on.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "automation/dispatch.h"
#include "ui/GridLayouts.h"
#include "ui/RowSupply.h"

namespace taskhost::engine {
class Engine;
}
namespace taskhost::rq {
class clsDBUserProfiles;
}

namespace taskhost::ui {

// Why the window is asked to close.
enum class CloseReason { CloseBox, Code, SystemShutdown, TaskManager };

// Menu entries whose state this logic sets.
enum class MenuItem { FileExit, TrayShow, TrayHide, ViewResults, PopupViewResults };

// What the logic asks of the window.
class MainView {
 public:
  virtual ~MainView() = default;
  virtual std::string Caption() const = 0;
  virtual void SetStatusText(const std::string& text) = 0;
  virtual void SetServerNotice(const std::string& text) = 0;
  // Gives the grid its row count and has it ask for its rows again.
  virtual void RefreshGrid(int grid, std::int32_t rowCount) = 0;
  // Shows the completion alert modally.
  virtual void ShowVisualAlert() = 0;
  virtual void SetWindowShown(bool shown) = 0;
  // Takes or gives back the user's input (while a result is being shown).
  virtual void SetEnabled(bool enabled) = 0;
  virtual bool TrayAvailable() const = 0;
  virtual void TrayAdd(const std::string& tip) = 0;
  virtual void TrayModify(const std::string& tip) = 0;
  virtual void TrayRemove() = 0;
  virtual void SetMenuChecked(MenuItem item, bool checked) = 0;
  virtual void SetMenuEnabled(MenuItem item, bool enabled) = 0;
  // The sort entries of the View menu: one for each column of the grid, with its caption.
  virtual void ShowSortEntries(int grid) = 0;
  virtual int CurrentTab() const = 0;
  // The positions (from 1) of the grid's selected rows, in the order they were selected.
  virtual std::vector<std::int32_t> SelectedRows(int grid) const = 0;
  // The current row's position (0: none); setting it makes the row current, selected and seen.
  virtual std::int32_t CurrentRow(int grid) const = 0;
  virtual void SetCurrentRow(int grid, std::int32_t position) = 0;
  // Makes the row the current one (where the keyboard goes on from; 0: none) and leaves the selection as
  // it is.
  virtual void KeepCurrentRow(int grid, std::int32_t position) { (void)grid, (void)position; }
  // The window's state (0 normal, 1 minimised, 2 maximised) and its place in the normal state.
  virtual std::int16_t WindowState() const = 0;
  virtual void SetNormalState() = 0;
  virtual WindowPlace NormalPlace() const = 0;
  // The grid's columns and looks as the user left them.
  virtual GridLayout ColumnsShown(int grid) const = 0;
  virtual GridLook LookShown(int grid) const = 0;

  // ---- what the menu commands ask of the window ----
  // A menu entry by its name ("mnuEdit(2)", "mnuPopup(8)" ...).
  virtual void SetEntryEnabled(const std::string& name, bool enabled) { (void)name, (void)enabled; }
  virtual void SetEntryVisible(const std::string& name, bool visible) { (void)name, (void)visible; }
  // Selects exactly these rows (positions from 1), in this order.
  virtual void SelectRows(int grid, const std::vector<std::int32_t>& positions) { (void)grid, (void)positions; }
  virtual void SetTab(int tab) { (void)tab; }
  // The task editor shown modally for the purpose; true when it stored the task.
  virtual bool OpenTaskEditor(std::int16_t tranTyp, std::int16_t jobNameDeriv, std::int16_t typ) {
    (void)tranTyp, (void)jobNameDeriv, (void)typ;
    return false;
  }
  // The Security dialog over the collected profiles, modally.
  virtual void ShowSecurityDialog(const std::shared_ptr<rq::clsDBUserProfiles>& profiles) { (void)profiles; }
  // The save-file dialog of the Send command; nothing when the user cancelled.
  virtual std::optional<std::string> SaveFileDialog(const std::string& name, const std::string& filter) {
    (void)name, (void)filter;
    return std::nullopt;
  }
  virtual void ShowOptionsDialog() {}
};

class fmTsksTop {
 public:
  // Creation: the pending marks cleared and the window registered with the change notifier.
  fmTsksTop(engine::Engine& engine, MainView& view);
  // Termination: the window's references released and the program's resources closed, errors ignored.
  ~fmTsksTop();
  fmTsksTop(const fmTsksTop&) = delete;
  fmTsksTop& operator=(const fmTsksTop&) = delete;

  engine::Engine& Engine() { return engine_; }
  std::int16_t NotifierKey() const { return notifierKey_; }

  // ---- load ----
  // The default and saved column layouts and looks; damage in the saved texts goes to the error log.
  GridLayouts& InitGridLayouts();
  GridLayouts& Layouts() { return layouts_; }
  // The stored place (nothing: centre the window; a damaged entry is logged and counts as none) and state.
  std::optional<WindowPlace> SavedPlace();
  std::int16_t SavedState();
  void ShowServerNotice();

  // ---- notifications and the loop ----
  void Notify(std::int16_t event, const automation::Variant& message);
  void UpdateGrids();
  // One tick of the 15-second loop: the scheduler's cycle, then the refreshes.
  void Tick();
  bool SchedulesRefreshPending() const { return schedulesPending_ != 0; }
  bool CompletedRefreshPending() const { return completedPending_ != 0; }
  bool AlertPending() const { return alertPending_ != 0; }

  // ---- the notification-area icon ----
  void AppTray(bool inState);
  bool InArea() const { return inArea_ != 0; }
  void ShowFromTray();
  void HideToTray();
  std::string TrayTip() const;

  // ---- close ----
  // True when the window may close; false when the user or the mode refuses.
  bool QueryClose(CloseReason reason);
  // The unload: icon removed, references released, resources closed, looks and place saved.
  void Unload();

  // ---- the grids ----
  // The rows a grid shows: its list's items as taken at its last refresh.
  RowSource& Rows(int grid);
  // Takes the grid's rows anew from its list and has the grid show them. The selected rows and the current
  // row stay on the items they showed; an item gone leaves the selection, and the current row of one goes
  // to the row now in its place.
  void RefreshGrid(int grid);
  // A grid's request for rows. False while the window has not been shown yet (the buffer is left as it
  // is). An item that cannot be shown leaves the rows before it, is written to the error log once and
  // named in the status line; the program goes on.
  bool ReadRows(int grid, RowBuffer& buffer, const std::optional<std::string>& start, bool readPriorRows);
  // A click on a column header: the grid's items sorted on that column (again: reversed), the current
  // item kept current.
  void SortOn(int grid, int column);
  // A double-click on a row of the grid, over the given column.
  void DoubleClicked(int grid, int column);
  // Another tab was chosen: the current item becomes the first selected row of its grid.
  void TabSwitched(int tab);
  // Shows the current completed job's result; a failure is told, and the program goes on.
  void ViewResults();
  // ---- the menus ----
  // The rows every command acts on, in the order they were chosen: the selected rows, and where none is
  // selected, the focus row (the current one) alone, as long as it shows the item the user moved it to.
  std::vector<std::int32_t> ChosenRows(int grid) const;
  // The grid's current row was moved (by the user, or by a command): the item it shows is the focus item.
  // Nothing else is done here, no loop runs: a mouse press moves the current row before the selection.
  void CurrentRowChanged(int grid);
  // The menu review: every entry that depends on the selection follows the current tab's chosen rows, and
  // the current item becomes the one they show.
  void RvwMnus();
  // The same review without letting the loop run first: for a command that has set the rows itself.
  void ReviewMenus();
  // The review for several selected rows, after RvwMnus.
  void GroupSelectRvwMnus();
  // Shows or hides the context entries first to last (kind 4 only).
  void ShowPopupItems(std::int16_t kind, bool visible, int first, int last);
  // The selection left after its first entry's row was deleted: that entry goes, later rows move up.
  static void RenumberSelection(std::vector<std::int32_t>& selection);
  // The database user profiles of the selected scheduled report-writer tasks; false (nothing to show)
  // when there is none (said in message 691), the report writer is missing, or it is too old (message 665).
  bool CollectSelectedProfiles(rq::clsDBUserProfiles& profiles);
  // A task with a database login to update: a report-writer task that is still scheduled.
  static bool HasProfile(const engine::clsSchedule& task);
  // Whether the task tab is current and one of its selected rows is such a task.
  bool AnyProfileSelected();
  // The commands. Each failure is told and logged; the program goes on.
  void EditOrShow(bool edit);
  // Deletes the selected rows' items: the items the rows show when the command starts, whatever happens
  // to the lists meanwhile, after one question; an item already deleted meanwhile is passed over. It runs
  // as a long step. What an item refused to let go (and what came after it) stays selected.
  void DeleteItems();
  // Puts the tasks the selected rows show on hold or takes them off, as a long step sharing its commits;
  // the last one stays selected.
  void HoldItems(bool hold);
  void UpdateProfiles();
  void InsertTask(int entry);
  void Send();
  void Refresh();
  void Options();
  // The context menu's hidden "Execute Task": the current item is asked to run at once, which neither
  // a task nor a completed job can do; the refusal is told and the program goes on.
  void ExecuteTask();

  // A long step runs: a command over several rows (deleting, holding), from its question on. Until it ends,
  // every command that would change the lists does nothing and a close waits. Its question is a box like
  // any other: the loop runs under it (the 15-second tick, a client's call), and the session's end closes
  // it and ends the program, deleting nothing. Once its work starts, nothing it does lets the loop run
  // through this window (no pump, the window's input off, the busy pointer), and the ending signals wait
  // for its end, which comes early, between two items, once the program is asked to end.
  bool LongStepRunning() const { return longStep_ != 0; }
  // The long step's work runs (its question has been answered).
  bool LongStepWorking() const { return working_ != 0; }

 private:
  class LongStep;
  // Lets pending window messages run, except inside a long step.
  void Pump();
  // Shows or hides the window with the icon menu's Show and Hide ticks following it.
  void ShowWindow(bool shown);
  // Runs a command: a failure is logged and shown, and the program goes on.
  void Command(const char* source, const std::function<void()>& work);
  void ReleaseWindowGlobals();
  void SaveGridSettings();
  void ReleaseCurrentItem();
  // The one item the chosen rows show: none for no row or several, and none for a row whose item is gone
  // (`tell`: the list is refreshed and the user told, 688 or 689).
  template <class Item>
  std::shared_ptr<Item> Chosen(int grid, const ShownItems<Item>& shown, bool tell);
  std::shared_ptr<engine::clsSchedule> ChosenTask(bool tell);
  std::shared_ptr<engine::clsCmpltdJob> ChosenJob(bool tell);
  // The item a command was given is gone (deleted meanwhile): the list is shown as it is now, then the
  // user is told (688 for a task, 689 for a completed job).
  void TellGone(int grid);
  // Names the tasks (places among `tasks`) a command left out because another view holds them open.
  void TellHeld(const std::vector<std::shared_ptr<engine::clsSchedule>>& tasks, const std::vector<std::size_t>& held);
  // The identity of the item a row shows (null for none).
  const void* ItemAt(int grid, std::int32_t position) const;
  // Takes out of the selection the rows whose items are gone, or are the item `gone`.
  void DeselectGone(int grid, const std::vector<std::int32_t>& selected, const void* gone);

  engine::Engine& engine_;
  MainView& view_;
  GridLayouts layouts_;
  std::int16_t schedulesPending_ = 0, completedPending_ = 0, alertPending_ = 0;
  std::int16_t notifierKey_ = 0;
  std::int16_t inArea_ = 0;
  int longStep_ = 0, working_ = 0, keepingRows_ = 0;
  // The items the grids' focus rows showed when they were last moved other than by a refresh.
  std::array<std::shared_ptr<const void>, 2> focus_;
  // The task editor is open on the current item: the review leaves the current item to it.
  int editorOpen_ = 0;
  std::string lastRowError_;
  std::unique_ptr<ShownItems<engine::clsSchedule>> tasks_;
  std::unique_ptr<ShownItems<engine::clsCmpltdJob>> jobs_;
  automation::ObjectRef listener_;
};

// The icon's tip: the caption, and the results ready to collect when there are any, cut to the 63
// characters the notification area shows.
std::string TrayTipText(const std::string& caption, std::int16_t collectable);

}  // namespace taskhost::ui
