// The sharing program: started by a user with the name of a shared result file it opens that set in the
// report writer and ends; started by the bus for a client ("/automation") it serves RemoteResult until no
// client holds one; "/regserver" and "/unregserver" register and unregister the class.
#include "RemoteResult.h"
#include "mdlSharing.h"

#include "automation/bus.h"
#include "automation/error.h"
#include "dialogs/qt_host.h"

#include <QApplication>
#include <QTimer>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

std::string ProgramPath() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

std::string Lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

int Register() {
    const std::string program = ProgramPath();
    try {
        automation::bus::RegisterLocalServerClass(sharing::kRemoteResultClass, sharing::kServiceName, program, {"/automation"});
    } catch (const automation::AutomationError& e) {
        std::fprintf(stderr, "sharing: %s\n", e.description().c_str());
        return 1;
    }
    return 0;
}

// Serves RemoteResult until the last client lets go, or until none came within ten seconds.
int Serve() {
    automation::bus::ClassServer server(sharing::kServiceName, sharing::SharingClasses());
    try {
        server.Start();
    } catch (const automation::AutomationError& e) {
        std::fprintf(stderr, "sharing: %s\n", e.description().c_str());
        return 1;
    }
    bool served = false, closing = false;
    int idle = 0;
    const auto consider = [&] {
        if (closing) return;
        if (server.HeldObjects() > 0) {
            served = true;
            idle = 0;
            return;
        }
        if (++idle < (served ? 1 : 10)) return;
        closing = true;
        server.Withdraw();
        QTimer::singleShot(100, [] { QCoreApplication::quit(); });
    };
    server.OnLastRelease([&] {
        served = true;
        QTimer::singleShot(200, consider);
    });
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, consider);
    watch.start(1000);
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char** argv) {
    std::string commandLine;
    for (int i = 1; i < argc; ++i) commandLine += (i > 1 ? " " : "") + std::string(argv[i]);
    const std::string command = Lower(commandLine);
    if (command == "/regserver" || command == "-regserver") return Register();
    if (command == "/unregserver" || command == "-unregserver") {
        automation::bus::UnregisterLocalServerClass(sharing::kRemoteResultClass, sharing::kServiceName);
        return 0;
    }
    // With a display the boxes are real dialogs; without one they are written to standard error.
    const bool display = dialogs::DisplayAvailable();
    std::unique_ptr<QCoreApplication> app;
    std::unique_ptr<dialogs::QtDialogsHost> host;
    if (display) {
        app = std::make_unique<QApplication>(argc, argv);
        QApplication::setApplicationDisplayName(sharing::kTitle);
        host = std::make_unique<dialogs::QtDialogsHost>();
        dialogs::Install(host.get());
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    int code = command == "/automation" ? Serve() : sharing::Main(commandLine);
    dialogs::Install(nullptr);
    return code;
}
