// The dialog's controls in their layouts and its events.
#include "frmLogin.h"

#include "modMain.h"

#include "automation/error.h"
#include "dialogs/dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace signon {

namespace {

// Both directions go through UTF-8, so the std::string side has to hold UTF-8 for other than ASCII
// characters to survive.
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

std::string Trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// The form's client area at least (twips): the frames and the buttons with the margin they keep.
constexpr int kFormWidth = 5895, kFormHeight = 4455;

// An automation error is shown with its number, any other exception with its what() text. The
// event handlers catch and report here because Qt does not support exceptions passing out of a
// slot into its event loop.
void Tell(const std::exception& e) {
    const auto* a = dynamic_cast<const automation::AutomationError*>(&e);
    dialogs::MsgBox(a ? a->description() + " (" + std::to_string(a->number()) + ")" : std::string(e.what()),
                    dialogs::kExclamation, kTitle);
}

} // namespace

// "Macro|*.mac;All|*.*" becomes "Macro (*.mac);;All (*.*)", the form QFileDialog expects. Parts
// without "|" are dropped, so each description carries a single pattern, and the trailing ";" that
// BuildFilter can leave does no harm.
QString QtFilter(const std::string& builtFilter) {
    QStringList filters;
    for (const QString& part : Q(builtFilter).split(';', Qt::SkipEmptyParts)) {
        const auto bar = part.indexOf('|');
        if (bar < 0) continue;
        filters << part.left(bar) + " (" + part.mid(bar + 1) + ")";
    }
    return filters.join(";;");
}

// Only the last path component is searched for a dot, so a dotted folder does not count as an
// extension: "/a.b/macro" with "mac;txt" gives "/a.b/macro.mac", while "/a.b/macro.txt" stays as
// chosen.
std::string MacroFileName(const std::string& chosen, const std::string& extensions) {
    const std::string first = Trimmed(extensions.substr(0, extensions.find(';')));
    const auto slash = chosen.find_last_of('/');
    const std::string name = slash == std::string::npos ? chosen : chosen.substr(slash + 1);
    if (first.empty() || name.find('.') != std::string::npos) return chosen;
    return chosen + "." + first;
}

frmLogin::frmLogin() {
    frame1_ = new QGroupBox(this);
    list1_ = new QListWidget(frame1_);
    text1_[0] = new QLineEdit(frame1_);
    label1_[2] = new QLabel(frame1_);
    text1_[3] = new QLineEdit(frame1_);
    frame2_ = new QGroupBox(this);
    check1_ = new QCheckBox(frame2_);
    label1_[0] = new QLabel(frame2_);
    text1_[1] = new QLineEdit(frame2_);
    label1_[1] = new QLabel(frame2_);
    text1_[2] = new QLineEdit(frame2_);
    for (auto& b : command1_) b = new QPushButton(this);

    // The controls stand in layouts, in the order and grouping of the form: the databases' list shows
    // several entries at once, and the dialog can be made larger (the list and the boxes take the room)
    // but not smaller than its controls need at the screen's fonts.
    auto* databases = new QVBoxLayout(frame1_);
    databases->addWidget(list1_, 1);
    databases->addWidget(text1_[0]);
    databases->addWidget(label1_[2]);
    databases->addWidget(text1_[3]);
    // At least four entries in view; a longer list asks for more room at first, up to what the screen
    // and the user allow.
    list1_->setMinimumHeight(list1_->fontMetrics().height() * 4 + 2 * list1_->frameWidth() + 8);
    list1_->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    auto* proxy = new QGridLayout(frame2_);
    proxy->addWidget(check1_, 0, 0, 1, 2);
    // Column 0 is just an indent: the check box spans both columns, and the labels and boxes it
    // governs stand in column 1, 12 pixels further in.
    proxy->setColumnMinimumWidth(0, 12);
    proxy->addWidget(label1_[0], 1, 1);
    proxy->addWidget(text1_[1], 2, 1);
    proxy->addWidget(label1_[1], 3, 1);
    proxy->addWidget(text1_[2], 4, 1);
    // The empty row 5 takes any spare height, which keeps the rows above it together.
    proxy->setRowStretch(5, 1);
    auto* frames = new QVBoxLayout;
    frames->addWidget(frame1_, 1);
    frames->addWidget(frame2_);
    auto* buttons = new QVBoxLayout;
    // The indices are those CommandClick switches on, so the order on screen can change here
    // without touching the handlers; the tab order below follows the same sequence.
    for (int i : {2, 3, 0, 1}) buttons->addWidget(command1_[i]);
    buttons->addStretch(1);
    auto* form = new QHBoxLayout(this);
    form->addLayout(frames, 1);
    form->addLayout(buttons);
    setSizeGripEnabled(true);
    const int dpi = logicalDpiX();
    // A twip is 1/1440 inch, so at 96 dpi the minimum is 5895 * 96 / 1440 = 393 by 297 pixels; the
    // layout's own size hint wins where larger fonts need more.
    resize(std::max(sizeHint().width(), kFormWidth * dpi / 1440), std::max(sizeHint().height(), kFormHeight * dpi / 1440));

    text1_[2]->setEchoMode(QLineEdit::Password);
    text1_[2]->setMaxLength(31);
    // Both boxes must start disabled to match the unticked check box, because its toggled handler
    // inverts their state instead of setting it from the tick.
    text1_[1]->setEnabled(false);
    text1_[2]->setEnabled(false);
    label1_[2]->setBuddy(text1_[3]);
    label1_[0]->setBuddy(text1_[1]);
    label1_[1]->setBuddy(text1_[2]);
    list1_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    command1_[0]->setDefault(true);
    command1_[0]->setAutoDefault(true);
    // Push buttons in a dialog are auto-default unless told otherwise and would take over Enter
    // when focused; switched off here, they leave button 0 as the default.
    for (int i : {1, 2, 3}) command1_[i]->setAutoDefault(false);
    setTabOrder(list1_, text1_[0]);
    setTabOrder(text1_[0], text1_[3]);
    setTabOrder(text1_[3], check1_);
    setTabOrder(check1_, text1_[1]);
    setTabOrder(text1_[1], text1_[2]);
    setTabOrder(text1_[2], command1_[2]);
    setTabOrder(command1_[2], command1_[3]);
    setTabOrder(command1_[3], command1_[0]);
    setTabOrder(command1_[0], command1_[1]);

    // An empty result means the user cancelled, and CommandClick then stops without writing
    // anything. The overwrite question stays on, since an existing macro file would be replaced.
    chooseFile = [this](const QString& filter, const QString& startName, const QString& suffix) {
        QFileDialog dialog(this);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilter(filter);
        dialog.setDefaultSuffix(suffix);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
        dialog.selectFile(startName);
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? S(dialog.selectedFiles().first())
                                                                                        : std::string();
    };

    connect(list1_, &QListWidget::currentRowChanged, this, [this] { ListClick(); });
    connect(check1_, &QCheckBox::toggled, this, [this] {
        for (int i : {1, 2}) text1_[i]->setEnabled(!text1_[i]->isEnabled());
    });
    // The text handlers copy every change into login_ at once, so saving and testing need not read
    // the boxes. The check for login_ is needed because it is null before Load has succeeded and
    // after the dialog has been closed.
    connect(text1_[1], &QLineEdit::textChanged, this, [this](const QString& t) {
        if (!Trimmed(S(t)).empty()) EnableTest();
        if (login_) login_->SetProxyName(S(t));
    });
    connect(text1_[2], &QLineEdit::textChanged, this, [this](const QString& t) {
        if (login_) login_->SetProxyLogin(S(t));
    });
    connect(text1_[3], &QLineEdit::textChanged, this, [this](const QString& t) {
        if (login_) login_->SetAlternateSchema(S(t));
    });
    // The index is captured by value; a reference would outlive the loop variable.
    for (int i = 0; i < 4; ++i) connect(command1_[i], &QPushButton::clicked, this, [this, i] { CommandClick(i); });
}

frmLogin::~frmLogin() = default;

void frmLogin::LoadCaptions() {
    frame1_->setTitle(Q(GetResString(1)));
    frame2_->setTitle(Q(GetResString(2)));
    check1_->setText(Q(GetResString(3)));
    label1_[0]->setText(Q(GetResString(4)));
    label1_[1]->setText(Q(GetResString(5)));
    label1_[2]->setText(Q(GetResString(12)));
    // Buttons 0 to 3 take the strings 8, 9, 6 and 7, which follow the order on screen and not the
    // button indices.
    for (int i = 0; i < 4; ++i) command1_[i]->setText(Q(GetResString(i == 0 ? 8 : i == 1 ? 9 : i == 2 ? 6 : 7)));
    setWindowTitle(Q(GetResString(10)));
}

// False means the Login could not be built: the user has already been told why, login_ is still
// null and the handlers do nothing with it. The captions are set first and do not depend on it.
bool frmLogin::Load() {
    LoadCaptions();
    try {
        login_ = std::make_unique<Login>(static_cast<std::intptr_t>(winId()));
    } catch (const std::exception& e) {
        Tell(e);
        return false;
    }
    const std::string current = login_->DatabaseName();
    list1_->clear();
    int selected = -1;
    // A name from the corporate file, on its one line; the entry's own name is what the login keeps.
    for (const auto& entry : login_->GetCollection()) {
        // Rows are added in the order of GetCollection because ListClick and EnableTest use the
        // row as an index into it; sorting or filtering the list would pair rows with the wrong
        // entries.
        list1_->addItem(Q(dialogs::ShownText(entry.DatabaseName, true)));
        if (selected < 0 && entry.DatabaseName == current) selected = list1_->count() - 1;
    }
    // A current name that is not listed falls back to row 0, the no-database entry. The change of
    // row runs ListClick, which stores the selected entry in login_.
    list1_->setCurrentRow(selected < 0 ? 0 : selected);
    // Copies are taken before the boxes are filled, since each setText that changes a box runs a
    // handler that writes back into login_.
    const std::string name = login_->ProxyName(), password = login_->ProxyLogin(), schema = login_->AlternateSchema();
    text1_[1]->setText(Q(name));
    text1_[2]->setText(Q(password));
    text1_[3]->setText(Q(schema));
    // Ticking the box fires toggled, which enables the name and password boxes; with no proxy name
    // they stay disabled.
    check1_->setChecked(!name.empty());
    EnableTest();
    if (const QScreen* screen = QApplication::primaryScreen()) {
        // The available geometry leaves out panels and task bars, so the dialog is centred in the
        // space really free: 393 pixels in 1920 gives a left offset of 763.
        const QRect r = screen->availableGeometry();
        move(r.x() + (r.width() - width()) / 2, r.y() + (r.height() - height()) / 2);
    }
    return true;
}

void frmLogin::EnableTest() {
    const int row = list1_->currentRow();
    // The order of the conditions matters: login_ is tested before it is used, and the row is
    // checked against Count before it indexes the collection. The no-database entry is recognised
    // by the same string 45 that Login puts first.
    command1_[2]->setEnabled(!Trimmed(S(text1_[1]->text())).empty() && login_ && row >= 0 && row < login_->Count() &&
                             login_->GetCollection()[static_cast<size_t>(row)].DatabaseName != GetResString(45));
}

void frmLogin::ListClick() {
    const int row = list1_->currentRow();
    // The row is -1 when nothing is selected, for example after the list has been cleared.
    if (!login_ || row < 0 || row >= login_->Count()) return;
    const DatabaseEntry& entry = login_->GetCollection()[static_cast<size_t>(row)];
    text1_[0]->setText(Q(entry.ConnectionString));
    // With the cursor at the start, a long connection string shows its beginning instead of its
    // end.
    text1_[0]->setCursorPosition(0);
    login_->SetDatabaseName(entry.DatabaseName);
    login_->SetDatabaseString(entry.ConnectionString);
    EnableTest();
}

void frmLogin::CommandClick(int index) {
    if (!login_) return;
    switch (index) {
    case 0:
        // Unticking only disables the boxes and leaves their text, so the proxy has to be emptied
        // in login_ before it is saved.
        if (!check1_->isChecked()) {
            login_->SetProxyName("");
            login_->SetProxyLogin("");
        }
        try {
            login_->save();
        } catch (const std::exception& e) {
            // Nothing ends while the settings are not stored: the user sees why and may try again.
            Tell(e);
            return;
        }
        done(QDialog::Accepted);
        break;
    case 1:
        done(QDialog::Rejected);
        break;
    case 2:
        try {
            // TestAttach shows success and refusal itself; the catch is for what it throws, such
            // as error 53 when the gateway library is missing.
            login_->TestAttach();
        } catch (const std::exception& e) {
            Tell(e);
        }
        break;
    case 3: {
        const std::string types = login_->GetMacroType();
        // The first of the types, "mac" in "mac;txt", serves both as the filter's pattern and as
        // the dialog's default suffix.
        const std::string chosen = chooseFile(QtFilter(BuildFilter(types, GetResString(11))), Q(login_->OutputName()),
                                              Q(types.substr(0, types.find(';'))));
        if (chosen.empty()) return;
        const std::string file = MacroFileName(chosen, types);
        try {
            login_->SetOutputName(file);
            // Create also saves the settings before it writes the file, yet the dialog stays open
            // afterwards, unlike with button 0.
            login_->Create();
        } catch (const std::exception& e) {
            // A macro that was not written is said so, never passed over as if it had been.
            Tell(e);
        }
        break;
    }
    default:
        break;
    }
}

void frmLogin::closeEvent(QCloseEvent* event) {
    // Destroying the Login stops a gateway that a test has started; later events find login_ null
    // and leave it alone.
    login_.reset();
    QDialog::closeEvent(event);
}

} // namespace signon
