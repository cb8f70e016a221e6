// The task editor's widgets and its procedures: building the five tabs, the transfer between the dialog
// and the task, the checks before storing, the timetable and its preview, the opening for each purpose,
// the buttons and the interplay of the controls.
#include "ui/fmTask.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QKeyEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedLayout>
#include <QTabWidget>
#include <QVBoxLayout>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <algorithm>

#include "automation/error.h"
#include "dialogs/dialogs.h"
#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/Errors.h"
#include "engine/Services.h"
#include "engine/clsSchedule.h"
#include "engine/clsSchedules.h"
#include "foundation/Env.h"
#include "foundation/Global.h"
#include "foundation/Options.h"
#include "foundation/modMain.h"
#include "requestserver/ServerDatabase.h"
#include "ui/Controls.h"
#include "ui/Help.h"
#include "ui/TaskList.h"

namespace taskhost::ui {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
// Errors of the task carry this base plus their own number, so each comparison below adds it.
constexpr std::int32_t kBase = automation::kObjectErrorBase;

// The errors that Store turns into a plain false. Of these, 2647 stands for a property that does
// not apply to the kind of task, and the two others for a refused value that may be told to the
// user.
bool Passable(std::int32_t number) {
  return number == kBase + 2646 || number == kBase + 2647 || number == kBase + 2651;
}

// The hour and minute of a day serial, as the boxes show them.
std::string HourText(double serial) { return Format00(engine::toCivil(serial).hour); }
std::string MinuteText(double serial) { return Format00(engine::toCivil(serial).minute); }
// The fraction of a day, to be added to a whole day serial. 6:30 gives (21600 + 1800) / 86400,
// about 0.2708.
double TimeOfDay(int h, int m) { return (h * 3600.0 + m * 60.0) / 86400.0; }

// The number boxes: range, and whether a box keeps its last accepted text.
struct NumberRange {
  int index, low, high;
};
// The index is the key in txt. 5, 8, 0 and 9 are the counts of the four frequency panels, 22 and
// 23 the run-once hour and minute, 25 and 26 the recurring ones, 24 the day of the month and 27
// the number of copies. A box that is not listed takes free text.
constexpr NumberRange kRanges[] = {{5, 1, 99},  {8, 1, 99},  {0, 1, 99},  {9, 1, 99},  {22, 0, 23},
                                   {25, 0, 23}, {23, 0, 59}, {26, 0, 59}, {24, 1, 31}, {27, 1, 999}};
// Null means that the box is not a number box, which is how IsNumberBox and TxtChange tell the two
// kinds apart. Otherwise the pointer leads into the constant table and stays valid.
const NumberRange* RangeOf(int index) {
  for (const auto& r : kRanges)
    if (r.index == index) return &r;
  return nullptr;
}

// "desc|*.a;*.b|desc2|*.*" as a file dialog's filter list. An entry whose patterns hold
// kExecutablePattern lists every file the user may run, whatever its name ("desc (*)").
struct DialogFilters {
  QStringList names;
  QStringList executables;
};
DialogFilters ToDialogFilters(const std::string& filter) {
  QStringList parts = Q(filter).split('|');
  DialogFilters out;
  // The parts are read in pairs, and a last part without a partner is dropped. "A|*.a|" splits
  // into three parts, of which the empty third is ignored, so a filter may end with a bar as the
  // one built in Browse does.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    const bool executables = patterns.split(';').contains(QString(fmTask::kExecutablePattern));
    patterns.replace(';', ' ');
    // In a Qt name filter "*.*" asks for a point in the name, which would hide files without an
    // extension.
    if (patterns == "*.*" || executables) patterns = "*";
    out.names << parts[i] + " (" + patterns + ")";
    // Kept as the finished text with its brackets, because the dialog reports the chosen filter by
    // that text and it is compared as it stands.
    if (executables) out.executables << out.names.back();
  }
  return out;
}

}  // namespace

// Compares the error's own number, without the base, with the first number written in its source
// text, and passes the error over when the two differ by exactly 42. A source that names 2600 fits
// the error base + 2642, for example. A source without a digit never matches.
bool PassedOverByOptions(const automation::AutomationError& error) {
  const std::string& source = error.source();
  const auto digit = std::find_if(source.begin(), source.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (digit == source.end()) return false;
  std::int64_t named = 0;
  // Stops adding digits once the number has reached two to the 40th, so a long run of digits
  // cannot overflow the 64-bit value.
  for (auto c = digit; c != source.end() && *c >= '0' && *c <= '9' && named < (std::int64_t{1} << 40); ++c)
    named = named * 10 + (*c - '0');
  // Only a minus sign directly before the first digit counts. With "-5" in the source, an own
  // number of 37 gives 37 + 5 = 42 and matches.
  if (digit != source.begin() && *(digit - 1) == '-') named = -named;
  const std::int64_t own = static_cast<std::int64_t>(error.number()) - kBase;
  return own - named == 42;
}

// A checked check box gives 1 and a checked radio button -1. The comparisons with 1 in
// CopyToCurrSchedule hold for check boxes only.
std::int16_t fmTask::Value(const QCheckBox* box) { return box->isChecked() ? 1 : 0; }
std::int16_t fmTask::Value(const QRadioButton* button) { return button->isChecked() ? -1 : 0; }

fmTask::fmTask(engine::Engine& engine, QWidget* mainWindow)
    : QDialog(mainWindow), engine_(engine), mainWindow_(mainWindow) {
  setObjectName("fmTask");
  // Held as a function object so that the way of asking for a file can be exchanged. An empty
  // result means the user cancelled, and Browse then leaves its box alone.
  FileDialog = [this](bool save, const std::string& filter, const std::string& start) -> std::optional<std::string> {
    const DialogFilters filters = ToDialogFilters(filter);
    QFileDialog dialog(this, QString(), Q(start));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilters(filters.names);
    if (!filters.executables.isEmpty()) {
      // Programs on this system carry no extension: while their entry is chosen the dialog lists the
      // files the user may run (a listing the desktop's own dialog does not offer).
      dialog.setOption(QFileDialog::DontUseNativeDialog);
      const auto list = [&dialog, &filters](const QString& chosen) {
        // Folders stay listed in both cases, since the user could not walk to a program otherwise.
        dialog.setFilter(filters.executables.contains(chosen)
                             ? QDir::AllDirs | QDir::Files | QDir::Executable | QDir::NoDotAndDotDot
                             : QDir::AllEntries | QDir::NoDotAndDotDot);
      };
      QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, list);
      // The signal comes only when the filter changes, so the one chosen at the start is applied
      // by hand.
      list(dialog.selectedNameFilter());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first().toStdString();
  };
  // All widgets are built and given their starting states before Connect attaches the handlers, so
  // no handler runs while some of the controls are still missing.
  Build();
  Connect();
}

// nowShowing_ is set by Load, so a dialog that was built but never loaded does not clear the flags
// of another editor.
fmTask::~fmTask() {
  // The form object ends: the next request may open an editor again.
  if (nowShowing_) TaskEditorShowing = TaskDetailsShowing = false;
}

std::string fmTask::Msg(std::int32_t n) const { return clsEnv::Instance().GetMessage(n); }
std::string fmTask::Text(int index) const { return txt.at(index)->text().toStdString(); }
void fmTask::SetText(int index, const std::string& text) { txt.at(index)->setText(Q(text)); }
void fmTask::Select99(int index) { txt.at(index)->selectAll(); }
bool fmTask::IsNumberBox(int index) const { return RangeOf(index) != nullptr; }

// Runs one assignment to the task and tells whether it was taken. Errors outside Passable go on to
// the caller. CopyToCurrSchedule asks for recording, and Ok then reads refused_ to decide whether
// anything may be stored.
bool fmTask::Store(const std::function<void()>& assignment, bool record) {
  try {
    assignment();
    return true;
  } catch (const automation::AutomationError& e) {
    if (!Passable(e.number())) throw;
    // A value the task does not take is told before anything is stored, never dropped unseen; one
    // that does not apply to this kind of task has nothing to tell.
    if (record && e.number() != kBase + 2647) refused_.push_back(e.description());
    return false;
  }
}

// ---------------------------------------------------------------------------------------------------
// Building the dialog.

void fmTask::Build() {
  auto* layout = new QVBoxLayout(this);
  ssTab = new QTabWidget(this);
  ssTab->setObjectName("ssTab");
  layout->addWidget(ssTab, 1);
  for (int i = 0; i < 5; ++i) {
    picCntnr[i] = new QWidget;
    picCntnr[i]->setObjectName(QString("picCntnr(%1)").arg(i));
    ssTab->addTab(picCntnr[i], QString());
    // As in the options dialog, only the current page is enabled; TabClick moves the enabling
    // along.
    if (i > 0) picCntnr[i]->setEnabled(false);
  }
  BuildIdentification(picCntnr[0]);
  BuildTimetable(picCntnr[1]);
  BuildResults(picCntnr[2]);
  BuildSecurity(picCntnr[3]);
  BuildPublish(picCntnr[4]);
  layout->addLayout(CommandRow(this, cmd, 3));
  // OK waits for a file name: TxtChange enables it once box 20 has text, and Load does so for a
  // task that comes with its name.
  cmd[0]->setEnabled(false);
  // In a dialog a push button is an automatic default and would answer Enter. With that off, Enter
  // reaches OK only after TxtChange has made it the default.
  cmd[0]->setAutoDefault(false);
  cmd[1]->setAutoDefault(false);
  // Named controls: their object names are their array names with the index, as tests and help find them.
  auto name = [](auto& array, const char* prefix) {
    for (auto& [i, w] : array) w->setObjectName(QString("%1(%2)").arg(prefix).arg(i));
  };
  // Runs after the five page builders because it walks the filled maps; a control added to a map
  // later would stay unnamed.
  name(frm, "frm"), name(txt, "txt"), name(lbl, "lbl"), name(chk, "chk"), name(Check2, "Check2");
  name(opt, "opt"), name(cmb, "cmb"), name(spinBtn, "spinBtn"), name(ssDteCmb, "ssDteCmb"), name(pic, "pic");
  name(Option1, "Option1"), name(Label1, "Label1"), name(Label2, "Label2"), name(Label3, "Label3");
  for (int i = 3; i <= 8; ++i) cmd[i]->setObjectName(QString("cmd(%1)").arg(i));
  resize(560, 430);
}

void fmTask::BuildIdentification(QWidget* page) {
  auto* g = new QGridLayout(page);
  lbl[11] = new QLabel(page);
  txt[20] = new QLineEdit(page);
  cmd[3] = new QPushButton(page);
  lbl[10] = new QLabel(page);
  txt[21] = new QLineEdit(page);
  txt[21]->setMaxLength(64);
  g->addWidget(lbl[11], 0, 0);
  g->addWidget(txt[20], 0, 1);
  g->addWidget(cmd[3], 0, 2);
  g->addWidget(lbl[10], 1, 0);
  g->addWidget(txt[21], 1, 1, 1, 2);
  // A label's access key moves the focus to its buddy, since a label cannot take the focus itself.
  lbl[11]->setBuddy(txt[20]);
  lbl[10]->setBuddy(txt[21]);

  frm[7] = new QGroupBox(page);
  auto* f7 = new QVBoxLayout(frm[7]);
  opt[5] = new QRadioButton(frm[7]);
  cmd[8] = new QPushButton(frm[7]);
  opt[6] = new QRadioButton(frm[7]);
  chkMultipleSet = new QCheckBox(frm[7]);
  chkMultipleSet->setObjectName("chkMultipleSet");
  opt[10] = new QRadioButton(frm[7]);
  opt[11] = new QRadioButton(frm[7]);
  f7->addWidget(opt[5]);
  f7->addWidget(cmd[8]);
  f7->addWidget(opt[6]);
  auto* indent = new QHBoxLayout;
  indent->addSpacing(20);
  indent->addWidget(chkMultipleSet);
  f7->addLayout(indent);
  f7->addWidget(opt[10]);
  f7->addWidget(opt[11]);
  opt[5]->setChecked(true);
  cmd[8]->setVisible(false), cmd[8]->setEnabled(false);
  // Load or TxtChange enables it once the file turns out to be of type 2 and server tasks are not
  // ignored.
  opt[6]->setEnabled(false);
  chkMultipleSet->setVisible(false), chkMultipleSet->setEnabled(false);
  for (int i : {10, 11}) opt[i]->setVisible(false), opt[i]->setEnabled(false);
  g->addWidget(frm[7], 2, 0, 1, 3);

  frmSchdl = new QGroupBox(page);
  // A frame of its own keeps options 7 and 8 apart from the place options, because radio buttons
  // exclude each other within one parent. Load shows it when the task's name comes from one of the
  // two sources where the user still picks the kind of timetable.
  frmSchdl->setObjectName("frmSchdl");
  auto* fs = new QHBoxLayout(frmSchdl);
  opt[7] = new QRadioButton(frmSchdl);
  opt[8] = new QRadioButton(frmSchdl);
  fs->addWidget(opt[7]);
  fs->addWidget(opt[8]);
  opt[7]->setChecked(true);
  frmSchdl->setVisible(false);
  g->addWidget(frmSchdl, 3, 0, 1, 3);
  g->setRowStretch(4, 1);
}

void fmTask::BuildTimetable(QWidget* page) {
  // Labels stand right before the boxes they name and the number fields keep their size, with their
  // arrows beside them; what room the page has left goes to the right and to the bottom, so the panels
  // read the same at any size of the dialog.
  auto* stack = new QStackedLayout(page);
  // In this mode the layout leaves both panels visible at the same place, so OptClick has to show
  // one and hide the other itself.
  stack->setStackingMode(QStackedLayout::StackAll);
  // The run-once panel.
  pic[1] = new QWidget;
  auto* p1 = new QVBoxLayout(pic[1]);
  frm[5] = new QGroupBox(pic[1]);
  auto* f5 = new QHBoxLayout(frm[5]);
  Option1[0] = new QRadioButton(frm[5]);
  Option1[0]->setChecked(true);
  Option1[0]->setVisible(false), Option1[0]->setEnabled(false);
  lbl[3] = new QLabel(frm[5]);
  pic[6] = new QWidget(frm[5]);
  txt[22] = new QLineEdit("00", pic[6]);
  Label1[1] = new QLabel(":", pic[6]);
  txt[23] = new QLineEdit("00", pic[6]);
  spinBtn[2] = new SpinButton(pic[6]);
  LayNumberField(pic[6], {txt[22], Label1[1], txt[23]}, spinBtn[2], 2);
  lbl[13] = new QLabel(frm[5]);
  ssDteCmb[4] = new QDateEdit(frm[5]);
  Option1[1] = new QRadioButton(frm[5]);
  Option1[1]->setVisible(false), Option1[1]->setEnabled(false);
  txt[13] = new QLineEdit(frm[5]);
  txt[13]->setMaxLength(31);
  txt[13]->setVisible(false), txt[13]->setEnabled(false);
  f5->addWidget(lbl[3]);
  f5->addWidget(pic[6]);
  f5->addSpacing(16);
  f5->addWidget(lbl[13]);
  f5->addWidget(ssDteCmb[4]);
  f5->addStretch(1);
  p1->addWidget(frm[5]);
  p1->addStretch(1);

  // The recurring panel.
  pic[0] = new QWidget;
  auto* p0 = new QGridLayout(pic[0]);
  frm[3] = new QGroupBox(pic[0]);
  auto* f3 = new QVBoxLayout(frm[3]);
  // The keys are also the values of the task's frequency type, which lets the fill pick the button
  // by opt[RecurFreqTyp()] directly.
  for (int i : {0, 1, 2, 9}) {
    opt[i] = new QRadioButton(frm[3]);
    f3->addWidget(opt[i]);
  }
  f3->addStretch(1);
  opt[0]->setChecked(true);
  p0->addWidget(frm[3], 0, 0, 2, 1);
  // The four frequency panels at one place.
  auto* panels = new QWidget(pic[0]);
  auto* ps = new QStackedLayout(panels);
  ps->setStackingMode(QStackedLayout::StackOne);
  // Keys into frm, txt, spinBtn and pic, and for the last two into Label2: the unit after the
  // number and the word before it.
  struct Panel {
    int frame, box, spin, picture, unit, every;
  };
  // In the order of the options 0, 1, 2 and 9. OptClick repeats the pairing of option and frame,
  // so a change here has to be made there too.
  const Panel kPanels[] = {{6, 5, 5, 8, 3, 4}, {4, 8, 7, 10, 7, 8}, {2, 0, 4, 7, 2, 1}, {9, 9, 6, 9, 5, 6}};
  for (const Panel& p : kPanels) {
    frm[p.frame] = new QGroupBox;
    auto* g = new QGridLayout(frm[p.frame]);
    Label2[p.every] = new QLabel(frm[p.frame]);
    pic[p.picture] = new QWidget(frm[p.frame]);
    txt[p.box] = new QLineEdit("1", pic[p.picture]);
    txt[p.box]->setMaxLength(2);
    spinBtn[p.spin] = new SpinButton(pic[p.picture]);
    LayNumberField(pic[p.picture], {txt[p.box]}, spinBtn[p.spin], 2);
    Label2[p.unit] = new QLabel(frm[p.frame]);
    // "Every [n] unit" reads as one line, whatever the rows below it hold.
    auto* every = new QHBoxLayout;
    every->addWidget(Label2[p.every]);
    every->addWidget(pic[p.picture]);
    every->addWidget(Label2[p.unit]);
    every->addStretch(1);
    g->addLayout(every, 0, 0, 1, 4);
    if (p.frame == 4) {
      for (int d = 1; d <= 7; ++d) {
        chk[d] = new QCheckBox(frm[4]);
        // Days 1 to 4 fill rows 1 to 4 of the first column and days 5 to 7 rows 1 to 3 of the
        // second: day 5 gives row 1 + (5 - 5) = 1, column 1.
        g->addWidget(chk[d], 1 + (d <= 4 ? d - 1 : d - 5), d <= 4 ? 0 : 1);
      }
    }
    if (p.frame == 2) {
      opt[4] = new QRadioButton(frm[2]);
      cmb[7] = new QComboBox(frm[2]);
      cmb[6] = new QComboBox(frm[2]);
      opt[3] = new QRadioButton(frm[2]);
      pic[3] = new QWidget(frm[2]);
      txt[24] = new QLineEdit(pic[3]);
      txt[24]->setMaxLength(2);
      spinBtn[1] = new SpinButton(pic[3]);
      LayNumberField(pic[3], {txt[24]}, spinBtn[1], 2);
      // Matches option 4 being checked below, under which the two lists count and not the day
      // number. OptClick switches the two sides over when the choice changes.
      txt[24]->setEnabled(false);
      opt[4]->setChecked(true);
      g->addWidget(opt[4], 1, 0);
      g->addWidget(cmb[7], 1, 1);
      g->addWidget(cmb[6], 1, 2);
      g->addWidget(opt[3], 2, 0);
      g->addWidget(pic[3], 2, 1, Qt::AlignLeft);
    }
    g->setColumnStretch(3, 1);
    g->setRowStretch(5, 1);
    ps->addWidget(frm[p.frame]);
    // Only the panel of option 0, the one checked above, starts enabled. OptClick assumes the same
    // when it has not yet recorded a shown frame.
    frm[p.frame]->setEnabled(p.frame == 6);
  }
  p0->addWidget(panels, 0, 1);
  frm[10] = new QGroupBox(pic[0]);
  auto* f10 = new QHBoxLayout(frm[10]);
  Label3[1] = new QLabel(frm[10]);
  pic[5] = new QWidget(frm[10]);
  txt[25] = new QLineEdit("00", pic[5]);
  Label1[0] = new QLabel(":", pic[5]);
  txt[26] = new QLineEdit("00", pic[5]);
  spinBtn[0] = new SpinButton(pic[5]);
  LayNumberField(pic[5], {txt[25], Label1[0], txt[26]}, spinBtn[0], 2);
  f10->addWidget(Label3[1]);
  f10->addWidget(pic[5]);
  f10->addStretch(1);
  p0->addWidget(frm[10], 1, 1);
  frm[8] = new QGroupBox(pic[0]);
  auto* f8 = new QGridLayout(frm[8]);
  Label2[0] = new QLabel(frm[8]);
  ssDteCmb[6] = new QDateEdit(frm[8]);
  chk[0] = new QCheckBox(frm[8]);
  ssDteCmb[5] = new QDateEdit(frm[8]);
  // Shown by ChkClick when the end-date box is checked, or by the fill for a task that has an end.
  ssDteCmb[5]->setVisible(false);
  f8->addWidget(Label2[0], 0, 0);
  f8->addWidget(ssDteCmb[6], 0, 1);
  f8->addWidget(chk[0], 1, 0);
  f8->addWidget(ssDteCmb[5], 1, 1);
  f8->setColumnStretch(2, 1);
  p0->addWidget(frm[8], 2, 0, 1, 2);
  Label3[0] = new QLabel(pic[0]);
  // A sample text that stands only until the preview of the next run replaces it.
  lbl[21] = new QLabel(" Mon, Jan 22, 1996", pic[0]);
  auto* next = new QHBoxLayout;
  next->addWidget(Label3[0]);
  next->addWidget(lbl[21], 1);
  p0->addLayout(next, 3, 0, 1, 2);
  p0->setColumnStretch(1, 1);
  p0->setRowStretch(4, 1);
  stack->addWidget(pic[1]);
  stack->addWidget(pic[0]);
  for (auto& [i, d] : ssDteCmb) {
    // Needed before Connect: a date field has a calendar widget to watch only when its popup is
    // switched on.
    d->setCalendarPopup(true);
    d->setDisplayFormat("yyyy-MM-dd");
  }
  for (int i : {22, 23, 25, 26}) txt[i]->setMaxLength(2);
  lbl[3]->setBuddy(txt[22]);
  lbl[13]->setBuddy(ssDteCmb[4]);
  Label2[0]->setBuddy(ssDteCmb[6]);
  Label3[1]->setBuddy(txt[25]);
}

void fmTask::BuildResults(QWidget* page) {
  auto* g = new QGridLayout(page);
  chk[8] = new QCheckBox(page);
  lbl[7] = new QLabel(page);
  cmb[1] = new QComboBox(page);
  cmb[1]->setEditable(true);
  lbl[6] = new QLabel(page);
  pic[2] = new QWidget(page);
  txt[27] = new QLineEdit("1", pic[2]);
  txt[27]->setMaxLength(3);
  spinBtn[3] = new SpinButton(pic[2]);
  LayNumberField(pic[2], {txt[27]}, spinBtn[3], 3);
  g->addWidget(chk[8], 0, 0, 1, 3);
  g->addWidget(lbl[7], 1, 0);
  g->addWidget(cmb[1], 1, 1, 1, 2);
  g->addWidget(lbl[6], 2, 0);
  g->addWidget(pic[2], 2, 1, Qt::AlignLeft);
  chk[10] = new QCheckBox(page);
  lbl[8] = new QLabel(page);
  txt[7] = new QLineEdit(page);
  cmd[5] = new QPushButton(page);
  g->addWidget(chk[10], 3, 0, 1, 3);
  g->addWidget(lbl[8], 4, 0);
  g->addWidget(txt[7], 4, 1);
  g->addWidget(cmd[5], 4, 2);
  chk[9] = new QCheckBox(page);
  lbl[4] = new QLabel(page);
  cmb[0] = new QComboBox(page);
  lbl[5] = new QLabel(page);
  txt[6] = new QLineEdit(page);
  cmd[4] = new QPushButton(page);
  g->addWidget(chk[9], 5, 0, 1, 3);
  g->addWidget(lbl[4], 6, 0);
  g->addWidget(cmb[0], 6, 1, 1, 2);
  g->addWidget(lbl[5], 7, 0);
  g->addWidget(txt[6], 7, 1);
  g->addWidget(cmd[4], 7, 2);
  chk[11] = new QCheckBox(page);
  lbl[12] = new QLabel(page);
  txt[10] = new QLineEdit(page);
  cmd[6] = new QPushButton(page);
  g->addWidget(chk[11], 8, 0, 1, 3);
  g->addWidget(lbl[12], 9, 0);
  g->addWidget(txt[10], 9, 1);
  g->addWidget(cmd[6], 9, 2);
  g->setRowStretch(10, 1);
  // The fields start hidden because their check boxes start unchecked. ChkClick flips the
  // visibility instead of setting it from the box, so the two must agree here or they stay
  // reversed.
  for (QWidget* w : std::initializer_list<QWidget*>{lbl[7], lbl[6], cmb[1], pic[2], lbl[8], txt[7], cmd[5], lbl[4],
                                                   cmb[0], lbl[5], txt[6], cmd[4], lbl[12], txt[10], cmd[6]})
    w->setVisible(false);
}

void fmTask::BuildSecurity(QWidget* page) {
  auto* v = new QVBoxLayout(page);
  frm[1] = new QGroupBox(page);
  frm[0] = new QGroupBox(page);
  // Adds two rows to a frame, a name box and a masked password box, each with its label, and
  // leaves the frame disabled. TabClick enables both frames when tab 3 is opened.
  auto pair = [this](QGroupBox* frame, int l1, int t1, int l2, int t2) {
    auto* g = new QGridLayout(frame);
    lbl[l1] = new QLabel(frame);
    txt[t1] = new QLineEdit(frame);
    lbl[l2] = new QLabel(frame);
    txt[t2] = new QLineEdit(frame);
    txt[t2]->setEchoMode(QLineEdit::Password);
    for (int t : {t1, t2}) txt[t]->setMaxLength(31);
    g->addWidget(lbl[l1], 0, 0);
    g->addWidget(txt[t1], 0, 1);
    g->addWidget(lbl[l2], 1, 0);
    g->addWidget(txt[t2], 1, 1);
    lbl[l1]->setBuddy(txt[t1]);
    lbl[l2]->setBuddy(txt[t2]);
    frame->setEnabled(false);
  };
  // Boxes 1 and 2 hold the catalogue user class and its password, 3 and 4 the database user and
  // password; the transfer methods rely on these keys.
  pair(frm[1], 0, 1, 1, 2);
  pair(frm[0], 9, 3, 2, 4);
  v->addWidget(frm[1]);
  v->addWidget(frm[0]);
  v->addStretch(1);
}

void fmTask::BuildPublish(QWidget* page) {
  auto* v = new QVBoxLayout(page);
  Check2[3] = new QCheckBox(page);
  v->addWidget(Check2[3]);
  Picture1 = new QWidget(page);
  Picture1->setObjectName("Picture1");
  auto* g = new QGridLayout(Picture1);
  lbl[14] = new QLabel(Picture1);
  txt[11] = new QLineEdit(Picture1);
  cmd[7] = new QPushButton(Picture1);
  lbl[15] = new QLabel(Picture1);
  txt[12] = new QLineEdit(Picture1);
  txt[12]->setMaxLength(255);
  Check2[2] = new QCheckBox(Picture1);
  frm[11] = new QGroupBox(Picture1);
  auto* f11 = new QVBoxLayout(frm[11]);
  Check2[0] = new QCheckBox(frm[11]);
  Check2[1] = new QCheckBox(frm[11]);
  f11->addWidget(Check2[0]);
  f11->addWidget(Check2[1]);
  g->addWidget(lbl[14], 0, 0);
  g->addWidget(txt[11], 0, 1);
  g->addWidget(cmd[7], 0, 2);
  g->addWidget(lbl[15], 1, 0);
  g->addWidget(txt[12], 1, 1, 1, 2);
  g->addWidget(Check2[2], 2, 0, 1, 3);
  g->addWidget(frm[11], 3, 0, 1, 3);
  frm[11]->setEnabled(false);
  Check2[0]->setEnabled(false);
  Check2[1]->setEnabled(false);
  // Hidden and disabled while Check2[3] is unchecked. Check2Click reverses the state on each
  // change, so the starting state has to match the box.
  Picture1->setVisible(false);
  Picture1->setEnabled(false);
  v->addWidget(Picture1);
  v->addStretch(1);
}

void fmTask::Connect() {
  for (auto& [i, b] : cmd) QObject::connect(b, &QPushButton::clicked, this, [this, i = i] { CmdClick(i); });
  // The signal gives the new page only, so the one being left is taken from currentTab_ before it
  // is replaced.
  QObject::connect(ssTab, &QTabWidget::currentChanged, this, [this](int t) {
    const int previous = currentTab_;
    currentTab_ = t;
    TabClick(previous);
  });
  for (auto& [i, b] : chk) QObject::connect(b, &QCheckBox::toggled, this, [this, i = i](bool) { ChkClick(i); });
  for (auto& [i, b] : Check2) QObject::connect(b, &QCheckBox::toggled, this, [this, i = i](bool) { Check2Click(i); });
  for (auto& [i, b] : opt)
    QObject::connect(b, &QRadioButton::toggled, this, [this, i = i](bool on) {
      // Only the button that goes on is handled; the one that goes off in the same change would
      // otherwise run its own case as well.
      if (on) OptClick(i);
    });
  // activated comes only from a choice by the user. The lists can be filled and set by the program
  // without CmbClick writing to the task.
  for (auto& [i, c] : cmb)
    QObject::connect(c, &QComboBox::activated, this, [this, i = i](int) { CmbClick(i); });
  for (auto& [i, t] : txt) {
    // Fires for text set by the program too, so each fill passes through TxtChange; inFill_ is
    // what keeps such changes from being written back to the task.
    QObject::connect(t, &QLineEdit::textChanged, this, [this, i = i](const QString&) { TxtChange(i); });
    t->installEventFilter(this);
    if (IsNumberBox(i)) new NumberKeys(t, true);
  }
  for (auto& [i, s] : spinBtn) {
    s->Up = [this, i = i] { SpinStep(i, +1); };
    s->Down = [this, i = i] {
      SpinStep(i, -1);
      dialogs::PumpMessages();
    };
  }
  for (auto& [i, d] : ssDteCmb) {
    QObject::connect(d, &QDateEdit::dateChanged, this, [this, i = i](const QDate&) { DateChange(i); });
    QObject::connect(d, &QDateEdit::editingFinished, this, [this, i = i] { DateCheck(i); });
    // The filter sees the popup calendar being shown, at which moment eventFilter lets DateLimit
    // set the days that can be picked.
    d->calendarWidget()->installEventFilter(this);
  }
}

// ---------------------------------------------------------------------------------------------------
// Transfer.

void fmTask::InitControls() {
  struct Caption {
    QWidget* w;
    int n;
    int help;
  };
  ssTab->setTabText(0, Q(Msg(401)));
  ssTab->setTabText(1, Q(Msg(422)));
  ssTab->setTabText(2, Q(Msg(426)));
  ssTab->setTabText(3, Q(Msg(434)));
  ssTab->setTabText(4, Q(Msg(481)));
  const Caption captions[] = {
      {cmd[0], 19, 5001},     {cmd[1], 20, 5002},     {cmd[2], 21, 0},        {lbl[11], 2, 1003},
      {cmd[3], 3, 5000},      {lbl[10], 4, 1001},     {frm[7], 5, 1002},      {opt[5], 6, 1005},
      {opt[6], 7, 1000},      {chkMultipleSet, 94, 0}, {frmSchdl, 8, 0},      {opt[7], 9, 1004},
      {opt[8], 10, 1006},     {frm[5], 23, 1035},     {lbl[3], 24, 1035},     {lbl[13], 25, 1031},
      {frm[3], 53, 1025},     {opt[0], 54, 1019},     {opt[1], 55, 1038},     {opt[2], 56, 1028},
      {opt[9], 74, 1026},     {frm[10], 61, 1037},    {Label3[1], 62, 0},     {frm[8], 63, 1021},
      {Label2[0], 64, 1022},  {chk[0], 65, 1023},     {Label3[0], 70, 1030},  {frm[6], 15, 1020},
      {frm[4], 16, 1039},     {frm[2], 17, 1029},     {frm[9], 75, 1027},     {Label2[4], 67, 0},
      {Label2[8], 67, 0},     {Label2[1], 67, 0},     {Label2[6], 67, 0},     {Label2[3], 57, 1024},
      {Label2[7], 58, 1024},  {Label2[2], 59, 1024},  {Label2[5], 76, 1024},  {opt[4], 68, 0},
      {opt[3], 69, 0},        {chk[8], 27, 1013},     {lbl[7], 71, 1014},     {lbl[6], 28, 1011},
      {chk[10], 29, 1016},    {lbl[8], 72, 1051},     {cmd[5], 73, 5000},     {chk[9], 30, 1015},
      {lbl[4], 31, 1017},     {lbl[5], 32, 1012},     {cmd[4], 33, 5000},     {chk[11], 77, 1009},
      {lbl[12], 78, 1010},    {cmd[6], 79, 5000},     {frm[1], 35, 1040},     {lbl[0], 36, 1044},
      {lbl[1], 37, 1046},     {frm[0], 38, 1041},     {lbl[9], 39, 1045},     {lbl[2], 40, 1042},
      {Check2[3], 82, 1050},  {lbl[14], 84, 1048},    {cmd[7], 33, 5000},     {lbl[15], 83, 1047},
      {Check2[2], 85, 1049},  {Check2[0], 86, 1052},  {Check2[1], 87, 1053},
  };
  for (const Caption& c : captions) {
    // The table holds the numbers relative to 400, so 19 for the first button is message 419.
    SetCaption(c.w, Msg(400 + c.n));
    if (c.help) SetHelpId(c.w, c.help);
  }
  // The boxes and fields without a caption of their own take the help of what they show; a time or
  // number field's boxes and arrows ask their frame.
  const std::pair<QWidget*, int> boxes[] = {
      {txt[20], 1003}, {txt[21], 1001}, {pic[6], 1035},  {ssDteCmb[4], 1031}, {pic[5], 1037}, {ssDteCmb[6], 1022},
      {ssDteCmb[5], 1023}, {pic[8], 1024}, {pic[10], 1024}, {pic[7], 1024},    {pic[9], 1024}, {cmb[7], 1029},
      {cmb[6], 1029},   {pic[3], 1029},  {lbl[21], 1030}, {cmb[1], 1014},      {pic[2], 1011}, {txt[7], 1051},
      {cmb[0], 1017},   {txt[6], 1012},  {txt[10], 1010}, {txt[1], 1044},      {txt[2], 1046}, {txt[3], 1045},
      {txt[4], 1042},   {txt[11], 1048}, {txt[12], 1047}, {ssTab, 199}};
  for (auto [w, help] : boxes) SetHelpId(w, help);
  // 2. Dates up to five years ahead.
  const double today = engine::Clock::today();
  for (auto& [i, d] : ssDteCmb) {
    const auto c = engine::toCivil(engine::addMonths(today, 60));
    // The same limit for each date field, 60 months from today. The lower limit of today is eased
    // later for a task whose date is already past.
    d->setMaximumDate(QDate(c.year, c.month, c.day));
    SetMinimumDate(*d, today);
  }
  // 3. The printers.
  const std::vector<std::string> printers = engine_.svc.printers();
  cmb[1]->clear();
  // Without a printer, printing cannot be chosen.
  if (printers.empty()) chk[8]->setEnabled(false);
  // The print system's names, each on its one line; the entry keeps the name itself for the task.
  for (const auto& p : printers) cmb[1]->addItem(Q(dialogs::ShownText(p, true)), Q(p));
  // 4. The name lists.
  cmb[7]->clear();
  cmb[6]->clear();
  for (int i = 0; i < 5; ++i) cmb[7]->addItem(Q(modMain::OrdinalNames[i]));
  for (int i = 0; i < 8; ++i) cmb[6]->addItem(Q(modMain::MonthlyWeekdayNames[i]));
  // The list's entry 0 is not a weekday; the names of days 1 to 7 follow it, which is why the
  // check boxes start at 1.
  for (int d = 1; d <= 7; ++d) chk[d]->setText(Q(modMain::MonthlyWeekdayNames[d]));
  // 5. and 6.
  CopyFromCurrSchedule();
  // TxtChange needs an accepted text to return to. A box whose fill equals the text it already had
  // emits no change and would have none, so the five are noted here.
  for (int i : {26, 24, 22, 23, 25}) savedText_[i] = Text(i);
}

void fmTask::CopyFromCurrSchedule() {
  // While this is set, SetRunAtTime and ChkClick return at once, so that half-filled controls are
  // not written back into the task. The guard below clears it however the method is left.
  inFill_ = -1;
  struct Off {
    std::int16_t& f;
    ~Off() { f = 0; }
  } off{inFill_};
  engine::clsSchedule& s = *CurrSchedule;
  // A property that does not apply to this kind of task is skipped and its control keeps its
  // default. Other errors go on to the handlers at the end, which end the fill.
  auto step = [this](const std::function<void()>& f) {
    try {
      f();
    } catch (const automation::AutomationError& e) {
      if (e.number() == kBase + 2647) return;
      throw;
    }
  };
  try {
    step([&] { SetText(20, s.Name()); });
    step([&] { SetText(21, s.Desc()); });
    step([&] {
      // A stored value without a button leaves the choice as it is; looking it up directly would
      // create an empty entry in the map.
      if (opt.count(s.Execon())) opt[s.Execon()]->setChecked(true);
    });
    if (s.Typ() == 8) {
      // Chosen before the fields below are filled, because OptClick puts the monthly panel's
      // defaults into box 24 and the two lists and would overwrite the task's own values.
      if (opt.count(s.RecurFreqTyp())) opt[s.RecurFreqTyp()]->setChecked(true);
      switch (s.RecurFreqTyp()) {
        case 0: SetText(5, std::to_string(s.FreqCyc())); break;
        case 1:
          for (int v = 1; v <= 7; ++v) chk[v]->setChecked((s.RecurWeeklyDayOfWkMask() & modMain::WeekdayMasks[v - 1]) != 0);
          SetText(8, std::to_string(s.FreqCyc()));
          break;
        case 2:
          if (opt.count(s.RecurMnthlyTyp())) opt[s.RecurMnthlyTyp()]->setChecked(true);
          if (s.RecurMnthlyTyp() == 3) SetText(24, std::to_string(s.RecurMnthlyDayCardnl()));
          if (s.RecurMnthlyTyp() == 4) {
            cmb[7]->setCurrentIndex(s.RecurMnthlyDayOrdnl());
            cmb[6]->setCurrentIndex(s.RecurMnthlyDayOfWk());
          }
          SetText(0, std::to_string(s.FreqCyc()));
          break;
        case 9: SetText(9, std::to_string(s.FreqCyc())); break;
        default: break;
      }
      // The lower limit moves back to the stored start if that is past, otherwise the field could
      // not show it. A start in the future keeps today as the limit.
      SetMinimumDate(*ssDteCmb[6], std::min<double>(engine::Clock::today(), s.RecurStartDate()));
      SetDate(*ssDteCmb[6], s.RecurStartDate());
      if (s.RecurEnd() != 0) {
        chk[0]->setChecked(true);
        SetDate(*ssDteCmb[5], s.RecurEndDate());
        // Shown by hand, because ChkClick does nothing during a fill.
        ssDteCmb[5]->setVisible(true);
      }
      SetText(25, HourText(s.RunAtTime()));
      SetText(26, MinuteText(s.RunAtTime()));
      std::string shown;
      s.GenNextRunTime(&shown);
      lbl[21]->setText(Q(shown));
    } else {
      // Only the day part goes into the date field; hour and minute of the same serial go into
      // boxes 22 and 23.
      const double date = static_cast<double>(engine::dayNumber(s.RunAtTime()));
      SetMinimumDate(*ssDteCmb[4], std::min<double>(engine::Clock::today(), date));
      SetDate(*ssDteCmb[4], date);
      SetText(22, HourText(s.RunAtTime()));
      SetText(23, MinuteText(s.RunAtTime()));
    }
    step([&] { SetText(3, s.DbUsrId()); });
    step([&] { SetText(4, s.DbUsrPw()); });
    step([&] { SetText(1, s.CatLogUsrCls()); });
    step([&] { SetText(2, s.CatLogUsrPw()); });
    SetText(12, s.HTMLPrefix());
    SetText(11, s.HtmlDir());
    Check2[3]->setChecked(s.RsltsHtml() != 0);
    // Set before the two boxes that depend on it: Check2Click clears and disables both whenever
    // this one goes off.
    Check2[2]->setChecked(s.HtmlToc() != 0);
    Check2[0]->setChecked(s.HtmlTocSep() != 0);
    Check2[1]->setChecked(s.HtmlTocInc() != 0);
    if (s.RmtSchedule()) step([&] { chkMultipleSet->setChecked(s.SuppressMultipleSets() != 0); });
  } catch (const engine::FatalError&) {
    // A fatal error is not for this dialog to show and goes on to the caller, as in the other
    // handlers of this class.
    throw;
  } catch (...) {
    // The dialog cannot show this task whole: it says so, and OK will not write the controls' defaults
    // over what it could not show.
    Global::CaptureError();
    // From here on OK stays disabled, and Ok itself refuses with the same text.
    fillFailed_ = true;
    fillError_ = Global::Err().description;
    Global::ClearErr();
    dialogs::MsgBox(fillError_, dialogs::kOkOnly | dialogs::kExclamation, Msg(443));
  }
}

// Writes the controls into the task property by property. A refused value does not stop the rest;
// its reason is collected in refused_, so that the user sees all of them together. It returns 1 in
// every case, which Ok hands on to Revise.
std::int32_t fmTask::CopyToCurrSchedule() {
  refused_.clear();
  engine::clsSchedule& s = *CurrSchedule;
  const bool r = true;
  Store([&] { s.setJobDerivedFrom(JobNameDeriv); }, r);
  // Quotes around the name are removed before the type is looked up, while the name itself is
  // stored as typed, less its trailing blanks.
  Store([&] { s.setTaskType(clsEnv::Instance().GetJobTypes().TaskTypeOfFile(Global::UnquoteFileName(Text(20)))); }, r);
  Store([&] {
    std::string name = Text(20);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    s.setName(name);
  }, r);
  Store([&] {
    const std::string desc = Global::Trim(Text(21));
    // The description is assigned only if it differs, so an unchanged one causes no write.
    if (desc != s.Desc()) s.setDesc(desc);
  }, r);
  Store([&] { s.setExecon(opt[5]->isChecked() ? 5 : 6); }, r);
  if (s.Execon() != 5) Store([&] { s.setSuppressMultipleSets(Value(chkMultipleSet)); }, r);
  // The timetable goes through the same method that the controls use while the user edits, so the
  // stored one and the preview come from the same rules.
  SetRunAtTime();
  // The user names and passwords belong to the kinds of task for which tab 3 is shown; for others
  // the stored ones are not touched.
  if (!engine::clsSchedule::IsRvwkOrMndTask(s.TaskType())) {
    Store([&] { s.setDbUsrId(Text(3)); }, r);
    Store([&] { s.setDbUsrPw(Text(4)); }, r);
    Store([&] { s.setCatLogUsrCls(Text(1)); }, r);
    Store([&] { s.setCatLogUsrPw(Text(2)); }, r);
  }
  // A results tab that was never opened is not written back, so its properties stay as the task
  // had them. The same holds for the publishing tab below.
  if (tabFilled_[2]) {
    Store([&] { s.setRsltsPrt(Value(chk[8])); }, r);
    // Asks the task and not the check box, since the assignment just above may have been refused;
    // copies and printer are sent only if printing was really taken.
    if (s.RsltsPrt() == 1) {
      Store([&] { s.setRsltsPrtNoCopies(BoxNumber(Text(27)).value_or(0)); }, r);
      Store([&] { s.setRsltsPrtrName(ChosenPrinter()); }, r);
    }
    Store([&] { s.setRsltsCrSnpShot(Value(chk[10])); }, r);
    // Switching the snapshot off also empties its file name. The command file below is treated
    // alike.
    Store([&] { s.setRsltsCrSnpShotFName(s.RsltsCrSnpShot() == 1 ? Text(7) : std::string()); }, r);
    if (Value(chk[9]) == 1) {
      Store([&] { s.setRsltsExprt(filters_.GetExtMask(cmb[0]->currentText().toStdString())); }, r);
      Store([&] { s.setRsltsExprtFlName(Text(6)); }, r);
    } else {
      Store([&] { s.setRsltsExprt(""); }, r);
    }
    Store([&] { s.setRsltsCmd(Value(chk[11])); }, r);
    Store([&] { s.setRsltsCmdFName(s.RsltsCmd() == 1 ? Text(10) : std::string()); }, r);
  }
  if (tabFilled_[4]) {
    if (Value(Check2[3]) == 1) {
      Store([&] { s.setRsltsHtml(1); }, r);
      Store([&] { s.setHtmlDir(Text(11)); }, r);
      if (fileTaskType_ == 2) Store([&] { s.setHTMLPrefix(Text(12)); }, r);
      Store([&] { s.setHtmlToc(Value(Check2[2])); }, r);
      if (s.HtmlToc() == 1) {
        Store([&] { s.setHtmlTocInc(Value(Check2[1])); }, r);
        Store([&] { s.setHtmlTocSep(Value(Check2[0])); }, r);
      }
    } else {
      Store([&] { s.setRsltsHtml(0); }, r);
    }
  }
  return 1;
}

// Builds one entry of a filter list from a description and a mask of task types. A bar is added
// only if the description does not end with one. Mask 6 takes in types 2 and 4, each adding "*."
// with its extension and a semicolon, and the last semicolon is removed; mask 1 stands for all
// files.
std::string fmTask::GetFileFilter(const std::string& description, std::int16_t typeMask) const {
  std::string f = description;
  if (f.empty() || f.back() != '|') f += "|";
  if (typeMask == 1) {
    f += "*.*";
  } else {
    for (const auto& t : clsEnv::Instance().GetJobTypes())
      if ((t.TaskType & typeMask) != 0) f += "*." + t.Extension + ";";
    // A program is any file the user may run, whatever its name.
    if ((typeMask & kTaskProgram) != 0) f += std::string(kExecutablePattern) + ";";
  }
  if (!f.empty() && f.back() == ';') f.pop_back();
  return f;
}

// ---------------------------------------------------------------------------------------------------
// Checks, results tab, read-only view.

bool fmTask::ValidateTask() {
  std::string m;
  int t = 0;
  // Replaces what earlier checks found, so the last failing check decides both the message and the
  // tab.
  auto set = [&](const std::string& text, int tab) {
    m = text;
    t = tab;
  };
  // Adds to the message instead, so a timetable can be faulted for its dates and for having no
  // next run together. The tab still moves to the latest one.
  auto append = [&](const std::string& text, int tab) {
    m = m.empty() ? text : m + "\r\r" + text;
    t = tab;
  };
  // The message, the text of the box and what the search found wrong with it (when it says).
  auto detailed = [&](int n, int box, const engine::DirResult& r) {
    std::string text = Msg(n) + "\r\r" + Text(box);
    if (!r.description.empty()) text += "\r\r" + r.description + " (" + std::to_string(r.error) + ")";
    return text;
  };
  // An answer of 1 means the folder is there; -1 gives message 6001 and other answers 6002. The
  // text is shown as typed, though the test uses it without quotes.
  const auto folderTest = [&](int box) {
    const std::int16_t f = Global::FolderOfPathExists(Global::UnquoteFileName(Text(box)));
    if (f == 1) return;
    engine::DirResult none;
    set(detailed(f == -1 ? 6001 : 6002, box, none), 2);
  };
  // Stays 0 when the file is not found, so the prefix check at the end is made only for a file
  // known to be of type 2.
  std::int16_t typeFound = 0;
  // 1 to 3: the file.
  if (Global::Trim(Text(20)).empty()) {
    set(Msg(447), 0);
  } else {
    const std::string name = Global::UnquoteFileName(Text(20));
    const engine::DirResult r = engine::dirSearch(name);
    if (r.error != 0 || !engine::fileIsPresent(name, r)) {
      // Named with the reason, and for a command line whose program is not in quotes how one is written.
      set(engine::missingFileText(engine_.svc, 452, Text(20), r), 0);
    } else {
      typeFound = clsEnv::Instance().GetJobTypes().TaskTypeOfFile(r.name);
      if (typeFound == 2 && modMain::BusyFlag) set(Msg(418), 0);
    }
  }
  // 4 to 6: the timetable.
  if (opt[1]->isChecked()) {
    bool any = false;
    for (int d = 1; d <= 7; ++d) any = any || chk[d]->isChecked();
    if (!any) set(Msg(441), 1);
  }
  // The end must lie after the start, so equal dates fail too. Option 9 is exempt from the
  // comparison.
  if (chk[0]->isChecked() && DateOf(*ssDteCmb[6]) >= DateOf(*ssDteCmb[5]) && !opt[9]->isChecked()) append(Msg(442), 1);
  // Reads the task and not the controls. SetRunAtTime keeps the task in step with them, and 0
  // means that no further run comes out of the timetable.
  if (CurrSchedule->NextExecTime() == 0) append(Msg(493), 1);
  // 7 to 14: the results.
  if (chk[8]->isChecked() && Global::Trim(cmb[1]->currentText().toStdString()).empty()) set(Msg(446), 2);
  if (chk[10]->isChecked()) folderTest(7);
  if (chk[9]->isChecked()) {
    if (Global::Trim(Text(6)).empty()) {
      set(Msg(445), 2);
    } else {
      const engine::DirResult r = engine::dirSearch(Global::UnquoteFileName(Text(6)));
      // Error 53 is let through for the export file; the folder test that follows still has to
      // succeed.
      if (r.error != 0 && r.error != 53) set(detailed(452, 6, r), 2);
      folderTest(6);
    }
  }
  if (chk[11]->isChecked()) {
    if (Global::Trim(Text(10)).empty()) {
      set(Msg(490), 2);
    } else {
      const std::string name = Global::UnquoteFileName(Text(10));
      const engine::DirResult r = engine::dirSearch(name);
      if (r.error != 0 && r.error != 53)
        set(detailed(491, 10, r), 2);
      else if (!engine::fileIsPresent(name, r))
        set(Msg(491) + "\r\r" + Text(10), 2);
    }
  }
  // 15 to 18: publishing.
  if (Check2[3]->isChecked()) {
    if (Global::Trim(Text(11)).empty()) {
      // The pages go to a folder, not a file: the text names what is missing.
      set(Msg(495), 4);
    } else {
      // The status call runs before the test for a relative path, so such a folder is looked up
      // from the present directory and is only then completed with it.
      struct stat st {};
      const std::string folder = Text(11);
      if (::stat(folder.c_str(), &st) != 0) {
        set(Msg(452) + "\r\r" + folder + "\r\r" + std::strerror(errno), 4);
      } else if (!folder.empty() && folder.front() != '/') {
        // A folder given relative to the present one is stored whole, so that the run finds it wherever
        // it starts.
        SetText(11, QDir::currentPath().toStdString() + "/" + Global::Trim(folder));
      }
    }
    if (Global::Trim(Text(12)).empty() && typeFound == 2) set(Msg(492), 4);
  }
  if (m.empty()) return false;
  dialogs::MsgBox(m, dialogs::kOkOnly | dialogs::kExclamation, Msg(443));
  // Ok looks at the current tab after a failure, so the switch is part of the result and not only
  // a help to the user.
  ssTab->setCurrentIndex(t);
  return true;
}

std::string fmTask::ChosenPrinter() const {
  // An entry of the list stands for the printer's own name, whatever its line shows; a typed name is itself.
  const int i = cmb.at(1)->currentIndex();
  // Typing over an entry can leave the old index in place. Only if the text still equals the
  // entry's line is the stored printer name used.
  if (i >= 0 && cmb.at(1)->itemText(i) == cmb.at(1)->currentText()) return cmb.at(1)->itemData(i).toString().toStdString();
  return cmb.at(1)->currentText().toStdString();
}

// Copies the result settings into the controls. Load calls it, and so does TabClick when tab 2 or
// tab 4 is first opened.
void fmTask::FillResultsTab() {
  engine::clsSchedule& s = *CurrSchedule;
  // Done before the values are set, because a change here runs ChkClick, which shows the fields
  // and fills in the first printer and one copy.
  chk[8]->setChecked(s.RsltsPrt() == 1);
  if (s.RsltsPrt() == 1) {
    SetText(27, std::to_string(s.RsltsPrtNoCopies()));
    // A printer of the list is shown as the list shows it; another name as it was typed.
    const int listed = cmb[1]->findData(Q(s.RsltsPrtrName()));
    if (listed >= 0)
      cmb[1]->setCurrentIndex(listed);
    else
      cmb[1]->setCurrentText(Q(s.RsltsPrtrName()));
  } else {
    cmb[1]->setCurrentText(QString());
    SetText(27, "1");
  }
  chk[10]->setChecked(s.RsltsCrSnpShot() == 1);
  SetText(7, s.RsltsCrSnpShotFName());
  // The export fields are filled only while their box is unchecked, so a further call keeps an
  // export that is already shown.
  if (!chk[9]->isChecked()) {
    if (!s.RsltsExprt().empty()) {
      chk[9]->setChecked(true);
      dialogs::PumpMessages();
    }
    SetText(6, s.RsltsExprt().empty() ? std::string() : s.RsltsExprtFlName());
    FillExportTypes(s.RsltsExprt());
  }
  chk[11]->setChecked(s.RsltsCmd() == 1);
  SetText(10, s.RsltsCmdFName());
}

// Lists the export formats that suit the file's type and selects the one with the given extension,
// or the first if none fits. For types other than 2 and 4 the list is left as it is.
void fmTask::FillExportTypes(const std::string& extension) {
  if (fileTaskType_ != 2 && fileTaskType_ != 4) return;
  cmb[0]->clear();
  int selected = 0;
  for (std::int32_t i = 1; i <= filters_.Count(); ++i) {
    const RepFilter& f = filters_.Item(automation::Variant(i));
    if ((fileTaskType_ == 2 && f.InRavelwick) || (fileTaskType_ == 4 && f.InMondrovia)) {
      // The entry carries the filter's number, counted from 1, because its row differs once
      // filters are left out: if only filters 1 and 3 suit, filter 3 stands in row 1. Browse uses
      // the number to find it again.
      cmb[0]->addItem(Q(f.Name), i);
      if (f.ExtMask == extension) selected = cmb[0]->count() - 1;
    }
  }
  cmb[0]->setCurrentIndex(cmb[0]->count() > 0 ? selected : -1);
}

// Text boxes become read-only and not disabled, so that their contents can still be selected and
// copied. The loop tries keys 0 to 30 and tests each one, because the maps have gaps and reading a
// missing key would add a null entry.
void fmTask::SetReadOnly() {
  cmd[0]->setVisible(false);
  for (int i = 0; i <= 30; ++i) {
    if (cmb.count(i)) cmb[i]->setEnabled(false);
    if (txt.count(i)) txt[i]->setReadOnly(true);
    if (chk.count(i)) chk[i]->setEnabled(false);
    if (opt.count(i)) opt[i]->setEnabled(false);
    if (spinBtn.count(i)) spinBtn[i]->setEnabled(false);
    if (ssDteCmb.count(i)) ssDteCmb[i]->setEnabled(false);
    if (Check2.count(i)) Check2[i]->setEnabled(false);
  }
  cmd[3]->setEnabled(false);
  cmd[4]->setEnabled(false);
}

// ---------------------------------------------------------------------------------------------------
// Timetable.

void fmTask::SetRunAtTime() {
  if (inFill_) return;
  engine::clsSchedule& s = *CurrSchedule;
  auto skip = [](const std::function<void()>& f) {
    try {
      f();
    } catch (const engine::FatalError&) {
      throw;
    } catch (...) {
    }
  };
  if (s.Typ() == 7) {
    // -1 marks a text that is no number, since 0 is a valid hour and minute.
    int h = BoxNumber(Text(22)).value_or(-1), m = BoxNumber(Text(23)).value_or(-1);
    // If the minute is in range the hour must be the bad one and gets the default hour from the
    // options; otherwise the minute gets its default. Both boxes are then read again.
    if (h < 0 || h > 23 || m < 0 || m > 59) {
      if (m >= 0 && m <= 59)
        SetText(22, Format00(clsOptions::Instance().RunAtHour()));
      else
        SetText(23, Format00(clsOptions::Instance().RunAtMin()));
      h = BoxNumber(Text(22)).value_or(0);
      m = BoxNumber(Text(23)).value_or(0);
    }
    // A whole day serial plus the fraction of the day gives the moment of the run.
    const double at = DateOf(*ssDteCmb[4]) + TimeOfDay(h, m);
    skip([&] { s.setRunAtTime(at); });
    // Takes the time back from the task, so if the task refused the new one the next run stays
    // with the time it holds.
    skip([&] { s.setNextExecTime(s.RunAtTime()); });
  } else if (s.Typ() == 8) {
    try {
      // An empty box throws instead of counting as 0, which ends the transfer before a meaningless
      // frequency reaches the task.
      auto count = [this](int box) {
        const auto v = BoxNumber(Text(box));
        if (!v || Text(box).empty()) throw automation::AutomationError(automation::kTypeMismatch, "fmTask", "Type mismatch");
        return *v;
      };
      std::int16_t freq = 3;
      if (opt[0]->isChecked())
        freq = 0;
      else if (opt[1]->isChecked())
        freq = 1;
      else if (opt[2]->isChecked())
        freq = 2;
      else if (opt[9]->isChecked())
        freq = 9;
      Store([&] { s.setRecurFreqTyp(freq); });
      // Branches on the type the task now holds and not on the button, so the fields that follow
      // fit the type that was accepted.
      switch (s.RecurFreqTyp()) {
        case 0: Store([&] { s.setFreqCyc(count(5)); }); break;
        case 1: {
          Store([&] { s.setFreqCyc(count(8)); });
          std::int32_t mask = 0;
          // Joins the bits of the checked days. No day checked gives 0, which ValidateTask
          // reports.
          for (int d = 1; d <= 7; ++d)
            if (chk[d]->isChecked()) mask |= modMain::WeekdayMasks[d - 1];
          Store([&] { s.setRecurWeeklyDayOfWkMask(mask); });
          break;
        }
        case 2:
          Store([&] { s.setFreqCyc(count(0)); });
          if (opt[3]->isChecked()) {
            Store([&] { s.setRecurMnthlyTyp(3); });
            Store([&] { s.setRecurMnthlyDayCardnl(count(24)); });
          } else {
            Store([&] { s.setRecurMnthlyTyp(4); });
            Store([&] { s.setRecurMnthlyDayOrdnl(static_cast<std::int16_t>(cmb[7]->currentIndex())); });
            Store([&] { s.setRecurMnthlyDayOfWk(static_cast<std::int16_t>(cmb[6]->currentIndex())); });
          }
          break;
        case 9: Store([&] { s.setFreqCyc(count(9)); }); break;
        default: break;
      }
      const int h = BoxNumber(Text(25)).value_or(0), m = BoxNumber(Text(26)).value_or(0);
      // A recurring task stores only the time of day here; its days come from the start date and
      // the frequency.
      Store([&] { s.setRunAtTime(TimeOfDay(h, m)); });
      Store([&] { s.setRecurStartDate(DateOf(*ssDteCmb[6])); });
      Store([&] { s.setRecurEnd(chk[0]->isChecked() ? -1 : 0); });
      // The end date is sent only if the task took the end flag, so a date in the hidden field is
      // not written.
      if (s.RecurEnd() != 0) Store([&] { s.setRecurEndDate(DateOf(*ssDteCmb[5])); });
    } catch (const engine::FatalError&) {
      throw;
    } catch (...) {
      // A value the task refuses outright (an end date before the start) ends the transfer here; the
      // preview keeps the text of the last combination the task took.
      return;
    }
  } else {
    return;
  }
  // 0 stands for no further run and shows message 489 in place of a date.
  const double next = s.NextExecTime();
  lbl[21]->setText(Q(next == 0 ? Msg(489) : engine::formatShortTime(next) + " " + engine::formatLongDate(next)));
}

// Refills the timetable page from the task. It runs when that tab is first opened and, for an
// existing task, when OptClick handles a choice between run-once and recurring.
void fmTask::FillTimetableTab() {
  inFill_ = -1;
  struct Off {
    std::int16_t& f;
    ~Off() { f = 0; }
  } off{inFill_};
  engine::clsSchedule& s = *CurrSchedule;
  if (s.Typ() == 8) {
    if (opt.count(s.RecurFreqTyp())) opt[s.RecurFreqTyp()]->setChecked(true);
    if (s.RecurFreqTyp() == 1) FillWeekDays();
    if (s.RecurFreqTyp() == 2) {
      if (opt.count(s.RecurMnthlyTyp())) opt[s.RecurMnthlyTyp()]->setChecked(true);
      if (s.RecurMnthlyTyp() == 3) SetText(24, std::to_string(s.RecurMnthlyDayCardnl()));
      if (s.RecurMnthlyTyp() == 4) {
        cmb[7]->setCurrentIndex(s.RecurMnthlyDayOrdnl());
        cmb[6]->setCurrentIndex(s.RecurMnthlyDayOfWk());
        // Set directly, because option 4 is usually checked already and then emits no signal that
        // would do it. The lists stay disabled in the read-only view.
        txt[24]->setEnabled(false);
        spinBtn[1]->setEnabled(false);
        if (TranTyp != 2) {
          cmb[6]->setEnabled(true);
          cmb[7]->setEnabled(true);
        }
      }
    }
    const double today = engine::Clock::today();
    SetMinimumDate(*ssDteCmb[6], s.RecurStartDate() < today ? s.RecurStartDate() : today);
    SetDate(*ssDteCmb[6], s.RecurStartDate());
    if (s.RecurEnd() != 0) {
      chk[0]->setChecked(true);
      SetDate(*ssDteCmb[5], s.RecurEndDate());
      ssDteCmb[5]->setVisible(true);
    }
    std::string shown;
    try {
      s.GenNextRunTime(&shown, false);
    } catch (const automation::AutomationError& e) {
      // A time table the task cannot compute (a weekly one without weekdays) says why in the preview.
      shown = e.description();
    }
    lbl[21]->setText(Q(shown));
  } else {
    const double date = static_cast<double>(engine::dayNumber(s.RunAtTime()));
    // A run time already past puts the lower limit at its own date so that it can be shown;
    // otherwise the limit is today.
    SetMinimumDate(*ssDteCmb[4], s.RunAtTime() < engine::Clock::now() ? date : engine::Clock::today());
    SetDate(*ssDteCmb[4], date);
    SetText(22, HourText(s.RunAtTime()));
    SetText(23, MinuteText(s.RunAtTime()));
  }
  // Pending events are handled while inFill_ is still set; the guard clears it only on return.
  dialogs::PumpMessages();
}

void fmTask::FillWeekDays() {
  // Read once before the loop. Outside a fill, checking a box runs ChkClick and SetRunAtTime,
  // which may rewrite the task's mask from the boxes checked so far. The loop only checks boxes
  // and never clears one.
  const std::int32_t mask = CurrSchedule->RecurWeeklyDayOfWkMask();
  for (int n = 1; n <= 7; ++n)
    if ((mask & modMain::WeekdayMasks[n - 1]) > 0) chk[n]->setChecked(true);
}

// Steps the box that belongs to the arrows and wraps at the ends of its range: copies go from 999
// to 1 and from 1 back to 999, a minute from 59 to "00". No carry goes to the hour. The two time
// fields share one pair of arrows each and step the box that last had the focus.
void fmTask::SpinStep(int index, int step) {
  int box = 0, low = 1, high = 99;
  bool twoDigits = false;
  switch (index) {
    case 0: box = recurTimeField_ == 26 ? 26 : 25, low = 0, high = box == 26 ? 59 : 23, twoDigits = true; break;
    case 1: box = 24, high = 31; break;
    case 2: box = runOnceTimeField_ == 23 ? 23 : 22, low = 0, high = box == 23 ? 59 : 23, twoDigits = true; break;
    case 3: box = 27, high = 999; break;
    case 4: box = 0; break;
    case 5: box = 5; break;
    case 6: box = 9; break;
    case 7: box = 8; break;
    default: return;
  }
  // A text that is no number counts as 0 before the step.
  int v = BoxNumber(Text(box)).value_or(0) + step;
  if (v > high) v = low;
  if (v < low) v = high;
  SetText(box, twoDigits ? Format00(v) : std::to_string(v));
  dialogs::PumpMessages();
}

void fmTask::PlaceScheduleFrames() {
  // The place-of-execution frame is tall (it holds the overwrite box's row) for a recurring task and for
  // a report named by the report writer or the user, short otherwise; the kind-of-task frame below it and
  // the run-at frame are placed by the page's layout, so the kind-of-task frame always starts right under
  // the place frame, lower by that row when the frame is tall, at the screen's fonts and resolution.
  const std::int16_t typ = CurrSchedule ? CurrSchedule->Typ() : Typ;
  if (typ == 7) chkMultipleSet->setVisible(JobNameDeriv == 2 || JobNameDeriv == 4);
  if (typ == 8) chkMultipleSet->setVisible(true);
}

// ---------------------------------------------------------------------------------------------------
// Opening, commands and the tab switch.

int fmTask::Open() {
  Load();
  return exec();
}

// Used to swap pages by the file's type: tabs 2 and 4 are shown for types 2 and 4, tab 3 for the
// others.
void fmTask::SetTabShown(int tab, bool shown) {
  ssTab->setTabVisible(tab, shown);
  ssTab->setTabEnabled(tab, shown);
}

void fmTask::Load() {
  // The load runs once per dialog, so calling Load before Open does not fill the controls twice.
  if (loaded_) return;
  loaded_ = true;
  // The main window is the user's again at the end of the load, however the load ends.
  struct MainBack {
    QWidget* w;
    ~MainBack() { SetOwnControlsEnabled(w, true); }
  } mainBack{mainWindow_};
  SetOwnControlsEnabled(mainWindow_, false);
  helpContext_ = 199;
  Label1[0]->setText(Q(clsEnv::TimeSeparator()));
  Label1[1]->setText(Q(clsEnv::TimeSeparator()));
  dialogs::PumpMessages();
  nowShowing_ = true;
  TaskEditorShowing = true;
  TaskDetailsShowing = TranTyp == 2;
  inFill_ = -1;
  // Created before anything else so that the handlers have a task to work on; OptClick does
  // nothing without one. For an existing task it is replaced by the selected one below.
  CurrSchedule = engine_.Schedules().Create();
  PlaceScheduleFrames();
  SetTabShown(2, false);
  SetTabShown(4, false);
  SetTabShown(3, true);
  auto& options = clsOptions::Instance();
  if (TranTyp != 0) {
    CurrSchedule = engine_.CurrentGridItem;
    if (!CurrSchedule) throw automation::AutomationError(kBase + 1, "fmTask", "No task is selected.");
    if (CurrSchedule->Execon() != 5) {
      OrigTimeTable = engine_.Schedules().Create();
      // A copy of the timetable as it was before editing, which Ok passes to Revise. For a task
      // with place 5 there is none and Revise gets a null pointer.
      OrigTimeTable->CopyTimeTable(*CurrSchedule);
    }
    setWindowTitle(Q(Msg(TranTyp == 1 ? 413 : 449)));
  } else {
    setWindowTitle(Q(Msg(412)));
    CurrSchedule->setJobDerivedFrom(JobNameDeriv);
  }
  switch (JobNameDeriv) {
    case 2:
      frmSchdl->setVisible(true);
      break;
    case 3: CurrSchedule->setTyp(Typ); break;
    case 4: {
      CurrSchedule->setName(CmdLnFileName);
      // The type comes from the file's name. Only type 2 with server tasks not ignored opens the
      // second place of execution.
      const std::int16_t type = clsEnv::Instance().GetJobTypes().TaskTypeOfFile(CmdLnFileName);
      if (type == 2 && !options.IgnoreServerTasks()) {
        opt[6]->setEnabled(true);
        if (options.ExecuteOn() == 6) opt[6]->setChecked(true);
      }
      frmSchdl->setVisible(true);
      break;
    }
    case 5: {
      // The task to copy went while the loop ran above (a client's deletion takes it from the window):
      // nothing is copied, and the user is told it is gone, as for a row whose task is gone.
      if (!engine_.CurrentGridItem || engine_.CurrentGridItem->Deleted())
        throw automation::AutomationError(kBase + 1, "fmTask", Msg(688));
      CurrSchedule->Clone(*engine_.CurrentGridItem);
      cmd[0]->setEnabled(true);
      // The copied task already knows its type, so its tabs can be chosen here without looking at
      // a file name.
      const bool k = CurrSchedule->TaskType() == 2 || CurrSchedule->TaskType() == 4;
      SetTabShown(2, k);
      SetTabShown(4, k);
      SetTabShown(3, !k);
      break;
    }
    default: break;
  }
  // Follows the switch because it copies the task into the controls; name, kind and clone have to
  // be settled by then.
  InitControls();
  const int kind = CurrSchedule->Typ() == 8 ? 8 : 7;
  // Option 7 is checked from the start and would emit nothing for a run-once task. With the signal
  // blocked and OptClick called directly, the handler runs exactly once for either kind.
  opt[kind]->blockSignals(true);
  opt[kind]->setChecked(true);
  opt[kind]->blockSignals(false);
  OptClick(kind);
  if (JobNameDeriv == 2 || TranTyp != 0) {
    // The file is fixed when it was handed over or the task already exists, so neither browsing
    // nor typing may change it.
    cmd[3]->setEnabled(false);
    txt[20]->setReadOnly(true);
    if (TranTyp != 0) {
      CurrSchedule = engine_.CurrentGridItem;
      SetText(21, CurrSchedule->Desc());
      if (opt.count(CurrSchedule->Execon())) opt[CurrSchedule->Execon()]->setEnabled(true);
    } else {
      CurrSchedule->setName(RavelwickFileName);
      try {
        CurrSchedule->setExecon(options.ExecuteOn());
      } catch (const automation::AutomationError&) {
      }
    }
    SetText(20, CurrSchedule->Name());
    // Each part below may fail alone without ending the load; only a fatal error goes through.
    auto ignore = [](const std::function<void()>& f) {
      try {
        f();
      } catch (const engine::FatalError&) {
        throw;
      } catch (...) {
      }
    };
    ignore([&] {
      const std::int16_t type = clsEnv::Instance().GetJobTypes().TaskTypeOfFile(Text(20));
      const bool k = type == 2 || type == 4;
      SetTabShown(2, k);
      SetTabShown(4, k);
      if (type == 4) {
        chk[10]->setChecked(false);
        chk[10]->setEnabled(false);
      }
      SetTabShown(3, !k);
    });
    ignore([&] {
      if (JobNameDeriv != 2) return;
      opt[6]->setEnabled(true);
      const bool remote = CurrentBdo && CurrentBdo->Get("RemoteExecutable").ToInt16() == 1;
      const std::string code = CurrentBdo ? CurrentBdo->Get("DatabaseCode").ToString() : std::string();
      // If the report cannot run remotely, or server tasks are ignored, place 6 stays available
      // only when the check of the tools returns true. Otherwise the user's preferred place is
      // applied.
      if (!remote || ServerDatabase::IsLocalOnly(code) || options.IgnoreServerTasks()) {
        if (!Global::WarnToolsMissing(true, true)) opt[6]->setEnabled(false);
      } else if (options.ExecuteOn() == 6) {
        opt[6]->setChecked(true);
      }
    });
    ignore([&] { cmd[0]->setEnabled(true); });
    ignore([&] {
      if (TranTyp == 0) return;
      if (TranTyp == 2) SetReadOnly();
      opt[5]->setEnabled(false);
      opt[6]->setEnabled(false);
      // Of the two places only the task's own stays enabled, so the place of an existing task is
      // visible but cannot be changed. It comes after SetReadOnly, which disables both.
      if (opt.count(CurrSchedule->Execon())) opt[CurrSchedule->Execon()]->setEnabled(true);
    });
  }
  inFill_ = 0;
  try {
    CurrSchedule->GenNextRunTime();
  } catch (const automation::AutomationError&) {
    // The preview says why; the checks of OK say it again.
  }
  raise();
  Global::SetBusyPointer(false);
  // The help button is never offered; OK and Cancel stand in the middle.
  cmd[2]->setVisible(false);
  cmd[2]->setEnabled(false);
  FillResultsTab();
  // Stands at the end because several steps above enable OK.
  if (fillFailed_) cmd[0]->setEnabled(false);
}

void fmTask::CmdClick(int index) {
  switch (index) {
    case 0: Ok(); break;
    case 1:
      if (TranTyp == 1) {
        // The edited task is the one in the list, and its timetable has followed the controls all
        // along. Cancel therefore resets it and works out the next run again; a new task is simply
        // dropped.
        CurrSchedule->ResetTimeTable();
        CurrSchedule->GenNextRunTime();
      }
      reject();
      break;
    case 2: break;  // hidden by the load
    case 3: case 4: case 5: case 6: Browse(index); break;
    case 7: SetText(11, Global::BrowseForFolder()); break;
    default: break;
  }
}

// Checks, copies and stores, and closes the dialog only on success. The dialog is disabled
// meanwhile so that a second click cannot start another store, and the guard enables it again on
// each way out, including an exception.
void fmTask::Ok() {
  setEnabled(false);
  struct Enable {
    fmTask* f;
    ~Enable() { f->setEnabled(true); }
  } enable{this};
  if (fillFailed_) {
    dialogs::MsgBox(fillError_, dialogs::kOkOnly | dialogs::kExclamation, Msg(443));
    return;
  }
  if (ValidateTask()) {
    // ValidateTask has just opened the tab with the fault. If that is the timetable of an existing
    // task, the faulty one is taken back out of the task, since the controls had already written
    // it there.
    if (ssTab->currentIndex() == 1 && TranTyp == 1) {
      CurrSchedule->ResetTimeTable();
      CurrSchedule->GenNextRunTime();
    }
    return;
  }
  bool tookBusy = false;
  try {
    const std::int32_t r = CopyToCurrSchedule();
    if (!refused_.empty()) {
      // Nothing is stored while a value the user entered was refused: the user sees which and why.
      std::string text;
      for (const auto& why : refused_) text += (text.empty() ? "" : "\r") + why;
      dialogs::MsgBox(text, dialogs::kOkOnly | dialogs::kExclamation, Msg(443));
      return;
    }
    // Storing a report asks its report writer for the batch description: one that is missing is named
    // with the kind of file it serves and what to do.
    std::optional<automation::CreationRole> role;
    // The role object lives until the try block ends, so it covers both Revise and Add.
    if (auto served = ServerRoleOf(CurrSchedule->TaskType(), JobTypes::FileExtension(CurrSchedule->Name())))
      role.emplace(std::move(*served));
    if (TranTyp != 0) {
      CurrSchedule->Revise(r, OrigTimeTable.get());
      accept();
      return;
    }
    // The busy flag guards the adding; a flag someone else holds stays theirs.
    tookBusy = modMain::BusyFlag == 0;
    if (tookBusy) modMain::BusyFlag = -1;
    const bool added = CurrSchedule->Add();
    if (tookBusy) modMain::BusyFlag = 0;
    tookBusy = false;
    // A task that was not added leaves the dialog open with the user's entries.
    if (added) accept();
  } catch (const engine::FatalError&) {
    throw;
  } catch (...) {
    if (tookBusy) modMain::BusyFlag = 0;
    Global::CaptureError();
    const auto e = Global::Err();
    Global::ClearErr();
    dialogs::MsgBox("Error Number: " + std::to_string(e.number) + "\r\n\r\nError Description: " + e.description,
                    dialogs::kOkOnly | dialogs::kInformation, Msg(443));
  }
}

// Builds the filter for the button, asks for a file and puts it into the box that belongs to the
// button. Each pair is a message number and a mask of task types: 6 joins types 2 and 4, 1 lists
// all files.
void fmTask::Browse(int index) {
  std::string filter;
  auto join = [&](std::initializer_list<std::pair<int, std::int16_t>> entries) {
    for (auto [n, mask] : entries) filter += (filter.empty() ? "" : "|") + GetFileFilter(Msg(n), mask);
  };
  int box = 0;
  bool save = false;
  switch (index) {
    case 3: box = 20, join({{411, 6}, {414, 8}, {480, 16}, {488, 1}}); break;
    case 5: box = 7, save = true, join({{411, 2}, {488, 1}}); break;
    case 6: box = 10, join({{414, 8}, {480, 16}, {488, 1}}); break;
    case 4: {
      box = 6;
      // The extension xlf marks a format in the list only; its files are looked for as xls.
      auto entry = [](const RepFilter& f) { return f.Name + "|*." + (f.ExtMask == "xlf" ? std::string("xls") : f.ExtMask); };
      if (cmb[0]->currentIndex() < 0) {
        for (std::int32_t i = 1; i <= filters_.Count(); ++i) filter += entry(filters_.Item(automation::Variant(i))) + "|";
      } else {
        // The entry's data is the filter's number as FillExportTypes stored it, not its row.
        // Without a selected entry all filters are offered.
        filter = entry(filters_.Item(automation::Variant(cmb[0]->currentData().toInt())));
      }
      break;
    }
    default: return;
  }
  // Only the export box offers its present text as the starting point.
  const std::optional<std::string> chosen = FileDialog(save, filter, index == 4 ? Text(6) : std::string());
  if (!chosen) return;  // cancelled: the box keeps its text
  SetText(box, *chosen);
  txt[box]->setCursorPosition(static_cast<int>(chosen->size()));
  if (index != 4) txt[box]->setFocus();
}

// Moves the enabling from the page being left to the new one, fills a page the first time it is
// opened and selects the text of its first useful box. The nested panels and frames have an
// enabled state of their own and are switched separately.
void fmTask::TabClick(int previous) {
  const int t = ssTab->currentIndex();
  if (previous >= 0 && previous < 5) picCntnr[previous]->setEnabled(false);
  picCntnr[t]->setEnabled(true);
  if (previous == 1) {
    pic[0]->setEnabled(false);
    pic[1]->setEnabled(false);
  }
  if (previous == 3) {
    frm[1]->setEnabled(false);
    frm[0]->setEnabled(false);
  }
  int select = -1;
  switch (t) {
    case 0:
      helpContext_ = 200;
      // The file name of an existing task is read-only, so its description is selected instead.
      select = TranTyp != 0 ? 21 : 20;
      break;
    case 1:
      helpContext_ = 201;
      (CurrSchedule->Typ() == 8 ? pic[0] : pic[1])->setEnabled(true);
      if (!tabFilled_[1]) {
        // Marked before the messages are pumped, so that a tab change handled in between does not
        // start a second fill. CopyToCurrSchedule also reads these marks for tabs 2 and 4.
        tabFilled_[1] = true;
        dialogs::PumpMessages();
        FillTimetableTab();
      }
      return;
    case 2:
      helpContext_ = 203;
      if (!tabFilled_[2]) {
        tabFilled_[2] = true;
        FillResultsTab();
      }
      return;
    case 3:
      helpContext_ = 204;
      tabFilled_[3] = true;
      frm[1]->setEnabled(true);
      frm[0]->setEnabled(true);
      select = 1;
      break;
    case 4:
      if (!tabFilled_[4]) {
        tabFilled_[4] = true;
        FillResultsTab();
      }
      return;
    default: return;
  }
  if (select >= 0) Select99(select);
  dialogs::PumpMessages();
}

// ---------------------------------------------------------------------------------------------------
// The controls' interplay.

void fmTask::ChkClick(int index) {
  if (inFill_) return;
  // Asks whether the widget would be visible inside its parent. Plain visibility is false for
  // everything on a page that is not in front, and the flip would then go the wrong way.
  auto toggle = [](QWidget* w) { w->setVisible(!w->isVisibleTo(w->parentWidget())); };
  switch (index) {
    case 0: {
      toggle(ssDteCmb[5]);
      if (ssDteCmb[5]->isVisibleTo(ssDteCmb[5]->parentWidget())) {
        // An end date begins one day after the start, the earliest that ValidateTask accepts.
        SetDate(*ssDteCmb[5], engine::addDays(DateOf(*ssDteCmb[6]), 1));
        ssDteCmb[5]->setFocus();
      }
      SetRunAtTime();
      break;
    }
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: SetRunAtTime(); break;
    case 8:
      for (QWidget* w : std::initializer_list<QWidget*>{cmb[1], pic[2], lbl[6], lbl[7]}) toggle(w);
      if (cmb[1]->isVisibleTo(cmb[1]->parentWidget())) {
        // Preselects the first printer, or none if the list is empty, and one copy.
        cmb[1]->setCurrentIndex(cmb[1]->count() > 0 ? 0 : -1);
        SetText(27, "1");
      }
      break;
    case 9:
      for (QWidget* w : std::initializer_list<QWidget*>{lbl[4], lbl[5], txt[6], cmb[0], cmd[4]}) toggle(w);
      break;
    case 10: {
      // One field's state decides for all three, so they cannot drift apart.
      const bool v = !txt[7]->isVisibleTo(txt[7]->parentWidget());
      for (QWidget* w : std::initializer_list<QWidget*>{txt[7], lbl[8], cmd[5]}) w->setVisible(v);
      break;
    }
    case 11: {
      const bool v = !txt[10]->isVisibleTo(txt[10]->parentWidget());
      for (QWidget* w : std::initializer_list<QWidget*>{txt[10], lbl[12], cmd[6]}) w->setVisible(v);
      break;
    }
    default: break;
  }
}

void fmTask::Check2Click(int index) {
  if (index == 2) {
    const bool on = Check2[2]->isChecked();
    for (int i : {0, 1}) {
      Check2[i]->setEnabled(on);
      // The dependent boxes are cleared as well, so a choice made under a table of contents does
      // not survive without it.
      if (!on) Check2[i]->setChecked(false);
    }
    frm[11]->setEnabled(on);
  } else if (index == 3) {
    const bool v = !Picture1->isVisibleTo(Picture1->parentWidget());
    Picture1->setVisible(v);
    Picture1->setEnabled(v);
  }
}

void fmTask::CmbClick(int index) {
  if (inFill_ || (index != 6 && index != 7)) return;
  try {
    // The new entry goes to the task at once, and SetRunAtTime then sends the whole timetable and
    // renews the preview.
    if (index == 6) Store([&] { CurrSchedule->setRecurMnthlyDayOfWk(static_cast<std::int16_t>(cmb[6]->currentIndex())); });
    if (index == 7) Store([&] { CurrSchedule->setRecurMnthlyDayOrdnl(static_cast<std::int16_t>(cmb[7]->currentIndex())); });
    SetRunAtTime();
  } catch (const engine::FatalError&) {
    throw;
  } catch (...) {
  }
}

// Carries a choice into the task and adjusts the controls that depend on it. Before Load there is
// no task and nothing happens.
void fmTask::OptClick(int index) {
  if (!CurrSchedule) return;
  engine::clsSchedule& s = *CurrSchedule;
  // Each step that fails with an error the handler passes over (PassedOverByOptions) is left out and the
  // next runs; any other error is shown and ends the handler.
  auto step = [](const std::function<void()>& work) {
    try {
      work();
    } catch (const automation::AutomationError& e) {
      if (!PassedOverByOptions(e)) throw;
    }
  };
  try {
    switch (index) {
      case 7:
      case 8: {
        step([&] { s.setTyp(static_cast<std::int16_t>(index)); });
        // A new task gets starting times for the chosen kind, whereas an existing one shows its
        // own timetable again.
        step([&] {
          if (TranTyp == 0)
            s.SetInitTmVals();
          else
            FillTimetableTab();
        });
        step([] { dialogs::PumpMessages(); });
        // Keeps SetRunAtTime from running between the two boxes, when the hour is new and the
        // minute still old. It runs once at the end of the case, and the handler below clears the
        // flag if a step fails.
        inFill_ = -1;
        step([&] { SetText(index == 8 ? 25 : 22, HourText(s.RunAtTime())); });
        step([&] { SetText(index == 8 ? 26 : 23, MinuteText(s.RunAtTime())); });
        inFill_ = 0;
        step([&] { PlaceScheduleFrames(); });
        auto* stack = static_cast<QStackedLayout*>(picCntnr[1]->layout());
        if (index == 7) {
          stack->setCurrentWidget(pic[1]);
          pic[1]->setVisible(true);
          pic[0]->setVisible(false);
          chkMultipleSet->setEnabled(false);
        } else {
          stack->setCurrentWidget(pic[0]);
          pic[0]->setVisible(true);
          pic[1]->setVisible(false);
          // The box applies only to a recurring task that runs at place 6, so both conditions are
          // needed.
          chkMultipleSet->setEnabled(opt[6]->isChecked());
        }
        if (ssTab->currentIndex() == 1) {
          pic[index == 8 ? 0 : 1]->setEnabled(true);
          pic[index == 8 ? 1 : 0]->setEnabled(false);
        }
        step([&] { SetRunAtTime(); });
        break;
      }
      case 5:
        chkMultipleSet->setEnabled(false);
        step([&] { SetRunAtTime(); });
        break;
      case 6:
        chkMultipleSet->setChecked(false);
        chkMultipleSet->setEnabled(s.Typ() == 8);
        step([&] { SetRunAtTime(); });
        break;
      case 0:
      case 1:
      case 2:
      case 9: {
        // 0 means that no frame has been recorded yet; 6 is the one that BuildTimetable left
        // enabled.
        if (shownFreqFrame_ == 0) shownFreqFrame_ = 6;
        frm[shownFreqFrame_]->setEnabled(false);
        const int frame = index == 0 ? 6 : index == 1 ? 4 : index == 2 ? 2 : 9;
        if (index == 1) step([&] { FillWeekDays(); });
        frm[frame]->setEnabled(true);
        static_cast<QStackedLayout*>(frm[frame]->parentWidget()->layout())->setCurrentWidget(frm[frame]);
        shownFreqFrame_ = static_cast<std::int16_t>(frame);
        if (index == 2) {
          // Defaults of the monthly panel, written each time it is chosen. A fill therefore has to
          // set the task's values afterwards.
          SetText(24, "1");
          cmb[6]->setCurrentIndex(0);
          cmb[7]->setCurrentIndex(4);
        }
        step([&] { Store([&] { s.setRecurFreqTyp(static_cast<std::int16_t>(index)); }); });
        step([&] { SetRunAtTime(); });
        break;
      }
      case 3:
      case 4:
        txt[24]->setEnabled(index == 3);
        spinBtn[1]->setEnabled(index == 3);
        cmb[6]->setEnabled(index == 4);
        cmb[7]->setEnabled(index == 4);
        // The monthly kind depends on the monthly frequency, so that is set first.
        step([&] { Store([&] { s.setRecurFreqTyp(2); }); });
        step([&] { Store([&] { s.setRecurMnthlyTyp(static_cast<std::int16_t>(index)); }); });
        step([&] { SetRunAtTime(); });
        break;
      default: step([&] { SetRunAtTime(); }); break;
    }
  } catch (const engine::FatalError&) {
    throw;
  } catch (...) {
    Global::CaptureError();
    const std::string text = Global::Err().description;
    Global::ClearErr();
    inFill_ = 0;
    dialogs::MsgBox(text, dialogs::kOkOnly, Msg(3627));
  }
}

void fmTask::TxtChange(int index) {
  if (const NumberRange* r = RangeOf(index)) {
    const auto v = BoxNumber(Text(index));
    // A refused number is replaced by the last accepted text and selected for retyping. Setting it
    // fires this handler again with the restored text.
    if (!v || *v < r->low || *v > r->high) {
      dialogs::Beep();
      std::string back = savedText_[index];
      const bool frequency = index == 0 || index == 5 || index == 8 || index == 9;
      // The frequency boxes get no accepted text during the fill, so the first refusal falls back
      // to the count that the task holds, or 1 without a task.
      if (frequency && back.empty()) back = std::to_string(CurrSchedule ? CurrSchedule->FreqCyc() : 1);
      if (frequency) savedText_[index] = back;
      SetText(index, back);
      Select99(index);
      return;
    }
    if (index >= 22) savedText_[index] = Text(index);
    if (!inFill_) SetRunAtTime();
    return;
  }
  if (index != 20) return;
  const std::string text = Text(20);
  if (text.empty()) {
    cmd[0]->setEnabled(false);
    cmd[0]->setDefault(false);
  } else {
    // A task that could not be shown whole keeps OK disabled, whatever name is typed.
    cmd[0]->setEnabled(!fillFailed_);
    cmd[0]->setDefault(true);
    fileTaskType_ = clsEnv::Instance().GetJobTypes().TaskTypeOfFile(Global::UnquoteFileName(text));
  }
  const bool k = fileTaskType_ == 2 || fileTaskType_ == 4;
  // Type 4 has no snapshot, prefix or table of contents here, so these are hidden and disabled;
  // type 2 brings them back.
  if (fileTaskType_ == 4) {
    chk[10]->setChecked(false);
    chk[10]->setEnabled(false);
    for (QWidget* w : std::initializer_list<QWidget*>{frm[11], Check2[2], txt[12], lbl[15]})
      w->setVisible(false), w->setEnabled(false);
  } else if (fileTaskType_ == 2) {
    chk[10]->setEnabled(true);
    for (QWidget* w : std::initializer_list<QWidget*>{frm[11], Check2[2], txt[12], lbl[15]})
      w->setVisible(true), w->setEnabled(true);
    frm[11]->setEnabled(Check2[2]->isChecked());
  }
  // Passes on the extension chosen so far, so that the rebuilt list selects the same format if the
  // new type offers it too.
  FillExportTypes(filters_.GetExtMask(cmb[0]->currentText().toStdString()));
  SetTabShown(2, k);
  SetTabShown(4, k);
  SetTabShown(3, !k);
  // An unknown type, 0, is stored as 1.
  if (CurrSchedule) Store([&] { CurrSchedule->setTaskType(fileTaskType_ ? fileTaskType_ : 1); });
  auto& options = clsOptions::Instance();
  // Only a type 2 file may run at place 6, and only while server tasks are not ignored. In other
  // cases the choice falls back to place 5.
  if (options.IgnoreServerTasks() || fileTaskType_ != 2) {
    opt[5]->setChecked(true);
    opt[6]->setChecked(false);
    opt[6]->setEnabled(false);
  } else {
    opt[6]->setEnabled(true);
    if (options.ExecuteOn() == 6) opt[6]->setChecked(true);
  }
}

bool fmTask::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show)
    for (auto& [i, d] : ssDteCmb)
      if (d->calendarWidget() == watched) DateLimit(i);
  for (auto& [i, t] : txt) {
    if (t != watched) continue;
    if (event->type() == QEvent::FocusIn) TxtGotFocus(i);
    if (event->type() == QEvent::FocusOut) TxtLostFocus(i);
    // A prefix names files: its point would split their names.
    if (i == 12 && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->text() == ".") {
      dialogs::Beep();
      // The key is consumed here, so the point never reaches the box.
      return true;
    }
    break;
  }
  return QDialog::eventFilter(watched, event);
}

void fmTask::TxtGotFocus(int index) {
  Select99(index);
  // SpinStep reads these to know whether the arrows step the hour or the minute.
  if (index == 22 || index == 23) runOnceTimeField_ = static_cast<std::int16_t>(index);
  if (index == 25 || index == 26) recurTimeField_ = static_cast<std::int16_t>(index);
}

// Gives the numbers one form when the box is left: "5" in a time box becomes "05", while a day
// such as "07" becomes "7". Text that is no number counts as 0 here.
void fmTask::TxtLostFocus(int index) {
  const int v = BoxNumber(Text(index)).value_or(0);
  if (index == 24) SetText(24, std::to_string(v));
  if (index == 22 || index == 23 || index == 25 || index == 26) SetText(index, Format00(v));
}

void fmTask::DateCheck(int index) {
  (void)index;
  SetRunAtTime();
}

void fmTask::DateLimit(int index) {
  // An end date is picked from tomorrow on; the other combos keep the range their fill gave them.
  if (index == 5) SetPickableFrom(*ssDteCmb[5], engine::Clock::today() + 1);
}

void fmTask::DateChange(int index) {
  if (inFill_) return;
  SetRunAtTime();
  // Only a beep: the date stays, and OK refuses an end that is not after the start.
  if (chk[0]->isChecked() && (index == 5 || index == 6) && DateOf(*ssDteCmb[5]) < DateOf(*ssDteCmb[6])) dialogs::Beep();
}

}  // namespace taskhost::ui
