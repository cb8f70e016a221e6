// Requests handed to the running scheduler, with its main window up on the offscreen platform: a report
// file opens the editor on a new task for it, a second request while the editor is open is refused with
// its message, the report writer's active report opens the editor for that report (unless the scheduler
// is busy), and a request that cannot be carried out tells its caller why.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <cstdlib>
#include <fstream>

#include "automation/creation.h"
#include "engine/Clock.h"
#include "engine/FoundationServices.h"
#include "engine/clsSchedules.h"
#include "error_of.h"
#include "foundation/Env.h"
#include "foundation/Notifier.h"
#include "foundation/Options.h"
#include "foundation/modMain.h"
#include "ui/Controls.h"
#include "ui/TaskList.h"
#include "ui/fmTask.h"
#include "ui/fmTsksTopWindow.h"
#include "ui_fixture.h"

using namespace taskhost;
using namespace taskhost::ui;
using automation::testing::ErrorOf;

namespace {

constexpr std::int32_t kBase = automation::kObjectErrorBase;

class Requests : public uifixture::Scheduler {
 protected:
  void SetUp() override {
    uifixture::App();
    Scheduler::SetUp();
    SetSchedulerValue("Associated Server", "rpt", "TestWriter.Application");
    SetSchedulerValue("Associated Server", "rpx", "TestWriter.Application");
    automation::RegisterServerLibrary(REPORTWRITER_DOUBLE);
    clsEnv::Release();
    window_ = uifixture::StartWindow();
    report_ = (work_ / "sales.rpt").string();
    std::ofstream(report_) << "select 1";
  }
  void TearDown() override {
    ::unsetenv("REPORTWRITER_DOUBLE_ACTIVE_REPORT");
    window_.reset();
    Scheduler::TearDown();
  }
  std::unique_ptr<fmTsksTopWindow> window_;
  std::string report_;
};

TEST_F(Requests, AFileOpensTheEditorAndASecondRequestIsRefused) {
  std::string seen, title;
  std::int16_t deriv = 0;
  std::int32_t second = 0;
  window_->OnEditorShown = [&](fmTask& editor) {
    seen = editor.txt[20]->text().toStdString();
    title = editor.windowTitle().toStdString();
    deriv = editor.JobNameDeriv;
    // Meanwhile another program sends its request.
    second = ErrorOf([] { ServiceRequest().GoCommand("2311 /elsewhere/other.rpt"); });
    editor.CmdClick(1);
  };
  ServiceRequest request;
  request.Deferred = true;  // as a client's request comes
  std::string text = "  2311 " + report_ + "  ";
  request.GoCommand(text);
  EXPECT_EQ(text, "2311 " + report_) << "the caller's text is trimmed";
  EXPECT_TRUE(TaskEditorShowing) << "the editor counts as open once the request is taken";
  EXPECT_EQ(ErrorOf([] { ServiceRequest().GoCommand(""); }), kBase + 3202);
  QApplication::processEvents();  // the editor opens, is looked at and cancelled
  EXPECT_EQ(seen, report_);
  EXPECT_EQ(title, Msg(412));
  EXPECT_EQ(deriv, 4);
  EXPECT_EQ(second, kBase + 3202);
  EXPECT_FALSE(TaskEditorShowing);
  EXPECT_EQ(window_->CurrentTab(), 1) << "the scheduled tasks are shown after the editor";
  EXPECT_TRUE(OwnControlsEnabled(window_.get()));
}

TEST_F(Requests, ARequestRefusedWhileATaskIsOpenNamesTheEditorOrTheDetails) {
  AddTask("figures.sh", "figures", engine::addDays(engine::Clock::now(), 1));
  clsNotifier::Instance().Notify(2, automation::Variant(std::string()));
  window_->UpdateGrids();
  window_->Tabs()->setCurrentIndex(1);
  window_->SelectRows(1, {1});
  QApplication::processEvents();
  for (const bool edit : {true, false}) {
    SCOPED_TRACE(edit ? "Edit" : "Show Details");
    automation::testing::Raised refused;
    window_->OnEditorShown = [&](fmTask& editor) {
      refused = automation::testing::Raise([] { ServiceRequest().GoCommand("2311 /elsewhere/other.rpt"); });
      editor.reject();
    };
    window_->Logic().EditOrShow(edit);
    EXPECT_EQ(refused.number, kBase + 3202);
    EXPECT_EQ(refused.description, Msg(edit ? 3202 : 3205));
    EXPECT_FALSE(TaskEditorShowing || TaskDetailsShowing);
  }
}

TEST_F(Requests, TheEditorStaysTheUsersAfterARefusedRequestUntilOkOrCancel) {
  const std::string script = (work_ / "figures.sh").string();
  std::ofstream(script) << "#!/bin/sh\n";
  struct Ending {
    const char* name;
    bool ok;
  };
  for (const Ending ending : {Ending{"Cancel by Escape", false}, Ending{"OK clicked", true}}) {
    const std::int32_t before = engine::TheEngine().Schedules().Count();
    std::int32_t refused = 0;
    bool usable = false;
    window_->OnEditorShown = [&](fmTask& editor) {
      // Another program sends its request while the user works in the editor.
      refused = ErrorOf([] { ServiceRequest().GoCommand("2311 /elsewhere/other.rpt"); });
      usable = editor.isEnabled() && editor.txt[21]->isEnabled() && QApplication::activeModalWidget() == &editor;
      // The user goes on typing, then ends the editor with a key or a click.
      QTest::keyClicks(editor.txt[21], "typed after the refusal");
      editor.ssTab->setCurrentIndex(1);
      SetDate(*editor.ssDteCmb[4], engine::addDays(engine::Clock::now(), 2));
      if (ending.ok)
        QTest::mouseClick(editor.cmd[0], Qt::LeftButton);
      else
        QTest::keyClick(editor.txt[21], Qt::Key_Escape);
    };
    ServiceRequest request;
    request.Deferred = true;
    std::string text = "2311 " + script;
    request.GoCommand(text);
    QApplication::processEvents();
    EXPECT_EQ(refused, kBase + 3202) << ending.name;
    EXPECT_TRUE(usable) << ending.name << ": the refusal left the editor usable";
    EXPECT_FALSE(TaskEditorShowing) << ending.name;
    EXPECT_TRUE(OwnControlsEnabled(window_.get())) << ending.name;
    auto& tasks = engine::TheEngine().Schedules();
    ASSERT_EQ(tasks.Count(), before + (ending.ok ? 1 : 0)) << ending.name << ": " << (host_.shown.empty() ? "" : host_.shown.back().text);
    if (ending.ok) {
      EXPECT_EQ(tasks.Item(automation::Variant(tasks.Count()))->Desc(), "typed after the refusal");
    }
  }
}

TEST_F(Requests, TheReportWritersActiveReport) {
  // No report open: the caller learns it, and the scheduler's busy flag is free again.
  const auto none = automation::testing::Raise([] { ServiceRequest().GoCommand("2311"); });
  EXPECT_EQ(none.description.find(Msg(3204)) != std::string::npos, true) << none.description;
  EXPECT_EQ(modMain::BusyFlag, 0);

  ::setenv("REPORTWRITER_DOUBLE_ACTIVE_REPORT", report_.c_str(), 1);
  clsOptions::Instance().SetIgnoreServerTasks(-1);
  std::string seen;
  bool serverChoice = true;
  window_->OnEditorShown = [&](fmTask& editor) {
    seen = editor.txt[20]->text().toStdString();
    serverChoice = editor.opt[6]->isEnabled();
    editor.CmdClick(1);
  };
  // "2323" names an object; the one asked is still the configured report writer.
  ServiceRequest().GoCommand("2323 SomeOther.Object");
  EXPECT_EQ(seen, report_);
  EXPECT_FALSE(serverChoice) << "local tasks only: the request server is not offered";
  EXPECT_FALSE(engine::TheEngine().CurrentBatchDescription) << "let go once the editor closed";

  // Busy: a message, nothing else.
  modMain::BusyFlag = -1;
  seen.clear();
  const std::size_t boxes = host_.shown.size();
  ServiceRequest().GoCommand("2311");
  ASSERT_EQ(host_.shown.size(), boxes + 1);
  EXPECT_EQ(host_.shown.back().text, Msg(3201));
  EXPECT_TRUE(seen.empty());
  modMain::BusyFlag = 0;
}

}  // namespace
