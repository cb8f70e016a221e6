// The main window's widgets, menus, icon and timer, and how they reach the window's logic.
#include "ui/fmTsksTopWindow.h"

#include <QAction>
#include <QColorDialog>
#include <QRadioButton>
#include <QFileDialog>
#include <QFontDialog>
#include <QWhatsThis>
#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>

#include "dialogs/dialogs.h"
#include "engine/Engine.h"
#include "engine/clsSchedules.h"
#include "foundation/Env.h"
#include "foundation/Global.h"
#include "foundation/Options.h"
#include "foundation/modMain.h"
#include "requestserver/ServerDatabase.h"
#include "ui/Pictures.h"
#include "ui/SmallWindows.h"
#include "ui/Controls.h"
#include "ui/Help.h"
#include "ui/TaskGridModel.h"
#include "ui/fmOptions.h"
#include "ui/fmTask.h"
#include "ui/frmLoginWindow.h"
#include "requestserver/clsDBUserProfile.h"

namespace taskhost::ui {

namespace {

// The rows take the font; the column headers keep the program's own.
void SetRowFont(QTableView* grid, const QFont& font) {
  // A view's font passes down to its child widgets, so the header has to be given its own font
  // again after this line. Row height follows the new font: one line of text plus 6 pixels.
  grid->setFont(font);
  grid->horizontalHeader()->setFont(QApplication::font(grid->horizontalHeader()));
  grid->verticalHeader()->setDefaultSectionSize(QFontMetrics(font).height() + 6);
}

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string Message(std::int32_t n) { return clsEnv::Instance().GetMessage(n); }

// The window's size before any was saved, in twips.
constexpr int kDesignWidth = 11400, kDesignHeight = 7200;

// Gives the key under which BuildMenus registered the entry. An item with no case yields an empty
// string, which is no key in the map, so SetMenuChecked and SetMenuEnabled then find no action and
// do nothing.
const char* MenuName(MenuItem item) {
  switch (item) {
    case MenuItem::FileExit: return "mnufile(5)";
    case MenuItem::TrayShow: return "mnuShow";
    case MenuItem::TrayHide: return "mnuHide";
    case MenuItem::ViewResults: return "mnufile(0)";
    case MenuItem::PopupViewResults: return "mnuPopup(15)";
  }
  return "";
}

// Colours as the settings keep them (0x00BBGGRR); a system colour (negative) is the palette's own.
std::optional<QColor> ColourOf(std::int32_t value) {
  // No value tells ApplyLook to leave the palette's colour in place, which differs from returning
  // black (0).
  if (value < 0) return std::nullopt;
  // Red sits in the lowest byte. For example 0x00FF8000 gives red 0x00, green 0x80 and blue 0xFF.
  // The colour choice in BuildMenus packs the bytes the same way round.
  return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

}  // namespace

fmTsksTopWindow::fmTsksTopWindow(engine::Engine& engine) {
  // Made before the controls and menus, because the lambdas connected there call logic_ as soon as
  // a signal arrives or a grid asks for rows.
  logic_ = std::make_unique<fmTsksTop>(engine, *this);
  setWindowIcon(SchedulerIcon());
  setAcceptDrops(true);
  BuildControls();
  BuildMenus();
  // The interval is set here but the timer is not started: EnsureLoaded starts it once the window
  // is filled, and closeEvent stops it.
  tmr_.setInterval(modMain::kTimerIntervalMs);
  QObject::connect(&tmr_, &QTimer::timeout, this, [this] {
    // An exception must not travel out of a slot into Qt's event loop, so whatever a tick throws
    // ends here and is handed to FatalError with the name of the place.
    try {
      logic_->Tick();
    } catch (...) {
      Global::FatalError(std::string("fmTsksTop.tmr_Timer"));
    }
  });
  // Qt emits this when the desktop session is ending. It leads to the same closeEvent as any other
  // close, but with SystemShutdown as the reason.
  QObject::connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { CloseForShutdown(); });
  // Single shot, so that each round decides for itself whether another is needed: the handler
  // starts the timer again while the step still runs and otherwise goes on to close.
  closeRetry_.setSingleShot(true);
  closeRetry_.setInterval(50);
  QObject::connect(&closeRetry_, &QTimer::timeout, this, [this] {
    if (logic_->LongStepRunning()) {
      // The session ends: a box that came up over the question since the others were closed is not
      // waited for either.
      if (closeAfterStep_ == CloseReason::SystemShutdown && !logic_->LongStepWorking()) dialogs::CloseBoxes();
      closeRetry_.start();
      return;
    }
    const CloseReason before = reason_;
    // closeEvent takes its reason from reason_, so the reason of the postponed close is put in for
    // this one call and the former value is put back afterwards.
    reason_ = closeAfterStep_;
    close();
    reason_ = before;
  });
}

fmTsksTopWindow::~fmTsksTopWindow() {
  // The registration is cleared only while it still names this window; another window installed
  // since then keeps its place.
  if (CurrentMainWindow() == this) InstallMainWindow(nullptr);
  tmr_.stop();
  if (tray_) tray_->hide();
}

// There are 1440 twips to the inch, so 96 dpi gives 15 twips per pixel and 144 dpi gives 10. The
// result is at least 1, which matters because callers divide by it. Without a screen, or with a
// dpi of zero, 96 is assumed.
int fmTsksTopWindow::TwipsPerPixel() const {
  const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  const double dpi = s ? s->logicalDotsPerInchX() : 96.0;
  return std::max(1, static_cast<int>(std::lround(1440.0 / (dpi > 0 ? dpi : 96.0))));
}

// Builds two grids, numbered 0 and 1, and the same number indexes the models, follow flags, hidden
// widths, selection orders and the layouts in the logic. The lambdas capture that number, so every
// signal reaches the logic together with its grid.
void fmTsksTopWindow::BuildControls() {
  auto* central = new QWidget(this);
  tabTasks_ = new QTabWidget(central);
  for (int n = 0; n < 2; ++n) {
    tGrd_[n] = new QTableView(tabTasks_);
    tGrd_[n]->setObjectName(n == 0 ? "tGrd(0)" : "tGrd(1)");
    // The model holds no data source of its own: it fetches rows through this callback, which
    // passes the grid number, an optional start and the direction on to ReadRows.
    model_[n] = new TaskGridModel(
        [this, n](RowBuffer& b, const std::optional<std::string>& start, bool prior) {
          return logic_->ReadRows(n, b, start, prior);
        },
        tGrd_[n]);
    // Has to come before the connections to selectionModel() below, since setModel gives the view
    // a new selection model and connections to an earlier one would hear nothing.
    tGrd_[n]->setModel(model_[n]);
    tGrd_[n]->setSelectionBehavior(QAbstractItemView::SelectRows);
    tGrd_[n]->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tGrd_[n]->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tGrd_[n]->setWordWrap(false);
    tGrd_[n]->verticalHeader()->setVisible(false);
    tGrd_[n]->verticalHeader()->setDefaultSectionSize(tGrd_[n]->fontMetrics().height() + 6);
    tGrd_[n]->horizontalHeader()->setSectionsMovable(true);
    tGrd_[n]->horizontalHeader()->setHighlightSections(false);
    tGrd_[n]->setSortingEnabled(false);
    tGrd_[n]->setContextMenuPolicy(Qt::CustomContextMenu);
    // eventFilter needs both objects: key presses arrive at the grid itself, while mouse presses
    // and resizes arrive at its viewport.
    tGrd_[n]->viewport()->installEventFilter(this);
    tGrd_[n]->installEventFilter(this);
    QObject::connect(tGrd_[n]->horizontalHeader(), &QHeaderView::sectionClicked, this,
                     [this, n](int column) { logic_->SortOn(n, column); });
    QObject::connect(tGrd_[n]->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                     [this, n](const QItemSelection&, const QItemSelection&) { TrackSelection(n); });
    // A mouse press moves the current row before it changes the selection: the menus follow once the
    // press is done, never in between (nothing lets the loop run there).
    QObject::connect(tGrd_[n]->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                     [this, n](const QModelIndex&, const QModelIndex&) {
                       logic_->CurrentRowChanged(n);
                       PostReview();
                     });
    QObject::connect(tGrd_[n], &QTableView::doubleClicked, this,
                     [this, n](const QModelIndex& at) { logic_->DoubleClicked(n, at.column()); });
    QObject::connect(tGrd_[n], &QWidget::customContextMenuRequested, this, [this, n](const QPoint& at) {
      // The position comes in viewport coordinates. It is mapped to the screen to place the menu,
      // while the plain x is kept to find the column under the pointer.
      Popup(n, tGrd_[n]->viewport()->mapToGlobal(at), at.x());
    });
    // A model reset empties the selection model without a selectionChanged signal, so
    // TrackSelection would not run and the order list would keep positions of rows that are gone.
    QObject::connect(model_[n], &QAbstractItemModel::modelReset, this, [this, n] { selectionOrder_[n].clear(); });
    // A width the user sets is theirs: that column no longer follows its texts.
    QObject::connect(tGrd_[n]->horizontalHeader(), &QHeaderView::sectionResized, this, [this, n](int column, int, int) {
      // Code that sets widths itself raises sizing_ first, so a resize arriving here with the flag
      // down is taken as the user's. The bounds check keeps the column inside the follow_ array.
      if (!sizing_ && column >= 0 && column < kMaxGridColumns) follow_[n][column] = false;
    });
    // Scrolling brings up rows whose texts may be longer than those measured so far, so the
    // columns are fitted again.
    QObject::connect(tGrd_[n]->verticalScrollBar(), &QScrollBar::valueChanged, this, [this, n](int) { FitColumnsToTexts(n); });
  }
  // The order of these two calls makes the tab index equal the grid number, which CurrentTab and
  // TabSwitched depend on.
  tabTasks_->addTab(tGrd_[0], QString());
  tabTasks_->addTab(tGrd_[1], QString());
  // Connected after both tabs are in, so adding the first one, which makes it current, does not
  // reach TabSwitched.
  QObject::connect(tabTasks_, &QTabWidget::currentChanged, this, [this](int tab) { TabSwitched(tab); });
  for (int n = 0; n < 2; ++n) {
    lbl_[n] = new QLabel(central);
    lbl_[n]->setFrameShape(QFrame::StyledPanel);
    lbl_[n]->setFrameShadow(QFrame::Sunken);
    // A label otherwise asks for the width of its whole text, and a long status text would then
    // keep the window from being made narrower.
    lbl_[n]->setMinimumWidth(1);
    lbl_[n]->setTextFormat(Qt::PlainText);
  }
  lbl_[0]->setObjectName("lbl(0)");
  lbl_[1]->setObjectName("lbl(1)");
  auto* status = new QHBoxLayout;
  status->addWidget(lbl_[0], 4);
  status->addWidget(lbl_[1], 1);
  auto* layout = new QVBoxLayout(central);
  layout->addWidget(tabTasks_, 1);
  layout->addLayout(status);
  setCentralWidget(central);
}

void fmTsksTopWindow::BuildMenus() {
  // Registers each entry under its name in actions_, the one map through which captions, help
  // numbers and enabling by name find it later. The text stays empty until EnsureLoaded fills it
  // in.
  auto add = [this](QMenu* menu, const std::string& name) {
    QAction* a = menu ? menu->addAction(QString()) : new QAction(this);
    a->setObjectName(Q(name));
    a->setEnabled(false);  // until a command stands behind it
    actions_[name] = a;
    return a;
  };
  auto sep = [this](QMenu* menu, const std::string& name) {
    QAction* a = menu->addSeparator();
    actions_[name] = a;
    return a;
  };
  // Builds the keys used throughout: indexed("mnufile", 5) gives "mnufile(5)". Lookups compare the
  // full string, so the spelling and the case must match.
  auto indexed = [](const char* array, int i) { return std::string(array) + "(" + std::to_string(i) + ")"; };

  QMenu* file = menuBar()->addMenu(QString());
  file->menuAction()->setObjectName("mnuFileHdr");
  actions_["mnuFileHdr"] = file->menuAction();
  add(file, indexed("mnufile", 0));
  add(file, indexed("mnufile", 1));
  sep(file, indexed("mnufile", 2))->setVisible(false);
  add(file, indexed("mnufile", 3))->setVisible(false);
  sep(file, indexed("mnufile", 4));
  add(file, indexed("mnufile", 5));

  QMenu* edit = menuBar()->addMenu(QString());
  actions_["mnuEditHdr"] = edit->menuAction();
  for (int i = 0; i <= 7; ++i) {
    // Places 3 and 6 are separators, and they use up a number like the others, so the commands
    // after them are 4, 5 and 7.
    if (i == 3 || i == 6)
      sep(edit, indexed("mnuEdit", i));
    else
      add(edit, indexed("mnuEdit", i));
  }
  actions_["mnuEdit(2)"]->setShortcut(QKeySequence(Qt::Key_Delete));
  // Widget context keeps this entry from claiming the Delete key for the whole window. The
  // shortcut shows beside the entry, and the key pressed in a grid is handled by eventFilter.
  actions_["mnuEdit(2)"]->setShortcutContext(Qt::WidgetShortcut);

  QMenu* view = menuBar()->addMenu(QString());
  actions_["mnuViewHdr"] = view->menuAction();
  add(view, indexed("mnuView", 0));
  mnuSortMenu_ = view->addMenu(QString());
  mnuSortMenu_->menuAction()->setObjectName("mnuView(1)");
  actions_["mnuView(1)"] = mnuSortMenu_->menuAction();
  // Ten entries are made in advance and hidden. ShowSortEntries later gives each column of a grid
  // its entry, with the header's text, and hides the rest. Entry i sorts by column i of whichever
  // tab is current at the click.
  for (int i = 0; i < 10; ++i) {
    QAction* a = add(mnuSortMenu_, indexed("mnuSort", i));
    a->setVisible(false);
    a->setEnabled(true);
    QObject::connect(a, &QAction::triggered, this, [this, i] { logic_->SortOn(CurrentTab(), i); });
  }
  sep(view, "mnuSep1");
  QAction* refresh = add(view, "mnuRfrsh");
  refresh->setShortcut(QKeySequence(Qt::Key_F5));
  refresh->setEnabled(true);
  QObject::connect(refresh, &QAction::triggered, this, [this] { logic_->Refresh(); });
  // Worked out each time the menu opens, because the answer depends on the current tab and on
  // which of its columns are hidden at that moment.
  QObject::connect(view, &QMenu::aboutToShow, this, [this] {
    // Show Hidden Columns offers itself only when the current grid hides one.
    const int g = CurrentTab();
    bool hidden = false;
    for (int i = 0; i < model_[g]->columnCount(); ++i) hidden |= tGrd_[g]->isColumnHidden(i);
    actions_["mnuView(0)"]->setEnabled(hidden);
  });
  QObject::connect(actions_["mnuView(0)"], &QAction::triggered, this, [this] {
    const int g = CurrentTab();
    // Restoring widths fires sectionResized. Without this flag the handler would take the change
    // for the user's and stop these columns from following their texts.
    sizing_ = true;
    for (int i = 0; i < model_[g]->columnCount(); ++i)
      if (tGrd_[g]->isColumnHidden(i)) {
        tGrd_[g]->setColumnHidden(i, false);
        // The width kept by SetupGrd is in twips: 1500 at 15 twips per pixel gives 100 pixels. A
        // result of 0 is not applied, since the column would be shown again and still not be seen.
        const int w = hiddenWidth_[g][i] / TwipsPerPixel();
        if (w > 0) tGrd_[g]->setColumnWidth(i, w);
      }
    sizing_ = false;
    FitColumnsToTexts(g);
  });

  QMenu* insert = menuBar()->addMenu(QString());
  actions_["mnuInsHdr"] = insert->menuAction();
  for (int i = 0; i <= 2; ++i) add(insert, indexed("mnuIns", i));

  QMenu* tools = menuBar()->addMenu(QString());
  actions_["mnuToolsHdr"] = tools->menuAction();
  add(tools, indexed("mnuTools", 0));
  sep(tools, indexed("mnuTools", 1));
  add(tools, indexed("mnuTools", 2));
  add(tools, indexed("mnuTools", 3));

  QMenu* help = menuBar()->addMenu(QString());
  actions_["mnuHelpHdr"] = help->menuAction();
  add(help, indexed("mnuHelp", 0))->setShortcut(QKeySequence(Qt::Key_F1));
  add(help, indexed("mnuHelp", 1))->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F1));
  QMenu* books = help->addMenu(QString());
  actions_["mnuHelp(2)"] = books->menuAction();
  add(books, indexed("mnuBksOnline", 0));
  add(books, indexed("mnuBksOnline", 1));
  add(help, indexed("mnuHelp", 3));
  sep(help, indexed("mnuHelp", 4));
  add(help, indexed("mnuHelp", 5))->setEnabled(true);
  QObject::connect(actions_["mnuHelp(5)"], &QAction::triggered, this, [this] {
    fmAbout about(LoadAboutTexts(), this);
    about.exec();
  });
  auto document = [this](const std::string& name, std::function<std::string()> path) {
    // The path is asked for at the click, not when the menu is built, and inside the try, so that
    // a failure to find the path and a failure to open it both end in the message box.
    QObject::connect(actions_[name], &QAction::triggered, this, [path] {
      try {
        modMain::ShellDocument(path());
      } catch (const std::exception& e) {
        dialogs::MsgBox(e.what(), dialogs::kOkOnly, Message(3627));
      }
    });
  };
  document("mnuHelp(3)", [] { return clsEnv::Instance().OnTheWebHTML(); });
  document("mnuBksOnline(0)", [] { return clsEnv::Instance().UserGuideBook(); });
  document("mnuBksOnline(1)", [] { return clsEnv::Instance().MacroRefGuideBook(); });

  QObject::connect(actions_["mnufile(5)"], &QAction::triggered, this, [this] { CloseByCode(); });

  mnuPopup_ = new QMenu(this);
  for (int i = 0; i <= 18; ++i) {
    // These places are separators. The numbers of the commands between them are the ones used for
    // the captions, the help numbers and the connections.
    if (i == 1 || i == 5 || i == 9 || i == 12 || i == 14 || i == 17)
      sep(mnuPopup_, indexed("mnuPopup", i));
    else
      add(mnuPopup_, indexed("mnuPopup", i));
  }
  // Execute Task and its separator are never shown; the command is kept as the menu defines it.
  actions_["mnuPopup(0)"]->setVisible(false);
  QObject::connect(actions_["mnuPopup(0)"], &QAction::triggered, this, [this] { logic_->ExecuteTask(); });
  actions_["mnuPopup(1)"]->setVisible(false);
  actions_["mnuPopup(13)"]->setEnabled(true);
  QObject::connect(actions_["mnuPopup(13)"], &QAction::triggered, this, [this] {
    const int g = CurrentTab();
    // The column is worked out from popupX_ when the entry is chosen. Popup stored that x when the
    // menu opened, and it named the same column in the entry's text.
    logic_->SortOn(g, ColumnAt(g, popupX_));
  });

  mnuShell_ = new QMenu(this);
  for (const char* name : {"mnuShow", "mnuHide"}) {
    QAction* a = add(mnuShell_, name);
    a->setCheckable(true);
    a->setEnabled(true);
  }
  sep(mnuShell_, "mnuSep");
  add(mnuShell_, "mnuExit")->setEnabled(true);
  // Whatever the desktop did to the window meanwhile (its own minimising, another program), the ticks
  // say what the user sees when the menu opens.
  QObject::connect(mnuShell_, &QMenu::aboutToShow, this, [this] {
    // Clicking a checkable action flips its tick by itself, so both ticks are set anew from the
    // window's real visibility before the menu is seen. One is on and the other off.
    actions_["mnuShow"]->setChecked(isVisible());
    actions_["mnuHide"]->setChecked(!isVisible());
  });
  QObject::connect(actions_["mnuShow"], &QAction::triggered, this, [this] { logic_->ShowFromTray(); });
  QObject::connect(actions_["mnuHide"], &QAction::triggered, this, [this] { logic_->HideToTray(); });
  QObject::connect(actions_["mnuExit"], &QAction::triggered, this, [this] { CloseByCode(); });
  // File > Exit stands until the icon takes the window into the notification area.
  actions_["mnufile(5)"]->setEnabled(true);

  // The commands behind the entries; those that depend on the selection are enabled by the review.
  // Every entry exists by now: an entry named before it is made would connect nothing.
  auto on = [this](const std::string& name, std::function<void()> work, bool always = false) {
    // at() throws for an unknown name. The [] operator would add a null action under the misspelt
    // name instead.
    QAction* entry = actions_.at(name);
    // The function is moved into the connection and lives as long as that does, so the caller may
    // pass a temporary.
    QObject::connect(entry, &QAction::triggered, this, [work = std::move(work)] { work(); });
    if (always) entry->setEnabled(true);
  };
  // Each command stands in the menu bar and in the grid's popup as two separate actions. Both run
  // the same logic call, but each is enabled on its own, so a change to one entry's state must be
  // made to the other too.
  for (const char* name : {"mnufile(0)", "mnuPopup(15)"}) on(name, [this] { logic_->ViewResults(); });
  for (const char* name : {"mnufile(1)", "mnuPopup(16)"}) on(name, [this] { logic_->Send(); });
  for (const char* name : {"mnuEdit(0)", "mnuPopup(6)"}) on(name, [this] { logic_->EditOrShow(true); });
  for (const char* name : {"mnuEdit(1)", "mnuPopup(7)"}) on(name, [this] { logic_->EditOrShow(false); });
  for (const char* name : {"mnuEdit(2)", "mnuPopup(8)"}) on(name, [this] { logic_->DeleteItems(); });
  for (const char* name : {"mnuEdit(4)", "mnuPopup(10)"}) on(name, [this] { logic_->HoldItems(true); });
  for (const char* name : {"mnuEdit(5)", "mnuPopup(11)"}) on(name, [this] { logic_->HoldItems(false); });
  for (const char* name : {"mnuEdit(7)", "mnuPopup(18)"}) on(name, [this] { logic_->UpdateProfiles(); });
  on("mnuIns(0)", [this] { logic_->InsertTask(0); }, true);
  on("mnuIns(1)", [this] { logic_->InsertTask(1); }, true);
  on("mnuPopup(2)", [this] { logic_->InsertTask(0); }, true);
  on("mnuPopup(3)", [this] { logic_->InsertTask(1); }, true);
  // Left disabled here, unlike the two inserts above, until something enables it by name.
  for (const char* name : {"mnuIns(2)", "mnuPopup(4)"}) on(name, [this] { logic_->InsertTask(2); });
  on("mnuTools(0)", [this] { logic_->Options(); }, true);
  on("mnuTools(2)", [this] {
    // A cancelled choice changes nothing.
    const int g = CurrentTab();
    const QColor c = QColorDialog::getColor(tGrd_[g]->palette().color(QPalette::Base), this);
    if (!c.isValid()) return;
    // Stored with red in the lowest byte, the form ColourOf reads. Red 10, green 20, blue 30
    // become 10 + 5120 + 1966080 = 1971210. The value goes into the layouts first, since ApplyLook
    // takes the colour from there.
    logic_->Layouts().Look[g].BackColor = c.red() | (c.green() << 8) | (c.blue() << 16);
    ApplyLook(g);
  }, true);
  on("mnuTools(3)", [this] {
    const int g = CurrentTab();
    bool ok = false;
    const QFont f = QFontDialog::getFont(&ok, tGrd_[g]->font(), this);
    if (!ok) return;
    // The chosen font is put on the grid alone, not into the layouts. LookShown reads it back from
    // the grid, so nothing is lost by that.
    SetRowFont(tGrd_[g], f);
    FitColumnsToTexts(g);
  }, true);
  on("mnuHelp(0)", [this] {
    try {
      ShowHelp(this, clsEnv::Instance().HelpFile(), modMain::kHelpTopics);
    } catch (const std::exception& e) {
      dialogs::MsgBox(e.what(), dialogs::kOkOnly, Message(3627));
    }
  }, true);
  on("mnuHelp(1)", [] { QWhatsThis::enterWhatsThisMode(); }, true);
}

// Looks a name up without adding it, and answers null when there is none. The callers that take
// names from outside test for that.
QAction* fmTsksTopWindow::Action(const std::string& name) const {
  auto it = actions_.find(name);
  return it == actions_.end() ? nullptr : it->second;
}

// Fills the window the first time anything needs it; Show, AppTray and SetupGrd each call it
// first, so their order does not matter. closeEvent takes loaded_ back, so a call after closing
// loads everything again.
void fmTsksTopWindow::EnsureLoaded() {
  if (loaded_) return;
  // Set before the work below, so that a call coming back in while loading returns at once instead
  // of starting over.
  loaded_ = true;
  unloaded_ = false;
  GridLayouts& layouts = logic_->InitGridLayouts();
  sizing_ = true;
  for (int n = 0; n < 2; ++n) {
    model_[n]->SetColumns(layouts.Layout[n]);
    // A grid whose columns were saved keeps the widths it was left with. One without saved columns
    // lets every column widen to its texts until the user drags it.
    follow_[n].fill(!layouts.ColumnsSaved[n]);
    ApplyLook(n);
  }
  sizing_ = false;
  const int tpp = TwipsPerPixel();
  if (auto place = logic_->SavedPlace()) {
    // The saved place is in twips, as NormalPlace gives it, so a window moved between screens of
    // different dpi keeps its physical size.
    setGeometry(place->Left / tpp, place->Top / tpp, place->Width / tpp, place->Height / tpp);
  } else {
    // At 96 dpi this is 11400 / 15 = 760 by 7200 / 15 = 480 pixels.
    resize(kDesignWidth / tpp, kDesignHeight / tpp);
    CentreOnScreen();
    // Once its grids are laid out the window widens to show their columns whole (showEvent).
    fitColumnsPending_ = true;
  }
  setWindowTitle(Q(Message(601)));
  tabTasks_->setTabText(0, Q(Message(602)));
  tabTasks_->setTabText(1, Q(Message(603)));
  tabTasks_->setCurrentIndex(0);
  // Captions from the message texts (600 + n) with their help; the documents are offered only when they
  // exist.
  struct Entry {
    const char* name;
    int number, help;
  };
  // The sort entries and mnuPopup(13) are missing from this table because their texts are made
  // from the grid's column headers.
  static const Entry captions[] = {
      {"mnuFileHdr", 605, 160},     {"mnufile(0)", 606, 177},      {"mnufile(5)", 607, 178},
      {"mnufile(1)", 677, 502},     {"mnuEditHdr", 608, 161},      {"mnuEdit(0)", 609, 179},
      {"mnuEdit(1)", 663, 180},     {"mnuEdit(2)", 610, 181},      {"mnuEdit(4)", 611, 182},
      {"mnuEdit(5)", 612, 183},     {"mnuEdit(7)", 613, 503},      {"mnuViewHdr", 668, 162},
      {"mnuView(0)", 659, 184},     {"mnuView(1)", 669, 185},      {"mnuRfrsh", 670, 186},
      {"mnuInsHdr", 614, 163},      {"mnuIns(0)", 615, 187},       {"mnuIns(1)", 616, 188},
      {"mnuIns(2)", 617, 189},      {"mnuToolsHdr", 618, 164},     {"mnuTools(0)", 619, 190},
      {"mnuTools(2)", 661, 191},    {"mnuTools(3)", 662, 192},     {"mnuHelpHdr", 620, 165},
      {"mnuHelp(0)", 621, 193},     {"mnuHelp(1)", 622, 194},      {"mnuHelp(2)", 681, 8100},
      {"mnuHelp(3)", 682, 8101},    {"mnuHelp(5)", 623, 195},      {"mnuBksOnline(0)", 683, 8102},
      {"mnuBksOnline(1)", 684, 8103}, {"mnuPopup(2)", 651, 168},   {"mnuPopup(3)", 652, 176},
      {"mnuPopup(4)", 653, 167},    {"mnuPopup(6)", 654, 169},     {"mnuPopup(7)", 664, 170},
      {"mnuPopup(8)", 655, 171},    {"mnuPopup(10)", 656, 172},    {"mnuPopup(11)", 657, 173},
      {"mnuPopup(15)", 658, 175},   {"mnuPopup(16)", 678, 501},    {"mnuPopup(18)", 650, 503},
      {"mnuShow", 672, 4000},       {"mnuHide", 673, 4001},        {"mnuExit", 674, 4002}};
  auto& env = clsEnv::Instance();
  for (const Entry& e : captions) {
    // Each name in the table must have been registered by BuildMenus; a name that was not makes
    // at() throw and the loading stop here.
    actions_.at(e.name)->setText(Q(Message(e.number)));
    SetHelpId(actions_.at(e.name), e.help);
  }
  // The status line's parts, and the tabs and their grids (the help follows the tab shown).
  SetHelpId(lbl_[0], 4021);
  SetHelpId(lbl_[1], 4022);
  // Grid 0 gets 197 and grid 1 gets 198. TabSwitched gives the tab widget the same two numbers, so
  // a new number has to be changed in both places.
  for (int n = 0; n < 2; ++n) SetHelpId(tGrd_[n], 197 + n);
  SetHelpId(tabTasks_, 197);
  actions_["mnuHelp(3)"]->setEnabled(Global::FileExists(env.OnTheWebHTML()));
  actions_["mnuBksOnline(0)"]->setEnabled(Global::FileExists(env.UserGuideBook()));
  actions_["mnuBksOnline(1)"]->setEnabled(Global::FileExists(env.MacroRefGuideBook()));
  logic_->ShowServerNotice();
  // Started after the columns, captions and notice are in place, so no tick meets a half-filled
  // window.
  tmr_.start();
  Global::SetBusyPointer(false);
  modMain::RegisterDropTarget(true);
}

void fmTsksTopWindow::CentreOnScreen() {
  if (const QScreen* s = QGuiApplication::primaryScreen()) {
    const QRect area = s->availableGeometry();
    // Centres the frame, title bar included, in the area the desktop leaves free. On an area 1920
    // wide starting at 0, a frame of 760 goes to x = 580.
    move(area.x() + (area.width() - frameGeometry().width()) / 2,
         area.y() + (area.height() - frameGeometry().height()) / 2);
  }
}

void fmTsksTopWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!fitColumnsPending_) return;
  WidenToColumns();
  // The first showing may come before the grids are set up. The request then stays open, and
  // SetupGrd widens again when real column sizes are known.
  if (setUp_[0] && setUp_[1]) fitColumnsPending_ = false;
}

void fmTsksTopWindow::WidenToColumns() {
  // A window never placed before opens wide enough for the widest grid's columns, room for the
  // vertical scroll bar of a long list included, within the screen; a saved place is the user's.
  // A grid not set up yet (the window comes up before its grids) counts with its layout's widths.
  const QTableView* shown = tGrd_[CurrentTab()];
  int columns = 0;
  for (int g = 0; g < 2; ++g) {
    const GridLayout& layout = logic_->Layouts().Layout[g];
    const QHeaderView* header = tGrd_[g]->horizontalHeader();
    int sum = 0;
    for (int i = 0; i < layout.Count; ++i) {
      // A grid that is set up is measured in real pixels by its header, which already includes any
      // widening to texts. Otherwise the layout's twips are converted.
      if (setUp_[g]) sum += header->isSectionHidden(i) ? 0 : header->sectionSize(i);
      else if (layout.Visible[i]) sum += layout.Width[i] / TwipsPerPixel();
    }
    columns = std::max(columns, sum);
  }
  // While the scroll bar is visible the viewport is already narrower by it, so its width is added
  // only when it is not there yet.
  const int scrollBar = shown->verticalScrollBar()->isVisible() ? 0 : style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  // With columns of 900 pixels, a scroll bar of 17 and a viewport of 740, the window grows by 177.
  // A result of zero or less returns below, so the window is never made narrower here.
  const int missing = columns + scrollBar - shown->viewport()->width();
  if (missing <= 0) return;
  int width = this->width() + missing;
  if (const QScreen* s = QGuiApplication::primaryScreen())
    width = std::min(width, s->availableGeometry().width() - (frameGeometry().width() - this->width()));
  resize(width, height());
  CentreOnScreen();
}

// Widens the columns that still follow their texts, and never narrows one, so widths do not jump
// back and forth while scrolling. Hidden columns and those the user has sized are passed over.
void fmTsksTopWindow::FitColumnsToTexts(int grid) {
  QTableView* view = tGrd_[grid];
  QHeaderView* header = view->horizontalHeader();
  const int columns = std::min(model_[grid]->columnCount(), kMaxGridColumns);
  bool any = false;
  // Looked at first because measuring cells is the costly part: a grid with no visible column left
  // to follow its texts returns without reading a row.
  for (int i = 0; i < columns; ++i) any |= follow_[grid][i] && !header->isSectionHidden(i);
  if (!any) return;
  // The rows shown decide (the first page of a grid not on the screen yet): no row is read for this
  // that the grid would not read to draw itself.
  const int rows = model_[grid]->rowCount();
  // With no rows, last becomes -1, the row loop below does not run and the headers' own texts
  // decide alone.
  int first = 0, last = std::min<int>(rows, TaskGridModel::kPage) - 1;
  if (view->isVisible() && rows > 0) {
    first = std::max(0, view->rowAt(0));
    // rowAt answers -1 below the last row, which means the list ends inside the viewport, so the
    // last row is taken. The range is held to one page in any case.
    const int bottom = view->rowAt(view->viewport()->height() - 1);
    last = std::min(bottom < 0 ? rows - 1 : bottom, first + static_cast<int>(TaskGridModel::kPage) - 1);
  }
  // A cell's own measure (its text in the grid's font and the room the cell keeps beside it), and the
  // grid's line.
  const int line = view->showGrid() ? 1 : 0;
  const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  // No column is widened past a third of the screen: 640 pixels on one 1920 wide. A single very
  // long text would otherwise push the others out of view.
  const int most = s ? s->availableGeometry().width() / 3 : 400;
  sizing_ = true;
  for (int i = 0; i < columns; ++i) {
    if (!follow_[grid][i] || header->isSectionHidden(i)) continue;
    // The starting point is the width the header needs, so a column of short or empty cells still
    // shows its caption.
    int need = header->sectionSizeHint(i);
    for (int r = first; r <= last; ++r) need = std::max(need, view->sizeHintForIndex(model_[grid]->index(r, i)).width() + line);
    // The capped width is the one compared, so a column already at the limit is not resized again
    // at every scroll.
    if (std::min(need, most) > header->sectionSize(i)) header->resizeSection(i, std::min(need, most));
  }
  sizing_ = false;
}

void fmTsksTopWindow::ApplyLook(int grid) {
  const GridLook& look = logic_->Layouts().Look[grid];
  QTableView* g = tGrd_[grid];
  QPalette p = g->palette();
  // Back to the application's colour first. If the look then has no colour, or a system colour for
  // which ColourOf gives no value, an earlier choice does not linger.
  p.setColor(QPalette::Base, QApplication::palette().color(QPalette::Base));
  if (look.BackColor)
    if (auto c = ColourOf(*look.BackColor)) p.setColor(QPalette::Base, *c);
  g->setPalette(p);
  if (look.Font) {
    // Starts from the grid's present font, so attributes the look does not hold, such as
    // underline, stay as they are. A look without a font leaves the grid's font alone.
    QFont f = g->font();
    f.setFamily(Q(look.Font->Name));
    f.setBold(look.Font->Bold);
    f.setPointSizeF(look.Font->Size);
    f.setItalic(look.Font->Italic);
    SetRowFont(g, f);
  }
}

// ---- what the start of the user interface calls ----

void fmTsksTopWindow::Show() {
  EnsureLoaded();
  // The numbers are those WindowState returns: 2 maximised, 1 minimised. Any other value opens the
  // window in its normal state.
  switch (logic_->SavedState()) {
    case 2: showMaximized(); break;
    case 1: showMinimized(); break;
    default: show(); break;
  }
  raise();
  activateWindow();
}

void fmTsksTopWindow::AppTray(std::int16_t state) {
  EnsureLoaded();
  logic_->AppTray(state != 0);
}

// Puts a layout on one grid and fills it with rows. Columns are placed from left to right, so a
// later move shifts only those further right. With Order {2, 0, 1}, column 1 goes to place 0, then
// column 2 to place 1, and column 0 is already at place 2.
void fmTsksTopWindow::SetupGrd(std::int16_t index) {
  EnsureLoaded();
  // 0 and 1 are the only valid indexes of the arrays used below.
  if (index != 0 && index != 1) automation::RaiseError(automation::kSubscriptOutOfRange, "fmTsksTop.SetupGrd");
  const GridLayout& layout = logic_->Layouts().Layout[index];
  QTableView* g = tGrd_[index];
  model_[index]->SetColumns(layout);
  QHeaderView* header = g->horizontalHeader();
  const int tpp = TwipsPerPixel();
  sizing_ = true;
  for (int i = 0; i < layout.Count; ++i) {
    // Kept for every column in twips, because the header reports a size of 0 for a hidden one.
    // Show Hidden Columns and ColumnsShown both take the width from here.
    hiddenWidth_[index][i] = layout.Width[i];
    g->setColumnWidth(i, layout.Width[i] / tpp);
    g->setColumnHidden(i, layout.Visible[i] == 0);
  }
  // Display positions: the column of position p moves to place p.
  for (int position = 0; position < layout.Count; ++position)
    for (int i = 0; i < layout.Count; ++i)
      if (layout.Order[i] == position) header->moveSection(header->visualIndex(i), position);
  header->setStretchLastSection(false);
  // Lowered before the rows are read, so from here on a resize outside FitColumnsToTexts counts as
  // the user's again.
  sizing_ = false;
  logic_->RefreshGrid(index);
  g->scrollToTop();
  // Set before the widening below, so that WidenToColumns measures this grid by its header and no
  // longer by its layout.
  setUp_[index] = true;
  FitColumnsToTexts(index);
  if (fitColumnsPending_ && isVisible()) {
    WidenToColumns();
    if (setUp_[0] && setUp_[1]) fitColumnsPending_ = false;
  }
}

void fmTsksTopWindow::RvwMnus() { logic_->RvwMnus(); }

void fmTsksTopWindow::UpdateGrids() { logic_->UpdateGrids(); }

void fmTsksTopWindow::SetWindowEnabled(bool enabled) { SetOwnControlsEnabled(this, enabled); }

void fmTsksTopWindow::BringForward() {
  if (isMinimized()) showNormal();
  raise();
  // The window's controls are enabled even when it is hidden. A hidden window that is not
  // minimised stays hidden, because raising does not show it and the activation is skipped.
  SetOwnControlsEnabled(this, true);
  if (isVisible()) activateWindow();
}

// The work runs on a later turn of the event loop, not inside this call. It is dropped if the
// window has been destroyed by then.
void fmTsksTopWindow::Post(std::function<void()> work) { QTimer::singleShot(0, this, std::move(work)); }

bool fmTsksTopWindow::OpenEditor(fmTask& editor) {
  // Clears editor_ however the method is left, by return or by exception, so the member never
  // points to an editor whose owner has already let it go.
  struct Gone {
    fmTask*& slot;
    ~Gone() { slot = nullptr; }
  } gone{editor_};
  editor_ = &editor;
  editor.Load();
  // exec blocks, so the hook is queued beforehand and runs inside the dialog's own event loop. It
  // is tested again there because it may have been taken away in the meantime, and with the editor
  // as context the call is dropped if the editor is gone.
  if (OnEditorShown) QTimer::singleShot(0, &editor, [this, &editor] {
    if (OnEditorShown) OnEditorShown(editor);
  });
  const bool stored = editor.exec() == QDialog::Accepted;
  // The window is the user's again once the editor has closed, whatever asked for it meanwhile.
  SetOwnControlsEnabled(this, true);
  return stored;
}

void fmTsksTopWindow::ProcUsrRqst(const std::string& fileName) {
  dialogs::PumpMessages();
  {
    // The inner block destroys the editor before the tab is switched and the grid read again.
    fmTask editor(logic_->Engine(), this);
    editor.CmdLnFileName = fileName;
    editor.JobNameDeriv = 4;
    editor.TranTyp = 0;
    OpenEditor(editor);
  }
  SetTab(1);
  logic_->RefreshGrid(CurrentTab());
}

void fmTsksTopWindow::ProcRvwRqst(const automation::ObjectRef& reportWriter, const automation::ObjectRef& description) {
  engine::Engine& engine = logic_->Engine();
  // The engine holds the caller's two objects while the editor is open. They are released below,
  // once it has closed, so that the engine does not keep them alive.
  engine.ReportWriterApp = reportWriter;
  engine.CurrentBatchDescription = description;
  {
    fmTask editor(engine, this);
    editor.RavelwickFileName = description->Get("FileName").ToString();
    editor.CurrentBdo = description;
    editor.JobNameDeriv = 2;
    editor.TranTyp = 0;
    editor.Load();
    if (clsOptions::Instance().IgnoreServerTasks()) editor.opt[6]->setEnabled(false);
    OpenEditor(editor);
  }
  engine.CurrentBatchDescription.reset();
  engine.ReportWriterApp.reset();
  SetTab(1);
  logic_->RefreshGrid(CurrentTab());
}

void fmTsksTopWindow::SetEntryEnabled(const std::string& name, bool enabled) {
  if (QAction* a = Action(name)) a->setEnabled(enabled);
}

void fmTsksTopWindow::SetEntryVisible(const std::string& name, bool visible) {
  if (QAction* a = Action(name)) a->setVisible(visible);
}

void fmTsksTopWindow::SelectRows(int grid, const std::vector<std::int32_t>& positions) {
  // One selection of whole ranges, told to the grid at once: row by row, every row's change would walk the
  // whole selection again, and deleting thousands of selected tasks (which selects what is left after each)
  // would take minutes.
  const int rows = model_[grid]->rowCount();
  std::vector<std::int32_t> order;
  order.reserve(positions.size());
  // Positions count from 1. Those outside the grid are left out, for instance rows that no longer
  // exist after a deletion.
  for (std::int32_t p : positions)
    if (p >= 1 && p <= rows) order.push_back(p);
  std::vector<std::int32_t> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  QItemSelection selection;
  // Joins neighbouring rows into ranges. Positions 5, 2, 3, 3, 7 sort to 2, 3, 3, 5, 7 and give
  // 2-3, 5 and 7. The comparison allows equal neighbours, so a duplicate does not start a range of
  // its own.
  for (std::size_t i = 0; i < sorted.size();) {
    std::size_t j = i;
    while (j + 1 < sorted.size() && sorted[j + 1] <= sorted[j] + 1) ++j;
    // Model rows count from 0, hence the minus one. Naming column 0 is enough, as the Rows flag
    // below extends each range across the row.
    selection.select(model_[grid]->index(sorted[i] - 1, 0), model_[grid]->index(sorted[j] - 1, 0));
    i = j + 1;
  }
  // The order the rows were given in is the one kept, as the user's own clicks keep theirs.
  selectionOrder_[grid] = std::move(order);
  tGrd_[grid]->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void fmTsksTopWindow::SetTab(int tab) { tabTasks_->setCurrentIndex(tab); }

bool fmTsksTopWindow::OpenTaskEditor(std::int16_t tranTyp, std::int16_t jobNameDeriv, std::int16_t typ) {
  fmTask editor(logic_->Engine(), this);
  // These fields are set before OpenEditor, which calls Load on the editor.
  editor.TranTyp = tranTyp;
  editor.JobNameDeriv = jobNameDeriv;
  editor.Typ = typ;
  return OpenEditor(editor);
}

void fmTsksTopWindow::ShowSecurityDialog(const std::shared_ptr<rq::clsDBUserProfiles>& profiles) {
  frmLoginWindow dialog(this);
  dialog.LoadObjData(*profiles->Item(automation::Variant(std::int32_t{1})));
  dialog.SetProfiles(profiles);
  // Queued ahead of exec for the same reason as in OpenEditor: the hook can only run once the
  // dialog's event loop does.
  if (OnDialogShown) QTimer::singleShot(0, &dialog, [this, &dialog] {
    if (OnDialogShown) OnDialogShown(dialog);
  });
  dialog.exec();
}

std::optional<std::string> fmTsksTopWindow::SaveFileDialog(const std::string& name, const std::string& filter) {
  (void)filter;
  const QString chosen = QFileDialog::getSaveFileName(this, QString(), Q(name), "Shared Report (*.rss)", nullptr,
                                                      QFileDialog::Options());
  // The dialog returns an empty string when the user cancels, which the caller sees as no value.
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.toStdString();
}

void fmTsksTopWindow::ShowOptionsDialog() {
  // Made at the first use and kept for later ones, so Load below is called at every opening to
  // fill it anew.
  if (!options_) options_ = std::make_unique<fmOptions>(this);
  options_->Load();
  if (OnDialogShown) QTimer::singleShot(0, options_.get(), [this] {
    if (OnDialogShown) OnDialogShown(*options_);
  });
  options_->exec();
}

// ---- MainView ----

std::string fmTsksTopWindow::Caption() const { return windowTitle().toStdString(); }

// The status line's texts may come from the request server (its database's names): one line each, shown
// as they are written.
void fmTsksTopWindow::SetStatusText(const std::string& text) { lbl_[0]->setText(Q(dialogs::ShownText(text, true))); }

void fmTsksTopWindow::SetServerNotice(const std::string& text) { lbl_[1]->setText(Q(dialogs::ShownText(text, true))); }

void fmTsksTopWindow::RefreshGrid(int grid, std::int32_t rowCount) {
  // The row count goes first, because the fitting measures the rows the model then has.
  model_[grid]->SetRowCount(rowCount);
  FitColumnsToTexts(grid);
}

void fmTsksTopWindow::ShowVisualAlert() {
  fmVisualAlert alert(this);
  alert.exec();
}

void fmTsksTopWindow::SetWindowShown(bool shown) {
  if (shown) {
    // Shown means on the screen: a minimised window comes back as it was before (normal or maximised).
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
  } else {
    hide();
  }
}

void fmTsksTopWindow::SetEnabled(bool enabled) { SetOwnControlsEnabled(this, enabled); }

bool fmTsksTopWindow::TrayAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

void fmTsksTopWindow::TrayAdd(const std::string& tip) {
  // The icon is made once and afterwards only hidden and shown, so the double-click connection is
  // not made twice. Its menu is the one BuildMenus has already built.
  if (!tray_) {
    tray_ = new QSystemTrayIcon(windowIcon(), this);
    tray_->setContextMenu(mnuShell_);
    QObject::connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
      if (why == QSystemTrayIcon::DoubleClick) logic_->ShowFromTray();
    });
  }
  tray_->setToolTip(Q(tip));
  tray_->show();
}

void fmTsksTopWindow::TrayModify(const std::string& tip) {
  if (tray_) tray_->setToolTip(Q(tip));
}

void fmTsksTopWindow::TrayRemove() {
  if (tray_) tray_->hide();
}

void fmTsksTopWindow::SetMenuChecked(MenuItem item, bool checked) {
  if (QAction* a = Action(MenuName(item))) a->setChecked(checked);
}

void fmTsksTopWindow::SetMenuEnabled(MenuItem item, bool enabled) {
  if (QAction* a = Action(MenuName(item))) a->setEnabled(enabled);
}

void fmTsksTopWindow::ShowSortEntries(int grid) {
  for (int i = 0; i < 10; ++i) {
    QAction* a = actions_["mnuSort(" + std::to_string(i) + ")"];
    // A grid may have fewer columns than the ten entries. Those beyond its last column are hidden
    // and their texts left as they were.
    const bool column = i < model_[grid]->columnCount();
    a->setVisible(column);
    if (column) a->setText(model_[grid]->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString());
  }
}

// A tab widget without a current tab answers -1. That and every other value but 1 become 0, so the
// result can index the two-element arrays.
int fmTsksTopWindow::CurrentTab() const { return tabTasks_->currentIndex() == 1 ? 1 : 0; }

// Keeps the order in which rows were selected, which the selection model does not tell. If the
// list holds 5, 2 and the selection becomes 2, 3, 5, 6, the list becomes 5, 2, 3, 6.
void fmTsksTopWindow::TrackSelection(int grid) {
  auto* sel = tGrd_[grid]->selectionModel();
  auto& order = selectionOrder_[grid];
  // Rows still selected keep their place in the order; rows newly selected follow in position order.
  // Linear in the rows selected: a selection of every row of a long list is one change.
  std::vector<std::int32_t> now;
  for (const QItemSelectionRange& r : sel->selection())
    for (int row = r.top(); row <= r.bottom(); ++row) now.push_back(row + 1);
  // Sorted and freed of duplicates, so that ranges covering the same row count it once and each
  // position can be found by binary search.
  std::sort(now.begin(), now.end());
  now.erase(std::unique(now.begin(), now.end()), now.end());
  std::vector<bool> kept(now.size(), false);
  // Removes positions that are no longer selected, and second occurrences too: the first one marks
  // its row in kept, and the next finds the mark.
  std::erase_if(order, [&](std::int32_t p) {
    auto at = std::lower_bound(now.begin(), now.end(), p);
    if (at == now.end() || *at != p || kept[at - now.begin()]) return true;
    kept[at - now.begin()] = true;
    return false;
  });
  for (std::size_t i = 0; i < now.size(); ++i)
    if (!kept[i]) order.push_back(now[i]);
  PostReview();
}

// However many selection changes come in one turn, a single review is queued for them, since the
// flag stays up until it runs.
void fmTsksTopWindow::PostReview() {
  // The menus follow the selection once the selecting is done.
  if (loaded_ && !reviewPosted_) {
    reviewPosted_ = true;
    QTimer::singleShot(0, this, [this] {
      // Lowered before the review, so a selection change made during it can queue another. The
      // window may have been closed since the posting, hence the second look at loaded_.
      reviewPosted_ = false;
      if (loaded_) logic_->RvwMnus();
    });
  }
}

// Positions count from 1 and stand in the order of selecting, not in the order of the grid.
std::vector<std::int32_t> fmTsksTopWindow::SelectedRows(int grid) const { return selectionOrder_[grid]; }

// Counts from 1, and 0 means that no row is current.
std::int32_t fmTsksTopWindow::CurrentRow(int grid) const {
  const QModelIndex i = tGrd_[grid]->selectionModel()->currentIndex();
  return i.isValid() ? i.row() + 1 : 0;
}

void fmTsksTopWindow::SetCurrentRow(int grid, std::int32_t position) {
  auto* sel = tGrd_[grid]->selectionModel();
  if (position < 1 || position > model_[grid]->rowCount()) {
    // clear drops the current row as well as the selection, so CurrentRow answers 0 afterwards.
    sel->clear();
    return;
  }
  const QModelIndex at = model_[grid]->index(position - 1, 0);
  sel->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  tGrd_[grid]->scrollTo(at);
}

// Moves the current row without touching the selection, unlike SetCurrentRow. A position outside
// the grid leaves no current row. The column stays the same, or becomes 0 when there was none,
// since an invalid index reports -1.
void fmTsksTopWindow::KeepCurrentRow(int grid, std::int32_t position) {
  auto* sel = tGrd_[grid]->selectionModel();
  const QModelIndex at = position >= 1 && position <= model_[grid]->rowCount()
                             ? model_[grid]->index(position - 1, std::max(0, sel->currentIndex().column()))
                             : QModelIndex();
  // Leaving early spares the change signal and the menu review that would follow it.
  if (at == sel->currentIndex()) return;
  // Where the user has scrolled stays: the grid does not go to the row.
  QTableView* view = tGrd_[grid];
  const bool scrolls = view->hasAutoScroll();
  // With automatic scrolling on, the view moves to a new current row by itself. The former setting
  // is put back afterwards.
  view->setAutoScroll(false);
  // NoUpdate changes the current index and leaves the selected rows alone.
  sel->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
  view->setAutoScroll(scrolls);
}

std::int16_t fmTsksTopWindow::WindowState() const {
  if (isMaximized()) return 2;
  if (isMinimized()) return 1;
  return 0;
}

void fmTsksTopWindow::SetNormalState() { setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized)); }

WindowPlace fmTsksTopWindow::NormalPlace() const {
  // For a maximised or minimised window this is the place it returns to, which is what should be
  // saved. If there is none, the present geometry is used.
  QRect r = normalGeometry();
  if (!r.isValid()) r = geometry();
  const int tpp = TwipsPerPixel();
  // Height and width come first, then x and y. The factor is the one EnsureLoaded divides by, so
  // 760 pixels at 15 become 11400 twips and come back as 760.
  return {r.height() * tpp, r.width() * tpp, r.x() * tpp, r.y() * tpp};
}

GridLayout fmTsksTopWindow::ColumnsShown(int grid) const {
  GridLayout g;
  const QHeaderView* header = tGrd_[grid]->horizontalHeader();
  g.Count = static_cast<std::int16_t>(model_[grid]->columnCount());
  const int tpp = TwipsPerPixel();
  for (int i = 0; i < g.Count; ++i) {
    const bool hidden = header->isSectionHidden(i);
    // Widths are kept in 16 bits: a column of 2200 pixels at 15 twips would be 33000, which does
    // not fit, so it is held at 32767. A hidden column gives the width stored by SetupGrd.
    g.Width[i] = static_cast<std::int16_t>(
        std::min(32767, hidden ? hiddenWidth_[grid][i] : header->sectionSize(i) * tpp));
    // The place on the screen, not the column's own number. SetupGrd reads Order the same way when
    // it moves the columns back.
    g.Order[i] = static_cast<std::int16_t>(header->visualIndex(i));
    // Shown is -1 and hidden is 0. SetupGrd tests for 0, so any other value counts as shown.
    g.Visible[i] = hidden ? 0 : -1;
  }
  return g;
}

GridLook fmTsksTopWindow::LookShown(int grid) const {
  // The colour comes from the layouts, where the colour choice stores it, and the font from the
  // grid, where the font choice puts it.
  GridLook look = logic_->Layouts().Look[grid];
  const QFont f = tGrd_[grid]->font();
  look.Font = GridFont{f.family().toStdString(), f.bold(), f.pointSizeF(), f.italic()};
  return look;
}

// ---- events ----

bool fmTsksTopWindow::CloseByCode() {
  // close() runs closeEvent before it returns, so the reason need only stand during the call. At
  // rest it is CloseBox, which is what a click on the title bar is then taken for.
  reason_ = CloseReason::Code;
  const bool closed = close();
  reason_ = CloseReason::CloseBox;
  return closed;
}

bool fmTsksTopWindow::CloseForShutdown() {
  reason_ = CloseReason::SystemShutdown;
  const bool closed = close();
  reason_ = CloseReason::CloseBox;
  // A close put off until a long step ends is under way all the same.
  return closed || (closeRetry_.isActive() && closeAfterStep_ == CloseReason::SystemShutdown);
}

void fmTsksTopWindow::closeEvent(QCloseEvent* event) {
  // A window never loaded, or already unloaded, has nothing to ask or save. Accepting at once also
  // keeps Unload and the hooks from running twice.
  if (unloaded_ || !loaded_) {
    event->accept();
    return;
  }
  if (logic_->LongStepRunning()) {
    // A long step (a deletion of several rows) holds the lists, and a box of it may be up: the close waits
    // for its end and is then asked as it was.
    event->ignore();
    // Remembered separately because CloseByCode and CloseForShutdown put reason_ back as soon as
    // close() returns, long before the retry timer fires.
    closeAfterStep_ = reason_;
    if (!closeRetry_.isActive()) closeRetry_.start();
    // The session ends: a question the step asks is not waited for; closed, it answers no, and the step
    // does nothing more.
    if (reason_ == CloseReason::SystemShutdown && !logic_->LongStepWorking()) dialogs::CloseBoxes();
    return;
  }
  // Nothing has been changed up to this point, so a refusal leaves the window running as before.
  if (!logic_->QueryClose(reason_)) {
    event->ignore();
    return;
  }
  event->accept();
  // The timer is stopped and the flags turned before Unload, so that no tick and no queued menu
  // review reaches the logic while it is being taken down or afterwards.
  tmr_.stop();
  unloaded_ = true;
  loaded_ = false;
  if (BeforeUnload) BeforeUnload();
  logic_->Unload();
  if (tray_) tray_->hide();
  // The session ends under a box of a command (one naming the tasks a hold left out, one saying a row's
  // task is gone): the box is not waited for, so that the program ends at once.
  if (reason_ == CloseReason::SystemShutdown) dialogs::CloseBoxes();
  if (AfterUnload) AfterUnload();
}

void fmTsksTopWindow::dragEnterEvent(QDragEnterEvent* event) {
  // Without this acceptance Qt does not deliver the drop, so dropEvent runs only for drags that
  // carry URLs while the drop target is installed.
  if (modMain::DropTargetInstalled() && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void fmTsksTopWindow::dropEvent(QDropEvent* event) {
  // One entry is kept per dropped item: a URL that is not a local file becomes an empty string and
  // is not left out.
  std::vector<std::string> paths;
  for (const QUrl& url : event->mimeData()->urls())
    paths.push_back(url.isLocalFile() ? url.toLocalFile().toStdString() : std::string());
  event->acceptProposedAction();
  modMain::DropFiles(paths);
}

bool fmTsksTopWindow::eventFilter(QObject* watched, QEvent* event) {
  for (int n = 0; n < 2; ++n) {
    if (watched == tGrd_[n] && event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      // Ctrl+X counts as a deletion here, just like the Delete key. With Shift held as well it
      // does not.
      const bool cut = key->key() == Qt::Key_X && (key->modifiers() & Qt::ControlModifier) &&
                       !(key->modifiers() & Qt::ShiftModifier);
      // The menu entry's state decides for the keys too, so a key cannot delete when the menu
      // would not allow it. When it is disabled the key goes on to the grid.
      if ((key->key() == Qt::Key_Delete || cut) && actions_["mnuEdit(2)"]->isEnabled()) {
        logic_->DeleteItems();
        return true;
      }
      // Escape is used up only when there is a selection to clear; otherwise it goes on to the
      // grid's own handling.
      if (key->key() == Qt::Key_Escape && !selectionOrder_[n].empty()) {
        // Every row at once: one change of the selection, however many rows it held.
        tGrd_[n]->selectionModel()->clearSelection();
        selectionOrder_[n].clear();
        // The review runs at once here, without waiting for the one that the selection change has
        // posted.
        logic_->RvwMnus();
        return true;
      }
    }
    if (watched == tGrd_[n]->viewport() && event->type() == QEvent::MouseButtonPress)
      popupX_ = static_cast<QMouseEvent*>(event)->position().toPoint().x();
    // A taller grid shows more rows, whose texts count too.
    if (watched == tGrd_[n]->viewport() && event->type() == QEvent::Resize) FitColumnsToTexts(n);
  }
  // Whatever was not handled above goes on to the base class, and with it to the grid. Returning
  // true would swallow the event.
  return QMainWindow::eventFilter(watched, event);
}

int fmTsksTopWindow::ColumnAt(int grid, int x) const {
  const QHeaderView* header = tGrd_[grid]->horizontalHeader();
  // x is a viewport coordinate, and the header takes its own scroll offset and the display order
  // into account when it finds the column.
  int column = header->logicalIndexAt(x);
  // The last place on the screen is turned into that column's own number, which differs once
  // columns have been moved. With no columns at all the answer stays -1, which Popup tests for.
  if (column < 0) column = header->logicalIndex(header->count() - 1);  // beside every column: the last
  return column;
}

void fmTsksTopWindow::Popup(int grid, const QPoint& at, int x) {
  // Kept because the sort entry is triggered after this method has returned, when the position is
  // no longer at hand.
  popupX_ = x;
  const int column = ColumnAt(grid, x);
  const std::string caption = column >= 0 ? model_[grid]->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString().toStdString() : "";
  actions_["mnuPopup(13)"]->setText(Q(Message(633) + "'" + caption + "'"));
  // Reviewed directly before the menu appears, so its entries match the selection without waiting
  // for a posted review.
  logic_->RvwMnus();
  // popup returns immediately and the chosen entry arrives later as its triggered signal.
  mnuPopup_->popup(at);
}

void fmTsksTopWindow::TabSwitched(int tab) {
  // Before loading and after closing, a change of tab has no layouts or rows to work on.
  if (!loaded_) return;
  SetHelpId(tabTasks_, tab == 1 ? 198 : 197);
  // Without a current row there is no position to keep, so the second grid starts from its first
  // row.
  if (tab == 1 && CurrentRow(1) < 1) tGrd_[1]->scrollToTop();
  // The sort entries follow the grid now shown.
  for (int i = 0; i < 10; ++i) actions_["mnuSort(" + std::to_string(i) + ")"]->setVisible(false);
  logic_->TabSwitched(tab);
  previousTab_ = tab;
  // While its tab was hidden the grid was measured by its first page. Now the rows really in view
  // can count.
  FitColumnsToTexts(tab);
}

}  // namespace taskhost::ui
