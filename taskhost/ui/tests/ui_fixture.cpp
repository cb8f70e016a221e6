// The scheduler installation of the window tests.
#include "ui_fixture.h"

#include <fstream>

#include "engine/FoundationServices.h"
#include "engine/clsSchedule.h"
#include "engine/clsSchedules.h"
#include "foundation/Env.h"
#include "foundation/Notifier.h"
#include "foundation/modDb.h"
#include "foundation/modMain.h"
#include "profile/profile.h"
#include "ui/TaskList.h"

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
  e.CurrentGridItem.reset();
  ui::fmErrs::CmpltdJobErrLines.clear();
  Installation::TearDown();
}

std::int32_t Scheduler::AddTask(const std::string& file, const std::string& description, engine::DaySerial at) {
  const fs::path path = work_ / file;
  std::ofstream(path) << "#!/bin/sh\n";
  auto task = engine::TheEngine().Schedules().Create();
  task->setName(path.string());
  task->setDesc(description);
  task->setRunAtTime(at);
  EXPECT_TRUE(task->Add());
  return task->Id();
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
