// Polling the request server for the finished jobs of a batch: the statement, the fetch with its
// error rows, and what each job does to the completed jobs and its task.
#include "requestserver/clsRmtJob.h"

#include <memory>

#include "automation/error.h"
#include "dialogs/dialogs.h"
#include "engine/Engine.h"
#include "engine/clsCmpltdJobs.h"
#include "engine/clsSchedule.h"
#include "foundation/Env.h"
#include "foundation/Gateway.h"
#include "foundation/Global.h"
#include "foundation/Notifier.h"
#include "requestserver/ServerDatabase.h"
#include "requestserver/clsRmtSchedule.h"

namespace taskhost::rq {

namespace {

using automation::Variant;

constexpr int kColumnsBefore20 = 16;
constexpr int kColumns = 18;
constexpr int kErrorTextColumn = 15;  // 1-based
constexpr std::size_t kErrorTextSize = 258;

void StatusText(const std::string& text) { clsNotifier::Instance().Notify(kEventStatusText, Variant(text)); }

KxValueBinding Place(std::int32_t* indicator, const void* data) {
  return KxValueBinding{Gateway::kxAddressToLong(indicator), Gateway::kxAddressToLong(data)};
}

}  // namespace

std::string PollStatement(double batchId) {
  auto& db = ServerDatabase::Instance();
  std::string sql =
      "select JOB_ID,JOB_PRIORITY,SCHEDULED_START,ACTUAL_START,ACTUAL_END,JOB_STATUS,TABLENAME,ROW_COUNT,"
      "ROW_EXCEEDED,ELAPSED_EXCEEDED,BLOB_EXCEEDED,OVERFLOW_TABLES,COLUMN_MAPPING,BATCH_ID,ERROR_TEXT,BASE_DATE ";
  if (db.Version() >= 20) sql += ",ALTERNATE_CONNECT,ALTERNATE_TYPE ";
  // The prefixes are names checked when the type was set, and go in quoted.
  sql += " from " + db.QuotedPrefix() + "XK_SCHEDULER where JOB_STATUS in (3,4,6,8) and BATCH_ID=" +
         automation::FormatNumber(batchId) + " order by JOB_ID ";
  return sql;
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
  place(7, &mTableNameNull, tableName_.data(), tableName_.size());
  place(8, &mRowCountNull, &mRowCount, sizeof mRowCount);
  place(9, &mRowLimitExceededNull, rowLimitExceeded_.data(), rowLimitExceeded_.size());
  place(10, &mExecutionLimitExceededNull, executionLimitExceeded_.data(), executionLimitExceeded_.size());
  place(11, &mBlobLimitExceededNull, blobLimitExceeded_.data(), blobLimitExceeded_.size());
  place(12, &mOverFlowTablesNull, &mOverFlowTables, sizeof mOverFlowTables);
  place(13, &mColumnMappingNull, columnMapping_.data(), columnMapping_.size());
  place(14, &mBatchIdNull, &mBatchId, sizeof mBatchId);
  place(16, &mBaseDateNull, &mBaseDate, sizeof mBaseDate);
  place(17, &mAltConnectionNull, altConnection_.data(), altConnection_.size());
  place(18, &mAltTypeNull, altType_.data(), altType_.size());
}

void clsRmtJob::CopyJobInfo(clsRmtJob& job) const {
  auto& db = ServerDatabase::Instance();
  auto local = [&](double date, std::int32_t null) { return db.ServerTZ(date, null, 1); };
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
  j.TableNameNull = mTableNameNull != kValue;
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

void clsRmtSchedule::ReviewRmtJobs() {
  TakeOwnersKind();
  // The busy pointer goes however the poll ends, also when an error leaves it for the caller.
  struct Busy {
    Busy() { Global::SetBusyPointer(true); }
    ~Busy() { dialogs::SetBusyPointer(false); }
  } busy;
  AttachForSchedule();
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
    Global::AddRequestError(context);
    // The conversation ends here: whatever the server still holds of it is undone.
    Gateway::kxRollback();
  };

  const std::string sql = PollStatement(BatchId);
  if (Gateway::kxExecuteSQL(sql.c_str(), 0, nullptr) != 0 || Gateway::kxBindSized(bindings.data(), sizes.data()) != 0)
    return fail("");
  std::int32_t status = Gateway::kxFetch();
  while (status != KX_NO_MORE_ROWS && status >= 0) {
    fetched.mBatchId = BatchId;
    if (RemoteRequestType == "RV") fetched.Execon = engine::kExecServer;
    fetched.CopyJobInfo(working);
    working.Errors.clear();
    if (working.mStatus == 4) {
      // The error texts of a job come in rows of their own; the row that ends them belongs to the
      // next job and stays fetched for it.
      while (fetched.mJobId == working.mJobId && status != KX_NO_MORE_ROWS && status >= 0) {
        if (errorTextNull == kValue) {
          std::string text(errorText, ::strnlen(errorText, sizeof errorText));
          working.Errors.push_back(text.substr(std::min(text.find_first_not_of(' '), text.size())));
        }
        status = Gateway::kxFetch();
      }
    } else {
      status = Gateway::kxFetch();
    }
    working.ReviewForUpdate();
  }
  // A fetch that failed is no end of the rows: the jobs after it were never seen.
  if (status < 0) return fail("");
  if (Gateway::kxClose() != 0 || Gateway::kxCommit() != 0) return fail("");
  StatusText("");
}

}  // namespace taskhost::rq
