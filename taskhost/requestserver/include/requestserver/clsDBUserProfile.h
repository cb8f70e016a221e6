// Database logins of report-writer tasks: one task's profile (the user id and enciphered password
// its batch description holds), the collection of the selected tasks' profiles that stores the
// changed ones and tells each request-server database once, and the Security dialog's logic (its
// window belongs to the task list).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "automation/dispatch.h"
#include "automation/variant.h"

namespace taskhost::engine {
class clsSchedule;
}

namespace taskhost::rq {

class clsDBUserProfile {
 public:
  const automation::ObjectRef& BatchDescription() const { return batchDescription_; }
  // Keeps the description and reads its user id and (enciphered) password as they stand.
  void SetBatchDescription(const automation::ObjectRef& description);
  std::int16_t Dirty() const { return dirty_; }
  void SetDirty(std::int16_t dirty) { dirty_ = dirty; }
  const std::shared_ptr<engine::clsSchedule>& Parent() const { return parent_; }
  void SetParent(const std::shared_ptr<engine::clsSchedule>& task) { parent_ = task; }
  // Writes the user id and the password into the batch description.
  void Save();
  // Stores a changed profile for its task (for a server task also on the request server when
  // remote is on). A failure puts back what the description holds and raises the same error.
  void Update(bool remote);
  const std::string& UserId() const { return userId_; }
  void SetUserId(const std::string& id) { userId_ = id; }
  const std::string& UserPW() const { return userPW_; }
  // Enciphers the password (message 4005 for 32 characters or more, 4004 when it cannot be
  // enciphered; nothing changes then); an empty text makes the password empty.
  void SetUserPW(const std::string& plain);

 private:
  void ReadBack();

  std::string userId_, userPW_;
  std::int16_t dirty_ = 0;
  std::shared_ptr<engine::clsSchedule> parent_;
  automation::ObjectRef batchDescription_;
};

class clsDBUserProfiles {
 public:
  // Appends a copy of the profile (its login read afresh from its description), under the key when
  // it is not empty; a key already there raises 457.
  std::shared_ptr<clsDBUserProfile> Add(const clsDBUserProfile& profile, const std::string& key = {});
  std::int32_t Count() const { return static_cast<std::int32_t>(profiles_.size()); }
  // By position from 1 or by key (without regard to case); 5 when there is none.
  std::shared_ptr<clsDBUserProfile> Item(const automation::Variant& indexOrKey) const;
  void Remove(const automation::Variant& indexOrKey);
  auto begin() const { return profiles_.begin(); }
  auto end() const { return profiles_.end(); }
  // Stores every changed profile in order. The first of each logical database tells the request
  // server; a database counts as told only once that succeeded, so a later attempt tells it again.
  void UpdatingDBUserProfile();

 private:
  std::size_t Find(const automation::Variant& indexOrKey) const;

  std::vector<std::shared_ptr<clsDBUserProfile>> profiles_;
  std::vector<std::string> keys_;    // per profile, folded; "" without a key
  std::set<std::string> handled_;    // logical database names told, folded
};

// The Security dialog's logic: the user id and password boxes, OK and Cancel.
class frmLogin {
 public:
  std::shared_ptr<clsDBUserProfiles> DBUserProfiles;

  // Captions by message (the form, the frame, the two labels, OK and Cancel) and help ids.
  struct Control {
    std::string name, caption;
    std::int32_t helpId;
  };
  std::vector<Control> Load() const;
  // Shows a profile: its user id, its password deciphered; OK off.
  void LoadObjData(const clsDBUserProfile& profile);
  void ChangeUserId(const std::string& text) { userIdBox_ = text; }
  // Any change of the password box makes OK available.
  void ChangePassword(const std::string& text) {
    passwordBox_ = text;
    okEnabled_ = true;
  }
  const std::string& UserIdBox() const { return userIdBox_; }
  const std::string& PasswordBox() const { return passwordBox_; }
  bool OkEnabled() const { return okEnabled_; }
  // Writes the entered login into every profile and stores them; true when the dialog closes. A
  // failure is shown (the request errors of this attempt, else a box) and the dialog stays open.
  bool Ok();

 private:
  std::string userIdBox_, passwordBox_;
  bool okEnabled_ = false;
};

}  // namespace taskhost::rq
