// The three small windows around the main window: the error list, the completion alert that flashes
// for about a second, and the about box. Their texts and the alert's timing are plain values the
// tests read without a screen; the dialogs show them.
#pragma once

#include <QDialog>
#include <QTimer>

#include <cstdint>
#include <string>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace taskhost::ui {

// ---- the completion alert's timing ----
// Ticks every 100 ms; every third tick swaps white and light grey; after the tenth it closes.
struct VisualAlertClock {
  static constexpr std::uint32_t kWhite = 0xFFFFFF, kLightGrey = 0xC0C0C0;
  std::int16_t Counter = 0;
  std::uint32_t Colour = kWhite;
  // One tick; true when the alert closes now.
  bool Tick();
};

// ---- the about box's texts ----
struct ProgramVersion {
  std::string ProductName;
  int Major = 0, Minor = 0, Revision = 0;
  std::string Trademark;  // may be empty
  std::string Comments;   // the build date
};
// This program's version.
const ProgramVersion& TaskhostVersion();
// "2.05 07", and " - " with the trademark when there is one.
std::string VersionText(const ProgramVersion& v);

struct AboutTexts {
  std::string Caption, AppName, VersionLabel, Version, DateLabel, Date, Legal, RegisteredTo, User, Company, Warning;
  std::string Ok, SystemInfo, Copyright;
  std::string SystemInfoProgram;  // empty, or the path that was found
  bool SystemInfoEnabled = false;
  std::string CopyrightDocument;
};
// What the about box shows, from the settings and the program's version.
AboutTexts LoadAboutTexts(const ProgramVersion& version = TaskhostVersion());

// ---- the windows ----
class fmErrsDialog : public QDialog {
 public:
  fmErrsDialog(const std::string& caption, const std::string& text, QWidget* parent = nullptr);
  QPlainTextEdit* Text() const { return txt_; }
  QPushButton* Ok() const { return cmd_; }

 private:
  QPlainTextEdit* txt_;
  QPushButton* cmd_;
};
// Makes the error list show in fmErrsDialog from now on.
void InstallErrorListWindow();

class fmVisualAlert : public QDialog {
 public:
  explicit fmVisualAlert(QWidget* parent = nullptr);
  const VisualAlertClock& Clock() const { return clock_; }
  // One tick of its timer (the timer calls it; a test may too).
  void Tick();

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void Paint();
  QLabel* img_;
  QTimer tmr_;
  VisualAlertClock clock_;
};

class fmAbout : public QDialog {
 public:
  explicit fmAbout(const AboutTexts& texts, QWidget* parent = nullptr);
  QPushButton* Button(int index) const { return cmd_[index]; }
  QLabel* Label(const char* name) const;

 private:
  AboutTexts texts_;
  QPushButton* cmd_[3];
};

}  // namespace taskhost::ui
