// The scheduler installation of the window tests.
#include "ui_fixture.h"

#include <QApplication>

#include <cstdlib>
#include <fstream>

#include <unistd.h>

#include "engine/FoundationServices.h"
#include "engine/clsCmpltdJob.h"
#include "engine/clsCmpltdJobs.h"
#include "engine/clsSchedule.h"
#include "engine/clsSchedules.h"
#include "foundation/Env.h"
#include "foundation/Notifier.h"
#include "foundation/modDb.h"
#include "foundation/modMain.h"
#include "profile/profile.h"
#include "ui/TaskList.h"
#include "ui/fmTsksTopWindow.h"

namespace uifixture {

using namespace taskhost;
namespace fs = std::filesystem;

void Scheduler::SetUp() {
  Installation::SetUp();
  engine::InstallEngine();
  ASSERT_TRUE(modDb::OpenDb());
  modMain::InitRunState();
  modDb::LoadDb();
}

void Scheduler::TearDown() {
  auto& e = engine::TheEngine();
  e.ReleaseSchedules();
  e.ReleaseCompletedJobs();
  e.CurrentGridItem.reset();
  e.CurrentGridJob.reset();
  ui::fmErrs::CmpltdJobErrLines.clear();
  Installation::TearDown();
}

std::int32_t Scheduler::AddTask(const std::string& file, const std::string& description, engine::DaySerial at,
                                const std::string& body) {
  const fs::path path = work_ / file;
  std::ofstream(path) << "#!/bin/sh\n" << body;
  fs::permissions(path, fs::perms::owner_all);
  auto task = engine::TheEngine().Schedules().Create();
  task->setName(path.string());
  task->setDesc(description);
  task->setRunAtTime(at);
  EXPECT_TRUE(task->Add());
  return task->Id();
}

void Scheduler::AddJob(const std::string& name, const std::string& description, std::int16_t execon,
                       engine::DaySerial start, bool withErrors, const std::string& errLines, std::int32_t taskId) {
  auto& e = engine::TheEngine();
  auto job = std::make_shared<engine::clsCmpltdJob>(e);
  job->Id = taskId;
  job->setName(name);
  job->Desc = description;
  job->Execon = execon;
  job->StartTime = start;
  job->WithErrs = withErrors ? -1 : 0;
  job->ErrLines = errLines;
  if (execon == 6) {
    // What a finished server job brings: its result table and job number.
    job->TableName = "KX_RESULT_" + std::to_string(++jobs_);
    job->JobId = jobs_;
    job->BatchId = 7000;
    job->Columnmapping = job->AltType = job->AltConnection = " ";
  }
  job->AddToDb();
  e.CompletedJobs().Add(*job);
}

std::unique_ptr<ui::fmTsksTopWindow> StartWindow() {
  auto window = std::make_unique<ui::fmTsksTopWindow>(engine::TheEngine());
  ui::InstallMainWindow(window.get());
  modMain::StartUI();
  QApplication::processEvents();
  return window;
}

QApplication& App() {
  // The offscreen platform's screen is a desktop's, 1280 by 1024 at 96 dots per inch, not its default
  // 800 by 800, so that the windows open as a user sees them.
  if (const char* platform = std::getenv("QT_QPA_PLATFORM"); platform && std::string(platform) == "offscreen") {
    fs::create_directories(PICTURE_DIR);
    // Written aside and renamed: the test processes that run at once read it whole.
    const std::string config = std::string(PICTURE_DIR) + "/../offscreen-screen.json";
    const std::string aside = config + "." + std::to_string(::getpid());
    std::ofstream(aside) << R"({"screens": [{"name": "desktop", "x": 0, "y": 0, "width": 1280, "height": 1024,)"
                         << R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    fs::rename(aside, config);
    static std::string value = "offscreen:configfile=" + config;
    ::setenv("QT_QPA_PLATFORM", value.c_str(), 1);
  }
  static int argc = 1;
  static char name[] = "taskhost_ui_tests";
  static char* argv[] = {name, nullptr};
  // Never destroyed: Qt's own objects must not outlive it at the process's end.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

std::string Scheduler::Msg(std::int32_t n) const { return clsEnv::Instance().GetMessage(n); }

std::string Scheduler::Setting(const std::string& key) const {
  return profile::readEntry("Scheduler", key, "", (root_ / "install" / "KX Reports.ini").string());
}

void Scheduler::SetSetting(const std::string& key, const std::string& value) {
  profile::writeEntry("Scheduler", key, value, (root_ / "install" / "KX Reports.ini").string());
  clsEnv::Release();  // read afresh, as a new start reads it
}

std::string Scheduler::Picture(const std::string& name) {
  fs::create_directories(PICTURE_DIR);
  return std::string(PICTURE_DIR) + "/" + name + ".png";
}

}  // namespace uifixture
