// The local database of taskhost: the six tables, opening with creation, repair and upgrade,
// loading, the options row and the segment store of batch descriptions.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/dispatch.h"
#include "localdb/localdb.h"
#include "process/process.h"

namespace files {
class ReplacingWriter;
}

namespace taskhost::modDb {

constexpr std::int16_t kSchemaVersion = 52;
constexpr int kSegmentSize = 1024;
constexpr int kMaxSegments = 32767;

// The open database, its path and the five table cursors shared by the whole program.
extern std::unique_ptr<localdb::Database> SchedDb;
extern std::string SchedDbPath;
extern std::unique_ptr<localdb::Recordset> SchedulesRs, CompletedRs, OptionsRs, SchdlBdoRs, RmtSchdlRs;
// Set once the options row has been loaded into the options object (cleared when the file closes).
extern bool OptionsLoaded;

// Loaders of the schedule and completed-job collections, installed by the engine. Without them
// LoadDb opens the Schedules (index Id_X) and SchdlBDO cursors itself.
struct LoadHooks {
  std::function<void()> schedules;
  std::function<void()> completedJobs;
};
LoadHooks& Hooks();

// Column values as automation values, typed by the column: Yes/No as a truth value, Integer as
// 16-bit, Long as 32-bit, Date/Time as a date, texts, long binaries as bytes, Null as Null.
automation::Variant FieldValue(const localdb::Recordset& rs, std::string_view field);
void SetFieldValue(localdb::Recordset& rs, std::string_view field, const automation::Variant& value);

// The table creators, in the order a new file gets them.
void CreateDbVer();
void CreateSchdlTd();
void CreateCmpltdTd();
void CreateOptionsTd();
void CreateSchdlBdoTd();
void CreateRmtScheduleTd();
// The six tables as the creators make them, with their indexes: handed to the repair, which makes a table
// whose definition a damaged file lost as the scheduler defines it. With an older version, the tables as
// that version made them (which its upgrade then brings to this version's).
std::vector<localdb::TableDef> SchedulerTables(std::int64_t version = kSchemaVersion);
// Columns that came after the file's version without changing it, each of them text that a file
// without it simply never held (RmtSchdl's RegKey): a file that lacks one gains it in place when it
// is opened, with no question asked, and an older scheduler still opens the file, never reading it.
void AddLaterColumns();

std::string DatabasePath();
// Keeps every other scheduler off the file (a lock file beside it) until CloseDb, making its folder
// when there is none, and ends what runs of a killed scheduler left running on it. A file another
// scheduler holds ends the program with message 3814.
void LockDatabase(const std::string& path);
// The record of the runs in progress on the open file (none while no file is locked).
process::RunRecord* RunsInProgress();
// With repair, a file of a newer scheduler is refused with message 3812 and that automation error.
bool OpenDb(bool repair = false);
void CheckDbVersion();
bool CreateDb();
void UpgradeDb(std::int16_t oldVersion);
// Asks (calling the file damaged only when the engine finds it so, or the caller found it so: found),
// repairs the file and reports. A file of a newer scheduler, sound or rebuilt, is not repaired: message
// 3812 is shown and raised as an automation error, and the file is left as it was.
void RepairDb(const std::string& path, bool found = false);
// What a repair kept and what it could not read, as the log and the report after a repair say it.
std::string RepairSummary(const std::string& path, const localdb::RepairCounts& counts);
void LoadDb();
void CloseDb();

void LoadOptions();
void ReviseOptions();
// The options this run holds into the options row the recordset stands on (being edited or added); with a
// shape, only the columns it has (an older version's row, which its upgrade completes).
void WriteOptions(localdb::Recordset& rs, const localdb::TableDef* shape = nullptr);
bool StoreBDOInDB(std::int32_t id, automation::ObjectRef& description, bool replace);
// Writes the stored description of a schedule to a file, segments in SegNum order. Answers false
// (and writes nothing) when the schedule has no segment rows.
bool ReadBDOFromDB(std::int32_t id, const std::string& fileName);
// The same into a file being replaced, left for the caller to put in place (with what belongs to it).
bool ReadBDOFromDB(std::int32_t id, files::ReplacingWriter& out);

}  // namespace taskhost::modDb
