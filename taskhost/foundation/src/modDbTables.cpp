// The six tables of the local database: columns in creation order with their types, sizes and
// empty-text rule, their indexes and the rows a new file starts with.
#include <stdexcept>

#include "automation/error.h"
#include "foundation/Global.h"
#include "foundation/Options.h"
#include "foundation/modDb.h"

namespace taskhost::modDb {

using localdb::FieldType;

namespace {

// One column as plain data, which Define turns into a field. In the tables below a nonzero size
// and a true zeroLength occur only on text columns; the other types carry 0 and false.
struct Col {
  const char* name;
  FieldType type;
  int size;
  bool zeroLength;
};

// Short names that keep the column rows below narrow enough to read as tables.
constexpr FieldType kYesNo = FieldType::YesNo, kInt = FieldType::Integer, kLong = FieldType::Long,
                    kDate = FieldType::DateTime, kText = FieldType::Text, kBin = FieldType::LongBinary;

const Col kSchdlrVer[] = {{"RegOnDate", kDate, 0, false}, {"VerNum", kInt, 0, false}};

// SchedulerTables removes some of these columns by name, and a name it can't find is skipped
// silently. Renaming one here therefore needs the same change there, or older versions' layouts
// will keep the column.
const Col kSchedules[] = {
    {"TaskType", kInt, 0, false},           {"Id", kLong, 0, false},
    {"Status", kInt, 0, false},             {"Name", kText, 255, false},
    {"Desc", kText, 64, true},              {"ExecOn", kInt, 0, false},
    {"Typ", kInt, 0, false},                {"RegDate", kDate, 0, false},
    {"NextExecTime", kDate, 0, false},      {"LastRunTime", kDate, 0, false},
    {"RunAt", kInt, 0, false},              {"RunAtTime", kDate, 0, false},
    {"RecurFreqTyp", kInt, 0, false},       {"FreqCyc", kInt, 0, false},
    {"RecurMnthlyTyp", kInt, 0, false},     {"RecurMnthlyDayCardnl", kInt, 0, false},
    {"RecurMnthlyDayOrdnl", kInt, 0, false}, {"RecurMnthlyDayOfWk", kInt, 0, false},
    {"RecurWeeklyDayOfWkMask", kInt, 0, false}, {"RecurStartDate", kDate, 0, false},
    {"RecurEnd", kInt, 0, false},           {"RecurEndDate", kDate, 0, false},
    {"DbUsrId", kText, 31, true},           {"DbUsrPw", kText, 124, true},
    {"CatLogUsrCls", kText, 31, true},      {"CatLogUsrPw", kText, 124, true},
    {"RsltsPrt", kInt, 0, false},           {"RsltsPrtNoCopies", kInt, 0, false},
    {"RsltsPrtrName", kText, 255, true},    {"RsltsCrSnpShot", kInt, 0, false},
    {"RsltsCrSnpShotFlName", kText, 255, true}, {"RsltsExprt", kText, 3, true},
    {"RsltsExprtFlName", kText, 255, true}, {"RmtBtchId", kLong, 0, false},
    {"RemoteExecutable", kInt, 0, false},   {"DatabaseCode", kText, 2, true},
    {"RsltsCmd", kInt, 0, false},           {"RsltsCmdFName", kText, 255, true},
    {"RsltsHtml", kInt, 0, false},          {"HtmlPrefix", kText, 255, true},
    {"HtmlDir", kText, 255, true},          {"HtmlToc", kInt, 0, false},
    {"DMSVer", kText, 10, true}};

// Desc holds 255 characters here but 64 in Schedules, so the two columns are not interchangeable
// in size.
const Col kCompleted[] = {
    {"Id", kLong, 0, false},           {"Status", kInt, 0, false},         {"Name", kText, 255, false},
    {"Desc", kText, 255, true},        {"ExecOn", kInt, 0, false},         {"LastViewedOn", kDate, 0, false},
    {"StartTime", kDate, 0, false},    {"EndTime", kDate, 0, false},       {"WithErrs", kInt, 0, false},
    {"ErrLines", kBin, 0, false},      {"BatchId", kLong, 0, false},       {"JobId", kLong, 0, false},
    {"TableName", kText, 64, false},   {"OverFlowTables", kInt, 0, false}, {"ColumnMapping", kText, 255, true},
    {"RowLimitExceeded", kInt, 0, false}, {"BlobLimitExceeded", kInt, 0, false},
    {"ExecutionLimitExceeded", kInt, 0, false}, {"ShareName", kText, 255, true}, {"AltType", kText, 2, true},
    {"AltConnectString", kText, 255, true}};

// CreateOptionsTd gives this table a single row when it creates it.
const Col kOptions[] = {
    {"WarnPriorToDel", kInt, 0, false},     {"WarnPriorToExit", kInt, 0, false},   {"NewTaskExecOn", kInt, 0, false},
    {"NewTaskExecAt", kInt, 0, false},      {"NewTaskRunAtHH", kInt, 0, false},    {"NewTaskRunAtMM", kInt, 0, false},
    {"NotifyAlertWithMsg", kInt, 0, false}, {"NotifyAlertAudbly", kInt, 0, false}, {"NotifyPollingFreq", kInt, 0, false},
    {"StartExecWithin", kInt, 0, false},    {"PurgeCanndOptn", kInt, 0, false},    {"PurgeCanndAfterDays", kInt, 0, false},
    {"PurgeCmpltdAfterDays", kInt, 0, false}, {"PurgeCmpltdOptn", kInt, 0, false}, {"IgnoreServerTasks", kYesNo, 0, false},
    {"IgnoredSince", kDate, 0, false},      {"Email", kText, 75, true},            {"Desc", kText, 75, true},
    {"ApplicationTray", kYesNo, 0, false}};

const Col kSchdlBdo[] = {{"Id", kLong, 0, false}, {"SegNum", kInt, 0, false}, {"SegSz", kInt, 0, false}, {"Seg", kBin, 0, false}};

// LclId is the primary key, set through RmtSchdlDef. RegKey's type and size are repeated in
// AddLaterColumns, so both places must change together.
const Col kRmtSchdl[] = {
    {"Status", kInt, 0, false},          {"LclId", kLong, 0, false},            {"BatchId", kLong, 0, false},
    {"SrvTyp", kYesNo, 0, false},        {"UserLogon", kText, 32, false},       {"FileName", kText, 255, false},
    {"RemoteExecutable", kInt, 0, false}, {"TransactionType", kInt, 0, false},  {"IsolationLevel", kInt, 0, false},
    {"DataBaseUserId", kText, 31, false}, {"DatabasePassword", kText, 124, false}, {"UserProfile", kText, 31, false},
    {"UserProfilePassword", kText, 124, false}, {"DatabaseCode", kText, 2, false}, {"DataBaseLogicalName", kText, 31, false},
    {"ConnectString", kText, 255, false}, {"NumberOfRowsLimit", kLong, 0, false}, {"TextBlobSizeLimit", kLong, 0, false},
    {"ExecutionTimeLimit", kLong, 0, false}, {"MSets", kYesNo, 0, false},
    // The key of a first registration, kept here before it is sent (see AddLaterColumns).
    {"RegKey", kText, 36, true}};

// N is deduced from the array, so a column added to a table above is picked up without a count to
// maintain. Fields are created in array order.
template <std::size_t N>
localdb::TableDef Define(const char* name, const Col (&cols)[N]) {
  localdb::TableDef t;
  t.name = name;
  for (auto& c : cols) t.CreateField(c.name, c.type, c.size).allowZeroLength = c.zeroLength;
  return t;
}

// Every creator ends the program on any error, naming itself.
template <class F>
void Guarded(const char* source, F&& body) {
  try {
    body();
  } catch (...) {
    // Reached inside the handler, so the exception is still the current one while FatalError runs,
    // though only the creator's name is passed as an argument.
    Global::FatalError(std::string(source));
  }
}

// A table with its one index, required: the tasks' unique Id, the registrations' primary key.
template <std::size_t N>
localdb::TableDef Keyed(const char* name, const Col (&cols)[N], const char* index, const char* field, bool primary) {
  // ix below refers to the index held by t, so its flags must be set before t is returned.
  auto t = Define(name, cols);
  auto& ix = t.CreateIndex(index, field);
  ix.required = true;
  (primary ? ix.primary : ix.unique) = true;
  return t;
}

// Shared by the creator and SchedulerTables, so a newly created table and the listed definition
// come from one source, index included.
localdb::TableDef SchedulesDef() { return Keyed("Schedules", kSchedules, "Id_X", "Id", false); }
localdb::TableDef RmtSchdlDef() { return Keyed("RmtSchdl", kRmtSchdl, "LclId_X", "LclId", true); }

}  // namespace

// Returns the table definitions as they stand at schema version v. It starts from the full current
// set and trims it for older versions. For example, v = 13 loses RegKey, the Schedules index,
// DMSVer, MSets, AltType and AltConnectString, but keeps ShareName; v = 30 loses only RegKey, the
// Schedules index and DMSVer.
std::vector<localdb::TableDef> SchedulerTables(std::int64_t v) {
  std::vector<localdb::TableDef> tables{Define("SchdlrVer", kSchdlrVer), SchedulesDef(),
                                        Define("Completed", kCompleted),  Define("Options", kOptions),
                                        Define("SchdlBDO", kSchdlBdo),    RmtSchdlDef()};
  // A version above the current one also gets the current tables unchanged.
  if (v >= kSchemaVersion) return tables;
  // An older version's tables: this version's less what each upgrade step (UpgradeDb) adds, with what it
  // takes away.
  auto table = [&](const char* name) -> localdb::TableDef& {
    // Returns a reference into tables, which stays valid because no table is added or removed
    // after this point.
    for (auto& t : tables)
      if (t.name == name) return t;
    // Only a mistyped table name in the steps below can get here, hence a logic error.
    throw std::logic_error(name);
  };
  // Removes the named fields from one table. Unlike a wrong table name, a field name that matches
  // nothing raises no error.
  auto drop = [&](const char* name, std::initializer_list<const char*> fields) {
    auto& t = table(name);
    for (const char* f : fields)
      std::erase_if(t.fields, [&](const localdb::FieldDef& d) { return d.name == f; });
  };
  drop("RmtSchdl", {"RegKey"});  // came without a new version; no older file had it
  // Only Schedules loses its index for older versions; RmtSchdl keeps its primary key.
  table("Schedules").indexes.clear();
  if (v <= 50) drop("Schedules", {"DMSVer"});
  // Version 50 alone has this column, placed after all the others. Since DMSVer has just been
  // dropped, it follows HtmlToc.
  if (v == 50) table("Schedules").fields.push_back(localdb::FieldDef{"OleServerID", FieldType::Text, 10, true, false});
  if (v <= 11) {
    drop("Schedules", {"RsltsCmd", "RsltsCmdFName", "RsltsHtml", "HtmlPrefix", "HtmlDir", "HtmlToc"});
    drop("RmtSchdl", {"SrvTyp"});
    drop("Options", {"Email", "Desc", "ApplicationTray"});
  }
  if (v < 30) drop("RmtSchdl", {"MSets"});
  // These columns don't follow the version number in a straight line: 30 has all three, 13 has
  // ShareName alone, and the other versions below 50 have none. Turning this into a simple range
  // test would give 13 or 30 the wrong layout.
  if (v < 50 && v != 30) {
    if (v != 13) drop("Completed", {"ShareName"});
    drop("Completed", {"AltType", "AltConnectString"});
  }
  return tables;
}

// The table has to be appended before a recordset can be opened on it. Its one row records the
// schema version and the time of creation.
void CreateDbVer() {
  Guarded("CreateDbVer.", [] {
    SchedDb->AppendTableDef(Define("SchdlrVer", kSchdlrVer));
    auto rs = SchedDb->OpenRecordset("SchdlrVer");
    rs->AddNew();
    rs->Set("vernum", kSchemaVersion);
    rs->Set("RegOnDate", Global::Now());
    rs->Update();
  });
}

void CreateSchdlTd() {
  Guarded("CreateSchdlTd.", [] { SchedDb->AppendTableDef(SchedulesDef()); });
}

void CreateCmpltdTd() { Guarded("CreateCmpltdTd.", [] { SchedDb->AppendTableDef(Define("Completed", kCompleted)); }); }

void CreateOptionsTd() {
  Guarded("modDb.CreateOptionsTd.", [] {
    SchedDb->AppendTableDef(Define("Options", kOptions));
    // Assigned to the shared OptionsRs rather than a local, so the recordset stays open after this
    // function returns. The row is added before Save runs, so the table is no longer empty by
    // then.
    OptionsRs = SchedDb->OpenRecordset("Options");
    OptionsRs->AddNew();
    OptionsRs->Update();
    clsOptions::Instance().Save();
  });
}

void CreateSchdlBdoTd() { Guarded("CreateSchdlBdoTd.", [] { SchedDb->AppendTableDef(Define("SchdlBDO", kSchdlBdo)); }); }

// Looks for the column itself instead of comparing versions, because RegKey arrived without a
// version change. Calling it again once the column exists does nothing.
void AddLaterColumns() {
  if (SchedDb->GetTableDef("RmtSchdl").Field("RegKey")) return;
  // A damaged file is repaired before the column is written (the open repairs what this raises).
  SchedDb->AwaitCheck();
  // One transaction: the column comes with its values or not at all (the program ends before the
  // transaction does when it fails).
  Guarded("modDb.AddLaterColumns.", [] {
    localdb::Workspace0().BeginTrans();
    SchedDb->AppendField("RmtSchdl", localdb::FieldDef{"RegKey", FieldType::Text, 36, true, false});
    // Gives the rows already in the table a value for the new column. With kFailOnError a failed
    // update raises, so Guarded ends the program before the commit is reached.
    SchedDb->Execute("Update RmtSchdl set [RegKey]='' ;", localdb::Database::kFailOnError);
    localdb::Workspace0().CommitTrans();
  });
}

void CreateRmtScheduleTd() {
  Guarded("CreateRmtScheduleTd.", [] { SchedDb->AppendTableDef(RmtSchdlDef()); });
}

}  // namespace taskhost::modDb
