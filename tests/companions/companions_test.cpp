// The companion programs as users start them. launcher: with the scheduler not registered it registers
// it once and hands over its request, with taskhost running the request reaches that copy over the bus,
// and each failure ends in one warning box. sharing: a set opened from the command line, and the class
// RemoteResult served to a client that changes a field before opening.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusInterface>
#include <QtDBus/QDBusMetaType>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "Installation.h"
#include "automation/creation.h"
#include "automation/dispatch.h"
#include "dialogs/box_watch.h"
#include "dialogs/qt_host.h"
#include "engine/TaggedValues.h"
#include "error_of.h"
#include "mdlSharing.h"
#include "modMain.h"
#include "private_bus.h"
#include "process/process.h"

namespace fs = std::filesystem;
using automation::Variant;

namespace {

struct Output {
  int code;
  std::string text;
};

// Runs a program with its arguments (never through a shell) and collects what it wrote on both streams.
Output Program(const std::vector<std::string>& argv) {
  int pipe[2];
  EXPECT_EQ(::pipe(pipe), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe[1], 1);
    ::dup2(pipe[1], 2);
    ::close(pipe[0]);
    ::close(pipe[1]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(pipe[1]);
  Output out{-1, {}};
  char buf[4096];
  for (ssize_t n; (n = ::read(pipe[0], buf, sizeof buf)) > 0;) out.text.append(buf, static_cast<size_t>(n));
  ::close(pipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  out.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

class Companions : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* t = std::getenv("TMPDIR")) tmpdir_ = t;
    root_ = installation::Make("companions-");
    // The programs the bus starts get the environment the bus has at its start.
    ::setenv("DOUBLES_JOURNAL", (root_ / "journal").c_str(), 1);
    // Without a display every box is written to standard error, where the tests read it.
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ASSERT_EQ(bus_.Start(root_), "");
  }
  void TearDown() override {
    if (!bus_.StopAfter(ServerPid("org.talvex.Batcher"))) ADD_FAILURE() << "taskhost kept running after its clients let go";
    std::error_code ec;
    fs::remove_all(root_, ec);
    // The installation's temporary folder went with it.
    if (tmpdir_) ::setenv("TMPDIR", tmpdir_->c_str(), 1);
    else ::unsetenv("TMPDIR");
  }

  static void Setting(const std::string& key, const std::string& name, const std::string& value) {
    ASSERT_EQ(registry::writeString(registry::HKEY_LOCAL_MACHINE, installation::kSched + key, name, value), 0);
  }

  static pid_t ServerPid(const char* service) {
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    if (!bus || !bus->isServiceRegistered(service).value()) return 0;
    return static_cast<pid_t>(bus->servicePid(service).value());
  }

  // Whether the service is gone from the bus, waiting a while for it to go.
  static bool Gone(const char* service) {
    for (int i = 0; i < 400 && ServerPid(service) != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return ServerPid(service) == 0;
  }

  // Sets variables of the environment the bus gives the programs it starts.
  static void ActivationEnvironment(const QMap<QString, QString>& variables) {
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QDBusInterface bus("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                       QDBusConnection::sessionBus());
    const QDBusMessage reply = bus.call("UpdateActivationEnvironment", QVariant::fromValue(variables));
    ASSERT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
  }

  fs::path root_;
  std::optional<std::string> tmpdir_;
  automation::testing::PrivateBus bus_;
};

TEST_F(Companions, LauncherRegistersTheSchedulerOnceAndHandsOverItsRequest) {
  Setting("Components", "Service Request", "TalvexBatcher.ServiceRequest");
  ASSERT_EQ(automation::ClsidFromProgId("TalvexBatcher.ServiceRequest"), "") << "nothing registered yet";
  const fs::path db = root_ / "work" / "schedule.mdb";

  // The empty request: taskhost is registered, started by the bus and brings its database up.
  Output out = Program({LAUNCHER_PROGRAM});
  EXPECT_EQ(out.code, 0) << out.text;
  EXPECT_EQ(out.text, "");
  EXPECT_NE(automation::ClsidFromProgId("TalvexBatcher.ServiceRequest"), "");
  EXPECT_TRUE(fs::exists(root_ / "data" / "dbus-1" / "services" / "org.talvex.Batcher.service"));
  EXPECT_TRUE(fs::exists(db)) << "the request reached taskhost, which opened its database";

  // A request taskhost refuses comes back as the scheduler's own error, in launcher's box under the class.
  out = Program({LAUNCHER_PROGRAM, "2311", "/reports/a b.rpt"});
  EXPECT_EQ(out.code, 1);
  EXPECT_EQ(Count(out.text, "(no window: answered OK)"), 1u) << out.text;
  EXPECT_NE(out.text.find("[launcher] TalvexBatcher.ServiceRequest\n"), std::string::npos) << out.text;
  EXPECT_NE(out.text.find("no window to open the task editor in"), std::string::npos) << out.text;
}

TEST_F(Companions, TheRequestReachesTheRunningScheduler) {
  Setting("Components", "Service Request", "TalvexBatcher.ServiceRequest");
  ASSERT_EQ(Program({TASKHOST_PROGRAM, "/regserver"}).code, 0);
  const pid_t running = process::Start({TASKHOST_PROGRAM});
  for (int i = 0; i < 1200 && ServerPid("org.talvex.Batcher") != running; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(ServerPid("org.talvex.Batcher"), running);

  const Output out = Program({LAUNCHER_PROGRAM, "notes.txt"});
  // The running copy has no window: it refuses the file, and says so to launcher.
  EXPECT_EQ(out.code, 1);
  EXPECT_NE(out.text.find("no window to open the task editor in"), std::string::npos) << out.text;
  EXPECT_EQ(ServerPid("org.talvex.Batcher"), running) << "no second copy was started";
  ::kill(running, SIGTERM);
  EXPECT_EQ(process::WaitWithPump(running, 100, [] {}, 20000), 0);
}

TEST(LauncherCommand, TheRegistrationRunsTaskhostFromLaunchersOwnFolder) {
  EXPECT_EQ(launcher::RegistrationCommand("/"), "\"/taskhost\" /regserver") << "no doubled separator at the root";
  EXPECT_EQ(launcher::RegistrationCommand("/opt/kx reports"), "\"/opt/kx reports/taskhost\" /regserver");
}

TEST_F(Companions, LauncherFailuresEndInOneWarningBox) {
  // Each box is titled with launcher's name and says what failed once, its parts one a line.
  struct Case {
    const char* name;
    std::string requestClass;
    bool envconfig, taskhostBeside;
    std::vector<std::string> expected;  // parts of the one box, in order
  } cases[] = {
      // Registration does not make the class creatable: one registration, one box naming the class.
      {"still not creatable", "TalvexBatcher.NoSuchClass", true, true,
       {"[launcher] The class \"TalvexBatcher.NoSuchClass\" is not registered"}},
      // No taskhost beside launcher: the registration's own box, then nothing more.
      {"no taskhost", "TalvexBatcher.ServiceRequest", true, false,
       {"[launcher] \"", "/taskhost\" /regserver\nNo such file or directory"}},
      // No configuration service: named in the box, no registration attempted.
      {"no envconfig", "TalvexBatcher.ServiceRequest", false, true, {"[launcher] ", "\"TalvexKXInstMgr60.AppInstance\""}},
  };
  const fs::path alone = root_ / "alone";
  fs::create_directories(alone);
  fs::copy_file(LAUNCHER_PROGRAM, alone / "launcher");
  for (const auto& c : cases) {
    Setting("Components", "Service Request", c.requestClass);
    if (!c.envconfig) automation::UnregisterServerLibrary((root_ / "install" / "libenvconfig.so").string());
    const Output out = Program({c.taskhostBeside ? std::string(LAUNCHER_PROGRAM) : (alone / "launcher").string(), "x"});
    EXPECT_EQ(out.code, 1) << c.name;
    EXPECT_EQ(Count(out.text, "(no window: answered OK)"), 1u) << c.name << ": " << out.text;
    size_t at = 0;
    for (const auto& part : c.expected) {
      at = out.text.find(part, at);
      EXPECT_NE(at, std::string::npos) << c.name << ": " << part << " in " << out.text;
    }
    EXPECT_EQ(Count(out.text, c.envconfig ? c.requestClass : "TalvexKXInstMgr60.AppInstance"),
              c.taskhostBeside ? 1u : 0u) << c.name << ": " << out.text;
    EXPECT_EQ(out.text.find("\n\n"), std::string::npos) << c.name << ": " << out.text;
    if (!c.envconfig) {
      EXPECT_EQ(automation::ClsidFromProgId("TalvexBatcher.Application"), "") << "no registration was attempted";
    } else if (c.taskhostBeside) {
      EXPECT_NE(automation::ClsidFromProgId("TalvexBatcher.Application"), "") << "taskhost registered itself";
    }
    ASSERT_EQ(Program({TASKHOST_PROGRAM, "/unregserver"}).code, 0);
  }
}

TEST_F(Companions, LaunchersBoxIsItsOwnAndSaysWhatFailedOnce) {
  // launcher with a display, as a user meets it where kxsetup never ran: a real box over no window.
  static int argc = 1;
  static char name[] = "companions_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
  QApplication::setApplicationDisplayName(launcher::kTitle);
  automation::UnregisterServerLibrary((root_ / "install" / "libenvconfig.so").string());
  dialogs::QtDialogsHost host;
  dialogs::Install(&host);
  QString text, title;
  bool saved = false;
  const dialogs::testing::BoxWatch watch([&](QMessageBox& box) {
    text = box.text();
    title = box.windowTitle();
    fs::create_directories(PICTURE_DIR);
    saved = box.grab().save(QString(PICTURE_DIR) + "/launcher-without-settings.png");
  });
  EXPECT_EQ(launcher::Main("x"), 1);
  dialogs::Install(nullptr);
  EXPECT_TRUE(saved);
  EXPECT_EQ(title.toStdString(), launcher::kTitle);
  EXPECT_EQ(text.count("TalvexKXInstMgr60.AppInstance"), 1) << text.toStdString();
  EXPECT_TRUE(text.contains("kxsetup")) << text.toStdString();
  EXPECT_FALSE(text.contains("\n\n")) << text.toStdString();
}

// A shared result set as the scheduler leaves it, with the report writer's double for its reports.
class SharingProgram : public Companions {
 protected:
  void SetUp() override {
    Companions::SetUp();
    automation::RegisterServerLibrary(REPORTWRITER_DOUBLE);
    Setting("Associated Server", "rpt", "TestWriter.Application");
    namespace tagged = taskhost::engine::tagged;
    std::string rss;
    tagged::putInteger(rss, 1);
    tagged::putInteger(rss, 14);
    tagged::putText(rss, "RES_T");
    tagged::putInteger(rss, 1);
    tagged::putText(rss, "name1");
    for (int i = 0; i < 3; ++i) tagged::putInteger(rss, 0);
    tagged::putDate(rss, 36599.5);
    tagged::putText(rss, "/reports/sales.rpt");
    tagged::putLong(rss, 7001);
    tagged::putLong(rss, 5);
    tagged::putText(rss, "PG");
    tagged::putText(rss, "host=db");
    tagged::putEmpty(rss);
    share_ = root_ / "shared results v1.2" / "job17";
    fs::create_directories(share_.parent_path());
    std::ofstream(share_.string() + ".rss", std::ios::binary) << rss;
    std::ofstream(share_.string() + ".bdo", std::ios::binary) << "BDO1;report=/reports/sales.rpt;";
  }
  std::string Journal() { return installation::Read(root_ / "journal"); }
  fs::path share_;
};

TEST_F(SharingProgram, AUserOpensTheSetFromEitherFile) {
  const Output out = Program({SHARING_PROGRAM, "\"" + share_.string() + ".bdo\""});
  EXPECT_EQ(out.code, 0) << out.text;
  const std::string journal = Journal();
  EXPECT_NE(journal.find("RebuildBatchDescription(String \"" + share_.string() + ".bdo\")"), std::string::npos)
      << journal;
  EXPECT_NE(journal.find("ReportWriter.OpenReportWithBatchedResult(Object BatchDescription)\n"
                         "ReportWriter.DestroyBatchDescription(Object BatchDescription)\n"
                         "ReportWriter.WindowState = Integer 2\nReportWriter.Visible(Boolean True)\n"),
            std::string::npos)
      << journal;

  const Output missing = Program({SHARING_PROGRAM, (root_ / "nothing.rss").string()});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.text, "[sharing] File not found " + (root_ / "nothing.rss").string() +
                              " (53)\n  (no window: answered OK)\n");
}

TEST_F(SharingProgram, ALeftoverDisplayIsNoDisplayAndNoNameIsToldHowToStart) {
  // A session without a desktop that still sets DISPLAY (to nothing, or to the server of a desktop that
  // is gone) or WAYLAND_DISPLAY (left by a Wayland desktop that has ended; this build draws on none):
  // both programs take their windowless road, and so does the scheduler the bus starts with them in its
  // activation environment, which answers launcher's request.
  ASSERT_FALSE(fs::exists("/tmp/.X11-unix/X4093"));
  Setting("Components", "Service Request", "TalvexBatcher.ServiceRequest");
  // (Qt is left to choose its platform, as in a session: it would choose Wayland, then X.)
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const std::string platformBefore = platform ? platform : "";
  ::unsetenv("QT_QPA_PLATFORM");
  struct Case {
    const char *display, *wayland;
  } cases[] = {{"", nullptr}, {":4093", nullptr}, {nullptr, "wayland-9"}, {":4093", "wayland-9"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("DISPLAY=") + (c.display ? c.display : "(unset)") +
                 " WAYLAND_DISPLAY=" + (c.wayland ? c.wayland : "(unset)"));
    ASSERT_TRUE(Gone("org.talvex.Batcher")) << "the scheduler of the case before ended";
    const auto set = [](const char* name, const char* value) {
      if (value) ::setenv(name, value, 1);
      else ::unsetenv(name);
    };
    set("DISPLAY", c.display);
    set("WAYLAND_DISPLAY", c.wayland);
    // What the bus gives the programs it starts (a variable it cannot drop is set to nothing, which
    // names nothing).
    ActivationEnvironment({{"DISPLAY", c.display ? c.display : ""},
                           {"WAYLAND_DISPLAY", c.wayland ? c.wayland : ""},
                           {"QT_QPA_PLATFORM", ""}});
    std::error_code ec;
    fs::remove(root_ / "work" / "schedule.mdb", ec);
    Output out = Program({LAUNCHER_PROGRAM});
    EXPECT_EQ(out.code, 0) << out.text;
    EXPECT_TRUE(fs::exists(root_ / "work" / "schedule.mdb")) << "the request reached taskhost";
    out = Program({SHARING_PROGRAM});
    EXPECT_EQ(out.code, 1) << out.text;
    EXPECT_EQ(out.text, std::string("[sharing] ") + sharing::kUsage + "\n  (no window: answered OK)\n");
    out = Program({SHARING_PROGRAM, "\"" + share_.string() + ".rss\""});
    EXPECT_EQ(out.code, 0) << out.text;
  }
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  if (platform) ::setenv("QT_QPA_PLATFORM", platformBefore.c_str(), 1);
}

TEST_F(SharingProgram, AClientOpensTheSetThroughTheServedClass) {
  ASSERT_EQ(Program({SHARING_PROGRAM, "/regserver"}).code, 0);
  {
    automation::ObjectRef remote = automation::CreateObject("TalvexKXBatcher60.RemoteResult");
    const pid_t server = ServerPid("org.talvex.Sharing");
    EXPECT_GT(server, 0);
    EXPECT_NE(server, ::getpid());
    std::vector<Variant> args{Variant("\"" + share_.string() + ".rss\"")};
    remote->Invoke("LoadBDO", automation::CallKind::Method, args);
    EXPECT_EQ(args[0], Variant(share_.string() + ".rss")) << "the quotes go from the caller's own text";
    EXPECT_EQ(automation::testing::ErrorOf([&] { remote->Let("RowLimit", Variant("maybe")); }),
              automation::kObjectErrorBase);
    remote->Let("TableName", Variant("RES_CLIENT"));
    remote->Call("ProcessBDO");
    EXPECT_FALSE(remote->Get("Ravelwick").ToObject()) << "the report writer is let go";
  }
  EXPECT_NE(Journal().find("BatchDescription.ResultTableName = String \"RES_CLIENT\""), std::string::npos) << Journal();
  ASSERT_EQ(Program({SHARING_PROGRAM, "/unregserver"}).code, 0);
}

}  // namespace
