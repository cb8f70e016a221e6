// The library as a program serves it: the creatable classes with their identifiers, creation inside the
// program, registration of the classes and the bus's service file, and the program's loop while it
// serves clients (started directly, or by the bus for a client): how long it lives, and how it follows
// the user from one session bus to the next.
#include "Classes.h"

#include "batcher/Batcher.h"

#include "engine/Engine.h"
#include "engine/FoundationServices.h"
#include "engine/clsSchedules.h"
#include "foundation/Env.h"
#include "foundation/Global.h"
#include "foundation/modDb.h"
#include "foundation/modMain.h"
#include "process/process.h"
#include "ui/TaskList.h"

#include <automation/bus.h>
#include <automation/creation.h>
#include <dialogs/dialogs.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QSocketNotifier>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    try {
        for (const auto& c : CreatableClasses()) automation::bus::UnregisterLocalServerClass(c.entry, kServiceName);
    } catch (const automation::AutomationError& e) {
        std::fprintf(stderr, "taskhost: %s\n", e.description().c_str());
        return 1;
    }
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

// The wait of a run lets the loop handle its events as they come (a client's call is answered at once,
// not at the wait's next step): the loop waits for its own events and for the run's descriptors together.
void WaitForEvents(const std::vector<int>& descriptors, int timeoutMs) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        std::vector<pollfd> fds;
        for (int fd : descriptors) fds.push_back({fd, POLLIN, 0});
        ::poll(fds.data(), fds.size(), timeoutMs);
        return;
    }
    std::vector<std::unique_ptr<QSocketNotifier>> watched;
    for (int fd : descriptors) watched.push_back(std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read));
    QTimer limit;
    limit.setSingleShot(true);
    limit.start(timeoutMs);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The address of the session bus this copy was started on (by the bus, for a client).
std::string StartingBusAddress() {
    for (const char* name : {"DBUS_STARTER_ADDRESS", "DBUS_SESSION_BUS_ADDRESS"})
        if (const char* value = std::getenv(name); value && *value) return value;
    return {};
}

constexpr const char* kFollow = "follow ";
constexpr const char* kFollowing = "following";

// Where the scheduler's classes are served: the session bus while it lasts. When the session ends (the
// user logs out) what its clients held is let go; the scheduler may then go on with its tasks, and the
// user's next session reaches it again: the copy that bus starts for its first client finds this one
// holding the user's lock and hands it its bus, which this one then serves.
class Presence {
public:
    Presence() {
        Serve();
        try {
            requests_ = std::make_unique<process::LockRequests>(process::InstanceLock::DefaultPath("taskhost"));
            notifier_ = std::make_unique<QSocketNotifier>(requests_->Descriptor(), QSocketNotifier::Read);
            QObject::connect(notifier_.get(), &QSocketNotifier::activated,
                             [this] {
                                 requests_->AnswerOne([this](const std::string& r) {
                                     // The answer is one line, whatever a reason it quotes holds.
                                     std::string a = Answer(r);
                                     std::replace_if(a.begin(), a.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
                                     return a;
                                 });
                             });
        } catch (const std::exception& e) {
            std::fprintf(stderr, "taskhost: the user's next session cannot hand this scheduler its bus: %s\n", e.what());
        }
        QObject::connect(&watch_, &QTimer::timeout, [this] { CheckBus(); });
        watch_.start(1000);
    }

    automation::bus::ClassServer* Server() const { return server_.get(); }
    // Clients can reach the classes.
    bool Reachable() const { return server_ && server_->Connected(); }
    // Runs when a client let go of its last object, and when the bus ended or another was taken up.
    void OnChange(std::function<void()> changed) { changed_ = std::move(changed); }
    // The program ends: the name goes (the next client's creation starts a new copy) and no bus is taken up.
    void Ending() {
        ending_ = true;
        if (server_) server_->Withdraw();
    }

private:
    void Serve() {
        server_ = StartServer();
        if (server_) server_->OnLastRelease([this] { Changed(); });
    }
    void Changed() {
        if (changed_) changed_();
    }

    void CheckBus() {
        // Never while a call is being answered: the call's objects would go from under it.
        if (!server_ || server_->Connected() || server_->Answering()) return;
        std::fprintf(stderr, "taskhost: the session bus has ended; what its clients held is let go\n");
        server_.reset();
        Changed();
    }

    std::string Answer(const std::string& request) {
        if (request == modMain::kShowWindowRequest) return ShowWindow();
        if (request == modMain::kProcessRequest) return std::to_string(::getpid());
        if (request.rfind(kFollow, 0) != 0) return "refused: no such request";
        const std::string address = request.substr(std::strlen(kFollow));
        if (ending_) return "refused: the scheduler is ending";
        if (server_ && server_->Answering()) return "refused: it is answering a call";
        if (server_ && server_->Connected())
            return "refused: it serves the clients of another session bus, which is still there";
        server_.reset();
        try {
            automation::bus::FollowSessionBus(address);
        } catch (const automation::AutomationError& e) {
            return "refused: " + e.description();
        }
        Serve();
        if (!Reachable()) {
            server_.reset();
            return "refused: its classes cannot be served on " + address;
        }
        // The programs it starts from now on belong to that session too: the bus they reach, and the one
        // that started their scheduler, is the new one, never the bus that has ended.
        process::SetChildEnvironment("DBUS_SESSION_BUS_ADDRESS", address);
        if (std::getenv("DBUS_STARTER_ADDRESS")) process::SetChildEnvironment("DBUS_STARTER_ADDRESS", address);
        Changed();
        return kFollowing;
    }

    // A second copy started by hand in the user's session: the window comes up as a client's
    // Application.Visible brings it.
    std::string ShowWindow() {
        if (ending_) return "refused: the scheduler is ending";
        if (!ui::CurrentMainWindow() && !ui::MakeMainWindow)
            return "refused: it runs without a window system, as process " + std::to_string(::getpid());
        try {
            ui::ServiceRequest().GoCommand("");
        } catch (const automation::AutomationError& e) {
            return "refused: " + e.description();
        }
        return ui::CurrentMainWindow() ? modMain::kWindowShown : "refused: its window could not be made";
    }

    std::unique_ptr<automation::bus::ClassServer> server_;
    std::unique_ptr<process::LockRequests> requests_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer watch_;
    std::function<void()> changed_;
    bool ending_ = false;
};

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

    // Serves the classes (on the session bus, or on a later one handed over); answers whether clients can
    // reach them now (and says why not).
    bool Serve() {
        presence_ = std::make_unique<Presence>();
        return presence_->Reachable();
    }

    Presence& Served() { return *presence_; }

    int Run() {
        const int code = QCoreApplication::exec();
        tick_.stop();
        endings_.reset();
        // What clients still hold goes before the database closes (an edit left open is given back).
        presence_.reset();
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
    std::unique_ptr<Presence> presence_;
};

// Work that keeps a scheduler the bus started running without clients: a run (or another step of the
// cycle) going on, or a local task that will run, so that a task saved over the bus runs at its time
// whether or not a scheduler ran before.
bool HasWork() {
    if (modMain::TicksInProgress > 0) return true;
    return modDb::SchedDb && Engine().Schedules().HasLocalTasksToRun();
}

// The user's lock for a copy the bus started. A copy that is just ending may still hold it: it is waited
// for a little. A copy that holds it without a bus (its session ended) is handed this bus instead, and
// serves this session's clients: this copy then has nothing to do (`handedOver`).
std::optional<process::InstanceLock> TakeUserLock(bool* handedOver, std::string* refusal) {
    const std::string path = process::InstanceLock::DefaultPath("taskhost");
    const std::string address = StartingBusAddress();
    // Within the time a client's first call waits for the scheduler to come up.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(4500);
    for (;;) {
        if (auto lock = process::InstanceLock::Acquire(path)) return lock;
        // The holder's answer is waited for only as long as the client still waits, not past it.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (!address.empty() && left.count() > 0)
            if (const auto answer = process::LockRequests::Ask(path, kFollow + address, static_cast<int>(left.count()))) {
                if (*answer == kFollowing) {
                    *handedOver = true;
                    return std::nullopt;
                }
                *refusal = *answer;
            }
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

} // namespace

std::shared_ptr<void> ServeClasses() { return std::make_shared<Presence>(); }

void InstallInProcess() {
    static const bool installed = [] {
        automation::AddClassResolver(std::make_shared<OwnClasses>(), true);
        process::SetEventWait(WaitForEvents);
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
    // Without a session bus the scheduler still runs its tasks; clients reach it once a session hands it
    // its bus.
    loop.Serve();
    return loop.Run();
}

int RunForClients(int& argc, char** argv, const sigset_t& ending) {
    StartedByObjectSystem = true;
    // One copy per user, as for a direct start.
    bool handedOver = false;
    std::string refusal;
    std::optional<process::InstanceLock> lock = TakeUserLock(&handedOver, &refusal);
    // The scheduler that runs now serves this bus: the bus hands it the client's call.
    if (handedOver) return 0;
    if (!lock) {
        std::fprintf(stderr, "taskhost: %s%s\n", clsEnv::Instance().GetMessage(3628).c_str(),
                     refusal.empty() ? "" : (" It did not take this session's bus (" + refusal + ").").c_str());
        return 1;
    }
    modMain::NarrowDataFolder();
    Loop loop(argc, argv, ending);
    if (!loop.Serve()) return 1;
    // The program lives while a client holds one of its objects, its main window is up or it has work. A
    // start that no client follows up ends after a while; once the last client let go it ends at once,
    // and so it does when its bus has ended and nothing else keeps it.
    Presence& presence = loop.Served();
    int idle = 0;
    bool served = false, closing = false;
    const auto consider = [&] {
        if (closing) return;
        automation::bus::ClassServer* server = presence.Server();
        const bool held = server && server->HeldObjects() > 0;
        served = served || held;
        if (held || ui::CurrentMainWindow() != nullptr || HasWork()) {
            idle = 0;
            return;
        }
        if (presence.Reachable() && ++idle < (served ? 1 : 10)) return;
        closing = true;
        // The name goes first, so that the next client's creation starts a new copy; what was already on
        // its way here is answered before the loop ends.
        presence.Ending();
        QTimer::singleShot(100, [] { QCoreApplication::quit(); });
    };
    presence.OnChange([&] {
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
