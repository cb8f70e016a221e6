// The batch's query properties (XK_QUERY_PROPERTY) and a database login the server should know
// (KX_KNOWN_USER).
#include "automation/error.h"
#include "foundation/Env.h"
#include "foundation/Global.h"
#include "requestserver/Records.h"
#include "requestserver/ServerDatabase.h"

namespace taskhost::rq {

namespace {

// A limit of 0 or less is no limit, sent as NULL.
void PutGovernor(Nullable<std::int32_t>& field, const Variant& v) {
  if (v.IsNull()) {
    field.ind = kNull;
    return;
  }
  std::int32_t limit = v.ToInt32();
  if (limit <= 0) {
    // Only the indicator changes, so the value field keeps its earlier number: setting 500 and
    // then 0 leaves 500 under a kNull indicator. Code that reads the field must look at ind first.
    field.ind = kNull;
    return;
  }
  field.Set(limit);
}

// Null and blank text both end as a kNull indicator, with the bytes in the buffer left alone.
void PutFlagText(TextBuffer<3>& field, const Variant& v) {
  if (v.IsNull() || BlankText(v.ToString())) {
    field.ind = kNull;
    return;
  }
  field.PutValue(v.ToString());
}

}  // namespace

// ---- clsQuery ----

clsQuery::clsQuery() {
  // Save binds these two on every call, so they start as the value 0 and a caller who sets neither
  // still sends a number.
  transactionType_.Set(0);
  isolationLevel_.Set(0);
}

void clsQuery::SetRowGovernor(const Variant& v) { PutGovernor(rowGovernor_, v); }
void clsQuery::SetElapsedGovernor(const Variant& v) { PutGovernor(elapsedGovernor_, v); }
void clsQuery::SetBlobGovernor(const Variant& v) { PutGovernor(blobGovernor_, v); }
void clsQuery::SetWait(const Variant& v) { PutFlagText(wait_, v); }
void clsQuery::SetReplaceData(const Variant& v) { PutFlagText(replaceData_, v); }

void clsQuery::SetDmsVer(const std::string& v) {
  if (v.empty()) {
    dmsVer_.ind = kNull;
    return;
  }
  dmsVer_.PutValue(v);
}

// Save reaches the client id and the batch id through this pointer, so it must be set first and
// the batch must still exist then.
void clsQuery::setparent(clsBatch* batch) {
  if (!batch) RefuseMessage(2202, "clsQuery.SetParent");
  parent_ = batch;
}

void clsQuery::Save() {
  if (!parent_ || !parent_->mBatchUserParent) automation::RaiseError(automation::kObjectNotSet, "clsQuery.Save");
  // The parameter list holds addresses, not copies: clientId and batchId have to stay in scope
  // until Execute returns.
  TextBuffer<33> clientId;
  clientId.PutValue(parent_->mBatchUserParent->ClientId());
  std::int32_t batchId = parent_->BatchId().ToInt32();
  // One indicator serves both ids, which always carry a value here. It must read kValue at the
  // call; clsBatchCommand::Save sets its own to kNull for one call and restores it straight after.
  std::int32_t& shared = SharedPresentIndicator();
  ParameterList list;
  list.Add(KX_TEXT, 31, 0, KX_IN, &shared, clientId.bytes.data());
  list.Add(KX_INT32, 4, 0, KX_IN, &shared, &batchId);
  list.Add(KX_INT16, 2, 0, KX_IN, &transactionType_.ind, &transactionType_.value);
  list.Add(KX_INT16, 2, 0, KX_IN, &isolationLevel_.ind, &isolationLevel_.value);
  list.Add(KX_FIXED_TEXT, 1, 1, KX_IN, &wait_.ind, wait_.bytes.data());
  list.Add(KX_INT32, 4, 1, KX_IN, &rowGovernor_.ind, &rowGovernor_.value);
  list.Add(KX_INT32, 4, 1, KX_IN, &elapsedGovernor_.ind, &elapsedGovernor_.value);
  list.Add(KX_INT32, 4, 1, KX_IN, &blobGovernor_.ind, &blobGovernor_.value);
  list.Add(KX_FIXED_TEXT, 1, 1, KX_IN, &replaceData_.ind, replaceData_.bytes.data());
  // This entry has to stay last, because the count given to Execute cuts the list from the end:
  // Version() 20 gives 9 and leaves it out, 21 gives 10 and includes it.
  list.Add(KX_FIXED_TEXT, 10, 1, KX_IN, &dmsVer_.ind, dmsVer_.bytes.data());
  // The database version goes only to servers of version 2.1 and later.
  lastStatus_ = Execute("XK_QUERY_PROPERTY", list, ServerDatabase::Instance().Version() >= 21 ? 10 : 9);
  if (lastStatus_ != 0)
    Fail("Query.Save: BatchId(" + std::to_string(batchId) + ")", Pending(lastStatus_), true,
         clsEnv::Instance().GetMessage(2202));
}

// ---- clsKnownUser ----

clsKnownUser::clsKnownUser() {
  systemName_.PutValue("");
  userName_.PutValue("");
}

Variant clsKnownUser::SystemID() const { return systemId_.IsNull() ? Variant::Null() : Variant(systemId_.value); }
Variant clsKnownUser::LogonID() const { return logonId_.IsNull() ? Variant::Null() : Variant(logonId_.value); }

void clsKnownUser::SetSystemID(const Variant& v) {
  if (v.IsNull()) systemId_.ind = kNull;
  else systemId_.Set(v.ToInt32());
}

void clsKnownUser::SetLogonID(const Variant& v) {
  if (v.IsNull()) logonId_.ind = kNull;
  else logonId_.Set(v.ToInt32());
}

void clsKnownUser::Update() {
  ParameterList list;
  list.Add(KX_TEXT, 31, 0, KX_IN, &systemName_.ind, systemName_.bytes.data());
  list.Add(KX_TEXT, 31, 0, KX_IN, &userName_.ind, userName_.bytes.data());
  list.Add(KX_TEXT, 124, 1, KX_IN, &userPW_.ind, userPW_.bytes.data());
  list.Add(KX_TEXT, 75, 1, KX_IN, &connectionInfo_.ind, connectionInfo_.bytes.data());
  list.Add(KX_FIXED_TEXT, 2, 1, KX_IN, &connectionType_.ind, connectionType_.bytes.data());
  // Both ids are output only, so numbers stored earlier through SetSystemID or SetLogonID are not
  // input to the procedure.
  list.Add(KX_INT32, 4, 1, KX_OUT, &systemId_.ind, &systemId_.value);
  list.Add(KX_INT32, 4, 1, KX_OUT, &logonId_.ind, &logonId_.value);
  lastStatus_ = Execute("KX_KNOWN_USER", list);
  // Success marks both ids as present, whatever indicators the call left, so SystemID and LogonID
  // then return numbers instead of Null.
  if (lastStatus_ == 0) {
    systemId_.ind = kValue;
    logonId_.ind = kValue;
    return;
  }
  Fail("KnownUser.Update: (" + systemName_.Get() + ")", Pending(lastStatus_), true, "KX_KNOWN_USER error", 5901);
}

}  // namespace taskhost::rq
