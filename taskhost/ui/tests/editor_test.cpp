// The task editor on the offscreen platform, driven through its controls: new tasks run once and
// recurring stored as typed with the preview the task computes, the checks before storing (message and
// tab), the number boxes and spin buttons, a revision and a read-only view, refused values told instead of
// dropped, and pictures of the five tabs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedLayout>
#include <QTabWidget>
#include <QMenu>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "automation/error.h"
#include "dialogs/dialogs.h"
#include "dialogs/box_watch.h"
#include "dialogs/qt_host.h"
#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/FoundationServices.h"
#include "engine/clsSchedule.h"
#include "engine/clsSchedules.h"
#include "foundation/Env.h"
#include "foundation/Global.h"
#include "foundation/Options.h"
#include "foundation/modDb.h"
#include "foundation/modMain.h"
#include "registry/registry.h"
#include "ui/Controls.h"
#include "ui/TaskList.h"
#include "ui/fmOptions.h"
#include "ui/fmTask.h"
#include "ui_fixture.h"

using namespace taskhost;
using namespace taskhost::ui;
namespace fs = std::filesystem;

namespace {

// Drives an fmTask through its own widgets under a clock fixed at 12 March 2031, 14:20, and checks
// what reaches the engine's schedules, the task being edited and the boxes host_ records. A test
// calls Open to build and load an editor, fills boxes, options and dates, then clicks OK or
// Cancel, or calls handlers such as ValidateTask, CmdClick or SetRunAtTime directly. One editor
// lives in editor_ from one Open to the next. The clock, modMain::BusyFlag and the installed
// dialog host are shared by the whole process, so tests that change them put them back.
class TaskEditor : public uifixture::Scheduler {
 protected:
  void SetUp() override {
    uifixture::App();
    Scheduler::SetUp();
    // The expected dates are counted from this day: tomorrow is Thursday 13 March and the first
    // Friday after that is the 14th. Another day here would change the weekly preview and the
    // first day the end date's calendar offers.
    engine::Clock::setFixedSerial(engine::makeSerial(2031, 3, 12, 14, 20));  // a Wednesday afternoon
  }
  void TearDown() override {
    // The editor was built on TheEngine() and may hold a task of it, so it ends before the base
    // class takes its own set-up down.
    editor_.reset();
    engine::Clock::setFixedSerial(0);
    Scheduler::TearDown();
  }
  // The four fields go in before Load, which opens the window by them. In these tests tranTyp 0
  // inserts a task, 1 revises and 2 only views CurrentGridItem; typ 7 is run once and 8 recurring;
  // deriv 3 goes with a file typed later, 4 with a report named in `file`, and 7 with a task
  // already stored.
  fmTask& Open(std::int16_t tranTyp, std::int16_t deriv, std::int16_t typ, const std::string& file = "") {
    // The new editor is built before the assignment destroys the old one, so a reference from an
    // earlier Open is dead once this line has run.
    editor_ = std::make_unique<fmTask>(engine::TheEngine());
    editor_->TranTyp = tranTyp;
    editor_->JobNameDeriv = deriv;
    editor_->Typ = typ;
    editor_->CmdLnFileName = file;
    editor_->Load();
    return *editor_;
  }
  // Creates the file in work_, or empties one of that name, and returns its full path. A .rpt name
  // gets the same script text, since these tests need only a file that exists. The stream is a
  // temporary, so the file is written and closed before the path is returned.
  std::string Make(const std::string& name) {
    const fs::path p = work_ / name;
    std::ofstream(p) << "#!/bin/sh\n";
    return p.string();
  }
  // The text of the last box shown, and the number of boxes.
  std::string LastBox() const { return host_.shown.empty() ? std::string() : host_.shown.back().text; }
  static double Day(int y, int m, int d, int h = 0, int mi = 0) { return engine::makeSerial(y, m, d, h, mi); }

  // Null until the first Open. It owns the editor behind the reference Open returns, and resetting
  // it is what clears TaskEditorShowing.
  std::unique_ptr<fmTask> editor_;
};

TEST_F(TaskEditor, InsertStoresARunOnceTaskAndARecurringOneAsTyped) {
  const std::string file = Make("figures.sh");
  {
    fmTask& e = Open(0, 3, 7);
    EXPECT_EQ(e.windowTitle().toStdString(), Msg(412));
    EXPECT_FALSE(e.cmd[0]->isEnabled()) << "OK waits for a file name";
    e.txt[20]->setText(QString::fromStdString(file));
    // The blanks around the text are there to be dropped: the stored description is expected as
    // "month end".
    e.txt[21]->setText("  month end  ");
    e.ssTab->setCurrentIndex(1);
    SetDate(*e.ssDteCmb[4], Day(2031, 3, 13));
    e.txt[22]->setText("09");
    e.txt[23]->setText("05");
    ASSERT_TRUE(e.cmd[0]->isEnabled());
    QTest::mouseClick(e.cmd[0], Qt::LeftButton);
    EXPECT_EQ(e.result(), QDialog::Accepted) << LastBox();
  }
  auto& tasks = engine::TheEngine().Schedules();
  ASSERT_EQ(tasks.Count(), 1);
  auto once = tasks.Item(automation::Variant(std::int32_t{1}));
  EXPECT_EQ(once->Name(), file);
  EXPECT_EQ(once->Desc(), "month end");
  EXPECT_EQ(once->Typ(), 7);
  EXPECT_EQ(once->Execon(), 5);
  EXPECT_DOUBLE_EQ(once->NextExecTime(), Day(2031, 3, 13, 9, 5));
  EXPECT_EQ(once->JobDerivedFrom(), 3);
  // OK has closed the dialog, but the flag follows the life of the object and not its visibility,
  // so it stays set until the reset below.
  EXPECT_TRUE(TaskEditorShowing);
  editor_.reset();
  EXPECT_FALSE(TaskEditorShowing) << "the editor's object ended";

  // Recurring: weekly on Monday and Friday at 08:00 from tomorrow.
  {
    fmTask& e = Open(0, 3, 8);
    e.txt[20]->setText(QString::fromStdString(file));
    e.ssTab->setCurrentIndex(1);
    e.opt[1]->setChecked(true);
    // Boxes 1 to 7 stand for Sunday to Saturday, and each sets bit d - 1 of the mask: Monday (2)
    // gives 2 and Friday (6) gives 32, together 34. All seven are set here so that a day ticked by
    // default cannot join in.
    for (int d = 1; d <= 7; ++d) e.chk[d]->setChecked(d == 2 || d == 6);
    e.txt[8]->setText("2");
    e.txt[25]->setText("08");
    e.txt[26]->setText("00");
    SetDate(*e.ssDteCmb[6], Day(2031, 3, 13));
    // The start date is Thursday the 13th, so the first ticked day is Friday the 14th. The count
    // of 2 weeks does not push this first run into a later week.
    const double next = e.CurrSchedule->NextExecTime();
    EXPECT_DOUBLE_EQ(next, Day(2031, 3, 14, 8, 0)) << "the first Friday";
    EXPECT_EQ(e.lbl[21]->text().toStdString(), engine::formatShortTime(next) + " " + engine::formatLongDate(next));
    QTest::mouseClick(e.cmd[0], Qt::LeftButton);
    EXPECT_EQ(e.result(), QDialog::Accepted) << LastBox();
  }
  ASSERT_EQ(tasks.Count(), 2);
  auto weekly = tasks.GetScheduleRef(2);
  ASSERT_TRUE(weekly);
  EXPECT_EQ(weekly->Typ(), 8);
  EXPECT_EQ(weekly->RecurFreqTyp(), 1);
  EXPECT_EQ(weekly->RecurWeeklyDayOfWkMask(), 2 | 32);
  EXPECT_EQ(weekly->FreqCyc(), 2);
  EXPECT_DOUBLE_EQ(weekly->RecurStartDate(), Day(2031, 3, 13));
  EXPECT_EQ(engine::formatHourMinute(weekly->RunAtTime()), "0800");
  // What was stored is what the engine reads back from the file.
  engine::TheEngine().ReleaseSchedules();
  modDb::LoadDb();
  // Schedules() is asked again here, because `tasks` was taken before ReleaseSchedules and may
  // still name the collection that was let go.
  auto reread = engine::TheEngine().Schedules().GetScheduleRef(2);
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->RecurWeeklyDayOfWkMask(), 34);
  EXPECT_DOUBLE_EQ(reread->NextExecTime(), Day(2031, 3, 14, 8, 0));
  EXPECT_DOUBLE_EQ(engine::TheEngine().Schedules().GetScheduleRef(1)->NextExecTime(), Day(2031, 3, 13, 9, 5));
}

// Every case gets a fresh editor, then its file, then for a recurring task a start date of 20
// March, and last its own changes. ValidateTask returns true when it found a problem, and by then
// it has shown exactly one box and brought the tab with the fault to the front.
TEST_F(TaskEditor, EachCheckGivesItsMessageAndTab) {
  const std::string script = Make("job.sh"), report = Make("sales.rpt");
  fs::create_directories(work_ / "web");
  struct Case {
    const char* name;
    std::int16_t typ;
    std::string file;
    // May be empty. It runs after the file and the start date are in, so a case can copy the start
    // date from ssDteCmb[6].
    std::function<void(fmTask&)> set;
    std::string message;  // what the shown text begins with; empty: no box
    // Not compared when message is empty, since the loop goes on to the next case before it looks
    // at the tab.
    int tab;
  };
  const std::string missing = (work_ / "nothing.sh").string();
  const std::vector<Case> cases = {
      {"no file", 7, "  ", {}, Msg(447), 0},
      {"missing file", 7, missing, {}, Msg(452) + "\r\r" + missing + "\r\rno such file", 0},
      {"arguments after a program not in quotes", 7, "/bin/sh -c true", {},
       Msg(452) + "\r\r/bin/sh -c true\r\rno such file\r\r" + Msg(2022), 0},
      {"wildcards", 7, (work_ / "*.*").string(), {}, Msg(452), 0},
      {"report while busy", 7, report, [](fmTask&) { modMain::BusyFlag = -1; }, Msg(418), 0},
      {"weekly without days, file missing too", 8, missing,
       [](fmTask& e) {
         // Both the days and the file are wrong here, yet the message expected is the one about
         // the days. The timetable is therefore checked before the file, and the first fault found
         // ends the checking.
         e.opt[1]->setChecked(true);
         for (int d = 1; d <= 7; ++d) e.chk[d]->setChecked(false);
       },
       Msg(441), 1},
      {"end date on the start date", 8, script,
       [](fmTask& e) {
         e.chk[0]->setChecked(true);
         SetDate(*e.ssDteCmb[5], DateOf(*e.ssDteCmb[6]));
       },
       Msg(442), 1},
      {"the same dates hourly", 8, script,
       [](fmTask& e) {
         // Equal start and end dates are refused in the case above but accepted here, because an
         // hourly task can still run within that single day.
         e.opt[9]->setChecked(true);
         e.chk[0]->setChecked(true);
         SetDate(*e.ssDteCmb[5], DateOf(*e.ssDteCmb[6]));
       },
       "", 0},
      {"export without a file", 7, report,
       [](fmTask& e) {
         e.ssTab->setCurrentIndex(2);
         e.chk[9]->setChecked(true);
       },
       Msg(445), 2},
      {"export into a missing folder", 7, report,
       [](fmTask& e) {
         e.ssTab->setCurrentIndex(2);
         e.chk[9]->setChecked(true);
         e.txt[6]->setText("/no/such/folder/out.csv");
       },
       Msg(6002), 2},
      {"missing command script", 7, script,
       [&](fmTask& e) {
         e.chk[11]->setChecked(true);
         e.txt[10]->setText(QString::fromStdString(missing));
       },
       Msg(491) + "\r\r" + missing, 2},
      {"publish without a folder", 7, report,
       [](fmTask& e) {
         e.ssTab->setCurrentIndex(4);
         e.Check2[3]->setChecked(true);
         e.txt[12]->setText("r");
       },
       Msg(495), 4},
      {"publish into a missing folder", 7, report,
       [](fmTask& e) {
         e.ssTab->setCurrentIndex(4);
         e.Check2[3]->setChecked(true);
         e.txt[11]->setText("/no/such/pages");
         e.txt[12]->setText("r");
       },
       Msg(452) + "\r\r/no/such/pages\r\rNo such file or directory", 4},
      {"publish a report without a prefix", 7, report,
       [](fmTask& e) {
         e.ssTab->setCurrentIndex(4);
         e.Check2[3]->setChecked(true);
         // The root folder exists, so the folder check passes and the checking gets as far as the
         // prefix, which was left empty.
         e.txt[11]->setText("/");
       },
       Msg(492), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fmTask& e = Open(0, 3, c.typ);
    e.txt[20]->setText(QString::fromStdString(c.file));
    if (c.typ == 8) SetDate(*e.ssDteCmb[6], Day(2031, 3, 20));
    if (c.set) c.set(e);
    const std::size_t before = host_.shown.size();
    const bool problem = e.ValidateTask();
    // Cleared before any assertion can leave the test, so the flag set by the busy case cannot
    // reach a later case or test.
    modMain::BusyFlag = 0;
    if (c.message.empty()) {
      EXPECT_FALSE(problem) << LastBox();
      EXPECT_EQ(host_.shown.size(), before);
      continue;
    }
    ASSERT_TRUE(problem);
    ASSERT_EQ(host_.shown.size(), before + 1);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test. A
    // case may give just the beginning of its message, as the wildcard case does with Msg(452).
    EXPECT_EQ(LastBox().rfind(c.message, 0), 0u) << LastBox();
    EXPECT_EQ(host_.shown.back().title, Msg(443));
    EXPECT_EQ(e.ssTab->currentIndex(), c.tab);
  }
  // A relative folder is taken whole, from the folder the scheduler runs in.
  const QString here = QDir::currentPath();
  // The current directory belongs to the whole process. Up to the line that restores it there are
  // only EXPECT checks, which do not leave the test when they fail, so the restore is still
  // reached.
  QDir::setCurrent(QString::fromStdString(work_.string()));
  fmTask& e = Open(0, 3, 7);
  e.txt[20]->setText(QString::fromStdString(report));
  e.ssTab->setCurrentIndex(4);
  e.Check2[3]->setChecked(true);
  e.txt[11]->setText("web");
  e.txt[12]->setText("sales");
  EXPECT_FALSE(e.ValidateTask()) << LastBox();
  EXPECT_EQ(e.txt[11]->text().toStdString(), (work_ / "web").string());
  QDir::setCurrent(here);
}

TEST_F(TaskEditor, NumberBoxesSpinButtonsAndTheRunOnceHour) {
  fmTask& e = Open(0, 3, 8);
  e.txt[20]->setText(QString::fromStdString(Make("a.sh")));
  e.ssTab->setCurrentIndex(1);
  struct Spin {
    int button, box, step;
    const char* from;
    const char* to;
  };
  // Every row but the last steps over an end of its box's range: 23 up gives 00, 99 up gives 1 and
  // 1 down gives 99 again, 1 down in box 27 gives 999, and 31 up gives 1. The last, 3 to 4, is an
  // ordinary step. The hour keeps two digits while the counts have no leading zero.
  const Spin spins[] = {{0, 25, +1, "23", "00"}, {5, 5, +1, "99", "1"}, {5, 5, -1, "1", "99"},
                        {3, 27, -1, "1", "999"}, {1, 24, +1, "31", "1"}, {7, 8, +1, "3", "4"}};
  for (const Spin& s : spins) {
    SCOPED_TRACE(s.box);
    e.txt[s.box]->setText(s.from);
    e.SpinStep(s.button, s.step);
    EXPECT_EQ(e.txt[s.box]->text().toStdString(), s.to);
  }
  // Out of range: a beep and the last accepted text back; an every-N box brings the task's count back.
  e.txt[25]->setText("07");
  const int beeps = host_.beeps;
  e.txt[25]->setText("24");
  EXPECT_EQ(e.txt[25]->text(), "07");
  EXPECT_EQ(host_.beeps, beeps + 1);
  e.txt[5]->setText("4");
  EXPECT_EQ(e.CurrSchedule->FreqCyc(), 4);
  e.txt[5]->setText("0");
  EXPECT_EQ(e.txt[5]->text(), "4");
  // The keys a number box takes.
  e.txt[26]->setText("");
  QTest::keyClicks(e.txt[26], "3x");
  EXPECT_EQ(e.txt[26]->text(), "3");
  // Called directly, so the result does not hang on where the offscreen platform puts the focus.
  // Leaving the box is what pads "3" to "03"; typing alone does not.
  e.TxtLostFocus(26);
  EXPECT_EQ(e.txt[26]->text(), "03");

  // Run once with 25:30: the hour becomes the default run hour.
  clsOptions::Instance().SetRunAtHour(6);
  e.opt[7]->setChecked(true);
  SetDate(*e.ssDteCmb[4], Day(2031, 3, 14));
  e.txt[23]->setText("30");
  e.txt[22]->setText("25");  // refused by the box itself; the transfer corrects what it is given
  EXPECT_EQ(e.txt[22]->text().toStdString().size(), 2u);
  // With its signals blocked the box cannot see the change and put the old text back, so 25 really
  // reaches SetRunAtTime. That replaces only the hour with the option's 6 and keeps the minutes,
  // which gives 14 March at 06:30.
  e.txt[22]->blockSignals(true);
  e.txt[22]->setText("25");
  e.txt[22]->blockSignals(false);
  e.SetRunAtTime();
  EXPECT_EQ(e.txt[22]->text(), "06");
  EXPECT_DOUBLE_EQ(e.CurrSchedule->NextExecTime(), Day(2031, 3, 14, 6, 30));
}

TEST_F(TaskEditor, NumberBoxesTakeTheEditingShortcutsAndRefuseWhatIsNoNumber) {
  // The recurring hour and the every-N-days count of the editor, the polling minutes and the purge days of
  // the Options dialog: a user selects and retypes, copies, cuts, pastes and undoes as in any box; only
  // text that is no number (or a number the box cannot hold whole) is refused, with a beep, whichever
  // way it is pasted (Ctrl+V, Shift+Insert, the box's context menu).
  fmTask& e = Open(0, 3, 8);
  e.txt[20]->setText(QString::fromStdString(Make("a.sh")));
  e.ssTab->setCurrentIndex(1);
  fmOptions options;
  options.Load();
  QClipboard* clipboard = QGuiApplication::clipboard();
  const auto ctrl = [](QLineEdit* box, Qt::Key key) { QTest::keyClick(box, key, Qt::ControlModifier); };
  // The box's own context menu, as a right click opens it, and its Paste entry.
  const auto menuPaste = [](QLineEdit* box) {
    // QLineEdit leaves the new menu to its caller to delete, hence the unique_ptr. The entry is
    // looked up by the start of its text because the shortcut may follow it. A failed ASSERT in
    // here leaves only this lambda, so the test itself would go on.
    std::unique_ptr<QMenu> menu(box->createStandardContextMenu());
    QAction* paste = nullptr;
    for (QAction* entry : menu->actions())
      if (entry->text().startsWith("&Paste")) paste = entry;
    ASSERT_TRUE(paste && paste->isEnabled());
    paste->trigger();
  };
  for (QLineEdit* box : {e.txt[25], e.txt[5], options.txt[1], options.txt[2]}) {
    SCOPED_TRACE(box->objectName().toStdString());
    // A box of the Options dialog must be on the current tab before it is given keys: txt[2] is on
    // tab 4 and txt[1] on tab 2. For the two editor boxes the choice makes no difference.
    options.tabOpt->setCurrentIndex(box == options.txt[2] ? 4 : 2);
    // The hour box alone may be left blank. The other three bring their number back when a cut
    // empties them, which decides what is expected after Ctrl+X.
    const bool mayBeEmpty = box == e.txt[25];
    ASSERT_TRUE(box->isEnabled());
    box->setText("12");
    ctrl(box, Qt::Key_A);
    QTest::keyClicks(box, "2");
    EXPECT_EQ(box->text(), "2") << "Ctrl+A then typing replaces the number";
    box->setText("1");
    // The cursor goes to the end without a selection, so the typed 2 makes 12. In Qt setText also
    // clears the undo history, so Ctrl+Z can take back only that one keystroke and must stop at 1.
    box->end(false);
    QTest::keyClicks(box, "2");
    ctrl(box, Qt::Key_Z);
    EXPECT_EQ(box->text(), "1") << "Ctrl+Z undoes";
    box->setText("12");
    ctrl(box, Qt::Key_A);
    ctrl(box, Qt::Key_C);
    EXPECT_EQ(clipboard->text(), "12");
    // Emptied so that the 12 found after Ctrl+X can come only from the cut and not from the copy
    // before it.
    clipboard->clear();
    ctrl(box, Qt::Key_X);
    EXPECT_EQ(clipboard->text(), "12") << "Ctrl+X cuts";
    EXPECT_EQ(box->text(), mayBeEmpty ? "" : "12") << "a box that may not be empty takes its number back";
    const int beeps = host_.beeps;
    for (const char* pasted : {"7", " 9\n"}) {
      clipboard->setText(pasted);
      ctrl(box, Qt::Key_A);
      ctrl(box, Qt::Key_V);
    }
    EXPECT_EQ(box->text(), "9") << "a pasted number is taken, blanks around it dropped";
    EXPECT_EQ(host_.beeps, beeps);
    for (const char* refused : {"1a", "1234", "12345678901"}) {
      clipboard->setText(refused);
      ctrl(box, Qt::Key_A);
      ctrl(box, Qt::Key_V);
    }
    clipboard->setText("1234");
    ctrl(box, Qt::Key_A);
    QTest::keyClick(box, Qt::Key_Insert, Qt::ShiftModifier);
    for (const char* refused : {"1234", "12345678901", "x"}) {
      clipboard->setText(refused);
      ctrl(box, Qt::Key_A);
      menuPaste(box);
      EXPECT_EQ(box->text(), "9") << "\"" << refused << "\" from the context menu is refused whole, not cut to fit";
    }
    box->end(false);
    QTest::keyClicks(box, "x");
    EXPECT_EQ(box->text(), "9");
    // The eight are three texts pasted with Ctrl+V, one with Shift+Insert, three from the context
    // menu and the typed x. A refusal that beeped twice, or not at all, would show here.
    EXPECT_EQ(host_.beeps, beeps + 8) << "each refusal beeps";
    clipboard->setText(" 8\r\n");
    ctrl(box, Qt::Key_A);
    menuPaste(box);
    EXPECT_EQ(box->text(), "8") << "the context menu takes a number as Ctrl+V does";
  }
}

TEST_F(TaskEditor, RevisionReadOnlyViewAndRefusedValues) {
  const std::int32_t id = AddTask("kept.sh", "kept", Day(2031, 4, 1, 10, 0));
  auto& engine = engine::TheEngine();
  // Revision and view work on CurrentGridItem and not on a task handed to the editor, so it must
  // be set before either is opened.
  engine.CurrentGridItem = engine.Schedules().GetScheduleRef(id);
  {
    engine.CurrentGridItem->setEdit(true);  // as the Edit command opens it
    fmTask& e = Open(1, 7, 7);
    EXPECT_EQ(e.windowTitle().toStdString(), Msg(413));
    EXPECT_TRUE(e.txt[20]->isReadOnly());
    EXPECT_FALSE(e.opt[6]->isEnabled()) << "the place of a stored task stays";
    EXPECT_FALSE(e.OrigTimeTable) << "a local task keeps no copy of its time table";
    e.ssTab->setCurrentIndex(1);
    e.txt[22]->setText("11");
    // The hour typed goes straight into the task object the engine holds, 10:00 becoming 11:00
    // before OK is pressed. Cancel therefore has to put the old time back and cannot simply close
    // the window.
    EXPECT_DOUBLE_EQ(engine.CurrentGridItem->RunAtTime(), Day(2031, 4, 1, 11, 0));
    // Cancel gives the stored time table back.
    QTest::mouseClick(e.cmd[1], Qt::LeftButton);
    EXPECT_DOUBLE_EQ(engine.CurrentGridItem->RunAtTime(), Day(2031, 4, 1, 10, 0));
    engine.CurrentGridItem->setEdit(false);
  }
  {
    fmTask& e = Open(2, 7, 7);
    EXPECT_EQ(e.windowTitle().toStdString(), Msg(449));
    // The editor is never shown in this test, so isVisible would be false for every control.
    // isVisibleTo asks whether the button would appear if the window did.
    EXPECT_FALSE(e.cmd[0]->isVisibleTo(&e));
    EXPECT_TRUE(e.txt[21]->isReadOnly());
    EXPECT_EQ(e.txt[21]->text(), "kept");
    EXPECT_FALSE(e.cmd[3]->isEnabled());
  }
  // A value the task refuses is told, and nothing is stored.
  fmTask& e = Open(0, 3, 7);
  e.txt[20]->setText(QString::fromStdString(Make("b.sh")));
  e.ssTab->setCurrentIndex(3);
  // The box's own limit is raised so that all 300 characters get through to the task, whose
  // refusal is the thing tested. With a shorter limit the box would cut the text first.
  e.txt[3]->setMaxLength(400);
  e.txt[3]->setText(QString(300, 'u'));
  SetDate(*e.ssDteCmb[4], Day(2031, 3, 20));
  const std::size_t boxes = host_.shown.size();
  // File and date are valid, so the long text is the one reason left to refuse. A refused OK must
  // show a single box, leave the count at the one task stored earlier and end with the busy flag
  // at 0.
  e.CmdClick(0);
  EXPECT_NE(e.result(), QDialog::Accepted);
  ASSERT_FALSE(e.Refused().empty());
  EXPECT_EQ(host_.shown.size(), boxes + 1);
  EXPECT_EQ(engine.Schedules().Count(), 1) << "nothing added";
  EXPECT_EQ(modMain::BusyFlag, 0);
}

TEST_F(TaskEditor, AReportWhoseReportWriterIsMissingIsRefusedNamingItAndWhatToDo) {
  // As after a fresh kxsetup: no report writer named for ".rpt" files; then one named that is not
  // registered. A recurring task on an existing report is inserted and OK is pressed.
  const std::string report = Make("sales.rpt");
  const std::string remedy = Global::FormatMessage(4012, {automation::Variant("rpt"), automation::Variant("rpt")});
  const struct {
    const char* picture;
    std::optional<std::string> named;
    std::string description;
  } cases[] = {
      {"editor-no-report-writer", std::nullopt,
       "No report writer for \".rpt\" files is registered on this computer. " + remedy},
      {"editor-report-writer-not-registered", "Ravelwick.Application",
       "The report writer for \".rpt\" files (class \"Ravelwick.Application\") is not registered on this computer. " +
           remedy},
  };
  // A host with real message boxes, needed because host_ only records what it is asked to show and
  // gives nothing to take a picture of. It is a local object, so it must not stay installed when
  // the test ends.
  dialogs::QtDialogsHost qt;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    // No name means that the value is taken out of the registry altogether, while a name that is
    // given is written there although no such class is registered. The two states have different
    // descriptions but share the same advice.
    if (c.named) {
      SetSchedulerValue("Associated Server", "rpt", *c.named);
    } else {
      registry::HKEY key = nullptr;
      ASSERT_EQ(registry::RegOpenKeyEx(registry::HKEY_LOCAL_MACHINE,
                                       "SOFTWARE\\Talvex\\KX Reports\\Scheduler\\Associated Server", &key),
                registry::ERROR_SUCCESS);
      registry::RegDeleteValue(key, "rpt");
      registry::RegCloseKey(key);
    }
    clsEnv::Release();  // the settings read afresh, as a new start reads them
    fmTask& e = Open(0, 3, 8);
    e.txt[20]->setText(QString::fromStdString(report));
    e.show();
    QString shown;
    bool saved = false;
    // Set up before the click, because the click does not return until the box has been answered.
    // The text and the picture can be taken only from inside this callback.
    const dialogs::testing::BoxWatch watch([&](QMessageBox& box) {
      shown = box.text();
      saved = box.grab().save(QString::fromStdString(Picture(c.picture)));
    });
    dialogs::Install(&qt);
    QTest::mouseClick(e.cmd[0], Qt::LeftButton);
    dialogs::Install(&host_);
    EXPECT_TRUE(saved);
    EXPECT_EQ(shown.toStdString(), "Error Number: 429\n\nError Description: " + c.description);
    EXPECT_TRUE(e.isVisible()) << "the editor stays open with what was typed";
    EXPECT_NE(e.result(), QDialog::Accepted);
    EXPECT_EQ(engine::TheEngine().Schedules().Count(), 0);
    EXPECT_EQ(modMain::BusyFlag, 0);
    // Ended here so that no editor is alive when the next turn changes the registry value and
    // releases the settings.
    editor_.reset();
  }
}

TEST_F(TaskEditor, OkLeavesABusyFlagItDidNotTake) {
  fmTask& e = Open(0, 3, 7);
  // A script and not a report: while the flag is set, ValidateTask refuses a report with Msg(418),
  // and OK would never reach the storing. OK may clear the flag only if it took the flag itself,
  // or a client in the middle of its work would lose its hold.
  e.txt[20]->setText(QString::fromStdString(Make("c.sh")));
  SetDate(*e.ssDteCmb[4], Day(2031, 3, 20));
  modMain::BusyFlag = -1;  // a client holds it
  e.CmdClick(0);
  EXPECT_EQ(e.result(), QDialog::Accepted) << LastBox();
  EXPECT_EQ(modMain::BusyFlag, -1) << "the holder's flag stays set";
  modMain::BusyFlag = 0;
}

TEST_F(TaskEditor, TheEndDateIsPickedFromTomorrowAndKeepsItsDateUntilThen) {
  fmTask& e = Open(0, 3, 8);
  e.txt[20]->setText(QString::fromStdString(Make("d.sh")));
  e.show();
  e.ssTab->setCurrentIndex(1);
  SetDate(*e.ssDteCmb[6], Day(2031, 3, 20));
  // Ticked after the start date is set, because the tick fills in the end date as the start plus
  // one day: 20 March gives the 21st.
  e.chk[0]->setChecked(true);
  QApplication::processEvents();
  ASSERT_TRUE(e.ssDteCmb[5]->isVisible());
  EXPECT_DOUBLE_EQ(DateOf(*e.ssDteCmb[5]), Day(2031, 3, 21)) << "a day after the start";
  EXPECT_EQ(e.focusWidget(), e.ssDteCmb[5]);
  // An end date before tomorrow (typed, or kept from an older task) stays until the user picks one; the
  // calendar offers only days from tomorrow on.
  SetDate(*e.ssDteCmb[5], Day(2031, 3, 10));
  auto openCalendar = [](QDateEdit* box) {
    // Four pixels in from the right edge is on the drop-down arrow. A click further left would
    // land in the date's text and open no calendar.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 4, box->height() / 2));
    QApplication::processEvents();
    return box->calendarWidget();
  };
  QCalendarWidget* calendar = openCalendar(e.ssDteCmb[5]);
  ASSERT_TRUE(calendar->isVisible()) << "the click opens the calendar";
  // The limit is expected on the calendar, with the box still at 10 March. A minimum set on the
  // QDateEdit itself would make Qt move its date up to the 13th, and an older task's end date
  // would change merely by being looked at.
  EXPECT_EQ(calendar->minimumDate(), QDate(2031, 3, 13));
  EXPECT_DOUBLE_EQ(DateOf(*e.ssDteCmb[5]), Day(2031, 3, 10));
  calendar->window()->hide();
  // The start date's calendar keeps the range its fill gave it.
  QCalendarWidget* start = openCalendar(e.ssDteCmb[6]);
  ASSERT_TRUE(start->isVisible());
  EXPECT_LT(start->minimumDate(), QDate(2031, 3, 13));
  start->window()->hide();
  e.chk[0]->setChecked(false);
  EXPECT_FALSE(e.ssDteCmb[5]->isVisible());
  e.hide();
}

TEST_F(TaskEditor, KindFrameSitsUnderThePlaceFrameWhateverItsHeight) {
  const std::string report = Make("sales.rpt");
  struct Case {
    const char* name;
    std::int16_t deriv, typ;
    bool overwriteRow;  // the place frame holds the overwrite box's row (the tall frame)
  };
  const Case cases[] = {{"inserted, run once", 3, 7, false},
                        {"inserted, recurring", 3, 8, true},
                        {"a named report, run once", 4, 7, true},
                        {"a named report, recurring", 4, 8, true}};
  std::map<bool, int> heights;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fmTask& e = Open(0, c.deriv, c.typ, c.deriv == 4 ? report : "");
    e.opt[c.typ]->setChecked(true);  // a named report opens run once
    e.show();
    QApplication::processEvents();
    EXPECT_EQ(e.chkMultipleSet->isVisible(), c.overwriteRow);
    const int height = e.frm[7]->height();
    // The first case of each frame form records its height and later ones must equal it, so the
    // height depends on the overwrite row and not on how the editor was opened. The comparison
    // after the loop needs both forms to have occurred.
    if (heights.count(c.overwriteRow)) {
      EXPECT_EQ(heights[c.overwriteRow], height);
    }
    heights[c.overwriteRow] = height;
    if (c.deriv == 4) {
      ASSERT_TRUE(e.frmSchdl->isVisible());
      EXPECT_GT(e.frmSchdl->y(), e.frm[7]->geometry().bottom()) << "no overlap";
      EXPECT_LT(e.frmSchdl->y() - e.frm[7]->geometry().bottom(), 20) << "right under it";
    }
    if (c.deriv == 4 && c.typ == 7) {
      EXPECT_TRUE(e.grab().save(QString::fromStdString(Picture("editor-named-run-once"))));
    }
    if (c.deriv == 3 && c.typ == 7) {
      EXPECT_TRUE(e.grab().save(QString::fromStdString(Picture("editor-inserted-run-once"))));
    }
    e.hide();
  }
  EXPECT_GT(heights[true], heights[false]) << "the overwrite row makes the place frame taller";
}

// A pump whose next step raises the error given (as a queued event's failure reaches the handler).
class FailingPump : public dialogs::ScriptedHost {
 public:
  std::optional<automation::AutomationError> next;
  void PumpMessages() override {
    ScriptedHost::PumpMessages();
    if (!next) return;
    // Copied and cleared before the throw, so the error comes once and the next pump runs
    // normally. While next is empty this host behaves as ScriptedHost does.
    const automation::AutomationError e = *next;
    next.reset();
    throw e;
  }
};

TEST_F(TaskEditor, OptionErrorsNamedFromTheirSourcesBaseArePassedOverOthersShown) {
  constexpr std::int32_t kBase = automation::kObjectErrorBase;
  // The rows fit one rule: the number at the end of the source is a base, and the error is passed
  // over when it equals kBase + base + 42. Gateway 100 gives 142 and Batch2000 gives 2042. 143
  // misses by one, a plain 42 lacks kBase, and fmTask or an empty source has no base to add.
  const struct {
    std::int32_t number;
    const char* source;
    bool passed;
  } rules[] = {{kBase + 142, "Gateway 100", true}, {kBase + 2042, "Batch2000", true},
               {kBase + 42, "fmTask", false},      {kBase + 143, "Gateway 100", false},
               {42, "Gateway 0", false},           {kBase + 42, "", false}};
  for (const auto& r : rules)
    EXPECT_EQ(PassedOverByOptions(automation::AutomationError(r.number, r.source, "d")), r.passed)
        << r.source << " " << r.number - kBase;

  FailingPump pump;
  dialogs::Install(&pump);
  // Puts host_ back even when a failed ASSERT ends the test early. It is declared after pump and
  // so destroyed before it, which means the installed host is never a dead object.
  struct Back {
    dialogs::Host* h;
    ~Back() { dialogs::Install(h); }
  } back{&host_};
  // Passed over: the failing step is left out, and the recurring panel and its preview still come.
  fmTask& e = Open(0, 3, 7);
  e.txt[20]->setText(QString::fromStdString(Make("e.sh")));
  // Filled only now, just before the option is set, so the error is raised in the pump made by
  // that option's handler and not while the editor loads or takes its file name.
  pump.next.emplace(kBase + 142, "Gateway 100", "the gateway's own refusal");
  e.opt[8]->setChecked(true);
  EXPECT_TRUE(pump.shown.empty());
  auto* stack = static_cast<QStackedLayout*>(e.picCntnr[1]->layout());
  EXPECT_EQ(stack->currentWidget(), e.pic[0]);
  EXPECT_TRUE(e.chkMultipleSet->isVisibleTo(&e));
  EXPECT_NE(e.CurrSchedule->NextExecTime(), 0);
  // Shown: a box with the error's text and the program's title, and the handler ends there.
  fmTask& f = Open(0, 3, 7);
  f.txt[20]->setText(QString::fromStdString(Make("f.sh")));
  pump.next.emplace(kBase + 42, "fmTask", "something else went wrong");
  f.opt[8]->setChecked(true);
  ASSERT_EQ(pump.shown.size(), 1u);
  EXPECT_EQ(pump.shown[0].text, "something else went wrong");
  EXPECT_EQ(pump.shown[0].title, Msg(3627));
  // pic[1] is the panel a run-once editor starts with, and pic[0] the recurring one seen above.
  // Finding pic[1] still in front proves that the handler stopped at the error before it changed
  // the panel.
  EXPECT_EQ(static_cast<QStackedLayout*>(f.picCntnr[1]->layout())->currentWidget(), f.pic[1]);
}

TEST_F(TaskEditor, TheTimetablesFieldsStayTogetherAtAnySize) {
  fmTask& e = Open(0, 4, 8, Make("sales.rpt"));
  e.txt[21]->setText("Sales by region");
  e.show();
  e.ssTab->setCurrentIndex(1);
  struct Field {
    const char* panel;
    int option;               // the kind or frequency that shows it: 7 run once, else opt(n)
    QLabel* label;            // the label before the field
    std::vector<int> boxes;   // its boxes, left to right
    int spin;
  } fields[] = {
      {"once", 7, e.lbl[3], {22, 23}, 2},       {"daily", 0, e.Label2[4], {5}, 5}, {"weekly", 1, e.Label2[8], {8}, 7},
      {"monthly", 2, e.Label2[1], {0}, 4},      {"hourly", 9, e.Label2[6], {9}, 6},
  };
  // The arrows and their box are compared by geometry as it stands, which is right only while both
  // have the same parent. The label and the first box may have different parents, so both are
  // mapped into the editor first. Where two boxes share one spin button, as hour and minute do, it
  // belongs beside the last.
  const auto together = [&](const Field& f, const std::string& when) {
    SCOPED_TRACE(std::string(f.panel) + " " + when);
    QWidget* last = e.txt[f.boxes.back()];
    const QRect spin = e.spinBtn[f.spin]->geometry(), box = last->geometry();
    EXPECT_TRUE(e.spinBtn[f.spin]->isVisible());
    EXPECT_GE(spin.width(), 12) << "the arrows keep their width";
    EXPECT_LE(spin.left() - box.right(), 6) << "the arrows stand beside their box";
    for (int b : f.boxes) {
      QLineEdit* text = e.txt[b];
      EXPECT_GE(text->width(), text->fontMetrics().horizontalAdvance("00") + 8) << "room for two digits";
    }
    const QPoint labelEnd = f.label->mapTo(&e, QPoint(f.label->width(), 0));
    const QPoint fieldStart = e.txt[f.boxes.front()]->mapTo(&e, QPoint(0, 0));
    EXPECT_LE(fieldStart.x() - labelEnd.x(), 16) << "the label stands next to its box";
    EXPECT_GE(fieldStart.x() - labelEnd.x(), 0);
  };
  const QSize first = e.size();
  // A size below the window's minimum is not granted by Qt, so the trace gives the width the
  // editor really has and not the one asked for.
  for (const QSize size : {first, QSize(first.width() + 300, first.height() + 200), QSize(200, 150)}) {
    e.resize(size);
    for (const Field& f : fields) {
      if (f.option == 7) {
        e.opt[7]->setChecked(true);
      } else {
        // The recurring kind must be chosen first: the frequency's panel can be visible only
        // inside the recurring one.
        e.opt[8]->setChecked(true);
        e.opt[f.option]->setChecked(true);
      }
      QApplication::processEvents();
      together(f, std::to_string(e.width()) + " wide");
      if (size == first) {
        EXPECT_TRUE(e.grab().save(QString::fromStdString(Picture(std::string("editor-timetable-") + f.panel))));
      }
    }
  }
  e.hide();
}

TEST_F(TaskEditor, PrintersAreListedOnOneLineAndStoredByTheirOwnNames) {
  // The print system's names (lpstat, here a stand-in found first on the PATH), one holding a line
  // separator and one an escape: the list shows each on its one line, and the task keeps the name chosen.
  fs::create_directories(work_ / "bin");
  // The doubled backslashes leave the octal codes for the shell's printf to turn into bytes: 342
  // 200 250 is the UTF-8 form of the line separator U+2028, and 033 is the escape character.
  std::ofstream(work_ / "bin" / "lpstat") << "#!/bin/sh\n"
                                           << "printf 'system default destination: Office\\nOffice\\n"
                                              "North\\342\\200\\250Wing\\nEsc\\033[1mape\\n'\n";
  // Without the execute permission the search along PATH would pass this file over and find the
  // computer's own lpstat, if it has one.
  fs::permissions(work_ / "bin" / "lpstat", fs::perms::owner_all);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  ::setenv("PATH", ((work_ / "bin").string() + ":" + path).c_str(), 1);
  // Restores PATH on every way out, including a failed ASSERT. The value is kept as a string of
  // its own, because the pointer from getenv need not survive the setenv above.
  struct Back {
    std::string path;
    ~Back() { ::setenv("PATH", path.c_str(), 1); }
  } back{path};
  fmTask& e = Open(0, 4, 7, Make("sales.rpt"));
  e.ssTab->setCurrentIndex(2);
  e.chk[8]->setChecked(true);
  QComboBox* printers = e.cmb[1];
  // The script prints four lines, but the first only names the default printer, so Office must not
  // be listed twice.
  ASSERT_EQ(printers->count(), 3);
  EXPECT_EQ(printers->itemText(0).toStdString(), "Office");
  EXPECT_EQ(printers->itemText(1).toStdString(), "North Wing");
  EXPECT_EQ(printers->itemText(2).toStdString(), "Esc [1mape");
  // The shown text and the stored name differ here: the list has "North Wing" with an ordinary
  // space, while the task must get the three bytes of the separator. A name taken from the item's
  // text would match no printer.
  printers->setCurrentIndex(1);
  ASSERT_EQ(e.CopyToCurrSchedule(), 1) << LastBox();
  EXPECT_TRUE(e.Refused().empty());
  EXPECT_EQ(e.CurrSchedule->RsltsPrtrName(), "North\xE2\x80\xA8Wing");
  printers->setCurrentIndex(2);
  ASSERT_EQ(e.CopyToCurrSchedule(), 1) << LastBox();
  EXPECT_TRUE(e.Refused().empty());
  EXPECT_EQ(e.CurrSchedule->RsltsPrtrName(), "Esc\x1b[1mape");
}

TEST_F(TaskEditor, PicturesOfTheTabs) {
  fmTask& e = Open(0, 4, 8, Make("sales.rpt"));
  e.txt[21]->setText("Sales by region");
  e.opt[8]->setChecked(true);
  e.opt[1]->setChecked(true);
  e.show();
  const char* names[] = {"identification", "timetable", "results", "security", "publish"};
  for (int t = 0; t < 5; ++t) {
    // Tabs that do not apply to this task may be hidden or disabled, and both are lifted so that
    // each of the five can be made current for its picture.
    e.ssTab->setTabVisible(t, true);
    e.ssTab->setTabEnabled(t, true);
    e.ssTab->setCurrentIndex(t);
    if (t == 2) e.chk[9]->setChecked(true);
    if (t == 4) e.Check2[3]->setChecked(true);
    // Lets the tab change and the ticked boxes be laid out before the grab.
    QApplication::processEvents();
    EXPECT_TRUE(e.grab().save(QString::fromStdString(Picture(std::string("editor-") + names[t]))));
  }
  e.hide();
}

}  // namespace
