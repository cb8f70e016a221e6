// One finished job of a batch as the request server's job table XK_SCHEDULER gives it: the fields a
// fetched row is written into (each with its null flag), the bindings of the poll's result columns
// with the size of every buffer, the copy into local time, and what the job does to the completed
// jobs and to its task.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dbgate/dbgate.h"
#include "engine/clsCmpltdJob.h"
#include "requestserver/dbgateLibDeclare.h"

namespace taskhost::rq {

class clsRmtSchedule;

class clsRmtJob {
 public:
  std::int32_t Id = 0;
  double mJobId = 0;
  std::int32_t mJobIdNull = 0;
  double mBatchId = 0;
  std::int32_t mBatchIdNull = 0;
  std::int16_t mPriority = 0;
  std::int32_t mPriorityNull = 0;
  double mSchdldStart = 0;
  std::int32_t mSchdldStartNull = 0;
  double mActualStart = 0;
  std::int32_t mActualStartNull = 0;
  double mActualEnd = 0;
  std::int32_t mActualEndNull = 0;
  std::int16_t mStatus = 0;
  std::int32_t mStatusNull = 0;
  std::int32_t mTableNameNull = 0;
  std::int16_t mOverFlowTables = 0;
  std::int32_t mOverFlowTablesNull = 0;
  std::int32_t mColumnMappingNull = 0;
  std::int32_t mRowCount = 0;
  std::int32_t mRowCountNull = 0;
  std::int32_t mRowLimitExceededNull = 0;
  std::int32_t mBlobLimitExceededNull = 0;
  std::int32_t mExecutionLimitExceededNull = 0;
  double mLastWarned = 0;
  std::int32_t mLastWarnedNull = 0;
  double mBaseDate = 0;
  std::int32_t mBaseDateNull = 0;
  std::vector<std::string> Errors;
  std::int16_t Execon = 0;
  std::int32_t mAltConnectionNull = 0;
  std::int32_t mAltTypeNull = 0;
  clsRmtSchedule* Owner = nullptr;

  // The text fields, each in a buffer of its own size.
  std::string TableName() const { return Text(tableName_); }
  void SetTableName(const std::string& v) { Put(tableName_, v); }
  std::string Columnmapping() const { return Text(columnMapping_); }
  void SetColumnmapping(const std::string& v) { Put(columnMapping_, v); }
  std::string RowLimitExceeded() const { return Text(rowLimitExceeded_); }
  void SetRowLimitExceeded(const std::string& v) { Put(rowLimitExceeded_, v); }
  std::string BlobLimitExceeded() const { return Text(blobLimitExceeded_); }
  void SetBlobLimitExceeded(const std::string& v) { Put(blobLimitExceeded_, v); }
  std::string ExecutionLimitExceeded() const { return Text(executionLimitExceeded_); }
  void SetExecutionLimitExceeded(const std::string& v) { Put(executionLimitExceeded_, v); }
  std::string AltConnection() const { return Text(altConnection_); }
  void SetAltConnection(const std::string& v) { Put(altConnection_, v); }
  std::string AltType() const { return Text(altType_); }
  void SetAltType(const std::string& v) { Put(altType_, v); }

  // The places of the result columns of the poll, in column order (ERROR_TEXT's place is the
  // caller's), and the size of each buffer: `columns` is 16, or 18 with the alternate connection.
  void BindAddress(std::vector<KxValueBinding>& bindings, std::vector<std::int32_t>& sizes, int columns);
  // Copies every field but Errors and Owner into the other job, the dates into local time.
  void CopyJobInfo(clsRmtJob& job) const;
  // Turns the job into a new completed job or updates the stored one, then lets the task follow.
  void ReviewForUpdate();
  // The job as the completed jobs take it.
  engine::RemoteJob ToRemoteJob() const;
  // Whether the job's number is one the completed jobs keep whole (a 32-bit number).
  bool KeepsJobNumber() const;
  // The first date the completed job or its task would keep (start, end, base date) that lies outside
  // the years 100 to 9999 (a two-digit year or a server's clock gone wrong), as its name (with its
  // article: "an end") and year.
  struct OddDate {
    std::string what;
    int year;
  };
  // The job's number as a message names it ("NULL" when it has none that could be read).
  std::string Name() const;
  std::optional<OddDate> DateOutsideCalendar() const;
  // The first text of the job that holds more characters (as UTF-8 counts them) than the completed
  // job keeps of it: a server that counts a letter and its mark as one character gives up to twice
  // as many. Its name (with its article), its characters and the most kept.
  struct LongText {
    std::string what;
    std::size_t characters, most;
  };
  std::optional<LongText> TextLongerThanKept() const;

 private:
  // A text field of N characters (as the server's columns count them), with room for characters of
  // any width and a closing zero. The gateway writes a fetched text into the first `Room` bytes.
  template <std::size_t N>
  struct Field {
    static constexpr std::size_t kKept = N - 1;  // the characters a fetched text keeps
    // A fetched text: N - 1 characters and its zero.
    static constexpr std::size_t kRoom = kLongestServerCharacter * (N - 1) + 1;
    std::array<char, kLongestServerCharacter * N + 1> bytes{};
  };
  template <std::size_t N>
  static std::string Text(const Field<N>& f) {
    return std::string(f.bytes.data(), ::strnlen(f.bytes.data(), f.bytes.size()));
  }
  // A text given to the job: at most N characters.
  template <std::size_t N>
  static void Put(Field<N>& f, const std::string& v) {
    if (CharCount(v) > N) RaiseSubscript("clsRmtJob");
    Store(f, v);
  }
  template <std::size_t N>
  static void Store(Field<N>& f, const std::string& v) {
    if (v.size() >= f.bytes.size()) RaiseSubscript("clsRmtJob");
    f.bytes.fill('\0');
    std::copy(v.begin(), v.end(), f.bytes.begin());
  }
  // A fetched text keeps at most N - 1 characters, as a buffer of N single-byte characters would.
  // They are counted as the server counts them, so that its own characters come whole.
  template <std::size_t N>
  static void Fit(Field<N>& f) {
    Store(f, FirstServerChars(Text(f), f.kKept));
  }

 public:
  // Cuts the texts a fetch wrote to the characters each field keeps.
  void FitFetchedTexts();
  // Empties the text fields before a fetch writes a row into them.
  void ClearFetchedTexts();

 private:
  Field<65> tableName_;
  Field<256> columnMapping_;
  Field<3> rowLimitExceeded_, blobLimitExceeded_, executionLimitExceeded_;
  Field<256> altConnection_;
  Field<3> altType_;
};

// One row of the poll as the gateway gave it: the fetch job's fields, the error text column (the
// poll's own buffer) and the fetch's status.
struct PolledRow {
  // 257 characters of the server and a closing zero.
  static constexpr std::size_t kErrorTextChars = 257;
  static constexpr std::size_t kErrorTextSize = kLongestServerCharacter * kErrorTextChars + 1;
  clsRmtJob job;
  std::array<char, kErrorTextSize> errorText{};
  std::int32_t errorTextNull = 0;
  std::int32_t status = 0;
  // For a row with a value the gateway could not read: what it said of it.
  std::string unreadable;
};

// The poll's statement for a batch on the attached server: 16 columns, 18 from version 2.0.
std::string PollStatement(double batchId);

}  // namespace taskhost::rq
