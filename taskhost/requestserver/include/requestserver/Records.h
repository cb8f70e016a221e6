// The records of a batch on the request server, each written by one stored procedure: the batch
// user (KX_BATCH_USER), the batch header with its end and deletion (KX_BATCH, KX_END, KX_DELETE),
// the command in segments or in one text (KX_COMMAND), the logon command (KX_COMMAND_LOGON), the
// query properties (XK_QUERY_PROPERTY) and a known database login (KX_KNOWN_USER). A record lives
// for one registration; none commits except where the batch header says so.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "automation/variant.h"
#include "requestserver/dbgateLibDeclare.h"

namespace taskhost::rq {

using automation::Variant;

class clsBatchCommand;
class clsQuery;

class clsBatchUser {
 public:
  clsBatchUser();  // ClientId: the connection's client identifier
  std::string ClientId() const { return clientId_.Get(); }
  void SetClientId(const Variant& v);  // Null refused; the text is trimmed
  void SetMaxTables(const Variant& v);
  void SetMaxJobs(const Variant& v);
  void SetUserDetails(const Variant& v);
  void SetUserEmail(const Variant& v);
  void SetUserLocale(const Variant& v);
  // The server's identifier; reading it before the server gave one fails with message 1401.
  std::int32_t UserId();
  // Once set, only the same identifier may be set again (message 1402).
  void SetUserId(std::int32_t id);
  void Save();
  std::int32_t LastStatus() const { return lastStatus_; }

 private:
  TextBuffer<33> clientId_;
  Nullable<std::int32_t> userId_;
  TextBuffer<77> userDetails_, userEmail_;
  TextBuffer<33> userLocale_;
  Nullable<std::int16_t> maxTables_, maxJobs_;
  std::int32_t lastStatus_ = 0;
};

class clsBatch {
 public:
  clsBatch();
  std::shared_ptr<clsBatchUser> mBatchUserParent;
  std::shared_ptr<clsBatchCommand> kxBatchCommand;
  std::shared_ptr<clsQuery> kxQueryProperty;

  void SetBaseDate(const Variant& v);
  Variant BatchId() const;
  void SetBatchId(const Variant& v);
  void SetFlag(std::int16_t v) { flag_.Set(v); }
  void SetBatchName(const Variant& v);
  void SetBatchType(const std::string& v) { batchType_.PutValue(v); }
  void SetBatchUser(const std::shared_ptr<clsBatchUser>& user);  // message 1001 for none
  // Deletes the batch (or, with a JobId, one job of it) on the server and commits.
  void Delete();
  // Closes the definition with KX_END unless justCommit, then commits.
  void EndOfBatch(bool justCommit);
  void SetExpectedCost(const Variant& v);
  void SetJobDay(const Variant& v);
  void SetJobFrequency(const Variant& v);  // hourly (2) is refused by a server of version 1.0
  Variant JobId() const;
  void SetJobId(const Variant& v);
  void SetJobIncrement(const Variant& v);  // Null is refused
  void SetJobPriority(const Variant& v);
  // Null leaves the indicator as it is and the date 1.0 behind it.
  void SetJobUntilDate(const Variant& v);
  void SetJobUntilIteration(const Variant& v);
  // The name a first registration gives its batch, so that the same registration sent again (after
  // an answer that never arrived) is answered with the batch the server made the first time; empty
  // sends NULL.
  void SetRegistrationKey(const std::string& key);
  void SaveAndCommit();
  void Save() { KxBatch(); }
  std::int32_t LastStatus() const { return lastStatus_; }

 private:
  void KxBatch();
  std::string IdText() const { return NumberText(batchId_.value, batchId_.ind); }

  TextBuffer<77> batchName_;
  Nullable<std::int16_t> jobPriority_, jobFrequency_, jobDay_, jobIncrement_;
  Nullable<double> jobUntilDate_;
  Nullable<std::int16_t> jobUntilIteration_;
  Nullable<double> baseDate_;
  TextBuffer<5> batchType_;
  Nullable<std::int32_t> expectedCost_, batchId_, jobId_;
  Nullable<std::int16_t> flag_;
  TextBuffer<36> registrationKey_;
  std::int32_t lastStatus_ = 0;
};

class clsCommandLogon;

class clsBatchCommand {
 public:
  clsBatchCommand();
  std::shared_ptr<clsCommandLogon> kxCommandLogon;
  Variant BatchId() const;
  std::int32_t CommandId() const { return commandId_.value; }
  void SetCommandId(std::int32_t id) { commandId_.Set(id); }
  Variant Commandtext() const;
  // Refused (CheckCommandtext) when the attached server would not keep the text whole.
  void SetCommandtext(const Variant& v);
  // Refuses a query text the attached request server would not keep whole: one holding a NUL
  // character (message 1203; every server's text ends there) or, where the server takes the query
  // as one text of at most 32,767 characters, a longer one (message 1202). Nothing is sent.
  static void CheckCommandtext(const std::string& text);
  void SetCommandType(std::int16_t type) { commandType_.Set(type); }
  void Save();
  void setparent(clsBatch* batch);  // message 1201 for none
  std::int32_t LastStatus() const { return lastStatus_; }

 private:
  clsBatch* parent_ = nullptr;
  Nullable<std::int32_t> commandId_;
  Nullable<std::int16_t> commandType_;
  std::vector<char> content_;
  std::int32_t contentInd_ = kNull;
  std::int32_t lastStatus_ = 0;
};

class clsCommandLogon {
 public:
  clsCommandLogon();
  void SetDatabaseType(const std::string& v) { databaseType_.PutValue(v); }
  void setparent(clsBatchCommand* command);  // message 1801 for none
  void SetLogonName(const std::string& v) { logonName_.PutValue(v); }
  void SetLogonPassword(const Variant& v);
  void Save();
  void SetSystemName(const std::string& v) { systemName_.PutValue(v); }
  // Keeps the head of a connect-string template, cut by this record's DatabaseType.
  void SetConnectionString(const Variant& v);
  // Takes the database name out of "user|database@server" (SY, CT and MS only).
  void SetUseDatabase(const std::string& v);
  std::string ConnectionString() const { return connectionString_.IsNull() ? "" : connectionString_.Get(); }
  std::string UseDatabase() const { return useDatabase_.IsNull() ? "" : useDatabase_.Get(); }
  std::int32_t LastStatus() const { return lastStatus_; }

 private:
  clsBatchCommand* parent_ = nullptr;
  TextBuffer<33> systemName_, logonName_;
  TextBuffer<126> logonPassword_;
  TextBuffer<33> useDatabase_;
  TextBuffer<77> connectionString_;
  TextBuffer<4> databaseType_;
  std::int32_t lastStatus_ = 0;
};

class clsQuery {
 public:
  clsQuery();
  void SetBlobGovernor(const Variant& v);
  void SetDmsVer(const std::string& v);
  void SetElapsedGovernor(const Variant& v);
  void SetIsolationLevel(std::int16_t v) { isolationLevel_.Set(v); }
  void SetReplaceData(const Variant& v);
  void SetRowGovernor(const Variant& v);
  void Save();
  void setparent(clsBatch* batch);  // message 2202 for none
  void SetTransactionType(std::int16_t v) { transactionType_.Set(v); }
  void SetWait(const Variant& v);
  std::int32_t LastStatus() const { return lastStatus_; }

 private:
  clsBatch* parent_ = nullptr;
  Nullable<std::int16_t> transactionType_, isolationLevel_;
  TextBuffer<3> wait_;
  Nullable<std::int32_t> rowGovernor_, elapsedGovernor_, blobGovernor_;
  TextBuffer<3> replaceData_;
  TextBuffer<12> dmsVer_;
  std::int32_t lastStatus_ = 0;
};

class clsKnownUser {
 public:
  clsKnownUser();
  void SetConnectionInfo(const Variant& v) { PutText(connectionInfo_, v); }
  void SetConnectionType(const Variant& v) { PutText(connectionType_, v); }
  Variant LogonID() const;
  void SetLogonID(const Variant& v);
  Variant SystemID() const;
  void SetSystemID(const Variant& v);
  void SetSystemName(const Variant& v) { PutText(systemName_, v); }
  void Update();
  void SetUserName(const Variant& v) { PutText(userName_, v); }
  void SetUserPW(const Variant& v) { PutText(userPW_, v); }

 private:
  template <std::size_t N>
  static void PutText(TextBuffer<N>& field, const Variant& v) {
    if (v.IsNull()) {
      field.ind = kNull;
      return;
    }
    field.PutValue(v.ToString());
  }

  TextBuffer<33> systemName_, userName_;
  TextBuffer<126> userPW_;
  TextBuffer<77> connectionInfo_;
  TextBuffer<4> connectionType_;
  Nullable<std::int32_t> systemId_, logonId_;
  std::int32_t lastStatus_ = 0;
};

}  // namespace taskhost::rq
