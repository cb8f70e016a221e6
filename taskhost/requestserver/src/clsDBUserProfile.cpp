// Database user profiles of report-writer tasks, their collection and the Security dialog's logic.
#include "requestserver/clsDBUserProfile.h"

#include <algorithm>
#include <cctype>

#include "automation/error.h"
#include "dialogs/dialogs.h"
#include "engine/Errors.h"
#include "engine/clsSchedule.h"
#include "foundation/Env.h"
#include "foundation/Global.h"
#include "ui/TaskList.h"

namespace taskhost::rq {

namespace {

using automation::Variant;

std::string Folded(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// ---- clsDBUserProfile ----

void clsDBUserProfile::SetBatchDescription(const automation::ObjectRef& description) {
  batchDescription_ = description;
  ReadBack();
}

void clsDBUserProfile::ReadBack() {
  if (!batchDescription_) return;
  userId_ = batchDescription_->Get("DatabaseUserId").ToString();
  userPW_ = batchDescription_->Get("DatabasePassword").ToString();
}

void clsDBUserProfile::SetUserPW(const std::string& plain) {
  if (plain.empty()) {
    userPW_.clear();
    return;
  }
  userPW_ = Global::EncryptPassword(plain);
}

void clsDBUserProfile::Save() {
  // The user id goes back with the password: the dialog changes both, and a description that kept
  // the old user id would pair it with the new password.
  batchDescription_->Let("DatabaseUserId", Variant(userId_));
  batchDescription_->Let("DatabasePassword", Variant(userPW_));
}

void clsDBUserProfile::Update(bool remote) {
  if (!dirty_) return;
  if (!parent_ || !batchDescription_) automation::RaiseError(automation::kObjectNotSet, "clsDBUserProfile.Update");
  const std::string oldUserId = batchDescription_->Get("DatabaseUserId").ToString();
  const std::string oldPassword = batchDescription_->Get("DatabasePassword").ToString();
  // What the task did not store is dropped: the description and the profile show the old login.
  auto putBack = [&] {
    try {
      batchDescription_->Let("DatabaseUserId", Variant(oldUserId));
      batchDescription_->Let("DatabasePassword", Variant(oldPassword));
    } catch (...) {
    }
    ReadBack();
  };
  try {
    Save();
    parent_->UpdateDBUserProfile(userId_, userPW_, batchDescription_, remote);
  } catch (const engine::MessageError& e) {
    putBack();
    // Server tasks are ignored on this computer: the task keeps its login, and that is no error
    // of the pass.
    if (e.messageNumber() == 2622) {
      dialogs::MsgBox(e.description(), dialogs::kOkOnly | dialogs::kInformation);
      return;
    }
    throw;
  } catch (...) {
    putBack();
    throw;
  }
}

// ---- clsDBUserProfiles ----

std::shared_ptr<clsDBUserProfile> clsDBUserProfiles::Add(const clsDBUserProfile& profile, const std::string& key) {
  const std::string folded = Folded(key);
  if (!key.empty() && std::find(keys_.begin(), keys_.end(), folded) != keys_.end())
    automation::RaiseError(automation::kDuplicateKey, "clsDBUserProfiles.Add");
  auto copy = std::make_shared<clsDBUserProfile>();
  copy->SetBatchDescription(profile.BatchDescription());
  copy->SetParent(profile.Parent());
  copy->SetDirty(0);
  profiles_.push_back(copy);
  keys_.push_back(folded);
  return copy;
}

std::size_t clsDBUserProfiles::Find(const Variant& indexOrKey) const {
  if (indexOrKey.IsText()) {
    const std::string folded = Folded(indexOrKey.ToString());
    auto it = folded.empty() ? keys_.end() : std::find(keys_.begin(), keys_.end(), folded);
    if (it == keys_.end()) automation::RaiseError(automation::kInvalidProcedureCall, "clsDBUserProfiles.Item");
    return static_cast<std::size_t>(it - keys_.begin());
  }
  const std::int32_t position = indexOrKey.ToInt32();
  if (position < 1 || position > Count()) automation::RaiseError(automation::kInvalidProcedureCall, "clsDBUserProfiles.Item");
  return static_cast<std::size_t>(position - 1);
}

std::shared_ptr<clsDBUserProfile> clsDBUserProfiles::Item(const Variant& indexOrKey) const {
  return profiles_[Find(indexOrKey)];
}

void clsDBUserProfiles::Remove(const Variant& indexOrKey) {
  const std::size_t i = Find(indexOrKey);
  profiles_.erase(profiles_.begin() + static_cast<std::ptrdiff_t>(i));
  keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(i));
}

void clsDBUserProfiles::UpdatingDBUserProfile() {
  for (const auto& profile : profiles_) {
    if (!profile->Dirty()) continue;
    const std::string name = Folded(profile->BatchDescription()->Get("DatabaseLogicalName").ToString());
    if (handled_.count(name)) {
      profile->Update(false);
      continue;
    }
    profile->Update(true);
    handled_.insert(name);
  }
}

// ---- frmLogin ----

std::vector<frmLogin::Control> frmLogin::Load() const {
  auto& env = clsEnv::Instance();
  return {{"frmLogin", env.GetMessage(5801), 0},
          {"fraDatabase", env.GetMessage(5802), 11100},
          {"lblDatabaseInfo(0)", env.GetMessage(5803), 0},
          {"lblDatabaseInfo(1)", env.GetMessage(5804), 0},
          {"txtUserInfo(0)", "", 11101},
          {"txtUserInfo(1)", "", 11102},
          {"cmdInstruction(0)", env.GetMessage(5805), 5001},
          {"cmdInstruction(1)", env.GetMessage(5806), 5002}};
}

void frmLogin::LoadObjData(const clsDBUserProfile& profile) {
  userIdBox_ = profile.UserId();
  passwordBox_ = profile.UserPW().empty() ? std::string() : Global::DecryptPassword(profile.UserPW());
  okEnabled_ = false;
}

bool frmLogin::Ok() {
  // What the error list shows after a failure must be this attempt's, not an earlier one's.
  Global::RequestErrorList().clear();
  try {
    for (const auto& profile : *DBUserProfiles) {
      profile->SetDirty(-1);
      profile->SetUserId(Global::Trim(userIdBox_));
      // A password is taken as typed: blanks can be part of it.
      profile->SetUserPW(passwordBox_);
    }
    DBUserProfiles->UpdatingDBUserProfile();
    return true;
  } catch (...) {
    Global::CaptureError();
    if (!Global::RequestErrorList().empty()) {
      ui::fmErrs::ShowRequestErrors = true;
      Global::ShowErrorList();
    } else {
      dialogs::MsgBox(std::to_string(Global::Err().number) + "\r\n\r\n" + Global::Err().description, dialogs::kOkOnly);
    }
    Global::ClearErr();
    return false;
  }
}

}  // namespace taskhost::rq
