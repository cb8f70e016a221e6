// The dialog host of a program with windows: each box style shows its buttons with the right default,
// a click answers with that button, Escape (and a close by the program) answers as Cancel would, and the
// busy pointer does not stay on a box the user must answer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

#include "ui/QtDialogs.h"
#include "ui_fixture.h"

using namespace taskhost::ui;

namespace {

// Runs `act` on the box once it is up, then answers what MsgBox answered.
dialogs::Answer Answer(QtDialogsHost& host, std::int32_t style, const std::function<void(QMessageBox&)>& act,
                       const std::string& text = "A question?") {
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    act(*box);
  });
  return host.MsgBox(text, style, "Scheduler");
}

}  // namespace

TEST(QtDialogsHost, BoxesAnswerWithTheButtonClicked) {
  uifixture::App();
  QtDialogsHost host;
  struct Case {
    std::int32_t style;
    std::vector<QMessageBox::StandardButton> buttons;
    QMessageBox::StandardButton defaultButton;
    QMessageBox::Icon icon;
  };
  using B = QMessageBox;
  const std::vector<Case> cases = {
      {dialogs::kOkOnly, {B::Ok}, B::Ok, B::NoIcon},
      {dialogs::kOkCancel | dialogs::kQuestion, {B::Ok, B::Cancel}, B::Ok, B::Question},
      {dialogs::kAbortRetryIgnore | dialogs::kDefaultButton3, {B::Abort, B::Retry, B::Ignore}, B::Ignore, B::NoIcon},
      {dialogs::kYesNoCancel | dialogs::kDefaultButton2 | dialogs::kExclamation, {B::Yes, B::No, B::Cancel}, B::No,
       B::Warning},
      {dialogs::kYesNo | dialogs::kQuestion, {B::Yes, B::No}, B::Yes, B::Question},
      {dialogs::kRetryCancel | dialogs::kCritical, {B::Retry, B::Cancel}, B::Retry, B::Critical},
  };
  const std::map<QMessageBox::StandardButton, dialogs::Answer> answers = {
      {B::Ok, dialogs::kOk},     {B::Cancel, dialogs::kCancel}, {B::Abort, dialogs::kAbort}, {B::Retry, dialogs::kRetry},
      {B::Ignore, dialogs::kIgnore}, {B::Yes, dialogs::kYes},   {B::No, dialogs::kNo}};
  for (const auto& c : cases) {
    for (auto click : c.buttons) {
      dialogs::Answer a = Answer(host, c.style, [&](QMessageBox& box) {
        EXPECT_EQ(box.windowTitle(), "Scheduler");
        EXPECT_EQ(box.icon(), c.icon);
        EXPECT_EQ(box.standardButton(box.defaultButton()), c.defaultButton);
        for (auto b : c.buttons) EXPECT_NE(box.button(b), nullptr) << c.style;
        QTest::mouseClick(box.button(click), Qt::LeftButton);
      });
      EXPECT_EQ(a, answers.at(click)) << c.style;
    }
  }
}

TEST(QtDialogsHost, EscapeLineBreaksAndTheBusyPointer) {
  uifixture::App();
  QtDialogsHost host;
  auto escape = [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); };
  EXPECT_EQ(Answer(host, dialogs::kYesNoCancel, escape), dialogs::kCancel);
  EXPECT_EQ(Answer(host, dialogs::kYesNo, escape), dialogs::kNo);
  EXPECT_EQ(Answer(host, dialogs::kOkOnly, escape), dialogs::kOk);

  host.SetBusyPointer(true);
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  Answer(
      host, dialogs::kOkOnly,
      [](QMessageBox& box) {
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(box.text(), "first line\nsecond line\nthird line");
        box.accept();
      },
      "first line\r\nsecond line\rthird line");
  EXPECT_NE(QApplication::overrideCursor(), nullptr);
  host.SetBusyPointer(false);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(DialogText("a\r\n\r\nb\n"), "a\n\nb\n");
}

TEST(QtDialogsHost, ABoxTheProgramClosesAnswersAsEscapeDoes) {
  // The program ends and closes the boxes that are up, one over another too: each answers as Escape would,
  // never with a default button Escape does not stand for.
  uifixture::App();
  QtDialogsHost host;
  auto close = [&](QMessageBox&) { host.CloseBoxes(); };
  EXPECT_EQ(Answer(host, dialogs::kOkCancel | dialogs::kQuestion, close), dialogs::kCancel);
  EXPECT_EQ(Answer(host, dialogs::kYesNo, close), dialogs::kNo);
  EXPECT_EQ(Answer(host, dialogs::kOkOnly, close), dialogs::kOk);
  dialogs::Answer over = dialogs::kOk;
  EXPECT_EQ(Answer(host, dialogs::kOkCancel, [&](QMessageBox&) { over = Answer(host, dialogs::kYesNoCancel, close); }),
            dialogs::kCancel);
  EXPECT_EQ(over, dialogs::kCancel);
  host.CloseBoxes();  // none up: nothing to do
}
