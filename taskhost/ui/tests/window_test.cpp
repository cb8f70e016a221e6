// The main window and its small windows on the offscreen platform, driven as a user drives them:
// a seeded database in the grids, sorting by the column headers, the looks and place kept through
// a close and a new start (also from the older form), the alert's second, and a picture of each.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <span>
#include <thread>

#include "automation/creation.h"
#include "batcher/Batcher.h"
#include "dialogs/box_watch.h"
#include "dialogs/qt_host.h"
#include "engine/Clock.h"
#include "engine/FoundationServices.h"
#include "engine/clsCmpltdJob.h"
#include "engine/clsCmpltdJobs.h"
#include "engine/clsSchedule.h"
#include "engine/clsSchedules.h"
#include "engine/TimeTable.h"
#include "localdb/localdb.h"
#include "messages/messages.h"
#include "foundation/Env.h"
#include "foundation/Global.h"
#include "foundation/Options.h"
#include "foundation/modDb.h"
#include "foundation/modMain.h"
#include "foundation/Notifier.h"
#include "private_bus.h"
#include "process/process.h"
#include "ui/SmallWindows.h"
#include "ui/TaskGridModel.h"
#include "ui/Controls.h"
#include "ui/fmTask.h"
#include "ui/fmTsksTopWindow.h"
#include "ui_fixture.h"

using namespace taskhost;
using namespace taskhost::ui;
namespace fs = std::filesystem;

namespace {

// The program's dialog host as far as the window's loop goes: its pump runs the pending events, and a box
// runs them too while it is up, as a modal box does; the boxes are answered by their texts.
class LoopingHost : public dialogs::ScriptedHost {
 public:
  std::function<dialogs::Answer(const std::string&)> answer;
  dialogs::Answer MsgBox(const std::string& text, std::int32_t style, const std::string& title) override {
    shown.push_back({text, style, title});
    QApplication::processEvents();
    return answer ? answer(text) : dialogs::DefaultAnswer(style);
  }
  void PumpMessages() override {
    ++pumps;
    QApplication::processEvents();
  }
};

// SIGTERM as the program takes it, for the scope: blocked, so that the program's own watch reads it from
// the loop; what is left of it is taken and the mask given back at the end.
struct TakenSigterm {
  sigset_t set, before;
  bool blocked = false;
  TakenSigterm() {
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    blocked = ::pthread_sigmask(SIG_BLOCK, &set, &before) == 0;
  }
  ~TakenSigterm() {
    modMain::StopRequested = false;
    const timespec none{0, 0};
    while (::sigtimedwait(&set, nullptr, &none) > 0) {
    }
    if (blocked) ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
};

// A user who answers OK to the box that is up five seconds from now, should one still wait then.
struct LateUser {
  bool answered = false;
  QTimer timer;
  LateUser() {
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        answered = true;
        box->button(QMessageBox::Ok)->click();
      }
    });
    timer.start(5000);
  }
};

// A listener of the change notifier beside the window's own: each event is handed to `on`.
class NotifierWatch : public automation::DispatchImpl<NotifierWatch> {
 public:
  static constexpr std::string_view kClassName = "NotifierWatch";
  std::function<void(std::int16_t)> on;
  static std::span<const automation::Member<NotifierWatch>> MemberTable() {
    static const automation::Member<NotifierWatch> table[] = {
        {{"Notify", automation::CallKind::Method, 1, 1, 1, 0x1}, [](NotifierWatch& self, automation::Args& a) {
           if (self.on) self.on(a[0].ToInt16());
           return automation::Variant();
         }}};
    return table;
  }
};

class TaskListWindow : public uifixture::Scheduler {
 protected:
  void SetUp() override {
    uifixture::App();
    Scheduler::SetUp();
  }
  void TearDown() override {
    window_.reset();
    Scheduler::TearDown();
  }
  // The start of the user interface, as a request with no text brings it.
  void Start() { window_ = uifixture::StartWindow(); }
  // The public classes inside the program, registered, as a client in this process reaches them; the
  // window started over that many tasks, the looping host answering its boxes, the task list shown.
  void StartForClients(int tasks) {
    batcher::InstallInProcess();
    ASSERT_EQ(batcher::HandleRegistration("/RegServer"), 0);
    Seed(tasks);
    dialogs::Install(&looping_);
    Start();
    window_->Tabs()->setCurrentIndex(1);
    QApplication::processEvents();
  }
  // Every editor the window opens is cancelled once shown; answers the Ids of the tasks they were opened on
  // (-1 for none), in order.
  std::vector<std::int32_t>& CancelEditorsNotingTheirTasks() {
    window_->OnEditorShown = [this](fmTask& editor) {
      const auto& task = engine::TheEngine().CurrentGridItem;
      editorTasks_.push_back(task ? task->Id() : -1);
      editor.reject();
    };
    return editorTasks_;
  }
  // A client's view of the task with that Id, taken as a client in this process takes it.
  static automation::ObjectRef ClientTask(std::int32_t id) {
    return automation::CreateObject("TalvexBatcher.Application")
        ->Get("Schedules").ToObject()->Get("Item", {automation::Variant(std::to_string(id))}).ToObject();
  }
  // The task list shown, with these rows selected.
  void SelectTasks(const std::vector<std::int32_t>& rows) {
    window_->Tabs()->setCurrentIndex(1);
    QApplication::processEvents();
    window_->SelectRows(1, rows);
    QApplication::processEvents();
  }
  // A close by code and a new process on the same files.
  void Restart() {
    ASSERT_TRUE(window_->CloseByCode());
    window_.reset();
    engine::TheEngine().ReleaseSchedules();
    ResetProcess();
    engine::InstallEngine();
    ASSERT_TRUE(modDb::OpenDb());
    modMain::InitRunState();
    modDb::LoadDb();
    Start();
  }
  std::string Cell(int grid, int row, int column) {
    auto* m = window_->Model(grid);
    return m->data(m->index(row, column), Qt::DisplayRole).toString().toStdString();
  }
  void ClickHeader(int grid, int column) {
    QHeaderView* h = window_->Grid(grid)->horizontalHeader();
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(column) + 5, 5));
  }
  // Tasks "task01.sh" ... with descriptions in another order than their files.
  static std::string Desc(int i) {
    char desc[32];
    std::snprintf(desc, sizeof desc, "report %02d", (i * 37) % 101);
    return desc;
  }
  void Seed(int n) {
    const auto at = engine::Clock::now() + 1;
    for (int i = 1; i <= n; ++i) {
      char file[32];
      std::snprintf(file, sizeof file, "task%02d.sh", i);
      AddTask(file, Desc(i), at);
    }
  }

  // A task on the request server, its batch 70412 registered on the database named: its row and its mirror
  // row as the registration leaves them (the lists are loaded again after it). Answers its Id.
  std::int32_t AddServerTask(const std::string& file, const std::string& description, const std::string& database) {
    const std::int32_t id = AddTask(file + ".sh", description, engine::Clock::now() + 1);
    const std::string name = (work_ / file).string();
    modDb::SchedDb->Execute("UPDATE Schedules SET TaskType = 2, ExecOn = 6, Name = '" + name + "' WHERE Id = " +
                            std::to_string(id));
    modDb::SchedDb->Execute(
        "INSERT INTO RmtSchdl (Status, LclId, BatchId, SrvTyp, UserLogon, FileName, RemoteExecutable, TransactionType, "
        "IsolationLevel, DataBaseUserId, DatabasePassword, UserProfile, UserProfilePassword, DatabaseCode, "
        "DataBaseLogicalName, ConnectString, NumberOfRowsLimit, TextBlobSizeLimit, ExecutionTimeLimit, MSets) VALUES (1, " +
        std::to_string(id) + ", 70412, 0, 'kx21', '" + name + "', 1, 0, 0, ' ', ' ', ' ', ' ', 'SY', '" + database +
        "', ' ', 0, 0, 0, 0)");
    return id;
  }
  std::set<std::int32_t> ChooseFiveOfThirteen();
  // Whether the window unloads, the loop running meanwhile (half a minute at most: a loaded machine only
  // makes it take longer).
  bool Unloads() {
    for (int i = 0; i < 3000 && !window_->Unloaded(); ++i) QTest::qWait(10);
    return window_->Unloaded();
  }
  // The Ids of the tasks the list holds, and of the rows the local database holds.
  static std::set<std::int32_t> ListedIds() {
    std::set<std::int32_t> ids;
    for (const auto& t : engine::TheEngine().Schedules()) ids.insert(t->Id());
    return ids;
  }
  static std::set<std::int32_t> StoredIds() {
    std::set<std::int32_t> ids;
    auto rs = modDb::SchedDb->OpenRecordset("Schedules");
    rs->ForEach([&](localdb::Recordset& row) {
      ids.insert(static_cast<std::int32_t>(row.Field("Id").AsInteger()));
      return true;
    });
    return ids;
  }

  // The window started over that many tasks, the delete question on (answered OK), the task list shown and
  // active with the keyboard in it; answers the list (none when the window did not become active).
  QTableView* StartWithTheKeyboardInTheList(int tasks) {
    Seed(tasks);
    clsOptions::Instance().SetWarnPriorToDelete(-1);
    dialogs::Install(&looping_);
    Start();
    window_->Tabs()->setCurrentIndex(1);
    window_->activateWindow();
    if (!QTest::qWaitForWindowActive(window_.get())) return nullptr;
    QTableView* grid = window_->Grid(1);
    grid->setFocus();
    return grid;
  }
  // A click on the row (from 1), as the user gives one: press and release, in Qt's order (the current row
  // moves before the selection). Nothing else runs before the next statement.
  void ClickRow(int grid, int row) {
    QTableView* g = window_->Grid(grid);
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(window_->Model(grid)->index(row - 1, 1)).center());
  }
  // The task the row (from 1) of the task list shows, found by its description.
  std::shared_ptr<engine::clsSchedule> TaskShownAt(int row) {
    const std::string desc = Cell(1, row - 1, 1);
    for (const auto& t : engine::TheEngine().Schedules())
      if (t->Desc() == desc) return t;
    return nullptr;
  }
  // The test's bus client (bus_client.cpp) in a process of its own with the arguments, the loop running
  // meanwhile so that this program answers it: what it said (its answer, or how its process ended).
  std::string RunClient(const std::string& args) {
    const std::string out = (temp_ / ("client-" + std::to_string(++clients_))).string();
    const pid_t p = process::StartShell("'" + std::string(BUS_CLIENT) + "' " + args + " > '" + out + "' 2>&1");
    const int code = process::WaitWithPump(p, 10, [] { QApplication::processEvents(); }, 120000);
    std::string said = ReadText(out);
    while (!said.empty() && said.back() == '\n') said.pop_back();
    return code == 0 ? said : said + " (exit " + std::to_string(code) + ")";
  }
  // Answers the program's boxes as `answer` says once each is up, the program's own Qt boxes showing them.
  struct BoxWatch {
    QTimer timer;
    std::vector<std::string> texts;
    explicit BoxWatch(std::function<void(QMessageBox&)> answer) {
      QObject::connect(&timer, &QTimer::timeout, [this, answer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box->property("watched").toBool()) return;
        box->setProperty("watched", true);
        texts.push_back(box->text().toStdString());
        answer(*box);
      });
      timer.start(20);
    }
  };

  std::unique_ptr<fmTsksTopWindow> window_;
  LoopingHost looping_;
  int clients_ = 0;
  std::vector<std::int32_t> editorTasks_;
};

}  // namespace

TEST_F(TaskListWindow, ListsTheTasksPagedBothWaysAndSortsByItsHeaders) {
  Seed(80);
  Start();
  ASSERT_TRUE(window_->isVisible());
  window_->Tabs()->setCurrentIndex(1);
  QTableView* grid = window_->Grid(1);
  auto* model = window_->Model(1);
  QApplication::processEvents();
  EXPECT_EQ(model->rowCount(), 80);
  EXPECT_EQ(Cell(1, 0, 0).substr(Cell(1, 0, 0).size() - 9), "task01.sh");
  EXPECT_EQ(Cell(1, 0, 1), "report 37");
  // At the end when the grid is refreshed, then up: the rows above are read backward.
  grid->scrollToBottom();
  window_->RefreshGrid(1, 80);
  grid->viewport()->repaint();
  EXPECT_EQ(Cell(1, 79, 1), Desc(80));
  const auto asked = model->Requests().size();
  grid->scrollTo(model->index(40, 0), QAbstractItemView::PositionAtTop);
  grid->viewport()->repaint();
  ASSERT_GT(model->Requests().size(), asked);
  EXPECT_TRUE(model->Requests()[asked].prior);
  EXPECT_FALSE(model->Requests()[asked].start.empty());
  EXPECT_EQ(Cell(1, 40, 1), Desc(41));

  // A click on the description header sorts on it; a second click reverses.
  grid->selectRow(4);
  const std::string chosen = Cell(1, 4, 1);
  ClickHeader(1, 1);
  QApplication::processEvents();
  grid->scrollToTop();
  EXPECT_EQ(Cell(1, 0, 1), "report 01");
  EXPECT_EQ(Cell(1, grid->currentIndex().row(), 1), chosen);  // the current task stays current
  ClickHeader(1, 1);
  QApplication::processEvents();
  EXPECT_EQ(Cell(1, 0, 1), "report 99");
  EXPECT_EQ(Cell(1, grid->currentIndex().row(), 1), chosen);
  ASSERT_TRUE(engine::TheEngine().CurrentGridItem);
  EXPECT_EQ(engine::TheEngine().CurrentGridItem->Desc(), chosen);
  grid->scrollToTop();
  window_->resize(900, 420);
  QApplication::processEvents();
  EXPECT_TRUE(window_->grab().save(QString::fromStdString(Picture("main-window-tasks"))));
}

TEST_F(TaskListWindow, ASelectionMadeByTheProgramIsOneChangeAndKeepsItsOrder) {
  // Deleting selected tasks selects what is left after each one: row by row, each row's change walked the
  // whole selection again, and a few thousand selected tasks took minutes.
  Seed(300);
  Start();
  window_->Tabs()->setCurrentIndex(1);
  QApplication::processEvents();
  auto* sel = window_->Grid(1)->selectionModel();
  QSignalSpy changes(sel, &QItemSelectionModel::selectionChanged);
  std::vector<std::int32_t> wanted;
  for (std::int32_t p = 299; p >= 1; p -= 2) wanted.push_back(p);  // every other row, last first
  for (std::int32_t p = 1; p <= 100; ++p) wanted.push_back(p * 2);  // and a run of the rows between
  wanted.push_back(0);                                               // and positions no row has
  wanted.push_back(301);
  window_->SelectRows(1, wanted);
  EXPECT_EQ(changes.count(), 1);
  wanted.resize(wanted.size() - 2);
  EXPECT_EQ(window_->SelectedRows(1), wanted);
  EXPECT_EQ(sel->selectedRows().size(), 250);
  // Rows 1 to 201 selected, then every other one.
  window_->Grid(1)->scrollTo(window_->Model(1)->index(192, 0), QAbstractItemView::PositionAtTop);
  EXPECT_TRUE(window_->grab().save(QString::fromStdString(Picture("program-selection"))));
  window_->Grid(1)->scrollToTop();
  // A row the user takes out leaves the others in their order; one added comes last.
  QTest::mouseClick(window_->Grid(1)->viewport(), Qt::LeftButton, Qt::ControlModifier,
                    window_->Grid(1)->visualRect(window_->Model(1)->index(0, 1)).center());
  std::vector<std::int32_t> after = wanted;
  std::erase(after, 1);
  EXPECT_EQ(window_->SelectedRows(1), after);
  QTest::mouseClick(window_->Grid(1)->viewport(), Qt::LeftButton, Qt::ControlModifier,
                    window_->Grid(1)->visualRect(window_->Model(1)->index(0, 1)).center());
  after.push_back(1);
  EXPECT_EQ(window_->SelectedRows(1), after);
}

// Twelve local tasks and one on the request server, whose deletion asks the server (here one that cannot be
// reached) and so lets the window's loop run while the deletion is under way; the window started with the
// looping host installed, the task tab shown and the server task and tasks 3, 5, 8 and 11 selected in that order
// (row n holds task n). Answers the tasks that are to stay.
std::set<std::int32_t> TaskListWindow::ChooseFiveOfThirteen() {
  Seed(12);
  const std::int32_t server = AddServerTask("central.rpt", "central copy", "NO_SUCH_DATABASE");
  auto& e = engine::TheEngine();
  e.ReleaseSchedules();
  e.Schedules().LoadFromDb();
  clsOptions::Instance().SetWarnPriorToDelete(-1);
  clsOptions::Instance().SetWarnPriorToExit(-1);
  dialogs::Install(&looping_);
  Start();
  window_->Tabs()->setCurrentIndex(1);
  QApplication::processEvents();
  const std::vector<std::int32_t> rows{server, 3, 5, 8, 11};
  window_->SelectRows(1, rows);
  QApplication::processEvents();
  std::set<std::int32_t> kept = ListedIds();
  for (std::int32_t id : rows) kept.erase(id);
  return kept;
}

TEST_F(TaskListWindow, ADeletionOfSeveralTasksDeletesExactlyThoseWhateverArrivesMeanwhile) {
  // The public classes inside the program, as a client in this process reaches them.
  batcher::InstallInProcess();
  ASSERT_EQ(batcher::HandleRegistration("/RegServer"), 0);
  LoopingHost& host = looping_;
  // What arrives while the deletion runs, posted when the user has said Yes and before the first task goes,
  // so that it comes wherever the deletion lets the loop run: a click on the description header, Delete
  // pressed again, a client deleting one of the chosen tasks over the bus, and the window's close box.
  std::string client = "not called";
  auto arrive = [&] {
    QTimer::singleShot(0, window_.get(), [&] { ClickHeader(1, 1); });
    QTimer::singleShot(0, window_.get(), [&] { QTest::keyClick(window_->Grid(1), Qt::Key_Delete); });
    QTimer::singleShot(0, window_.get(), [&] {
      try {
        ClientTask(8)->Call("Delete");
        client = "deleted";
      } catch (const automation::AutomationError& x) {
        client = x.description();
      }
    });
    QTimer::singleShot(0, window_.get(), [&] { window_->close(); });
  };
  // Yes to deleting, and to deleting the server task here although its server could not be asked; No to
  // the exit question.
  host.answer = [&](const std::string& text) {
    if (text == Msg(660)) return dialogs::kNo;
    if (text == Msg(679)) arrive();
    return dialogs::kOk;
  };
  const std::set<std::int32_t> kept = ChooseFiveOfThirteen();
  QTest::keyClick(window_->Grid(1), Qt::Key_Delete);
  ASSERT_FALSE(host.shown.empty());
  EXPECT_EQ(host.shown.front().text, Msg(679)) << "one question for the selection";
  // The close waits for the deletion's end, then asks.
  auto asked = [&] {
    return std::any_of(host.shown.begin(), host.shown.end(), [&](const auto& b) { return b.text == Msg(660); });
  };
  for (int i = 0; i < 3000 && !asked(); ++i) QTest::qWait(10);
  EXPECT_TRUE(asked());
  QApplication::processEvents();

  EXPECT_EQ(client, "deleted") << "the client's call came while the deletion ran";
  EXPECT_EQ(ListedIds(), kept);
  EXPECT_EQ(StoredIds(), kept);
  EXPECT_TRUE(window_->Loaded() && !window_->Unloaded()) << "the user stayed";
  EXPECT_EQ(window_->Model(1)->rowCount(), static_cast<int>(kept.size()));
  EXPECT_TRUE(window_->SelectedRows(1).empty());
  EXPECT_TRUE(window_->Grid(1)->isEnabled()) << "the window takes input again";
  EXPECT_FALSE(fs::exists(temp_ / "SchedErr.Log")) << ReadText(temp_ / "SchedErr.Log");
  std::size_t questions = 0;
  for (const auto& b : host.shown) questions += b.text == Msg(679);
  EXPECT_EQ(questions, 1u) << "the second Delete deleted nothing more and asked nothing";
}

TEST_F(TaskListWindow, ACloseDuringADeletionWaitsForItsEnd) {
  // The close box while the deletion runs, and Yes to the exit question: the chosen tasks are all gone and
  // the window closes as it always does.
  LoopingHost& host = looping_;
  host.answer = [&](const std::string& text) {
    if (text == Msg(679)) QTimer::singleShot(0, window_.get(), [&] { window_->close(); });
    return text == Msg(660) ? dialogs::kYes : dialogs::kOk;
  };
  const std::set<std::int32_t> kept = ChooseFiveOfThirteen();
  QTest::keyClick(window_->Grid(1), Qt::Key_Delete);
  ASSERT_TRUE(Unloads());
  EXPECT_FALSE(Setting("W").empty()) << "the unload saved the window's place";
  EXPECT_FALSE(fs::exists(temp_ / "SchedErr.Log")) << ReadText(temp_ / "SchedErr.Log");
  ASSERT_TRUE(modDb::OpenDb());
  EXPECT_EQ(StoredIds(), kept);
}

TEST_F(TaskListWindow, TheSessionsEndDuringADeletionStopsItBetweenTwoTasksAndCloses) {
  // SIGTERM, taken by the program's own watch of the ending signals, while the server task's deletion lets
  // the loop run (its first box is up): that task goes, the deletion stops before the next, and the window
  // closes as a session's end closes it (no question), once the deletion has ended.
  TakenSigterm term;
  ASSERT_TRUE(term.blocked);
  LoopingHost& host = looping_;
  bool raised = false;
  host.answer = [&](const std::string& text) {
    if (text != Msg(679) && !raised) raised = ::raise(SIGTERM) == 0;
    return dialogs::kOk;
  };
  std::set<std::int32_t> kept = ChooseFiveOfThirteen();
  for (std::int32_t id : {3, 5, 8, 11}) kept.insert(id);
  auto watch = modMain::WatchEndingSignals(term.set, [&] { return window_->CloseForShutdown(); });
  QTest::keyClick(window_->Grid(1), Qt::Key_Delete);
  EXPECT_TRUE(modMain::StopRequested) << "the signal came while the deletion ran";
  EXPECT_FALSE(window_->Unloaded()) << "not in the middle of it";
  ASSERT_TRUE(Unloads());
  watch.reset();
  for (const auto& b : host.shown) EXPECT_NE(b.text, Msg(660));
  EXPECT_FALSE(fs::exists(temp_ / "SchedErr.Log")) << ReadText(temp_ / "SchedErr.Log");
  ASSERT_TRUE(modDb::OpenDb());
  EXPECT_EQ(StoredIds(), kept) << "the server task went, the tasks after it stayed";
}

TEST_F(TaskListWindow, ARowActsOnTheTaskItShowsWhateverAClientChangedMeanwhile) {
  // Within one tick a client deletes the task of an earlier row over the bus and adds a task; the grid still
  // shows what it showed until the tick (Edit opens the task in the editor, which is then cancelled). The user clicks a row and gives a command: it acts on the task the
  // row shows, not on the one that took that place in the list.
  clsOptions::Instance().SetWarnPriorToDelete(-1);  // the looping host says OK to the question
  ASSERT_NO_FATAL_FAILURE(StartForClients(12));
  QTableView* grid = window_->Grid(1);
  auto& e = engine::TheEngine();
  std::int32_t edited = 0;
  window_->OnEditorShown = [&](fmTask& editor) {
    edited = e.CurrentGridItem ? e.CurrentGridItem->Id() : -1;
    editor.reject();
  };
  struct Case {
    const char* command;
    int clientDeletesRow, userClicksRow;
  };
  int added = 0;
  for (const Case c : {Case{"Delete", 2, 5}, Case{"Put On Hold", 1, 6}, Case{"Edit", 3, 4}}) {
    SCOPED_TRACE(c.command);
    std::map<std::string, std::shared_ptr<engine::clsSchedule>> byDesc;
    for (const auto& t : e.Schedules()) byDesc[t->Desc()] = t;
    const auto shown = byDesc.at(Cell(1, c.userClicksRow - 1, 1));  // what the row shows
    const auto after = byDesc.at(Cell(1, c.userClicksRow, 1));      // and the row after it
    const auto gone = byDesc.at(Cell(1, c.clientDeletesRow - 1, 1));
    ClientTask(gone->Id())->Call("Delete");
    AddTask("added" + std::to_string(++added) + ".sh", "added by a client", engine::Clock::now() + 1);
    ASSERT_TRUE(gone->Deleted());
    ASSERT_EQ(Cell(1, c.userClicksRow - 1, 1), shown->Desc()) << "the grid waits for the tick";
    const QModelIndex row = window_->Model(1)->index(c.userClicksRow - 1, 1);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(row).center());
    QApplication::processEvents();
    if (std::string_view(c.command) == "Delete") {
      QTest::keyClick(grid, Qt::Key_Delete);
      EXPECT_TRUE(shown->Deleted());
      EXPECT_FALSE(after->Deleted());
    } else if (std::string_view(c.command) == "Put On Hold") {
      window_->Action("mnuEdit(4)")->trigger();
      EXPECT_EQ(shown->Status(), engine::kStatusHold);
      EXPECT_EQ(after->Status(), engine::kStatusActive);
    } else {
      window_->Action("mnuEdit(0)")->trigger();
      EXPECT_EQ(edited, shown->Id());
    }
    // The tick shows the list as it is now.
    window_->UpdateGrids();
    QApplication::processEvents();
  }

  // The completed jobs alike: a job deleted by another holder (the hourly purge, a client) leaves the rows
  // as they were until the tick, and Delete on row 3 deletes the job row 3 shows.
  const auto day = [](int d) { return engine::makeSerial(2031, 5, d, 2, 30); };
  for (int d = 1; d <= 5; ++d) AddJob((work_ / "job.sh").string(), "job of day " + std::to_string(d), 5, day(d));
  window_->UpdateGrids();
  window_->Tabs()->setCurrentIndex(0);
  QApplication::processEvents();
  std::map<std::string, std::shared_ptr<engine::clsCmpltdJob>> jobs;
  for (const auto& j : e.CompletedJobs()) jobs[j->Desc] = j;
  const auto shown = jobs.at(Cell(0, 2, 1)), after = jobs.at(Cell(0, 3, 1));
  ASSERT_TRUE(jobs.at(Cell(0, 0, 1))->Delete(false));
  ASSERT_EQ(Cell(0, 2, 1), shown->Desc);
  QTableView* completed = window_->Grid(0);
  QTest::mouseClick(completed->viewport(), Qt::LeftButton, {},
                    completed->visualRect(window_->Model(0)->index(2, 1)).center());
  QApplication::processEvents();
  QTest::keyClick(completed, Qt::Key_Delete);
  EXPECT_TRUE(shown->Deleted());
  EXPECT_FALSE(after->Deleted());
}

TEST_F(TaskListWindow, AClickOnARowWhoseTaskAClientDeletedActsOnNothingOfTheEarlierSelection) {
  // Row 1 is selected. Within one tick a client deletes the task another row shows; the user clicks that
  // row, which still shows the task, and gives a command: at once (the menus still as row 1 left them), or
  // once the menus have followed the click. Nothing is opened, copied, shown, held or released, and never
  // row 1's task: the command answers that the task is gone, or is not offered.
  ASSERT_NO_FATAL_FAILURE(StartForClients(20));
  auto& e = engine::TheEngine();
  std::vector<std::int32_t>& opened = CancelEditorsNotingTheirTasks();
  struct Case {
    const char* entry;  // Edit, Copy, Show Details, Put On Hold and Take Off Hold, of the menu bar and of
                        // the context menu
    bool menusFollowFirst;
  };
  const auto is = [](const Case& c, std::string_view entry) { return std::string_view(c.entry) == entry; };
  for (const Case c : {Case{"mnuEdit(0)", false}, Case{"mnuIns(2)", false}, Case{"mnuEdit(1)", false},
                       Case{"mnuPopup(6)", false}, Case{"mnuPopup(4)", false}, Case{"mnuPopup(7)", false},
                       Case{"mnuEdit(0)", true}, Case{"mnuIns(2)", true}, Case{"mnuEdit(1)", true},
                       Case{"mnuEdit(4)", false}, Case{"mnuPopup(10)", false}, Case{"mnuEdit(4)", true},
                       Case{"mnuEdit(5)", false}, Case{"mnuPopup(11)", false}, Case{"mnuEdit(5)", true}}) {
    SCOPED_TRACE(std::string(c.entry) + (c.menusFollowFirst ? " after the menus followed" : " at once"));
    ClickRow(1, 1);
    QApplication::processEvents();
    const bool release = is(c, "mnuEdit(5)") || is(c, "mnuPopup(11)");
    // Take Off Hold is offered for a held task: row 1's is put on hold first, as the user does.
    if (release && TaskShownAt(1)->Status() != engine::kStatusHold) {
      window_->Action("mnuEdit(4)")->trigger();
      QApplication::processEvents();
    }
    const auto first = TaskShownAt(1);
    const std::int16_t firstStatus = first->Status();
    ASSERT_EQ(e.CurrentGridItem, first);
    ASSERT_TRUE(window_->Action(c.entry)->isEnabled());
    const auto gone = TaskShownAt(5);
    ClientTask(gone->Id())->Call("Delete");
    ASSERT_TRUE(gone->Deleted());
    ASSERT_EQ(TaskShownAt(5), nullptr) << "the row still shows the task until the tick";
    ASSERT_EQ(Cell(1, 4, 1), gone->Desc());
    const std::size_t boxes = looping_.shown.size();
    ClickRow(1, 5);
    if (c.menusFollowFirst) {
      QApplication::processEvents();
      for (const char* entry : {"mnuEdit(0)", "mnuEdit(1)", "mnuEdit(2)", "mnuIns(2)", "mnuEdit(4)", "mnuEdit(5)"})
        EXPECT_FALSE(window_->Action(entry)->isEnabled()) << entry << " offered for a task that is gone";
      EXPECT_EQ(e.CurrentGridItem, nullptr);
      // The command itself, however it is reached, answers the same.
      if (is(c, "mnuIns(2)"))
        window_->Logic().InsertTask(2);
      else if (is(c, "mnuEdit(4)") || release)
        window_->Logic().HoldItems(!release);
      else
        window_->Logic().EditOrShow(is(c, "mnuEdit(0)"));
    } else {
      window_->Action(c.entry)->trigger();
    }
    EXPECT_TRUE(opened.empty()) << "opened task " << opened.front() << "; row 1 showed " << first->Id();
    ASSERT_EQ(looping_.shown.size(), boxes + 1);
    EXPECT_EQ(looping_.shown.back().text, Msg(688));
    EXPECT_FALSE(first->EditFlag());
    EXPECT_EQ(first->Status(), firstStatus) << "row 1's task held or released";
    opened.clear();
    window_->UpdateGrids();
    QApplication::processEvents();
  }

  // The completed jobs alike: Details of a row whose job another holder deleted (the hourly purge, a
  // client) shows nothing of the job selected before.
  const auto day = [](int d) { return engine::makeSerial(2031, 5, d, 2, 30); };
  for (const auto& t : e.Schedules())
    for (int d = 1; d <= 2; ++d) AddJob((work_ / "job.sh").string(), t->Desc() + " of day " + std::to_string(d), 5, day(d), false, " ", t->Id());
  window_->UpdateGrids();
  window_->Tabs()->setCurrentIndex(0);
  QApplication::processEvents();
  for (const char* entry : {"mnuEdit(1)", "mnuPopup(7)"}) {
    SCOPED_TRACE(entry);
    ClickRow(0, 1);
    QApplication::processEvents();
    ASSERT_TRUE(window_->Action(entry)->isEnabled());
    std::shared_ptr<engine::clsCmpltdJob> gone;
    for (const auto& j : e.CompletedJobs())
      if (j->Desc == Cell(0, 2, 1)) gone = j;
    ASSERT_TRUE(gone && gone->Delete(false));
    const std::size_t boxes = looping_.shown.size();
    ClickRow(0, 3);
    window_->Action(entry)->trigger();
    EXPECT_TRUE(opened.empty()) << "showed task " << opened.front();
    ASSERT_EQ(looping_.shown.size(), boxes + 1);
    EXPECT_EQ(looping_.shown.back().text, Msg(689));
    window_->UpdateGrids();
    QApplication::processEvents();
  }
}

TEST_F(TaskListWindow, EveryCommandReadsTheSelectedRowsAndTheFocusRowOnlyWhereNoneIsSelected) {
  // Row 3 selected and the focus moved apart from it (Ctrl+Down to row 7): every command acts on row 3's
  // task. With nothing selected (Escape), every command acts on the focus row's.
  QTableView* grid = StartWithTheKeyboardInTheList(12);
  ASSERT_TRUE(grid);
  auto& e = engine::TheEngine();
  std::vector<std::int32_t>& opened = CancelEditorsNotingTheirTasks();
  // Each command, and the task it acted on (0: none).
  struct Command {
    const char* name;
    std::function<std::int32_t()> run;
  };
  auto openedBy = [&](const char* entry) {
    return [&, entry] {
      opened.clear();
      window_->Action(entry)->trigger();
      return opened.empty() ? 0 : opened.front();
    };
  };
  const Command commands[] = {
      {"Edit", openedBy("mnuEdit(0)")},
      {"Show Details", openedBy("mnuEdit(1)")},
      {"Copy", openedBy("mnuIns(2)")},
      {"Put On Hold", [&] {
         window_->Action("mnuEdit(4)")->trigger();
         for (const auto& t : e.Schedules())
           if (t->Status() == engine::kStatusHold) {
             t->setEdit(true);
             t->setHold(false);
             t->setEdit(false);
             return t->Id();
           }
         return 0;
       }},
      {"Delete", [&] {
         const auto before = ListedIds();
         QTest::keyClick(grid, Qt::Key_Delete);
         for (std::int32_t id : before)
           if (!ListedIds().count(id)) return id;
         return 0;
       }},
  };
  for (const bool selected : {true, false}) {
    for (const Command& c : commands) {
      SCOPED_TRACE(std::string(c.name) + (selected ? ", row 3 selected" : ", nothing selected"));
      window_->UpdateGrids();
      ClickRow(1, 3);
      for (int i = 0; i < 4; ++i) QTest::keyClick(grid, Qt::Key_Down, Qt::ControlModifier);
      if (!selected) QTest::keyClick(grid, Qt::Key_Escape);
      QApplication::processEvents();
      ASSERT_EQ(grid->currentIndex().row(), 6) << "the focus row is row 7";
      ASSERT_EQ(window_->SelectedRows(1), selected ? std::vector<std::int32_t>{3} : std::vector<std::int32_t>{});
      const std::int32_t chosen = TaskShownAt(selected ? 3 : 7)->Id();
      if (selected && std::string_view(c.name) == "Edit") {
        EXPECT_TRUE(window_->grab().save(QString::fromStdString(Picture("main-window-focus-apart"))));
      }
      EXPECT_EQ(c.run(), chosen);
      QApplication::processEvents();
    }
  }
}

TEST_F(TaskListWindow, ATaskOpenInTheWindowRefusesAClientsChangeAndTheUsersEditIsSaved) {
  // The window's program serves its classes on a bus of the test's own; a client in a process of its own
  // takes the task the user has open in the window's editor (or only its details), and tries to change and
  // save it, to open it for editing, and to delete it. Each is refused at once with the reason, nothing is
  // stored twice, the scheduler goes on, and the user's edit is then saved.
  automation::testing::PrivateBus bus;
  ASSERT_EQ(bus.Start(temp_), "");
  batcher::InstallInProcess();
  ASSERT_EQ(batcher::HandleRegistration("/RegServer"), 0);
  Seed(6);
  dialogs::Install(&looping_);
  Start();
  const auto served = batcher::ServeClasses();
  // The clients reach this program, never a copy the bus would start.
  const std::string owner = (temp_ / "owner").string();
  ASSERT_EQ(std::system(("gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus"
                         " --method org.freedesktop.DBus.GetConnectionUnixProcessID org.talvex.Batcher > '" +
                         owner + "' 2>&1").c_str()),
            0) << ReadText(owner);
  ASSERT_EQ(ReadText(owner), "(uint32 " + std::to_string(::getpid()) + ",)\n");
  window_->Tabs()->setCurrentIndex(1);
  QApplication::processEvents();
  const std::int32_t id = TaskShownAt(5)->Id();
  const std::set<std::int32_t> stored = StoredIds();
  const std::string refusedNow = "open in the scheduler's window";
  for (const char* entry : {"mnuEdit(0)", "mnuEdit(1)"}) {
    const bool edit = std::string_view(entry) == "mnuEdit(0)";
    SCOPED_TRACE(edit ? "Edit" : "Show Details");
    const std::string before = TaskShownAt(5)->Desc();
    std::map<std::string, std::string> answers;
    bool shown = false;
    window_->OnEditorShown = [&](fmTask& editor) {
      shown = true;
      if (edit) editor.txt[21]->setText("typed by the user");
      for (const std::string& args : {"describe " + std::to_string(id) + " from-a-client",
                                     "edit " + std::to_string(id) + " from-a-client", "delete " + std::to_string(id)})
        answers[args.substr(0, args.find(' '))] = RunClient(args);
      if (edit)
        QTest::mouseClick(editor.cmd[0], Qt::LeftButton);  // OK
      else
        editor.reject();
    };
    ClickRow(1, 5);
    QApplication::processEvents();
    window_->Action(entry)->trigger();
    ASSERT_TRUE(shown);
    for (const auto& [what, said] : answers) {
      SCOPED_TRACE(what);
      EXPECT_EQ(said.rfind("error ", 0), 0u) << said;
      EXPECT_NE(said.find(refusedNow + (edit ? " (its task editor)" : " (its task details)")), std::string::npos)
          << said;
    }
    EXPECT_NE(answers["describe"].find(std::to_string(automation::kObjectErrorBase + 2651)), std::string::npos);
    EXPECT_NE(answers["edit"].find(std::to_string(automation::kObjectErrorBase + 2610)), std::string::npos);
    EXPECT_EQ(StoredIds(), stored) << "nothing stored a second time, nothing deleted";
    EXPECT_EQ(ListedIds(), stored);
    const auto task = engine::TheEngine().Schedules().GetScheduleRef(id);
    ASSERT_TRUE(task);
    EXPECT_TRUE(task->Exist());
    EXPECT_FALSE(task->OpenInWindow());
    EXPECT_FALSE(task->EditFlag());
    EXPECT_EQ(task->Desc(), edit ? "typed by the user" : before) << "the user's edit, and only it";
    std::string storedDesc;
    modDb::SchedDb->OpenRecordset("Schedules")->ForEach([&](localdb::Recordset& row) {
      if (row.Field("Id").AsInteger() == id) storedDesc = row.Field("Desc").AsText();
      return true;
    });
    EXPECT_EQ(storedDesc, task->Desc());
  }
  // Once the window has let it go, the client's edit goes through as before.
  EXPECT_EQ(RunClient("edit " + std::to_string(id) + " from-a-client"), "done");
  EXPECT_EQ(engine::TheEngine().Schedules().GetScheduleRef(id)->Desc(), "from-a-client");
  EXPECT_EQ(StoredIds(), stored);
  EXPECT_FALSE(fs::exists(temp_ / "SchedErr.Log")) << ReadText(temp_ / "SchedErr.Log");
}

TEST_F(TaskListWindow, AClientsJobDeletionUnderTheTasksDetailsIsRefusedAtOnce) {
  // A run-once task has run; the user shows its details from its completed job's row. Meanwhile a client
  // deletes the job over the session bus, which would take the task along: refused at once with what the
  // window holds, no box comes up, job and task stay. Once the details have closed, the user is asked: a
  // Cancel is told to the client as a refusal, an OK deletes both.
  automation::testing::PrivateBus bus;
  ASSERT_EQ(bus.Start(temp_), "");
  batcher::InstallInProcess();
  ASSERT_EQ(batcher::HandleRegistration("/RegServer"), 0);
  const std::int32_t id = AddTask("once.sh", "once", engine::Clock::now() + 1);
  AddJob((work_ / "once.sh").string(), "once", 5, engine::makeSerial(2031, 5, 2, 2, 30), false, " ", id);
  clsOptions::Instance().SetWarnPriorToDelete(-1);
  dialogs::Install(&looping_);
  Start();
  const auto served = batcher::ServeClasses();
  auto& e = engine::TheEngine();
  const auto job = e.CompletedJobs().Item(automation::Variant(std::int16_t{1}));
  ASSERT_TRUE(job);
  window_->Tabs()->setCurrentIndex(0);
  QApplication::processEvents();
  std::string said;
  std::size_t boxes = 0;
  bool shown = false;
  window_->OnEditorShown = [&](fmTask& editor) {
    shown = true;
    boxes = looping_.shown.size();
    said = RunClient("deletejob 1");
    boxes = looping_.shown.size() - boxes;
    editor.reject();
  };
  ClickRow(0, 1);
  QApplication::processEvents();
  window_->Action("mnuEdit(1)")->trigger();
  ASSERT_TRUE(shown);
  EXPECT_EQ(said.rfind("error ", 0), 0u) << said;
  EXPECT_NE(said.find("open in the scheduler's window (its task details)"), std::string::npos) << said;
  EXPECT_EQ(boxes, 0u) << looping_.shown.back().text;
  EXPECT_FALSE(job->Deleted());
  EXPECT_EQ(StoredIds(), std::set<std::int32_t>{id});
  EXPECT_EQ(e.CompletedJobs().Count(), 1);
  const auto task = e.Schedules().GetScheduleRef(id);
  ASSERT_TRUE(task);
  EXPECT_TRUE(task->Exist());
  EXPECT_FALSE(task->OpenInWindow());

  for (const dialogs::Answer answer : {dialogs::kCancel, dialogs::kOk}) {
    SCOPED_TRACE(answer == dialogs::kOk ? "OK" : "Cancel");
    looping_.answer = [answer](const std::string&) { return answer; };
    boxes = looping_.shown.size();
    said = RunClient("deletejob 1");
    ASSERT_EQ(looping_.shown.size(), boxes + 1);
    EXPECT_EQ(looping_.shown.back().text.rfind(Msg(2001), 0), 0u) << looping_.shown.back().text;
    if (answer == dialogs::kCancel) {
      EXPECT_EQ(said.rfind("error ", 0), 0u) << said;
      EXPECT_NE(said.find("answered Cancel"), std::string::npos) << said;
      EXPECT_FALSE(job->Deleted());
      EXPECT_EQ(StoredIds(), std::set<std::int32_t>{id});
    } else {
      EXPECT_EQ(said, "done");
      EXPECT_TRUE(job->Deleted());
      EXPECT_TRUE(task->Deleted());
      EXPECT_TRUE(StoredIds().empty());
      EXPECT_EQ(e.CompletedJobs().Count(), 0);
    }
  }
}

TEST_F(TaskListWindow, AClientsCallRunsNoneOfTheUsersPendingCommandsInsideIt) {
  // The user's Edit waits in the loop when a client's Save, or its Delete, comes: the call is answered
  // without it, and the editor opens once the loop runs after the call.
  ASSERT_NO_FATAL_FAILURE(StartForClients(4));
  std::vector<std::int32_t>& opened = CancelEditorsNotingTheirTasks();
  bool inCall = false;
  std::vector<bool> openedInside;
  const auto noting = window_->OnEditorShown;
  window_->OnEditorShown = [&](fmTask& editor) {
    openedInside.push_back(inCall);
    noting(editor);
  };
  SelectTasks({1});
  const std::int32_t chosen = TaskShownAt(1)->Id(), other = TaskShownAt(2)->Id();
  const std::function<void(automation::ObjectRef&)> calls[] = {
      [](automation::ObjectRef& t) {
        t->Call("Edit");
        t->Let("ScheduleDescription", std::string("from a client"));
        t->Call("Save");
      },
      [](automation::ObjectRef& t) { t->Call("Delete"); },
  };
  for (const auto& call : calls) {
    SCOPED_TRACE(openedInside.size());
    automation::ObjectRef client = ClientTask(other);
    ASSERT_FALSE(engine::TheEngine().Schedules().GetScheduleRef(other)->EditFlag());
    QTimer::singleShot(0, window_.get(), [this] { window_->Action("mnuEdit(0)")->trigger(); });
    inCall = true;
    call(client);
    inCall = false;
    QApplication::processEvents();
  }
  EXPECT_EQ(openedInside, (std::vector<bool>{false, false}));
  EXPECT_EQ(opened, (std::vector<std::int32_t>{chosen, chosen}));
  EXPECT_FALSE(engine::TheEngine().Schedules().GetScheduleRef(other)) << "the client's Delete went through";
}

TEST_F(TaskListWindow, TheEnginesStepsInsideAClientsCallRunNoneOfTheUsersPendingCommands) {
  // The engine lets the loop run between the steps of a deletion at the request server, an export of a
  // task's description or a job's record (reached from a client's Delete or SendResults). Inside a client's
  // call the user's pending Edit stays out of it, and the editor opens once the call is answered.
  ASSERT_NO_FATAL_FAILURE(StartForClients(4));
  std::vector<std::int32_t>& opened = CancelEditorsNotingTheirTasks();
  SelectTasks({1});
  const std::int32_t chosen = TaskShownAt(1)->Id();
  QTimer::singleShot(0, window_.get(), [this] { window_->Action("mnuEdit(0)")->trigger(); });
  ++modMain::AnsweringClient;
  engine::TheEngine().svc.pump();
  const auto openedInside = opened;
  --modMain::AnsweringClient;
  EXPECT_TRUE(openedInside.empty());
  QApplication::processEvents();
  EXPECT_EQ(opened, std::vector<std::int32_t>{chosen});
}

TEST_F(TaskListWindow, AClientsEditDuringTheWindowsDetailsIsRefusedAndWhatItLeavesUnsavedGoes) {
  // A client opened task 2 for editing and changed its description; the user shows the task's details.
  // Meanwhile the client's Save is refused, and once it lets the task go unsaved, the task is as stored:
  // its unsaved change does not stay behind in the task the window gives back.
  ASSERT_NO_FATAL_FAILURE(StartForClients(4));
  const auto task = engine::TheEngine().Schedules().GetScheduleRef(2);
  const std::string stored = task->Desc();
  automation::ObjectRef client = ClientTask(2);
  client->Call("Edit");
  client->Let("ScheduleDescription", std::string("half-made"));
  std::string refused;
  window_->OnEditorShown = [&](fmTask& editor) {
    EXPECT_EQ(editor.txt[21]->text().toStdString(), "half-made") << "the details show the task as it is";
    try {
      client->Call("Save");
    } catch (const automation::AutomationError& x) {
      refused = x.description();
    }
    client.reset();  // let go unsaved
    editor.reject();
  };
  ASSERT_EQ(Cell(1, 1, 1), stored) << "row 2 shows task 2";
  ClickRow(1, 2);
  QApplication::processEvents();
  bool shown = false;
  const auto drive = window_->OnEditorShown;
  window_->OnEditorShown = [&](fmTask& editor) {
    shown = true;
    drive(editor);
  };
  window_->Action("mnuEdit(1)")->trigger();
  ASSERT_TRUE(shown);
  EXPECT_NE(refused.find("open in the scheduler's window"), std::string::npos) << refused;
  EXPECT_EQ(task->Desc(), stored);
  EXPECT_FALSE(task->EditFlag());
  EXPECT_TRUE(task->Exist());
  EXPECT_FALSE(task->OpenInWindow());
}

TEST_F(TaskListWindow, HoldAndDeleteLeaveOutATaskAClientHasOpenAndNameIt) {
  // A client has task 3 open for editing. Put On Hold of every row holds the others, leaves task 3 as it
  // is and names it; Delete does the same; a Delete of only that task asks nothing and names it; and a
  // Delete of a row whose task is gone asks nothing and says so.
  batcher::InstallInProcess();
  ASSERT_EQ(batcher::HandleRegistration("/RegServer"), 0);
  Seed(6);
  clsOptions::Instance().SetWarnPriorToDelete(-1);
  Start();
  auto& e = engine::TheEngine();
  const auto open = e.Schedules().GetScheduleRef(3);
  automation::ObjectRef held = ClientTask(3);
  held->Call("Edit");
  // A long file name keeps its start and its end on the box's line, the cut shown (the folder here is long).
  const std::string name = open->Name();
  ASSERT_GT(name.size(), 48u);
  const std::string named = "3  " + name.substr(0, 16) + "\u2026" + name.substr(name.size() - 31) + "  (" +
                            open->Desc() + ")";

  // The hold, with the program's own boxes: the one that names the task is pictured.
  {
    dialogs::QtDialogsHost boxes;
    dialogs::Install(&boxes);
    BoxWatch watch([](QMessageBox& box) {
      EXPECT_TRUE(box.grab().save(QString::fromStdString(Picture("held-open-left-out"))));
      box.button(QMessageBox::Ok)->click();
    });
    SelectTasks({1, 2, 3, 4, 5, 6});
    window_->Action("mnuEdit(4)")->trigger();
    dialogs::Install(&host_);
    ASSERT_EQ(watch.texts.size(), 1u);
    EXPECT_EQ(watch.texts.front(), Msg(692) + "\n" + named);
  }
  for (const auto& t : e.Schedules())
    EXPECT_EQ(t->Status(), t->Id() == 3 ? engine::kStatusActive : engine::kStatusHold) << t->Id();
  EXPECT_TRUE(open->EditFlag()) << "the client keeps its edit";

  dialogs::Install(&looping_);  // OK to the question
  // The window's own Edit of it is refused as a second client's is, and takes nothing from the client.
  window_->UpdateGrids();
  SelectTasks({3});
  window_->Action("mnuEdit(0)")->trigger();
  ASSERT_FALSE(looping_.shown.empty());
  EXPECT_EQ(looping_.shown.back().text, engine::TheEngine().svc.message(2610));
  EXPECT_TRUE(open->EditFlag()) << "the client keeps its edit";
  EXPECT_TRUE(open->Exist());
  auto questions = [&] {
    return std::count_if(looping_.shown.begin(), looping_.shown.end(), [&](const auto& b) { return b.text == Msg(679); });
  };
  window_->UpdateGrids();
  SelectTasks({2, 3});
  window_->Action("mnuEdit(2)")->trigger();
  EXPECT_EQ(questions(), 1);
  EXPECT_EQ(looping_.shown.back().text, Msg(692) + "\r" + named);
  EXPECT_EQ(ListedIds(), (std::set<std::int32_t>{1, 3, 4, 5, 6}));
  EXPECT_EQ(StoredIds(), ListedIds());
  EXPECT_EQ(window_->SelectedRows(1).size(), 1u) << "what was left out stays selected";
  // Only that task: nothing to ask about.
  window_->Action("mnuEdit(2)")->trigger();
  EXPECT_EQ(questions(), 1);
  EXPECT_EQ(looping_.shown.back().text, Msg(692) + "\r" + named);
  EXPECT_TRUE(ListedIds().count(3));
  // A row whose task another client deleted: the list shows what is left, and no question is asked.
  window_->UpdateGrids();
  std::int32_t row = 0;
  for (int r = 1; r <= window_->Model(1)->rowCount(); ++r)
    if (TaskShownAt(r)->Id() == 5) row = r;
  ASSERT_GT(row, 0);
  ClientTask(5)->Call("Delete");
  SelectTasks({row});
  const std::size_t boxes = looping_.shown.size();
  EXPECT_FALSE(window_->Action("mnuEdit(2)")->isEnabled());
  QTest::keyClick(window_->Grid(1), Qt::Key_Delete);
  EXPECT_EQ(looping_.shown.size(), boxes) << "not offered";
  window_->Logic().DeleteItems();  // however it is reached
  EXPECT_EQ(questions(), 1);
  ASSERT_EQ(looping_.shown.size(), boxes + 1);
  EXPECT_EQ(looping_.shown.back().text, Msg(688));
  EXPECT_EQ(window_->Model(1)->rowCount(), 4);
  held->Call("Save");
  held.reset();
}

TEST_F(TaskListWindow, AHoldNamesAFewOfManyTasksHeldOpenAndCountsTheRest) {
  // Clients hold 13 tasks open for editing; Put On Hold of every row leaves them as they are, and its box
  // names the first ten and counts the other three: it stays on the screen, its OK with it, whatever
  // number of tasks clients hold.
  ASSERT_NO_FATAL_FAILURE(StartForClients(14));
  std::vector<automation::ObjectRef> views;
  for (std::int32_t id = 1; id <= 13; ++id) {
    views.push_back(ClientTask(id));
    views.back()->Call("Edit");
  }
  std::vector<std::int32_t> rows;
  for (std::int32_t r = 1; r <= 14; ++r) rows.push_back(r);
  SelectTasks(rows);
  const std::size_t boxes = looping_.shown.size();
  window_->Action("mnuEdit(4)")->trigger();
  ASSERT_EQ(looping_.shown.size(), boxes + 1);
  const std::string text = looping_.shown.back().text;
  EXPECT_EQ(text.rfind(Msg(692), 0), 0u) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 11) << text;
  EXPECT_EQ(text.substr(text.rfind('\r') + 1), Global::FormatMessage(5809, {automation::Variant(std::int32_t{3})}));
  for (const auto& t : engine::TheEngine().Schedules())
    EXPECT_EQ(t->Status(), t->Id() == 14 ? engine::kStatusHold : engine::kStatusActive) << t->Id();
}

TEST_F(TaskListWindow, AClickWhileACommandLetsTheLoopRunLeavesItOnTheTaskChosen) {
  // Row 2 is chosen and the user gives Edit, Show Details or Copy; while the command lets the loop run
  // before its editor is up, the user's next click (on row 6) and the menus' review that follows it come
  // through. The editor still works on row 2's task: the user's edit goes into it, and row 6's task is
  // left as it is.
  Seed(8);
  dialogs::Install(&looping_);
  Start();
  window_->Tabs()->setCurrentIndex(1);
  QApplication::processEvents();
  auto& e = engine::TheEngine();
  for (const char* entry : {"mnuEdit(0)", "mnuEdit(1)", "mnuIns(2)"}) {
    SCOPED_TRACE(entry);
    window_->UpdateGrids();
    ClickRow(1, 2);
    QApplication::processEvents();
    const auto chosen = TaskShownAt(2), other = TaskShownAt(6);
    ASSERT_TRUE(chosen && other);
    const std::string otherDesc = other->Desc(), chosenDesc = chosen->Desc();
    const bool edit = std::string_view(entry) == "mnuEdit(0)", copy = std::string_view(entry) == "mnuIns(2)";
    const std::string typed = std::string("typed by the user ") + (copy ? "copy" : "edit");
    std::int32_t worksOn = -1;
    std::string shownDesc;
    window_->OnEditorShown = [&](fmTask& editor) {
      worksOn = editor.CurrSchedule ? editor.CurrSchedule->Id() : -1;
      shownDesc = editor.txt[21]->text().toStdString();
      if (!edit && !copy) {
        EXPECT_TRUE(editor.grab().save(QString::fromStdString(Picture("details-of-the-row-chosen"))));
      }
      if (edit || copy) {
        editor.txt[21]->setText(QString::fromStdString(typed));
        QTest::mouseClick(editor.cmd[0], Qt::LeftButton);  // OK
      }
      if (editor.isVisible()) {
        if (edit || copy) ADD_FAILURE() << "OK did not close the editor";
        editor.reject();
      }
    };
    QTimer::singleShot(0, window_.get(), [&] {
      ClickRow(1, 6);
      for (int i = 0; i < 3; ++i) QApplication::processEvents();
    });
    const std::set<std::int32_t> before = ListedIds();
    window_->Action(entry)->trigger();
    EXPECT_EQ(shownDesc, chosenDesc) << "the editor shows row 2's task";
    if (!copy) {
      EXPECT_EQ(worksOn, chosen->Id());
    }
    EXPECT_EQ(other->Desc(), otherDesc) << "row 6's task is left as it is";
    EXPECT_TRUE(other->Exist());
    EXPECT_FALSE(other->OpenInWindow() || other->EditFlag());
    if (edit) {
      EXPECT_EQ(chosen->Desc(), typed);
    }
    if (copy) {
      std::set<std::int32_t> added = ListedIds();
      for (std::int32_t id : before) added.erase(id);
      ASSERT_EQ(added.size(), 1u);
      EXPECT_EQ(e.Schedules().GetScheduleRef(*added.begin())->Desc(), typed);
    }
    EXPECT_EQ(StoredIds(), ListedIds());
    QApplication::processEvents();
  }
  EXPECT_FALSE(fs::exists(temp_ / "SchedErr.Log")) << ReadText(temp_ / "SchedErr.Log");
}

TEST_F(TaskListWindow, ACopyOfATaskAClientDeletesWhileTheEditorLoadsCopiesNothing) {
  // Row 2 is chosen and the user gives Copy; while the editor loads (the loop runs), a client deletes the
  // task. No editor is shown, nothing is added, and the user is told the task is gone.
  ASSERT_NO_FATAL_FAILURE(StartForClients(4));
  SelectTasks({2});
  const auto source = TaskShownAt(2);
  ASSERT_TRUE(source);
  bool shown = false;
  window_->OnEditorShown = [&](fmTask& editor) {
    shown = true;
    editor.reject();
  };
  QTimer::singleShot(0, window_.get(), [&] {
    ClientTask(source->Id())->Call("Delete");
  });
  const std::set<std::int32_t> before = ListedIds();
  const std::size_t boxes = looping_.shown.size();
  window_->Action("mnuIns(2)")->trigger();
  EXPECT_TRUE(source->Deleted());
  EXPECT_FALSE(shown);
  std::set<std::int32_t> left = before;
  left.erase(source->Id());
  EXPECT_EQ(ListedIds(), left);
  EXPECT_EQ(StoredIds(), left);
  ASSERT_EQ(looping_.shown.size(), boxes + 1);
  EXPECT_EQ(looping_.shown.back().text, Msg(688));
}

TEST_F(TaskListWindow, TheSessionsEndWhileTheWindowNamesWhatItLeftOutEndsAtOnce) {
  // A client has task 3 open for editing; Put On Hold of rows 2 to 4 holds the others and names task 3 in
  // a box. SIGTERM while that box is up: the box is not waited for, and the program ends.
  TakenSigterm term;
  ASSERT_TRUE(term.blocked);
  batcher::InstallInProcess();
  ASSERT_EQ(batcher::HandleRegistration("/RegServer"), 0);
  Seed(6);
  dialogs::QtDialogsHost boxes;
  dialogs::Install(&boxes);
  Start();
  automation::ObjectRef held = ClientTask(3);
  held->Call("Edit");
  SelectTasks({2, 3, 4});
  auto watch = modMain::WatchEndingSignals(term.set, [&] { return window_->CloseForShutdown(); });
  std::string named;
  QTimer signal;
  QObject::connect(&signal, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !named.empty()) return;
    named = box->text().toStdString();
    ::raise(SIGTERM);
  });
  signal.start(50);
  const LateUser user;
  window_->Action("mnuEdit(4)")->trigger();
  signal.stop();
  EXPECT_EQ(named.rfind(Msg(692), 0), 0u) << named;
  EXPECT_FALSE(user.answered) << "the box waited for an answer";
  ASSERT_TRUE(Unloads());
  watch.reset();
  dialogs::Install(&host_);
  held.reset();
}

TEST_F(TaskListWindow, TheClockRunsWhileTheDeleteQuestionIsUp) {
  // A task falls due while the user reads "Delete the selected tasks?": it runs at its time, under the
  // question, and the deletion follows the answer.
  Seed(4);
  const engine::DaySerial due = engine::Clock::now() + 60.0 / 86400;
  const std::int32_t id = AddTask("falls-due.sh", "falls due", due, "exit 0\n");
  clsOptions::Instance().SetWarnPriorToDelete(-1);
  dialogs::Install(&looping_);
  Start();
  window_->Tabs()->setCurrentIndex(1);
  QApplication::processEvents();
  window_->SelectRows(1, {1, 2});
  QApplication::processEvents();
  auto& jobs = engine::TheEngine().CompletedJobs();
  std::int32_t ranUnderTheQuestion = -1;
  looping_.answer = [&](const std::string& text) {
    if (text == Msg(679)) {
      // Half a minute after its time, the window's clock ticking as it does.
      engine::FixedClock later(due + 30.0 / 86400);
      window_->Timer().start(5);
      for (int i = 0; i < 3000 && jobs.Count() == 0; ++i) QTest::qWait(10);
      window_->Timer().start(modMain::kTimerIntervalMs);
      ranUnderTheQuestion = jobs.Count();
    }
    return dialogs::kOk;
  };
  QTest::keyClick(window_->Grid(1), Qt::Key_Delete);
  ASSERT_EQ(ranUnderTheQuestion, 1) << "the task ran while the question was up";
  EXPECT_EQ(jobs.Item(automation::Variant(std::int32_t{1}))->Id, id);
  const std::set<std::int32_t> listed = ListedIds();
  EXPECT_FALSE(listed.count(1) || listed.count(2)) << "the deletion followed the answer";
  EXPECT_TRUE(listed.count(3) && listed.count(4));
}

TEST_F(TaskListWindow, WhileTheDeleteQuestionIsUpTheOptionIsTheUsers) {
  // Under the question a client reads the delete question's option and turns it off: it reads what the
  // user set, the deletion follows the answer, and the client's change stays.
  Seed(4);
  clsOptions::Instance().SetWarnPriorToDelete(-1);
  dialogs::Install(&looping_);
  Start();
  SelectTasks({1, 2});
  std::int16_t readUnderTheQuestion = 0;
  looping_.answer = [&](const std::string& text) {
    if (text == Msg(679)) {
      readUnderTheQuestion = clsOptions::Instance().WarnPriorToDelete();
      clsOptions::Instance().SetWarnPriorToDelete(0);
    }
    return dialogs::kOk;
  };
  QTest::keyClick(window_->Grid(1), Qt::Key_Delete);
  EXPECT_NE(readUnderTheQuestion, 0) << "the question turned the option off while it was up";
  EXPECT_EQ(clsOptions::Instance().WarnPriorToDelete(), 0) << "the client's change was undone";
  EXPECT_EQ(ListedIds(), (std::set<std::int32_t>{3, 4}));
}

TEST_F(TaskListWindow, TheSessionsEndWhileTheDeleteQuestionIsUpClosesItAndDeletesNothing) {
  // SIGTERM while the question is up, the program's own boxes showing it: the question closes without an
  // answer, nothing is deleted, and the program ends at once.
  TakenSigterm term;
  ASSERT_TRUE(term.blocked);
  Seed(6);
  clsOptions::Instance().SetWarnPriorToDelete(-1);
  dialogs::QtDialogsHost boxes;
  dialogs::Install(&boxes);
  Start();
  SelectTasks({2, 3, 4});
  const std::set<std::int32_t> stored = StoredIds();
  auto watch = modMain::WatchEndingSignals(term.set, [&] { return window_->CloseForShutdown(); });
  // The signal once the question is up; should the question stay, the user answers OK after a while.
  QTimer signal;
  signal.setSingleShot(true);
  QObject::connect(&signal, &QTimer::timeout, [] {
    if (qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) ::raise(SIGTERM);
  });
  signal.start(100);
  const LateUser user;
  QTest::keyClick(window_->Grid(1), Qt::Key_Delete);
  EXPECT_FALSE(user.answered) << "the question waited for an answer";
  ASSERT_TRUE(Unloads());
  watch.reset();
  dialogs::Install(&host_);
  EXPECT_FALSE(fs::exists(temp_ / "SchedErr.Log")) << ReadText(temp_ / "SchedErr.Log");
  ASSERT_TRUE(modDb::OpenDb());
  EXPECT_EQ(StoredIds(), stored);
}

TEST_F(TaskListWindow, TheSessionsEndAlsoClosesABoxThatComesUpOverTheQuestionAfterTheOthersClosed) {
  // While the question is up the loop brings up a box of its own (as a run under the clock's tick does),
  // and once that box has answered, another. SIGTERM comes while the first is up: the second is not
  // waited for either, nothing is deleted, and the program ends.
  TakenSigterm term;
  ASSERT_TRUE(term.blocked);
  Seed(6);
  clsOptions::Instance().SetWarnPriorToDelete(-1);
  dialogs::QtDialogsHost boxes;
  dialogs::Install(&boxes);
  Start();
  SelectTasks({2, 3});
  const std::set<std::int32_t> stored = StoredIds();
  auto watch = modMain::WatchEndingSignals(term.set, [&] { return window_->CloseForShutdown(); });
  std::vector<dialogs::Answer> answers;
  QTimer run, signal;
  for (QTimer* t : {&run, &signal}) t->setSingleShot(true);
  QObject::connect(&run, &QTimer::timeout, [&] {
    for (const char* text : {"first", "second"})
      answers.push_back(dialogs::MsgBox(text, dialogs::kOkCancel | dialogs::kExclamation, "run"));
  });
  QObject::connect(&signal, &QTimer::timeout, [] { ::raise(SIGTERM); });
  run.start(50);
  signal.start(150);
  const LateUser user;
  QTest::keyClick(window_->Grid(1), Qt::Key_Delete);
  EXPECT_FALSE(user.answered) << "a box waited for an answer";
  EXPECT_EQ(answers, (std::vector<dialogs::Answer>{dialogs::kCancel, dialogs::kCancel}));
  ASSERT_TRUE(Unloads());
  watch.reset();
  dialogs::Install(&host_);
  ASSERT_TRUE(modDb::OpenDb());
  EXPECT_EQ(StoredIds(), stored);
}

TEST_F(TaskListWindow, TheSessionsEndStopsAHoldOfSeveralTasksBetweenTwoTasks) {
  // SIGTERM comes while the third of six tasks is put on hold: the first three are held (in the file too),
  // the others are left, and the window closes as a session's end closes it.
  TakenSigterm term;
  ASSERT_TRUE(term.blocked);
  Seed(8);
  Start();
  SelectTasks({2, 3, 4, 5, 6, 7});
  auto watch = modMain::WatchEndingSignals(term.set, [&] { return window_->CloseForShutdown(); });
  auto listener = std::make_shared<NotifierWatch>();
  int changes = 0;
  listener->on = [&](std::int16_t event) {
    if (event == 2 && ++changes == 3) ::raise(SIGTERM);
  };
  const std::int16_t key = clsNotifier::Instance().Register(listener);
  window_->Action("mnuEdit(4)")->trigger();
  clsNotifier::Instance().UnRegister(key);
  EXPECT_EQ(changes, 3);
  ASSERT_TRUE(Unloads());
  watch.reset();
  ASSERT_TRUE(modDb::OpenDb());
  std::map<std::int32_t, std::int64_t> status;
  modDb::SchedDb->OpenRecordset("Schedules")->ForEach([&](localdb::Recordset& row) {
    status[static_cast<std::int32_t>(row.Field("Id").AsInteger())] = row.Field("Status").AsInteger();
    return true;
  });
  for (std::int32_t id = 1; id <= 8; ++id)
    EXPECT_EQ(status[id], id >= 2 && id <= 4 ? engine::kStatusHold : engine::kStatusActive) << "task " << id;
}

TEST_F(TaskListWindow, TheKeyboardStaysWithTheListAfterACommandOverSeveralRows) {
  // After a deletion or a hold of several rows the list still has the keyboard: the next key moves in it.
  QTableView* grid = StartWithTheKeyboardInTheList(10);
  ASSERT_TRUE(grid);
  for (const char* command : {"Delete", "Put On Hold"}) {
    SCOPED_TRACE(command);
    window_->SelectRows(1, {2, 3, 4});
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), grid);
    const std::size_t listed = ListedIds().size();
    if (std::string_view(command) == "Delete")
      QTest::keyClick(grid, Qt::Key_Delete);
    else
      window_->Action("mnuEdit(4)")->trigger();
    QApplication::processEvents();
    EXPECT_EQ(ListedIds().size(), listed - (std::string_view(command) == "Delete" ? 3 : 0));
    EXPECT_EQ(QApplication::focusWidget(), grid) << "the keyboard is where it was";
    const int row = grid->currentIndex().row();
    QWidget* keys = QApplication::focusWidget() ? QApplication::focusWidget() : window_.get();
    QTest::keyClick(keys, Qt::Key_Down);
    EXPECT_NE(grid->currentIndex().row(), row) << "the list takes the key";
  }
}

TEST_F(TaskListWindow, SharingAJobDeletedDuringTheDialogWritesNothing) {
  // A server job's result is shared as a file pair; while the user chooses the file, a client deletes the
  // job over the session bus. The user's choice then writes nothing and says the job is gone.
  automation::testing::PrivateBus bus;
  ASSERT_EQ(bus.Start(temp_), "");
  batcher::InstallInProcess();
  ASSERT_EQ(batcher::HandleRegistration("/RegServer"), 0);
  SetSetting("ExportBDO", "TRUE");
  const std::int32_t task = AddTask("sales.sh", "sales", engine::Clock::now() + 1);
  AddJob((work_ / "sales.sh").string(), "sales of May", 6, engine::makeSerial(2031, 5, 2, 2, 30), false, " ", task);
  dialogs::Install(&looping_);
  Start();
  const auto served = batcher::ServeClasses();
  window_->Tabs()->setCurrentIndex(0);
  QApplication::processEvents();
  ClickRow(0, 1);
  QApplication::processEvents();
  const auto job = engine::TheEngine().CompletedJobs().Item(automation::Variant(std::int16_t{1}));
  ASSERT_TRUE(job);
  const fs::path chosen = temp_ / "shared" / "Sales.rss";
  fs::create_directories(chosen.parent_path());
  std::string client;
  bool dialogShown = false;
  // The user's answer once the dialog is up; a dialog still up after ten seconds is cancelled.
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || dialogShown) return;
    dialogShown = true;
    client = RunClient("deletejob 1");
    // Typed into the name field, as the user types it.
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    if (!name) return;
    name->setText(QString::fromStdString(chosen.string()));
    static_cast<QDialog*>(dialog)->accept();  // the Save button's own work
  });
  watch.start(20);
  QTimer::singleShot(10000, window_.get(), [] {
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) dialog->reject();
  });
  const std::size_t boxes = looping_.shown.size();
  QAction* send = window_->Action("mnufile(1)");
  ASSERT_TRUE(send->isEnabled());
  send->trigger();
  ASSERT_TRUE(dialogShown);
  EXPECT_EQ(client, "done");
  EXPECT_TRUE(job->Deleted());
  EXPECT_TRUE(fs::is_empty(chosen.parent_path())) << "written for a job that is gone";
  // The client's deletion asks its own question; then only that the job is gone.
  ASSERT_EQ(looping_.shown.size(), boxes + 2);
  EXPECT_EQ(looping_.shown.back().text, Msg(689));
  EXPECT_EQ(window_->Model(0)->rowCount(), 0);
}

TEST_F(TaskListWindow, CompletedJobsListedSortedAndOpenedByDoubleClick) {
  const auto day = [](int d, int h) { return engine::makeSerial(2031, 5, d, h, 30); };
  const std::int32_t task = AddTask("nightly.bat", "nightly figures", engine::Clock::now() + 1);
  AddJob((work_ / "nightly.bat").string(), "nightly figures", 5, day(3, 2), false, " ", task);
  AddJob((work_ / "export.bat").string(), "export to the archive", 5, day(4, 2), true,
         "The program ended with exit code 5.\r\nThe archive folder was not found.");
  AddJob((work_ / "sales.rpt").string(), "sales by region", 6, day(5, 7), false, " ", 999);
  AddJob((work_ / "stock.rpt").string(), "stock levels", 6, day(2, 7), true, "The request server ended the job with errors.");
  Start();
  QTableView* grid = window_->Grid(0);
  ASSERT_EQ(window_->Model(0)->rowCount(), 4);
  EXPECT_EQ(Cell(0, 1, 1), "export to the archive");
  EXPECT_EQ(Cell(0, 1, 5), Msg(631));
  EXPECT_EQ(Cell(0, 0, 5), Msg(632));
  EXPECT_EQ(Cell(0, 0, 2).substr(0, Msg(3623).size()), Msg(3623));
  // Sorted on the start column, then reversed.
  ClickHeader(0, 3);
  EXPECT_EQ(Cell(0, 0, 1), "stock levels");
  ClickHeader(0, 3);
  EXPECT_EQ(Cell(0, 0, 1), "sales by region");
  window_->resize(900, 300);
  QApplication::processEvents();
  EXPECT_TRUE(window_->grab().save(QString::fromStdString(Picture("main-window-completed"))));

  auto doubleClick = [&](int row, int column) {
    // As a mouse does it: the first click, then the second, which the test tool sends as a double-click.
    const QRect cell = grid->visualRect(window_->Model(0)->index(row, column));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QApplication::processEvents();
  };
  // A job with errors shows its own lines in the error list.
  host_.shown.clear();
  const int failed = Cell(0, 0, 1) == "export to the archive" ? 0 : Cell(0, 2, 1) == "export to the archive" ? 2 : 1;
  doubleClick(failed, 1);
  ASSERT_EQ(host_.shown.size(), 1u);
  EXPECT_EQ(host_.shown[0].title, Msg(4801));
  EXPECT_EQ(host_.shown[0].text, "The program ended with exit code 5.\r\nThe archive folder was not found.");
  // A server job without errors is viewed; one whose task is gone says so, and the scheduler goes on.
  host_.shown.clear();
  doubleClick(0, 1);  // sales by region
  ASSERT_EQ(host_.shown.size(), 1u);
  EXPECT_NE(host_.shown[0].text.find(Msg(2018)), std::string::npos);
  EXPECT_TRUE(OwnControlsEnabled(window_.get()));
  // Over its errors column it is not viewed; a local job without errors does nothing.
  host_.shown.clear();
  doubleClick(0, 5);
  const int local = Cell(0, 3, 1) == "nightly figures" ? 3 : Cell(0, 2, 1) == "nightly figures" ? 2 : 1;
  doubleClick(local, 1);
  EXPECT_TRUE(host_.shown.empty());
}

TEST_F(TaskListWindow, AFailedProgramListsWhatItWroteToItsErrorOutput) {
  // A nightly export that fails as such programs do: a few lines on its error output, then an exit code.
  const engine::DaySerial at = engine::Clock::now() + 60.0 / 86400;
  const std::int32_t id = AddTask("export-archive", "export to the archive", at,
                                  "echo 'export-archive: reading /srv/data/orders.csv' >&2\n"
                                  "echo 'export-archive: 1204 orders read' >&2\n"
                                  "echo 'export-archive: cannot write /mnt/archive/2031-05: No such file or directory' >&2\n"
                                  "exit 3\n");
  {
    engine::FixedClock due(at + 1.0 / 86400);
    engine::TheEngine().Schedules().ReviewItems(5);
  }
  Start();
  ASSERT_EQ(window_->Model(0)->rowCount(), 1);
  EXPECT_EQ(Cell(0, 0, 5), Msg(631));
  QTableView* grid = window_->Grid(0);
  const QRect cell = grid->visualRect(window_->Model(0)->index(0, 1));
  host_.shown.clear();
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
  QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
  QApplication::processEvents();
  ASSERT_EQ(host_.shown.size(), 1u);
  const std::string listed = host_.shown[0].text;
  EXPECT_EQ(listed, "The program ended with exit code 3.\r\nThe last lines of its error output:\r\n"
                    "export-archive: reading /srv/data/orders.csv\r\nexport-archive: 1204 orders read\r\n"
                    "export-archive: cannot write /mnt/archive/2031-05: No such file or directory");
  EXPECT_EQ(engine::TheEngine().CompletedJobs().Item(automation::Variant(std::int32_t{1}))->Id, id);
  // The error list as the user sees it.
  fmErrsDialog errors(Msg(4801), listed, nullptr);
  errors.resize(620, 220);
  errors.show();
  QApplication::processEvents();
  EXPECT_TRUE(errors.Text()->toPlainText().contains("No such file or directory"));
  EXPECT_TRUE(errors.grab().save(QString::fromStdString(Picture("error-list-failed-program"))));
}

TEST_F(TaskListWindow, LooksAndPlaceSurviveAClose) {
  Seed(3);
  Start();
  const int tpp = window_->TwipsPerPixel();
  window_->setGeometry(40, 30, 700, 380);
  QTableView* grid = window_->Grid(1);
  grid->setColumnWidth(0, 300);
  grid->horizontalHeader()->moveSection(2, 0);  // next run first
  grid->setColumnHidden(6, true);
  QFont font = grid->font();
  font.setItalic(true);
  grid->setFont(font);
  Restart();
  EXPECT_EQ(window_->geometry(), QRect(40, 30, 700, 380));
  EXPECT_EQ(Setting("W"), std::to_string(380 * tpp) + ":" + std::to_string(700 * tpp) + ":" +
                              std::to_string(40 * tpp) + ":" + std::to_string(30 * tpp) + ":");
  grid = window_->Grid(1);
  EXPECT_EQ(grid->columnWidth(0), 300);
  EXPECT_EQ(grid->horizontalHeader()->visualIndex(2), 0);
  EXPECT_EQ(grid->horizontalHeader()->visualIndex(0), 1);
  EXPECT_TRUE(grid->isColumnHidden(6));
  EXPECT_FALSE(grid->isColumnHidden(5));
  EXPECT_TRUE(grid->font().italic());
  EXPECT_EQ(window_->Model(1)->rowCount(), 3);
}

TEST_F(TaskListWindow, TheFirstStartShowsEveryDefaultColumnWhole) {
  // No place saved, the default columns: the window opens centred and wide enough for them, on either tab,
  // and each column as wide as its texts: a server's database name of 15 characters and more, the
  // frequencies of weekly and monthly tasks.
  const auto day = [](int d, int h) { return engine::makeSerial(2031, 5, d, h, 30); };
  AddJob((work_ / "export.bat").string(), "export to the archive", 5, day(4, 2), true, "exit code 5");
  AddJob((work_ / "sales.rpt").string(), "sales by region", 6, day(5, 7), false, " ", 999);
  Seed(3);
  // A task on the request server (its batch registered on the database "SALES_WAREHOUSE_NORTH").
  const std::int32_t server = AddServerTask("sales.rpt", "sales by region", "SALES_WAREHOUSE_NORTH");
  // Recurring tasks: daily open-ended and with a last day, weekly on three days, every 12 months on the
  // last Wednesday.
  struct Recurring {
    const char* file;
    std::int16_t unit, every;
    bool ends;
  };
  const auto addRecurring = [&](const Recurring& r) {
    auto task = engine::TheEngine().Schedules().Create();
    const fs::path file = work_ / r.file;
    std::ofstream(file) << "#!/bin/sh\n";
    fs::permissions(file, fs::perms::owner_all);
    task->setName(file.string());
    task->setTyp(engine::kTypRecurring);
    task->setRecurFreqTyp(r.unit);
    task->setFreqCyc(r.every);
    if (r.unit == 1) task->setRecurWeeklyDayOfWkMask(r.every == 1 ? 2 | 8 | 32 : 127);
    if (r.unit == 2) {
      task->setRecurMnthlyTyp(4);
      task->setRecurMnthlyDayOrdnl(4);
      task->setRecurMnthlyDayOfWk(4);
    }
    task->setRecurStartDate(engine::makeSerial(2031, 12, 15));
    task->setRunAtTime(engine::makeSerial(2031, 12, 15, 6, 30));
    if (r.ends) {
      task->setRecurEnd(-1);
      task->setRecurEndDate(engine::makeSerial(2032, 12, 31));
    }
    ASSERT_TRUE(task->Add());
  };
  for (const Recurring& r : {Recurring{"daily.sh", 0, 1, false}, Recurring{"until.sh", 0, 1, true},
                             Recurring{"weekly.sh", 1, 1, false}, Recurring{"yearly.sh", 2, 12, false}})
    addRecurring(r);
  AddJob((work_ / "sales.rpt").string(), "sales by region", 6, day(6, 7), false, " ", server);
  engine::TheEngine().ReleaseSchedules();
  engine::TheEngine().Schedules().LoadFromDb();
  Start();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_GE(screen.width(), 1100) << "a desktop's screen";
  // Every text of both grids shows whole: each cell as wide as the grid's own measure of it (its text in
  // the grid's font, the room a cell keeps beside it, the grid's line); a column stops at a third of the
  // screen.
  std::set<std::string> places, durations, frequencies;
  const auto everyTextWhole = [&](int tab) {
    QTableView* grid = window_->Grid(tab);
    for (int row = 0; row < window_->Model(tab)->rowCount(); ++row)
      for (int column = 0; column < window_->Model(tab)->columnCount(); ++column) {
        const std::string text = Cell(tab, row, column);
        if (column == (tab == 0 ? 2 : 4)) places.insert(text);
        if (tab == 1 && column == 6) frequencies.insert(text);
        if (tab == 1 && column == 7) durations.insert(text);
        const int need = std::min(grid->sizeHintForIndex(window_->Model(tab)->index(row, column)).width() + 1,
                                  screen.width() / 3);
        EXPECT_LE(need, grid->columnWidth(column)) << "\"" << text << "\" in column " << column << " of tab " << tab;
      }
  };
  for (int tab : {0, 1}) {
    window_->Tabs()->setCurrentIndex(tab);
    QApplication::processEvents();
    everyTextWhole(tab);
    // The window opened as wide as its widest grid's columns, within the screen.
    QTableView* grid = window_->Grid(tab);
    if (grid->horizontalHeader()->length() > grid->viewport()->width()) {
      EXPECT_GE(window_->frameGeometry().width(), screen.width() - 1) << "tab " << tab;
    }
  }
  // One blank between the place and the server's database.
  EXPECT_TRUE(places.count(Msg(3624) + " SALES_WAREHOUSE_NORTH, 70412")) << *places.begin();
  EXPECT_EQ(places.count(Msg(3624) + " SALES_WAREHOUSE_NORTH, 70412, 2"), 1u) << "the server job of the task";
  EXPECT_EQ(frequencies.count("Every week on Monday, Wednesday, Friday"), 1u);
  EXPECT_EQ(frequencies.count("Every 12 months on the last Wednesday"), 1u) << *frequencies.begin();
  EXPECT_EQ(durations.count("12/15/2031 - 12/31/2032"), 1u);
  EXPECT_EQ(durations.count(Global::FormatMessage(2617, {automation::Variant(std::string("12/15/2031"))})), 1u);
  EXPECT_LE(window_->frameGeometry().width(), screen.width());
  EXPECT_NEAR(window_->frameGeometry().x(), screen.x() + (screen.width() - window_->frameGeometry().width()) / 2, 1);
  window_->Tabs()->setCurrentIndex(1);
  QApplication::processEvents();
  EXPECT_TRUE(window_->grab().save(QString::fromStdString(Picture("main-window-first-start-tasks"))));
  window_->Tabs()->setCurrentIndex(0);
  QApplication::processEvents();
  EXPECT_TRUE(window_->grab().save(QString::fromStdString(Picture("main-window-first-start"))));

  // While the widths are the defaults they follow the texts: a task added later with a longer frequency
  // widens its column...
  window_->Tabs()->setCurrentIndex(1);
  QApplication::processEvents();
  QTableView* tasks = window_->Grid(1);
  addRecurring({"every-day.sh", 1, 2, false});
  window_->Logic().RefreshGrid(1);
  QApplication::processEvents();
  everyTextWhole(1);
  // ... until the user sets a width: that one stays theirs.
  tasks->setColumnWidth(6, 90);
  addRecurring({"every-other.sh", 1, 3, false});
  window_->Logic().RefreshGrid(1);
  QApplication::processEvents();
  EXPECT_EQ(tasks->columnWidth(6), 90);
  // The widths are kept; the next start shows them as they were left, no longer following the texts.
  const int place = tasks->columnWidth(4);
  Restart();
  addRecurring({"every-fourth.sh", 2, 4, false});
  window_->Tabs()->setCurrentIndex(1);
  window_->Logic().RefreshGrid(1);
  QApplication::processEvents();
  EXPECT_EQ(window_->Grid(1)->columnWidth(6), 90);
  EXPECT_EQ(window_->Grid(1)->columnWidth(4), place);
}

TEST_F(TaskListWindow, OutsideTextsShowTheirControlCharactersAsBlanks) {
  // A task and a job whose file name and description came from a script or the bus with a tab, an escape,
  // a line break and a paragraph separator (U+2029): both lists show each as a blank, the tip shows the
  // description's lines.
  const std::string file = "month\tend\x1b[1m\xE2\x80\xA8.sh", desc = "sales\tby\x1b region\r\nnorth\xE2\x80\xA9west";
  AddTask(file, desc, engine::Clock::now() + 1);
  AddJob((work_ / file).string(), desc, 5, engine::makeSerial(2031, 5, 4, 2, 30));
  Start();
  for (int tab : {0, 1}) {
    window_->Tabs()->setCurrentIndex(tab);
    QApplication::processEvents();
    const std::string name = Cell(tab, 0, 0);
    EXPECT_EQ(name.substr(name.rfind('/') + 1), "month end [1m .sh") << "tab " << tab;
    EXPECT_EQ(Cell(tab, 0, 1), "sales by  region north west") << "tab " << tab;
    auto* m = window_->Model(tab);
    EXPECT_EQ(m->data(m->index(0, 1), Qt::ToolTipRole).toString().toStdString(), "sales by  region\nnorth\nwest");
    // (The user widens the name column to read the whole of the file's name.)
    window_->Grid(tab)->setColumnWidth(0, 640);
    EXPECT_TRUE(window_->grab().save(QString::fromStdString(Picture(tab ? "lists-outside-texts-tasks" : "lists-outside-texts-completed"))));
  }
}

TEST_F(TaskListWindow, OlderLayoutsAndAWindowNeverPlaced) {
  // Widths in characters, positions from 1, the time column hidden; no place: centred.
  SetSetting("T1", "8:20:1:1:30:2:1:12:3:1:10:4:1:10:5:1:8:6:0:12:7:1:12:8:1:");
  Start();
  const int tpp = window_->TwipsPerPixel();
  QTableView* grid = window_->Grid(1);
  EXPECT_EQ(grid->columnWidth(0), 20 * 120 / tpp);
  EXPECT_EQ(grid->columnWidth(1), 30 * 120 / tpp);
  EXPECT_TRUE(grid->isColumnHidden(5));
  EXPECT_EQ(grid->horizontalHeader()->visualIndex(7), 7);
  EXPECT_GE(window_->width(), 11400 / tpp);
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_NEAR(window_->frameGeometry().x(), screen.x() + (screen.width() - window_->frameGeometry().width()) / 2, 1);
  // Column captions and the window's texts come from the catalogue.
  EXPECT_EQ(window_->Model(1)->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(), Msg(639));
  EXPECT_EQ(window_->windowTitle().toStdString(), Msg(601));
  EXPECT_EQ(window_->Tabs()->tabText(0).toStdString(), Msg(602));
}

TEST_F(TaskListWindow, WithoutANotificationAreaTheWindowStays) {
  clsOptions::Instance().SetApplicationTray(-1);
  Start();
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(window_->StatusLabel(0)->text().toStdString(), Msg(685));
  // The close box then closes as it would without the mode.
  window_->close();
  EXPECT_TRUE(window_->Unloaded());
}

TEST_F(TaskListWindow, AStartWithoutTheUsersSettingsSaysToRunKxsetup) {
  // A user for whom kxsetup never ran: the configuration service's class is registered nowhere, so the
  // settings cannot be read. The catalogue beside the program still gives the messages.
  modDb::CloseDb();
  ResetProcess();
  automation::UnregisterServerLibrary((root_ / "install" / "libenvconfig.so").string());
  // The message, the advice and the failure, one a line: no empty line where the local database would
  // stand, not yet known.
  const std::string head = messages::GetMessage(4001) + "\n" + messages::GetMessage(4009) + "\n";
  const std::string missing = "The class \"TalvexKXInstMgr60.AppInstance\" is not registered on this computer";
  // In the window's box.
  dialogs::QtDialogsHost qt;
  QString shown, title;
  bool saved = false;
  const dialogs::testing::BoxWatch watch([&](QMessageBox& box) {
    shown = box.text();
    title = box.windowTitle();
    saved = box.grab().save(QString::fromStdString(Picture("start-without-settings")));
  });
  dialogs::Install(&qt);
  const std::string entry = ExpectFatal([] { modMain::Main(""); });
  dialogs::Install(&host_);
  EXPECT_TRUE(saved);
  EXPECT_EQ(title.toStdString(), "Scheduler");
  EXPECT_FALSE(shown.contains("\n\n")) << shown.toStdString();
  EXPECT_EQ(shown.toStdString().rfind(head + missing, 0), 0u) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(" (429)")) << shown.toStdString();
  EXPECT_EQ(entry.rfind(messages::GetMessage(4001) + " | " + messages::GetMessage(4009) + " | " + missing, 0), 0u) << entry;

  // The program itself, in a session without a desktop: DISPLAY unset, set to nothing, or naming the
  // server of a desktop that is gone, WAYLAND_DISPLAY left by a Wayland desktop that has ended, Qt told to
  // draw on a platform this build lacks (the program takes its windowless road, where Qt would end it).
  const fs::path registry = root_ / "no-registry", home = root_ / "new-user";
  fs::create_directories(registry);
  fs::create_directories(home);
  ASSERT_FALSE(fs::exists("/tmp/.X11-unix/X4093"));
  for (const char* display : {"", "DISPLAY= ", "DISPLAY=:4093 ", "WAYLAND_DISPLAY=wayland-9 ",
                              "WAYLAND_DISPLAY=wayland-9 DISPLAY=:4093 ", "QT_QPA_PLATFORM=nosuch DISPLAY=:4093 "}) {
    SCOPED_TRACE(*display ? display : "DISPLAY unset");
    const std::string err = (temp_ / "err").string();
    const pid_t p = process::StartShell("exec env -i PATH=/usr/bin:/bin HOME='" + home.string() + "' TMPDIR='" +
                                        temp_.string() + "' SUITE_REGISTRY_ROOT='" + registry.string() + "' " +
                                        display + "'" + std::string(TASKHOST_PROGRAM) + "' 2>'" + err + "'");
    EXPECT_EQ(process::WaitWithPump(p, 20, nullptr, 60000), 1);
    const std::string text = ReadText(err);
    EXPECT_NE(text.find(messages::GetMessage(4001)), std::string::npos) << text;
    EXPECT_NE(text.find(messages::GetMessage(4009)), std::string::npos) << text;
    EXPECT_NE(text.find(missing), std::string::npos) << text;
    EXPECT_EQ(text.find("modMain"), std::string::npos) << "no routine's name: " << text;
    EXPECT_EQ(text.find("Message 4001"), std::string::npos) << text;
  }
}

TEST_F(TaskListWindow, ShowAndADoubleClickOnTheIconBringAMinimisedWindowBack) {
  // The offscreen platform has no notification area: the icon is added as the tray mode adds it where
  // there is one.
  clsOptions::Instance().SetApplicationTray(-1);
  Start();
  window_->TrayAdd("Scheduler");
  ASSERT_TRUE(window_->TrayIcon());
  QAction* show = window_->Action("mnuShow");
  ASSERT_TRUE(show);
  const auto minimise = [&](bool maximisedBefore) {
    window_->setWindowState(maximisedBefore ? Qt::WindowMaximized : Qt::WindowNoState);
    window_->show();
    window_->showMinimized();
    QApplication::processEvents();
    ASSERT_TRUE(window_->isMinimized());
  };
  for (bool maximised : {false, true}) {
    SCOPED_TRACE(maximised ? "maximised before" : "normal before");
    minimise(maximised);
    show->trigger();
    QApplication::processEvents();
    EXPECT_FALSE(window_->isMinimized()) << "Show";
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(window_->isMaximized(), maximised) << "as it was before";
    EXPECT_TRUE(show->isChecked());
    minimise(maximised);
    emit window_->TrayIcon()->activated(QSystemTrayIcon::DoubleClick);
    QApplication::processEvents();
    EXPECT_FALSE(window_->isMinimized()) << "a double-click on the icon";
    EXPECT_TRUE(window_->isVisible());
  }
  window_->setWindowState(Qt::WindowNoState);
  window_->resize(900, 300);
  QApplication::processEvents();
  EXPECT_TRUE(window_->grab().save(QString::fromStdString(Picture("main-window-back-from-the-icon"))));
  // Hide, then Show: hidden windows come back too.
  window_->Action("mnuHide")->trigger();
  EXPECT_FALSE(window_->isVisible());
  show->trigger();
  EXPECT_TRUE(window_->isVisible());
}

TEST_F(TaskListWindow, TheSmallWindows) {
  // The error list: request errors after an empty line, a job's lines as they are; a tab in the
  // gateway's text is a blank, so its line starts where the others do.
  fmErrsDialog errors(Msg(4801), "\r\nServerDatabase.AttachDatabase\r\nThe request server refused the login.\r\n"
                                  "kxAttach:\tno database entry named CENTRAL",
                      nullptr);
  errors.show();
  QApplication::processEvents();
  EXPECT_EQ(errors.windowTitle().toStdString(), Msg(4801));
  EXPECT_TRUE(errors.Text()->toPlainText().startsWith("\nServerDatabase.AttachDatabase"));
  EXPECT_TRUE(errors.Text()->toPlainText().endsWith("\nkxAttach: no database entry named CENTRAL"));
  EXPECT_TRUE(errors.grab().save(QString::fromStdString(Picture("error-list"))));
  QTest::mouseClick(errors.Ok(), Qt::LeftButton);
  EXPECT_FALSE(errors.isVisible());

  // The about box.
  ProgramVersion v{"KX Reports", 2, 5, 7, "", "2024-05-01"};
  EXPECT_EQ(VersionText(v), "2.05 07");
  v.Trademark = "KX";
  EXPECT_EQ(VersionText(v), "2.05 07 - KX");
  fmAbout about(LoadAboutTexts(TaskhostVersion()));
  about.show();
  QApplication::processEvents();
  EXPECT_EQ(about.Label("lblAppName")->text().toStdString(), "KX Reports - " + Msg(205));
  EXPECT_EQ(about.Label("lblVersion")->text().toStdString(), VersionText(TaskhostVersion()));
  EXPECT_FALSE(about.Button(1)->isEnabled());  // no system-information program here
  EXPECT_FALSE(about.Label("picAbout")->pixmap().isNull());
  EXPECT_TRUE(about.grab().save(QString::fromStdString(Picture("about-box"))));
  QTest::mouseClick(about.Button(0), Qt::LeftButton);
  EXPECT_FALSE(about.isVisible());
  {
    // The system-information program gets the environment of every program the scheduler starts: a value
    // changed for them (the session bus followed after a hand-over) reaches it too.
    const fs::path program = root_ / "sysinfo.sh", seen = root_ / "sysinfo.seen";
    std::ofstream(program) << "#!/bin/sh\nprintf %s \"$SUITE_TEST_FOLLOWED\" >'" << seen.string() << ".new'\nmv '"
                           << seen.string() << ".new' '" << seen.string() << "'\n";
    fs::permissions(program, fs::perms::owner_all);
    process::SetChildEnvironment("SUITE_TEST_FOLLOWED", "unix:path=/live");
    AboutTexts texts = LoadAboutTexts(TaskhostVersion());
    texts.SystemInfoProgram = program.string();
    texts.SystemInfoEnabled = true;
    fmAbout withProgram(texts);
    withProgram.show();
    QTest::mouseClick(withProgram.Button(1), Qt::LeftButton);
    for (int i = 0; i < 1200 && !fs::exists(seen); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(seen);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "unix:path=/live");
  }

  // The alert: grey at the third tick, white at the sixth, closed after the tenth or at a click.
  VisualAlertClock clock;
  std::vector<std::uint32_t> colours;
  int closedAt = 0;
  for (int i = 1; i <= 12 && !closedAt; ++i) {
    if (clock.Tick()) closedAt = i;
    colours.push_back(clock.Colour);
  }
  EXPECT_EQ(closedAt, 10);
  EXPECT_EQ(colours[1], VisualAlertClock::kWhite);
  EXPECT_EQ(colours[2], VisualAlertClock::kLightGrey);
  EXPECT_EQ(colours[5], VisualAlertClock::kWhite);
  EXPECT_EQ(colours[8], VisualAlertClock::kLightGrey);
  fmVisualAlert alert;
  alert.show();
  QApplication::processEvents();
  for (int i = 0; i < 3; ++i) alert.Tick();
  EXPECT_TRUE(alert.grab().save(QString::fromStdString(Picture("visual-alert"))));
  QTest::mouseClick(&alert, Qt::LeftButton);
  EXPECT_FALSE(alert.isVisible());
  fmVisualAlert timed;
  QElapsedTimer took;
  took.start();
  timed.exec();  // closes itself
  EXPECT_EQ(timed.Clock().Counter, 10);
  EXPECT_GE(took.elapsed(), 900);
}

TEST_F(TaskListWindow, TheProgramWithADisplayRunsItsWindowUntilItIsEnded) {
  // A display that Qt draws offscreen: the program takes the windowed road, as on a desktop.
  Seed(2);
  modDb::CloseDb();
  // A bus of the test's own, on which the windowed program serves its automation classes too.
  automation::testing::PrivateBus bus;
  ASSERT_EQ(bus.Start(temp_), "");
  const std::string err = (temp_ / "err").string();
  pid_t p = process::StartShell("DISPLAY=:99 QT_QPA_PLATFORM=offscreen exec '" + std::string(TASKHOST_PROGRAM) +
                                "' 2>'" + err + "'");
  // SIGTERM is taken between the window's events and closes it as a session's end does; it is sent once
  // the program holds it back (before that it would end the program as any process).
  auto holdsTerm = [p] {
    std::ifstream status("/proc/" + std::to_string(p) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("SigBlk:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
    return 0ull;
  };
  for (int i = 0; i < 600 && !holdsTerm(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Once the window is up its program owns the scheduler's name on the bus.
  const std::string owner = (temp_ / "owner").string();
  const std::string ask = "gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus"
                          " --method org.freedesktop.DBus.GetConnectionUnixProcessID org.talvex.Batcher > '" +
                          owner + "' 2>&1";
  for (int i = 0; i < 300 && std::system(ask.c_str()) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(ReadText(owner), "(uint32 " + std::to_string(p) + ",)\n");
  ::kill(p, SIGTERM);
  EXPECT_EQ(process::WaitWithPump(p, 20, nullptr, 60000), 0) << ReadText(err);
  // The unload saved the window's place and both grids' layouts.
  EXPECT_FALSE(Setting("W").empty());
  EXPECT_EQ(Setting("T0").substr(0, 2), "6:");
  EXPECT_EQ(Setting("T1").substr(0, 2), "8:");
  EXPECT_EQ(Setting("WS"), "0");
}
