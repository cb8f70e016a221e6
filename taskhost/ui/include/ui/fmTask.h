// The task editor: the dialog in which the user defines a new task or revises, or only looks at, an
// existing one. It works on one task object (CurrSchedule) through five tabs (identification, timetable,
// results, security, publish) whose controls are addressed by array and index; the timetable controls
// write into the task as the user edits, so the next-run preview is always the task's own; OK checks the
// dialog, copies it into the task and adds or revises the task.
#pragma once

#include <QDialog>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "automation/dispatch.h"
#include "foundation/Env.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace taskhost::engine {
class Engine;
class clsSchedule;
}  // namespace taskhost::engine

namespace automation {
class AutomationError;
}

namespace taskhost::ui {

class SpinButton;

// The errors the kind, place and frequency options pass over: those whose number, less the object error
// base and less the number their source names (a component that numbers its errors from its own base),
// is 42. An error whose source names no number is not one of them.
bool PassedOverByOptions(const automation::AutomationError& error);

class fmTask : public QDialog {
 public:
  explicit fmTask(engine::Engine& engine, QWidget* mainWindow = nullptr);
  ~fmTask() override;

  // ---- what the opener sets before Open ----
  std::int16_t TranTyp = 0;       // 0 new task, 1 revise CurrItem, 2 show CurrItem read-only
  std::int16_t JobNameDeriv = 3;  // 2 report writer, 3 Insert, 4 a file named by the user, 5 copy of CurrItem
  std::int16_t Typ = 7;           // with JobNameDeriv 3: 7 run once, 8 recurring
  std::string RavelwickFileName, CmdLnFileName;
  // The report writer's batch description of a report-writer request (JobNameDeriv 2).
  automation::ObjectRef CurrentBdo;

  // The load, then the dialog shown modally; answers the dialog's result.
  int Open();
  // The load alone (Open runs it); tests look at the loaded dialog without showing it modally.
  void Load();

  std::shared_ptr<engine::clsSchedule> CurrSchedule;
  std::shared_ptr<engine::clsSchedule> OrigTimeTable;
  bool NowShowing() const { return nowShowing_; }

  // ---- transfer ----
  void InitControls();
  void CopyFromCurrSchedule();
  std::int32_t CopyToCurrSchedule();
  // "description|*.ext;..." for the file dialog; the programs' entry also holds kExecutablePattern.
  std::string GetFileFilter(const std::string& description, std::int16_t typeMask) const;
  static constexpr const char* kExecutablePattern = "<executable>";
  // ---- checks, results tab, read-only view ----
  bool ValidateTask();
  void FillResultsTab();
  // The printer the results tab names: the name of the list's entry chosen, or the name typed.
  std::string ChosenPrinter() const;
  void FillExportTypes(const std::string& extension);
  void SetReadOnly();
  // ---- timetable ----
  void SetRunAtTime();
  void FillTimetableTab();
  void FillWeekDays();
  void SpinStep(int index, int step);
  void PlaceScheduleFrames();
  // ---- commands and events ----
  void CmdClick(int index);
  void TabClick(int previous);
  void ChkClick(int index);
  void Check2Click(int index);
  void CmbClick(int index);
  void OptClick(int index);
  void TxtChange(int index);
  void TxtGotFocus(int index);
  void TxtLostFocus(int index);
  void DateCheck(int index);
  void DateChange(int index);
  // Before the user picks a date from a combo's calendar.
  void DateLimit(int index);

  // The file dialogs: the kind (open or save), the filter ("description|*.a;*.b|..."), the starting
  // name; nothing when the user cancelled. Tests replace it.
  std::function<std::optional<std::string>(bool save, const std::string& filter, const std::string& start)> FileDialog;

  // ---- the controls, by array and index ----
  QTabWidget* ssTab = nullptr;
  std::map<int, QWidget*> picCntnr, pic;
  std::map<int, QGroupBox*> frm;
  std::map<int, QLineEdit*> txt;
  std::map<int, QLabel*> lbl, Label1, Label2, Label3;
  std::map<int, QCheckBox*> chk, Check2;
  std::map<int, QRadioButton*> opt, Option1;
  std::map<int, QComboBox*> cmb;
  std::map<int, QPushButton*> cmd;
  std::map<int, SpinButton*> spinBtn;
  std::map<int, QDateEdit*> ssDteCmb;
  QGroupBox* frmSchdl = nullptr;
  QCheckBox* chkMultipleSet = nullptr;
  QWidget* Picture1 = nullptr;

  // A control's value as the dialog's code reads it: check boxes 1/0, option buttons -1/0.
  static std::int16_t Value(const QCheckBox* box);
  static std::int16_t Value(const QRadioButton* button);

  std::int16_t FileTaskType() const { return fileTaskType_; }
  bool TabFilled(int tab) const { return tabFilled_[tab]; }
  std::int32_t HelpContextId() const { return helpContext_; }
  // Values the copy could not store, each with the reason the task gave; shown before OK stores.
  const std::vector<std::string>& Refused() const { return refused_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Build();
  void BuildIdentification(QWidget* page);
  void BuildTimetable(QWidget* page);
  void BuildResults(QWidget* page);
  void BuildSecurity(QWidget* page);
  void BuildPublish(QWidget* page);
  void Connect();
  void Ok();
  void Browse(int index);
  void SetTabShown(int tab, bool shown);
  std::string Text(int index) const;
  void SetText(int index, const std::string& text);
  void Select99(int index);
  std::string Msg(std::int32_t n) const;
  bool IsNumberBox(int index) const;
  // Runs one store into the task; the refusals the editor passes over are kept (or recorded when
  // `record` is on) and any other error goes on.
  bool Store(const std::function<void()>& assignment, bool record = false);

  engine::Engine& engine_;
  QWidget* mainWindow_;
  RepFilters filters_;
  std::int16_t inFill_ = 0;
  std::int16_t fileTaskType_ = 0;
  std::array<bool, 5> tabFilled_{};
  std::array<std::string, 28> savedText_;
  std::int16_t runOnceTimeField_ = 0, recurTimeField_ = 0, shownFreqFrame_ = 0;
  std::int32_t helpContext_ = 0;
  int currentTab_ = 0;
  bool nowShowing_ = false;
  bool loaded_ = false;
  bool fillFailed_ = false;
  std::string fillError_;
  std::vector<std::string> refused_;
};

}  // namespace taskhost::ui
