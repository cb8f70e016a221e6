// The dialog host of a program with windows: message boxes are real dialogs over the active window,
// the busy pointer is the application's wait cursor, the pump runs Qt's pending events and the folder
// browser is the file dialog. Installed once a QApplication exists; a program without a display keeps
// the logging host. Every program of the scheduler group with windows shares it.
#pragma once

#include "dialogs/dialogs.h"

#include <string>
#include <vector>

class QMessageBox;

namespace dialogs {

class QtDialogsHost : public Host {
 public:
  ~QtDialogsHost() override;
  Answer MsgBox(const std::string& text, std::int32_t style, const std::string& title) override;
  void SetBusyPointer(bool busy) override;
  void PumpMessages() override;
  void Beep() override;
  std::string BrowseForFolder() override;
  void CloseBoxes() override;

 private:
  bool busy_ = false;
  // The boxes up now, the latest last (a box's loop can bring up another).
  std::vector<QMessageBox*> open_;
};

// A box's text as a dialog shows it (ShownText): the scheduler's texts break lines with CR LF or a lone
// CR where a dialog wants LF, and a tab in a server's text would push a line far to the right.
std::string DialogText(const std::string& text);

// Whether windows can be shown, decided as Qt will decide it: Qt tries the platforms QT_QPA_PLATFORM lists,
// else Wayland where the session is one (WAYLAND_DISPLAY set, XDG_SESSION_TYPE) and then X, in turn, and
// ends the process when none of them starts. A platform counts when this build has its plugin and,
// for Wayland and X, the display it would open takes a connection (and, for X, has the screen its name
// asks for): a display left behind by a desktop that has ended (a bus or a terminal that outlived its
// session) is no display, nor is a screen the server does not have (":0.1" left from a desktop of two
// screens), nor a Wayland one this build cannot draw on.

// The platform Qt would use, or, when none of the platforms tried can be used, why not: each tried and
// its reason, one after another.
struct PlatformChoice {
  std::string platform;
  std::string why;
};
PlatformChoice ChoosePlatform(const std::vector<std::string>& installed);
// The platforms this build's Qt has plugins for, where Qt looks for them (lower case).
std::vector<std::string> InstalledPlatforms();

// True when a desktop display is there to show windows on: DISPLAY or WAYLAND_DISPLAY names one (a
// variable set to nothing names none, as a session without a desktop often leaves DISPLAY), and the
// platform Qt would use can be used. A program must otherwise keep to its windowless road.
bool DisplayAvailable();
// Why windows cannot be shown (empty when they can). Windows can be shown where a desktop display is
// there, or where Qt is told to draw where none is needed (QT_QPA_PLATFORM names the offscreen,
// minimal, VNC or a frame-buffer platform). A program that is nothing but a window asks this before it
// makes its application object, which would otherwise end the process, and prints the reason; each
// display is asked once.
std::string WhyNoDisplay();

}  // namespace dialogs
