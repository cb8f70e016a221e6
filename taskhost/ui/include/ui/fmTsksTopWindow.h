// taskhost's main window in Qt: the two task grids on their tabs, the two-part status line, the
// menus, the notification-area icon and the 15-second timer. Its logic is fmTsksTop's; this class
// only shows it and hands it the user's actions.
#pragma once

#include <QMainWindow>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QDialog>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/TaskList.h"
#include "ui/fmTsksTop.h"

class QAction;
class QLabel;
class QMenu;
class QTabWidget;
class QTableView;

namespace taskhost::ui {

class TaskGridModel;

class fmTsksTopWindow : public QMainWindow, public MainView, public MainWindow {
 public:
  // Creation (not yet loaded): registered with the change notifier.
  explicit fmTsksTopWindow(engine::Engine& engine);
  ~fmTsksTopWindow() override;

  fmTsksTop& Logic() { return *logic_; }
  // Loads the window when nothing has done so yet: layouts, place, captions, menus, timer.
  void EnsureLoaded();
  bool Loaded() const { return loaded_; }
  bool Unloaded() const { return unloaded_; }
  // Closes the window as the Exit commands do (not merely hidden); false when the close was refused.
  bool CloseByCode();
  // Closes the window as the session's end does.
  bool CloseForShutdown() override;
  // Runs after the unload (the program ends its loop there).
  std::function<void()> AfterUnload;
  // Runs first in the unload, while the local database is still open.
  std::function<void()> BeforeUnload;

  QTabWidget* Tabs() const { return tabTasks_; }
  QTableView* Grid(int n) const { return tGrd_[n]; }
  TaskGridModel* Model(int n) const { return model_[n]; }
  QLabel* StatusLabel(int n) const { return lbl_[n]; }
  QTimer& Timer() { return tmr_; }
  QAction* Action(const std::string& name) const;
  QMenu* TrayMenu() const { return mnuShell_; }
  QSystemTrayIcon* TrayIcon() const { return tray_; }
  int TwipsPerPixel() const;

  // ---- MainWindow (what the start of the user interface calls) ----
  void Show() override;
  void AppTray(std::int16_t state) override;
  void SetupGrd(std::int16_t index) override;
  void RvwMnus() override;
  void UpdateGrids() override;
  void SetWindowEnabled(bool enabled) override;
  void BringForward() override;
  void ProcUsrRqst(const std::string& fileName) override;
  void ProcRvwRqst(const automation::ObjectRef& reportWriter, const automation::ObjectRef& description) override;
  void Post(std::function<void()> work) override;

  // The task editor of the last opening, while it is open (tests look at it).
  class fmTask* Editor() const { return editor_; }
  // Runs once each time the task editor has loaded, before it is shown modally (tests drive it here).
  std::function<void(class fmTask&)> OnEditorShown;
  // Runs once each time the Options or Security dialog is about to be shown modally.
  std::function<void(QDialog&)> OnDialogShown;

  // ---- MainView ----
  std::string Caption() const override;
  void SetStatusText(const std::string& text) override;
  void SetServerNotice(const std::string& text) override;
  void RefreshGrid(int grid, std::int32_t rowCount) override;
  void ShowVisualAlert() override;
  void SetWindowShown(bool shown) override;
  void SetEnabled(bool enabled) override;
  bool TrayAvailable() const override;
  void TrayAdd(const std::string& tip) override;
  void TrayModify(const std::string& tip) override;
  void TrayRemove() override;
  void SetMenuChecked(MenuItem item, bool checked) override;
  void SetMenuEnabled(MenuItem item, bool enabled) override;
  void ShowSortEntries(int grid) override;
  int CurrentTab() const override;
  std::vector<std::int32_t> SelectedRows(int grid) const override;
  std::int32_t CurrentRow(int grid) const override;
  void SetCurrentRow(int grid, std::int32_t position) override;
  void KeepCurrentRow(int grid, std::int32_t position) override;
  std::int16_t WindowState() const override;
  void SetNormalState() override;
  WindowPlace NormalPlace() const override;
  GridLayout ColumnsShown(int grid) const override;
  GridLook LookShown(int grid) const override;
  void SetEntryEnabled(const std::string& name, bool enabled) override;
  void SetEntryVisible(const std::string& name, bool visible) override;
  void SelectRows(int grid, const std::vector<std::int32_t>& positions) override;
  void SetTab(int tab) override;
  bool OpenTaskEditor(std::int16_t tranTyp, std::int16_t jobNameDeriv, std::int16_t typ) override;
  void ShowSecurityDialog(const std::shared_ptr<rq::clsDBUserProfiles>& profiles) override;
  std::optional<std::string> SaveFileDialog(const std::string& name, const std::string& filter) override;
  void ShowOptionsDialog() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void CentreOnScreen();
  void BuildMenus();
  void ApplyLook(int grid);
  void TrackSelection(int grid);
  // Has the menus reviewed once the present event is done.
  void PostReview();
  int ColumnAt(int grid, int x) const;
  void TabSwitched(int tab);
  void Popup(int grid, const QPoint& at, int x);
  // Widens the columns that follow their texts to the widest text of the rows shown (the caption's
  // included), each within a third of the screen.
  void FitColumnsToTexts(int grid);
  // Widens a window never placed before to show the widest grid's columns whole, within the screen.
  void WidenToColumns();

  std::unique_ptr<fmTsksTop> logic_;
  bool loaded_ = false, unloaded_ = false;
  CloseReason reason_ = CloseReason::CloseBox;
  // A close asked for while a long step ran, asked again once it has ended.
  QTimer closeRetry_;
  CloseReason closeAfterStep_ = CloseReason::CloseBox;
  QTabWidget* tabTasks_ = nullptr;
  std::array<QTableView*, 2> tGrd_{};
  std::array<TaskGridModel*, 2> model_{};
  std::array<QLabel*, 2> lbl_{};
  QTimer tmr_;
  QSystemTrayIcon* tray_ = nullptr;
  QMenu* mnuShell_ = nullptr;
  QMenu* mnuPopup_ = nullptr;
  QMenu* mnuSortMenu_ = nullptr;
  std::map<std::string, QAction*> actions_;
  std::array<std::vector<std::int32_t>, 2> selectionOrder_;
  std::array<std::array<int, kMaxGridColumns>, 2> hiddenWidth_{};  // twips of hidden columns
  int popupX_ = -1;
  class fmTask* editor_ = nullptr;
  std::unique_ptr<class fmOptions> options_;
  bool OpenEditor(class fmTask& editor);
  int previousTab_ = 0;
  bool reviewPosted_ = false;
  bool fitColumnsPending_ = false;
  // The columns whose widths are still the defaults, which follow the texts shown until the user sets one.
  std::array<std::array<bool, kMaxGridColumns>, 2> follow_{};
  std::array<bool, 2> setUp_{};
  bool sizing_ = false;  // the window itself sets the widths
};

}  // namespace taskhost::ui
