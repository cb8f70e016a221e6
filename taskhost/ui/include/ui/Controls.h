// Small widgets the scheduler's dialogs share: the spin button beside a number box (two arrows that
// send down and up steps), and the helpers that read and write number boxes and dates the way the
// dialogs do.
#pragma once

#include <QWidget>

#include <map>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

class QDateEdit;
class QLineEdit;
class QToolButton;
class QHBoxLayout;
class QPushButton;

namespace taskhost::ui {

class SpinButton : public QWidget {
 public:
  explicit SpinButton(QWidget* parent = nullptr);
  std::function<void()> Up, Down;
  // Takes the height of the box it stands beside, its two arrows half of it each.
  void MatchHeight(const QWidget* box);
  QToolButton* UpArrow() const { return up_; }
  QToolButton* DownArrow() const { return down_; }

 private:
  QToolButton *up_, *down_;
};

// Enables or disables what a window holds of its own. A main window's own are its menu bar and its
// central widget; the windows it owns (the task editor, its dialogs and message boxes) stay usable, as
// dialogs over a disabled owner do on every desktop, where disabling the whole widget would take them
// down with it. Any other widget is enabled or disabled whole.
void SetOwnControlsEnabled(QWidget* window, bool enabled);
// True when the window's own controls take input (see above).
bool OwnControlsEnabled(const QWidget* window);

// Sizes a number box to hold `digits` digits at its font and style, with its frame and margins: the box
// keeps that width whatever room its layout offers, so that the spin button beside it stays beside it.
void FitNumberBox(QLineEdit* box, int digits);
// Lays out a number or time field in its holder: the boxes and the separators between them (each box
// fitted to `digits`), the spin button right after them at the boxes' height, nothing stretched; the holder
// keeps that size.
void LayNumberField(QWidget* holder, std::initializer_list<QWidget*> parts, SpinButton* spin, int digits);

// The dialogs' row of command buttons cmd(0) to cmd(count - 1), centred; the buttons are kept in `cmd`.
QHBoxLayout* CommandRow(QWidget* dialog, std::map<int, QPushButton*>& cmd, int count);

// A caption from the message texts on a button, label or frame ("&" marks the access key).
void SetCaption(QWidget* control, const std::string& text);

// The number a box's text begins with, rounded to a 16-bit whole number (halves to even); an empty text
// or one that begins with no number is 0. Nothing when the number does not fit 16 bits.
std::optional<std::int16_t> BoxNumber(const std::string& text);
// A number in the dialogs' formats: "00" (two digits at least), "#0" and "##0" (plain).
std::string Format00(int value);

// Date combos hold a day serial's date part.
double DateOf(const QDateEdit& box);
void SetDate(QDateEdit& box, double daySerial);
void SetMinimumDate(QDateEdit& box, double daySerial);
// The earliest date the box's calendar offers, leaving the box's own date and what can be typed alone.
void SetPickableFrom(QDateEdit& box, double daySerial);

// What the number boxes let in: digits, and the point where `point` is on, no more characters than the
// box's length limit. A typed character that is neither is refused with a beep; keys that type nothing
// (arrows, Tab, Enter) and the editing shortcuts (Ctrl+A, Ctrl+C, Ctrl+V, Ctrl+X, Ctrl+Z ...) are the box's
// own. Text brought in any way (a paste by key, by the context menu or the middle button, a drop) is
// checked once, as a whole: a number that fits the box is taken (blanks and line ends in it dropped), any
// other text is refused with a beep and the box keeps what it had. Made with the box as its parent once
// the box's length limit is set, it installs itself on the box and keeps that limit.
class NumberKeys : public QObject {
 public:
  // The length a line edit takes without a limit of its own.
  static constexpr int kNoLengthLimit = 32767;
  NumberKeys(QObject* parent, bool point);
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Whether the text is made of digits (and points where they are let in) alone.
  bool IsNumberText(const QString& text) const;

 private:
  bool point_;
};

}  // namespace taskhost::ui
