// The dialog "Request Server Configuration": the central database chosen from the configured ones, the
// proxy login and the alternate schema, with Test, Create, OK and Cancel.
#pragma once

#include "Login.h"

#include <QDialog>

#include <functional>
#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace signon {

class frmLogin : public QDialog {
public:
    frmLogin();
    ~frmLogin() override;

    // Builds the Login (reading the settings) and fills the dialog; false (after telling why) when the
    // settings cannot be read.
    bool Load();

    // How the file of the replay macro is chosen: the save dialog, starting with the macro's present name
    // and adding the suffix to a name typed without one, unless replaced (by tests); answers the chosen
    // name or "" when cancelled.
    std::function<std::string(const QString& filter, const QString& startName, const QString& suffix)> chooseFile;

    Login* login() { return login_.get(); }
    QListWidget* List1() { return list1_; }
    QLineEdit* Text1(int i) { return text1_[i]; }
    QCheckBox* Check1() { return check1_; }
    QPushButton* Command1(int i) { return command1_[i]; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void LoadCaptions();
    void EnableTest();
    void ListClick();
    void CommandClick(int index);

    std::unique_ptr<Login> login_;
    QGroupBox *frame1_, *frame2_;
    QListWidget* list1_;
    QLineEdit* text1_[4];
    QLabel* label1_[3];
    QCheckBox* check1_;
    QPushButton* command1_[4];
};

// The save dialog's filter in Qt's form ("Macros (*.mac);;All files (*.*)") from the built one.
QString QtFilter(const std::string& builtFilter);

// The macro file's name as chosen, with "." and the first of the macro extensions ("mac;mcx") added when
// the chosen file name has no extension of its own: the macro runner finds macros by their extension.
std::string MacroFileName(const std::string& chosen, const std::string& extensions);

} // namespace signon
