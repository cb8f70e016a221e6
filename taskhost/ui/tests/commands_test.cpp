// The main window's own commands on the offscreen platform, chosen from its menus as a user chooses them:
// Send hands the job's task to the send component (its double) and tells a refusal, the colour and font
// dialogs change the grid and what the unload saves, Help Topics opens the help file, the hidden Execute
// Task says what it cannot do, and a client's Save through the automation classes shows in the grid.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QContextMenuEvent>
#include <QFontDialog>
#include <QMenu>
#include <QTableView>
#include <QTest>
#include <QLineEdit>
#include <QPushButton>
#include <QLabel>
#include <QTextBrowser>
#include <QTimer>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>

#include "automation/creation.h"
#include "batcher/Batcher.h"
#include "engine/Clock.h"
#include "error_of.h"
#include "engine/Engine.h"
#include "engine/FoundationServices.h"
#include "engine/clsSchedule.h"
#include "engine/clsSchedules.h"
#include "foundation/Env.h"
#include "localdb/localdb.h"
#include "foundation/modDb.h"
#include "foundation/modMain.h"
#include "process/process.h"
#include "registry/registry.h"
#include "ui/Help.h"
#include "ui/SmallWindows.h"
#include "ui/TaskGridModel.h"
#include "ui/fmTask.h"
#include "ui/frmLoginWindow.h"
#include "requestserver/clsDBUserProfile.h"
#include "foundation/Global.h"
#include "ui/Controls.h"
#include "ui/fmTsksTopWindow.h"
#include "ui_fixture.h"

using namespace taskhost;
using namespace taskhost::ui;

namespace {

class WindowCommands : public uifixture::Scheduler {
 protected:
  void SetUp() override {
    uifixture::App();
    Scheduler::SetUp();
    SetSchedulerValue("Associated Server", "rpt", "TestWriter.Application");
    SetSchedulerValue("Components", "Send", "TestSend.Sender");
    automation::RegisterServerLibrary(REPORTWRITER_DOUBLE);
    automation::RegisterServerLibrary(SENDCOMPONENT_DOUBLE);
    clsEnv::Release();
    journal_ = temp_ / "journal";
    ::setenv("DOUBLES_JOURNAL", journal_.c_str(), 1);
    // The public classes inside the program, as a client in this process reaches them.
    batcher::InstallInProcess();
    ASSERT_EQ(batcher::HandleRegistration("/RegServer"), 0);
  }
  void TearDown() override {
    window_.reset();
    engine::TheEngine().SendComponent.reset();
    process::SetOpenHandler(nullptr);
    for (const char* v : {"DOUBLES_JOURNAL", "SENDCOMPONENT_DOUBLE_FAIL"}) ::unsetenv(v);
    Scheduler::TearDown();
  }
  void Start() { window_ = uifixture::StartWindow(); }
  // A click on the grid's row (from 0), as the user selects it.
  void ClickRow(int grid, int row) {
    QTableView* g = window_->Grid(grid);
    window_->Tabs()->setCurrentIndex(grid);
    QApplication::processEvents();
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(row, 0)).center());
    QApplication::processEvents();
  }
  // Chooses the entry; a modal dialog it opens is answered by `answer` once it is up.
  void Choose(const std::string& entry, std::function<void(QWidget*)> answer = {}) {
    if (answer)
      QTimer::singleShot(0, [answer] {
        if (QWidget* modal = QApplication::activeModalWidget()) answer(modal);
      });
    QAction* a = window_->Action(entry);
    ASSERT_TRUE(a);
    ASSERT_TRUE(a->isEnabled()) << entry;
    a->trigger();
    QApplication::processEvents();
  }
  std::string Journal() const { return ReadText(journal_); }
  static double Later(int days) { return engine::addDays(engine::Clock::now(), days); }

  std::filesystem::path journal_;
  std::unique_ptr<fmTsksTopWindow> window_;
};

TEST_F(WindowCommands, SendHandsTheJobsTaskToTheSendComponentAndTellsARefusal) {
  const std::int32_t exporting = AddTask("export.rpt", "monthly export", Later(4));
  auto task = engine::TheEngine().Schedules().GetScheduleRef(exporting);
  task->setEdit(true);
  task->setRsltsExprt("csv");
  task->setEdit(false);
  AddJob("export.rpt", "monthly export", 5, Later(-1), false, " ", exporting);
  Start();
  ClickRow(0, 0);
  Choose("mnufile(1)");
  EXPECT_NE(Journal().find("Sender.send(Object Schedule)\n  ScheduleName = String \"" + task->Name() +
                           "\", ScheduleId = String \"" + std::to_string(exporting) + "\"\n"),
            std::string::npos)
      << Journal();
  EXPECT_TRUE(host_.shown.empty()) << host_.shown.back().text;

  // The component's refusal is told from the context menu's entry too; the program goes on.
  ::setenv("SENDCOMPONENT_DOUBLE_FAIL", "send", 1);
  ClickRow(0, 0);
  Choose("mnuPopup(16)");
  ASSERT_EQ(host_.shown.size(), 1u);
  EXPECT_NE(host_.shown[0].text.find("the mail server refused the message"), std::string::npos) << host_.shown[0].text;
  EXPECT_TRUE(OwnControlsEnabled(window_.get()));
  EXPECT_TRUE(window_->Action("mnufile(1)")->isEnabled());
}

TEST_F(WindowCommands, ColourAndFontChangeTheCurrentGridAndAreSavedAtTheUnload) {
  AddTask("a.sh", "a", Later(1));
  Start();
  window_->Tabs()->setCurrentIndex(1);
  QApplication::processEvents();
  QTableView* grid = window_->Grid(1);
  const QColor before = grid->palette().color(QPalette::Base);
  // Cancelled: nothing changes.
  Choose("mnuTools(2)", [](QWidget* d) {
    static_cast<QColorDialog*>(d)->setCurrentColor(QColor(200, 10, 10));
    static_cast<QColorDialog*>(d)->reject();
  });
  EXPECT_EQ(grid->palette().color(QPalette::Base), before);
  Choose("mnuTools(2)", [](QWidget* d) {
    static_cast<QColorDialog*>(d)->setCurrentColor(QColor(10, 200, 30));
    static_cast<QColorDialog*>(d)->accept();
  });
  EXPECT_EQ(grid->palette().color(QPalette::Base), QColor(10, 200, 30));
  EXPECT_EQ(window_->Grid(0)->palette().color(QPalette::Base), before) << "only the current tab's grid";

  QFont chosen("Liberation Serif", 14);
  chosen.setItalic(true);
  Choose("mnuTools(3)", [&](QWidget* d) {
    static_cast<QFontDialog*>(d)->setCurrentFont(chosen);
    static_cast<QFontDialog*>(d)->accept();
  });
  EXPECT_EQ(grid->font().family(), "Liberation Serif");
  EXPECT_TRUE(grid->font().italic());
  Choose("mnuTools(3)", [](QWidget* d) { static_cast<QFontDialog*>(d)->reject(); });
  EXPECT_EQ(grid->font().family(), "Liberation Serif");
  EXPECT_TRUE(grid->grab().save(QString::fromStdString(Picture("grid-colour-and-font"))));

  ASSERT_TRUE(window_->CloseByCode());
  EXPECT_EQ(Setting("CT1"), std::to_string(10 | (200 << 8) | (30 << 16)));
  EXPECT_EQ(Setting("FT1").rfind("Liberation Serif:0:1400:1:", 0), 0u) << Setting("FT1");
}

TEST_F(WindowCommands, HelpTopicsOpenTheHelpFileAndAMissingOneIsTold) {
  const std::filesystem::path docs = temp_ / "docs";
  std::filesystem::create_directories(docs);
  ASSERT_EQ(registry::writeString(registry::HKEY_LOCAL_MACHINE, "SOFTWARE\\Talvex\\KX Reports\\Rendition Locations",
                                  "Documentation", docs.string(), registry::REG_SZ),
            registry::ERROR_SUCCESS);
  clsEnv::Release();
  Start();
  const std::string help = clsEnv::Instance().HelpFile();
  ASSERT_EQ(help, (docs / "schd.hlp").string());
  std::ofstream(help) << "<html>topics</html>";
  std::vector<std::string> opened;
  process::SetOpenHandler([&](const std::string& path) {
    opened.push_back(path);
    return 33;
  });
  Choose("mnuHelp(0)");
  EXPECT_EQ(opened, std::vector<std::string>{help});
  EXPECT_TRUE(host_.shown.empty());
  EXPECT_EQ(window_->Action("mnuHelp(0)")->shortcut(), QKeySequence(Qt::Key_F1));

  // Without the site's document the help installed with the programs is shown in a window.
  std::filesystem::remove(help);
  Choose("mnuHelp(0)");
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_TRUE(host_.shown.empty()) << host_.shown.front().text;
  auto* topics = window_->findChild<HelpWindow*>();
  ASSERT_TRUE(topics);
  EXPECT_TRUE(topics->isVisible());
  EXPECT_EQ(topics->Document(), InstalledHelpFolder() + "/schd.html");
  EXPECT_EQ(topics->windowTitle(), "Scheduler Help");
  EXPECT_TRUE(topics->Browser()->toPlainText().contains("Scheduled Tasks"));
  EXPECT_TRUE(topics->grab().save(QString::fromStdString(Picture("help-topics"))));
  topics->close();

  // The about box's Copyright the same way, over the about box.
  fmAbout about(LoadAboutTexts());
  about.show();
  QTest::mouseClick(about.Button(2), Qt::LeftButton);
  auto* copyright = about.findChild<HelpWindow*>();
  ASSERT_TRUE(copyright) << (host_.shown.empty() ? "" : host_.shown.back().text);
  EXPECT_TRUE(copyright->Browser()->toPlainText().contains("protected by copyright law"));
  EXPECT_TRUE(host_.shown.empty());
  about.close();

  // Help that is nowhere is told, naming both places.
  const auto none = automation::testing::Raise([] { ShowHelp(nullptr, "/nowhere/nothing.hlp", modMain::kHelpTopics); });
  EXPECT_NE(none.description.find("/nowhere/nothing.hlp"), std::string::npos) << none.description;
  EXPECT_NE(none.description.find(InstalledHelpFolder()), std::string::npos) << none.description;
  // Any other request of the help viewer is refused.
  EXPECT_THROW(modMain::ShowHelp(help, 1), automation::AutomationError);
}

TEST_F(WindowCommands, WhatsThisTellsWhatEachControlDoes) {
  Start();
  // What the controls say, by window: never a bare help number, and the texts of the help table.
  const auto bare = [](QObject* root) {
    std::vector<std::string> found;
    for (QWidget* w : root->findChildren<QWidget*>())
      if (!w->whatsThis().isEmpty() && w->whatsThis().toStdString().find_first_not_of("0123456789") == std::string::npos)
        found.push_back(w->objectName().toStdString() + " " + w->whatsThis().toStdString());
    for (QAction* a : root->findChildren<QAction*>())
      if (!a->whatsThis().isEmpty() && a->whatsThis().toStdString().find_first_not_of("0123456789") == std::string::npos)
        found.push_back(a->objectName().toStdString() + " " + a->whatsThis().toStdString());
    return found;
  };
  EXPECT_EQ(bare(window_.get()), std::vector<std::string>{});
  EXPECT_EQ(window_->Action("mnuHelp(0)")->whatsThis().toStdString(), WhatsThisText(193));
  EXPECT_EQ(window_->Grid(1)->whatsThis().toStdString(), WhatsThisText(198));
  bool checked = false;
  window_->OnDialogShown = [&](QDialog& options) {
    EXPECT_EQ(bare(&options), std::vector<std::string>{});
    auto* deleting = options.findChild<QWidget*>("chk(0)");
    ASSERT_TRUE(deleting);
    EXPECT_EQ(deleting->whatsThis().toStdString(), WhatsThisText(6000));
    EXPECT_NE(deleting->whatsThis().toStdString().find("deleted"), std::string::npos);
    checked = true;
    options.reject();
  };
  Choose("mnuTools(0)");
  EXPECT_TRUE(checked);
  window_->OnEditorShown = [&](fmTask& editor) {
    EXPECT_EQ(bare(&editor), std::vector<std::string>{});
    EXPECT_EQ(editor.txt[20]->whatsThis().toStdString(), WhatsThisText(1003));
    EXPECT_FALSE(editor.pic[6]->whatsThis().isEmpty()) << "the run-once time field";
    editor.reject();
  };
  Choose("mnuIns(0)");
  // Every help id the windows use has its text.
  for (int id : {160, 165, 175, 186, 197, 198, 501, 503, 4000, 4022, 8103, 1000, 1024, 1053, 5000, 5001, 5002, 6000,
                 6033, 8001, 9000, 11100, 11102})
    EXPECT_FALSE(WhatsThisText(id).empty()) << id;
}

TEST_F(WindowCommands, ExecuteTaskStaysHiddenAndSaysItCannotRunTheItem) {
  AddTask("a.sh", "a", Later(1));
  Start();
  ClickRow(1, 0);
  QAction* execute = window_->Action("mnuPopup(0)");
  EXPECT_FALSE(execute->isVisible());
  EXPECT_FALSE(window_->Action("mnuPopup(1)")->isVisible());
  EXPECT_TRUE(window_->Action("mnuPopup(2)")->isVisible()) << "the review shows the others";
  execute->setEnabled(true);
  execute->trigger();
  ASSERT_EQ(host_.shown.size(), 1u);
  EXPECT_NE(host_.shown[0].text.find(automation::StandardErrorText(automation::kMemberNotSupported)),
            std::string::npos);
  EXPECT_EQ(engine::TheEngine().Schedules().Count(), 1);
  EXPECT_TRUE(OwnControlsEnabled(window_.get()));
}

namespace {
std::vector<std::string>* warnings = nullptr;
void Collect(QtMsgType type, const QMessageLogContext&, const QString& text) {
  // The window's own connections; the offscreen platform's remarks are not the window's.
  if (warnings && type != QtDebugMsg && text.contains("QObject::")) warnings->push_back(text.toStdString());
}
}  // namespace

TEST_F(WindowCommands, TheRightButtonsViewResultsViewsAsTheFileMenuDoes) {
  // A server job whose task is gone: viewing it says so, the File menu's way as the popup's.
  AddJob((work_ / "sales.rpt").string(), "sales by region", 6, engine::addDays(engine::Clock::now(), -1), false, " ",
         999);
  std::vector<std::string> seen;
  warnings = &seen;
  const QtMessageHandler before = qInstallMessageHandler(Collect);
  Start();
  qInstallMessageHandler(before);
  warnings = nullptr;
  EXPECT_TRUE(seen.empty()) << "the window connects every entry at its start: " << seen.front();

  ClickRow(0, 0);
  QTableView* grid = window_->Grid(0);
  const QPoint at = grid->visualRect(grid->model()->index(0, 1)).center();
  QContextMenuEvent press(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
  QApplication::sendEvent(grid->viewport(), &press);
  QApplication::processEvents();
  auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_TRUE(popup) << "the right button opens the popup menu";
  QAction* view = window_->Action("mnuPopup(15)");
  ASSERT_TRUE(view->isVisible() && view->isEnabled());
  QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(view).center());
  QApplication::processEvents();
  ASSERT_EQ(host_.shown.size(), 1u) << "the popup's View Results did something";
  EXPECT_NE(host_.shown[0].text.find(Msg(2018)), std::string::npos) << host_.shown[0].text;
  Choose("mnufile(0)");
  ASSERT_EQ(host_.shown.size(), 2u);
  EXPECT_EQ(host_.shown[1].text, host_.shown[0].text);
}

TEST_F(WindowCommands, UpdateDbUserProfileSaysWhyNoReportWriterWasAskedAndTheDialogNamesItsTasks) {
  AddTask("sales.rpt", "Sales by region", Later(1));
  AddTask("stock.rpt", "", Later(2));
  Start();
  ClickRow(1, 0);
  // The scheduler busy with a run: said so, no report writer made.
  modMain::BusyFlag = -1;
  Choose("mnuEdit(7)");
  modMain::BusyFlag = 0;
  ASSERT_EQ(host_.shown.size(), 1u);
  EXPECT_EQ(host_.shown[0].text, Msg(3201));
  // A report writer that cannot be started is named, with the reason, never as "version 0x".
  automation::UnregisterServerLibrary(REPORTWRITER_DOUBLE);
  Choose("mnuEdit(7)");
  automation::RegisterServerLibrary(REPORTWRITER_DOUBLE);
  ASSERT_EQ(host_.shown.size(), 2u);
  EXPECT_NE(host_.shown[1].text.find("TestWriter.Application"), std::string::npos) << host_.shown[1].text;
  EXPECT_EQ(host_.shown[1].text.find("0x"), std::string::npos) << host_.shown[1].text;

  // The Security dialog names the tasks whose login it changes: one by its description and file, several
  // one a line.
  auto& tasks = engine::TheEngine().Schedules();
  const auto profilesOf = [&](std::initializer_list<std::int32_t> positions) {
    auto profiles = std::make_shared<rq::clsDBUserProfiles>();
    for (std::int32_t p : positions) {
      rq::clsDBUserProfile profile;
      profile.SetParent(tasks.Item(automation::Variant(p)));
      profiles->Add(profile);
    }
    return profiles;
  };
  const auto sales = tasks.Item(automation::Variant(std::int32_t{1}))->Desc() == "Sales by region" ? 1 : 2;
  frmLoginWindow one(window_.get());
  auto single = profilesOf({sales});
  one.LoadObjData(*single->Item(automation::Variant(std::int32_t{1})));
  one.SetProfiles(single);
  EXPECT_EQ(one.lblTasks->text().toStdString(),
            Global::FormatMessage(5807, {automation::Variant("Sales by region (" + (work_ / "sales.rpt").string() + ")")}));
  one.show();
  QApplication::processEvents();
  EXPECT_TRUE(one.grab().save(QString::fromStdString(Picture("security-dialog"))));
  frmLoginWindow both(window_.get());
  both.SetProfiles(profilesOf({1, 2}));
  const std::string text = both.lblTasks->text().toStdString();
  EXPECT_EQ(text.rfind(Global::FormatMessage(5808, {automation::Variant(std::int32_t{2})}), 0), 0u) << text;
  EXPECT_NE(text.find("\nSales by region ("), std::string::npos) << text;
  EXPECT_NE(text.find("\n" + (work_ / "stock.rpt").string()), std::string::npos) << "no description: the file";
}

TEST_F(WindowCommands, UpdateDbUserProfileIsOfferedOnlyWhereATaskHasALogin) {
  AddTask("a.sh", "first", Later(1));
  AddTask("b.sh", "second", Later(2));
  const std::int32_t sales = AddTask("sales.rpt", "sales by region", Later(3));
  Start();
  QTableView* grid = window_->Grid(1);
  const auto ctrlClick = [&](int row) {
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      grid->visualRect(grid->model()->index(row, 0)).center());
    QApplication::processEvents();
  };
  int report = -1;
  for (int row = 0; row < 3; ++row)
    if (grid->model()->data(grid->model()->index(row, 1)).toString() == "sales by region") report = row;
  ASSERT_GE(report, 0);
  const int others[2] = {report == 0 ? 1 : 0, report == 2 ? 1 : 2};
  // Two programs selected: neither has a database login, so the command is not offered.
  ClickRow(1, others[0]);
  ctrlClick(others[1]);
  ASSERT_EQ(grid->selectionModel()->selectedRows().size(), 2);
  EXPECT_TRUE(window_->Action("mnuEdit(2)")->isEnabled()) << "the review for several rows ran";
  EXPECT_FALSE(window_->Action("mnuEdit(7)")->isEnabled());
  EXPECT_FALSE(window_->Action("mnuPopup(18)")->isEnabled());
  // With the report among them it is.
  ctrlClick(report);
  EXPECT_TRUE(window_->Action("mnuEdit(7)")->isEnabled());
  EXPECT_TRUE(window_->Action("mnuPopup(18)")->isEnabled());
  window_->resize(900, 300);
  QApplication::processEvents();
  EXPECT_TRUE(window_->grab().save(QString::fromStdString(Picture("main-window-profiles-offered"))));
  // The report stopped being scheduled since the menus were reviewed: choosing the command says why it
  // does nothing, and no report writer is started for it.
  auto task = engine::TheEngine().Schedules().GetScheduleRef(sales);
  task->setEdit(true);
  task->setNextExecTime(0);
  task->setEdit(false);
  const std::string before = Journal();
  Choose("mnuEdit(7)");
  ASSERT_EQ(host_.shown.size(), 1u);
  EXPECT_EQ(host_.shown[0].text, Msg(691));
  EXPECT_EQ(Journal(), before) << "no report writer was asked";
}

TEST_F(WindowCommands, UpdateDbUserProfileLeavesOutATaskAClientDeletedWhileTheDialogWasUp) {
  // Two reports selected; while the Security dialog is up a client deletes one of them. The user's OK
  // closes the dialog and goes on to the other task: the one deleted is passed over without an error and
  // gets nothing stored under its Id, and the scheduler goes on.
  const std::int32_t sales = AddTask("sales.rpt", "sales by region", Later(1));
  const std::int32_t stock = AddTask("stock.rpt", "stock", Later(2));
  Start();
  window_->Tabs()->setCurrentIndex(1);
  QApplication::processEvents();
  window_->SelectRows(1, {1, 2});
  QApplication::processEvents();
  auto& e = engine::TheEngine();
  const auto gone = e.Schedules().GetScheduleRef(sales), kept = e.Schedules().GetScheduleRef(stock);
  bool shown = false;
  window_->OnDialogShown = [&](QDialog& dialog) {
    auto* login = dynamic_cast<frmLoginWindow*>(&dialog);
    ASSERT_TRUE(login);
    shown = true;
    automation::ObjectRef app = automation::CreateObject("TalvexBatcher.Application");
    app->Get("Schedules").ToObject()->Get("Item", {automation::Variant(std::to_string(sales))}).ToObject()->Call("Delete");
    login->txtUserInfo[0]->setText("kx21");
    login->txtUserInfo[1]->setText("new-secret");
    QTest::mouseClick(login->cmdInstruction[0], Qt::LeftButton);
    if (login->isVisible()) {
      ADD_FAILURE() << "OK did not close the dialog";
      login->reject();
    }
  };
  Choose("mnuEdit(7)");
  ASSERT_TRUE(shown);
  EXPECT_TRUE(gone->Deleted());
  for (const auto& b : host_.shown) ADD_FAILURE() << "box: " << b.text;
  std::set<std::int64_t> described;
  modDb::SchedDb->OpenRecordset("SchdlBDO")->ForEach([&](localdb::Recordset& row) {
    described.insert(row.Field("Id").AsInteger());
    return true;
  });
  EXPECT_FALSE(described.count(sales)) << "a description stored under the Id of a task deleted";
  EXPECT_TRUE(described.count(stock)) << "the other task keeps its description";
  EXPECT_FALSE(kept->Deleted());
  EXPECT_FALSE(std::filesystem::exists(temp_ / "SchedErr.Log")) << ReadText(temp_ / "SchedErr.Log");
}

TEST_F(WindowCommands, AClientsSaveShowsInTheGridAtOnce) {
  AddTask("a.sh", "first", Later(1));
  Start();
  TaskGridModel* tasks = window_->Model(1);
  ASSERT_EQ(tasks->rowCount(), 1);
  const std::string file = (work_ / "b.sh").string();
  std::ofstream(file) << "#!/bin/sh\n";
  automation::ObjectRef s = automation::CreateObject("TalvexBatcher.Schedule");
  s->Let("ScheduleName", file);
  s->Let("ScheduleType", std::int16_t{0});
  s->Let("EffectiveFrom", automation::Variant::Date(engine::addDays(engine::Clock::today(), 2)));
  s->Let("RunAtHour", std::int16_t{9});
  s->Let("ScheduleDescription", "from a client");
  s->Call("Save");
  // No tick has come: the grid asked for its rows again when the task was stored.
  ASSERT_EQ(tasks->rowCount(), 2);
  bool listed = false;
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < tasks->columnCount(); ++c)
      listed |= tasks->data(tasks->index(r, c), Qt::DisplayRole).toString() == "from a client";
  EXPECT_TRUE(listed);
  // And a change of it the same way.
  s->Call("Edit");
  s->Let("ScheduleDescription", "changed by a client");
  s->Call("Save");
  listed = false;
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < tasks->columnCount(); ++c)
      listed |= tasks->data(tasks->index(r, c), Qt::DisplayRole).toString() == "changed by a client";
  EXPECT_TRUE(listed);
}

}  // namespace
