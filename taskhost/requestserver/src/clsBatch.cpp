// The batch user and the batch header: KX_BATCH_USER, KX_BATCH, KX_END with the commit that makes
// a registration whole, and KX_DELETE.
#include "automation/error.h"
#include "foundation/Env.h"
#include "foundation/Gateway.h"
#include "foundation/Global.h"
#include "requestserver/Records.h"
#include "requestserver/ServerDatabase.h"

namespace taskhost::rq {

namespace {

std::string Message(std::int16_t n) { return clsEnv::Instance().GetMessage(n); }

// A text put of the nullable kind: Null, or nothing but blanks, is NULL; any other text is kept as
// it is.
template <std::size_t N>
void PutNullableText(TextBuffer<N>& field, const Variant& v) {
  if (v.IsNull()) {
    field.ind = kNull;
    return;
  }
  std::string text = v.ToString();
  if (BlankText(text)) {
    field.ind = kNull;
    return;
  }
  field.PutValue(text);
}

template <class T, class Convert>
void PutNullable(Nullable<T>& field, const Variant& v, Convert convert) {
  if (v.IsNull()) {
    field.ind = kNull;
    return;
  }
  field.Set(convert(v));
}

std::int16_t Int16(const Variant& v) { return v.ToInt16(); }
std::int32_t Int32(const Variant& v) { return v.ToInt32(); }
double Date(const Variant& v) { return v.ToDate(); }

}  // namespace

// ---- clsBatchUser ----

clsBatchUser::clsBatchUser() {
  clientId_.PutValue(ServerDatabase::Instance().CurrentClientId());
  userId_.value = 0;
  userId_.ind = kNull;
}

void clsBatchUser::SetClientId(const Variant& v) {
  if (v.IsNull()) Refuse("clsBatchUser.ClientId", "");
  clientId_.PutValue(Global::Trim(v.ToString()));
}

void clsBatchUser::SetMaxTables(const Variant& v) { PutNullable(maxTables_, v, Int16); }
void clsBatchUser::SetMaxJobs(const Variant& v) { PutNullable(maxJobs_, v, Int16); }
void clsBatchUser::SetUserDetails(const Variant& v) { PutNullableText(userDetails_, v); }
void clsBatchUser::SetUserEmail(const Variant& v) { PutNullableText(userEmail_, v); }
void clsBatchUser::SetUserLocale(const Variant& v) { PutNullableText(userLocale_, v); }

std::int32_t clsBatchUser::UserId() {
  if (userId_.value == 0) RefuseMessage(1401, "clsBatchUser.UserId");
  return userId_.value;
}

void clsBatchUser::SetUserId(std::int32_t id) {
  if (userId_.value != 0 && id != userId_.value) RefuseMessage(1402, "clsBatchUser.UserId");
  userId_.Set(id);
}

void clsBatchUser::Save() {
  ParameterList list;
  list.Add(KX_TEXT, 31, 0, KX_IN, &clientId_.ind, clientId_.bytes.data());
  list.Add(KX_TEXT, 75, 1, KX_IN, &userDetails_.ind, userDetails_.bytes.data());
  list.Add(KX_TEXT, 75, 1, KX_IN, &userEmail_.ind, userEmail_.bytes.data());
  list.Add(KX_TEXT, 31, 1, KX_IN, &userLocale_.ind, userLocale_.bytes.data());
  list.Add(KX_INT16, 2, 1, KX_IN, &maxJobs_.ind, &maxJobs_.value);
  list.Add(KX_INT16, 2, 1, KX_IN, &maxTables_.ind, &maxTables_.value);
  list.Add(KX_INT32, 4, 1, KX_IN_OUT, &userId_.ind, &userId_.value);
  lastStatus_ = Execute("KX_BATCH_USER", list);
  if (lastStatus_ == 0) {
    if (userId_.value != 0) userId_.ind = kValue;
    return;
  }
  // No rollback here: the caller detaches, which rolls the conversation back.
  Fail("BatchUser.Save: (" + ClientId() + ")", Pending(lastStatus_), false, "");
}

// ---- clsBatch ----

clsBatch::clsBatch() {
  jobPriority_.Set(1);
  baseDate_.Set(0);
  batchType_.PutValue("");
  flag_.Set(0);
}

void clsBatch::SetBaseDate(const Variant& v) {
  // A NULL base date is sent all the same: the parameter is not nullable.
  if (v.IsNull()) {
    baseDate_.ind = kNull;
    return;
  }
  baseDate_.Set(v.ToDate());
}

Variant clsBatch::BatchId() const { return batchId_.IsNull() ? Variant::Null() : Variant(batchId_.value); }
void clsBatch::SetBatchId(const Variant& v) { PutNullable(batchId_, v, Int32); }
Variant clsBatch::JobId() const { return jobId_.IsNull() ? Variant::Null() : Variant(jobId_.value); }
void clsBatch::SetJobId(const Variant& v) { PutNullable(jobId_, v, Int32); }
void clsBatch::SetExpectedCost(const Variant& v) { PutNullable(expectedCost_, v, Int32); }
void clsBatch::SetJobDay(const Variant& v) { PutNullable(jobDay_, v, Int16); }
void clsBatch::SetJobPriority(const Variant& v) { PutNullable(jobPriority_, v, Int16); }
void clsBatch::SetJobUntilIteration(const Variant& v) { PutNullable(jobUntilIteration_, v, Int16); }
void clsBatch::SetBatchName(const Variant& v) { PutNullableText(batchName_, v); }

void clsBatch::SetJobFrequency(const Variant& v) {
  if (v.IsNull()) {
    jobFrequency_.ind = kNull;
    return;
  }
  std::int16_t f = v.ToInt16();
  if (f == 2 && ServerDatabase::Instance().Version() == 10) RefuseMessage(1007, "clsBatch.JobFrequency");
  jobFrequency_.Set(f);
}

void clsBatch::SetJobIncrement(const Variant& v) {
  if (v.IsNull()) Refuse("clsBatch.JobIncrement", "");
  jobIncrement_.Set(v.ToInt16());
}

void clsBatch::SetJobUntilDate(const Variant& v) {
  if (v.IsNull()) {
    jobUntilDate_.value = 1.0;
    return;
  }
  jobUntilDate_.Set(Date(v));
}

void clsBatch::SetRegistrationKey(const std::string& key) {
  if (key.empty())
    registrationKey_.ind = kNull;
  else
    registrationKey_.PutValue(key);
}

void clsBatch::SetBatchUser(const std::shared_ptr<clsBatchUser>& user) {
  if (!user) RefuseMessage(1001, "clsBatch.BatchUser");
  mBatchUserParent = user;
}

void clsBatch::KxBatch() {
  if (!mBatchUserParent) RefuseMessage(1001, "clsBatch.BatchUser");
  TextBuffer<33> clientId;
  clientId.PutValue(mBatchUserParent->ClientId());
  std::int32_t userId = mBatchUserParent->UserId();
  // The frequency goes out as a 4-byte integer: it is widened first, so the gateway reads four
  // bytes that are all the frequency's.
  std::int32_t frequency = jobFrequency_.value;
  std::int32_t& shared = SharedPresentIndicator();
  ParameterList list;
  list.Add(KX_TEXT, 31, 0, KX_IN, &shared, clientId.bytes.data());
  list.Add(KX_INT32, 4, 0, KX_IN, &shared, &userId);
  list.Add(KX_TEXT, 75, 1, KX_IN, &batchName_.ind, batchName_.bytes.data());
  list.Add(KX_INT16, 2, 1, KX_IN, &jobPriority_.ind, &jobPriority_.value);
  list.Add(KX_INT16, 4, 1, KX_IN, &jobFrequency_.ind, &frequency);
  list.Add(KX_INT16, 2, 1, KX_IN, &jobDay_.ind, &jobDay_.value);
  list.Add(KX_INT16, 2, 1, KX_IN, &jobIncrement_.ind, &jobIncrement_.value);
  list.Add(KX_DATETIME, 8, 1, KX_IN, &jobUntilDate_.ind, &jobUntilDate_.value);
  list.Add(KX_INT16, 2, 1, KX_IN, &jobUntilIteration_.ind, &jobUntilIteration_.value);
  list.Add(KX_DATETIME, 8, 0, KX_IN, &baseDate_.ind, &baseDate_.value);
  list.Add(KX_TEXT, 3, 0, KX_IN, &batchType_.ind, batchType_.bytes.data());
  list.Add(KX_INT32, 4, 1, KX_IN, &expectedCost_.ind, &expectedCost_.value);
  list.Add(KX_INT32, 4, 1, KX_IN_OUT, &batchId_.ind, &batchId_.value);
  list.Add(KX_INT32, 4, 1, KX_IN_OUT, &jobId_.ind, &jobId_.value);
  list.Add(KX_INT16, 2, 1, KX_IN, &flag_.ind, &flag_.value);
  // The sixteenth parameter, this server's own: the registration's key (NULL when it has none).
  list.Add(KX_TEXT, 36, 1, KX_IN, &registrationKey_.ind, registrationKey_.bytes.data());
  lastStatus_ = Execute("KX_BATCH", list);
  // A server set up before registration keys knows KX_BATCH of fifteen parameters only: it is sent those,
  // so that a scheduler brought up to date before its server still registers (without the key).
  if (lastStatus_ == KX_ERR_PARAMETER_COUNT) lastStatus_ = Execute("KX_BATCH", list, 15);
  if (lastStatus_ == 0) {
    batchId_.ind = kValue;
    jobId_.ind = kValue;
    return;
  }
  Fail("Batch.KxBatch: BatchId (" + IdText() + ")", Pending(lastStatus_), true, "KX_BATCH error");
}

void clsBatch::SaveAndCommit() {
  KxBatch();
  lastStatus_ = Gateway::kxCommit();
  // A commit answered 269 (a setting the gateway set back) is a commit.
  if (lastStatus_ < 0) Fail("Batch.SaveAndCommit", Message(1006), true, Message(1006));
}

void clsBatch::EndOfBatch(bool justCommit) {
  std::string failure;
  if (!justCommit) {
    ParameterList list;
    list.Add(KX_INT32, 4, 0, KX_IN, &batchId_.ind, &batchId_.value);
    lastStatus_ = Execute("KX_END", list);
    if (lastStatus_ != 0) failure = Pending(lastStatus_, Message(1004));
  }
  if (failure.empty()) {
    lastStatus_ = Gateway::kxCommit();
    if (lastStatus_ >= 0) return;
    failure = Message(1005);
  }
  Fail("Batch.EndOfBatch: BatchId (" + IdText() + ")", failure, true, failure);
}

void clsBatch::Delete() {
  // The client names itself by the login it is attached with, which the server knows and can
  // check, not by a name it merely declares.
  auto& db = ServerDatabase::Instance();
  TextBuffer<33> clientId;
  const std::string login = db.AttachedUser().empty() ? db.CurrentClientId() : db.AttachedUser();
  clientId.PutValue(FirstChars(login, 32));
  if (batchId_.value == 0) RefuseMessage(1002, "clsBatch.Delete");
  std::int32_t& shared = SharedPresentIndicator();
  ParameterList list;
  list.Add(KX_TEXT, 31, 0, KX_IN, &shared, clientId.bytes.data());
  list.Add(KX_INT32, 4, 0, KX_IN, &shared, &batchId_.value);
  list.Add(KX_INT32, 4, 1, KX_IN, &jobId_.ind, &jobId_.value);
  const std::string context =
      "Batch.Delete: BatchId (" + IdText() + ") JobId (" + NumberText(jobId_.value, jobId_.ind) + ")";
  lastStatus_ = Execute("KX_DELETE", list);
  if (lastStatus_ != 0) Fail(context, Pending(lastStatus_, Message(1003)), true, Message(1003));
  // A deletion whose commit failed did not happen: said so, not passed over.
  lastStatus_ = Gateway::kxCommit();
  if (lastStatus_ < 0) Fail(context, Message(1003), true, Message(1003));
}

}  // namespace taskhost::rq
