// The request-server connection: critical region, attach with the version and zone check, the
// procedure prefixes by database type, detach and the server's time.
#include "requestserver/ServerDatabase.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "automation/error.h"
#include "foundation/Env.h"
#include "foundation/Gateway.h"
#include "foundation/Global.h"
#include "foundation/Notifier.h"
#include "foundation/modMain.h"
#include "process/process.h"
#include "requestserver/dbgateLibDeclare.h"

namespace taskhost {

namespace {

using automation::kObjectErrorBase;

constexpr const char* kAppTitle = "taskhost";

// The network user name of this process, as a client identifier holds it (at most 31 characters).
std::string NetworkUser() {
  std::string name;
  if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name) name = pw->pw_name;
  return name.substr(0, 31);
}

void FillCredential(KxCredentialField& field, const std::string& text, std::int16_t enciphered) {
  std::memset(field.text, ' ', sizeof field.text);
  std::memcpy(field.text, text.data(), std::min(text.size(), sizeof field.text));
  field.present = text.empty() ? 0 : 1;
  field.enciphered = enciphered;
}

// A login's text the gateway's field cannot hold whole: a NUL or more bytes than the field would cut it
// there, and a user name cut short names another login.
bool FitsCredential(const std::string& text) {
  return text.size() <= sizeof(KxCredentialField::text) && text.find('\0') == std::string::npos;
}

// A part of the AlternatedSchema setting as a prefix: a name, with a point after it. Anything but a
// plain name (letters, digits, '_' and '$', not beginning with a digit), with or without its point,
// is refused: the part becomes part of statement texts.
bool SchemaPartPrefix(const std::string& part, std::string& prefix) {
  std::string name = part;
  if (!name.empty() && name.back() == '.') name.pop_back();
  if (name.empty() || name.size() > 63) return false;
  if (std::isdigit(static_cast<unsigned char>(name[0])) || name[0] == '$') return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$')) return false;
  prefix = name + ".";
  return true;
}

// A prefix ("name." or "name.name.") as quoted identifiers, each folded as the server folds a name
// that is not quoted, so quoting changes nothing of what the name means.
std::string Quoted(const std::string& prefix) {
  std::string out, part;
  for (char c : prefix) {
    if (c == '.') {
      out += "\"" + part + "\".";
      part.clear();
    } else {
      part += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return out;
}

}  // namespace

std::string CredentialText(const KxCredentialField& field) {
  std::size_t n = ::strnlen(field.text, sizeof field.text);
  while (n > 0 && field.text[n - 1] == ' ') --n;
  return std::string(field.text, n);
}

ServerDatabase& ServerDatabase::Instance() {
  static ServerDatabase db;
  return db;
}

ServerDatabase::ServerDatabase() { Reset(); }

void ServerDatabase::Reset() {
  criticalRegion_ = 0;
  attachedName_.clear();
  attachedType_.clear();
  attachedUser_.clear();
  attachedPassword_.clear();
  databaseName_.clear();
  databaseType_.clear();
  FillCredential(user_, "", 0);
  FillCredential(password_, "", 1);
  lastStatus_ = 0;
  majorVersion_ = 1;
  minorVersion_ = 0;
  notifier_.reset();
  databasePrefix_.clear();
  ownerPrefix_.clear();
  serverZone_.assign(32, '\0');
  currentClientId_ = NetworkUser();
  lastStatus_ = currentClientId_.empty() ? -1 : 0;
}

void ServerDatabase::NotifyStatus(const std::string& text) {
  clsNotifier::Instance().Notify(kEventStatusText, automation::Variant(text));
  if (notifier_) notifier_->Call("Notify", {automation::Variant(text)});
}

void ServerDatabase::Fail(std::int16_t message, const char* context, std::int32_t offset) {
  std::string text = clsEnv::Instance().GetMessage(message);
  Global::Err() = {kObjectErrorBase + offset, "ServerDatabase", text};
  if (context) Global::AddRequestError(std::string(context));
  else Global::AddRequestError();
  throw automation::AutomationError(kObjectErrorBase + offset, "ServerDatabase", text);
}

void ServerDatabase::AttachDatabase() {
  auto& env = clsEnv::Instance();
  // Asked for only when the gateway is started or attached: most attaches find the entry attached.
  auto appFolder = [&env] { return env.Debugging() ? env.ServiceLocation() : process::ProgramFolder(); };
  std::string id = Global::Trim(currentClientId_);
  if (id.empty() || currentClientId_ == std::string(32, '\0')) {
    currentClientId_ = env.LanLogon();
    if (Global::Trim(currentClientId_).empty()) Fail(3015, "ServerDatabase.AttachDatabase.ClientId");
  }
  if (!criticalRegion_) Fail(3014, "ServerDatabase.AttachDatabase.Attach");
  if (databaseType_.empty() || databaseName_.empty()) Fail(3004, nullptr, 6);

  if (!modMain::ServicesStarted) {
    Global::SetBusyPointer(true);
    lastStatus_ = Gateway::kxStart(kAppTitle, appFolder().c_str(), env.RenditionConfigurationFile().c_str(), 0);
    Global::SetBusyPointer(false);
    if (lastStatus_ != 0) Fail(3001, "ServerDatabase.AttachDatabase.StartServices");
    modMain::ServicesStarted = -1;
  }

  const std::string user = CredentialText(user_), password = CredentialText(password_);
  // The same entry under another login or type is not the same conversation: a task must never
  // reach the server under the credentials of the task before it.
  const bool sameLogin = attachedType_ == databaseType_ && attachedUser_ == user && attachedPassword_ == password;
  if (!attachedName_.empty() && (attachedName_ != databaseName_ || !sameLogin)) {
    try {
      DetachDatabase();
    } catch (const automation::AutomationError&) {
      Fail(3002, "ServerDatabase.AttachDatabase.DetachDatabase");
    }
    NotifyStatus(" ");
  }
  if (databaseName_ == attachedName_) return;

  NotifyStatus(env.GetMessage(3010) + databaseName_);
  Global::SetBusyPointer(true);
  KxCredentialField u = user_, p = password_;
  lastStatus_ = Gateway::kxAttach(kAppTitle, appFolder().c_str(), env.RenditionConfigurationFile().c_str(),
                                  env.CorporatedConfigurationFile().c_str(), 0, databaseName_.c_str(), &u, &p);
  std::memset(&p, 0, sizeof p);
  Global::SetBusyPointer(false);
  if (lastStatus_ != 0) Fail(3003, "ServerDatabase.AttachDatabase.Attach");
  CheckKxServer();
  attachedName_ = databaseName_;
  attachedType_ = databaseType_;
  attachedUser_ = user;
  attachedPassword_ = password;
  NotifyStatus(env.GetMessage(3012) + databaseName_);
}

void ServerDatabase::CheckKxServer() {
  majorVersion_ = 1;
  minorVersion_ = 0;
  std::string name;
  if (databaseType_ == "OR") {
    name = databasePrefix_ + "KXSERV.KX_VERSION";
  } else if (IsServerType(databaseType_)) {
    name = databasePrefix_ + ownerPrefix_ + "KX_VERSION";
  } else {
    // A database type without the server's procedures cannot be checked, nor later be given a
    // batch: refused here rather than answered with batches that were never registered.
    Global::Err() = {kObjectErrorBase + 1, "ServerDatabase", Global::FormatMessage(3016, {databaseType_})};
    Global::AddRequestError(std::string("ServerDatabase.CheckKxServer"));
    throw automation::AutomationError(kObjectErrorBase + 1, "ServerDatabase", Global::Err().description);
  }
  char versionText[87] = {}, zoneText[32] = {};
  std::int32_t& shared = rq::SharedPresentIndicator();
  rq::ParameterList list;
  list.Add(KX_INT32, 4, 1, KX_IN_OUT, &shared, &majorVersion_);
  list.Add(KX_INT32, 4, 1, KX_IN_OUT, &shared, &minorVersion_);
  list.Add(KX_TEXT, 86, 1, KX_OUT, &shared, versionText);
  list.Add(KX_TEXT, 31, 1, KX_OUT, &shared, zoneText);
  lastStatus_ = Gateway::kxExecuteSP(name.c_str(), list.Count(), list.Definitions(), list.Bindings());
  // The outputs wrote the shared indicator; it must read "present" for every other record.
  const bool zoneNull = shared != rq::kValue;
  shared = rq::kValue;
  if (lastStatus_ != 0) Fail(3005, "ServerDatabase.CheckKxServer");
  zoneText[31] = '\0';
  // On CT the texts come back blank-padded; a zone description holds no blanks of its own.
  serverZone_ = zoneNull ? std::string() : std::string(zoneText);
  while (!serverZone_.empty() && serverZone_.back() == ' ') serverZone_.pop_back();
}

automation::Variant ServerDatabase::DetachDatabase() {
  if (!attachedName_.empty() && modMain::ServicesStarted) {
    lastStatus_ = Gateway::kxRollback();
    if (lastStatus_ != 0) {
      // The connection is gone or broken: it is detached all the same, so the next attach starts
      // afresh, and the failure is reported.
      Gateway::kxDetach();
      attachedName_.clear();
      Fail(3008, "ServerDatabase.DetachDatabase.Rollback", 3);
    }
    NotifyStatus(Global::FormatMessage(3011, {databaseName_}));
    lastStatus_ = Gateway::kxDetach();
    NotifyStatus("");
    attachedName_.clear();
    if (lastStatus_ != 0) Fail(3009, "ServerDatabase.DetachDatabase.Detach", 3);
  }
  NotifyStatus("");
  return {};
}

void ServerDatabase::SetCriticalRegion(std::int16_t value) {
  if (value && criticalRegion_) {
    std::string text = clsEnv::Instance().GetMessage(3013);
    Global::Err().description = text;
    throw automation::AutomationError(kObjectErrorBase + 1, "ServerDatabase", text);
  }
  if (value && !criticalRegion_) ++regionSerial_;
  criticalRegion_ = value;
}

void ServerDatabase::SetDatabaseName(const std::string& name) {
  if (name.empty()) Fail(3006, "ServerDatabase.DatabaseName");
  databaseName_ = name;
}

void ServerDatabase::SetDatabaseType(const std::string& code) {
  if (IsLocalOnly(code)) Fail(3007, "ServerDatabase.DatabaseType");
  auto& env = clsEnv::Instance();
  std::string db, owner;
  const bool known = code == "SY" || code == "CT" || code == "MS" || code == "OD" || code == "IF" || code == "OR";
  if (known) {
    if (!env.AlternatedSchemaDb().empty() && !SchemaPartPrefix(env.AlternatedSchemaDb(), db))
      Fail(3018, "ServerDatabase.DatabaseType");
    if (code != "OR" && !env.AlternatedSchemaOwner().empty() && !SchemaPartPrefix(env.AlternatedSchemaOwner(), owner))
      Fail(3018, "ServerDatabase.DatabaseType");
    if (code == "OR") {
      databasePrefix_ = db.empty() ? "KXADMIN." : db;
      ownerPrefix_.clear();
    } else {
      databasePrefix_ = db.empty() ? "kxadmin." : db;
      ownerPrefix_ = !owner.empty() ? owner : code == "IF" ? "kxadmin." : "dbo.";
    }
  }
  databaseType_ = code;
}

void ServerDatabase::SetUserName(const std::string& name) {
  if (!FitsCredential(name)) Fail(3022, "ServerDatabase.UserName");
  FillCredential(user_, name, 0);
}

void ServerDatabase::SetUserPassword(const std::string& enciphered) {
  if (!FitsCredential(enciphered)) Fail(3023, "ServerDatabase.UserPassword");
  FillCredential(password_, enciphered, 1);
}

std::int16_t ServerDatabase::Version() const {
  std::int64_t v = static_cast<std::int64_t>(majorVersion_) * 10 + minorVersion_;
  if (v < INT16_MIN || v > INT16_MAX) automation::RaiseError(automation::kOverflow, "ServerDatabase.Version");
  return static_cast<std::int16_t>(v);
}

bool ServerDatabase::IsServerType(const std::string& code) {
  return code == "CT" || code == "OR" || code == "IF" || code == "MS" || code == "SY" || code == "OD";
}

bool ServerDatabase::IsLocalOnly(const std::string& code) {
  if (IsServerType(code)) return false;
  if (code == "D2") {
    auto& env = clsEnv::Instance();
    return env.CentralRQDb().empty() || !IsServerType(env.CentralRQDbType());
  }
  return true;
}

double ServerDatabase::ServerTZ(double date, std::int32_t nullIndicator, std::int32_t direction) const {
  if (serverZone_.empty() || serverZone_.find_first_not_of('\0') == std::string::npos || nullIndicator == 1 || date == 0)
    return date;
  // Called for every date of every polled job: the zones in force are compared in place.
  const char* local = std::getenv("TZ");
  const std::string_view localZone = local ? local : "\x01";
  const std::string_view known = convertedZones_;
  const bool sameZones = known.size() == serverZone_.size() + 1 + localZone.size() && known.starts_with(serverZone_) &&
                         known[serverZone_.size()] == '\n' && known.ends_with(localZone);
  if (!sameZones || converted_[0].size() + converted_[1].size() > 100000) {
    converted_[0].clear();
    converted_[1].clear();
    convertedZones_ = serverZone_ + '\n' + std::string(localZone);
  }
  auto* memo = direction == 0 || direction == 1 ? &converted_[direction] : nullptr;
  if (memo) {
    if (auto it = memo->find(date); it != memo->end()) return it->second;
  }
  double out = 0;
  if (Gateway::kxDateTimeTz(date, &out, direction, serverZone_.c_str()) != 0) {
    std::string text = Global::FormatMessage(3017, {automation::Variant::Date(date), serverZone_});
    Global::Err() = {kObjectErrorBase + 3017, "ServerDatabase.ServerTZ", text};
    throw automation::AutomationError(kObjectErrorBase + 3017, "ServerDatabase.ServerTZ", text);
  }
  if (memo) memo->emplace(date, out);
  return out;
}

std::string ServerDatabase::QuotedPrefix() const { return Quoted(databasePrefix_) + Quoted(ownerPrefix_); }

}  // namespace taskhost
