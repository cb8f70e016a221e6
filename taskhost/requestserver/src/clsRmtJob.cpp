// Polling the request server for the finished jobs of a batch: the statement, the fetch with its
// error rows, and what each job does to the completed jobs and its task.
#include "requestserver/clsRmtJob.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <iterator>
#include <limits>
#include <memory>
#include <unordered_map>

#include "automation/error.h"
#include "dialogs/dialogs.h"
#include "engine/Engine.h"
#include "engine/clsCmpltdJobs.h"
#include "engine/clsSchedule.h"
#include "engine/clsSchedules.h"
#include "foundation/Env.h"
#include "foundation/Gateway.h"
#include "foundation/Global.h"
#include "foundation/Notifier.h"
#include "localdb/localdb.h"
#include "requestserver/ServerDatabase.h"
#include "requestserver/clsRmtSchedule.h"

namespace taskhost::rq {

namespace {

using automation::Variant;

constexpr int kColumnsBefore20 = 16;
constexpr int kColumns = 18;
constexpr int kErrorTextColumn = 15;  // 1-based
constexpr std::size_t kErrorTextSize = PolledRow::kErrorTextSize;

void StatusText(const std::string& text) { clsNotifier::Instance().Notify(kEventStatusText, Variant(text)); }

// What the gateway explains after a fetch of the given status: for a row with a value it could not
// read, its explanations joined (they name the column and the value); after a row with a text cut to
// its buffer, nothing (the poll's buffers are as long as the completed jobs keep, and those
// explanations must not be taken for another row's).
std::string ExplainedFetch(std::int32_t status) {
  if (status != KX_ERR_ROW_NOT_CONVERTED && status != KX_SUCCESS_WITH_INFO) return {};
  std::string said;
  char text[256];
  for (int guard = 0; guard < 100; ++guard) {
    std::fill(std::begin(text), std::end(text), '\0');
    if (Gateway::kxExplain(text, 256) <= 0) break;
    if (status == KX_ERR_ROW_NOT_CONVERTED) said += (said.empty() ? "" : " ") + std::string(text, ::strnlen(text, sizeof text));
  }
  return said;
}

KxValueBinding Place(std::int32_t* indicator, const void* data) {
  return KxValueBinding{Gateway::kxAddressToLong(indicator), Gateway::kxAddressToLong(data)};
}

// The holding of the critical region (one server review, polling every server task in turn) whose
// request errors the list holds.
std::uint64_t& PollOfTheList() {
  static std::uint64_t region = 0;
  return region;
}

// Whether the request-error list holds what this poll has said so far.
bool ListHoldsThisPoll() {
  auto& db = ServerDatabase::Instance();
  return db.CriticalRegion() && PollOfTheList() == db.RegionSerial();
}

// A request error of the poll: the poll's first replaces the list, every later one of the same poll,
// whatever batch it comes from, joins it, so that the list names every job the poll refused.
void AddPollError(const std::string& context) {
  Global::AddRequestError(context, ListHoldsThisPoll());
  PollOfTheList() = ServerDatabase::Instance().RegionSerial();
}

}  // namespace

namespace {

// The poll's columns and table, then `where` (the batches asked for and the order of the rows).
std::string PollQuery(const std::string& where) {
  auto& db = ServerDatabase::Instance();
  std::string sql =
      "select JOB_ID,JOB_PRIORITY,SCHEDULED_START,ACTUAL_START,ACTUAL_END,JOB_STATUS,TABLENAME,ROW_COUNT,"
      "ROW_EXCEEDED,ELAPSED_EXCEEDED,BLOB_EXCEEDED,OVERFLOW_TABLES,COLUMN_MAPPING,BATCH_ID,ERROR_TEXT,BASE_DATE ";
  if (db.Version() >= 20) sql += ",ALTERNATE_CONNECT,ALTERNATE_TYPE ";
  // The prefixes are names checked when the type was set, and go in quoted.
  return sql + " from " + db.QuotedPrefix() + "XK_SCHEDULER where JOB_STATUS in (3,4,6,8) and " + where;
}

// The form a column comes in, in words, as the poll tells them apart: a text's buffer takes no bytes,
// a number's no number of another width, and either form of a text or of a date fits its buffer.
std::string ColumnForm(std::int32_t type) {
  switch (type) {
    case KX_FIXED_TEXT:
    case KX_TEXT:
    case KX_TEXT_BLOB: return "text";
    case KX_INT16: return "a 16-bit number";
    case KX_INT32: return "a 32-bit number";
    case KX_FLOAT: return "a 32-bit floating-point number";
    case KX_DOUBLE: return "a 64-bit or decimal number";
    case KX_DATE:
    case KX_DATETIME: return "a date";
    case KX_VAR_BINARY:
    case KX_BINARY:
    case KX_BINARY_BLOB: return "bytes";
    default: return "a form the gateway does not name";
  }
}

// Why the rows of the poll the gateway just ran cannot be read into the poll's buffers: the first
// column the server gives in another form than its buffer takes, by name (empty when every one fits).
std::string ColumnNotAsRead(int columns) {
  static const struct {
    const char* name;
    std::int32_t type;  // the form read (either form of a text or of a date fits)
  } kRead[kColumns] = {{"JOB_ID", KX_DOUBLE},        {"JOB_PRIORITY", KX_INT16},   {"SCHEDULED_START", KX_DATETIME},
                       {"ACTUAL_START", KX_DATETIME}, {"ACTUAL_END", KX_DATETIME},  {"JOB_STATUS", KX_INT16},
                       {"TABLENAME", KX_TEXT},        {"ROW_COUNT", KX_INT32},      {"ROW_EXCEEDED", KX_TEXT},
                       {"ELAPSED_EXCEEDED", KX_TEXT}, {"BLOB_EXCEEDED", KX_TEXT},   {"OVERFLOW_TABLES", KX_INT16},
                       {"COLUMN_MAPPING", KX_TEXT},   {"BATCH_ID", KX_DOUBLE},      {"ERROR_TEXT", KX_TEXT},
                       {"BASE_DATE", KX_DATETIME},    {"ALTERNATE_CONNECT", KX_TEXT}, {"ALTERNATE_TYPE", KX_TEXT}};
  for (int c = 1; c <= columns && c <= kColumns; ++c) {
    const auto& read = kRead[c - 1];
    const std::int32_t given = Gateway::kxColumnType(static_cast<std::int16_t>(c));
    if (ColumnForm(given) != ColumnForm(read.type))
      return Global::FormatMessage(3024, {std::string(read.name), ColumnForm(given), ColumnForm(read.type)});
  }
  return {};
}

}  // namespace

std::string PollStatement(double batchId) {
  return PollQuery("BATCH_ID=" + automation::FormatNumber(batchId) + " order by JOB_ID ");
}

void clsRmtJob::BindAddress(std::vector<KxValueBinding>& b, std::vector<std::int32_t>& sizes, int columns) {
  b.assign(static_cast<std::size_t>(columns), KxValueBinding{0, 0});
  sizes.assign(static_cast<std::size_t>(columns), 0);
  auto place = [&](int column, std::int32_t* indicator, const void* data, std::size_t size) {
    if (column > columns) return;
    b[static_cast<std::size_t>(column - 1)] = Place(indicator, data);
    sizes[static_cast<std::size_t>(column - 1)] = static_cast<std::int32_t>(size);
  };
  place(1, &mJobIdNull, &mJobId, sizeof mJobId);
  place(2, &mPriorityNull, &mPriority, sizeof mPriority);
  place(3, &mSchdldStartNull, &mSchdldStart, sizeof mSchdldStart);
  place(4, &mActualStartNull, &mActualStart, sizeof mActualStart);
  place(5, &mActualEndNull, &mActualEnd, sizeof mActualEnd);
  place(6, &mStatusNull, &mStatus, sizeof mStatus);
  place(7, &mTableNameNull, tableName_.bytes.data(), decltype(tableName_)::kRoom);
  place(8, &mRowCountNull, &mRowCount, sizeof mRowCount);
  place(9, &mRowLimitExceededNull, rowLimitExceeded_.bytes.data(), decltype(rowLimitExceeded_)::kRoom);
  place(10, &mExecutionLimitExceededNull, executionLimitExceeded_.bytes.data(), decltype(executionLimitExceeded_)::kRoom);
  place(11, &mBlobLimitExceededNull, blobLimitExceeded_.bytes.data(), decltype(blobLimitExceeded_)::kRoom);
  place(12, &mOverFlowTablesNull, &mOverFlowTables, sizeof mOverFlowTables);
  place(13, &mColumnMappingNull, columnMapping_.bytes.data(), decltype(columnMapping_)::kRoom);
  place(14, &mBatchIdNull, &mBatchId, sizeof mBatchId);
  place(16, &mBaseDateNull, &mBaseDate, sizeof mBaseDate);
  place(17, &mAltConnectionNull, altConnection_.bytes.data(), decltype(altConnection_)::kRoom);
  place(18, &mAltTypeNull, altType_.bytes.data(), decltype(altType_)::kRoom);
}

void clsRmtJob::ClearFetchedTexts() {
  tableName_.bytes.fill('\0');
  columnMapping_.bytes.fill('\0');
  rowLimitExceeded_.bytes.fill('\0');
  blobLimitExceeded_.bytes.fill('\0');
  executionLimitExceeded_.bytes.fill('\0');
  altConnection_.bytes.fill('\0');
  altType_.bytes.fill('\0');
}

void clsRmtJob::FitFetchedTexts() {
  Fit(tableName_);
  Fit(columnMapping_);
  Fit(rowLimitExceeded_);
  Fit(blobLimitExceeded_);
  Fit(executionLimitExceeded_);
  Fit(altConnection_);
  Fit(altType_);
}

void clsRmtJob::CopyJobInfo(clsRmtJob& job) const {
  auto& db = ServerDatabase::Instance();
  // A date outside the years 100 to 9999 is not converted: the job is refused by name for it.
  auto local = [&](double date, std::int32_t null) { return automation::IsDate(date) ? db.ServerTZ(date, null, 1) : date; };
  job.Id = Id;
  job.mJobId = mJobId;
  job.mJobIdNull = mJobIdNull;
  job.Execon = Execon;
  job.mBatchId = mBatchId;
  job.mBatchIdNull = mBatchIdNull;
  job.mPriority = mPriority;
  job.mPriorityNull = mPriorityNull;
  job.mSchdldStart = local(mSchdldStart, mSchdldStartNull);
  job.mSchdldStartNull = mSchdldStartNull;
  job.mActualStart = local(mActualStart, mActualStartNull);
  job.mActualStartNull = mActualStartNull;
  job.mActualEnd = local(mActualEnd, mActualEndNull);
  job.mActualEndNull = mActualEndNull;
  job.mStatus = mStatus;
  job.mStatusNull = mStatusNull;
  job.tableName_ = tableName_;
  job.mTableNameNull = mTableNameNull;
  job.mOverFlowTables = mOverFlowTables;
  job.mOverFlowTablesNull = mOverFlowTablesNull;
  job.columnMapping_ = columnMapping_;
  job.mColumnMappingNull = mColumnMappingNull;
  job.mRowCount = mRowCount;
  job.mRowCountNull = mRowCountNull;
  job.rowLimitExceeded_ = rowLimitExceeded_;
  job.mRowLimitExceededNull = mRowLimitExceededNull;
  job.blobLimitExceeded_ = blobLimitExceeded_;
  job.mBlobLimitExceededNull = mBlobLimitExceededNull;
  job.executionLimitExceeded_ = executionLimitExceeded_;
  job.mExecutionLimitExceededNull = mExecutionLimitExceededNull;
  job.mLastWarned = local(mLastWarned, mLastWarnedNull);
  job.mLastWarnedNull = mLastWarnedNull;
  job.mBaseDate = local(mBaseDate, mBaseDateNull);
  job.mBaseDateNull = mBaseDateNull;
  job.altConnection_ = altConnection_;
  job.mAltConnectionNull = mAltConnectionNull;
  job.altType_ = altType_;
  job.mAltTypeNull = mAltTypeNull;
}

engine::RemoteJob clsRmtJob::ToRemoteJob() const {
  engine::RemoteJob j;
  j.JobId = mJobId;
  j.Status = mStatus;
  // A NULL leaves the fetched field as the row before wrote it: none of that may pass for this job's.
  j.BaseDate = mBaseDateNull != kValue ? 0 : mBaseDate;
  j.ActualStart = mActualStartNull != kValue ? 0 : mActualStart;
  j.ActualEnd = mActualEndNull != kValue ? 0 : mActualEnd;
  j.TableName = TableName();
  // An empty name names no table, as NULL does; the completed job then keeps its "no table" blank.
  j.TableNameNull = mTableNameNull != kValue || j.TableName.empty();
  j.OverFlowTables = mOverFlowTables;
  j.OverFlowTablesNull = mOverFlowTablesNull != kValue;
  j.Columnmapping = mColumnMappingNull != kValue ? std::string() : Columnmapping();
  j.RowLimitExceeded = mRowLimitExceededNull != kValue ? std::string() : RowLimitExceeded();
  j.BlobLimitExceeded = mBlobLimitExceededNull != kValue ? std::string() : BlobLimitExceeded();
  j.ExecutionLimitExceeded = mExecutionLimitExceededNull != kValue ? std::string() : ExecutionLimitExceeded();
  j.AltType = AltType();
  j.AltTypeNull = mAltTypeNull != kValue;
  j.AltConnection = AltConnection();
  j.AltConnectionNull = mAltConnectionNull != kValue;
  j.Errors = Errors;
  j.Owner = Owner;
  return j;
}

void clsRmtJob::ReviewForUpdate() {
  engine::clsSchedule& task = *Owner->Owner;
  engine::Engine& engine = task.engine();
  auto stored = engine.CompletedJobs().GetItemWithId(task.Id(), mBatchId, mJobId);
  switch (mStatus) {
    case 3:
    case 8:
      if (!stored) {
        auto job = std::make_shared<engine::clsCmpltdJob>(engine);
        job->AddFromRmtJob(ToRemoteJob());
      } else {
        stored->UpdateFromRmtJob(mStatus);
      }
      engine.svc.notify(kEventCompletedChanged, "");
      break;
    case 4:
    case 6:
      if (!stored) {
        auto job = std::make_shared<engine::clsCmpltdJob>(engine);
        job->AddFromRmtJob(ToRemoteJob());
        engine.svc.notify(kEventServerJobArrived, "");
      }
      engine.svc.notify(kEventCompletedChanged, "");
      break;
    default: break;
  }
  // A job without a base date does not move the task's next run.
  task.RvwRmtStatus(mStatus, mBaseDateNull != kValue ? task.NextExecTime() : mBaseDate);
}

namespace {

// The rows one query read for all the batches of one login while the region was held, by batch;
// a batch whose rows were taken is no longer there, and is asked for on its own if polled again.
struct PollRound {
  std::uint64_t region = 0;
  struct OfLogin {
    clsRmtSchedule::Login login;
    bool failed = false;  // the query for all failed: each batch is asked for on its own
    // Each batch's rows in the order the query gave them, which is the order of its own query.
    std::unordered_map<double, std::deque<PolledRow>> batches;
  };
  std::deque<OfLogin> logins;
};

PollRound& Round() {
  static PollRound round;
  return round;
}

}  // namespace

// Reads into `fetched` and the error text the rows of the poll, through the gateway (a statement
// already run and bound) or from the rows the query for all batches read: the status of each
// fetch, as the loop of the poll takes it.
struct RowSource {
  const std::deque<PolledRow>* rows = nullptr;  // the rows of the query for all, when taken from there
  std::size_t next = 0, end = 0;
  std::deque<PolledRow> taken;  // the batch's rows taken from the query for all
  clsRmtJob* fetched = nullptr;
  char* errorText = nullptr;
  std::int32_t* errorTextNull = nullptr;
  std::string unreadable;  // what the gateway said of the last row's values it could not read
  std::int32_t Fetch() {
    if (!rows) {
      fetched->ClearFetchedTexts();
      const std::int32_t status = Gateway::kxFetch();
      if (status == KX_ERR_ROW_NOT_CONVERTED || (status >= 0 && status != KX_NO_MORE_ROWS)) fetched->FitFetchedTexts();
      unreadable = ExplainedFetch(status);
      return status;
    }
    if (next >= end) return KX_NO_MORE_ROWS;
    const PolledRow& row = (*rows)[next++];
    clsRmtSchedule* owner = fetched->Owner;
    *fetched = row.job;
    fetched->Owner = owner;
    std::memcpy(errorText, row.errorText.data(), row.errorText.size());
    *errorTextNull = row.errorTextNull;
    unreadable = row.unreadable;
    return row.status;
  }
};

bool clsRmtSchedule::TakePolledRows(RowSource& source) {
  auto& db = ServerDatabase::Instance();
  PollRound& round = Round();
  // Rows read under an earlier holding of the region are a poll that is over.
  if (round.region != db.RegionSerial() || !db.CriticalRegion()) {
    round.logins.clear();
    round.region = db.RegionSerial();
  }
  if (!db.CriticalRegion() || !Owner) return false;
  const Login login = AttachLogin();
  auto it = std::find_if(round.logins.begin(), round.logins.end(), [&](const auto& l) { return l.login == login; });
  if (it == round.logins.end()) {
    // The first batch of this login in the poll: one query reads the finished jobs of every server
    // task of the login, in the order the poll of each batch reads them.
    round.logins.push_back({login, false, {}});
    it = std::prev(round.logins.end());
    std::vector<double> ids;
    for (const auto& task : Owner->engine().Schedules()) {
      auto* remote = dynamic_cast<clsRmtSchedule*>(task->RmtSchedule());
      if (!remote || task->Execon() == engine::kExecLocal || remote->BatchId == 0) continue;
      if (remote->AttachLogin() == login) ids.push_back(remote->BatchId);
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    // A single batch gains nothing from a query of its own kind.
    if (ids.size() < 2) {
      it->failed = true;
      return false;
    }
    std::string list;
    for (double id : ids) list += (list.empty() ? "" : ",") + automation::FormatNumber(id);
    const int columns = db.Version() >= 20 ? kColumns : kColumnsBefore20;
    PolledRow row;
    std::vector<KxValueBinding> bindings;
    std::vector<std::int32_t> sizes;
    row.job.BindAddress(bindings, sizes, columns);
    bindings[kErrorTextColumn - 1] = Place(&row.errorTextNull, row.errorText.data());
    sizes[kErrorTextColumn - 1] = static_cast<std::int32_t>(kErrorTextSize);
    // Ordered as each batch's own query is (a job's error rows in the server's order, which a sort
    // on more columns would not keep), and put together by batch here.
    const std::string sql = PollQuery("BATCH_ID in (" + list + ") order by JOB_ID ");
    bool ok = Gateway::kxExecuteSQL(sql.c_str(), 0, nullptr) == 0 && Gateway::kxBindSized(bindings.data(), sizes.data()) == 0 &&
              ColumnNotAsRead(columns).empty();
    // Every row is read into fields cleared first: nothing of the row before passes for its own.
    auto fetch = [&] {
      row.job.ClearFetchedTexts();
      return Gateway::kxFetch();
    };
    std::int32_t status = ok ? fetch() : -1;
    // A row with a value the gateway could not read is kept with what it said, and its job named
    // where its batch is reviewed.
    for (; ok && status != KX_NO_MORE_ROWS && (status >= 0 || status == KX_ERR_ROW_NOT_CONVERTED);
         status = fetch()) {
      row.status = status;
      row.unreadable = ExplainedFetch(status);
      row.job.FitFetchedTexts();
      // A row whose batch cannot be read belongs to no batch for certain: each is asked for alone.
      if (row.job.mBatchIdNull != kValue) ok = false;
      it->batches[row.job.mBatchId].push_back(row);
    }
    ok = ok && status == KX_NO_MORE_ROWS && Gateway::kxClose() == 0 && Gateway::kxCommit() >= 0;
    if (!ok) {
      // Whatever went wrong is met again, and reported, where each batch is asked for on its own.
      Gateway::kxRollback();
      it->batches.clear();
      it->failed = true;
      return false;
    }
    // Batches without finished jobs were asked for all the same, and have none.
    for (double id : ids) it->batches.try_emplace(id);
  }
  if (it->failed) return false;
  auto found = it->batches.find(BatchId);
  if (found == it->batches.end()) return false;
  source.taken = std::move(found->second);
  it->batches.erase(found);
  source.rows = &source.taken;
  source.next = 0;
  source.end = source.taken.size();
  return true;
}

void clsRmtSchedule::ReviewRmtJobs() {
  TakeOwnersKind();
  // The busy pointer goes however the poll ends, also when an error leaves it for the caller.
  struct Busy {
    Busy() { Global::SetBusyPointer(true); }
    ~Busy() { dialogs::SetBusyPointer(false); }
  } busy;
  {
    // An attach that fails replaces the list with its own failure; what this poll said of the batches
    // before stays in it all the same.
    std::vector<std::string> said;
    if (ListHoldsThisPoll()) said = Global::RequestErrorList();
    try {
      AttachForSchedule();
    } catch (...) {
      auto& list = Global::RequestErrorList();
      const bool kept = list.size() >= said.size() && std::equal(said.begin(), said.end(), list.begin());
      if (!kept) list.insert(list.begin(), said.begin(), said.end());
      PollOfTheList() = ServerDatabase::Instance().RegionSerial();
      throw;
    }
  }
  auto& db = ServerDatabase::Instance();
  clsRmtJob fetched, working;
  fetched.Owner = working.Owner = this;
  const int columns = db.Version() >= 20 ? kColumns : kColumnsBefore20;
  std::vector<KxValueBinding> bindings;
  std::vector<std::int32_t> sizes;
  fetched.BindAddress(bindings, sizes, columns);
  char errorText[kErrorTextSize] = {};
  std::int32_t errorTextNull = 0;
  bindings[kErrorTextColumn - 1] = Place(&errorTextNull, errorText);
  sizes[kErrorTextColumn - 1] = static_cast<std::int32_t>(kErrorTextSize);
  StatusText(clsEnv::Instance().GetMessage(4201));
  dialogs::PumpMessages();

  const std::string context = "ReviewRmtJobs: BatchId(" + automation::FormatNumber(BatchId) + ")";
  auto fail = [&](const std::string& why) {
    StatusText("");
    Global::Err().description = why;
    AddPollError(context);
    // The conversation ends here: whatever the server still holds of it is undone.
    Gateway::kxRollback();
  };

  RowSource source{nullptr, 0, 0, {}, &fetched, errorText, &errorTextNull, {}};
  if (!TakePolledRows(source)) {
    const std::string sql = PollStatement(BatchId);
    if (Gateway::kxExecuteSQL(sql.c_str(), 0, nullptr) != 0 || Gateway::kxBindSized(bindings.data(), sizes.data()) != 0)
      return fail("");
    // A column the server gives in another form than its buffer takes (a table name as bytes) would
    // fill the jobs with what is no value of theirs: the poll says which, and collects nothing.
    if (const std::string why = ColumnNotAsRead(columns); !why.empty()) return fail(why);
  }
  // The completed jobs of the batch go to disk in one commit rather than one per job. A poll cut
  // short loses nothing: the server keeps the jobs, and the next poll meets them again.
  localdb::Workspace0().BeginTrans();
  std::int32_t status = 0;
  try {
    status = ReviewRows(source, fetched, working, errorText, errorTextNull);
  } catch (...) {
    // What was applied before the error stays, as it would have without the one commit.
    try {
      localdb::Workspace0().CommitTrans();
    } catch (const std::exception&) {
    }
    throw;
  }
  localdb::Workspace0().CommitTrans();
  // A fetch that failed is no end of the rows: the jobs after it were never seen.
  if (status < 0) return fail("");
  if (!source.rows && (Gateway::kxClose() != 0 || Gateway::kxCommit() < 0)) return fail("");
  StatusText("");
}

std::int32_t clsRmtSchedule::ReviewRows(RowSource& source, clsRmtJob& fetched, clsRmtJob& working, const char* errorText,
                                        const std::int32_t& errorTextNull) {
  // A job the completed jobs cannot keep as it is (a value the gateway could not read, a number
  // they cannot hold whole, a date no shared result file or date value holds) is named in the
  // request errors at each poll and stays on the server, untouched, until it is deleted there; the
  // poll goes on with the next one. The list keeps every job the poll refused, of every batch.
  auto refuse = [&](const std::string& job, const std::string& why) {
    const Global::ErrorInfo before = Global::Err();
    Global::Err().description = why;
    AddPollError("ReviewRmtJobs: BatchId(" + automation::FormatNumber(BatchId) + ") JobId(" + job + ")");
    Global::Err() = before;
  };
  auto read = [](std::int32_t status) { return status >= 0 && status != KX_NO_MORE_ROWS; };
  auto sameJob = [&](std::int32_t status, double jobId) {
    return (read(status) || status == KX_ERR_ROW_NOT_CONVERTED) && fetched.mJobIdNull == kValue && fetched.mJobId == jobId;
  };
  std::int32_t status = source.Fetch();
  while (status != KX_NO_MORE_ROWS) {
    if (status == KX_ERR_ROW_NOT_CONVERTED) {
      const std::string job = fetched.Name();
      refuse(job, Global::FormatMessage(3021, {job, source.unreadable.empty() ? std::string("?") : source.unreadable}));
      // The job's other rows (its error texts) go with it.
      const bool numbered = fetched.mJobIdNull == kValue;
      const double jobId = fetched.mJobId;
      do {
        status = source.Fetch();
      } while (numbered && sameJob(status, jobId));
      continue;
    }
    // Anything else (the connection lost) ends the poll as an error.
    if (status < 0) break;
    fetched.mBatchId = BatchId;
    if (RemoteRequestType == "RV") fetched.Execon = engine::kExecServer;
    fetched.CopyJobInfo(working);
    working.Errors.clear();
    if (working.mStatus == 4) {
      // The error texts of a job come in rows of their own; the row that ends them belongs to the
      // next job and stays fetched for it.
      while (fetched.mJobId == working.mJobId && read(status)) {
        if (errorTextNull == kValue) {
          std::string text = FirstServerChars(std::string(errorText, ::strnlen(errorText, kErrorTextSize)),
                                              PolledRow::kErrorTextChars);
          working.Errors.push_back(text.substr(std::min(text.find_first_not_of(' '), text.size())));
        }
        status = source.Fetch();
      }
    } else {
      status = source.Fetch();
    }
    // A later row of the job that could not be read spoils the whole job: it is named with that row.
    if (status == KX_ERR_ROW_NOT_CONVERTED && working.mJobIdNull == kValue && sameJob(status, working.mJobId)) continue;
    std::string job, refused;
    if (!working.KeepsJobNumber()) {
      job = working.Name();
      refused = Global::FormatMessage(3019, {job});
    } else if (const auto odd = working.DateOutsideCalendar()) {
      job = working.Name();
      refused = Global::FormatMessage(3020, {job, odd->what, std::to_string(odd->year)});
    } else if (const auto longer = working.TextLongerThanKept()) {
      // Kept cut, it would be another text than the server's, and nothing would say so.
      job = working.Name();
      refused = Global::FormatMessage(3025, {job, longer->what, std::to_string(longer->characters), std::to_string(longer->most)});
    }
    if (refused.empty())
      working.ReviewForUpdate();
    else
      refuse(job, refused);
  }
  return status;
}

std::string clsRmtJob::Name() const {
  const double n = mJobId;
  if (mJobIdNull != kValue) return "NULL";
  if (std::isfinite(n) && n == std::trunc(n) && std::fabs(n) < 9.2e18) return std::to_string(static_cast<long long>(n));
  return automation::FormatNumber(n);
}

std::optional<clsRmtJob::OddDate> clsRmtJob::DateOutsideCalendar() const {
  const std::pair<const char*, std::pair<double, std::int32_t>> dates[] = {{"a start", {mActualStart, mActualStartNull}},
                                                                             {"an end", {mActualEnd, mActualEndNull}},
                                                                             {"a base date", {mBaseDate, mBaseDateNull}}};
  for (const auto& [what, date] : dates)
    if (date.second == kValue && !automation::IsDate(date.first)) return OddDate{what, automation::DecodeDate(date.first).year};
  return std::nullopt;
}

std::optional<clsRmtJob::LongText> clsRmtJob::TextLongerThanKept() const {
  // The completed jobs keep as many characters of each as its field does (counted as UTF-8 counts them).
  const struct {
    const char* what;
    std::string text;
    std::size_t most;
  } texts[] = {{"a table name", TableName(), tableName_.kKept},
               {"a column mapping", Columnmapping(), columnMapping_.kKept},
               {"an alternate connection", AltConnection(), altConnection_.kKept},
               {"an alternate type", AltType(), altType_.kKept}};
  for (const auto& t : texts)
    if (CharCount(t.text) > t.most) return LongText{t.what, CharCount(t.text), t.most};
  return std::nullopt;
}

bool clsRmtJob::KeepsJobNumber() const {
  return mJobIdNull == kValue && std::isfinite(mJobId) && mJobId == std::trunc(mJobId) &&
         mJobId >= std::numeric_limits<std::int32_t>::min() && mJobId <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace taskhost::rq
