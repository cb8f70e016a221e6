// What the schedule engine needs of the rest of the scheduler, in one interface: message texts, the user
// options it reads afresh each time, task types by extension, printers, the notifier, the password
// cipher, the automation layer and the fatal handler. The program binds it to the foundation; a test
// binds it to real files in a temporary folder. Keeping it in one place lets the engine build and be
// tested on its own.
#pragma once
#include "engine/DaySerial.h"

#include <automation/variant.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace files {
class ReplacingWriter;
}

namespace taskhost::engine {

class RemoteSchedule;
class clsSchedule;

struct UserOptions {
    int16_t StartWithin = 8;      // hours a run may still start after its time
    int16_t ExecuteAt = 2;        // 2 as soon as possible, 7 at RunAtHour:RunAtMin
    int16_t RunAtHour = 2;
    int16_t RunAtMin = 0;
    bool IgnoreServerTasks = false;
    bool WarnPriorToDelete = true;
    bool PurgeCompleted = true;   // the hourly purge of old local jobs is on
    int16_t PurgeCompletedAfter = 30; // days
    int16_t PollingFrequency = 5; // minutes between server reviews
};

// The settings a run reads, afresh for every run so a changed setting takes effect at the next one.
struct RunSettings {
    bool IsAutoCollectRemoteResults = true;
    bool IsExportBDO = false;
    bool IsRunMacro32 = false;
    std::string SendServer;
    // The credentials file a macro reads (full path); it holds deciphered passwords while a run lasts.
    std::string MacroSecurityFile;
    std::string RunMacro;      // the macro runner program
    // How long a started program may run before it is stopped and its job recorded as failed.
    int32_t RunTimeLimitSeconds = 3600;
};

struct TaskTypeInfo {
    int16_t code = 1;              // 1 shell, 2 report writer, 4 analysis product, 8 macro, 16 program
    std::string server;            // automation class that opens such files
};

struct ExportKind {
    std::string extMask;           // e.g. "xls"
    bool inReportWriter = false;
    bool inAnalysis = false;
};

class Services {
public:
    virtual ~Services() = default;

    // Message text by number (the message component); a missing number gives a text naming it.
    virtual std::string message(int32_t number) = 0;
    virtual UserOptions options() = 0;
    virtual TaskTypeInfo taskTypeOfFile(const std::string& fileName) = 0;
    virtual std::vector<ExportKind> exportKinds() = 0;
    // Installed printers in the system's order; the first entry is the default printer.
    virtual std::vector<std::string> printers() = 0;
    // Notifier: 1 status text, 2 schedule changed, 6 selected schedule deleted, ...
    virtual void notify(int32_t event, const std::string& text) = 0;
    // The gateway's reversible password cipher.
    virtual std::string encryptPassword(const std::string& plain) = 0;
    virtual std::string decryptPassword(const std::string& enciphered) = 0;
    // Ask the user (OK/Cancel); the default answers OK only when no window exists.
    virtual bool confirm(const std::string& text) = 0;
    // Ask before something that cannot be undone (OK/Cancel, warning icon, Cancel preset): without a
    // window nobody answers, and the preset Cancel is taken.
    virtual bool confirmRisky(const std::string& /*text*/) { return false; }
    virtual void inform(const std::string& text) = 0;
    // Log the text and end the program; an engine call that reaches it does not go on.
    [[noreturn]] virtual void fatal(const std::string& source, const std::string& text) = 0;
    // A unique, created, user-private temporary file with the given 3-character prefix.
    virtual std::string newTempFile(const std::string& prefix) = 0;
    // Let pending window messages run once.
    virtual void pump() {}
    // The busy mouse pointer of the windows (nothing without them).
    virtual void busyPointer(bool /*on*/) {}

    // --- the stored batch descriptions (segments of SchdlBDO) ---
    // Stores the description's text under the task's Id, replacing what is stored when `replace`.
    virtual void storeBatchDescription(int32_t id, const automation::ObjectRef& description, bool replace) = 0;
    // Writes the stored description of a task into a file (the file is created private to the user).
    virtual void exportBatchDescription(int32_t id, const std::string& path) = 0;
    // The same into a file being replaced, which the caller puts in place (together with what belongs to it).
    virtual void writeBatchDescription(int32_t id, files::ReplacingWriter& out) = 0;
    // Has the report writer rebuild a description from a file; the file is removed on every path.
    virtual automation::ObjectRef rebuildFromBdoFile(const automation::ObjectRef& app, const std::string& path) = 0;

    // --- outside applications ---
    virtual automation::ObjectRef createObject(const std::string& classId) = 0;
    // Major and minor version of the report writer, and its edition text when the major is 5 or more.
    virtual void checkAppVersion(const automation::ObjectRef& app, int16_t& major, int16_t& minor,
                                 std::string& edition) = 0;
    // True when the tools a local report-writer run needs are missing (and the user was told).
    virtual bool warnToolsMissing(bool show) = 0;

    // --- the request-server client ---
    virtual std::unique_ptr<RemoteSchedule> createRemoteSchedule() = 0;
    // Shows the request errors collected so far (the error list switched to request errors).
    virtual void showRequestErrors() {}

    // --- the completed jobs and the run side, reached from the schedules ---
    // By default the engine's own completed jobs and due check; a test may watch them instead.
    virtual void completedJobsReviewForSchdlRvs(clsSchedule&);
    virtual void completedJobsReviewForSchdlDel(clsSchedule&);
    // The due check of a local task in a review pass (the run side of the scheduler).
    virtual void reviewForExec(clsSchedule&);
    virtual RunSettings runSettings() { return {}; }
    // Opens a document with its default program (the shell's open); raises when that fails.
    virtual void shellDocument(const std::string& path);
    // True once the program was asked to end: a running program is ended and no further task starts.
    virtual bool stopRequested() { return false; }
    // A run's program (the leader of its process group) started and was seen to end: kept beside the
    // database so that a scheduler started after a killed one ends what that one left running.
    virtual void runStarted(int32_t /*group*/) {}
    virtual void runEnded(int32_t /*group*/) {}
    // The automation object of an existing file, served by the given class.
    virtual automation::ObjectRef getObject(const std::string& path, const std::string& classId);

    // --- the request server's critical region, for the server pass ---
    virtual bool enterCriticalRegion() { return false; }
    virtual void detachServer() {}
    virtual void leaveCriticalRegion() {}
    // True while a request-server conversation holds the region (the timer then skips its server pass).
    virtual bool criticalRegionHeld() { return false; }

    // A step that the loader or a review pass passes over is written to the error log here.
    virtual void log(const std::string& /*source*/, const std::string& /*text*/) {}
};

// Message text with its ^1..^9 placeholders replaced in one pass, so a value that itself contains "^2"
// is never substituted again.
std::string formatMessageText(const std::string& text, const std::vector<std::string>& values);

} // namespace taskhost::engine
