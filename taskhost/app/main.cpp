// The taskhost program: the direct start, then the main loop until the program is asked to end.
// With a display the main window's loop runs it, else a loop without windows; both serve the automation
// classes on the bus, and SIGTERM and SIGINT end either cleanly. Started by the bus for a client, it
// serves its automation classes until no client holds one of its objects; "/regserver" and
// "/unregserver" register and unregister them.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "foundation/Global.h"
#include "foundation/modMain.h"
#if __has_include("engine/FoundationServices.h")
#include "engine/FoundationServices.h"
#define TASKHOST_HAS_ENGINE 1
#endif
#if __has_include("ui/Application.h") && defined(TASKHOST_HAS_ENGINE)
#include "ui/Application.h"
#define TASKHOST_HAS_WINDOWS 1
#endif
#if __has_include("batcher/Batcher.h")
#include "batcher/Batcher.h"
#define TASKHOST_HAS_AUTOMATION 1
#endif

using namespace taskhost;

int main(int argc, char** argv) {
  // The signals are taken synchronously by the loop, never by a handler in the middle of work.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGHUP);
  sigprocmask(SIG_BLOCK, &ending, nullptr);

  std::string commandLine;
  for (int i = 1; i < argc; ++i) commandLine += (i > 1 ? " " : "") + std::string(argv[i]);
#ifdef TASKHOST_HAS_AUTOMATION
  if (auto registered = batcher::HandleRegistration(commandLine)) return *registered;
  batcher::InstallInProcess();
  if (batcher::IsAutomationStart(commandLine)) {
#ifdef TASKHOST_HAS_WINDOWS
    // With a display a client may ask for the main window (Application.Visible, a request); it is made
    // then, and the program lives while it is up.
    std::unique_ptr<ui::Application> windows;
    if (ui::Application::DisplayAvailable()) {
      windows = std::make_unique<ui::Application>(argc, argv);
      windows->MakeWindowOnRequest();
    }
#endif
    int code = 1;
    try {
      engine::InstallEngine();
      code = batcher::RunForClients(argc, argv, ending);
    } catch (...) {
      Global::FatalError(std::string("modMain.Main"));
    }
    modMain::CloseDown();
    return code;
  }
#else
  if (commandLine == "/regserver" || commandLine == "/unregserver") {
    // The classes live in the batcher part, which this copy was built without.
    std::fprintf(stderr,
                 "taskhost: this copy of the scheduler was built without its automation classes "
                 "(TalvexBatcher.Application, TalvexBatcher.Schedule, TalvexBatcher.ServiceRequest), so there is "
                 "nothing to %s; launcher, the report writer and macros cannot hand it requests.\n",
                 commandLine == "/regserver" ? "register" : "unregister");
    return 2;
  }
#endif

#ifdef TASKHOST_HAS_WINDOWS
  // With a display the questions of the start are real dialogs and the main window comes up.
  std::unique_ptr<ui::Application> windows;
  if (ui::Application::DisplayAvailable()) windows = std::make_unique<ui::Application>(argc, argv);
#endif

  modMain::StartOutcome outcome;
  try {
#ifdef TASKHOST_HAS_ENGINE
    // The schedule collection loads itself when the database is loaded.
    engine::InstallEngine();
#endif
    outcome = modMain::Main(commandLine);
  } catch (...) {
    Global::FatalError(std::string("modMain.Main"));
  }
  if (outcome != modMain::StartOutcome::Running) {
    modMain::CloseDown();
    return outcome == modMain::StartOutcome::NotOpened || outcome == modMain::StartOutcome::SecondCopy ? 1 : 0;
  }
#ifdef TASKHOST_HAS_WINDOWS
  if (windows) {
    std::shared_ptr<void> served;
#ifdef TASKHOST_HAS_AUTOMATION
    // Clients reach the scheduler while its window runs; what they hold goes before the database closes.
    served = batcher::ServeClasses();
#endif
    return windows->Run(ending, [&served] { served.reset(); });
  }
#endif
#ifdef TASKHOST_HAS_AUTOMATION
  const int code = batcher::RunDirect(argc, argv, ending);
  modMain::CloseDown();
  return code;
#endif

  auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(modMain::kTimerIntervalMs);
  while (true) {
    timespec wait{0, 250 * 1000 * 1000};
    int sig = sigtimedwait(&ending, nullptr, &wait);
    if (sig > 0) break;
    if (std::chrono::steady_clock::now() >= next) {
      next += std::chrono::milliseconds(modMain::kTimerIntervalMs);
      if (modMain::TimerTick) {
        try {
          modMain::TimerTick();
        } catch (...) {
          Global::FatalError(std::string("fmTsksTop.tmr_Timer"));
        }
      }
    }
  }
  modMain::CloseDown();
  return 0;
}
