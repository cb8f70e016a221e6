// The user's scheduler options: defaults for new tasks, polling, start window, alerts, purging,
// confirmations, the identity sent with server batches and the notification-area mode.
#pragma once

#include <cstdint>
#include <string>

namespace taskhost {

// Keeps the user's scheduler options in memory as one shared object reached through Instance,
// holding the defaults below until setters replace them. Numeric options pass through Ranged, so a
// value outside its bounds raises an error. Many on/off options pass through Abs when stored and
// Norm when read, so callers see the automation truth values -1 and 0 whatever non-zero number was
// given. Changes stay in memory until Save writes them to the local database.
class clsOptions {
 public:
  static clsOptions& Instance();  // created with the defaults on first use
  static void Release();

  std::int16_t ApplicationTray() const { return applicationTray_; }
  void SetApplicationTray(std::int16_t v) { applicationTray_ = v; }
  std::int16_t ExecuteAt() const { return executeAt_; }
  void SetExecuteAt(std::int16_t v);
  std::int16_t ExecuteOn() const { return executeOn_; }
  void SetExecuteOn(std::int16_t v);
  double IgnoredSince() const { return ignoredSince_; }
  void SetIgnoredSince(double v) { ignoredSince_ = v; }
  std::int16_t IgnoreServerTasks() const { return ignoreServerTasks_; }
  void SetIgnoreServerTasks(std::int16_t v);
  // A flag set with -1 is stored as 1 and read back as -1, so compare the answer with 0 rather
  // than with 1.
  std::int16_t NotifyWithIcon() const { return Norm(notifyWithIcon_); }
  void SetNotifyWithIcon(std::int16_t v) { notifyWithIcon_ = Abs(v); }
  std::int16_t NotifyWithSound() const { return Norm(notifyWithSound_); }
  void SetNotifyWithSound(std::int16_t v) { notifyWithSound_ = Abs(v); }
  std::int16_t PollingFrequency() const { return pollingFrequency_; }
  // Ranged raises before the assignment takes place, so a refused value such as 0 or 361 leaves
  // the earlier frequency in force.
  void SetPollingFrequency(std::int16_t v) { pollingFrequency_ = Ranged(v, 1, 360, "PollingFrequency"); }
  std::int16_t PurgeCancelled() const { return Norm(purgeCancelled_); }
  void SetPurgeCancelled(std::int16_t v) { purgeCancelled_ = Abs(v); }
  std::int16_t PurgeCancelledAfter() const { return purgeCancelledAfter_; }
  void SetPurgeCancelledAfter(std::int16_t v) { purgeCancelledAfter_ = Ranged(v, 1, 256, "PurgeCancelledAfter"); }
  std::int16_t PurgeCompleted() const { return Norm(purgeCompleted_); }
  void SetPurgeCompleted(std::int16_t v) { purgeCompleted_ = v; }
  std::int16_t PurgeCompletedAfter() const { return purgeCompletedAfter_; }
  void SetPurgeCompletedAfter(std::int16_t v) { purgeCompletedAfter_ = Ranged(v, 1, 256, "PurgeCompletedAfter"); }
  std::int16_t RunAtHour() const { return runAtHour_; }
  void SetRunAtHour(std::int16_t v) { runAtHour_ = Ranged(v, 0, 23, "RunAtHour"); }
  std::int16_t RunAtMin() const { return runAtMin_; }
  void SetRunAtMin(std::int16_t v) { runAtMin_ = Ranged(v, 0, 59, "RunAtMin"); }
  void Save();  // writes the options row of the local database
  std::int16_t StartWithin() const { return startWithin_; }
  void SetStartWithin(std::int16_t v) { startWithin_ = Ranged(v, 1, 24, "StartWithin"); }
  // The answer refers to the member itself, so a caller that needs the old text after a later
  // change must copy it first.
  const std::string& UserDescription() const { return userDescription_; }
  void SetUserDescription(const std::string& v);
  const std::string& UserEmail() const { return userEmail_; }
  void SetUserEmail(const std::string& v);
  std::int16_t WarnPriorToDelete() const { return Norm(warnPriorToDelete_); }
  void SetWarnPriorToDelete(std::int16_t v) { warnPriorToDelete_ = Abs(v); }
  std::int16_t WarnPriorToExit() const { return Norm(warnPriorToExit_); }
  void SetWarnPriorToExit(std::int16_t v) { warnPriorToExit_ = Abs(v); }

  static constexpr std::size_t kMaxTextLength = 75;

 private:
  // Automation writes True as -1 in 16 bits; any non-zero value becomes that, so 1 and 7 both read
  // as -1.
  static std::int16_t Norm(std::int16_t v) { return v != 0 ? -1 : 0; }
  // The smallest 16-bit value, -32768, has no positive counterpart in 16 bits, so it becomes 1,
  // which still counts as set.
  static std::int16_t Abs(std::int16_t v) { return v < 0 ? static_cast<std::int16_t>(v == INT16_MIN ? 1 : -v) : v; }
  // The value when it lies within the bounds; otherwise raises the object-error base + 1, its text
  // naming the option, its bounds and the value refused.
  static std::int16_t Ranged(std::int16_t v, std::int16_t lo, std::int16_t hi, const char* option);

  // An executeOn_ of 5 is the first of the two execution places, 5 and 6, that modMain keeps names
  // for.
  std::int16_t applicationTray_ = 0, executeAt_ = 2, executeOn_ = 5;
  double ignoredSince_ = 0;
  std::int16_t ignoreServerTasks_ = 0, notifyWithIcon_ = 1, notifyWithSound_ = 1, pollingFrequency_ = 5;
  // Flags start as 1, the form Abs stores, and read as -1 through Norm.
  std::int16_t purgeCancelled_ = 1, purgeCancelledAfter_ = 30, purgeCompleted_ = 1, purgeCompletedAfter_ = 30;
  std::int16_t runAtHour_ = 2, runAtMin_ = 0, startWithin_ = 8;
  std::string userDescription_, userEmail_;
  std::int16_t warnPriorToDelete_ = 1, warnPriorToExit_ = 1;
};

}  // namespace taskhost
