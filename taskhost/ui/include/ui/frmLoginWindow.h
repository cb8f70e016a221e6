// The Security dialog: one database login (user id and password) written into every selected report-
// writer task's profile. Its logic is the request-server client's frmLogin; this window shows it.
#pragma once

#include <QDialog>

#include <memory>

#include "requestserver/clsDBUserProfile.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace taskhost::ui {

class frmLoginWindow : public QDialog {
 public:
  explicit frmLoginWindow(QWidget* parent = nullptr);
  // Shows the profile's login (the password deciphered); OK is off until the password is touched.
  void LoadObjData(const rq::clsDBUserProfile& profile);
  // The profiles the login is written into; the dialog names their tasks above the login.
  void SetProfiles(std::shared_ptr<rq::clsDBUserProfiles> profiles);
  rq::frmLogin& Logic() { return logic_; }

  QLabel* lblTasks = nullptr;  // the tasks whose login this is
  QGroupBox* fraDatabase = nullptr;
  QLabel* lblDatabaseInfo[2] = {};
  QLineEdit* txtUserInfo[2] = {};
  QPushButton* cmdInstruction[2] = {};

 private:
  rq::frmLogin logic_;
  bool filling_ = false;
};

}  // namespace taskhost::ui
