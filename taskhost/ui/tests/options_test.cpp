// The Options dialog on the offscreen platform: what OK writes is read back by a new start, the number
// boxes keep their ranges while typing and when they lose the focus, OK with an empty time box or with
// cancelled-job purging off still saves, and a picture of each tab.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include "engine/Clock.h"
#include "foundation/Options.h"
#include "foundation/modDb.h"
#include "ui/Controls.h"
#include "ui/fmOptions.h"
#include "ui_fixture.h"

using namespace taskhost;
using namespace taskhost::ui;

namespace {

class OptionsDialog : public uifixture::Scheduler {
 protected:
  void SetUp() override {
    uifixture::App();
    Scheduler::SetUp();
  }
  // The options as a new start reads them from the local database.
  clsOptions& Reloaded() {
    clsOptions::Release();
    modDb::LoadDb();
    return clsOptions::Instance();
  }
};

TEST_F(OptionsDialog, OkWritesWhatTheDialogShowsAndANewStartReadsIt) {
  fmOptions dialog;
  dialog.Load();
  dialog.chk[0]->setChecked(true);
  dialog.opt[7]->setChecked(true);
  dialog.txt[4]->setText("07");
  dialog.txt[5]->setText("45");
  dialog.txt[1]->setText("360");
  dialog.txt[0]->setText("12");
  dialog.opt[0]->setChecked(true);  // purging completed jobs off: the count stays and is written
  const std::string kept = dialog.txt[2]->text().toStdString();
  EXPECT_FALSE(dialog.txt[2]->isEnabled());
  dialog.txt[6]->setText("ops@example.org");
  dialog.chk[5]->setChecked(true);
  const double since = dialog.IgnoredSinceDate();
  EXPECT_NE(since, 0);
  EXPECT_FALSE(dialog.lbl[0]->text().isEmpty());
  QTest::mouseClick(dialog.cmd[0], Qt::LeftButton);

  clsOptions& o = Reloaded();
  EXPECT_EQ(o.WarnPriorToDelete(), -1);
  EXPECT_EQ(o.ExecuteAt(), 7);
  EXPECT_EQ(o.RunAtHour(), 7);
  EXPECT_EQ(o.RunAtMin(), 45);
  EXPECT_EQ(o.PollingFrequency(), 360);
  EXPECT_EQ(o.StartWithin(), 12);
  EXPECT_EQ(o.PurgeCompleted(), 0);
  EXPECT_EQ(std::to_string(o.PurgeCompletedAfter()), kept);
  EXPECT_EQ(o.UserEmail(), "ops@example.org");
  EXPECT_EQ(o.IgnoreServerTasks(), -1);
  EXPECT_DOUBLE_EQ(o.IgnoredSince(), since);

  // Shown again: the controls come from the stored options; Immediately keeps the stored hour.
  dialog.Load();
  EXPECT_EQ(dialog.txt[4]->text(), "07");
  EXPECT_TRUE(dialog.opt[0]->isChecked());
  EXPECT_TRUE(dialog.chk[5]->isChecked());
  dialog.opt[2]->setChecked(true);
  EXPECT_FALSE(dialog.txt[4]->isEnabled());
  dialog.txt[4]->setText("11");
  dialog.SaveSettings();
  EXPECT_EQ(Reloaded().RunAtHour(), 7);
  EXPECT_EQ(clsOptions::Instance().ExecuteAt(), 2);
}

TEST_F(OptionsDialog, RangesAndDefaultsOfTheNumberBoxes) {
  fmOptions dialog;
  dialog.Load();
  struct Typed {
    int box;
    const char* text;
    const char* shown;  // after the change rule
  };
  dialog.txt[1]->setText("5");
  dialog.txt[0]->setText("8");
  const Typed typed[] = {{1, "0", "5"}, {1, "361", "5"}, {1, "360", "360"}, {0, "25", "8"}, {0, "", "8"},
                         {4, "24", "02"}, {5, "60", "00"}, {5, "", ""}};
  dialog.txt[4]->setText("02");
  dialog.txt[5]->setText("00");
  for (const Typed& t : typed) {
    SCOPED_TRACE(std::to_string(t.box) + " " + t.text);
    dialog.txt[t.box]->setText(t.text);
    EXPECT_EQ(dialog.txt[t.box]->text().toStdString(), t.shown);
  }
  // An empty time box becomes its default when the focus leaves it; a number is written in its format.
  dialog.TxtLostFocus(5);
  EXPECT_EQ(dialog.txt[5]->text(), "00");
  dialog.txt[4]->setText("");
  dialog.TxtLostFocus(4);
  EXPECT_EQ(dialog.txt[4]->text(), "02");
  dialog.txt[1]->setText("7");
  dialog.TxtLostFocus(1);
  EXPECT_EQ(dialog.txt[1]->text(), "7");
  // Only digits are typed into a number box.
  dialog.tabOpt->setCurrentIndex(2);
  dialog.txt[1]->setText("");
  EXPECT_EQ(dialog.txt[1]->text(), "7") << "a box with a minimum of 1 is never empty";
  dialog.txt[1]->selectAll();
  QTest::keyClicks(dialog.txt[1], "1a2");
  EXPECT_EQ(dialog.txt[1]->text(), "12");
  // The spin button steps the time box that had the focus last, round its ends.
  dialog.txtNewTaskAtFocus = 0;
  dialog.txt[4]->setText("23");
  dialog.Spin(+1);
  EXPECT_EQ(dialog.txt[4]->text(), "00");
  dialog.txtNewTaskAtFocus = 5;
  dialog.txt[5]->setText("00");
  dialog.Spin(-1);
  EXPECT_EQ(dialog.txt[5]->text(), "59");
  // The notification-area box shows once the Mode tab was chosen.
  EXPECT_FALSE(dialog.frm[9]->isVisibleTo(&dialog));
  dialog.tabOpt->setCurrentIndex(5);
  EXPECT_TRUE(dialog.frm[9]->isVisibleTo(&dialog));
}

TEST_F(OptionsDialog, OkWithAnEmptyTimeBoxOrCancelledPurgingOffStillSaves) {
  clsOptions& o = clsOptions::Instance();
  o.SetPurgeCancelled(0);
  o.SetPurgeCancelledAfter(45);
  o.Save();
  fmOptions dialog;
  dialog.Load();
  dialog.opt[7]->setChecked(true);
  dialog.txt[4]->setText("");  // Enter pressed with the hour box emptied
  dialog.txt[7]->setText("night runs");
  dialog.SaveSettings();
  clsOptions& r = Reloaded();
  EXPECT_EQ(r.RunAtHour(), 2) << "the empty hour counts as its default";
  EXPECT_EQ(r.UserDescription(), "night runs") << "the options were saved";
  EXPECT_EQ(r.PurgeCancelled(), 0);
  EXPECT_EQ(r.PurgeCancelledAfter(), 45) << "the hidden frame writes back the stored count";
}

TEST_F(OptionsDialog, PicturesOfTheTabs) {
  fmOptions dialog;
  dialog.Load();
  dialog.show();
  for (int t = 0; t < 7; ++t) {
    dialog.tabOpt->setCurrentIndex(t);
    QApplication::processEvents();
    EXPECT_TRUE(dialog.grab().save(QString::fromStdString(Picture("options-" + std::to_string(t)))));
  }
  dialog.hide();
}

}  // namespace
