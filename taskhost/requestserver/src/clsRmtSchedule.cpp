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

// A first registration that the server has not confirmed to this scheduler is a row of RmtSchdl of
// its own: under a negative LclId (no task's), marked pending, naming the report and the server login
// the registration goes to, and holding the registration's key. Saving the same report to the same
// login again takes that key, whichever task object saves it and however often the program started
// in between; the row goes when a registration under its key is confirmed.
constexpr std::int16_t kPendingRegistration = 0x200;

struct PendingIdentity {
  std::string file, type, name, user;
  bool central = false;
  // The row's columns as a pending row holds them (each within its column's characters).
  static PendingIdentity Of(const std::string& file, const clsRmtSchedule::Login& login, bool central) {
    auto form = [](const std::string& v, std::size_t chars) { return Global::SpaceIfEmpty(FirstChars(v, chars)); };
    return {form(file, 255), form(login.type, 2), form(login.name, 31), form(login.user, 31), central};
  }
  bool Matches(const localdb::Recordset& rs) const {
    return rs.Get("FileName").AsText() == file && rs.Get("DatabaseCode").AsText() == type &&
           rs.Get("DataBaseLogicalName").AsText() == name && rs.Get("DataBaseUserId").AsText() == user &&
           rs.Get("SrvTyp").AsBool() == central;
  }
};

bool IsPendingRow(const localdb::Recordset& rs) {
  return rs.Get("LclId").AsInteger() < 0 && rs.Get("Status").AsInteger() == kPendingRegistration;
}

// Positions the cursor on the first pending row that `wanted` accepts; false when there is none. The
// pending rows come first in LclId order; `lowest` gets the lowest LclId met (0 when none is negative).
template <class Wanted>
bool FindPending(localdb::Recordset& rs, Wanted&& wanted, std::int64_t& lowest) {
  rs.SetIndex("LclId_X");
  lowest = 0;
  if (rs.RecordCount() == 0) return false;
  for (rs.MoveFirst(); !rs.EOF_(); rs.MoveNext()) {
    const std::int64_t id = rs.Get("LclId").AsInteger();
    if (id >= 0) break;
    lowest = std::min(lowest, id);
    if (IsPendingRow(rs) && wanted(rs)) return true;
  }
  return false;
}

// Runs a step on the mirror table in one local transaction of its own, committed when the step
// returns; a failure of the local database ends the program, naming the step and the task.
template <class Step>
void MirrorStep(engine::clsSchedule& owner, const char* what, Step&& step) {
  try {
    engine::Transaction trans;
    step(owner.engine().rmtSchdlRs());
    trans.commit();
  } catch (const engine::FatalError&) {
    throw;
  } catch (const std::exception& e) {
    owner.engine().svc.fatal(what, std::string(e.what()) + "\r\n\r\nLclId = " + std::to_string(owner.Id()));
  }
}

// Positions the cursor on the pending row of the key; false when there is none.
bool FindPendingKey(localdb::Recordset& rs, const std::string& key) {
  std::int64_t lowest = 0;
  return !key.empty() && FindPending(rs, [&](const localdb::Recordset& r) { return r.Get("RegKey").AsText() == key; }, lowest);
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

void clsRmtSchedule::TakeDescription(const automation::ObjectRef& description, engine::clsSchedule& owner) {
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
}

void clsRmtSchedule::ReserveRegistration(const automation::ObjectRef& description, engine::clsSchedule& owner) {
  TakeDescription(description, owner);
  RegistrationKey = KeepRegistrationKey();
}

void clsRmtSchedule::NewRemoteSchedule(const automation::ObjectRef& description, engine::clsSchedule& owner) {
  TakeDescription(description, owner);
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

std::string clsRmtSchedule::KeepRegistrationKey() {
  const PendingIdentity identity = PendingIdentity::Of(FileName, AttachLogin(), ServerType);
  std::string key;
  // Committed on its own, before anything is sent: a registration whose answer never comes, and the
  // local transaction of the task that is rolled back after it, leave the key here.
  MirrorStep(*Owner, "RmtSchedule - KeepRegistrationKey", [&](localdb::Recordset& rs) {
    std::int64_t lowest = 0;
    if (FindPending(rs, [&](const localdb::Recordset& r) { return identity.Matches(r); }, lowest))
      key = rs.Get("RegKey").AsText();
    madeKey_.clear();
    if (!key.empty()) return;
    key = NewRegistrationKey();
    madeKey_ = key;
    rs.AddNew();
    rs.Set("LclId", lowest - 1);
    rs.Set("Status", kPendingRegistration);
    rs.Set("BatchId", std::int64_t{0});
    rs.Set("SrvTyp", identity.central);
    rs.Set("UserLogon", Global::SpaceIfEmpty(FirstChars(UserLogon, 32)));
    rs.Set("FileName", identity.file);
    rs.Set("DatabaseCode", identity.type);
    rs.Set("DataBaseLogicalName", identity.name);
    rs.Set("DataBaseUserId", identity.user);
    for (const char* column : {"DatabasePassword", "UserProfile", "UserProfilePassword", "ConnectString"})
      rs.Set(column, " ");
    for (const char* column : {"RemoteExecutable", "TransactionType", "IsolationLevel"}) rs.Set(column, std::int16_t{0});
    for (const char* column : {"NumberOfRowsLimit", "TextBlobSizeLimit", "ExecutionTimeLimit"})
      rs.Set(column, std::int64_t{0});
    rs.Set("MSets", false);
    rs.Set("RegKey", key);
    rs.Update();
  });
  return key;
}

void clsRmtSchedule::AddToDb() {
  // One local transaction, after the server's commit: the row says what the server holds.
  MirrorStep(*Owner, "RmtSchedule - AddToDb", [&](localdb::Recordset& rs) {
    const bool added = Bookmark.empty();
    if (added) {
      // The registration is confirmed: its pending row goes with the same commit as the task's row.
      if (FindPendingKey(rs, RegistrationKey)) rs.Delete();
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
      rs.Set("RegKey", RegistrationKey);
    } else {
      rs.SetBookmark(Bookmark);
      rs.Edit();
    }
    rs.Set("MSets", SuppressMultipleSets != 0);
    rs.Update();
    if (added) Bookmark = rs.LastModified();
  });
}

void clsRmtSchedule::RegisterAtServer(bool modifySchedule, bool modifyTimeTable, bool modifyQueryProp) {
  Status = false;
  unsent_ = !modifySchedule;
  TakeOwnersKind();
  Srvr = ConvertTimeTable(*Owner);
  if (!Global::EnterCriticalRegion()) return;
  // A first registration is named by a key kept in the local database before anything is sent
  // (ReserveRegistration, before the task's own transaction; here when nothing reserved one): sent
  // again after an answer that was lost, it is answered with the batch the server made the first
  // time, never with a second one.
  if (!modifySchedule && RegistrationKey.empty()) RegistrationKey = KeepRegistrationKey();
  // The list says what this conversation met, and nothing of an earlier one.
  Global::RequestErrorList().clear();
  const bool done = Guarded([&] {
    AttachForSchedule();
    // A query text the server would not keep whole is refused before anything is sent.
    if (!modifySchedule && RemoteRequestType == "RV") clsBatchCommand::CheckCommandtext(TalvexSql);
    StatusText(Message(4202));
    dialogs::PumpMessages();
    SaveBatchUser();
    SaveBatch(modifySchedule, modifyTimeTable);
    if (!modifySchedule || modifyQueryProp) SaveQueryProperties();
    if (!modifySchedule) {
      NewBatchCommand();
      AddLogonCommand();
    }
    // From here the server may hold the batch, even when no answer comes.
    unsent_ = false;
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
  // A refusal of the scheduler's own (a query text the server would not keep whole, a value a
  // record refuses) goes to the request log as the server's refusals do.
  const bool serverSaid = !Global::RequestErrorList().empty();
  if (!serverSaid && !description.empty())
    Global::AddRequestError("RmtSchedule.RegisterAtServer: (" + FileName + ")");
  EndConversation();
  if (serverSaid) {
    ui::fmErrs::ShowRequestErrors = true;
    Global::ShowErrorList();
  } else if (Owner->GUI()) {
    dialogs::MsgBox(description, dialogs::kOkOnly, Message(3627));
  }
}

void clsRmtSchedule::ForgetUnsentRegistration() {
  // A pending row found from an earlier save stays: that save's batch may be on the server.
  if (!unsent_ || madeKey_.empty() || madeKey_ != RegistrationKey || !Owner) return;
  MirrorStep(*Owner, "RmtSchedule - ForgetUnsentRegistration", [&](localdb::Recordset& rs) {
    if (FindPendingKey(rs, RegistrationKey)) rs.Delete();
  });
  RegistrationKey.clear();
  madeKey_.clear();
  unsent_ = false;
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
    if (Gateway::kxCommit() < 0) {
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
