// Whether windows can be shown, decided before Qt is asked. For each setting of the display variables the
// decision and what Qt then does agree: Qt starts where the decision says windows can be shown, and where
// it says not, Qt ends the process (which is why the programs ask first). Among them a Wayland desktop
// that has ended: WAYLAND_DISPLAY naming a socket that is not there, with DISPLAY unset, dead or alive.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/qt_host.h"
#include "dialogs/x_server.h"

namespace fs = std::filesystem;

namespace {

// Every variable the decision (or Qt's own) reads, cleared before a case sets its own.
const char* const kDisplayVariables[] = {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM",
                                         "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP",
                                         "XDG_RUNTIME_DIR", "QT_QPA_PLATFORM_PLUGIN_PATH"};

struct Outcome {
  std::string why;
  bool available = false;
  bool qtStarted = false;   // the application object was made
  bool qtAborted = false;   // Qt ended the process with SIGABRT
};

std::string Read(int fd) {
  std::string text;
  char buf[512];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  return text;
}

// In a process of its own with the given variables: the decision, then Qt's start unless told not to. A
// decision that hangs ends its process within half a minute, deciding nothing.
Outcome Decide(const std::vector<std::string>& environment, bool startQt = true) {
  int pipe[2];
  EXPECT_EQ(::pipe(pipe), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe[0]);
    ::alarm(30);
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, 2);
    for (const char* v : kDisplayVariables) ::unsetenv(v);
    for (const std::string& e : environment) {
      const auto eq = e.find('=');
      ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    const std::string decided = (dialogs::DisplayAvailable() ? "1" : "0") + dialogs::WhyNoDisplay() + "\n";
    if (::write(pipe[1], decided.data(), decided.size()) < 0) ::_exit(3);
    if (!startQt) ::_exit(0);
    static int argc = 1;
    static char name[] = "display_test";
    static char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    if (::write(pipe[1], "started", 7) < 0) ::_exit(3);
    ::_exit(0);
  }
  ::close(pipe[1]);
  const std::string text = Read(pipe[0]);
  ::close(pipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  Outcome out;
  const auto end = text.find('\n');
  if (end != std::string::npos && !text.empty()) {
    out.available = text[0] == '1';
    out.why = text.substr(1, end - 1);
  }
  out.qtStarted = WIFEXITED(status) && WEXITSTATUS(status) == 0 && text.find("started", end) != std::string::npos;
  out.qtAborted = WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT;
  return out;
}

const std::string kNoWayland = "a display this build cannot draw on (it has no Wayland platform plugin)";
const std::string kUnreachable = "a display that cannot be reached";

}  // namespace

TEST(Display, TheDecisionIsQtsOwnAndALeftoverDisplayEndsNothing) {
  ASSERT_FALSE(fs::exists("/tmp/.X11-unix/X4093"));
  const fs::path runtime = fs::path(::testing::TempDir()) / ("display-runtime-" + std::to_string(::getpid()));
  fs::create_directories(runtime);
  ASSERT_FALSE(fs::exists(runtime / "wayland-9"));
  // A case with a live display gets an X server of its own, started for it and answering before the start
  // that is judged: a server left by its last client starts afresh, and how long that takes is the
  // machine's load, not the decision's. So only the decision is timed, whatever ran before it.
  const std::string live = "DISPLAY=<live>";
  struct Case {
    std::vector<std::string> environment;
    bool available;
    std::string why;  // empty: windows can be shown; "<live>" stands for the live display's name
  } cases[] = {
      {{}, false, "neither DISPLAY nor WAYLAND_DISPLAY names one"},
      {{"DISPLAY=:4093"}, false, "DISPLAY names \":4093\", " + kUnreachable},
      // A Wayland desktop that has ended: no 134, whatever DISPLAY says; with a live X display Qt goes on
      // to it, and so do the windows.
      {{"WAYLAND_DISPLAY=wayland-9"}, false, "WAYLAND_DISPLAY names \"wayland-9\", " + kNoWayland + "; DISPLAY names none"},
      {{"WAYLAND_DISPLAY=wayland-9", "XDG_RUNTIME_DIR=" + runtime.string()}, false,
       "WAYLAND_DISPLAY names \"wayland-9\", " + kNoWayland + "; DISPLAY names none"},
      {{"WAYLAND_DISPLAY=wayland-9", "DISPLAY=:4093"}, false,
       "WAYLAND_DISPLAY names \"wayland-9\", " + kNoWayland + "; DISPLAY names \":4093\", " + kUnreachable},
      {{"WAYLAND_DISPLAY=wayland-9", "DISPLAY="}, false,
       "WAYLAND_DISPLAY names \"wayland-9\", " + kNoWayland + "; DISPLAY names none"},
      {{"WAYLAND_DISPLAY=wayland-9", live}, true, ""},
      {{live}, true, ""},
      // A screen the server has, named; and one it does not have (a name left from a desktop of two
      // screens): no 134, as a dead display.
      {{live + ".0"}, true, ""},
      {{live + ".5"}, false, "DISPLAY names \"<live>.5\", a display whose server has no screen 5 (it has one, screen 0)"},
      // The session's kind: X whatever WAYLAND_DISPLAY says; Wayland first where it says so.
      {{"XDG_SESSION_TYPE=x11", "WAYLAND_DISPLAY=wayland-9", "DISPLAY=:4093"}, false,
       "DISPLAY names \":4093\", " + kUnreachable},
      {{"XDG_SESSION_TYPE=wayland", "DISPLAY=:4093"}, false,
       "WAYLAND_DISPLAY names none, " + kNoWayland + "; DISPLAY names \":4093\", " + kUnreachable},
      // QT_QPA_PLATFORM: a list tried in turn, names in any case, options after a colon; a platform this
      // build lacks is one that cannot be used.
      {{"QT_QPA_PLATFORM=nosuch", "DISPLAY=:4093"}, false,
       "QT_QPA_PLATFORM names \"nosuch\", a platform this build does not have"},
      {{"QT_QPA_PLATFORM=;", live}, false, "QT_QPA_PLATFORM names no platform"},
      {{"QT_QPA_PLATFORM=wayland", "WAYLAND_DISPLAY=wayland-9", live}, false,
       "WAYLAND_DISPLAY names \"wayland-9\", " + kNoWayland},
      {{"QT_QPA_PLATFORM=nosuch;XCB", live}, true, ""},
      {{"QT_QPA_PLATFORM=xcb:nograb;offscreen", "DISPLAY=:4093"}, true, ""},
      // Drawn offscreen without a display named: the dialog can be shown, the scheduler keeps its
      // windowless road.
      {{"QT_QPA_PLATFORM=offscreen"}, false, ""},
  };
  auto withLive = [](std::string text, const std::string& display) {
    for (std::size_t at; (at = text.find("<live>")) != std::string::npos;) text.replace(at, 6, display);
    return text;
  };
  for (const Case& c : cases) {
    std::string which;
    for (const auto& e : c.environment) which += e + " ";
    SCOPED_TRACE(which.empty() ? "nothing set" : which);
    const bool needsX = std::any_of(c.environment.begin(), c.environment.end(),
                                    [](const std::string& e) { return e.find("<live>") != std::string::npos; });
    std::optional<dialogs::testing::XServer> x;
    if (needsX) {
      x.emplace();
      ASSERT_FALSE(x->Display().empty()) << "Xvfb could not be started (scripts/bootstrap installs it)";
    }
    std::vector<std::string> environment;
    for (const auto& e : c.environment) environment.push_back(x ? withLive(e, x->Display()) : e);
    const Outcome out = Decide(environment);
    EXPECT_EQ(out.why, x ? withLive(c.why, x->Display()) : c.why);
    EXPECT_EQ(out.available, c.available);
    // Qt agrees: it starts where the decision lets windows be shown, and ends the process elsewhere.
    EXPECT_EQ(out.qtStarted, out.why.empty());
    EXPECT_EQ(out.qtAborted, !out.why.empty());
  }
  // An X server with no other client starts afresh whenever its last client leaves, turning connections
  // away meanwhile: the decision's own connection must not be that last client before Qt connects. Each
  // start meets a server of its own that has had no client yet, so that the decision's connection is its
  // first and only one until Qt's.
  for (int start = 0; start < 20; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    const dialogs::testing::XServer x;
    ASSERT_FALSE(x.Display().empty());
    const Outcome out = Decide({"DISPLAY=" + x.Display()});
    EXPECT_TRUE(out.available && out.why.empty() && out.qtStarted) << out.why;
  }
  fs::remove_all(runtime);
}

TEST(Display, AnXDisplayThatTakesTheConnectionAndNeverAnswersIsNone) {
  // A local display number of the test's own whose server takes connections and never answers them (a
  // hung server): a socket in the abstract names, where the X library looks first.
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  std::string display;
  for (int number = 4100; number < 4400 && display.empty(); ++number) {
    const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::copy(name.begin(), name.end(), address.sun_path + 1);
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (!fs::exists(name) && ::bind(listener, reinterpret_cast<const sockaddr*>(&address), length) == 0)
      display = ":" + std::to_string(number);
  }
  ASSERT_FALSE(display.empty());
  ASSERT_EQ(::listen(listener, 8), 0);
  // The decision gives up on it (each question of the program's start asked of it once) and says why.
  const Outcome out = Decide({"DISPLAY=" + display}, false);
  EXPECT_FALSE(out.available);
  EXPECT_EQ(out.why, "DISPLAY names \"" + display + "\", a display that took the connection and did not answer within 3 seconds");
  ::close(listener);
}

TEST(Display, AWaylandPlatformCountsWhenItsSocketTakesAConnection) {
  // This build has no Wayland plugin: the installed platforms are looked up where Qt looks for them.
  const std::vector<std::string> installed = dialogs::InstalledPlatforms();
  for (const char* platform : {"xcb", "offscreen", "minimal"})
    EXPECT_NE(std::find(installed.begin(), installed.end(), platform), installed.end()) << platform;
  EXPECT_EQ(std::find(installed.begin(), installed.end(), "wayland"), installed.end());
  // With one, a compositor's socket decides: a live one is used, one that is gone is not (X is tried next).
  const fs::path runtime = fs::path(::testing::TempDir()) / ("wayland-runtime-" + std::to_string(::getpid()));
  fs::create_directories(runtime);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = (runtime / "wayland-7").string();
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::copy(path.begin(), path.end(), address.sun_path);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  const std::vector<std::string> withWayland{"wayland", "xcb", "offscreen"};
  struct Case {
    std::string waylandDisplay, runtimeDir, platform, why;
  } cases[] = {
      {"wayland-7", runtime.string(), "wayland", ""},
      {path, "", "wayland", ""},  // a path of its own needs no runtime folder
      {"wayland-9", runtime.string(), "", "WAYLAND_DISPLAY names \"wayland-9\", " + kUnreachable + "; DISPLAY names none"},
      {"wayland-7", "", "", "WAYLAND_DISPLAY names \"wayland-7\", " + kUnreachable + "; DISPLAY names none"},
  };
  for (const char* v : kDisplayVariables) ::unsetenv(v);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.waylandDisplay + " in " + c.runtimeDir);
    ::setenv("WAYLAND_DISPLAY", c.waylandDisplay.c_str(), 1);
    if (c.runtimeDir.empty()) ::unsetenv("XDG_RUNTIME_DIR");
    else ::setenv("XDG_RUNTIME_DIR", c.runtimeDir.c_str(), 1);
    const dialogs::PlatformChoice choice = dialogs::ChoosePlatform(withWayland);
    EXPECT_EQ(choice.platform, c.platform);
    EXPECT_EQ(choice.why, c.why);
  }
  ::close(listener);
  for (const char* v : {"WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"}) ::unsetenv(v);
  fs::remove_all(runtime);
}
