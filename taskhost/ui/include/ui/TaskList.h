// What the scheduler foundation asks of the task-list application: the request dispatcher, the
// main window's hooks and the error-list window. The windows themselves install a MainWindow; until
// they do, taskhost runs without one.
#pragma once

#include <cstdint>
#include <functional>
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

// The error-list window: the errors of the last request-server conversation, or the error lines of
// one completed job.
struct fmErrs {
  // On: the next showing lists the request errors; it is off again once the list has closed.
  static bool ShowRequestErrors;
  // The error lines of the completed job shown when the request errors are not.
  static std::string CmpltdJobErrLines;
  // What the list shows now: each request error after a line break, or the job's lines.
  static std::string Text();
  // Shows the list modally, in the window the program installed, else as one box of the dialog host.
  static void Show();
  // The window that shows the list (caption, text); installed by the program's windows.
  static std::function<void(const std::string& caption, const std::string& text)> Window;
};

class ServiceRequest {
 public:
  // Opens and loads the local database when needed, brings the main window up, then handles the
  // request text. The request codes and file names need the task editor, which is not built yet.
  void GoCommand(const std::string& text);
};

}  // namespace taskhost::ui
