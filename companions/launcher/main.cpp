// launcher: no window of its own; its whole command line is the request handed to the scheduler.
#include "modMain.h"

#include "dialogs/qt_host.h"

#include <QApplication>

#include <memory>
#include <string>

int main(int argc, char** argv) {
    std::string request;
    for (int i = 1; i < argc; ++i) request += (i > 1 ? " " : "") + std::string(argv[i]);
    // With a display its warnings are real boxes; without one they are written to standard error.
    std::unique_ptr<QApplication> app;
    std::unique_ptr<dialogs::QtDialogsHost> host;
    if (dialogs::DisplayAvailable()) {
        app = std::make_unique<QApplication>(argc, argv);
        QApplication::setApplicationDisplayName(launcher::kTitle);
        host = std::make_unique<dialogs::QtDialogsHost>();
        dialogs::Install(host.get());
    }
    const int code = launcher::Main(request);
    dialogs::Install(nullptr);
    return code;
}
