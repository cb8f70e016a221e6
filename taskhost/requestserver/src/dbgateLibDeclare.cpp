// The parameter lists of stored-procedure calls, the naming of the server's procedures and the
// failure path the request-server records share.
#include "requestserver/dbgateLibDeclare.h"

#include <cmath>

#include "automation/error.h"
#include "foundation/Env.h"
#include "foundation/Gateway.h"
#include "foundation/Global.h"
#include "requestserver/ServerDatabase.h"
#include "utf8/characters.h"

namespace taskhost::rq {

std::int32_t& SharedPresentIndicator() {
  static std::int32_t indicator = kValue;
  return indicator;
}

void RaiseSubscript(const char* source) { automation::RaiseError(automation::kSubscriptOutOfRange, source); }

bool BlankText(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

std::size_t CharCount(const std::string& text) { return utf8::Characters(text); }

std::string FirstChars(const std::string& text, std::size_t chars) { return std::string(utf8::FirstCharacters(text, chars)); }

namespace {

bool ToneLetter(std::uint32_t cp) { return cp >= 0x2E5 && cp <= 0x2E9; }

// Whether `mark` is kept with the character `before` it as one character of the server.
bool JoinsBefore(std::uint32_t before, std::uint32_t mark) {
  return (mark >= 0x300 && mark <= 0x36F) || mark == 0x3099 || mark == 0x309A || (ToneLetter(before) && ToneLetter(mark));
}

// The bytes at `at` of one character as the server counts it: a character of UTF-8, or two the server
// may keep as one (`points` tells which).
std::size_t ServerCharLength(const std::string& text, std::size_t at, std::size_t& points) {
  std::size_t n = 0, m = 0;
  points = 1;
  const char32_t first = utf8::CodePoint(text, at, n);
  // A NUL or a byte of no character joins nothing.
  if (first && (n > 1 || first < 0x80) && at + n < text.size()) {
    if (JoinsBefore(first, utf8::CodePoint(text, at + n, m))) n += m, points = 2;
  }
  return n;
}

}  // namespace

std::string FirstServerChars(const std::string& text, std::size_t chars) {
  // The bytes of the first `chars` characters as the server counts them.
  std::size_t at = 0, points = 0;
  for (std::size_t count = 0; at < text.size() && count < chars; ++count) at += ServerCharLength(text, at, points);
  return text.substr(0, at);
}

std::string FirstWholeChars(const std::string& text, std::size_t chars) {
  std::size_t at = 0, taken = 0, points = 0;
  while (at < text.size()) {
    const std::size_t n = ServerCharLength(text, at, points);
    if (taken + points > chars) {
      // Only a pair at the very start that is longer than the limit is parted: a text of no character
      // would never get on.
      if (taken == 0 && chars > 0) at += utf8::SequenceLength(text, at);
      break;
    }
    at += n;
    taken += points;
  }
  return text.substr(0, at);
}

void RefuseNul(const std::string& text, std::int16_t message, const char* source) {
  const auto nul = text.find('\0');
  if (nul == std::string::npos) return;
  // The text itself is not shown: it may be a password.
  Refuse(source, Global::FormatMessage(message, {Variant(std::to_string(CharCount(text.substr(0, nul))))}), message);
}

void ParameterList::SetParameterDefinition(std::int16_t type, std::int16_t length, std::int16_t nullable,
                                           std::int16_t direction) {
  if (type == KX_TEXT && ServerDatabase::Instance().DatabaseType() == "CT") type = KX_FIXED_TEXT;
  SetDefinitionAsIs(type, length, nullable, direction);
}

void ParameterList::SetDefinitionAsIs(std::int16_t type, std::int16_t length, std::int16_t nullable,
                                      std::int16_t direction) {
  if (definitions_.size() >= 32767) automation::RaiseError(automation::kOverflow, "SetParameterDefinition");
  definitions_.push_back(KxParameterDefinition{type, length, nullable, direction});
  bindings_.push_back(KxValueBinding{0, 0});
}

void ParameterList::SetValueBinding(std::int32_t* indicator, const void* data) {
  if (bindings_.empty()) RaiseSubscript("SetValueBinding");
  bindings_.back() = KxValueBinding{Gateway::kxAddressToLong(indicator), Gateway::kxAddressToLong(data)};
}

std::string ProcedureName(const std::string& procedure) {
  auto& db = ServerDatabase::Instance();
  const std::string& type = db.DatabaseType();
  if (type == "OR") return db.DatabasePrefix() + "KXBATCH." + procedure;
  if (ServerDatabase::IsServerType(type)) return db.DatabasePrefix() + db.OwnerPrefix() + procedure;
  return {};
}

std::int32_t Execute(const std::string& procedure, const ParameterList& list, int count) {
  // A type without the server's procedures: nothing can be written, and answering success would
  // lose the batch without a word.
  const std::string name = ProcedureName(procedure);
  if (name.empty()) return kNoProcedures;
  std::int16_t n = count < 0 ? list.Count() : static_cast<std::int16_t>(count);
  Global::SetBusyPointer(true);
  std::int32_t status = Gateway::kxExecuteSP(name.c_str(), n, list.Definitions(), list.Bindings());
  Global::SetBusyPointer(false);
  return status;
}

std::string Pending(std::int32_t status, const std::string& own) {
  if (!own.empty()) return own;
  if (status == kNoProcedures)
    return Global::FormatMessage(3016, {ServerDatabase::Instance().DatabaseType()});
  return {};
}

void Fail(const std::string& context, const std::string& pending, bool rollback, const std::string& description,
          std::int32_t offset) {
  // The explanations go into the list before the rollback, which would empty the gateway's set.
  Global::Err().description = pending;
  Global::AddRequestError(context);
  if (rollback) Gateway::kxRollback();
  Global::Err() = {automation::kObjectErrorBase + offset, "", description};
  throw automation::AutomationError(automation::kObjectErrorBase + offset, "", description);
}

void Refuse(const std::string& source, const std::string& description, std::int32_t offset) {
  Global::Err() = {automation::kObjectErrorBase + offset, source, description};
  throw automation::AutomationError(automation::kObjectErrorBase + offset, source, description);
}

void RefuseMessage(std::int16_t message, const std::string& context, std::int32_t offset) {
  std::string text = clsEnv::Instance().GetMessage(message);
  Global::Err() = {automation::kObjectErrorBase + offset, context, text};
  Global::AddRequestError(context);
  throw automation::AutomationError(automation::kObjectErrorBase + offset, context, text);
}

std::string NumberText(std::int32_t value, std::int32_t indicator) {
  return indicator != kValue ? std::string() : std::to_string(value);
}

}  // namespace taskhost::rq
