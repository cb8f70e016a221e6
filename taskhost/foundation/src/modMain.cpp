// Start-up and close-down: run flags, name tables, the direct start with its one-copy check,
// showing the main window once, close-down, dropped files and the shell's open.
#include "foundation/modMain.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <optional>

#include "automation/error.h"
#include "dialogs/dialogs.h"
#include "files/files.h"
#include "foundation/Env.h"
#include "foundation/Gateway.h"
#include "foundation/Global.h"
#include "foundation/Options.h"
#include "foundation/modDb.h"
#include "process/process.h"
#include "ui/TaskList.h"

namespace taskhost::modMain {

std::int16_t BusyFlag = 0;
std::int16_t ServicesStarted = 0;
std::int16_t UiStarted = 0;
std::int16_t UiReady = 0;
int AnsweringClient = 0;

std::array<std::string, 8> WeekdayNames;
std::array<std::string, 8> MonthlyWeekdayNames;
std::array<std::string, 5> OrdinalNames;
std::array<std::string, 2> ExecutionPlaceNames;
std::array<std::int16_t, 7> WeekdayMasks{};

std::string CommandLine;
std::function<void()> ReleaseReportWriterObjects;
std::function<void()> TimerTick;
bool StopRequested = false;
int TicksInProgress = 0;

bool TakeStopRequest(bool signalled) {
  if (signalled) StopRequested = true;
  return StopRequested && TicksInProgress == 0;
}

namespace {
std::optional<process::InstanceLock>& Lock() {
  static std::optional<process::InstanceLock> lock;
  return lock;
}
bool dropInstalled = false;

// A second copy holds nothing that needs closing: the ending signals, which the running program takes
// between its events, end this one at once, whatever it waits for (the running copy's answer, its box).
// One that came before is taken now.
void LetEndingSignalsEnd() {
  sigset_t ending;
  sigemptyset(&ending);
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    std::signal(sig, SIG_DFL);
    sigaddset(&ending, sig);
  }
  pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
}

// The text as one sentence: a reason that ends with its own full stop gets no second one.
std::string Sentence(std::string text) {
  if (text.empty() || (text.back() != '.' && text.back() != '!' && text.back() != '?')) text += '.';
  return text;
}

// A second copy of the user's scheduler, started by hand. Nothing has gone wrong: the running one is asked
// to show its window, as the user meant to see it; one that cannot (it runs without a window system, as
// a scheduler that went on from an ended session does, or it did not answer) is named, with how to reach
// it, in a plain message. A "repair" cannot be done while it runs, and says so.
StartOutcome AlreadyRunning(clsEnv& env, const std::string& commandLine, const std::string& lockPath) {
  LetEndingSignalsEnd();
  const bool repair = IsRepairCommand(commandLine);
  std::optional<std::string> answer;
  if (!repair) answer = process::LockRequests::Ask(lockPath, kShowWindowRequest, 5000);
  if (answer && *answer == kWindowShown) return StartOutcome::ShownByRunningCopy;
  std::string why;
  if (repair)
    why = "The database it uses cannot be repaired while it runs; end it first.";
  else if (answer)
    why = Sentence("Its window cannot be shown here: " +
                   (answer->rfind("refused: ", 0) == 0 ? answer->substr(9) : *answer));
  else
    why = "It did not answer the request to show its window.";
  const std::string text = env.GetMessage(3628) + "\r\r" + why +
                           "\rIt runs its tasks at their times, and programs reach it through the session bus "
                           "(org.talvex.Batcher: TalvexBatcher.Application, TalvexBatcher.Schedule). To have its "
                           "window in this session, end it (SIGTERM) and start taskhost again.";
  try {
    Global::AppendToFatalLog(text);
  } catch (...) {
  }
  dialogs::MsgBox(text, dialogs::kInformation | dialogs::kOkOnly, "Scheduler");
  return StartOutcome::SecondCopy;
}
}  // namespace

void NarrowDataFolder() {
  try {
    files::narrowUserDataDirectory();
  } catch (const std::exception&) {
    // A user without a home has no data folder to narrow; what needs it fails later, and says so.
  }
}

bool IsRepairCommand(const std::string& commandLine) {
  std::string lower = commandLine;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower == "repair";
}

StartOutcome Main(const std::string& commandLine) {
  CommandLine = commandLine;
  // Settings that cannot be read (a user for whom kxsetup never ran) end the start with the message
  // that says so and what to do; the error below it names what was missing.
  if (!clsEnv::Exists()) {
    try {
      clsEnv::Instance();
    } catch (...) {
      Global::FatalError(Global::FormatMessage(4009, {}));
    }
  }
  auto& env = clsEnv::Instance();
  // One copy per user, checked before the database is touched, so a second copy can never open,
  // create, upgrade or repair the file the first one uses. A copy in debugging mode is no
  // exception: its dispatcher opens the same file.
  if (!Lock()) {
    std::string lockPath;
    try {
      lockPath = process::InstanceLock::DefaultPath("taskhost");
      Lock() = process::InstanceLock::Acquire(lockPath);
    } catch (...) {
      Global::FatalError(std::string("modMain.Main"));
    }
    if (!Lock()) {
      Global::ClearErr();
      return AlreadyRunning(env, commandLine, lockPath);
    }
  }
  NarrowDataFolder();
  if (env.Debugging()) {
    ui::ServiceRequest().GoCommand(commandLine);
    return StartOutcome::Running;
  }
  if (IsRepairCommand(commandLine)) {
    try {
      modDb::OpenDb(true);
    } catch (const automation::AutomationError&) {
      return StartOutcome::NotOpened;  // a newer scheduler's file: refused and shown, as an open refuses it
    }
    return StartOutcome::Repaired;
  }
  if (!modDb::SchedDb) {
    if (!modDb::OpenDb()) return StartOutcome::NotOpened;
    InitRunState();
    modDb::LoadDb();
  }
  return StartOutcome::Running;
}

void InitRunState() {
  if (UiStarted == 1) return;
  ServicesStarted = 0;
  BusyFlag = 0;
  UiReady = 0;
  LoadNameTables();
}

void LoadNameTables() {
  auto& env = clsEnv::Instance();
  MonthlyWeekdayNames[0] = env.GetMessage(3601);
  for (int d = 1; d <= 7; ++d) MonthlyWeekdayNames[d] = env.GetMessage(3628 + d);
  for (int d = 1; d <= 7; ++d) WeekdayNames[d] = env.GetMessage(3601 + d);
  for (int i = 0; i <= 4; ++i) OrdinalNames[i] = env.GetMessage(3613 + i);
  std::int16_t mask = 1;
  for (auto& m : WeekdayMasks) {
    m = mask;
    mask = static_cast<std::int16_t>(mask * 2);
  }
  ExecutionPlaceNames[0] = env.GetMessage(3623);
  ExecutionPlaceNames[1] = env.GetMessage(3624);
}

void StartUI() {
  try {
    Global::SetBusyPointer(true);
    auto* window = ui::CurrentMainWindow();
    if (window) {
      if (clsOptions::Instance().ApplicationTray())
        window->AppTray(clsOptions::Instance().ApplicationTray());
      else
        window->Show();
    }
    UiStarted = 1;
    if (window) {
      window->SetupGrd(0);
      window->SetupGrd(1);
      window->RvwMnus();
    }
    Global::SetBusyPointer(false);
    UiReady = -1;
  } catch (...) {
    Global::FatalError(std::string("modMain.StartUI."));
  }
}

void CloseDown() {
  RegisterDropTarget(false);
  if (ReleaseReportWriterObjects) ReleaseReportWriterObjects();
  modDb::CloseDb();
  if (ServicesStarted) {
    Gateway::kxStop();
    ServicesStarted = 0;
  }
}

void RegisterDropTarget(bool install) {
  if (clsEnv::Exists() && clsEnv::Instance().Debugging()) return;
  dropInstalled = install;
}

bool DropTargetInstalled() { return dropInstalled; }

void DropFiles(const std::vector<std::string>& paths) {
  if (!dropInstalled || paths.size() != 1 || paths[0].empty()) return;
  try {
    ui::ServiceRequest().GoCommand(paths[0]);
  } catch (const automation::AutomationError&) {
    // The dispatcher has logged it; a drop has no caller to hand the error to.
  }
}

void ShellDocument(const std::string& path) {
  int result = process::ShellOpen(path);
  if (result <= 32)
    throw automation::AutomationError(automation::kObjectErrorBase + 6000 + result, "clsSystem.ShellDocument",
                                      "The document '" + path + "' could not be opened (shell result " +
                                          std::to_string(result) + ").");
}

void ShowHelp(const std::string& helpFile, std::int32_t command) {
  if (command != kHelpTopics)
    throw automation::AutomationError(automation::kInvalidProcedureCall, "ShowHelp",
                                      automation::StandardErrorText(automation::kInvalidProcedureCall) +
                                          " (help command " + std::to_string(command) + ")");
  ShellDocument(helpFile);
}

}  // namespace taskhost::modMain
