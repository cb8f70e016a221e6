// The windowed run of taskhost.
#include "ui/Application.h"

#include <QApplication>
#include <QTimer>

#include "dialogs/dialogs.h"
#include "dialogs/qt_host.h"
#include "engine/FoundationServices.h"
#include "foundation/Global.h"
#include "foundation/modMain.h"
#include "ui/Pictures.h"
#include "ui/QtDialogs.h"
#include "ui/SmallWindows.h"
#include "ui/TaskList.h"
#include "ui/fmTsksTopWindow.h"

namespace taskhost::ui {

namespace {
QtDialogsHost& Host() {
  static QtDialogsHost host;
  return host;
}
}  // namespace

bool Application::DisplayAvailable() { return dialogs::DisplayAvailable(); }

Application::Application(int& argc, char** argv) : app_(std::make_unique<QApplication>(argc, argv)) {
  QApplication::setApplicationDisplayName("Scheduler");
  QApplication::setWindowIcon(SchedulerIcon());
  // The window may live in the notification area alone; the program ends with the window's unload.
  QApplication::setQuitOnLastWindowClosed(false);
  dialogs::Install(&Host());
  InstallErrorListWindow();
}

Application::~Application() {
  MakeMainWindow = nullptr;
  if (CurrentMainWindow() == window_.get()) InstallMainWindow(nullptr);
  window_.reset();
  fmErrs::Window = nullptr;
  dialogs::Install(nullptr);
}

void Application::MakeWindowOnRequest(std::function<void()> beforeUnload) {
  MakeMainWindow = [this, beforeUnload] {
    if (window_) return;
    window_ = std::make_unique<fmTsksTopWindow>(engine::TheEngine());
    InstallMainWindow(window_.get());
    window_->BeforeUnload = beforeUnload;
    // The window object stays until the program ends; only its place as the main window is given up.
    window_->AfterUnload = [] { InstallMainWindow(nullptr); };
  };
}

int Application::Run(const sigset_t& ending, std::function<void()> beforeUnload) {
  window_ = std::make_unique<fmTsksTopWindow>(engine::TheEngine());
  InstallMainWindow(window_.get());
  window_->BeforeUnload = std::move(beforeUnload);
  window_->AfterUnload = [] { QCoreApplication::quit(); };
  // The window comes up as a request with no text brings it.
  try {
    ServiceRequest().GoCommand("");
  } catch (...) {
    // The dispatcher has logged what stopped it; without a window there is nothing to run.
  }
  if (!window_->Loaded()) {
    if (window_->BeforeUnload) window_->BeforeUnload();
    modMain::CloseDown();
    return 1;
  }
  // The ending signals stay blocked and are taken here, between events, never inside other work.
  QTimer endings;
  QObject::connect(&endings, &QTimer::timeout, [&] {
    sigset_t set = ending;
    timespec now{0, 0};
    if (sigtimedwait(&set, nullptr, &now) > 0 && !window_->CloseForShutdown()) {
      // A request-server conversation runs and the user chose to wait for it: the program goes on.
    }
  });
  endings.start(250);
  const int code = QApplication::exec();
  endings.stop();
  if (!window_->Unloaded()) {
    if (window_->BeforeUnload) window_->BeforeUnload();
    modMain::CloseDown();
  }
  return code;
}

}  // namespace taskhost::ui
