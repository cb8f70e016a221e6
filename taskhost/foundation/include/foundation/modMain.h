// Start-up and close-down of taskhost: the run flags, the name tables, the start-up procedure,
// showing the main window once, close-down, dropped files and opening documents through the shell.
#pragma once

#include <signal.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace taskhost::modMain {

extern std::int16_t BusyFlag;
extern std::int16_t ServicesStarted;
extern std::int16_t UiStarted;
extern std::int16_t UiReady;
// Above 0 while a client's call on the automation classes is being answered: the window lets no event
// loop run from its own steps meanwhile, so none of the user's commands runs inside the call and the
// client's answer never waits on the user.
extern int AnsweringClient;

extern std::array<std::string, 8> WeekdayNames;         // 1..7, Sunday first
extern std::array<std::string, 8> MonthlyWeekdayNames;  // 0 any day, 1..7
extern std::array<std::string, 5> OrdinalNames;         // first .. last
extern std::array<std::string, 2> ExecutionPlaceNames;  // Execon 5, 6
extern std::array<std::int16_t, 7> WeekdayMasks;

// The process command line after the program name, as one text.
extern std::string CommandLine;
bool IsRepairCommand(const std::string& commandLine);

// What Main did, for the program's loop. A second copy either had the running scheduler show its window
// (ShownByRunningCopy) or said that it runs and how to reach it (SecondCopy).
enum class StartOutcome { Running, Repaired, NotOpened, SecondCopy, ShownByRunningCopy };

// The request a second copy sends the running scheduler through the user's lock (process::LockRequests),
// and the answer of one that has shown its window; any other answer is "refused: " and the reason.
inline constexpr const char* kShowWindowRequest = "show";
inline constexpr const char* kWindowShown = "shown";
// Asks the running scheduler for its process id, a number alone. A direct start listens for requests only
// once its database is opened and its tasks loaded, so the answer also says that the load is done.
inline constexpr const char* kProcessRequest = "process";
// The direct start: one copy per user is checked before the database is touched.
StartOutcome Main(const std::string& commandLine);
// Takes back, once, what an earlier version left other users able to read in the user's data folder
// (settings, registry, the database), as kxsetup does, for an installation never set up again; every start
// that holds the user's lock calls it (Main does).
void NarrowDataFolder();
void InitRunState();
void LoadNameTables();
void StartUI();
void CloseDown();

// Dropped files: the window code reports each drop with its list of paths.
void RegisterDropTarget(bool install);
bool DropTargetInstalled();
void DropFiles(const std::vector<std::string>& paths);

// Opens a document with the shell; a result of 32 or less raises base + 6000 + result.
void ShellDocument(const std::string& path);

// A request to the help viewer. The program's help files are documents the desktop opens; the topics
// request (the contents and index of a file) opens the file at its start. Any other command is refused
// (invalid procedure call), as is a file that is missing or that nothing opens (as ShellDocument).
constexpr std::int32_t kHelpTopics = 15;
void ShowHelp(const std::string& helpFile, std::int32_t command);

// The main loop's 15-second step (the reviews), installed by the engine or the main window.
extern std::function<void()> TimerTick;
constexpr int kTimerIntervalMs = 15000;

// The program was asked to end (an ending signal, the session's end). A tick lets messages through
// while a program runs, so the request can arrive inside one: the run then ends its programs and is
// recorded as stopped, no further task starts, and the program's loop ends the program once no tick is
// in progress (TicksInProgress, counted by the installed TimerTick).
extern bool StopRequested;
extern int TicksInProgress;
// What the program's loop does with an ending signal: true when the program may close now; false while
// a tick is in progress (the request stays, and the loop asks again on its next turn).
bool TakeStopRequest(bool signalled);
// Takes the ending signals (blocked in every thread) as events of the program's Qt loop while the
// answer lives: `close` runs when the program may close, at once or as soon as the tick in progress has
// ended; when it answers false (the user chose to wait) the request is dropped.
std::shared_ptr<void> WatchEndingSignals(const sigset_t& ending, std::function<bool()> close);
// Whether the program has been asked to end: a request read already, or an ending signal the watch has not
// read yet (a long step does not let the loop run; the signals are blocked, so such a signal is pending).
bool EndingAsked();

// Releases the report writer's objects that the run code keeps (installed by the engine).
extern std::function<void()> ReleaseReportWriterObjects;

}  // namespace taskhost::modMain
