// The request-server critical region, stored passwords through the gateway, outside application
// objects and their versions, and the batch description's way out of the segment store.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <files/files.h>

#include "automation/creation.h"
#include "automation/error.h"
#include "dialogs/dialogs.h"
#include "foundation/Env.h"
#include "foundation/Gateway.h"
#include "foundation/Global.h"
#include "foundation/modDb.h"
#include "requestserver/ServerDatabase.h"
#include "ui/TaskList.h"

namespace taskhost::Global {

// Guards access to the request server, passes stored passwords through the gateway's cipher, and
// creates, versions and releases outside application objects. Entering the region retries until
// the server accepts or the user cancels, and a cancel is recorded through Err and the
// request-error list. Object creation relies on the version check, which swallows its own
// failures, so only a failed creation resets the caller's flag. The batch description helpers move
// a description through a file and pump messages afterwards.
bool EnterCriticalRegion() {
  using clock = std::chrono::steady_clock;
  std::string refusal;
  while (true) {
    SetBusyPointer(true);
    auto start = clock::now();
    // The body runs at least once, then repeats for up to five seconds; each OK in the box starts
    // another five.
    do {
      dialogs::PumpMessages();
      try {
        ServerDatabase::Instance().SetCriticalRegion(-1);
        SetBusyPointer(false);
        return true;
      } catch (const automation::AutomationError& e) {
        refusal = e.description();
      }
    } while (clock::now() - start < std::chrono::seconds(5));
    SetBusyPointer(false);
    if (dialogs::MsgBox(refusal, dialogs::kOkCancel | dialogs::kQuestion) != dialogs::kOk) break;
  }
  // AddRequestError reads Err().description, so the refusal must be stored first to be listed
  // after message 4002.
  Err().description = refusal;
  AddRequestError(clsEnv::Instance().GetMessage(4002));
  ui::fmErrs::ShowRequestErrors = true;
  return false;
}

std::string EncryptPassword(const std::string& password) {
  // Accepts 1 to 31 bytes; with the terminator the plain text takes at most 32.
  if (password.empty() || password.size() >= 32) RaiseMessage(4005);
  std::vector<char> plain(password.begin(), password.end());
  plain.push_back('\0');
  // Every enciphered text has the same length, whatever the password's.
  std::vector<char> out(KX_ENCIPHERED_LENGTH + 1, '\0');
  if (Gateway::kxEncrypt(plain.data(), out.data()) != 0) RaiseMessage(4004);
  // The working copy is cleared here, but the caller's string is untouched.
  std::fill(plain.begin(), plain.end(), '\0');
  return std::string(out.data(), ::strnlen(out.data(), out.size()));
}

std::string DecryptPassword(const std::string& enciphered) {
  // The field starts zeroed, so a text shorter than field.text is followed by zeros.
  KxCredentialField field{};
  std::memcpy(field.text, enciphered.data(), std::min<std::size_t>(enciphered.size(), sizeof field.text));
  field.present = 1;
  field.enciphered = 1;
  char out[256] = {};
  // A stored password that was changed (or enciphered under another secret) is refused, never
  // handed on as whatever bytes it deciphers to.
  if (Gateway::kxDecrypt(out, &field, Gateway::CipherSeed()) < 0) RaiseMessage(4008);
  // Ends the text inside the buffer, whatever the gateway wrote, before it is read as a C string.
  out[255] = '\0';
  std::string plain = out;
  std::memset(out, 0, sizeof out);
  return plain;
}

void CreateAppObject(ObjectRef& object, const std::string& classId, std::int16_t& flag, std::int16_t& major) {
  if (flag) return;
  // Set before the creation, so a nested call with the same flag returns at once.
  flag = -1;
  try {
    ObjectRef created = automation::CreateObject(classId);
    CheckAppVersion(created, &major);
    // Assigned last, so a failed creation leaves the caller's object as it was.
    object = created;
  } catch (...) {
    major = 0;
    flag = 0;  // nothing was created, so nothing holds the flag
  }
}

void ReleaseObject(ObjectRef& object, std::int16_t& flag) {
  object.reset();
  flag = 0;
}

void CheckAppVersion(const ObjectRef& app, std::int16_t* major, std::int16_t* minor, std::string* edition) {
  try {
    // The called method hands its results back through these arguments, which are read after the
    // call.
    std::vector<Variant> args{Variant(std::int16_t{0}), Variant(std::int16_t{0})};
    app->Invoke("GetAppVersionInfo", automation::CallKind::Method, args);
    std::int16_t ma = args[0].ToInt16(), mi = args[1].ToInt16();
    if (major) *major = ma;
    if (minor) *minor = mi;
    // The edition is asked for only from major version 5; below that the caller's string stays
    // unchanged.
    if (edition && ma >= 5) {
      std::vector<Variant> e{Variant::Missing(), Variant::Missing(), Variant::Missing(), Variant(std::string())};
      app->Invoke("GetAppVersionInfo", automation::CallKind::Method, e);
      std::string t = Trim(e[3].ToString());
      // Keeps the first word: "Pro x64" becomes "Pro", then "PRO". Without a blank, find gives
      // npos and the whole text stays.
      t = t.substr(0, t.find(' '));
      for (auto& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      *edition = t;
    }
  } catch (const automation::AutomationError& e) {
    // An object that does not know the call counts as version 3.5. Other errors are swallowed, and
    // outputs not yet written keep the caller's values.
    if (e.number() == automation::kMemberNotSupported) {
      if (major) *major = 3;
      if (minor) *minor = 5;
    }
  } catch (...) {
  }
}

bool WarnToolsMissing(bool context, bool show) {
  if (clsEnv::Instance().IsRvwRemoteOnly()) return false;
  if (show) dialogs::MsgBox(clsEnv::Instance().GetMessage(context ? 4006 : 4007), dialogs::kCritical);
  return true;
}

ObjectRef RebuildFromBdoFile(const ObjectRef& reportWriter, const std::string& fileName) {
  reportWriter->Call("UseQueryWarnings", {Variant(std::int16_t{0})});
  ObjectRef bdo = reportWriter->Call("RebuildBatchDescription", {Variant(fileName)}).ToObject();
  dialogs::PumpMessages();
  // A failed removal is ignored, since the description has already been rebuilt.
  std::error_code ignored;
  files::removeFile(fileName, ignored);
  return bdo;
}

void ExportScheduleBdo(const std::string& fileName, std::int32_t scheduleId) {
  if (!modDb::ReadBDOFromDB(scheduleId, fileName)) {
    Err().description = clsEnv::Instance().GetMessage(4003);
    throw automation::AutomationError(automation::kObjectErrorBase + 4003, "Global.ExportScheduleBdo",
                                      Err().description);
  }
  dialogs::PumpMessages();
}

}  // namespace taskhost::Global
