// taskhost's automation library: the classes Application, Options, Schedules, Schedule, CompletedJobs
// and CompletedJob, created by class identifier inside the program and, over the session bus, from other
// processes. The program registers the creatable classes and the bus's service file ("/regserver"),
// removes both ("/unregserver"), and serves the classes from whichever copy of it runs: one started
// directly, or one the bus starts for a client ("/automation").
#pragma once
#include <automation/server.h>

#include <signal.h>

#include <memory>
#include <optional>
#include <span>
#include <string>

namespace taskhost::engine {
class clsSchedule;
}

namespace taskhost::batcher {

// The bus name the classes are served under.
inline constexpr const char* kServiceName = "org.talvex.Batcher";
// The argument with which the bus starts the program for a client.
inline constexpr const char* kAutomationArgument = "/automation";

// The classes a client may create, with their identifiers.
std::span<const automation::ServerClass> CreatableClasses();

// Makes the library's classes creatable inside this program by class identifier (never through the bus
// to itself) and gives the engine the public Schedule it hands to the send component.
void InstallInProcess();

// A public Schedule around a task of the collection.
automation::ObjectRef NewSchedule(const std::shared_ptr<engine::clsSchedule>& record);

// True when the object system started this process for a client; the objects then bring the local
// database up themselves.
extern bool StartedByObjectSystem;
bool IsAutomationStart(const std::string& commandLine);

// "/regserver" or "/unregserver" (any letter case): registers or unregisters and answers the exit code;
// nothing for any other command line.
std::optional<int> HandleRegistration(const std::string& commandLine);

// Creating Application or Schedule in a process the object system started: the local database is opened
// and loaded unless that is done, the program runs in debugging mode or it was asked to repair the file.
// A database that cannot be opened is raised to the client (429 with the reason).
void BringUpForClient();

// The classes served on the bus inside a Qt application the caller runs (the main window's); answers what
// keeps them served, to be let go before the local database closes. Empty (and said on standard error)
// when the bus cannot be had: the scheduler still runs, clients cannot reach it.
std::shared_ptr<void> ServeClasses();

// The program's loop without windows, after the direct start: the scheduler's 15-second cycle, the
// classes served on the bus while the program runs, and the end on one of the `ending` signals (blocked
// by the caller). Answers the exit code.
int RunDirect(int& argc, char** argv, const sigset_t& ending);

// The program started by the bus for a client: one copy per user, the classes served, the cycle run,
// and the end once no client holds an object (or on an `ending` signal).
int RunForClients(int& argc, char** argv, const sigset_t& ending);

} // namespace taskhost::batcher
