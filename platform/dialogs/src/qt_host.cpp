// Message boxes, busy pointer, pump, beep and folder choice over Qt.
#include "dialogs/qt_host.h"

#include <QApplication>
#include <QCursor>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include <xcb/xcb.h>

#include <cstdlib>
#include <vector>

namespace dialogs {

namespace {

const char* Named(const char* variable) {
  const char* v = std::getenv(variable);
  return v && *v ? v : nullptr;
}

// The first platform Qt will try (QT_QPA_PLATFORM is a list to try in turn, each entry with options
// after a colon); empty when the variable leaves the choice to Qt.
QString FirstPlatform() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (!platform) return {};
  const QStringList entries = QString::fromLocal8Bit(platform).split(';', Qt::SkipEmptyParts);
  return entries.isEmpty() ? QString() : entries.first().section(':', 0, 0).trimmed();
}

bool NeedsNoDisplay(const QString& platform) {
  for (const char* without : {"offscreen", "minimal", "minimalegl", "vnc", "linuxfb", "eglfs", "vkkhrdisplay"})
    if (platform == QLatin1String(without)) return true;
  return false;
}

// Whether Qt will open the display DISPLAY names, through X, and that display answers. A DISPLAY left
// behind by a desktop that is gone (a bus or a terminal that outlived its session) names a server that
// is no longer there; Qt would end the process on finding so, where a program with a windowless road
// should take it and one without should say why it cannot start.
bool XDisplayUnreachable() {
  const char* display = Named("DISPLAY");
  if (!display || Named("WAYLAND_DISPLAY")) return false;
  const QString platform = FirstPlatform();
  if (!platform.isEmpty() && platform != QLatin1String("xcb")) return false;
  xcb_connection_t* c = xcb_connect(display, nullptr);
  const bool failed = xcb_connection_has_error(c) != 0;
  xcb_disconnect(c);
  return failed;
}

}  // namespace

bool DisplayAvailable() {
  if (!Named("DISPLAY") && !Named("WAYLAND_DISPLAY")) return false;
  return !XDisplayUnreachable();
}

std::string WhyNoDisplay() {
  // The X display is asked once: one that does not answer may keep a connection waiting a long time.
  if (!Named("DISPLAY") && !Named("WAYLAND_DISPLAY"))
    return NeedsNoDisplay(FirstPlatform()) ? std::string() : "neither DISPLAY nor WAYLAND_DISPLAY names one";
  if (!XDisplayUnreachable()) return {};
  return std::string("DISPLAY names \"") + ShownText(Named("DISPLAY")) + "\", a display that cannot be reached";
}

std::string DialogText(const std::string& text) { return ShownText(text); }

QtDialogsHost::~QtDialogsHost() {
  if (busy_ && qApp) QApplication::restoreOverrideCursor();
}

Answer QtDialogsHost::MsgBox(const std::string& text, std::int32_t style, const std::string& title) {
  struct Button {
    QMessageBox::StandardButton button;
    dialogs::Answer answer;
  };
  using B = QMessageBox;
  static const std::vector<Button> sets[6] = {
      {{B::Ok, dialogs::kOk}},
      {{B::Ok, dialogs::kOk}, {B::Cancel, dialogs::kCancel}},
      {{B::Abort, dialogs::kAbort}, {B::Retry, dialogs::kRetry}, {B::Ignore, dialogs::kIgnore}},
      {{B::Yes, dialogs::kYes}, {B::No, dialogs::kNo}, {B::Cancel, dialogs::kCancel}},
      {{B::Yes, dialogs::kYes}, {B::No, dialogs::kNo}},
      {{B::Retry, dialogs::kRetry}, {B::Cancel, dialogs::kCancel}},
  };
  int kind = style & 7;
  if (kind > 5) kind = 0;
  const auto& buttons = sets[kind];

  QMessageBox box(QApplication::activeWindow());
  box.setWindowTitle(title.empty() ? QApplication::applicationDisplayName() : QString::fromStdString(ShownText(title)));
  box.setText(QString::fromStdString(DialogText(text)));
  switch (style & 0x70) {
    case dialogs::kCritical: box.setIcon(QMessageBox::Critical); break;
    case dialogs::kQuestion: box.setIcon(QMessageBox::Question); break;
    case dialogs::kExclamation: box.setIcon(QMessageBox::Warning); break;
    case dialogs::kInformation: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  QMessageBox::StandardButtons all;
  for (const auto& b : buttons) all |= b.button;
  box.setStandardButtons(all);
  std::size_t which = (style & dialogs::kDefaultButton3) ? 2 : (style & dialogs::kDefaultButton2) ? 1 : 0;
  if (which >= buttons.size()) which = 0;
  box.setDefaultButton(buttons[which].button);
  // Escape answers as the box's Cancel would; a box without one answers its default.
  QMessageBox::StandardButton escape = buttons[which].button;
  for (const auto& b : buttons)
    if (b.button == B::Cancel || (kind == 4 && b.button == B::No)) escape = b.button;
  box.setEscapeButton(escape);

  // A box shown while the busy pointer is on must still be usable.
  const bool wasBusy = busy_;
  if (wasBusy) SetBusyPointer(false);
  box.exec();
  if (wasBusy) SetBusyPointer(true);
  auto* clicked = box.clickedButton();
  for (const auto& b : buttons)
    if (clicked && box.standardButton(clicked) == b.button) return b.answer;
  return dialogs::DefaultAnswer(style);
}

void QtDialogsHost::SetBusyPointer(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  if (busy)
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  else
    QApplication::restoreOverrideCursor();
}

void QtDialogsHost::PumpMessages() { QCoreApplication::processEvents(); }

void QtDialogsHost::Beep() { QApplication::beep(); }

std::string QtDialogsHost::BrowseForFolder() {
  return QFileDialog::getExistingDirectory(QApplication::activeWindow()).toStdString();
}

}  // namespace dialogs
