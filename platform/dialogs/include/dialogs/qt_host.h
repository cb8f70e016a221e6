// The dialog host of a program with windows: message boxes are real dialogs over the active window,
// the busy pointer is the application's wait cursor, the pump runs Qt's pending events and the folder
// browser is the file dialog. Installed once a QApplication exists; a program without a display keeps
// the logging host. Every program of the scheduler group with windows shares it.
#pragma once

#include "dialogs/dialogs.h"

#include <string>

namespace dialogs {

class QtDialogsHost : public Host {
 public:
  ~QtDialogsHost() override;
  Answer MsgBox(const std::string& text, std::int32_t style, const std::string& title) override;
  void SetBusyPointer(bool busy) override;
  void PumpMessages() override;
  void Beep() override;
  std::string BrowseForFolder() override;

 private:
  bool busy_ = false;
};

// A box's text as a dialog shows it (ShownText): the scheduler's texts break lines with CR LF or a lone
// CR where a dialog wants LF, and a tab in a server's text would push a line far to the right.
std::string DialogText(const std::string& text);

// True when a desktop display is there to show windows on: DISPLAY or WAYLAND_DISPLAY names one, and an
// X display that Qt would open answers a connection. A variable that is set but empty names none (a
// session started without a desktop often leaves DISPLAY so), and a DISPLAY left from a desktop that has
// ended names a server that is gone: a program must then keep to its windowless road rather than fail
// to open the display.
bool DisplayAvailable();
// Why windows cannot be shown (empty when they can): no display named, or the named X display not
// answering. Windows can be shown where a desktop display is there, or where Qt is told to draw where
// none is needed (QT_QPA_PLATFORM names the offscreen, minimal, VNC or a frame-buffer platform). A
// program that is nothing but a window asks this before it makes its application object, which would
// otherwise end the process when it finds no display, and prints the reason; the display is asked once.
std::string WhyNoDisplay();

}  // namespace dialogs
