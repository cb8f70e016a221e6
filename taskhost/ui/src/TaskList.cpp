// The least of the task-list application that the foundation needs to run without windows: the
// main-window slot, the error list shown through the dialog host, and the request dispatcher.
#include "ui/TaskList.h"

#include <memory>

#include "automation/creation.h"
#include "automation/error.h"
#include "dialogs/dialogs.h"
#include "foundation/Env.h"
#include "foundation/Global.h"
#include "foundation/modDb.h"
#include "foundation/modMain.h"
#include "foundation/Notifier.h"

namespace taskhost::ui {

namespace {
MainWindow*& Slot() {
  static MainWindow* w = nullptr;
  return w;
}
}  // namespace

std::optional<automation::ClassRole> ServerRoleOf(std::int16_t taskType, const std::string& extension) {
  if (taskType != kTaskReport && taskType != kTaskAnalysis) return std::nullopt;
  const automation::Variant ext(extension);
  return automation::ClassRole{Global::FormatMessage(taskType == kTaskReport ? 4010 : 4011, {ext}),
                               Global::FormatMessage(4012, {ext, ext})};
}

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

std::function<void()> MakeMainWindow;
bool TaskEditorShowing = false;
bool TaskDetailsShowing = false;

void MainWindow::ProcUsrRqst(const std::string&) {
  throw automation::AutomationError(automation::kObjectErrorBase + 1, "ServiceRequest.GoCommand",
                                    "This copy of the scheduler has no task editor.");
}

void MainWindow::ProcRvwRqst(const automation::ObjectRef&, const automation::ObjectRef&) { ProcUsrRqst({}); }

RequestParts SplitRequest(const std::string& text) {
  const auto blank = text.find(' ');
  if (blank == std::string::npos) return {text, {}};
  return {text.substr(0, blank), Global::Trim(text.substr(blank + 1))};
}

namespace {

// A request's failure with no error behind it still reaches the caller: a request that did nothing must
// not look like one that was done.
[[noreturn]] void Refuse(const std::string& text) {
  throw automation::AutomationError(automation::kObjectErrorBase + 1, "ServiceRequest.GoCommand", text);
}

// A request this copy cannot carry out, named so that the log says which.
std::string NoWindow(const std::string& request) {
  return "This copy of the scheduler has no window to open the task editor in; the request '" + request +
         "' is not carried out.";
}

// The status line's text: event 1 of the notifier.
void Status(const automation::Variant& text) { clsNotifier::Instance().Notify(kEventStatusText, text); }

// Opens the editor now, or (deferred) once the caller has its answer: the work waits, posted again and
// again, while the request's own call still runs (its busy pointer lets posted work run). A deferred
// opening that fails is logged and told to the user: no caller is left to receive it.
struct DeferredOpening {
  MainWindow* window;
  std::shared_ptr<bool> answered;
  std::function<void()> open;
  void operator()() const {
    if (!*answered) {
      window->Post(*this);
      return;
    }
    struct Closed {
      ~Closed() { TaskEditorShowing = false; }
    } closed;
    try {
      open();
    } catch (...) {
      Global::CaptureError();
      const std::string text = Global::Err().description;
      Global::LogError("ServiceRequest.GoCommand");
      Global::ClearErr();
      dialogs::MsgBox(text, dialogs::kOkOnly | dialogs::kExclamation, clsEnv::Instance().GetMessage(3627));
    }
  }
};

void OpenEditor(MainWindow& window, bool deferred, const std::shared_ptr<bool>& answered, std::function<void()> open) {
  if (!deferred) {
    open();
    return;
  }
  TaskEditorShowing = true;
  window.Post(DeferredOpening{&window, answered, std::move(open)});
}

}  // namespace

void ServiceRequest::GoCommand(std::string& text) {
  // On once this call has returned to its caller.
  auto answered = std::make_shared<bool>(false);
  struct Answered {
    std::shared_ptr<bool> a;
    ~Answered() { *a = true; }
  } answeredAtEnd{answered};
  automation::ObjectRef reportWriter, description;
  bool tookBusy = false;
  try {
    // 1. The database, unless the program was started to repair it.
    if (!modMain::IsRepairCommand(modMain::CommandLine) && !modDb::SchedDb) {
      if (!modDb::OpenDb()) Refuse("The local database " + modDb::SchedDbPath + " could not be opened.");
      modMain::InitRunState();
      modDb::LoadDb();
    }
    // 2. The user interface, once; a copy the bus started for a client makes its window here.
    if (!modMain::UiReady) {
      if (!CurrentMainWindow() && MakeMainWindow) MakeMainWindow();
      modMain::StartUI();
    }
    MainWindow* window = CurrentMainWindow();
    // 3. and 4. The window is the user's again only once the request is handled; while the editor is
    // open nothing else happens.
    if (window) window->SetWindowEnabled(false);
  } catch (...) {
    Global::CaptureError();
    const auto err = Global::Err();
    const std::string entry = Global::LogError("ServiceRequest.GoCommand");
    Global::ClearErr();
    if (err.number != 0) throw automation::AutomationError(err.number, clsEnv::Instance().GetMessage(3627), entry);
    return;
  }
  // The refusal names what is open: the editor, or only a task's details.
  if (TaskEditorShowing)
    throw automation::AutomationError(automation::kObjectErrorBase + 3202, "TalvexBatcher",
                                      clsEnv::Instance().GetMessage(TaskDetailsShowing ? 3205 : 3202));

  MainWindow* window = CurrentMainWindow();
  try {
    Global::SetBusyPointer(true);
    text = Global::Trim(text);
    const RequestParts request = SplitRequest(text);
    if (window) window->BringForward();
    if (request.code == "2311" && !request.rest.empty()) {
      if (!window) Refuse(NoWindow(text));
      OpenEditor(*window, Deferred, answered, [window, file = request.rest] { window->ProcUsrRqst(file); });
      Global::SetBusyPointer(false);
    } else if (request.code == "2311" || request.code == "2323") {
      // "2323" once named the object to ask; the object asked is always the report writer of the class
      // the settings name, whatever the request says.
      if (modMain::BusyFlag) {
        dialogs::MsgBox(clsEnv::Instance().GetMessage(3201), dialogs::kOkOnly | dialogs::kInformation,
                        clsEnv::Instance().GetMessage(3627));
        return;
      }
      if (!window) Refuse(NoWindow(text));
      modMain::BusyFlag = -1;
      tookBusy = true;
      Status(automation::Variant(clsEnv::Instance().GetMessage(3203)));
      Global::SetBusyPointer(true);
      // The report writer is the one of the last report extension the settings list; a missing one is
      // named as every missing program is.
      std::string extension;
      for (const auto& t : clsEnv::Instance().GetJobTypes())
        if (t.TaskType == kTaskReport) extension = t.Extension;
      reportWriter =
          automation::CreateObject(clsEnv::Instance().ReportWriterServer(), *ServerRoleOf(kTaskReport, extension));
      reportWriter->Call("UseQueryWarnings", {automation::Variant(std::int16_t{0})});
      const automation::Variant built = reportWriter->Call("BuildActiveReportBatchDes");
      description = built.IsObject() ? built.ToObject() : nullptr;
      if (!description) Refuse(clsEnv::Instance().GetMessage(3204));
      modMain::BusyFlag = 0;
      tookBusy = false;
      Status(automation::Variant(""));
      Global::SetBusyPointer(false);
      OpenEditor(*window, Deferred, answered, [window, reportWriter, description] { window->ProcRvwRqst(reportWriter, description); });
      Global::SetBusyPointer(false);
    } else {
      if (!text.empty()) {
        if (!window) Refuse(NoWindow(text));
        OpenEditor(*window, Deferred, answered, [window, file = text] { window->ProcUsrRqst(file); });
      }
      Global::SetBusyPointer(false);
    }
  } catch (...) {
    Global::CaptureError();
    const auto err = Global::Err();
    // The flag this request took goes back: a failed request must not stop the scheduler's runs.
    if (tookBusy) modMain::BusyFlag = 0;
    Global::SetBusyPointer(false);
    const std::string entry = Global::LogError("ServiceRequest.GoCommand");
    Global::ClearErr();
    if (window) window->SetWindowEnabled(true);
    Status(automation::Variant(""));
    if (err.number != 0) throw automation::AutomationError(err.number, clsEnv::Instance().GetMessage(3627), entry);
    return;
  }
  // End: the status line cleared, the report writer's objects let go.
  Status(automation::Variant(""));
  description.reset();
  reportWriter.reset();
}

}  // namespace taskhost::ui
