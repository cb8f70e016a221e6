// The library as a program serves it: the creatable classes with their identifiers, creation inside the
// program, registration of the classes and the bus's service file, and the program's loop while it
// serves clients (started directly, or by the bus for a client).
#include "Classes.h"

#include "batcher/Batcher.h"

#include "engine/Engine.h"
#include "engine/FoundationServices.h"
#include "foundation/Env.h"
#include "foundation/Global.h"
#include "foundation/modMain.h"
#include "process/process.h"
#include "ui/TaskList.h"

#include <automation/bus.h>
#include <automation/creation.h>
#include <dialogs/dialogs.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace taskhost::batcher {

engine::Engine& Engine() { return engine::TheEngine(); }

std::span<const automation::ServerClass> CreatableClasses() {
    static const automation::ServerClass classes[] = {
        {{"TalvexBatcher.Application", "{8D34B1AD-E616-11D3-A2CC-00902785B7B3}", "Scheduler - multiuse ole server"},
         NewApplication},
        {{"TalvexBatcher.Schedule", "{8D34B1C1-E616-11D3-A2CC-00902785B7B3}", "Scheduler - scheduled task"},
         NewScheduleObject},
        {{"TalvexBatcher.ServiceRequest", "{8D34B1B5-E616-11D3-A2CC-00902785B7B3}", "Scheduler - service request"},
         NewServiceRequest},
    };
    return classes;
}

namespace {

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string Trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// Inside the program its own classes are made here: a call over the bus to itself would wait for the
// one thread that is making it.
class OwnClasses : public automation::ClassResolver {
public:
    ObjectRef TryCreate(const std::string& clsid) override {
        for (const auto& c : CreatableClasses())
            if (Lower(std::string(c.entry.clsid)) == Lower(clsid)) return c.create();
        return nullptr;
    }
};

std::string ProgramPath() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

int Register() {
    const std::string program = ProgramPath();
    if (program.empty()) {
        std::fprintf(stderr, "taskhost: the program's own path cannot be found\n");
        return 1;
    }
    const std::vector<std::string> arguments{kAutomationArgument};
    try {
        for (const auto& c : CreatableClasses())
            automation::bus::RegisterLocalServerClass(c.entry, kServiceName, program, arguments);
    } catch (const automation::AutomationError& e) {
        std::fprintf(stderr, "taskhost: %s\n", e.description().c_str());
        return 1;
    }
    return 0;
}

int Unregister() {
    for (const auto& c : CreatableClasses()) automation::bus::UnregisterLocalServerClass(c.entry, kServiceName);
    return 0;
}

std::unique_ptr<automation::bus::ClassServer> StartServer() {
    auto server = std::make_unique<automation::bus::ClassServer>(kServiceName, CreatableClasses());
    try {
        server->Start();
        return server;
    } catch (const automation::AutomationError& e) {
        std::fprintf(stderr, "taskhost: the automation classes are not served: %s\n", e.description().c_str());
        return nullptr;
    }
}

// The loop both ways of running share: the cycle every 15 seconds (never inside itself), the ending
// signals taken between events.
class Loop {
public:
    // The program's windows may have made the (widget) application already; it carries the loop then.
    Loop(int& argc, char** argv, const sigset_t& ending)
        : app_(QCoreApplication::instance() ? nullptr : std::make_unique<QCoreApplication>(argc, argv)),
          ending_(ending) {
        QObject::connect(&tick_, &QTimer::timeout, [this] { Tick(); });
        tick_.start(modMain::kTimerIntervalMs);
        endings_ = modMain::WatchEndingSignals(ending_, [] {
            // A window a client brought up closes as the session's end closes it, keeping its place and
            // asking nothing about the tasks that will not run; quitting alone would close it as the
            // user's close does, behind a question nobody is left to answer.
            if (ui::MainWindow* window = ui::CurrentMainWindow())
                if (!window->CloseForShutdown()) return false;
            QCoreApplication::quit();
            return true;
        });
        // Without windows the waits of a run let the loop's own events through (bus calls, the ending
        // signals), as the windows' message pump does.
        if (app_) {
            loopHost_.pump = [] { QCoreApplication::processEvents(); };
            dialogs::Install(&loopHost_);
        }
    }
    ~Loop() {
        if (app_) dialogs::Install(nullptr);
    }

    // Serves the classes; answers false (and says why) when the bus cannot be had.
    bool Serve() {
        server_ = StartServer();
        return server_ != nullptr;
    }

    automation::bus::ClassServer* Server() { return server_.get(); }

    int Run() {
        const int code = QCoreApplication::exec();
        tick_.stop();
        endings_.reset();
        // What clients still hold goes before the database closes (an edit left open is given back).
        server_.reset();
        return code;
    }

private:
    void Tick() {
        if (ticking_ || !modMain::TimerTick) return;
        ticking_ = true;
        try {
            modMain::TimerTick();
        } catch (...) {
            ticking_ = false;
            Global::FatalError(std::string("fmTsksTop.tmr_Timer"));
        }
        ticking_ = false;
    }

    std::unique_ptr<QCoreApplication> app_;
    dialogs::LoggingHost loopHost_;
    sigset_t ending_;
    QTimer tick_;
    std::shared_ptr<void> endings_;
    bool ticking_ = false;
    std::unique_ptr<automation::bus::ClassServer> server_;
};

} // namespace

std::shared_ptr<void> ServeClasses() { return StartServer(); }

void InstallInProcess() {
    static const bool installed = [] {
        automation::AddClassResolver(std::make_shared<OwnClasses>(), true);
        return true;
    }();
    (void)installed;
    Engine().PublicSchedule = [](const std::shared_ptr<engine::clsSchedule>& s) { return NewSchedule(s); };
}

bool IsAutomationStart(const std::string& commandLine) { return Lower(Trimmed(commandLine)) == kAutomationArgument; }

std::optional<int> HandleRegistration(const std::string& commandLine) {
    const std::string c = Lower(Trimmed(commandLine));
    if (c == "/regserver" || c == "-regserver") return Register();
    if (c == "/unregserver" || c == "-unregserver") return Unregister();
    return std::nullopt;
}

int RunDirect(int& argc, char** argv, const sigset_t& ending) {
    Loop loop(argc, argv, ending);
    // Without a session bus the scheduler still runs its tasks; clients cannot reach it.
    loop.Serve();
    return loop.Run();
}

int RunForClients(int& argc, char** argv, const sigset_t& ending) {
    StartedByObjectSystem = true;
    // One copy per user, as for a direct start. A copy that is just ending may still hold the lock while
    // the bus starts this one for the next client: it is waited for a little.
    std::optional<process::InstanceLock> lock;
    for (int i = 0; i < 50 && !lock; ++i) {
        lock = process::InstanceLock::Acquire(process::InstanceLock::DefaultPath("taskhost"));
        if (!lock) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!lock) {
        std::fprintf(stderr, "taskhost: %s\n", clsEnv::Instance().GetMessage(3628).c_str());
        return 1;
    }
    Loop loop(argc, argv, ending);
    if (!loop.Serve()) return 1;
    // The program lives while a client holds one of its objects or its main window is up. A start that
    // no client follows up ends after a while; once the last client let go it ends at once.
    automation::bus::ClassServer& server = *loop.Server();
    int idle = 0;
    bool served = false, closing = false;
    const auto consider = [&] {
        if (closing) return;
        const bool wanted = server.HeldObjects() > 0 || ui::CurrentMainWindow() != nullptr;
        served = served || server.HeldObjects() > 0;
        idle = wanted ? 0 : idle + 1;
        if (idle < (served ? 1 : 10)) return;
        closing = true;
        // The name goes first, so that the next client's creation starts a new copy; what was already on
        // its way here is answered before the loop ends.
        server.Withdraw();
        QTimer::singleShot(100, [] { QCoreApplication::quit(); });
    };
    server.OnLastRelease([&] {
        served = true;
        // A client that lets go of one object as it takes the next is not an ending.
        QTimer::singleShot(200, consider);
    });
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, consider);
    watch.start(1000);
    return loop.Run();
}

} // namespace taskhost::batcher
