// The error list, the completion alert and the about box.
#include "ui/SmallWindows.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QImage>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <cstdio>

#include "dialogs/dialogs.h"
#include "foundation/Env.h"
#include "foundation/Global.h"
#include "process/process.h"
#include "ui/Help.h"
#include "ui/Pictures.h"
#include "ui/QtDialogs.h"
#include "ui/TaskList.h"

#ifndef TASKHOST_BUILD_DATE
#define TASKHOST_BUILD_DATE ""
#endif
#ifndef TASKHOST_VERSION_MAJOR
// Only the major number is tested, so a build that defines it must define the minor and revision
// numbers as well.
#define TASKHOST_VERSION_MAJOR 6
#define TASKHOST_VERSION_MINOR 0
#define TASKHOST_VERSION_REVISION 0
#endif

namespace taskhost::ui {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The about box's help context: the topic its Copyright button opens.
constexpr std::int32_t kAboutHelpContext = 270346;

// Uses the larger of the size hint and the present size, because a dialog not yet shown may not
// have its final size. On an available area of 1920 by 1040 at 0,0 a 480 by 280 window goes to
// 720,380. The area's own origin is added, so a panel at the left or top is kept clear. Without a
// screen the window stays where it is.
void Centre(QWidget& w) {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect area = screen->availableGeometry();
    QSize size = w.sizeHint().expandedTo(w.size());
    w.move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
  }
}

}  // namespace

// ---- the completion alert ----

bool VisualAlertClock::Tick() {
  ++Counter;
  // The colour changes on ticks 3, 6 and 9 of a clock that starts at zero.
  if (Counter % 3 == 0) Colour = Colour == kWhite ? kLightGrey : kWhite;
  // True from the tenth tick on; at the alert's 100 ms interval that closes it after about one
  // second.
  return Counter > 9;
}

fmVisualAlert::fmVisualAlert(QWidget* parent) : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint) {
  // Closing only hides the alert. The object stays valid after accept() until its owner or its
  // parent destroys it.
  setAttribute(Qt::WA_DeleteOnClose, false);
  setAutoFillBackground(true);
  img_ = new QLabel(this);
  img_->setPixmap(AlertPicture());
  img_->setAlignment(Qt::AlignCenter);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(img_);
  // The 32 pixel picture gives a 50 by 50 window: 8 pixels of margin on each side and 2 to spare.
  setFixedSize(img_->pixmap().size() + QSize(18, 18));
  // Painted once here so the alert has the clock's starting colour before the first tick.
  Paint();
  Centre(*this);
  tmr_.setInterval(100);
  QObject::connect(&tmr_, &QTimer::timeout, this, [this] { Tick(); });
  tmr_.start();
}

void fmVisualAlert::Tick() {
  // A tick that fails must not stop the alert from closing.
  try {
    bool close = clock_.Tick();
    Paint();
    if (close) {
      // Stopped before the messages are pumped below, so no further tick comes in for an alert
      // that is already finished.
      tmr_.stop();
      accept();
    }
    dialogs::PumpMessages();
  } catch (...) {
  }
}

void fmVisualAlert::Paint() {
  // Changes a copy of the current palette, so the roles other than the window background keep
  // their colours.
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor::fromRgb(clock_.Colour));
  setPalette(p);
}

// A click ends the alert early. The picture label does not take mouse presses, so a click on it
// arrives here too.
void fmVisualAlert::mousePressEvent(QMouseEvent*) {
  tmr_.stop();
  accept();
}

// ---- the error list ----

fmErrsDialog::fmErrsDialog(const std::string& caption, const std::string& text, QWidget* parent) : QDialog(parent) {
  setWindowTitle(Q(caption));
  txt_ = new QPlainTextEdit(this);
  txt_->setReadOnly(true);
  txt_->setLineWrapMode(QPlainTextEdit::NoWrap);
  txt_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  txt_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  txt_->setPlainText(Q(DialogText(text)));
  cmd_ = new QPushButton(Q(clsEnv::Instance().GetMessage(213)), this);
  cmd_->setDefault(true);
  SetHelpId(txt_, 9000);
  SetHelpId(cmd_, 5001);
  QObject::connect(cmd_, &QPushButton::clicked, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(txt_);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(cmd_);
  row->addStretch();
  layout->addLayout(row);
  resize(480, 280);
  Centre(*this);
}

void InstallErrorListWindow() {
  // Application's destructor clears this hook. The call returns only when the user has closed the
  // list, so whoever reports the errors waits for it. With no active window the dialog simply has
  // no parent.
  fmErrs::Window = [](const std::string& caption, const std::string& text) {
    fmErrsDialog dialog(caption, text, QApplication::activeWindow());
    dialog.exec();
  };
}

// ---- the about box ----

const ProgramVersion& TaskhostVersion() {
  // The values are matched to the fields by position, so a change to the field order of
  // ProgramVersion must be followed here.
  static const ProgramVersion v{"KX Reports", TASKHOST_VERSION_MAJOR, TASKHOST_VERSION_MINOR, TASKHOST_VERSION_REVISION,
                                "", TASKHOST_BUILD_DATE};
  return v;
}

std::string VersionText(const ProgramVersion& v) {
  char buf[64];
  // Minor and revision are padded to two digits: 6, 0, 0 gives "6.00 00" and 6, 12, 3 gives "6.12
  // 03". The buffer has room for three ints of the greatest length.
  std::snprintf(buf, sizeof buf, "%d.%02d %02d", v.Major, v.Minor, v.Revision);
  std::string text = buf;
  if (!v.Trademark.empty()) text += " - " + v.Trademark;
  return text;
}

// Collects every text the about box shows or acts on, so that fmAbout mostly lays out what it is
// handed.
AboutTexts LoadAboutTexts(const ProgramVersion& version) {
  auto& env = clsEnv::Instance();
  AboutTexts t;
  t.SystemInfoProgram = env.MSInfo();
  // The whole setting is tested as one file path. The result decides whether the system
  // information button can be pressed.
  t.SystemInfoEnabled = !t.SystemInfoProgram.empty() && Global::FileExists(t.SystemInfoProgram);
  t.SystemInfo = env.GetMessage(211);
  t.Ok = env.GetMessage(213);
  t.Copyright = env.GetMessage(212);
  t.AppName = version.ProductName + " - " + env.GetMessage(205);
  t.Caption = env.GetMessage(201);
  t.VersionLabel = env.GetMessage(202);
  t.DateLabel = env.GetMessage(203);
  t.Legal = env.GetMessage(11, true);
  t.Version = VersionText(version);
  t.Date = version.Comments;
  t.RegisteredTo = env.GetMessage(207);
  t.User = env.RegisteredUser();
  t.Company = env.RegisteredCompany();
  t.Warning = env.GetMessage(210);
  // The two parts are joined as they stand; no separator is put between them.
  t.CopyrightDocument = env.DocumentLocation() + env.CopyRightFileName();
  return t;
}

fmAbout::fmAbout(const AboutTexts& texts, QWidget* parent) : QDialog(parent), texts_(texts) {
  setWindowTitle(Q(texts.Caption));
  // Each label gets an object name, which is how Label() finds it later. Renaming one here breaks
  // lookups by the old name.
  auto label = [this](const char* name, const std::string& text) {
    auto* l = new QLabel(Q(text), this);
    l->setObjectName(name);
    return l;
  };
  // The logo, its magenta background left out.
  auto* picAbout = new QLabel(this);
  picAbout->setObjectName("picAbout");
  // A logo that cannot be loaded is logged and its label left blank; the box still opens.
  try {
    Picture pic = clsEnv::LoadPicture(2, 0);
    // The image does not copy the pixels but reads them from pic, at four bytes a pixel, so a row
    // of 72 pixels spans 288 bytes.
    QImage image(reinterpret_cast<const uchar*>(pic.pixels.data()), pic.width, pic.height,
                 pic.width * static_cast<int>(sizeof(std::uint32_t)), QImage::Format_ARGB32);
    QPixmap logo = QPixmap::fromImage(image);  // copies the pixels before pic goes
    if (!logo.isNull()) {
      logo.setMask(logo.createMaskFromColor(QColor(255, 0, 255)));
      picAbout->setPixmap(logo);
    }
  } catch (const std::exception& e) {
    Global::AppendToFatalLog(std::string("fmAbout.Form_Load: ") + e.what());
  }
  picAbout->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  // Keeps the logo's column in place even when there is no picture.
  picAbout->setMinimumWidth(72);

  auto* appName = label("lblAppName", texts.AppName);
  QFont big = appName->font();
  // Scaled from the label's own font so it follows the desktop's setting: 10 points become 14.
  big.setPointSizeF(big.pointSizeF() * 1.4);
  big.setBold(true);
  appName->setFont(big);
  auto* facts = new QGridLayout;
  facts->addWidget(label("lblVer", texts.VersionLabel), 0, 0);
  facts->addWidget(label("lblVersion", texts.Version), 0, 1);
  facts->addWidget(label("lblDate", texts.DateLabel), 1, 0);
  facts->addWidget(label("lblDateContents", texts.Date), 1, 1);
  facts->setColumnStretch(1, 1);
  auto* legal = label("lblLegal", texts.Legal);
  legal->setWordWrap(true);
  auto* registered = new QGroupBox(Q(texts.RegisteredTo), this);
  registered->setObjectName("frmRegisteredTo");
  auto* who = new QVBoxLayout(registered);
  who->addWidget(label("lblUserTxt", texts.User));
  who->addWidget(label("lblCompanyTxt", texts.Company));

  auto* text = new QVBoxLayout;
  text->addWidget(appName);
  text->addLayout(facts);
  text->addWidget(legal);
  text->addWidget(label("lblTradeMark", ""));
  text->addWidget(registered);
  text->addStretch();
  auto* panel = new QHBoxLayout;
  panel->addWidget(picAbout);
  panel->addLayout(text, 1);

  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);

  auto* warning = label("lblWarning", texts.Warning);
  warning->setWordWrap(true);
  QFont small = warning->font();
  small.setPointSizeF(small.pointSizeF() * 0.85);
  warning->setFont(small);
  const std::string captions[3] = {texts.Ok, texts.SystemInfo, texts.Copyright};
  auto* buttons = new QVBoxLayout;
  for (int i = 0; i < 3; ++i) {
    cmd_[i] = new QPushButton(Q(captions[i]), this);
    buttons->addWidget(cmd_[i]);
  }
  cmd_[0]->setDefault(true);
  // A disabled button sends no click, so the handler below runs only when the program's file was
  // found as the texts were loaded.
  cmd_[1]->setEnabled(texts.SystemInfoEnabled);
  SetHelpId(cmd_[0], 5001);
  SetHelpId(cmd_[2], 8001);
  QObject::connect(cmd_[0], &QPushButton::clicked, this, &QDialog::accept);
  QObject::connect(cmd_[1], &QPushButton::clicked, this, [this] {
    // Started without waiting for it; the box stays. It gets the environment of every program the
    // scheduler starts (the session bus it followed last, never one that has ended).
    QProcessEnvironment environment;
    for (const std::string& entry : process::ChildEnvironment()) {
      // Split at the first equals sign, since a value may hold more of them: "A=b=c" sets A to
      // "b=c". An entry without one is dropped.
      const auto equals = entry.find('=');
      if (equals != std::string::npos) environment.insert(Q(entry.substr(0, equals)), Q(entry.substr(equals + 1)));
    }
    QProcess program;
    program.setProgram(Q(texts_.SystemInfoProgram));
    program.setProcessEnvironment(environment);
    // The started program does not depend on this QProcess, which goes out of scope at once.
    program.startDetached();
  });
  QObject::connect(cmd_[2], &QPushButton::clicked, this, [this] {
    // ShowHelp throws when it finds no document. The exception is turned into a message here
    // because it must not travel through Qt's event handling.
    try {
      ShowHelp(this, texts_.CopyrightDocument, kAboutHelpContext);
    } catch (const std::exception& e) {
      dialogs::MsgBox(e.what(), dialogs::kOkOnly, clsEnv::Instance().GetMessage(3627));
    }
  });
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(warning, 1);
  bottom->addLayout(buttons);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(panel);
  layout->addWidget(line);
  layout->addLayout(bottom);
  // The width comes first: the wrapped labels need it to work out their height, which adjustSize()
  // then uses, and Centre() needs the resulting size.
  setFixedWidth(520);
  adjustSize();
  Centre(*this);
}

// Searches nested children as well, so the labels inside the registration group are found. An
// unknown name gives null.
QLabel* fmAbout::Label(const char* name) const { return findChild<QLabel*>(name); }

}  // namespace taskhost::ui
