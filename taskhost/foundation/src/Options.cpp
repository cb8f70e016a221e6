// The user options object with its range checks.
#include "foundation/Options.h"

#include <memory>

#include "automation/error.h"
#include "foundation/Global.h"
#include "foundation/modDb.h"
#include "localdb/localdb.h"

namespace taskhost {

namespace {
std::unique_ptr<clsOptions>& Holder() {
  static std::unique_ptr<clsOptions> o;
  return o;
}
}  // namespace

clsOptions& clsOptions::Instance() {
  if (!Holder()) {
    // Stored before the load below, because LoadOptions calls Instance() itself and would
    // otherwise find the holder empty and recurse.
    Holder() = std::make_unique<clsOptions>();
    // Made again after a release while the database is loaded: it takes the stored row again
    // instead of going on with the defaults.
    if (modDb::SchedDb && modDb::OptionsLoaded) modDb::LoadOptions();
  }
  return *Holder();
}

// References taken from Instance() dangle after this; the next call builds a new object.
void clsOptions::Release() { Holder().reset(); }

namespace {
[[noreturn]] void OutOfRange(const std::string& what) {
  throw automation::AutomationError(automation::kObjectErrorBase + 1, "clsOptions", what);
}
}  // namespace

// Both bounds are allowed. The throw comes before the caller assigns, so a refused value leaves
// the option unchanged: SetExecuteOn(7) fails against 5 to 6.
std::int16_t clsOptions::Ranged(std::int16_t v, std::int16_t lo, std::int16_t hi, const char* option) {
  if (v < lo || v > hi)
    OutOfRange(std::string(option) + " takes a value from " + std::to_string(lo) + " to " + std::to_string(hi) + "; " +
               std::to_string(v) + " is out of range.");
  return v;
}

void clsOptions::SetExecuteAt(std::int16_t v) {
  if (v != 2 && v != 7)
    OutOfRange("ExecuteAt takes 2 (as soon as possible) or 7 (at RunAtHour:RunAtMin); " + std::to_string(v) +
               " is out of range.");
  executeAt_ = v;
}

void clsOptions::SetExecuteOn(std::int16_t v) { executeOn_ = Ranged(v, 5, 6, "ExecuteOn"); }

void clsOptions::SetIgnoreServerTasks(std::int16_t v) {
  ignoreServerTasks_ = v;
  // Stamped on each call, even for an unchanged value; LoadOptions therefore sets the stored
  // IgnoredSince after this member, or the load would leave the current time there.
  ignoredSince_ = Global::Now();
}

void clsOptions::SetUserDescription(const std::string& v) {
  if (localdb::TextLength(v) > kMaxTextLength) Global::RaiseMessage(4401);
  userDescription_ = v;
}

void clsOptions::SetUserEmail(const std::string& v) {
  if (localdb::TextLength(v) > kMaxTextLength) Global::RaiseMessage(4401);
  userEmail_ = v;
}

// Rewrites the stored row through the recordset that LoadOptions opened, so the options must have
// been loaded first.
void clsOptions::Save() { modDb::ReviseOptions(); }

}  // namespace taskhost
