// Registering a server task as a batch, its mirror row, deleting at the server and new credentials.
#include "requestserver/clsRmtSchedule.h"

#include <algorithm>
#include <cstdio>
#include <random>

#include "automation/error.h"
#include "dialogs/dialogs.h"
#include "engine/Engine.h"
#include "engine/TimeTable.h"
#include "engine/Transaction.h"
#include "engine/clsSchedule.h"
#include "foundation/Env.h"
#include "foundation/Gateway.h"
#include "foundation/Global.h"
#include "foundation/Notifier.h"
#include "foundation/Options.h"
#include "localdb/localdb.h"
#include "requestserver/Records.h"
#include "requestserver/ServerDatabase.h"
#include "ui/TaskList.h"

namespace taskhost::rq {

namespace {

using automation::Variant;

void StatusText(const std::string& text) { clsNotifier::Instance().Notify(kEventStatusText, Variant(text)); }

std::string Message(std::int16_t n) { return clsEnv::Instance().GetMessage(n); }

// Runs the conversation step; a failure leaves the pending error in Global::Err() for the caller.
template <class F>
bool Guarded(F&& step) {
  try {
    step();
    return true;
  } catch (...) {
    Global::CaptureError();
    return false;
  }
}

}  // namespace

std::string NewRegistrationKey() {
  std::random_device random;
  std::string key;
  char digits[9];
  for (int i = 0; i < 4; ++i) {
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(random()));
    key += digits;
  }
  return key;
}

void EndConversation() {
  auto& db = ServerDatabase::Instance();
  std::vector<std::string> kept = Global::RequestErrorList();
  try {
    db.DetachDatabase();
  } catch (...) {
    std::vector<std::string> added = Global::RequestErrorList();
    kept.insert(kept.end(), added.begin(), added.end());
    Global::RequestErrorList() = kept;
  }
  db.SetCriticalRegion(0);
}

ServerTimeTable ConvertTimeTable(const engine::clsSchedule& owner) {
  using namespace engine;
  ServerTimeTable t;
  t.BaseDate = owner.NextExecTime();
  if (owner.Typ() == kTypOnce) {
    t.UntilDate = 0;
    return t;
  }
  t.UntilDate = owner.RecurEnd() ? owner.RecurEndDate() : 0;
  t.Iteration = owner.FreqCyc();
  switch (owner.RecurFreqTyp()) {
    case kUnitDay: t.JobFreq = 1; break;
    case kUnitHour: t.JobFreq = 2; break;
    case kUnitWeek:
      t.JobFreq = 3;
      t.JobDay = static_cast<std::int16_t>(owner.RecurWeeklyDayOfWkMask() & 0x7F);
      break;
    case kUnitMonth:
      if (owner.RecurMnthlyTyp() == kMonthlyByDay) {
        t.JobFreq = 4;
        t.JobDay = owner.RecurMnthlyDayCardnl();
      } else if (owner.RecurMnthlyTyp() == kMonthlyByOrdinal) {
        const std::int16_t ordinal = owner.RecurMnthlyDayOrdnl(), weekday = owner.RecurMnthlyDayOfWk();
        if (weekday == 0 && ordinal < 4) {
          // The first, second, third or fourth of any day is that day of the month.
          t.JobFreq = 4;
          t.JobDay = static_cast<std::int16_t>(ordinal + 1);
        } else if (weekday == 0) {
          t.JobFreq = 5;
          t.JobDay = 35;
        } else {
          t.JobFreq = 5;
          t.JobDay = static_cast<std::int16_t>(7 * ordinal + (weekday - 1));
        }
      }
      break;
    default: break;
  }
  return t;
}

clsRmtSchedule::clsRmtSchedule() {
  SuppressMultipleSets = 1;
  ServerType = !Global::Trim(clsEnv::Instance().CentralRQDb()).empty();
}

clsRmtSchedule::~clsRmtSchedule() = default;

std::string clsRmtSchedule::BookmarkText() const {
  std::string text;
  char digits[4];
  for (std::uint8_t b : Bookmark) {
    std::snprintf(digits, sizeof digits, "%03u", static_cast<unsigned>(b));
    text += digits;
  }
  return text;
}

void clsRmtSchedule::TakeOwnersKind() {
  if (!Owner) return;
  if (RemoteRequestType.empty() && Owner->TaskType() == engine::kTaskReportWriter) RemoteRequestType = "RV";
  if (DmsVer.empty()) DmsVer = Owner->DmsVer();
}

void clsRmtSchedule::NewRemoteSchedule(const automation::ObjectRef& description, engine::clsSchedule& owner) {
  Owner = &owner;
  UserLogon = ServerDatabase::Instance().CurrentClientId();
  if (owner.Execon() == engine::kExecServer) {
    RemoteRequestType = "RV";
    DmsVer = owner.DmsVer();
  }
  if (!description) automation::RaiseError(automation::kObjectNotSet, "clsRmtSchedule.NewRemoteSchedule");
  auto text = [&](const char* name) { return description->Get(name).ToString(); };
  FileName = text("FileName");
  RemoteExecutable = description->Get("RemoteExecutable").ToInt16();
  DatabaseUserId = text("DatabaseUserId");
  DatabasePassword = text("DatabasePassword");
  UserProfile = text("UserProfile");
  UserProfilePassword = text("UserProfilePassword");
  DatabaseCode = text("DatabaseCode");
  DatabaseLogicalName = text("DatabaseLogicalName");
  ConnectString = text("ConnectString");
  TransactionType = description->Get("TransactionType").ToInt16();
  IsolationLevel = description->Get("IsolationLevel").ToInt16();
  NumberOfRowsLimit = description->Get("NumberOfRowsLimit").ToInt32();
  TextBlobSizeLimit = description->Get("TextBlobSizeLimit").ToInt32();
  ExecutionTimeLimit = description->Get("ExecutionTimeLimit").ToInt32();
  TalvexSql.clear();
  for (;;) {
    std::string piece = description->Call("GetTalvexSql", {}).ToString();
    if (piece.empty()) break;
    TalvexSql += piece;
  }
  RegisterAtServer(false, false, false);
  if (Status) {
    // The mirror row, with the server's batch number, was written once the server had committed.
    owner.setStatus(engine::kStatusActive);
    owner.UpdateStatus();
  } else {
    Bookmark.clear();
  }
}

clsRmtSchedule::Login clsRmtSchedule::AttachLogin() const {
  auto& env = clsEnv::Instance();
  if (ServerType) {
    if (!Global::Trim(env.ProxyUser()).empty())
      return {env.CentralRQDbType(), env.CentralRQDb(), env.ProxyUser(), env.ProxyPassword()};
    return {env.CentralRQDbType(), env.CentralRQDb(), DatabaseUserId, DatabasePassword};
  }
  return {DatabaseCode, DatabaseLogicalName, DatabaseUserId, DatabasePassword};
}

void clsRmtSchedule::AttachForSchedule() {
  auto& db = ServerDatabase::Instance();
  const Login login = AttachLogin();
  db.SetDatabaseType(login.type);
  db.SetDatabaseName(login.name);
  db.SetUserName(login.user);
  db.SetUserPassword(login.password);
  db.AttachDatabase();
}

void clsRmtSchedule::SaveBatchUser() {
  batchUser_ = std::make_shared<clsBatchUser>();
  auto& options = clsOptions::Instance();
  batchUser_->SetClientId(Variant(ServerDatabase::Instance().CurrentClientId()));
  batchUser_->SetMaxTables(Variant::Null());
  batchUser_->SetMaxJobs(Variant::Null());
  batchUser_->SetUserEmail(Variant(options.UserEmail()));
  batchUser_->SetUserDetails(Variant(options.UserDescription()));
  batchUser_->Save();
  UserId = batchUser_->UserId();
}

void clsRmtSchedule::SaveBatch(bool modifySchedule, bool modifyTimeTable) {
  auto& db = ServerDatabase::Instance();
  batch_ = std::make_shared<clsBatch>();
  batch_->SetBatchUser(batchUser_);
  batch_->SetBatchName(Variant(Owner->Desc()));
  if (modifySchedule) {
    batch_->SetBatchId(Variant(BatchId));
  } else {
    batch_->SetBatchId(Variant::Null());
    batch_->SetJobId(Variant::Null());
  }
  batch_->SetJobFrequency(Srvr.JobFreq == -1 ? Variant::Null() : Variant(Srvr.JobFreq));
  batch_->SetJobDay(Srvr.JobDay == -1 ? Variant::Null() : Variant(Srvr.JobDay));
  batch_->SetJobIncrement(Variant(Srvr.Iteration == -1 ? std::int16_t{1} : Srvr.Iteration));
  batch_->SetBaseDate(Variant::Date(db.ServerTZ(Srvr.BaseDate, 0, 0)));
  batch_->SetJobUntilDate(Srvr.UntilDate != 0 ? Variant::Date(db.ServerTZ(Srvr.UntilDate, 0, 0)) : Variant::Null());
  batch_->SetBatchType(RemoteRequestType);
  batch_->SetExpectedCost(Variant::Null());
  batch_->SetFlag(modifyTimeTable ? -1 : 0);
  batch_->SetRegistrationKey(modifySchedule ? std::string() : RegistrationKey);
  batch_->Save();
  BatchId = batch_->BatchId().ToDouble();
}

void clsRmtSchedule::SaveQueryProperties() {
  auto query = std::make_shared<clsQuery>();
  batch_->kxQueryProperty = query;
  query->setparent(batch_.get());
  query->SetTransactionType(TransactionType);
  query->SetIsolationLevel(IsolationLevel);
  const bool waits = DatabaseCode == "SY" || DatabaseCode == "MS" || DatabaseCode == "CT";
  query->SetWait(Variant(waits ? "Y" : "N"));
  if (ServerDatabase::Instance().Version() == 10) {
    query->SetElapsedGovernor(Variant::Null());
    query->SetRowGovernor(Variant::Null());
    query->SetBlobGovernor(Variant::Null());
  } else {
    query->SetElapsedGovernor(Variant(static_cast<double>(ExecutionTimeLimit) / 60.0));
    query->SetRowGovernor(Variant(NumberOfRowsLimit));
    query->SetBlobGovernor(Variant(TextBlobSizeLimit));
  }
  query->SetReplaceData(Variant(SuppressMultipleSets ? "Y" : "N"));
  query->SetDmsVer(DmsVer);
  query->Save();
}

void clsRmtSchedule::NewBatchCommand() {
  auto command = std::make_shared<clsBatchCommand>();
  batch_->kxBatchCommand = command;
  command->setparent(batch_.get());
  if (RemoteRequestType == "RV") {
    command->SetCommandId(command->CommandId() + 1);
    command->SetCommandType(1);
    command->SetCommandtext(Variant(TalvexSql));
    command->Save();
  }
}

void clsRmtSchedule::AddLogonCommand() {
  auto logon = std::make_shared<clsCommandLogon>();
  batch_->kxBatchCommand->kxCommandLogon = logon;
  logon->setparent(batch_->kxBatchCommand.get());
  logon->SetSystemName(ServerDatabase::Instance().Version() == 10 ? "XK_DEFAULT" : DatabaseLogicalName);
  logon->SetLogonName(DatabaseUserId);
  logon->SetLogonPassword(Variant(DatabasePassword));
  logon->SetDatabaseType(DatabaseCode);
  logon->SetConnectionString(Variant(ConnectString));
  logon->SetUseDatabase(ConnectString);
  logon->Save();
}

void clsRmtSchedule::AddToDb() {
  try {
    // One local transaction, after the server's commit: the row says what the server holds.
    engine::Transaction trans;
    localdb::Recordset& rs = Owner->engine().rmtSchdlRs();
    const bool added = Bookmark.empty();
    if (added) {
      rs.AddNew();
      auto text = [&](const char* column, const std::string& v) { rs.Set(column, Global::SpaceIfEmpty(v)); };
      rs.Set("LclId", static_cast<std::int64_t>(Owner->Id()));
      rs.Set("BatchId", static_cast<std::int64_t>(BatchId));
      text("UserLogon", UserLogon);
      text("FileName", FileName);
      rs.Set("RemoteExecutable", RemoteExecutable);
      rs.Set("TransactionType", TransactionType);
      rs.Set("IsolationLevel", IsolationLevel);
      text("DataBaseUserId", DatabaseUserId);
      text("DatabasePassword", DatabasePassword);
      text("UserProfile", UserProfile);
      text("UserProfilePassword", UserProfilePassword);
      rs.Set("DatabaseCode", DatabaseCode);
      text("DataBaseLogicalName", DatabaseLogicalName);
      text("ConnectString", ConnectString);
      rs.Set("NumberOfRowsLimit", static_cast<std::int64_t>(NumberOfRowsLimit));
      rs.Set("TextBlobSizeLimit", static_cast<std::int64_t>(TextBlobSizeLimit));
      rs.Set("ExecutionTimeLimit", static_cast<std::int64_t>(ExecutionTimeLimit));
      rs.Set("SrvTyp", ServerType);
    } else {
      rs.SetBookmark(Bookmark);
      rs.Edit();
    }
    rs.Set("MSets", SuppressMultipleSets != 0);
    rs.Update();
    if (added) Bookmark = rs.LastModified();
    trans.commit();
  } catch (const engine::FatalError&) {
    throw;
  } catch (const std::exception& e) {
    Owner->engine().svc.fatal("RmtSchedule - AddToDb",
                              std::string(e.what()) + "\r\n\r\nLclId = " + std::to_string(Owner->Id()));
  }
}

void clsRmtSchedule::RegisterAtServer(bool modifySchedule, bool modifyTimeTable, bool modifyQueryProp) {
  Status = false;
  TakeOwnersKind();
  Srvr = ConvertTimeTable(*Owner);
  if (!Global::EnterCriticalRegion()) return;
  // A first registration is named by a key made before anything is sent and kept as long as this
  // task's server side lives: sent again after an answer that was lost, it is answered with the
  // batch the server made the first time, never with a second one.
  if (!modifySchedule && RegistrationKey.empty()) RegistrationKey = NewRegistrationKey();
  const bool done = Guarded([&] {
    AttachForSchedule();
    StatusText(Message(4202));
    dialogs::PumpMessages();
    SaveBatchUser();
    SaveBatch(modifySchedule, modifyTimeTable);
    if (!modifySchedule || modifyQueryProp) SaveQueryProperties();
    if (!modifySchedule) {
      NewBatchCommand();
      AddLogonCommand();
    }
    batch_->EndOfBatch(modifySchedule || modifyQueryProp);
  });
  batchUser_.reset();
  batch_.reset();
  if (done) {
    // The batch is committed: a detach that fails now is reported but undoes nothing.
    Status = true;
    EndConversation();
    // Only now the mirror row follows: a save the server did not take leaves it as it was.
    AddToDb();
    StatusText("");
    return;
  }
  StatusText("");

  // Nothing after the failing step was sent; the detach rolls back what was.
  Status = false;
  const std::string description = Global::Err().description;
  EndConversation();
  if (!Global::RequestErrorList().empty()) {
    ui::fmErrs::ShowRequestErrors = true;
    Global::ShowErrorList();
  } else if (Owner->GUI()) {
    dialogs::MsgBox(description, dialogs::kOkOnly, Message(3627));
  }
}

bool clsRmtSchedule::DeleteAtServer() { return DeleteAtServer(std::nullopt, std::nullopt); }

bool clsRmtSchedule::DeleteAtServer(std::optional<double> batchId, std::optional<double> jobId) {
  if (!Global::EnterCriticalRegion()) return false;
  const bool done = Guarded([&] {
    AttachForSchedule();
    StatusText(Message(2004));
    dialogs::PumpMessages();
    clsBatch batch;
    batch.SetBatchId(Variant(batchId.value_or(BatchId)));
    if (jobId) batch.SetJobId(Variant(*jobId));
    batch.Delete();
  });
  if (done) {
    EndConversation();
    StatusText("");
    dialogs::PumpMessages();
    return true;
  }
  StatusText("");
  // What the failing step recorded stays; the description joins it when it is not there yet.
  auto& list = Global::RequestErrorList();
  if (std::find(list.begin(), list.end(), Global::Err().description) == list.end())
    Global::AddRequestError(std::nullopt, !list.empty());
  EndConversation();
  return false;
}

void clsRmtSchedule::Delete() {
  engine::Services& svc = Owner->engine().svc;
  try {
    localdb::Recordset& rs = Owner->engine().rmtSchdlRs();
    rs.SetIndex("LclId_X");
    rs.Seek("=", localdb::Value(static_cast<std::int64_t>(LclId)));
    if (rs.NoMatch())
      throw automation::AutomationError(automation::kObjectErrorBase + 1, "clsRmtSchedule.Delete",
                                        "non-matching RemoteSchedule in database");
    rs.Delete();
  } catch (const engine::FatalError&) {
    throw;
  } catch (const std::exception& e) {
    svc.fatal("clsRmtSchedule.Delete", e.what());
  }
}

void clsRmtSchedule::UpdateDBUserProfile(bool tellServer) {
  const std::string context = "RmtSchedule.UpdateDbUserProfile: (" + DatabaseLogicalName + ", " + DatabaseUserId + ")";
  if (tellServer && !Global::EnterCriticalRegion()) return;
  // The mirror row changes in the same step as the server: a server that refuses leaves it as it was.
  localdb::Workspace0().BeginTrans();
  bool commitFailed = false;
  const bool done = Guarded([&] {
    if (tellServer) {
      AttachForSchedule();
      StatusText(Message(4202));
      dialogs::PumpMessages();
      clsKnownUser known;
      known.SetSystemName(Variant(DatabaseLogicalName));
      known.SetUserName(Variant(DatabaseUserId));
      known.SetUserPW(Variant(DatabasePassword));
      known.Update();
    }
    localdb::Recordset& rs = Owner->engine().rmtSchdlRs();
    rs.SetBookmark(Bookmark);
    rs.Edit();
    rs.Set("DataBaseUserId", Global::SpaceIfEmpty(DatabaseUserId));
    rs.Set("DatabasePassword", Global::SpaceIfEmpty(DatabasePassword));
    rs.Set("DataBaseLogicalName", Global::SpaceIfEmpty(DatabaseLogicalName));
    rs.Update();
    Bookmark = rs.LastModified();
    if (Gateway::kxCommit() != 0) {
      commitFailed = true;
      Global::RaiseMessage(4205, Variant(context));
    }
    localdb::Workspace0().CommitTrans();
  });
  StatusText("");
  if (done) {
    if (tellServer) EndConversation();
    return;
  }
  const Global::ErrorInfo error = Global::Err();
  try {
    localdb::Workspace0().Rollback();
  } catch (...) {
  }
  if (commitFailed) {
    Global::Err().description.clear();
    Global::AddRequestError(context);
    Global::Err() = error;
  }
  if (tellServer) EndConversation();
  throw automation::AutomationError(error.number, error.source, error.description);
}

}  // namespace taskhost::rq
