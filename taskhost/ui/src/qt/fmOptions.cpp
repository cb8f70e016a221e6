/*
 * Builds and runs the options dialog: seven tab pages whose controls are filled from the single
 * clsOptions object and written back to it only when OK is pressed. Open fills the controls
 * through Load and then runs the dialog; Cancel leaves without touching the options. In between,
 * the controls' signals drive the rules: a text change is checked at once against the box's range
 * and the last accepted text is put back if it fails, and leaving a box completes and reformats
 * it. An option button that makes a count meaningless parks its box, which then refuses changes.
 * The flag loading_ holds back beeps and focus moves during the fill, and savedText_ must receive
 * its texts before a box is parked.
 */
#include "ui/fmOptions.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "dialogs/dialogs.h"
#include "engine/Clock.h"
#include "engine/DaySerial.h"
#include "foundation/Env.h"
#include "foundation/Global.h"
#include "foundation/Options.h"
#include "ui/Controls.h"
#include "ui/Help.h"

namespace taskhost::ui {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string Msg(std::int32_t n) { return clsEnv::Instance().GetMessage(n); }

// Both bounds are inclusive. The entry's position in kRanges is the index of the txt box it
// belongs to, so boxes 6 and 7, which hold free text, have none and must not be looked up.
struct Range {
  int low, high;
  const char* empty;  // what an empty box becomes when it loses the focus
};
// In the order of txt: hours to start within, polling frequency, the purge counts for completed
// and cancelled jobs, then the hour and the minute of the default run time. The index tests up to
// 5 elsewhere rely on this length.
constexpr Range kRanges[6] = {{1, 24, "8"}, {1, 360, "5"}, {1, 256, "30"}, {1, 256, "30"}, {0, 23, "02"}, {0, 59, "00"}};

// Text that gives no number counts as out of range, so a caller needs no separate test for it. For
// box 4 "23" passes and "24" does not.
bool OutOfRange(int index, const std::string& text) {
  const auto v = BoxNumber(text);
  return !v || *v < kRanges[index].low || *v > kRanges[index].high;
}

// Message 837 takes a single argument, so time and date are joined into one text here, with a
// blank in front and two between them.
std::string IgnoredText(double since) {
  return Global::FormatMessage(837, {automation::Variant(" " + engine::formatShortTime(since) + "  " +
                                                         engine::formatLongDate(since))});
}

}  // namespace

fmOptions::fmOptions(QWidget* parent) : QDialog(parent) {
  setObjectName("fmOptions");
  Build();
}

// Widgets get their object names here and their captions in Load. The signals are connected as
// each control is created, so the setChecked calls below already run the handlers; a control that
// a handler touches has to exist before the button that triggers it is checked.
void fmOptions::Build() {
  auto* layout = new QVBoxLayout(this);
  tabOpt = new QTabWidget(this);
  tabOpt->setObjectName("tabOpt");
  layout->addWidget(tabOpt, 1);
  for (int i = 0; i < 7; ++i) {
    picCntnr[i] = new QWidget;
    picCntnr[i]->setObjectName(QString("picCntnr(%1)").arg(i));
    new QVBoxLayout(picCntnr[i]);
    tabOpt->addTab(picCntnr[i], QString());
    // One page is enabled at a time: page 0 at the start, afterwards the one TabClick switches to.
    if (i > 0) picCntnr[i]->setEnabled(false);
  }
  // The cast relies on the loop above, which gives each page a QVBoxLayout.
  auto page = [this](int i) { return static_cast<QVBoxLayout*>(picCntnr[i]->layout()); };
  auto box = [this](int i, int maxLength, QWidget* parent) {
    txt[i] = new QLineEdit(parent);
    txt[i]->setObjectName(QString("txt(%1)").arg(i));
    txt[i]->setMaxLength(maxLength);
    txt[i]->installEventFilter(this);
    // The first six boxes take numbers and are sized to their digits; 6 and 7 hold the user's
    // e-mail and description and are left as plain text boxes.
    if (i <= 5) {
      new NumberKeys(txt[i], false);
      FitNumberBox(txt[i], maxLength);
    }
    // textChanged also fires for text set by the program, so what Load and Spin put into a box
    // goes through the same check as typing.
    QObject::connect(txt[i], &QLineEdit::textChanged, this, [this, i](const QString&) { TxtChange(i); });
    return txt[i];
  };
  auto check = [this](int i, QWidget* parent) {
    chk[i] = new QCheckBox(parent);
    chk[i]->setObjectName(QString("chk(%1)").arg(i));
    QObject::connect(chk[i], &QCheckBox::toggled, this, [this, i](bool) { ChkClick(i); });
    return chk[i];
  };
  auto option = [this](int i, QWidget* parent) {
    opt[i] = new QRadioButton(parent);
    opt[i]->setObjectName(QString("opt(%1)").arg(i));
    // A change of choice emits toggled twice, once from the button going off and once from the one
    // going on. Only the latter runs OptClick, so each choice is handled once.
    QObject::connect(opt[i], &QRadioButton::toggled, this, [this, i](bool on) {
      if (on) OptClick(i);
    });
    return opt[i];
  };
  auto frame = [this](int i, QWidget* parent) {
    frm[i] = new QGroupBox(parent);
    frm[i]->setObjectName(QString("frm(%1)").arg(i));
    return frm[i];
  };
  auto label = [this](int i, QWidget* parent) {
    lbl[i] = new QLabel(parent);
    lbl[i]->setObjectName(QString("lbl(%1)").arg(i));
    return lbl[i];
  };
  // Tab 0: warnings.
  {
    auto* f = frame(0, picCntnr[0]);
    auto* v = new QVBoxLayout(f);
    v->addWidget(check(0, f));
    v->addWidget(check(1, f));
    chk[1]->setChecked(true);
    page(0)->addWidget(f);
  }
  // Tab 1: a new task's place and time.
  {
    auto* f1 = frame(1, picCntnr[1]);
    auto* v1 = new QVBoxLayout(f1);
    v1->addWidget(option(5, f1));
    v1->addWidget(option(6, f1));
    opt[5]->setChecked(true);
    // Radio buttons exclude each other among the children of one parent. The place options 5 and 6
    // and the time options 2 and 7 therefore need frames of their own; in one frame, choosing a
    // time would clear the place.
    auto* f6 = frame(6, picCntnr[1]);
    auto* g6 = new QGridLayout(f6);
    g6->addWidget(option(2, f6), 0, 0);
    g6->addWidget(option(7, f6), 1, 0);
    auto* pic6 = new QWidget(f6);
    box(4, 2, pic6);
    // Kept in lbl under 100, clear of lbl[0], which is the label on the mode tab.
    lbl[100] = new QLabel(":", pic6);  // the time separator between the boxes
    lbl[100]->setObjectName("Label1(0)");
    box(5, 2, pic6);
    spinBtn2 = new SpinButton(pic6);
    spinBtn2->setObjectName("spinBtn(2)");
    spinBtn2->Up = [this] { Spin(+1); };
    spinBtn2->Down = [this] { Spin(-1); };
    LayNumberField(pic6, {txt[4], lbl[100], txt[5]}, spinBtn2, 2);
    g6->addWidget(pic6, 1, 1, Qt::AlignLeft);
    g6->setColumnStretch(1, 1);
    // Checked last because it runs OptClick(7), which enables both time boxes and the spin button
    // and so needs them created.
    opt[7]->setChecked(true);
    page(1)->addWidget(f1);
    page(1)->addWidget(f6);
  }
  // Tab 2: notification.
  {
    auto* f = frame(2, picCntnr[2]);
    auto* g = new QGridLayout(f);
    g->addWidget(label(101, f), 0, 0);
    g->addWidget(box(1, 3, f), 0, 1, Qt::AlignLeft);
    g->addWidget(label(102, f), 0, 2);
    g->setColumnStretch(3, 1);
    g->addWidget(label(103, f), 1, 0);
    g->addWidget(check(3, f), 2, 0, 1, 3);
    g->addWidget(check(2, f), 3, 0, 1, 3);
    chk[2]->setChecked(true);
    page(2)->addWidget(f);
  }
  // Tab 3: start.
  {
    auto* f = frame(3, picCntnr[3]);
    auto* h = new QHBoxLayout(f);
    h->addWidget(box(0, 2, f));
    h->addWidget(label(104, f), 1);
    page(3)->addWidget(f);
  }
  // Tab 4: purge.
  {
    auto* f4 = frame(4, picCntnr[4]);
    auto* g4 = new QGridLayout(f4);
    g4->addWidget(option(0, f4), 0, 0);
    g4->addWidget(option(1, f4), 1, 0);
    g4->addWidget(box(2, 3, f4), 1, 1, Qt::AlignLeft);
    g4->addWidget(label(105, f4), 1, 2);
    g4->setColumnStretch(3, 1);
    opt[1]->setChecked(true);
    auto* f5 = frame(5, picCntnr[4]);
    auto* g5 = new QGridLayout(f5);
    g5->addWidget(option(3, f5), 0, 0);
    g5->addWidget(option(4, f5), 1, 0);
    g5->addWidget(box(3, 3, f5), 1, 1, Qt::AlignLeft);
    g5->addWidget(label(106, f5), 1, 2);
    g5->setColumnStretch(3, 1);
    opt[4]->setChecked(true);
    f5->setVisible(false);
    f5->setEnabled(false);
    page(4)->addWidget(f4);
    page(4)->addWidget(f5);
  }
  // Tab 5: mode.
  {
    auto* f7 = frame(7, picCntnr[5]);
    auto* v7 = new QVBoxLayout(f7);
    v7->addWidget(check(5, f7));
    v7->addWidget(label(0, f7));
    auto* f9 = frame(9, picCntnr[5]);
    auto* v9 = new QVBoxLayout(f9);
    v9->addWidget(check(4, f9));
    // Stays hidden until TabClick first opens tab 5, which enables and shows it.
    f9->setVisible(false);
    page(5)->addWidget(f7);
    page(5)->addWidget(f9);
  }
  // Tab 6: the user.
  {
    auto* f = frame(8, picCntnr[6]);
    auto* g = new QGridLayout(f);
    g->addWidget(label(107, f), 0, 0);
    g->addWidget(box(6, 75, f), 0, 1);
    g->addWidget(label(108, f), 1, 0);
    g->addWidget(box(7, 75, f), 1, 1);
    page(6)->addWidget(f);
  }
  for (int i = 0; i < 7; ++i) page(i)->addStretch(1);
  layout->addLayout(CommandRow(this, cmd, 3));
  cmd[0]->setDefault(true);
  QObject::connect(cmd[0], &QPushButton::clicked, this, [this] {
    SaveSettings();
    accept();
  });
  QObject::connect(cmd[1], &QPushButton::clicked, this, [this] { reject(); });
  // Connected after the pages are added, since adding the first one already makes it current. The
  // index being left is saved before currentTab_ moves on, because the signal only tells the new
  // one.
  QObject::connect(tabOpt, &QTabWidget::currentChanged, this, [this](int) {
    const int previous = currentTab_;
    currentTab_ = tabOpt->currentIndex();
    TabClick(previous);
  });
  resize(600, 300);
}

std::string fmOptions::Text(int index) const { return txt.at(index)->text().toStdString(); }
void fmOptions::SetText(int index, const std::string& text) { txt.at(index)->setText(Q(text)); }

// A count box is parked while the option that needs no count is chosen: box 2 under option 0, box
// 3 under option 3. TxtChange then undoes a change to it, and TxtLostFocus leaves it alone.
bool fmOptions::Parked(int index) const {
  return (index == 2 && opt.at(0)->isChecked()) || (index == 3 && opt.at(3)->isChecked());
}

void fmOptions::Load() {
  loading_ = true;
  setWindowTitle(Q(Msg(801)));
  lbl[100]->setText(Q(clsEnv::TimeSeparator()));
  const int tabs[7] = {802, 806, 813, 820, 823, 832, 838};
  for (int i = 0; i < 7; ++i) tabOpt->setTabText(i, Q(Msg(tabs[i])));
  struct Caption {
    QWidget* w;
    int n, help;
  };
  // A help number of 0 means that the control gets no help id of its own.
  const Caption captions[] = {
      {frm[0], 803, 6002}, {chk[0], 804, 6000}, {chk[1], 805, 6001}, {frm[1], 807, 6010},  {opt[5], 808, 6006},
      {opt[6], 809, 6008}, {frm[6], 810, 6009}, {opt[2], 811, 6005}, {opt[7], 812, 6004},  {frm[2], 814, 0},
      {lbl[101], 815, 0},  {lbl[102], 816, 0},  {lbl[103], 817, 0},  {chk[3], 818, 6011},  {chk[2], 819, 6011},
      {frm[3], 821, 0},    {lbl[104], 822, 0},  {frm[4], 824, 6021}, {opt[0], 825, 6020},  {opt[1], 826, 6019},
      {lbl[105], 827, 0},  {frm[5], 828, 0},    {opt[3], 829, 0},    {opt[4], 830, 0},     {lbl[106], 831, 0},
      {chk[5], 833, 6025}, {cmd[0], 834, 5001}, {cmd[1], 835, 5002}, {cmd[2], 836, 0},     {chk[4], 842, 6033},
      {frm[8], 839, 6030}, {lbl[107], 840, 6028}, {lbl[108], 841, 6027},
  };
  for (const Caption& c : captions) {
    SetCaption(c.w, Msg(c.n));
    if (c.help) SetHelpId(c.w, c.help);
  }
  for (auto [i, help] : {std::pair{4, 6004}, {5, 6004}, {1, 6012}, {0, 6015}, {2, 6031}, {6, 6028}, {7, 6027}})
    SetHelpId(txt[i], help);

  clsOptions& o = clsOptions::Instance();
  chk[0]->setChecked(o.WarnPriorToDelete() != 0);
  chk[1]->setChecked(o.WarnPriorToExit() != 0);
  // Only a stored 6 selects option 6; whatever else is stored shows as option 5, and SaveSettings
  // then writes 5.
  opt[o.ExecuteOn() == 6 ? 6 : 5]->setChecked(true);
  SetText(4, Format00(o.RunAtHour()));
  SetText(5, Format00(o.RunAtMin()));
  opt[o.ExecuteAt() == 2 ? 2 : 7]->setChecked(true);
  // Called directly because Build has already checked option 7, and checking a checked button
  // emits no signal; the time fields would otherwise not be set to match.
  OptClick(o.ExecuteAt() == 2 ? 2 : 7);
  chk[3]->setChecked(o.NotifyWithIcon() != 0);
  chk[2]->setChecked(o.NotifyWithSound() != 0);
  SetText(1, std::to_string(o.PollingFrequency()));
  SetText(0, std::to_string(o.StartWithin()));
  // The cancelled-jobs frame is never shown, so it shows what is stored whatever the option: OK writes
  // back the stored count instead of an empty box's refused 0.
  SetText(3, std::to_string(o.PurgeCancelledAfter()));
  // Follows the text of box 3 on purpose: once option 3 is checked the box is parked, and a new
  // count would be replaced by the old one.
  opt[o.PurgeCancelled() ? 4 : 3]->setChecked(true);
  if (o.PurgeCompleted()) {
    opt[1]->setChecked(true);
    SetText(2, std::to_string(o.PurgeCompletedAfter()));
  } else {
    opt[1]->setChecked(true);  // so that the count is taken as the last accepted text
    SetText(2, std::to_string(o.PurgeCompletedAfter()));
    txt[2]->setEnabled(false);
    // With a stored count of 30, "30" was accepted into savedText_[2] above while option 1 was
    // checked. Checking option 0 now clears the box, and TxtChange, finding it parked, puts "30"
    // back, so OK writes 30 again.
    opt[0]->setChecked(true);
  }
  // With its signal on, checking the box would run ChkClick, which takes the present time and
  // would overwrite the stored moment from which server tasks have been ignored.
  chk[5]->blockSignals(true);
  chk[5]->setChecked(o.IgnoreServerTasks() != 0);
  chk[5]->blockSignals(false);
  if (o.IgnoreServerTasks()) {
    ignoredSince_ = o.IgnoredSince();
    lbl[0]->setText(ignoredSince_ != 0 ? Q(IgnoredText(ignoredSince_)) : QString());
  } else {
    lbl[0]->clear();
  }
  SetText(6, o.UserEmail());
  SetText(7, o.UserDescription());
  chk[4]->setChecked(o.ApplicationTray() != 0);
  opt[5]->setEnabled(clsEnv::Instance().IsRvwRemoteOnly());
  cmd[2]->setVisible(false);
  cmd[2]->setEnabled(false);
  loading_ = false;
}

int fmOptions::Open() {
  Load();
  return exec();
}

void fmOptions::SaveSettings() {
  // A box the user left empty (OK pressed with Enter while in it) counts as its default, as it would
  // once the focus left it; the options then never see a value they refuse.
  for (int i = 0; i <= 5; ++i)
    if (!Parked(i) && txt[i]->text().isEmpty()) TxtLostFocus(i);
  clsOptions& o = clsOptions::Instance();
  // A text that is no number is written as 0.
  auto value = [this](int i) { return BoxNumber(Text(i)).value_or(0); };
  // Flags are stored as -1 for on and 0 for off.
  o.SetWarnPriorToDelete(chk[0]->isChecked() ? -1 : 0);
  o.SetWarnPriorToExit(chk[1]->isChecked() ? -1 : 0);
  o.SetExecuteOn(opt[5]->isChecked() ? 5 : 6);
  // The hour and minute are written only while option 7 is chosen; under option 2 the stored ones
  // stay as they were, ready for a later change back.
  if (opt[7]->isChecked()) {
    o.SetRunAtHour(value(4));
    o.SetRunAtMin(value(5));
    o.SetExecuteAt(7);
  } else {
    o.SetExecuteAt(2);
  }
  o.SetNotifyWithIcon(chk[3]->isChecked() ? -1 : 0);
  o.SetNotifyWithSound(chk[2]->isChecked() ? -1 : 0);
  o.SetPollingFrequency(value(1));
  o.SetStartWithin(value(0));
  o.SetPurgeCancelled(opt[3]->isChecked() ? 0 : -1);
  o.SetPurgeCancelledAfter(value(3));
  o.SetPurgeCompleted(opt[0]->isChecked() ? 0 : -1);
  o.SetPurgeCompletedAfter(value(2));
  o.SetIgnoreServerTasks(chk[5]->isChecked() ? -1 : 0);
  o.SetIgnoredSince(ignoredSince_);
  o.SetUserEmail(Text(6));
  o.SetUserDescription(Text(7));
  o.SetApplicationTray(chk[4]->isChecked() ? -1 : 0);
  o.Save();
}

// Steps the time box that last had the focus, the hour unless it was the minute. The value wraps
// within its own box without carrying: 23 plus 1 gives 24, which becomes "00", and minute 0 minus
// 1 becomes 59 with the hour unchanged.
void fmOptions::Spin(int increment) {
  const int target = txtNewTaskAtFocus == 5 ? 5 : 4;
  const int high = target == 5 ? 59 : 23;
  int v = BoxNumber(Text(target)).value_or(0) + increment;
  if (v > high) v = 0;
  if (v < 0) v = high;
  SetText(target, Format00(v));
  dialogs::PumpMessages();
}

// Putting a text back fires this handler again; the second call finds the accepted text and ends.
// Parking is tested first, so that even a number within the range cannot change a parked box.
void fmOptions::TxtChange(int index) {
  if (Parked(index) && Text(index) != savedText_[index]) {
    SetText(index, savedText_[index]);
    return;
  }
  if (index <= 5 && OutOfRange(index, Text(index))) {
    // During the load a refused text stays without a beep as long as the box has no accepted text
    // to return to.
    if (!loading_ || !savedText_[index].empty()) {
      dialogs::Beep();
      SetText(index, savedText_[index]);
    }
    return;
  }
  savedText_[index] = Text(index);
}

// An empty number box first takes its default, then the range is checked; a value that still fails
// is replaced and the focus returns to the box. Accepted numbers are rewritten in one form, so
// hour "7" becomes "07" while a count loses leading zeros.
void fmOptions::TxtLostFocus(int index) {
  if (Parked(index)) return;
  if (index <= 5) {
    if (Text(index).empty()) SetText(index, kRanges[index].empty);
    if (OutOfRange(index, Text(index))) {
      dialogs::Beep();
      SetText(index, savedText_[index]);
      txt[index]->setFocus();
      txt[index]->selectAll();
      return;
    }
    const int v = BoxNumber(Text(index)).value_or(0);
    SetText(index, index <= 3 ? std::to_string(v) : Format00(v));
  }
  savedText_[index] = Text(index);
}

void fmOptions::OptClick(int index) {
  switch (index) {
    case 0:
    case 3: {
      const int box = index == 0 ? 2 : 3;
      txt[box]->setText(QString());  // the change rule puts the last accepted count back at once
      txt[box]->setEnabled(false);
      break;
    }
    case 1:
    case 4: {
      const int box = index == 1 ? 2 : 3;
      txt[box]->setEnabled(true);
      txt[box]->selectAll();
      // Only a choice by the user moves the focus to the box; the fill must not.
      if (!loading_) txt[box]->setFocus();
      break;
    }
    case 2:
      for (QWidget* w : std::initializer_list<QWidget*>{spinBtn2, txt[4], txt[5]}) w->setEnabled(false);
      break;
    case 7:
      for (QWidget* w : std::initializer_list<QWidget*>{spinBtn2, txt[4], txt[5]}) w->setEnabled(true);
      if (!loading_) txt[4]->setFocus();
      break;
    default: break;
  }
}

// Only box 5 has an effect at once. The moment is taken when the box is checked, not when OK is
// pressed, and clearing and checking it again replaces the earlier moment by the present one.
void fmOptions::ChkClick(int index) {
  if (index != 5) return;
  if (chk[5]->isChecked()) {
    ignoredSince_ = engine::Clock::now();
    lbl[0]->setText(Q(IgnoredText(ignoredSince_)));
  } else {
    ignoredSince_ = 0;
    lbl[0]->clear();
  }
}

void fmOptions::TabClick(int previous) {
  if (previous >= 0 && previous < 7) picCntnr[previous]->setEnabled(false);
  const int t = tabOpt->currentIndex();
  picCntnr[t]->setEnabled(true);
  if (t == 5) {
    frm[9]->setEnabled(true);
    frm[9]->setVisible(true);
  }
}

bool fmOptions::eventFilter(QObject* watched, QEvent* event) {
  for (auto& [i, t] : txt) {
    if (t != watched) continue;
    if (event->type() == QEvent::FocusIn) {
      t->selectAll();
      // Remembered because a click on the arrows may take the focus from the box; Spin reads it to
      // know which one to step.
      if (i == 4 || i == 5) txtNewTaskAtFocus = static_cast<std::int16_t>(i);
    } else if (event->type() == QEvent::FocusOut) {
      TxtLostFocus(i);
    }
    break;
  }
  // The event is passed on, so the box still handles its own focus change.
  return QDialog::eventFilter(watched, event);
}

}  // namespace taskhost::ui
