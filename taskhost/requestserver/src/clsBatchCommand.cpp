// The batch's command (KX_COMMAND: one long text, or 255-character segments on the database
// types whose procedures take no long text) and its logon command (KX_COMMAND_LOGON).
#include <cmath>

#include "automation/error.h"
#include "foundation/Env.h"
#include "foundation/Global.h"
#include "requestserver/Records.h"
#include "requestserver/ServerDatabase.h"

namespace taskhost::rq {

namespace {

constexpr std::size_t kContentSize = 32768;
constexpr std::size_t kSegment = 255;

bool Segmented(const std::string& type) { return type == "CT" || type == "MS" || type == "SY" || type == "OD"; }

}  // namespace

// ---- clsBatchCommand ----

clsBatchCommand::clsBatchCommand() : content_(kContentSize, '\0') {}

void clsBatchCommand::setparent(clsBatch* batch) {
  if (!batch) RefuseMessage(1201, "clsBatchCommand.SetParent");
  parent_ = batch;
}

Variant clsBatchCommand::BatchId() const {
  if (!parent_) automation::RaiseError(automation::kObjectNotSet, "clsBatchCommand.BatchId");
  return parent_->BatchId();
}

void clsBatchCommand::CheckCommandtext(const std::string& text) {
  const char* source = "clsBatchCommand.Commandtext";
  RefuseNul(text, 1203, source);
  auto& db = ServerDatabase::Instance();
  const std::string& type = db.DatabaseType();
  // One text, where a server of version 1.0 takes at most the 32,767 characters its definition can
  // say (and OR always): a longer one is refused, never sent cut.
  if (type == "OR" || (!Segmented(type) && ServerDatabase::IsServerType(type) && db.Version() == 10)) {
    const std::size_t characters = CharCount(text);
    if (characters > kContentSize - 1)
      Refuse(source,
             Global::FormatMessage(1202, {Variant(std::to_string(characters)), Variant(std::to_string(kContentSize - 1))}),
             1202);
  }
}

void clsBatchCommand::SetCommandtext(const Variant& v) {
  if (v.IsNull()) {
    contentInd_ = kNull;
    return;
  }
  const std::string text = v.ToString();
  CheckCommandtext(text);
  const std::string& type = ServerDatabase::Instance().DatabaseType();
  if (type == "OR") {
    // The limit is the server's, in characters; the buffer grows for characters of several bytes.
    content_.assign(std::max(kContentSize, text.size() + 1), '\0');
    std::copy(text.begin(), text.end(), content_.begin());
  } else if (ServerDatabase::IsServerType(type)) {
    content_.assign(text.begin(), text.end());
    content_.push_back('\0');
  }
  contentInd_ = kValue;
}

Variant clsBatchCommand::Commandtext() const {
  if (contentInd_ != kValue) return Variant::Null();
  return Variant(std::string(content_.data(), ::strnlen(content_.data(), content_.size())));
}

void clsBatchCommand::Save() {
  auto& db = ServerDatabase::Instance();
  const std::string type = db.DatabaseType();
  const std::string text = contentInd_ == kValue ? Commandtext().ToString() : std::string();
  std::int32_t batchId = BatchId().ToInt32();
  const std::string context = "BatchCommand.Save: BatchId(" + std::to_string(batchId) + ")";
  std::int32_t& shared = SharedPresentIndicator();
  ParameterList list;
  list.Add(KX_INT32, 4, 0, KX_IN, &shared, &batchId);
  list.Add(KX_INT32, 4, 0, KX_IN, &commandId_.ind, &commandId_.value);
  list.Add(KX_INT16, 2, 0, KX_IN, &commandType_.ind, &commandType_.value);

  if (!Segmented(type)) {
    // One long text. A server of version 1.0 takes it as text of the buffer's length; later ones
    // measure it.
    if (db.Version() == 10) {
      const auto last = static_cast<std::int16_t>(std::min<std::size_t>(std::max<std::size_t>(content_.size() - 1, 1), 32767));
      list.SetDefinitionAsIs(KX_TEXT, last, 0, KX_IN);
    } else {
      list.SetDefinitionAsIs(KX_TEXT_BLOB, 1, 0, KX_IN);
    }
    list.SetValueBinding(&contentInd_, content_.data());
    lastStatus_ = Execute("KX_COMMAND", list);
    if (lastStatus_ != 0) Fail(context, Pending(lastStatus_), true, "");
    return;
  }

  std::int32_t segmentNumber = 0;
  // Room for 255 characters of any width: a segment ends between two characters, so each is a text
  // of its own and the server's joining gives back the text as it was.
  char segment[4 * kSegment + 2] = {};
  list.Add(KX_INT32, 4, 1, KX_IN, &shared, &segmentNumber);
  list.Add(KX_TEXT, static_cast<std::int16_t>(kSegment), 1, KX_IN, &contentInd_, segment);
  // The first call starts the command: its segment number is NULL and its segment empty.
  shared = kNull;
  lastStatus_ = Execute("KX_COMMAND", list);
  shared = kValue;
  if (lastStatus_ != 0) Fail(context, Pending(lastStatus_), true, "");
  // Segments 0 to n, n being the length in characters over 255 rounded half to even, at times with an
  // empty last one; more while text is left, as a segment that would end between a letter and the mark
  // the server keeps with it ends before the letter.
  const auto n = static_cast<std::size_t>(automation::RoundHalfEven(static_cast<double>(CharCount(text)) / kSegment));
  std::string rest = text;
  for (std::size_t i = 0; i <= n || !rest.empty(); ++i) {
    segmentNumber = static_cast<std::int32_t>(i);
    std::fill(std::begin(segment), std::end(segment), '\0');
    const std::string piece = FirstWholeChars(rest, kSegment);
    rest.erase(0, piece.size());
    piece.copy(segment, piece.size());
    lastStatus_ = Execute("KX_COMMAND", list);
    // A failed segment ends the command; the rollback undoes the segments before it.
    if (lastStatus_ != 0) Fail(context, Pending(lastStatus_), true, "");
  }
}

// ---- clsCommandLogon ----

clsCommandLogon::clsCommandLogon() {
  systemName_.PutValue("");
  logonName_.PutValue("");
  connectionString_.PutValue("");
  databaseType_.PutValue("");
}

void clsCommandLogon::setparent(clsBatchCommand* command) {
  if (!command) RefuseMessage(1801, "clsCommandLogon.SetParent");
  parent_ = command;
}

void clsCommandLogon::SetLogonPassword(const Variant& v) {
  if (v.IsNull() || BlankText(v.ToString())) {
    logonPassword_.ind = kNull;
    return;
  }
  logonPassword_.PutValue(v.ToString());
}

void clsCommandLogon::SetConnectionString(const Variant& v) {
  if (v.IsNull() || BlankText(v.ToString())) {
    connectionString_.ind = kNull;
    return;
  }
  const std::string text = v.ToString();
  const std::string type = databaseType_.Get();
  const bool zeroMarker = type == "OD" || type == "D2";
  const std::string marker = zeroMarker ? "/0" : "/%s";
  auto at = text.find(marker);
  std::string head = at == std::string::npos ? text.substr(0, zeroMarker ? 1 : 2) : text.substr(0, at + marker.size());
  connectionString_.PutValue(head);
}

void clsCommandLogon::SetUseDatabase(const std::string& v) {
  const std::string type = databaseType_.Get();
  if (v.empty() || !(type == "SY" || type == "CT" || type == "MS")) return;
  auto bar = v.find('|');
  std::size_t from = bar == std::string::npos ? 0 : bar + 1;
  auto at = v.find('@');
  if (at == std::string::npos || from >= at) return;
  useDatabase_.PutValue(v.substr(from, at - from));
}

void clsCommandLogon::Save() {
  if (!parent_) automation::RaiseError(automation::kObjectNotSet, "clsCommandLogon.Save");
  std::int32_t batchId = parent_->BatchId().ToInt32();
  std::int32_t commandId = parent_->CommandId();
  std::int32_t& shared = SharedPresentIndicator();
  ParameterList list;
  list.Add(KX_INT32, 4, 0, KX_IN, &shared, &batchId);
  list.Add(KX_INT32, 4, 0, KX_IN, &shared, &commandId);
  list.Add(KX_TEXT, 31, 0, KX_IN, &systemName_.ind, systemName_.bytes.data());
  list.Add(KX_TEXT, 31, 0, KX_IN, &logonName_.ind, logonName_.bytes.data());
  list.Add(KX_TEXT, 124, 1, KX_IN, &logonPassword_.ind, logonPassword_.bytes.data());
  list.Add(KX_TEXT, 31, 1, KX_IN, &useDatabase_.ind, useDatabase_.bytes.data());
  list.Add(KX_TEXT, 75, 0, KX_IN, &connectionString_.ind, connectionString_.bytes.data());
  list.Add(KX_TEXT, 2, 0, KX_IN, &databaseType_.ind, databaseType_.bytes.data());
  // A server of version 1.0 knows only the first five.
  lastStatus_ = Execute("KX_COMMAND_LOGON", list, ServerDatabase::Instance().Version() == 10 ? 5 : 8);
  if (lastStatus_ != 0)
    Fail("CommandLogon.Save: BatchId(" + std::to_string(batchId) + ")", Pending(lastStatus_), true,
         "KX_COMMAND_LOGON error");
}

}  // namespace taskhost::rq
