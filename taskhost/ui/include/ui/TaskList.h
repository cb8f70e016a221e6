// What the scheduler foundation asks of the task-list application: the request dispatcher, the
// main window's hooks and the error-list window. The windows themselves install a MainWindow; until
// they do, taskhost runs without one.
#pragma once

#include <cstdint>
#include <string>

namespace taskhost::ui {

class MainWindow {
 public:
  virtual ~MainWindow() = default;
  virtual void Show() = 0;
  virtual void AppTray(std::int16_t state) = 0;
  virtual void SetupGrd(std::int16_t index) = 0;
  virtual void RvwMnus() = 0;
};
void InstallMainWindow(MainWindow* window);
MainWindow* CurrentMainWindow();

// The error-list window.
struct fmErrs {
  static bool ShowRequestErrors;
  // Shows the list modally; without a window the lines go to the dialog host as one box.
  static void Show();
};

class ServiceRequest {
 public:
  // Opens and loads the local database when needed, brings the main window up, then handles the
  // request text. The request codes and file names need the task editor, which is not built yet.
  void GoCommand(const std::string& text);
};

}  // namespace taskhost::ui
