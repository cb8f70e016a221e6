#include "ui/frmLoginWindow.h"

#include "ui/Help.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace taskhost::ui {

frmLoginWindow::frmLoginWindow(QWidget* parent) : QDialog(parent) {
  setObjectName("frmLogin");
  auto* layout = new QVBoxLayout(this);
  fraDatabase = new QGroupBox(this);
  fraDatabase->setObjectName("fraDatabase");
  auto* g = new QGridLayout(fraDatabase);
  for (int i = 0; i < 2; ++i) {
    lblDatabaseInfo[i] = new QLabel(fraDatabase);
    lblDatabaseInfo[i]->setObjectName(QString("lblDatabaseInfo(%1)").arg(i));
    txtUserInfo[i] = new QLineEdit(fraDatabase);
    txtUserInfo[i]->setObjectName(QString("txtUserInfo(%1)").arg(i));
    txtUserInfo[i]->setMaxLength(31);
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
    if (filling_) return;
    logic_.ChangePassword(t.toStdString());
    cmdInstruction[0]->setEnabled(logic_.OkEnabled());
  });
  QObject::connect(cmdInstruction[0], &QPushButton::clicked, this, [this] {
    if (logic_.Ok()) accept();
  });
  QObject::connect(cmdInstruction[1], &QPushButton::clicked, this, [this] { reject(); });
}

void frmLoginWindow::LoadObjData(const rq::clsDBUserProfile& profile) {
  logic_.LoadObjData(profile);
  filling_ = true;
  txtUserInfo[0]->setText(QString::fromStdString(logic_.UserIdBox()));
  txtUserInfo[1]->setText(QString::fromStdString(logic_.PasswordBox()));
  filling_ = false;
  cmdInstruction[0]->setEnabled(false);
}

}  // namespace taskhost::ui
