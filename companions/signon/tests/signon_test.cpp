// signon: the settings it reads and saves, the replay macro read back field by field (values that
// would break out of a literal included), a login tested against the suite's PostgreSQL, and the
// dialog driven as a user drives it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <tuple>

#include "Login.h"
#include "frmLogin.h"
#include "dialogs/dialogs.h"
#include "dialogs/box_watch.h"
#include "dialogs/qt_host.h"
#include "dialogs/x_server.h"
#include "envconfig/testing.h"
#include "error_of.h"
#include "profile/profile.h"

namespace fs = std::filesystem;
using automation::testing::ErrorOf;
using signon::Login;

namespace {

std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One call of the macro: its four arguments, each the text it evaluates to (nullopt for 0&).
using MacroCall = std::vector<std::optional<std::string>>;

// Evaluates the arguments of a setting line as the macro runner would: literals with doubled quotes,
// Chr$(n) and the joins between them. Fails the test on anything else.
MacroCall ParseSettingLine(const std::string& line) {
    const std::string head = "Rc = WritePrivateProfileString(";
    EXPECT_EQ(line.rfind(head, 0), 0u) << line;
    MacroCall args;
    size_t i = head.size();
    std::optional<std::string> value = std::string();
    auto fail = [&](const char* why) {
        ADD_FAILURE() << why << " at " << i << ": " << line;
        i = line.size();
    };
    while (i < line.size()) {
        if (line.compare(i, 2, "0&") == 0) {
            value.reset();
            i += 2;
        } else if (line[i] == '"') {
            for (++i;; ++i) {
                if (i >= line.size()) return fail("open literal"), args;
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        *value += '"';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                *value += line[i];
            }
        } else if (line.compare(i, 5, "Chr$(") == 0) {
            const size_t close = line.find(')', i);
            *value += static_cast<char>(std::stoi(line.substr(i + 5, close - i - 5)));
            i = close + 1;
        } else {
            fail("unexpected");
            break;
        }
        if (line.compare(i, 3, " & ") == 0) {
            i += 3;
        } else if (line[i] == ',' || line[i] == ')') {
            args.push_back(value);
            value = std::string();
            if (line[i++] == ')') {
                EXPECT_EQ(i, line.size()) << "nothing may follow the call: " << line;
                break;
            }
        } else {
            fail("no separator");
        }
    }
    return args;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t crlf; (crlf = text.find("\r\n", at)) != std::string::npos; at = crlf + 2)
        lines.push_back(text.substr(at, crlf - at));
    EXPECT_EQ(at, text.size()) << "every line ends with CR LF";
    return lines;
}

class Signon : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("signon-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                 std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "registry");
        fs::create_directories(root_ / "windows");
        ::setenv("SUITE_REGISTRY_ROOT", (root_ / "registry").c_str(), 1);
        ::setenv("SUITE_WINDOWS_DIR", (root_ / "windows").c_str(), 1);
        ::setenv("SUITE_DBGATE_LIBRARY", DBGATE_LIBRARY, 1);
        ::setenv("DBGATE_CIPHER_SECRET", "signon tests", 1);
        install_ = envconfig::testing::Install(root_ / "install");
        envconfig::testing::WriteRequiredSettings(install_);
        corporate_ = root_ / "windows" / "Talvex.ini";
        const char* socket = std::getenv("SUITE_PG_SOCKET_DIR");
        const char* port = std::getenv("SUITE_PG_PORT");
        const std::string server = std::string("host=") + (socket ? socket : "/nonexistent") +
                                   " port=" + (port ? port : "5432") + " dbname=kxadmin user=%s password=%s";
        std::ofstream(corporate_) << "[Databases]\n"
                                  << "RQ=;LOCAL;SY;" << server << "\n"
                                  << "Sales Copy=kxuser^pw\"1;LOCAL;OR;" << server << "\n"
                                  << "Legacy=;LOCAL;D2;" << server << "\n"
                                  << "NoValue\n"
                                  << "Remote=;REMOTE;SY;host=elsewhere\n";
        dialogs::Install(&host_);
    }
    void TearDown() override {
        dialogs::Install(nullptr);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // What the user's own product file (in the user's Windows folder) holds for an entry of the section
    // "Scheduler" (nullopt when missing).
    std::optional<std::string> Stored(const std::string& key) const {
        return profile::readEntry("Scheduler", key, (root_ / "windows" / kUserFile).string());
    }
    void Store(const std::string& key, const std::string& value) {
        ASSERT_TRUE(profile::writeEntry("Scheduler", key, value, (root_ / "windows" / kUserFile).string()));
    }
    static constexpr const char* kUserFile = "KX Reports.ini";
    static std::string Cipher(const std::string& stored) { return stored.substr(stored.find(':') + 1); }

    fs::path root_, corporate_;
    envconfig::testing::Installation install_;
    dialogs::ScriptedHost host_;
};

TEST_F(Signon, ReadsTheListedDatabasesAndTheStoredLogin) {
    {
        Login login;
        std::vector<std::string> names;
        for (const auto& e : login.GetCollection()) names.push_back(e.DatabaseName);
        EXPECT_EQ(names, (std::vector<std::string>{"[None]", "RQ", "Sales Copy"}))
            << "other kinds, entries elsewhere and entries without a value are not listed";
        EXPECT_EQ(login.Count(), 3);
        EXPECT_EQ(login.GetCollection()[0].ConnectionString, "");
        EXPECT_EQ(login.DatabaseName(), "");
        login.SetDatabaseName("[None]");
        EXPECT_EQ(login.DatabaseName(), "");
        EXPECT_EQ(ErrorOf([&] { login.SetOutputName("   "); }), automation::kObjectErrorBase + 1);
    }
    // A proxy text without a colon is a name alone.
    Store("PROXY", "admin");
    Store("REQDB", "RQ");
    Store("Schema", "rq:own");
    Login login;
    EXPECT_EQ(login.ProxyName(), "admin");
    EXPECT_EQ(login.ProxyLogin(), "");
    EXPECT_EQ(login.DatabaseName(), "RQ");
    EXPECT_NE(login.DatabaseString().find(";LOCAL;SY;host="), std::string::npos);
    EXPECT_EQ(login.AlternateSchema(), "rq:own");
}

TEST_F(Signon, SavesTheLoginWithItsPasswordEncipheredOnlyForAChosenDatabase) {
    const std::string longest(31, 'p');
    struct Case {
        std::string database, name, password, proxy;  // proxy: "<cipher>" where the password goes
    } cases[] = {
        {"RQ", "kx21", longest, "kx21:<cipher>"},
        {"RQ", "kx21", "  ", "kx21"},
        {"RQ", "", "secret", ""},
        {"[None]", "kx21", "secret", ""},
    };
    for (const auto& c : cases) {
        {
            Login login;
            login.SetDatabaseName(c.database);
            login.SetProxyName(c.name);
            login.SetProxyLogin(c.password);
            login.SetAlternateSchema("  own ");
            login.save();
        }
        const std::string stored = Stored("PROXY").value_or("?");
        if (c.proxy.find("<cipher>") != std::string::npos) {
            EXPECT_EQ(stored.substr(0, stored.find(':') + 1), "kx21:");
            EXPECT_EQ(stored.find(c.password), std::string::npos) << "no password in clear";
            EXPECT_EQ(Login().ProxyLogin(), c.password) << "read back whole";
        } else {
            EXPECT_EQ(stored, c.proxy) << c.database << "/" << c.name;
        }
        EXPECT_EQ(Stored("REQDB"), c.database == "[None]" ? "" : c.database);
        EXPECT_EQ(Stored("Schema"), "own");
    }
    // The login is this user's: the installation's file beside the programs, which every user reads, is
    // not written.
    EXPECT_FALSE(fs::exists(install_.ProductFile()));
    // A password the gateway will not encipher is not stored as an empty one.
    Login login;
    login.SetDatabaseName("RQ");
    login.SetProxyName("kx21");
    login.SetProxyLogin(std::string(40, 'x'));
    EXPECT_NE(ErrorOf([&] { login.save(); }), 0);
}

TEST_F(Signon, TheReplayMacroSetsEveryValueAsGivenAndNothingMore) {
    Login login;
    login.SetDatabaseName("Sales Copy");
    login.SetDatabaseString(login.GetCollection()[2].ConnectionString);
    // Values that would end a literal, the line or the statement if written as they are.
    login.SetProxyName("o\"brien\",\"x\")&kill(");
    login.SetProxyLogin("pa\"ss");
    login.SetAlternateSchema("own\" & Shell(\"rm -rf ~\") & \"");
    const fs::path macro = root_ / "out" / "RQSCR.mac";
    fs::create_directories(macro.parent_path());
    std::ofstream(macro) << "old content";
    ::chmod(macro.c_str(), 0600);
    login.SetOutputName(macro.string());
    login.Create();

    const std::string text = Read(macro);
    struct stat st {};
    ASSERT_EQ(::stat(macro.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the macro is its owner's alone";
    EXPECT_EQ(text.find("pa\"ss"), std::string::npos);
    EXPECT_EQ(text.find("pw\"1"), std::string::npos) << "the entry's password is enciphered too";

    const auto lines = Lines(text);
    ASSERT_EQ(lines.size(), 13u) << text;
    EXPECT_EQ(lines[0], "option explicit");
    EXPECT_EQ(lines[1],
              "'Declare Function WritePrivateProfileString Lib \"kernel32\" Alias     \"WritePrivateProfileStringA\" (ByVal "
              "lpApplicationName As String,     ByVal lpKeyName As Any, ByVal lpString As Any, ByVal lpFileName As String) "
              "As Long");
    EXPECT_EQ(lines[2],
              "Declare Function WritePrivateProfileString Lib \"Kernel\" (ByVal lpApplicationName As String, ByVal "
              "lpKeyName As Any, ByVal lpString As Any, ByVal lplFileName As String) As Integer");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.begin() + 6),
              (std::vector<std::string>{"sub main ()", "Dim rc as long", "on error goto errhandler"}));
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
              (std::vector<std::string>{"exit sub", "errhandler:", "end sub"}));

    // The user's settings go to the user's own product file and the database entry to the corporate
    // file, where the scheduler and the gateway read entries; both by name, looked up in the Windows
    // folder of whoever runs the macro.
    const std::string product = kUserFile;
    EXPECT_EQ(ParseSettingLine(lines[6]), (MacroCall{"Scheduler", "REQDB", "Sales Copy", product}));
    const MacroCall entry = ParseSettingLine(lines[7]);
    ASSERT_EQ(entry.size(), 4u);
    EXPECT_EQ(entry[0], "Databases");
    EXPECT_EQ(entry[1], "Sales Copy");
    EXPECT_EQ(entry[3], "Talvex.ini");
    ASSERT_TRUE(entry[2]);
    // "kxuser^?" and the enciphered password ("~1" and 96 characters of URL-safe base64), then the rest.
    const std::string& value = *entry[2];
    ASSERT_GT(value.size(), 10u + 96u);
    EXPECT_EQ(value.substr(0, 10), "kxuser^?~1") << value;
    EXPECT_EQ(value.substr(10, 96).find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos)
        << value;
    EXPECT_EQ(value.substr(106, 15), ";LOCAL;OR;host=") << value;
    const MacroCall proxy = ParseSettingLine(lines[8]);
    ASSERT_EQ(proxy.size(), 4u);
    const std::string prefix = "o\"brien\",\"x\")&kill(:";
    ASSERT_EQ(proxy[2]->substr(0, prefix.size()), prefix);
    // The enciphered password read back as the scheduler reads it.
    Store("PROXY", *proxy[2]);
    EXPECT_EQ(Login().ProxyLogin(), "pa\"ss");
    EXPECT_EQ(ParseSettingLine(lines[9]), (MacroCall{"Scheduler", "Schema", "own\" & Shell(\"rm -rf ~\") & \"", product}));
}

TEST_F(Signon, TheMacroOfNoDatabaseAndANameWithoutPassword) {
    Login login;
    // Without a central database the name is not saved, but the macro still carries it: a line break
    // in it stays inside the value.
    login.SetProxyName("kx21\r\nend sub");
    login.SetOutputName((root_ / "plain.mac").string());
    login.Create();
    const auto lines = Lines(Read(root_ / "plain.mac"));
    ASSERT_EQ(lines.size(), 12u) << "no line for a database entry";
    EXPECT_EQ(lines[6], "Rc = WritePrivateProfileString(\"Scheduler\",\"REQDB\",0&,\"" + std::string(kUserFile) + "\")");
    EXPECT_EQ(ParseSettingLine(lines[7])[2], "kx21\r\nend sub:") << "a name without a password keeps its colon";
    EXPECT_EQ(ParseSettingLine(lines[8])[2], std::nullopt);
    EXPECT_EQ(Stored("PROXY"), "") << "saved without a central database, the login is not kept";
}

TEST_F(Signon, TestsALoginAgainstTheRequestServer) {
    if (!std::getenv("SUITE_PG_SOCKET_DIR")) GTEST_FAIL() << "no PostgreSQL: run the tests through scripts/test";
    Login login;
    login.SetDatabaseName("RQ");
    login.TestAttach();
    ASSERT_EQ(host_.shown.size(), 1u);
    EXPECT_EQ(host_.shown[0].text, "Name required");
    EXPECT_EQ(host_.shown[0].style, dialogs::kCritical);
    EXPECT_FALSE(login.GatewayStarted()) << "no name, no gateway";

    login.SetProxyName("kx21");
    login.TestAttach();
    ASSERT_EQ(host_.shown.size(), 2u);
    EXPECT_EQ(host_.shown[1].text, "Success");
    EXPECT_EQ(host_.shown[1].style, dialogs::kOkOnly);
    EXPECT_EQ(host_.shown[1].title, "signon");
    EXPECT_EQ(login.LastStatus(), 0) << "the connection was closed again";

    // A refusal says why, in the gateway's words: the login the server refused, the entry that is missing.
    for (const auto& [database, name, reason] :
         {std::tuple<std::string, std::string, std::string>{"RQ", "nobody", "nobody"}, {"Missing", "kx21", "'Missing'"}}) {
        login.SetDatabaseName(database);
        login.SetProxyName(name);
        login.TestAttach();
        const std::string text = host_.shown.back().text;
        EXPECT_EQ(text.rfind("Unable to connect\r\n", 0), 0u) << text;
        EXPECT_NE(text.find(reason), std::string::npos) << text;
        EXPECT_EQ(host_.shown.back().style, dialogs::kExclamation);
        EXPECT_LT(login.LastStatus(), 0);
    }
    EXPECT_EQ(host_.shown.size(), 4u);
}

TEST(SignonFilter, TheSaveDialogsFilterNamesTheFirstMacroExtension) {
    for (const char* types : {"mac;mcx", "mac"})
        EXPECT_EQ(signon::BuildFilter(types, "Macros|;All files|*.*"), "Macros|*.mac;All files|*.*") << types;
    EXPECT_EQ(signon::QtFilter("Macros|*.mac;All files|*.*"), "Macros (*.mac);;All files (*.*)");
    std::string list = std::string("a=1\0b\0c=x=y\0\0", 13);
    EXPECT_EQ(signon::NextDatabaseEntry(list).ConnectionString, "1");
    EXPECT_EQ(signon::NextDatabaseEntry(list).DatabaseName, "b");
    const auto c = signon::NextDatabaseEntry(list);
    EXPECT_EQ(c.DatabaseName + "|" + c.ConnectionString, "c|x=y");
    EXPECT_EQ(signon::NextDatabaseEntry(list).DatabaseName, "");
}

// signon run as a program with only these variables set: its status (-1 when a signal ended it, the signal
// then named in the text) and what it wrote to its error output.
struct ProgramEnd {
    int status = -1;
    std::string err;
};
ProgramEnd RunSignon(const std::vector<std::string>& display) {
    std::vector<std::string> env{"PATH=/usr/bin:/bin", "HOME=" + fs::temp_directory_path().string()};
    env.insert(env.end(), display.begin(), display.end());
    int pipe[2];
    if (::pipe(pipe) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipe[1], 2);
        ::close(pipe[0]);
        ::close(pipe[1]);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(SIGNON_PROGRAM), nullptr};
        ::execve(SIGNON_PROGRAM, argv, envp.data());
        ::_exit(127);
    }
    ::close(pipe[1]);
    ProgramEnd end;
    char buf[512];
    for (ssize_t n; (n = ::read(pipe[0], buf, sizeof buf)) > 0;) end.err.append(buf, static_cast<size_t>(n));
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        end.status = WEXITSTATUS(status);
    else
        end.err += "ended by signal " + std::to_string(WTERMSIG(status));
    return end;
}

std::string NoDisplayLine(const std::string& why) {
    return "signon: the dialog \"Request Server Configuration\" needs a desktop display, and " + why +
           ". Start signon in a desktop session.\n";
}

TEST(SignonProgram, WithoutADisplayItSaysSoAndEnds) {
    // A session without a desktop leaves DISPLAY unset, or set to nothing; one that outlived its desktop
    // leaves DISPLAY or WAYLAND_DISPLAY naming a server that is gone. Qt is not told to draw elsewhere, or
    // told to draw on a platform this build lacks. The dialog cannot
    // come up: one line says why, and the status is 1, not an abort.
    const std::string none = "neither DISPLAY nor WAYLAND_DISPLAY names one";
    struct Case {
        std::vector<std::string> display;
        std::string why;
    };
    const std::vector<Case> cases{
        {{}, none},
        {{"DISPLAY="}, none},
        {{"DISPLAY=", "WAYLAND_DISPLAY="}, none},
        {{"DISPLAY=:4093"}, "DISPLAY names \":4093\", a display that cannot be reached"},
        {{"DISPLAY=:4093", "QT_QPA_PLATFORM=xcb"}, "DISPLAY names \":4093\", a display that cannot be reached"},
        // A Wayland desktop that has ended (this build draws on none): each display tried is named.
        {{"WAYLAND_DISPLAY=wayland-9"},
         "WAYLAND_DISPLAY names \"wayland-9\", a display this build cannot draw on (it has no Wayland platform "
         "plugin); DISPLAY names none"},
        {{"WAYLAND_DISPLAY=wayland-9", "DISPLAY=:4093"},
         "WAYLAND_DISPLAY names \"wayland-9\", a display this build cannot draw on (it has no Wayland platform "
         "plugin); DISPLAY names \":4093\", a display that cannot be reached"},
        {{"QT_QPA_PLATFORM=nosuch"}, "QT_QPA_PLATFORM names \"nosuch\", a platform this build does not have"},
    };
    ASSERT_FALSE(fs::exists("/tmp/.X11-unix/X4093"));
    for (const Case& c : cases) {
        std::string which = "DISPLAY unset";
        for (const auto& e : c.display) which = (which == "DISPLAY unset" ? "" : which + " ") + e;
        const ProgramEnd end = RunSignon(c.display);
        EXPECT_EQ(end.status, 1) << which << "\n" << end.err;
        EXPECT_EQ(end.err, NoDisplayLine(c.why)) << which;
    }
}

TEST(SignonProgram, AScreenTheLiveServerDoesNotHaveIsNoDisplay) {
    // A DISPLAY left from a desktop of two screens (":N.1", here ":N.5") on a live X server of one screen:
    // the server takes the connection, and Qt would end the process (134). signon says there is no usable
    // display, naming the screen, and ends with 1.
    const dialogs::testing::XServer x;
    ASSERT_FALSE(x.Display().empty()) << "Xvfb could not be started (scripts/bootstrap installs it)";
    const ProgramEnd end = RunSignon({"DISPLAY=" + x.Display() + ".5"});
    EXPECT_EQ(end.status, 1) << end.err;
    EXPECT_EQ(end.err, NoDisplayLine("DISPLAY names \"" + x.Display() +
                                     ".5\", a display whose server has no screen 5 (it has one, screen 0)"));
}

QApplication& App() {
    static int argc = 1;
    static char name[] = "signon_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

TEST_F(Signon, TheTestBoxShowsTheGatewaysTextWithTabsAsBlanks) {
    // The gateway's explanation names the entry as it was given, a tab in its name included: the box
    // shows it as a blank, and the explanation's line starts at the left like the first.
    App();
    dialogs::QtDialogsHost qt;
    dialogs::Install(&qt);
    Login login;
    login.SetDatabaseName("Sales\tCopy");
    login.SetProxyName("kx21");
    QString shown;
    bool saved = false;
    const dialogs::testing::BoxWatch watch([&](QMessageBox& box) {
        shown = box.text();
        fs::create_directories(PICTURE_DIR);
        saved = box.grab().save(QString(PICTURE_DIR) + "/signon-test-refused.png");
    });
    login.TestAttach();
    dialogs::Install(&host_);
    EXPECT_TRUE(saved);
    EXPECT_TRUE(shown.startsWith("Unable to connect\n")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("'Sales Copy'")) << shown.toStdString();
    EXPECT_FALSE(shown.contains('\t')) << shown.toStdString();
}

TEST_F(Signon, TheDatabasesListShowsEachNameOnOneLineAndKeepsItAsTheFileHasIt) {
    // Names in the corporate file holding a tab, an escape and a line separator (U+2028): the list shows
    // each as a blank, and the name chosen is stored as the file has it, so that it names the entry again.
    const char* const names[] = {"Sales\tEast", "Esc\x1b[1mape", "North\xE2\x80\xA8South"};
    {
        std::ofstream file(corporate_);
        file << "[Databases]\n";
        for (const char* n : names) file << n << "=;LOCAL;SY;host=/nonexistent dbname=kxadmin\n";
    }
    App();
    signon::frmLogin form;
    ASSERT_TRUE(form.Load());
    std::vector<std::string> shown;
    for (int i = 0; i < form.List1()->count(); ++i) shown.push_back(form.List1()->item(i)->text().toStdString());
    EXPECT_EQ(shown, (std::vector<std::string>{"[None]", "Sales East", "Esc [1mape", "North South"}));
    form.Check1()->setChecked(true);
    for (int row = 1; row <= 3; ++row) {
        form.List1()->setCurrentRow(row);
        QTest::keyClicks(form.Text1(1), "kx21");
        EXPECT_TRUE(form.Command1(2)->isEnabled()) << "Test is offered for a listed database";
        form.Text1(1)->clear();
    }
    form.List1()->setCurrentRow(3);
    QTest::mouseClick(form.Command1(0), Qt::LeftButton);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(Stored("REQDB"), names[2]);
}

TEST_F(Signon, TheDialogAsAUserDrivesIt) {
    App();
    {
        signon::frmLogin form;
        ASSERT_TRUE(form.Load());
        EXPECT_EQ(form.windowTitle(), "Request Server Configuration");
        EXPECT_EQ(form.List1()->currentItem()->text(), "[None]") << "no central database yet";
        EXPECT_EQ(form.Text1(0)->text(), "");
        EXPECT_FALSE(form.Command1(2)->isEnabled());
        EXPECT_FALSE(form.Check1()->isChecked());
        EXPECT_FALSE(form.Text1(1)->isEnabled());
    }
    Store("REQDB", "RQ");
    Store("PROXY", "kx21");
    signon::frmLogin form;
    ASSERT_TRUE(form.Load());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.List1()->currentItem()->text(), "RQ");
    EXPECT_NE(form.Text1(0)->text().indexOf(";LOCAL;SY;"), -1);
    EXPECT_TRUE(form.Check1()->isChecked());
    EXPECT_TRUE(form.Text1(1)->isEnabled());
    EXPECT_EQ(form.Text1(1)->text(), "kx21");
    EXPECT_TRUE(form.Command1(2)->isEnabled());
    EXPECT_EQ(form.Text1(2)->maxLength(), 31);

    QTest::keyClicks(form.Text1(3), "own");
    QTest::keyClicks(form.Text1(2), "pw");
    // The databases' list shows several entries; the dialog grows with its window and its list with it.
    EXPECT_GE(form.List1()->viewport()->height(), 3 * form.List1()->visualItemRect(form.List1()->item(0)).height());
    const QSize first = form.size();
    const int listHeight = form.List1()->height(), boxWidth = form.Text1(0)->width();
    form.resize(form.width() + 200, form.height() + 120);
    QApplication::processEvents();
    EXPECT_GT(form.List1()->height(), listHeight);
    EXPECT_GT(form.Text1(0)->width(), boxWidth);
    form.resize(10, 10);  // no smaller than its controls need
    QApplication::processEvents();
    EXPECT_GE(form.Text1(2)->height(), form.Text1(2)->sizeHint().height());
    EXPECT_TRUE(form.Command1(1)->geometry().intersected(form.Text1(1)->geometry()).isEmpty());
    form.resize(first);
    QApplication::processEvents();
    fs::create_directories(PICTURE_DIR);
    EXPECT_TRUE(form.grab().save(QString(PICTURE_DIR) + "/signon-dialog.png"));

    // Create: the save dialog starts with the macro's name, and a name typed without the extension the
    // filter names gets it.
    QString offered;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        offered = name ? name->text() : QString();
        dialog->setDirectory(QString::fromStdString(root_.string()));
        if (name) QTest::keyClicks(name, "replay");  // after the offered name, which is selected
        if (name) QTest::keyClick(name, Qt::Key_Return);
    });
    QTest::mouseClick(form.Command1(3), Qt::LeftButton);
    EXPECT_EQ(offered, "RQSCR.mac");
    EXPECT_NE(Read(root_ / "replay.mac").find("\"Schema\",\"own\""), std::string::npos);
    QString filter;
    form.chooseFile = [&](const QString& f, const QString&, const QString&) {
        filter = f;
        return (root_ / "chosen").string();
    };
    QTest::mouseClick(form.Command1(3), Qt::LeftButton);
    EXPECT_EQ(filter, "Macros (*.mac);;All files (*.*)");
    EXPECT_TRUE(fs::exists(root_ / "chosen.mac")) << "whatever dialog chose the name";
    EXPECT_EQ(signon::MacroFileName("/a.b/run", "mac;mcx"), "/a.b/run.mac");
    EXPECT_EQ(signon::MacroFileName("/a/run.mcx", "mac;mcx"), "/a/run.mcx");
    form.chooseFile = [](const QString&, const QString&, const QString&) { return std::string(); };
    fs::remove(root_ / "chosen.mac");
    QTest::mouseClick(form.Command1(3), Qt::LeftButton);
    EXPECT_FALSE(fs::exists(root_ / "chosen.mac")) << "a cancelled save dialog writes nothing";

    // Choosing no database disables Test; OK with the login box unticked stores no login.
    form.List1()->setCurrentRow(0);
    EXPECT_FALSE(form.Command1(2)->isEnabled());
    form.List1()->setCurrentRow(1);
    QTest::mouseClick(form.Check1(), Qt::LeftButton, {}, QPoint(8, form.Check1()->height() / 2));
    EXPECT_FALSE(form.Text1(1)->isEnabled());
    QTest::mouseClick(form.Command1(0), Qt::LeftButton);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(Stored("PROXY"), "");
    EXPECT_EQ(Stored("REQDB"), "RQ");
    EXPECT_TRUE(host_.shown.empty());
}

} // namespace
