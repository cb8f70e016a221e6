// One completed job: the record of one run of a local task, or of one finished job of a server task, with
// its row in Completed, its line in the completed-jobs grid, the viewing and collection of its result, the
// run itself (report writer, analysis product, macro runner, command, shell) with the result options, and
// the sharing and sending of a server result. The members live in several files by subject; the record
// and its row are here.
#pragma once
#include "engine/DaySerial.h"
#include "engine/Errors.h"

#include "localdb/localdb.h"
#include <automation/variant.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace files {
class ReplacingWriter;
}

namespace taskhost::engine {

struct RunSettings;

class Engine;
class clsSchedule;
class GridRow;
class RemoteSchedule;

// One finished job of a server task's batch as the request server's job table gave it.
struct RemoteJob {
    double JobId = 0;
    int16_t Status = 0;            // 3, 4, 6 or 8
    DaySerial BaseDate = 0;
    DaySerial ActualStart = 0;
    DaySerial ActualEnd = 0;
    std::string TableName;
    bool TableNameNull = false;
    int16_t OverFlowTables = 0;
    bool OverFlowTablesNull = false;
    std::string Columnmapping;
    std::string RowLimitExceeded, BlobLimitExceeded, ExecutionLimitExceeded; // "Y" when hit
    std::string AltType;
    bool AltTypeNull = false;
    std::string AltConnection;
    bool AltConnectionNull = false;
    std::vector<std::string> Errors;
    // The remote schedule of the job's task; its Owner is the local schedule.
    RemoteSchedule* Owner = nullptr;
};

// The status that marks a job leaving together with its deleted schedule.
constexpr int16_t kJobGoesWithSchedule = 234;

// The expansion of a server's column-mapping text: plain names stay, each range "P:first:last:step"
// becomes P c n for every n. A malformed token (one, two, four or more colons) adds nothing and is named
// in `badToken` (the last one found); a part that is no 16-bit number raises the conversion error.
struct ColumnMapping {
    std::string text;
    std::optional<std::string> badToken;
};
ColumnMapping expandColumnMapping(const std::string& mapping);

// Texts as the result files and the credentials file carry them: one byte a character in the Western
// Windows code page. A character that page lacks cannot be written and raises 5 (the file would name
// something else).
std::string toAnsi(const std::string& utf8);

// Removes a credentials file that a run left behind when its process was killed: only a plain file of
// this user's (never a link, never another user's file).
void removeLeftoverCredentials(const std::string& path);

// Removes a shared result pair (shareName + ".bdo" and ".rss") through the file services' walk: only the
// entries at those names, in the folder the walk reached (a link there is the name removed, never the file it
// leads to), never through a link the rule for links refuses (another account's in place of a folder on the
// way). Answers why each file that is there was not
// removed (none when both went or were not there).
std::vector<std::string> removeSharedResult(const std::string& shareName);

class clsCmpltdJob : public std::enable_shared_from_this<clsCmpltdJob> {
public:
    explicit clsCmpltdJob(Engine& engine);
    clsCmpltdJob(const clsCmpltdJob&) = delete;
    clsCmpltdJob& operator=(const clsCmpltdJob&) = delete;

    // ---- the record ----
    int16_t TaskType = 0;
    int16_t Status = 0;
    int32_t BatchId = 0;
    int32_t JobId = 0;
    int32_t Id = 0;
    std::string Desc;
    int16_t Execon = 0;
    DaySerial LastViewedOn = 0;
    DaySerial StartTime = 0;
    DaySerial EndTime = 0;
    int16_t WithErrs = 0;
    std::string TableName;
    int16_t OverFlowTables = 0;
    std::string Columnmapping;
    int16_t RowLimitExceeded = 0;
    int16_t BlobLimitExceeded = 0;
    int16_t ExecutionLimitExceeded = 0;
    std::string ErrLines;
    std::string AltType;
    std::string AltConnection;
    std::string ShareName;

    const std::string& Name() const { return name_; }
    // Keeps the text and derives the class that serves the file's type.
    void setName(const std::string& name);
    const std::string& ServerClass() const { return serverClass_; }
    // The collection key: every byte of the row bookmark as three decimal digits.
    std::string Bookmark() const;
    const localdb::Bytes& BookmarkBytes() const { return bookmark_; }
    void setBookmark(localdb::Bytes b) { bookmark_ = std::move(b); }

    // ---- the row and the record's life ----
    // Adds the row; `interrupted` writes it as a run that has not ended (its outcome comes later).
    void AddToDb(bool interrupted = false);
    void AddFromRmtJob(const RemoteJob& rmtJob);
    void UpdateFromRmtJob(int16_t status);
    void Revise(const clsSchedule& schedule);
    // True when the row went (or the job went with its run-once schedule). The purge deletes without
    // asking (askFirst false); every other caller asks when the options say so.
    // A job without its row (not stored yet, or deleted already) answers false and changes nothing.
    bool Delete(bool askFirst = true);
    // True once the job's row was deleted; a client's view may still hold the job.
    bool Deleted() const { return deleted_; }
    bool DeleteAtServer();
    void DisplayInGrid(GridRow& row, int16_t indx);
    void ViewResults();
    void Collect();

    // ---- running (the due check generates the job, which runs at once) ----
    // Copies from the schedule what the job records of it, runs it, writes its row and files it.
    void GenFromSchedule(clsSchedule& schedule);
    // The two halves of GenFromSchedule as the due check uses them: the job's row is written (as an
    // interrupted run) together with the schedule's new run times, before the run starts, so a run that
    // never ends (the process killed) still leaves exactly one record; the run then fills in its outcome.
    void BeginFromSchedule(clsSchedule& schedule);
    void FinishFromSchedule(clsSchedule& schedule);
    void ExecFromSchedule(clsSchedule& schedule);
    bool RunRvr(clsSchedule& schedule, int16_t ignoreResultOptions);
    bool RunMvr(clsSchedule& schedule);
    bool RunOther(clsSchedule& schedule, std::optional<int16_t> postProcess = std::nullopt);
    // Applies the result options of the schedule to the report open in `app`.
    void ProcRslts(clsSchedule& schedule, automation::ObjectRef& app);

    // ---- sharing and sending ----
    void SendResults(const std::optional<std::string>& inFile = std::nullopt);

    Engine& engine() { return engine_; }

private:
    friend class clsCmpltdJobs;
    void positionOnRow(localdb::Recordset& rs) const;
    // Writes the outcome of a run into the row the due check wrote when the run began.
    void recordOutcome();
    void DeleteSharedFiles();
    void PublishAsHtml(clsSchedule& schedule, automation::ObjectRef& report);
    void ShareResults(const std::string& fileName);
    // Writes the shared result file beside its place; the caller's commit puts it there.
    std::unique_ptr<files::ReplacingWriter> WriteSharedResultFile(const std::string& baseName, const std::string& reportFile);
    void ExportBdo(const std::string& fileName, int32_t scheduleId);
    std::string ExpandColumnMapping(const std::string& mapping);
    void SendThroughServer();
    // Runs a program or the macro runner in a process group of its own and waits for it, letting
    // messages through; records a failure (with the program's last lines of error output), a run that
    // outlasts the settings' limit, and a run ended by the program's stop.
    void RunProgram(const std::vector<std::string>& argv, const RunSettings& settings);
    static constexpr size_t kErrorOutputLines = 10;
    static constexpr size_t kErrorOutputLineLength = 300;
    // Appends one line to ErrLines (the first line stands alone).
    void addErrLine(const std::string& line);
    void markFailed(const std::string& line);

    Engine& engine_;
    std::string name_;
    std::string serverClass_;
    localdb::Bytes bookmark_;
    bool deleted_ = false;
};

} // namespace taskhost::engine
