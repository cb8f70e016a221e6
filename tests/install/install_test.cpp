// The installation step as a user meets it: on a fresh machine (its own home, registry, Windows folder and
// temporary folder) kxsetup makes the scheduler startable, taskhost then creates its local database and
// ends cleanly when asked; running kxsetup again keeps what the user changed; a broken installation is
// refused with a clear message.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "process/process.h"
#include "profile/profile.h"
#include "registry/registry.h"
#include "shell.h"

namespace fs = std::filesystem;
using installtest::Outcome;
using installtest::Shell;

namespace {

const std::string kSched = "SOFTWARE\\Talvex\\KX Reports\\Scheduler\\";

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("kx-install-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
             std::to_string(::getpid()));
    fs::remove_all(root_);
    for (auto d : {"registry", "windows", "tmp", "home", "install"}) fs::create_directories(root_ / d);
    ::setenv("SUITE_REGISTRY_ROOT", (root_ / "registry").c_str(), 1);
    ::setenv("SUITE_WINDOWS_DIR", (root_ / "windows").c_str(), 1);
    ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    // An installation of its own, laid out as the build lays out <build>/bin, so that the product file
    // kxsetup writes beside the library stays in this test's folder.
    install_ = root_ / "install";
    fs::copy_file(KXSETUP_PROGRAM, install_ / "kxsetup");
    fs::copy_file(ENVCONFIG_LIBRARY, install_ / "libenvconfig.so");
    fs::copy_file(RENDITION_FILE, install_ / "Rendition.cfg");
    workspace_ = root_ / "home" / ".local" / "share" / "talvex" / "KX Reports";
  }
  void TearDown() override {
    for (pid_t p : running_) {
      ::kill(p, SIGKILL);
      process::WaitWithPump(p, 10, nullptr);
    }
    fs::remove_all(root_);
  }

  Outcome Setup(const std::string& args = "") { return Shell("'" + (install_ / "kxsetup").string() + "' " + args); }

  // The scheduler started as this test's user, its error output going to err.
  pid_t StartScheduler(const std::string& err) {
    pid_t p = process::StartShell("exec '" + std::string(TASKHOST_PROGRAM) + "' 2>'" + err + "'");
    running_.push_back(p);
    return p;
  }
  // The version of the scheduler's database once it is ready (waiting up to a minute), or what it had then.
  std::string ReadyVersion(const fs::path& db) {
    std::string version;
    for (int i = 0; i < 1200 && version != "52"; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (fs::exists(db)) version = Sql(db, "SELECT vernum FROM SchdlrVer");
    }
    return version;
  }
  std::string Sql(const fs::path& db, const std::string& query) {
    return Shell("sqlite3 -batch -noheader '" + db.string() + "' \"" + query + "\"").output;
  }
  static std::string Reg(const std::string& key, const std::string& name) {
    return registry::readString(registry::HKEY_LOCAL_MACHINE, kSched + key, name).value_or("<missing>");
  }
  std::string ProductFile() const { return (install_ / "KX Reports.ini").string(); }

  fs::path root_, install_, workspace_;
  std::vector<pid_t> running_;
};

TEST_F(Install, FreshMachineGetsARunningSchedulerWithItsDatabase) {
  Outcome setup = Setup();
  ASSERT_EQ(setup.status, 0) << setup.output;
  EXPECT_NE(setup.output.find("registered " + (install_ / "libenvconfig.so").string()), std::string::npos)
      << setup.output;
  EXPECT_EQ(Reg("Job Types", "Ravelwick"), "rpt");
  EXPECT_EQ(Reg("Components", "Service Request"), "TalvexBatcher.ServiceRequest")
      << "launcher has a class to hand its request to";
  EXPECT_TRUE(fs::is_directory(workspace_));

  const std::string err = (root_ / "taskhost.err").string();
  pid_t p = StartScheduler(err);
  const fs::path db = workspace_ / "schedule.mdb";
  const std::string version = ReadyVersion(db);
  std::ifstream errIn(err);
  const std::string errText((std::istreambuf_iterator<char>(errIn)), {});
  ASSERT_EQ(version, "52") << "database " << db << " not ready; taskhost said: " << errText;

  ::kill(p, SIGTERM);
  int code = process::WaitWithPump(p, 20, nullptr, 60000);
  if (code != -1) running_.clear();
  EXPECT_EQ(code, 0) << errText;
}

TEST_F(Install, SecondRunKeepsWhatTheUserChangedAndFillsWhatIsMissing) {
  ASSERT_EQ(Setup().status, 0);
  // The user's own choices: another log name, other macro extensions, a number where text was, another
  // work folder; and one setting removed.
  ASSERT_EQ(registry::writeString(registry::HKEY_LOCAL_MACHINE, kSched + "Components", "Error Log File", "mine.log"), 0);
  ASSERT_EQ(registry::writeString(registry::HKEY_LOCAL_MACHINE, kSched + "Job Types", "Macro", "mcr;m2"), 0);
  ASSERT_EQ(registry::writeDword(registry::HKEY_LOCAL_MACHINE, kSched + "Components", "Messages", 7), 0);
  registry::HKEY k = nullptr;
  ASSERT_EQ(registry::RegOpenKeyEx(registry::HKEY_LOCAL_MACHINE, kSched + "Components", &k), 0);
  ASSERT_EQ(registry::RegDeleteValue(k, "Send"), 0);
  registry::RegCloseKey(k);
  const fs::path elsewhere = root_ / "elsewhere" / "work";
  ASSERT_TRUE(profile::writeEntry("Talvex Locations", "Scheduler WorkSpace", elsewhere.string(), ProductFile()));

  Outcome again = Setup();
  ASSERT_EQ(again.status, 0) << again.output;
  EXPECT_EQ(Reg("Components", "Error Log File"), "mine.log");
  EXPECT_EQ(Reg("Job Types", "Macro"), "mcr;m2");
  EXPECT_EQ(registry::readDword(registry::HKEY_LOCAL_MACHINE, kSched + "Components", "Messages"), 7u);
  EXPECT_EQ(Reg("Components", "Send"), "TalvexSend.Sender");
  EXPECT_EQ(profile::readEntry("Talvex Locations", "Scheduler WorkSpace", "", ProductFile()), elsewhere.string());
  EXPECT_TRUE(fs::is_directory(elsewhere));
}

TEST_F(Install, TwoUsersOfOneInstallationGetTwoDatabasesAndNoDatabaseRunsTwice) {
  ASSERT_EQ(Setup().status, 0);
  EXPECT_EQ(profile::readEntry("Talvex Locations", "Scheduler WorkSpace", ProductFile()), std::nullopt)
      << "nothing of one user's is written into the file every user reads";
  // Two users of the one installation (and of its machine-wide settings): each with a home, a Windows
  // folder and settings of their own.
  struct User {
    fs::path home;
    pid_t scheduler = -1;
    fs::path Database() const { return home / ".local" / "share" / "talvex" / "KX Reports" / "schedule.mdb"; }
    fs::path OwnSettings() const { return home / ".local" / "share" / "talvex" / "windows" / "KX Reports.ini"; }
  };
  User alice{root_ / "alice"}, bob{root_ / "bob"};
  auto start = [&](const User& u, const std::string& err) {
    fs::create_directories(u.home);
    pid_t p = process::StartShell("exec env -u SUITE_WINDOWS_DIR -u XDG_DATA_HOME HOME='" + u.home.string() + "' '" +
                                  std::string(TASKHOST_PROGRAM) + "' 2>'" + err + "'");
    running_.push_back(p);
    return p;
  };
  auto ready = [&](const User& u) {
    std::string version;
    for (int i = 0; i < 1200 && version != "52"; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (fs::exists(u.Database())) version = Sql(u.Database(), "SELECT vernum FROM SchdlrVer");
    }
    return version == "52";
  };
  auto stop = [&](pid_t p) {
    ::kill(p, SIGTERM);
    const int code = process::WaitWithPump(p, 20, nullptr, 60000);
    std::erase(running_, p);
    return code;
  };
  const std::string errA = (root_ / "alice.err").string(), errB = (root_ / "bob.err").string();
  alice.scheduler = start(alice, errA);
  bob.scheduler = start(bob, errB);
  ASSERT_TRUE(ready(alice)) << installtest::Shell("cat '" + errA + "'").output;
  ASSERT_TRUE(ready(bob)) << installtest::Shell("cat '" + errB + "'").output;
  EXPECT_EQ(stop(bob.scheduler), 0);

  // Bob's own settings now name Alice's work folder: his scheduler refuses the database that Alice's
  // runs, naming it, and leaves it as it was.
  ASSERT_TRUE(profile::writeEntry("Talvex Locations", "Scheduler WorkSpace", alice.Database().parent_path().string(),
                                  bob.OwnSettings().string()));
  const std::string errB2 = (root_ / "bob2.err").string();
  pid_t second = start(bob, errB2);
  const int code = process::WaitWithPump(second, 20, nullptr, 60000);
  std::erase(running_, second);
  EXPECT_NE(code, 0);
  const std::string said = installtest::Shell("cat '" + errB2 + "'").output;
  EXPECT_NE(said.find(alice.Database().string() + " is in use by another scheduler"), std::string::npos) << said;
  EXPECT_EQ(Sql(alice.Database(), "SELECT count(*) FROM Schedules"), "0");
  EXPECT_EQ(stop(alice.scheduler), 0) << installtest::Shell("cat '" + errA + "'").output;
}

// An installation of an earlier version: the user's data folder 0755, its settings and work files 0644 (the
// registry's root here is a folder the user set elsewhere). kxsetup narrows the data folder once, says so, and
// leaves the folder set elsewhere alone; what the user widens afterwards stays. A scheduler started on such
// an installation, never set up again, narrows it as well.
TEST_F(Install, AnEarlierInstallationsDataFolderIsNarrowedOnce) {
  const fs::path data = root_ / "home" / ".local" / "share" / "talvex";
  const fs::path settings = data / "windows" / "KX Reports.ini", log = workspace_ / "requests.log";
  auto layOld = [&] {
    fs::create_directories(data / "windows");
    fs::create_directories(workspace_);
    std::ofstream(settings) << "[Scheduler]\n";
    std::ofstream(log) << "earlier\n";
    for (const fs::path& d : {data, data / "windows", workspace_}) ASSERT_EQ(::chmod(d.c_str(), 0755), 0);
    for (const fs::path& f : {settings, log}) ASSERT_EQ(::chmod(f.c_str(), 0644), 0);
  };
  auto mode = [](const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
  };
  layOld();
  ASSERT_EQ(::chmod((root_ / "registry").c_str(), 0755), 0);
  Outcome setup = Setup();
  ASSERT_EQ(setup.status, 0) << setup.output;
  EXPECT_NE(setup.output.find("narrowed " + data.string() + " to 0700"), std::string::npos) << setup.output;
  EXPECT_EQ(mode(data), 0700u);
  for (const fs::path& p : {data / "windows", workspace_}) EXPECT_EQ(mode(p), 0700u) << p;
  for (const fs::path& p : {settings, log}) EXPECT_EQ(mode(p), 0600u) << p;
  EXPECT_EQ(mode(root_ / "registry"), 0755u) << "a folder the user set elsewhere is left alone";

  // Once: the user's own choice afterwards stands.
  ASSERT_EQ(::chmod(data.c_str(), 0750), 0);
  setup = Setup();
  ASSERT_EQ(setup.status, 0) << setup.output;
  EXPECT_EQ(setup.output.find("narrowed"), std::string::npos) << setup.output;
  EXPECT_EQ(mode(data), 0750u);

  // Another user's old installation, never set up again: the scheduler's start narrows it.
  fs::remove_all(data);
  layOld();
  const std::string err = (root_ / "taskhost.err").string();
  pid_t p = StartScheduler(err);
  ASSERT_EQ(ReadyVersion(workspace_ / "schedule.mdb"), "52") << installtest::Shell("cat '" + err + "'").output;
  EXPECT_EQ(mode(data), 0700u);
  EXPECT_EQ(mode(settings), 0600u);
  ::kill(p, SIGTERM);
  if (process::WaitWithPump(p, 20, nullptr, 60000) != -1) running_.clear();
}

TEST_F(Install, BrokenInstallationIsRefusedWithoutWritingSettings) {
  struct Case {
    const char* what;
    void (*prepare)(const fs::path& install);
    std::string args;
    const char* expected;  // part of the message
  };
  const Case cases[] = {
      {"no Rendition.cfg", [](const fs::path& i) { fs::remove(i / "Rendition.cfg"); }, "", "Rendition.cfg"},
      {"Rendition.cfg without product",
       [](const fs::path& i) { std::ofstream(i / "Rendition.cfg") << "[Rendition]\nBase Rendition Company=Talvex\n"; },
       "", "does not name"},
      {"no configuration library", [](const fs::path& i) { fs::remove(i / "libenvconfig.so"); }, "",
       "configuration library"},
      {"a given file that is no library",
       [](const fs::path& i) { std::ofstream(i / "notes.txt") << "text"; }, "notes.txt", "cannot register"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_ / "registry");
    fs::remove(install_ / "KX Reports.ini");
    fs::copy_file(ENVCONFIG_LIBRARY, install_ / "libenvconfig.so", fs::copy_options::overwrite_existing);
    fs::copy_file(RENDITION_FILE, install_ / "Rendition.cfg", fs::copy_options::overwrite_existing);
    c.prepare(install_);
    Outcome o = Setup(c.args.empty() ? "" : "'" + (install_ / c.args).string() + "'");
    EXPECT_EQ(o.status, 1) << o.output;
    EXPECT_NE(o.output.find(c.expected), std::string::npos) << o.output;
    EXPECT_TRUE(registry::subKeyNames(registry::HKEY_LOCAL_MACHINE, kSched).empty());
    EXPECT_EQ(Reg("Components", "Messages"), "<missing>");
  }
}

}  // namespace
