// The Options dialog: the user options of clsOptions on seven tabs. Loading copies the options into
// the controls, the number boxes keep their ranges as the user types and when they lose the focus, OK
// writes what the dialog shows and saves the options row, Cancel changes nothing. One dialog object lives
// for the whole program, so its last accepted texts carry from one showing to the next.
#pragma once

#include <QDialog>

#include <array>
#include <cstdint>
#include <map>
#include <string>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace taskhost::ui {

class SpinButton;

class fmOptions : public QDialog {
 public:
  explicit fmOptions(QWidget* parent = nullptr);

  // The load (captions, the options into the controls); Open runs it and shows the dialog modally.
  void Load();
  int Open();
  // Writes the controls into the options and saves them.
  void SaveSettings();
  void Spin(int increment);

  std::int16_t txtNewTaskAtFocus = 0;
  double IgnoredSinceDate() const { return ignoredSince_; }

  // The controls, by array and index.
  QTabWidget* tabOpt = nullptr;
  std::map<int, QWidget*> picCntnr;
  std::map<int, QGroupBox*> frm;
  std::map<int, QCheckBox*> chk;
  std::map<int, QRadioButton*> opt;
  std::map<int, QLineEdit*> txt;
  std::map<int, QLabel*> lbl;
  std::map<int, QPushButton*> cmd;
  SpinButton* spinBtn2 = nullptr;

  void TxtChange(int index);
  void TxtLostFocus(int index);
  void OptClick(int index);
  void ChkClick(int index);
  void TabClick(int previous);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Build();
  bool Parked(int index) const;
  std::string Text(int index) const;
  void SetText(int index, const std::string& text);

  std::array<std::string, 8> savedText_;
  double ignoredSince_ = 0;
  int currentTab_ = 0;
  bool loading_ = false;
};

}  // namespace taskhost::ui
