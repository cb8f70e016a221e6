/*
 * Builds the dialog that asks for a user id and password for one or more tasks, and passes what is
 * typed to logic_, which decides whether OK is enabled and whether it succeeds. The constructor
 * creates the widgets, captions them from logic_ and connects the signals. LoadObjData then fills
 * the boxes from a profile, while SetProfiles lists the affected tasks and hands the profiles to
 * logic_. The filling_ flag separates text set by code from a password typed by the user.
 */
#include "ui/frmLoginWindow.h"

#include "dialogs/dialogs.h"
#include "engine/clsSchedule.h"
#include "foundation/Global.h"
#include "ui/Help.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <string>
#include <vector>

namespace taskhost::ui {

frmLoginWindow::frmLoginWindow(QWidget* parent) : QDialog(parent) {
  setObjectName("frmLogin");
  auto* layout = new QVBoxLayout(this);
  lblTasks = new QLabel(this);
  lblTasks->setObjectName("lblTasks");
  lblTasks->setWordWrap(true);
  // Plain text keeps Qt from reading markup in a task's name or description, so it appears as
  // written.
  lblTasks->setTextFormat(Qt::PlainText);
  layout->addWidget(lblTasks);
  fraDatabase = new QGroupBox(this);
  fraDatabase->setObjectName("fraDatabase");
  auto* g = new QGridLayout(fraDatabase);
  for (int i = 0; i < 2; ++i) {
    lblDatabaseInfo[i] = new QLabel(fraDatabase);
    lblDatabaseInfo[i]->setObjectName(QString("lblDatabaseInfo(%1)").arg(i));
    txtUserInfo[i] = new QLineEdit(fraDatabase);
    txtUserInfo[i]->setObjectName(QString("txtUserInfo(%1)").arg(i));
    txtUserInfo[i]->setMaxLength(31);
    // The buddy lets a mnemonic in the label's caption move the focus to its box.
    lblDatabaseInfo[i]->setBuddy(txtUserInfo[i]);
    g->addWidget(lblDatabaseInfo[i], i, 0);
    g->addWidget(txtUserInfo[i], i, 1);
  }
  txtUserInfo[1]->setEchoMode(QLineEdit::Password);
  layout->addWidget(fraDatabase);
  auto* buttons = new QHBoxLayout;
  for (int i = 0; i < 2; ++i) {
    cmdInstruction[i] = new QPushButton(this);
    cmdInstruction[i]->setObjectName(QString("cmdInstruction(%1)").arg(i));
    buttons->addWidget(cmdInstruction[i]);
  }
  layout->addLayout(buttons);
  cmdInstruction[0]->setDefault(true);
  cmdInstruction[0]->setEnabled(false);
  // Captions and help ids by message, in the dialog's own order.
  std::map<std::string, QWidget*> byName{{"fraDatabase", fraDatabase},
                                          {"lblDatabaseInfo(0)", lblDatabaseInfo[0]},
                                          {"lblDatabaseInfo(1)", lblDatabaseInfo[1]},
                                          {"txtUserInfo(0)", txtUserInfo[0]},
                                          {"txtUserInfo(1)", txtUserInfo[1]},
                                          {"cmdInstruction(0)", cmdInstruction[0]},
                                          {"cmdInstruction(1)", cmdInstruction[1]}};
  for (const auto& c : logic_.Load()) {
    const QString caption = QString::fromStdString(c.caption);
    if (c.name == "frmLogin") {
      setWindowTitle(caption);
      continue;
    }
    // A name absent from the map yields a null pointer; the casts below then give null too, so no
    // caption is set.
    QWidget* w = byName[c.name];
    if (auto* f = qobject_cast<QGroupBox*>(w)) f->setTitle(caption);
    if (auto* l = qobject_cast<QLabel*>(w)) l->setText(caption);
    if (auto* b = qobject_cast<QPushButton*>(w)) b->setText(caption);
    if (c.helpId) SetHelpId(w, c.helpId);
  }
  QObject::connect(txtUserInfo[0], &QLineEdit::textChanged, this, [this](const QString& t) {
    logic_.ChangeUserId(t.toStdString());
  });
  QObject::connect(txtUserInfo[1], &QLineEdit::textChanged, this, [this](const QString& t) {
    // Filling the box from LoadObjData also emits textChanged; without this return, the stored
    // value would reach logic_ as a new password and OK could be enabled.
    if (filling_) return;
    logic_.ChangePassword(t.toStdString());
    cmdInstruction[0]->setEnabled(logic_.OkEnabled());
  });
  QObject::connect(cmdInstruction[0], &QPushButton::clicked, this, [this] {
    // The dialog stays open when Ok() returns false, so the user can correct the entries and try
    // again.
    if (logic_.Ok()) accept();
  });
  QObject::connect(cmdInstruction[1], &QPushButton::clicked, this, [this] { reject(); });
}

void frmLoginWindow::LoadObjData(const rq::clsDBUserProfile& profile) {
  // This has to come first, because both boxes are filled from what logic_ holds afterwards.
  logic_.LoadObjData(profile);
  filling_ = true;
  txtUserInfo[0]->setText(QString::fromStdString(logic_.UserIdBox()));
  txtUserInfo[1]->setText(QString::fromStdString(logic_.PasswordBox()));
  filling_ = false;
  // OK stays disabled after a load until a password edit makes logic_ allow it.
  cmdInstruction[0]->setEnabled(false);
}

void frmLoginWindow::SetProfiles(std::shared_ptr<rq::clsDBUserProfiles> profiles) {
  // The login changes every selected task at once: the user sees which ones before OK.
  std::vector<std::string> names;
  // With null profiles, or none that has a parent task, names stays empty and the label is hidden
  // below.
  if (profiles)
    for (const auto& profile : *profiles)
      if (const auto& task = profile->Parent()) {
        // A description "Backup" on task "T1" gives "Backup (T1)"; a blank one leaves just "T1".
        const std::string desc = Global::Trim(task->Desc());
        // One task a line: a tab, an escape or a line break in its texts is a blank.
        names.push_back(dialogs::ShownText(desc.empty() ? task->Name() : desc + " (" + task->Name() + ")", true));
      }
  std::string text;
  if (names.size() == 1) {
    text = Global::FormatMessage(5807, {automation::Variant(names[0])});
  } else if (!names.empty()) {
    text = Global::FormatMessage(5808, {automation::Variant(static_cast<std::int32_t>(names.size()))});
    // Seven tasks give a heading with 7, five names, and a last line with the remaining 2.
    constexpr std::size_t kShown = 5;
    for (std::size_t i = 0; i < names.size() && i < kShown; ++i) text += "\n" + names[i];
    if (names.size() > kShown)
      text += "\n" + Global::FormatMessage(5809, {automation::Variant(static_cast<std::int32_t>(names.size() - kShown))});
  }
  lblTasks->setText(QString::fromStdString(text));
  lblTasks->setVisible(!text.empty());
  // The move comes last, since the loop above still reads profiles.
  logic_.DBUserProfiles = std::move(profiles);
}

}  // namespace taskhost::ui
