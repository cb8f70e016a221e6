#include "ui/Controls.h"

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QValidator>
#include <QDateEdit>
#include <QSignalBlocker>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QLabel>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "automation/variant.h"
#include "dialogs/dialogs.h"
#include "engine/DaySerial.h"

namespace taskhost::ui {

namespace {
// Where the keyboard was in a main window when its controls were taken from the user: a control that is
// disabled gives its focus up to nothing, and gets it back with the controls.
class KeptFocus : public QObject {
 public:
  using QObject::QObject;
  QPointer<QWidget> widget;
};
}  // namespace

void SetOwnControlsEnabled(QWidget* window, bool enabled) {
  if (!window) return;
  if (auto* main = qobject_cast<QMainWindow*>(window)) {
    QWidget* central = main->centralWidget();
    KeptFocus* kept = nullptr;
    for (QObject* child : main->children())
      if ((kept = dynamic_cast<KeptFocus*>(child))) break;
    if (!enabled && central && central->isEnabled()) {
      QWidget* focus = main->focusWidget();
      if (focus && central->isAncestorOf(focus)) {
        if (!kept) kept = new KeptFocus(main);
        kept->widget = focus;
      }
    }
    if (central) central->setEnabled(enabled);
    if (QMenuBar* menus = main->menuBar()) menus->setEnabled(enabled);
    if (enabled && kept) {
      // Unless the keyboard went elsewhere meanwhile.
      QWidget* focus = kept->widget;
      delete kept;
      if (focus && focus->isEnabled() && focus->isVisible() && (!main->focusWidget() || main->focusWidget() == focus))
        focus->setFocus(Qt::OtherFocusReason);
    }
    return;
  }
  window->setEnabled(enabled);
}

bool OwnControlsEnabled(const QWidget* window) {
  if (auto* main = qobject_cast<const QMainWindow*>(window))
    return (!main->centralWidget() || main->centralWidget()->isEnabled()) && main->menuBar()->isEnabled();
  return window && window->isEnabled();
}

QHBoxLayout* CommandRow(QWidget* dialog, std::map<int, QPushButton*>& cmd, int count) {
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (int i = 0; i < count; ++i) {
    cmd[i] = new QPushButton(dialog);
    cmd[i]->setObjectName(QString("cmd(%1)").arg(i));
    buttons->addWidget(cmd[i]);
  }
  buttons->addStretch(1);
  return buttons;
}

SpinButton::SpinButton(QWidget* parent) : QWidget(parent) {
  up_ = new QToolButton(this);
  down_ = new QToolButton(this);
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  setFixedWidth(16);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  for (QToolButton* b : {up_, down_}) {
    b->setFixedWidth(16);
    b->setMinimumHeight(8);
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    b->setAutoRepeat(true);
    b->setFocusPolicy(Qt::NoFocus);
  }
  setFixedHeight(22);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(up_);
  layout->addWidget(down_);
  QObject::connect(up_, &QToolButton::clicked, this, [this] {
    if (Up) Up();
  });
  QObject::connect(down_, &QToolButton::clicked, this, [this] {
    if (Down) Down();
  });
}

void SpinButton::MatchHeight(const QWidget* box) { setFixedHeight(std::max(16, box->sizeHint().height())); }

void FitNumberBox(QLineEdit* box, int digits) {
  const QFontMetrics metrics(box->font());
  QStyleOptionFrame frame;
  frame.initFrom(box);
  frame.lineWidth = box->hasFrame() ? box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, box) : 0;
  const QMargins margins = box->textMargins();
  // The digits, the room a line edit keeps beside its text (2 pixels a side) and the cursor's.
  const int text = metrics.horizontalAdvance(QString(digits, QLatin1Char('0'))) + 4 + 2 + margins.left() + margins.right();
  const QSize size = box->style()->sizeFromContents(QStyle::CT_LineEdit, &frame, QSize(text, metrics.height()), box);
  box->setFixedWidth(size.width());
}

void LayNumberField(QWidget* holder, std::initializer_list<QWidget*> parts, SpinButton* spin, int digits) {
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  const QWidget* first = nullptr;
  for (QWidget* part : parts) {
    if (auto* box = qobject_cast<QLineEdit*>(part)) {
      FitNumberBox(box, digits);
      if (!first) first = box;
    }
    row->addWidget(part);
  }
  if (spin) {
    if (first) spin->MatchHeight(first);
    row->addWidget(spin);
  }
  holder->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SetCaption(QWidget* control, const std::string& text) {
  QString caption = QString::fromStdString(text);
  if (auto* b = qobject_cast<QAbstractButton*>(control)) {
    b->setText(caption);
  } else if (auto* l = qobject_cast<QLabel*>(control)) {
    // A label marks its access key only for the box it names.
    if (!l->buddy()) caption.replace(QRegularExpression("&(?!&)"), QString()).replace("&&", "&");
    l->setText(caption);
  } else if (auto* f = qobject_cast<QGroupBox*>(control)) {
    f->setTitle(caption);
  }
}

std::optional<std::int16_t> BoxNumber(const std::string& text) {
  const double r = automation::RoundHalfEven(automation::LeadingNumber(text));
  if (!(r >= -32768 && r <= 32767)) return std::nullopt;
  return static_cast<std::int16_t>(r);
}

std::string Format00(int value) {
  std::string s = std::to_string(value < 0 ? -value : value);
  if (s.size() < 2) s = "0" + s;
  return value < 0 ? "-" + s : s;
}

double DateOf(const QDateEdit& box) {
  const QDate d = box.date();
  return engine::makeSerial(d.year(), d.month(), d.day());
}

namespace {
QDate QDateOf(double serial) {
  const auto c = engine::toCivil(serial);
  return QDate(c.year, c.month, c.day);
}
}  // namespace

void SetDate(QDateEdit& box, double serial) {
  const QDate d = QDateOf(serial);
  if (d < box.minimumDate()) box.setMinimumDate(d);
  box.setDate(d);
}

void SetMinimumDate(QDateEdit& box, double serial) { box.setMinimumDate(QDateOf(serial)); }

void SetPickableFrom(QDateEdit& box, double serial) {
  QCalendarWidget* calendar = box.calendarWidget();
  if (!calendar) return;
  // The calendar would hand a date it moves to the box at once: the box keeps its date until a pick.
  const QSignalBlocker quiet(calendar);
  calendar->setMinimumDate(QDateOf(serial));
}

namespace {

// The one check of what enters a number box, whichever way it comes (typed, pasted by key, by the context
// menu or the middle button, dropped): Qt hands every change to the box's validator, after the change and
// before it is kept. A number copied from elsewhere often brings a blank or a line end: they are dropped.
// A number too long for the box is refused whole (a number cut to fit would be another number), which is
// why the box's own length limit, which would cut it before this check sees it, is the validator's.
class NumberText : public QValidator {
 public:
  NumberText(const NumberKeys& keys, int maxLength, QObject* parent)
      : QValidator(parent), keys_(keys), maxLength_(maxLength) {}
  State validate(QString& input, int& cursor) const override {
    for (qsizetype i = input.size(); i-- > 0;)
      if (input.at(i).isSpace()) {
        input.remove(i, 1);
        if (cursor > i) --cursor;
      }
    return keys_.IsNumberText(input) && input.size() <= maxLength_ ? Acceptable : Invalid;
  }

 private:
  const NumberKeys& keys_;
  int maxLength_;
};

}  // namespace

NumberKeys::NumberKeys(QObject* parent, bool point) : QObject(parent), point_(point) {
  auto* box = qobject_cast<QLineEdit*>(parent);
  if (!box) return;
  box->setValidator(new NumberText(*this, box->maxLength(), this));
  box->setMaxLength(kNoLengthLimit);
  QObject::connect(box, &QLineEdit::inputRejected, this, [] { dialogs::Beep(); });
  box->installEventFilter(this);
}

bool NumberKeys::IsNumberText(const QString& text) const {
  for (const QChar c : text)
    if (!(c >= QLatin1Char('0') && c <= QLatin1Char('9')) && !(point_ && c == QLatin1Char('.'))) return false;
  return true;
}

bool NumberKeys::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  switch (key->key()) {
    case Qt::Key_Tab: case Qt::Key_Backtab: case Qt::Key_Return: case Qt::Key_Enter: case Qt::Key_Escape:
    case Qt::Key_Backspace: case Qt::Key_Delete:
      return false;
    default: break;
  }
  // The editing shortcuts (a paste among them) type nothing into the box; the box does what they ask.
  if (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier) || key->matches(QKeySequence::Paste)) return false;
  const QString text = key->text();
  if (text.isEmpty() || !text.at(0).isPrint()) return false;  // arrows, Home ...: not typed characters
  if (IsNumberText(text)) return false;
  dialogs::Beep();
  return true;
}

}  // namespace taskhost::ui
