// Message boxes, the busy pointer, the message pump and the beep, as the non-window code of the
// scheduler programs calls them. The window code installs a host that shows real windows; tests
// install a scripted host; a program without a window falls back to one that logs each box to
// stderr and takes its default button.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace dialogs {

// Box styles and answers with the values the callers pass and test.
enum Style : std::int32_t {
  kOkOnly = 0,
  kOkCancel = 1,
  kAbortRetryIgnore = 2,
  kYesNoCancel = 3,
  kYesNo = 4,
  kRetryCancel = 5,
  kCritical = 16,
  kQuestion = 32,
  kExclamation = 48,
  kInformation = 64,
  kDefaultButton2 = 256,
  kDefaultButton3 = 512,
};
enum Answer : std::int32_t { kOk = 1, kCancel = 2, kAbort = 3, kRetry = 4, kIgnore = 5, kYes = 6, kNo = 7 };

// A box's text as a window or a log shows it: its line breaks (CR LF, a lone CR, LF, and the line and
// paragraph separators U+2028 and U+2029, which a window lays out as breaks) become LF, and every other
// control character (a tab, an escape, one of U+0080 to U+009F) a blank, so that a text from outside (a
// server's, a program's) lines up and cannot steer a terminal. A text shown on one line (a cell of a list,
// an entry of a list box) has each of its line breaks as a blank too. Every text from outside that a
// window or a log shows passes here.
std::string ShownText(const std::string& text, bool oneLine = false);

// A box's text made of parts (a message, a path, where it happened, the failure's description): each part
// on a line of its own, in the CR line breaks the scheduler's boxes use, without the blanks and line breaks
// at its ends; an empty part is left out, so that no empty line stands between them.
std::string BoxLines(const std::vector<std::string>& parts);

// The answer of the box's default button (the first unless a default-button flag says otherwise).
Answer DefaultAnswer(std::int32_t style);

class Host {
 public:
  virtual ~Host() = default;
  virtual Answer MsgBox(const std::string& text, std::int32_t style, const std::string& title) = 0;
  virtual void SetBusyPointer(bool busy) = 0;
  virtual void PumpMessages() = 0;
  virtual void Beep() = 0;
  // The folder the user picks, or "" when cancelled (hosts without windows answer "").
  virtual std::string BrowseForFolder() { return ""; }
  // Closes the boxes that are up, each answering as its Escape key does (Cancel where it has one, No where
  // it has Yes and No but no Cancel): the program is ending and must not wait for the user. Hosts whose
  // boxes answer at once have none up.
  virtual void CloseBoxes() {}
};

// Logs every box to stderr and answers with the default button.
class LoggingHost : public Host {
 public:
  Answer MsgBox(const std::string& text, std::int32_t style, const std::string& title) override;
  void SetBusyPointer(bool) override {}
  void PumpMessages() override;
  // What the box leaves in the log: its text one part a line, then the answer taken.
  static std::string Format(const std::string& text, std::int32_t style, const std::string& title);
  void Beep() override {}
  std::function<void()> pump;  // optional: the program's own loop step
};

// For tests: answers each box from a queue (the default button once the queue is empty) and
// records what was shown.
class ScriptedHost : public Host {
 public:
  struct Shown {
    std::string text;
    std::int32_t style;
    std::string title;
  };
  Answer MsgBox(const std::string& text, std::int32_t style, const std::string& title) override;
  void SetBusyPointer(bool busy) override { busy_ = busy; }
  void PumpMessages() override { ++pumps; }
  void Beep() override { ++beeps; }
  std::string BrowseForFolder() override { return folder; }
  std::deque<Answer> answers;
  std::string folder;
  std::vector<Shown> shown;
  int pumps = 0;
  int beeps = 0;
  bool busy() const { return busy_; }

 private:
  bool busy_ = false;
};

// The host in use; installing nullptr returns to the logging host.
void Install(Host* host);
Host& Current();

inline Answer MsgBox(const std::string& text, std::int32_t style = kOkOnly, const std::string& title = "") {
  return Current().MsgBox(text, style, title);
}
inline void SetBusyPointer(bool busy) { Current().SetBusyPointer(busy); }
inline void PumpMessages() { Current().PumpMessages(); }
inline void Beep() { Current().Beep(); }
inline void CloseBoxes() { Current().CloseBoxes(); }

}  // namespace dialogs
