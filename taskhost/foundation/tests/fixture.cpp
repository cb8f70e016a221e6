// The throwaway installation of the foundation tests: folders, environment, the configuration
// service registered in its own registry root, and a clean process state before and after each test.
#include "fixture.h"

#include <unistd.h>

#include <fstream>

#include "automation/creation.h"
#include "foundation/Env.h"
#include "foundation/Global.h"
#include "foundation/Notifier.h"
#include "foundation/Options.h"
#include "foundation/modDb.h"
#include "foundation/modMain.h"
#include "registry/registry.h"
#include "requestserver/ServerDatabase.h"
#include "ui/TaskList.h"

namespace fixture {

// The path ends in a backslash because SetSchedulerValue appends the key name directly, so
// "Components" lands under "...\Scheduler\Components".
static const std::string kSched = "SOFTWARE\\Talvex\\KX Reports\\Scheduler\\";

// The environment is set first, because registering the library and writing the settings further
// down must reach this test's own registry root.
void Installation::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  root_ = fs::temp_directory_path() / ("taskhost-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
  // Process ids come round again, so a folder left under the same name is cleared before use.
  fs::remove_all(root_);
  for (auto d : {"registry", "windows", "install", "tmp", "home", "work"}) fs::create_directories(root_ / d);
  work_ = root_ / "work";
  temp_ = root_ / "tmp";
  ::setenv("SUITE_REGISTRY_ROOT", (root_ / "registry").c_str(), 1);
  ::setenv("SUITE_WINDOWS_DIR", (root_ / "windows").c_str(), 1);
  ::setenv("TMPDIR", temp_.c_str(), 1);
  ::setenv("HOME", (root_ / "home").c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");  // the user's data folder lies in that home
#ifdef DBGATE_LIBRARY
  ::setenv("SUITE_DBGATE_LIBRARY", DBGATE_LIBRARY, 1);
#endif
  fs::copy_file(ENVCONFIG_LIBRARY, root_ / "install" / "libenvconfig.so");
  std::ofstream(root_ / "install" / "Rendition.cfg")
      << "[Rendition]\nBase Rendition Company=Talvex\nBase Rendition Name=KX Reports\n";
  // The copy is registered, not the built library, so that Rendition.cfg and the product file lie
  // beside it.
  automation::RegisterServerLibrary((root_ / "install" / "libenvconfig.so").string());
  SetSchedulerValue("Components", "Error Log File", "requests.log");
  SetSchedulerValue("Components", "Messages", "TalvexMsg.Messages");
  SetSchedulerValue("Components", "Send", "TalvexSend.Sender");
  SetSchedulerValue("Components", "Local Database", "schedule.mdb");
  SetSchedulerValue("Job Types", "Ravelwick", "rpt;rpx;");
  SetSchedulerValue("Job Types", "Macro", "mac");
  SetSchedulerValue("Job Types", "Mondrovia", "mdv");
  SetSchedulerValue("Associated Server", "rpt", "Ravelwick.Application");
  // The two report extensions get different servers so that a test can tell which one was picked.
  SetSchedulerValue("Associated Server", "rpx", "Ravelwick.Application.7");
  SetSchedulerValue("Associated Server", "mdv", "Mondrovia.Application");
  WriteProductFile("[Talvex Locations]\nScheduler WorkSpace=" + work_.string() + "\n[Scheduler]\nLocalrvr=TRUE\n");
  ResetProcess();
  dialogs::Install(&host_);
  // Throwing unwinds the code that reported the fatal error up to ExpectFatal, which catches
  // FatalExit; other exceptions pass through it and fail the test.
  taskhost::Global::SetProcessEnd([](int code) { throw FatalExit{code}; });
}

void Installation::TearDown() {
  // The database is closed by the reset before its folders are removed; the dialog host is taken
  // out because host_ dies with the fixture.
  ResetProcess();
  dialogs::Install(nullptr);
  fs::remove_all(root_);
}

void Installation::ResetProcess() {
  using namespace taskhost;
  modDb::CloseDb();
  modDb::SchedDbPath.clear();
  modDb::Hooks() = {};
  clsOptions::Release();
  clsEnv::Release();
  Global::ClearErr();
  Global::RequestErrorList().clear();
  ui::fmErrs::ShowRequestErrors = false;
  modMain::BusyFlag = modMain::ServicesStarted = modMain::UiStarted = modMain::UiReady = 0;
  if (ServerDatabase::Instance().CriticalRegion()) ServerDatabase::Instance().SetCriticalRegion(0);
  while (localdb::Workspace0().TransactionDepth() > 0) localdb::Workspace0().Rollback();
}

void Installation::SetSchedulerValue(const std::string& key, const std::string& name, const std::string& value) {
  // A failed ASSERT_EQ leaves only this helper: the calling test is marked as failed but runs on.
  ASSERT_EQ(registry::writeString(registry::HKEY_LOCAL_MACHINE, kSched + key, name, value, registry::REG_SZ),
            registry::ERROR_SUCCESS);
}

void Installation::WriteProductFile(const std::string& text) {
  // The file is replaced whole, so a caller that still needs the WorkSpace entry has to write it
  // again.
  std::ofstream(root_ / "install" / "KX Reports.ini", std::ios::binary) << text;
}

std::string Installation::ReadText(const fs::path& p) const {
  std::ifstream in(p, std::ios::binary);
  // A file that cannot be opened reads as an empty text, not as an error.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Installation::ExpectFatal(const std::function<void()>& f) {
  auto log = temp_ / "SchedErr.Log";
  std::error_code ec;
  // An old log would put an earlier entry first; the error code keeps a missing log from throwing.
  fs::remove(log, ec);
  try {
    f();
    ADD_FAILURE() << "no fatal error";
  } catch (const FatalExit&) {
  }
  // An entry a line: the date-time, " | " and the entry's text (the first entry's text is answered).
  std::string text = ReadText(log);
  EXPECT_EQ(text.find('\r'), std::string::npos) << text;
  const auto start = text.find(" | ");
  const auto end = text.find('\n');
  if (start == std::string::npos || end == std::string::npos || end < start) return text;
  // Only the first separator is cut off: "T | a | b" and a line feed give start 1 and end 9, so
  // five characters from position 4, "a | b".
  return text.substr(start + 3, end - start - 3);
}

}  // namespace fixture
