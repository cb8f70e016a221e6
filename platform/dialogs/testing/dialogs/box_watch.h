// For the tests of windows: the next message box that comes up, seen as the user sees it. A box runs its
// own loop, so it is looked for from a timer until it is there; then `look` reads it (its text, a picture
// of it) and the box is answered with its default button.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QTimer>

#include <functional>

namespace dialogs::testing {

class BoxWatch {
 public:
  explicit BoxWatch(std::function<void(QMessageBox&)> look) : look_(std::move(look)) {
    QObject::connect(&poll_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      poll_.stop();
      look_(*box);
      box->accept();
    });
    poll_.start(20);
  }

 private:
  std::function<void(QMessageBox&)> look_;
  QTimer poll_;
};

}  // namespace dialogs::testing
