// The least of the task-list application that the foundation needs to run without windows: the
// main-window slot, the error list shown through the dialog host, and the request dispatcher's
// opening of the database. Request codes and file names wait for the task editor.
#include "ui/TaskList.h"

#include "automation/error.h"
#include "dialogs/dialogs.h"
#include "foundation/Env.h"
#include "foundation/Global.h"
#include "foundation/modDb.h"
#include "foundation/modMain.h"

namespace taskhost::ui {

namespace {
MainWindow*& Slot() {
  static MainWindow* w = nullptr;
  return w;
}
}  // namespace

void InstallMainWindow(MainWindow* window) { Slot() = window; }
MainWindow* CurrentMainWindow() { return Slot(); }

bool fmErrs::ShowRequestErrors = false;
std::string fmErrs::CmpltdJobErrLines;
std::function<void(const std::string&, const std::string&)> fmErrs::Window;

std::string fmErrs::Text() {
  if (!ShowRequestErrors) return CmpltdJobErrLines;
  std::string text;
  for (auto& line : Global::RequestErrorList()) text += "\r\n" + line;
  return text;
}

void fmErrs::Show() {
  const std::string caption = clsEnv::Instance().GetMessage(4801), text = Text();
  // The request errors are shown once; the next showing is a job's unless they are asked for again.
  struct Once {
    ~Once() { ShowRequestErrors = false; }
  } once;
  if (Window)
    Window(caption, text);
  else
    dialogs::MsgBox(text, dialogs::kOkOnly, caption);
}

void ServiceRequest::GoCommand(const std::string& text) {
  try {
    if (!modMain::IsRepairCommand(modMain::CommandLine) && !modDb::SchedDb) {
      if (!modDb::OpenDb()) return;
      modMain::InitRunState();
      modDb::LoadDb();
    }
    if (!modMain::UiReady) modMain::StartUI();
    std::string request = text;
    while (!request.empty() && request.front() == ' ') request.erase(0, 1);
    while (!request.empty() && request.back() == ' ') request.pop_back();
    if (request.empty()) return;
    throw automation::AutomationError(automation::kObjectErrorBase + 1, "ServiceRequest.GoCommand",
                                      "Handling the request '" + request + "' needs the task editor, not built yet.");
  } catch (...) {
    Global::CaptureError();
    auto err = Global::Err();
    std::string entry = Global::LogError("ServiceRequest.GoCommand");
    if (err.number != 0) throw automation::AutomationError(err.number, clsEnv::Instance().GetMessage(3627), entry);
  }
}

}  // namespace taskhost::ui
