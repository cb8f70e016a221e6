// taskhost with windows: the Qt application, its dialog host and error list, the main window brought
// up as the request dispatcher brings it, and Qt's loop in place of the headless one. A program
// without a display does not make one and keeps its headless loop.
#pragma once

#include <signal.h>

#include <functional>
#include <memory>

class QApplication;

namespace taskhost::ui {

class fmTsksTopWindow;

class Application {
 public:
  // True when a desktop display is there to show windows on.
  static bool DisplayAvailable();
  // Makes the Qt application and installs the window hosts, before anything may ask the user.
  Application(int& argc, char** argv);
  ~Application();
  // Shows the main window and runs until it is closed and unloaded, or until one of the `ending`
  // signals (blocked by the caller) asks the program to end; answers the exit code. `beforeUnload` runs
  // when the window begins to unload, while the local database is still open.
  int Run(const sigset_t& ending, std::function<void()> beforeUnload = {});
  // For a copy of the program the bus started: the main window is made when the first request asks for
  // it (Application.Visible, a service request) and runs in the caller's loop. Its unload takes it out of
  // the program's sight, so the program ends once no client holds an object either; `beforeUnload`
  // runs first, while the local database is still open.
  void MakeWindowOnRequest(std::function<void()> beforeUnload = {});

 private:
  std::unique_ptr<QApplication> app_;
  std::unique_ptr<fmTsksTopWindow> window_;
};

}  // namespace taskhost::ui
