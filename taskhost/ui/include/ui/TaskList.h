// What the scheduler foundation asks of the task-list application: the request dispatcher, the
// main window's hooks and the error-list window. The windows themselves install a MainWindow; until
// they do, taskhost runs without one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "automation/creation.h"
#include "automation/dispatch.h"

namespace taskhost::ui {

class MainWindow {
 public:
  virtual ~MainWindow() = default;
  virtual void Show() = 0;
  virtual void AppTray(std::int16_t state) = 0;
  virtual void SetupGrd(std::int16_t index) = 0;
  virtual void RvwMnus() = 0;
  // Carries out the refreshes the notifications marked (a client's change shows at once, not at the
  // next tick).
  virtual void UpdateGrids() {}
  // What a request does to the window: taken from and given back to the user, brought forward.
  virtual void SetWindowEnabled(bool) {}
  virtual void BringForward() {}
  // Open the task editor on a new task: for a file the user named, or for the active report whose batch
  // description the report writer handed over. They return once the editor has closed.
  virtual void ProcUsrRqst(const std::string& fileName);
  virtual void ProcRvwRqst(const automation::ObjectRef& reportWriter, const automation::ObjectRef& description);
  // Runs the work once the present event is done (at once where there is no event loop).
  virtual void Post(std::function<void()> work) { work(); }
  // The session ends: the window closes as at a system shutdown (nothing asked but whether to wait for a
  // request-server conversation); false when the user chose to wait.
  virtual bool CloseForShutdown() { return true; }
};
void InstallMainWindow(MainWindow* window);
MainWindow* CurrentMainWindow();
// Makes the main window when a request comes before any window exists (a copy of the program the bus
// started for a client); installed where windows can be shown, empty elsewhere.
extern std::function<void()> MakeMainWindow;

// True while the task editor is open: one editor at a time, and requests are refused meanwhile.
extern bool TaskEditorShowing;
// True while the editor only shows a task's details (with TaskEditorShowing): a refused request names them.
extern bool TaskDetailsShowing;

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

// A request handed to the scheduler by another program, a dropped file or the window's own start.
// The text is a request code and its rest: "2311 <report file>" opens the task editor on a new task for
// that file; "2311" alone, and "2323", ask the report writer of the class the settings name for the batch
// description of its active report; any other text is a file name; the empty text only brings the
// window up. A request never chooses which object is made: the report writer's class comes from the
// settings alone.
class ServiceRequest {
 public:
  // Opens and loads the local database when needed, brings the main window up, then handles the
  // request text (trimmed in place). Refused with message 3202 while the editor is open (its text
  // 3205 while it only shows a task's details); answered with
  // message 3201 when a report-writer request finds the scheduler busy.
  void GoCommand(std::string& text);
  void GoCommand(const std::string& text) {
    std::string copy = text;
    GoCommand(copy);
  }
  // Kept for clients that set them; nothing reads them.
  std::string FileName, Code;
  // On for a caller in another process: the editor opens once the call has returned, so that the caller
  // is not kept waiting on the user (and the bus does not time the call out while the user types). The
  // editor counts as open from the moment the request is accepted.
  bool Deferred = false;
};

// What the program that serves a kind of task file is to the user, so that a missing one is named with the
// file kind it serves and what to do: the report writer (type 2) or the analysis product (type 4) of the
// extension. The other kinds are served by no class of their own.
std::optional<automation::ClassRole> ServerRoleOf(std::int16_t taskType, const std::string& extension);

// The request text split at its first blank: the code before, the rest after (both trimmed).
struct RequestParts {
  std::string code, rest;
};
RequestParts SplitRequest(const std::string& trimmedText);

}  // namespace taskhost::ui
