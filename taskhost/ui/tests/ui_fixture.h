// A scheduler installation with its local database open and loaded through the engine, tasks added as
// the task editor adds them, and a main-window view that records what the window's logic does to it.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/DaySerial.h"
#include "fixture.h"
#include "ui/fmTsksTop.h"

class QApplication;
namespace taskhost::ui {
class fmTsksTopWindow;
}

namespace uifixture {

// The one application object of the widget tests, made at first use.
QApplication& App();
// The start of the user interface over the loaded database, as a request with no text brings it: the
// main window made, installed and shown.
std::unique_ptr<taskhost::ui::fmTsksTopWindow> StartWindow();

class Scheduler : public fixture::Installation {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Adds a run-once local task of a file (made in the work folder, a shell script with the body) with
  // the description, running at the given moment; answers its Id.
  std::int32_t AddTask(const std::string& file, const std::string& description, taskhost::engine::DaySerial at,
                       const std::string& body = "");
  // Adds a completed job as a run records it.
  void AddJob(const std::string& name, const std::string& description, std::int16_t execon,
              taskhost::engine::DaySerial start, bool withErrors = false, const std::string& errLines = " ",
              std::int32_t taskId = 0);
  std::string Msg(std::int32_t n) const;
  // The value of an entry of the section "Scheduler" of the product file.
  std::string Setting(const std::string& key) const;
  void SetSetting(const std::string& key, const std::string& value);
  // Where the pictures of the windows go.
  static std::string Picture(const std::string& name);

 private:
  std::int32_t jobs_ = 0;
};

// Records the window's side of the logic.
class RecordingView : public taskhost::ui::MainView {
 public:
  std::string caption = "Scheduler";
  std::string status, notice;
  std::map<int, std::vector<std::int32_t>> refreshes;  // row counts given per grid
  int alerts = 0;
  bool shown = true;
  bool windowEnabled = true;
  bool trayAvailable = true;
  bool trayPresent = false;
  std::vector<std::string> tips;
  std::map<taskhost::ui::MenuItem, bool> checked, enabled;
  int tab = 0;
  std::map<int, std::vector<std::int32_t>> selected;
  std::map<int, std::int32_t> current;
  std::int16_t state = 0;
  taskhost::ui::WindowPlace place{6390, 9600, 120, 90};
  std::map<int, taskhost::ui::GridLayout> columns;
  int sortEntries = 0;

  std::string Caption() const override { return caption; }
  void SetStatusText(const std::string& t) override { status = t; }
  void SetServerNotice(const std::string& t) override { notice = t; }
  void RefreshGrid(int grid, std::int32_t rows) override { refreshes[grid].push_back(rows); }
  void ShowVisualAlert() override { ++alerts; }
  void SetWindowShown(bool s) override { shown = s; }
  void SetEnabled(bool e) override { windowEnabled = e; }
  bool TrayAvailable() const override { return trayAvailable; }
  void TrayAdd(const std::string& tip) override {
    trayPresent = true;
    tips.push_back(tip);
  }
  void TrayModify(const std::string& tip) override { tips.push_back(tip); }
  void TrayRemove() override { trayPresent = false; }
  void SetMenuChecked(taskhost::ui::MenuItem i, bool c) override { checked[i] = c; }
  void SetMenuEnabled(taskhost::ui::MenuItem i, bool e) override { enabled[i] = e; }
  void ShowSortEntries(int) override { ++sortEntries; }
  int CurrentTab() const override { return tab; }
  std::vector<std::int32_t> SelectedRows(int grid) const override {
    auto it = selected.find(grid);
    return it == selected.end() ? std::vector<std::int32_t>{} : it->second;
  }
  std::int32_t CurrentRow(int grid) const override {
    auto it = current.find(grid);
    return it == current.end() ? 0 : it->second;
  }
  void SetCurrentRow(int grid, std::int32_t p) override {
    current[grid] = p;
    selected[grid] = {p};
  }
  std::int16_t WindowState() const override { return state; }
  void SetNormalState() override { state = 0; }
  taskhost::ui::WindowPlace NormalPlace() const override { return place; }
  taskhost::ui::GridLayout ColumnsShown(int grid) const override { return columns.at(grid); }
  taskhost::ui::GridLook LookShown(int) const override { return {}; }

  // The menu entries by name, and the editors opened (TranTyp, JobNameDeriv, Typ).
  std::map<std::string, bool> entryEnabled, entryVisible;
  std::vector<std::array<std::int16_t, 3>> editors;
  void SetEntryEnabled(const std::string& name, bool e) override { entryEnabled[name] = e; }
  void SetEntryVisible(const std::string& name, bool v) override { entryVisible[name] = v; }
  void SelectRows(int grid, const std::vector<std::int32_t>& positions) override { selected[grid] = positions; }
  void SetTab(int t) override { tab = t; }
  bool OpenTaskEditor(std::int16_t tranTyp, std::int16_t deriv, std::int16_t typ) override {
    editors.push_back({tranTyp, deriv, typ});
    return false;
  }
};

}  // namespace uifixture
