// The configuration service as every scheduler program meets it: the library installed in a folder of
// its own with its "Rendition.cfg", registered, and AppInstance created by its class identifier and
// called late-bound by member name.
#include "error_of.h"
#include "fixture.h"

#include "envconfig/envconfig.h"
#include "envconfig/testing.h"

#include "automation/creation.h"
#include "automation/dispatch.h"
#include "automation/error.h"
#include "files/files.h"

#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using automation::AutomationError;
using automation::kObjectErrorBase;
using automation::ObjectRef;
using automation::Variant;
using registry::HKEY_CURRENT_USER;
using registry::HKEY_LOCAL_MACHINE;

namespace {

const std::string kBase = "SOFTWARE\\Talvex\\KX Reports\\";
const std::string kSched = kBase + "Scheduler\\";

using automation::testing::Raised;

Raised ErrorOf(const std::function<void()>& f) { return automation::testing::Raise(f); }

// Installs the library into a folder of the test's own and goes through its public creation path.
// Tests prepare the registry and the files first and then call Create, because creation itself
// runs Refresh: held settings take up later changes to the sources with another Refresh or another
// Create.
class Envconfig : public envtest::Installation {
protected:
    void SetUp() override {
        // Install registers the copy in the registry root in force at that moment, so the base
        // fixture has to prepare its surroundings first.
        Installation::SetUp();
        installation_ = envconfig::testing::Install(root_ / "install");
        library_ = installation_.library;
        // Blanks around the names are not part of them.
        WriteFile(root_ / "install" / "Rendition.cfg",
                  "[Rendition]\nBase Rendition Company = Talvex \nBase Rendition Name=KX Reports\n");
    }

    // The settings that have no default.
    void RequiredSettings() {
        envconfig::testing::WriteRequiredSettings(installation_);
        // Replaces the single extension written by the helper with a list, which RavelwickType is
        // expected to return whole.
        SetText(kSched + "Job Types", "Ravelwick", "rpt;rpx");
    }

    fs::path ProductFile() const { return installation_.ProductFile(); }
    // The user's own product file, in the user's Windows folder.
    fs::path UserFile() const { return root_ / "windows" / "KX Reports.ini"; }
    fs::path CorporateFile() const { return root_ / "windows" / "Talvex.ini"; }

    ObjectRef Create() { return automation::CreateObject(envconfig::kAppInstanceProgId); }
    // Callers may pass a temporary AppInstance: the settings object lives on after its owner is
    // released.
    ObjectRef Env(const ObjectRef& app) { return app->Get("BatcherEnv").ToObject(); }

    void ExpectSettings(const ObjectRef& env, const std::vector<std::pair<const char*, Variant>>& expected) {
        for (const auto& [name, value] : expected) EXPECT_EQ(env->Get(name), value) << name;
    }

    envconfig::testing::Installation installation_;
    fs::path library_;
};

} // namespace

TEST_F(Envconfig, EverySettingReadsItsStoredValue) {
    RequiredSettings();
    SetText(kSched + "Configuration", "IsCadence32", "");
    SetText(kSched + "Components", "Local Database", "sched.db");
    SetText(kSched + "Components", "Macro Security File", "~sec.tmp");
    SetText(kSched + "Components", "Service Request", "TalvexBatcher.ServiceRequest");
    SetText(kSched + "Documents", "Help", "h.hlp");
    SetText(kSched + "Documents", "Copy Right", "c.hlp");
    SetText(kSched + "Documents", "Macro Reference Guide", "m.pdf");
    SetText(kSched + "Documents", "On the Web", "w.htm");
    SetText(kSched + "Documents", "User Guide", "u.pdf");
    SetText("SOFTWARE\\MICROSOFT\\SHARED TOOLS\\MSINFO", "Path", "/usr/bin/msinfo");
    // Several values sit on an edge: 32767 is the largest 16-bit time-out, WS is negative, and
    // ClientID must stay the text 007, which the number rule of GetSetting would turn into 7.
    // Localrvr=no gives false where a missing entry gives true.
    WriteFile(ProductFile(), "[Talvex Locations]\nScheduler WorkSpace=/srv/work\n"
                             "[Macros]\nRunMacro=/opt/bin/CADENCE32.exe\n"
                             "[Scheduler]\nSchema=rq:owner\nREQDB=Central\nConnector=/opt/conn\n"
                             "dbLang=;LANGID=0x0407\nW=1 2 3 4\nWS=-2\nCollect=false\nExportBDO=TRUE\n"
                             "Localrvr=no\nClientID=007\nOleBusyTimeout=15000\nOleRequestTimeout=32767\n"
                             "PROXY=proxy:8080\n");
    // REQDB in the product file names an entry of this section, and that entry's text becomes
    // CentralRQDbConnection. DBConnections is the whole section with a NUL after each line: 24 +
    // 15 = 39 bytes, so the expected string needs its length spelled out.
    WriteFile(CorporateFile(), "[Databases]\nCentral=sa^?12;srv;PG;x\nOther=u;o;PG;y\n");

    ObjectRef env = Env(Create());
    ExpectSettings(env, {
        {"AlternatedSchema", Variant("rq:owner")},
        {"CentralRQDb", Variant("Central")},
        {"CentralRQDbConnection", Variant("sa^?12;srv;PG;x")},
        {"ConnectorPath", Variant("/opt/conn")},
        {"CopyRightFileName", Variant("c.hlp")},
        {"DatabaseLanguage", Variant(";LANGID=0x0407")},
        {"DBConnections", Variant(std::string("Central=sa^?12;srv;PG;x\0Other=u;o;PG;y\0", 39))},
        {"ErrorLogFile", Variant("sched.log")},
        {"GUIProperties", Variant("1 2 3 4")},
        {"GUIState", Variant(int16_t{-2})},
        {"HelpFileName", Variant("h.hlp")},
        {"RavelwickType", Variant("rpt;rpx")},
        {"IsAutoCollectRemoteResults", Variant(false)},
        {"IsExportBDO", Variant(true)},
        {"IsRvwRemoteOnly", Variant(false)},
        {"IsRunMacro32", Variant(true)},
        {"LanLogon", Variant("007")},
        {"LocalDB", Variant("sched.db")},
        {"MacroRefGuideBook", Variant("m.pdf")},
        {"MacroSecurityFile", Variant("~sec.tmp")},
        {"MacroType", Variant("mac")},
        {"MessagesServer", Variant("TalvexMsg.Messages")},
        {"MSInfo", Variant("/usr/bin/msinfo")},
        {"OnTheWebHTML", Variant("w.htm")},
        {"OLERequestPendingTimeOut", Variant(int16_t{32767})},
        {"OLEServerBusyTimeOut", Variant(int16_t{15000})},
        {"MondroviaType", Variant("mdv")},
        {"ProxyConnection", Variant("proxy:8080")},
        {"RunMacro", Variant("/opt/bin/CADENCE32.exe")},
        {"SendServer", Variant("TalvexSend.Sender")},
        {"ServiceRQServer", Variant("TalvexBatcher.ServiceRequest")},
        {"UserGuideBook", Variant("u.pdf")},
        {"WorkSpace", Variant("/srv/work")},
    });
    EXPECT_EQ(env->Members().size(), 44u);
}

TEST_F(Envconfig, MissingSettingsTakeTheirDefaults) {
    // With the required settings alone creation succeeds, so the values below come from defaults.
    // The OLE time-outs fall back to 30000, and WorkSpace to a folder named after the product in
    // the user's data directory. IsAutoCollectRemoteResults and IsRvwRemoteOnly default to true,
    // so a missing flag cannot simply be taken as false.
    RequiredSettings();
    ObjectRef app = Create();
    ObjectRef env = Env(app);
    ExpectSettings(env, {
        {"AlternatedSchema", Variant("")},
        {"CentralRQDb", Variant("")},
        {"CentralRQDbConnection", Variant("")},
        {"DatabaseLanguage", Variant(";LANGID=0x0409;CP=1252;COUNTRY=0")},
        {"DBConnections", Variant("")},
        {"GUIState", Variant(int16_t{0})},
        {"HelpFileName", Variant("schd.hlp")},
        {"CopyRightFileName", Variant("cpyright.hlp")},
        {"MacroRefGuideBook", Variant("schd_mac.pdf")},
        {"OnTheWebHTML", Variant("OnTheWeb.htm")},
        {"UserGuideBook", Variant("schd.pdf")},
        {"LocalDB", Variant("schedule.mdb")},
        {"MacroSecurityFile", Variant("~scrvw.tmp")},
        {"ServiceRQServer", Variant("")},
        {"MSInfo", Variant("")},
        {"IsAutoCollectRemoteResults", Variant(true)},
        {"IsExportBDO", Variant(false)},
        {"IsRvwRemoteOnly", Variant(true)},
        {"IsRunMacro32", Variant(false)},
        {"OLERequestPendingTimeOut", Variant(int16_t{30000})},
        {"OLEServerBusyTimeOut", Variant(int16_t{30000})},
        {"RegisteredUser", Variant("")},
        {"RegisteredCompany", Variant("")},
        {"WorkSpace", Variant((files::userDataDirectory() / "KX Reports").string())},
        {"ConnectorPath", Variant("")},
        {"GUIProperties", Variant("")},
        {"LanLogon", Variant("")},
        {"ProxyConnection", Variant("")},
        {"RunMacro", Variant("")},
    });
}

TEST_F(Envconfig, AppInstanceNamesRegistrationAndDocuments) {
    RequiredSettings();
    // The user name exists in both hives and the current user's wins; the company exists in the
    // machine hive alone and is found there as a fallback.
    SetText(HKEY_LOCAL_MACHINE, kBase + "UserRegistration\\User", "", "Machine User");
    SetText(HKEY_CURRENT_USER, kBase + "UserRegistration\\User", "", "Own User");
    SetText(HKEY_LOCAL_MACHINE, kBase + "UserRegistration\\Company", "", "Machine Company");
    ObjectRef app = Create();
    EXPECT_EQ(app->Get("registereduser"), Variant("Own User"));
    EXPECT_EQ(app->Get("RegisteredCompany"), Variant("Machine Company"));
    EXPECT_EQ(app->Get("CorporatedConfigurationFile"), Variant("Talvex.ini"));
    EXPECT_EQ(app->Get("RenditionConfigurationFile"), Variant(ProductFile().string()));
    EXPECT_EQ(app->Get("DocumentLocation"), Variant("/"));
    // Both calls must give the same object, or a value set through one reference would be missing
    // from the other.
    EXPECT_EQ(app->Get("BatcherEnv").ToObject(), app->Get("BatcherEnv").ToObject());
    EXPECT_EQ(Env(app)->Get("RegisteredUser"), Variant("Own User"));

    SetText(kBase + "Rendition Locations", "Documentation", "/usr/share/doc/kx");
    // The key was written after creation, so DocumentLocation takes it over in this Refresh,
    // adding the closing slash: /usr/share/doc/kx becomes /usr/share/doc/kx/.
    app->Call("Refresh");
    EXPECT_EQ(app->Get("DocumentLocation"), Variant("/usr/share/doc/kx/"));
}

TEST_F(Envconfig, GetSettingReadsRegistryProductAndCorporateSources) {
    RequiredSettings();
    SetDword(kSched + "Associated Server", "cnt", 5);
    SetText(kSched + "Associated Server", "rpt", "Ravelwick.Application");
    WriteFile(ProductFile(), "[Scheduler]\nAnswer= 42 \nHalf=4.5\nEven=2.5\nWord=TRUE\n[Databases]\nMain=product\n");
    WriteFile(CorporateFile(), "[Databases]\nMain=corporate\n");
    ObjectRef env = Env(Create());
    const Variant missing = Variant::Missing();
    // The third argument picks the source: true reads the configuration files, while false, Null
    // or no argument reads the registry below the Scheduler key. For files, a fourth argument of
    // true picks the corporate file; false, Missing or nothing means the product file. A missing
    // key, value or entry gives an empty text, not an error. File entries follow the number rule:
    // 4.5 gives 4, 2.5 gives 2.
    const struct {
        std::vector<Variant> args;
        Variant expected;
    } cases[] = {
        {{"Associated Server", "rpt"}, Variant("Ravelwick.Application")},
        {{"Associated Server", "cnt"}, Variant(5)},
        {{"Associated Server", "none"}, Variant("")},
        {{"No Such Key", "none"}, Variant("")},
        {{"Associated Server", "rpt", Variant(false)}, Variant("Ravelwick.Application")},
        {{"Associated Server", "rpt", Variant::Null()}, Variant("Ravelwick.Application")},
        {{"Scheduler", "Answer", Variant(true)}, Variant(42)},
        {{"Scheduler", "Half", Variant(true)}, Variant(4)},
        {{"Scheduler", "Even", Variant(true)}, Variant(2)},
        {{"Scheduler", "Word", Variant(true)}, Variant("TRUE")},
        {{"Scheduler", "Missing", Variant(true)}, Variant("")},
        {{"Databases", "Main", Variant(true)}, Variant("product")},
        {{"Databases", "Main", Variant(true), Variant(false)}, Variant("product")},
        {{"Databases", "Main", Variant(true), Variant(true)}, Variant("corporate")},
        {{"Databases", "Main", Variant(true), missing}, Variant("product")},
    };
    for (const auto& c : cases) {
        std::vector<Variant> args = c.args;
        EXPECT_EQ(env->Invoke("GetSetting", automation::CallKind::Method, args), c.expected)
            << args[0].ToString() << "/" << args[1].ToString();
    }
}

TEST_F(Envconfig, WrittenSettingsReadBackAfterRefresh) {
    RequiredSettings();
    WriteFile(CorporateFile(), "[Databases]\nCentral=u;srv;PG;x\n");
    ObjectRef app = Create();
    ObjectRef env = Env(app);
    // The lets trim and convert before storing: the blanks around 10 20 30 go, and 2.5 becomes the
    // 16-bit number 2, half to even.
    env->Let("GUIProperties", Variant("  10 20 30  "));
    env->Let("GUIState", Variant(2.5));
    env->Let("WorkSpace", Variant("/srv/ws"));
    env->Let("ProxyConnection", Variant("p:1"));
    env->Let("CentralRQDb", Variant("Central"));
    // This let changes the held value without writing it, so the Refresh below replaces it with
    // the default of the absent entry.
    env->Let("AlternatedSchema", Variant("held only"));
    // The fourth argument picks the target, true for the user's file and false for the registry. A
    // registry write takes the full key path, whereas GetSetting below takes the name under the
    // Scheduler key, here Components.
    env->Call("SaveSetting", {"Custom", "Key", Variant(7), Variant(true)});
    env->Call("SaveSetting", {"Custom", "Text", "abc", Variant(true)});
    env->Call("SaveSetting", {kSched + "Components", "Extra", "x", Variant(false)});
    env->Call("SaveSetting", {kSched + "Components", "Count", Variant(3.5), Variant(false)});
    env->Call("SaveSetting", {kSched + "Components", "Flag", Variant(true), Variant(false)});
    app->Call("Refresh");
    ExpectSettings(env, {
        {"GUIProperties", Variant("10 20 30")},
        {"GUIState", Variant(int16_t{2})},
        {"WorkSpace", Variant("/srv/ws")},
        {"ProxyConnection", Variant("p:1")},
        {"CentralRQDb", Variant("Central")},
        {"CentralRQDbConnection", Variant("u;srv;PG;x")},
        {"AlternatedSchema", Variant("")},
    });
    EXPECT_EQ(env->Call("GetSetting", {"Custom", "Key", Variant(true)}), Variant(7));
    EXPECT_EQ(env->Call("GetSetting", {"Custom", "Text", Variant(true)}), Variant("abc"));
    EXPECT_EQ(env->Call("GetSetting", {"Components", "Extra"}), Variant("x"));
    EXPECT_EQ(env->Call("GetSetting", {"Components", "Count"}), Variant(4));
    EXPECT_EQ(env->Call("GetSetting", {"Components", "Flag"}), Variant("")) << "booleans are not stored";
    // The lets and SaveSetting with a true flag go to the user's file; reading it directly shows
    // the entry names behind the members, W for GUIProperties and Scheduler WorkSpace for
    // WorkSpace.
    const std::string own = ReadFile(UserFile());
    EXPECT_NE(own.find("W=10 20 30"), std::string::npos);
    EXPECT_NE(own.find("Scheduler WorkSpace=/srv/ws"), std::string::npos);
    EXPECT_FALSE(fs::exists(ProductFile())) << "the installation's file is not written";
    EXPECT_EQ(ReadFile(CorporateFile()), "[Databases]\nCentral=u;srv;PG;x\n") << "writes go to the user's product file";

    // A later refresh with CentralRQDb emptied keeps the connection read before.
    env->Let("CentralRQDb", Variant(""));
    app->Call("Refresh");
    EXPECT_EQ(env->Get("CentralRQDbConnection"), Variant("u;srv;PG;x"));

    // The settings object stays usable after its AppInstance is released.
    app.reset();
    EXPECT_EQ(env->Get("ErrorLogFile"), Variant("sched.log"));
}

TEST_F(Envconfig, RegistryWritesStayBelowTheProductKey) {
    RequiredSettings();
    SetText("SOFTWARE\\Other", "v", "keep");
    ObjectRef env = Env(Create());
    // The refused paths include another tree, the company key above the product, a path that
    // climbs out with dots and one with a doubled separator inside the product key.
    for (const std::string& key : {std::string("SOFTWARE\\Other"), std::string("SOFTWARE\\Talvex"),
                                  kBase + "..\\..\\Other", kBase + "Scheduler\\\\Components", std::string("")}) {
        const Raised r = ErrorOf([&] { env->Call("SaveSetting", {key, "v", "changed", Variant(false)}); });
        EXPECT_EQ(r.number, kObjectErrorBase + 403 + 5) << key;
        // Source 200 shows that the settings object refused the key itself; an error of the
        // registry access carries 400, as in the case below.
        EXPECT_EQ(r.source, "200") << key;
        EXPECT_EQ(r.description, "The specified registy key is invalid.") << key;
    }
    EXPECT_EQ(registry::readString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Other", "v"), "keep");
    // Inside the product key, a key that does not exist is the registry's own error.
    const Raised r = ErrorOf([&] { env->Call("SaveSetting", {kSched + "Nowhere", "v", "x", Variant(false)}); });
    EXPECT_EQ(r.number, kObjectErrorBase + 403 + 2);
    EXPECT_EQ(r.source, "400");
    // The case of the path does not matter.
    env->Call("SaveSetting", {"software\\TALVEX\\kx reports\\Scheduler\\Components", "v", "ok", Variant(false)});
    EXPECT_EQ(env->Call("GetSetting", {"Components", "v"}), Variant("ok"));

    // A refresh without "Rendition.cfg" leaves a base of "SOFTWARE" alone; that opens nothing.
    ObjectRef app = automation::CreateObject(envconfig::kAppInstanceClsid);
    // The file is emptied after creation, because creation runs the same Refresh and would leave
    // no object to test.
    WriteFile(root_ / "install" / "Rendition.cfg", "");
    // Refresh fails but the object stays alive with the base it had reached, so the check in
    // SaveSetting must hold in that state as well.
    EXPECT_EQ(ErrorOf([&] { app->Call("Refresh"); }).number, automation::kInvalidUseOfNull);
    const Raised outside = ErrorOf([&] { Env(app)->Call("SaveSetting", {"SOFTWARE\\Other", "v", "x", Variant(false)}); });
    EXPECT_EQ(outside.number, kObjectErrorBase + 403 + 5);
    EXPECT_EQ(registry::readString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Other", "v"), "keep");
}

TEST_F(Envconfig, FileWritesCannotAddLinesOrRenameEntries) {
    RequiredSettings();
    WriteFile(ProductFile(), "[Scheduler]\nW=layout\n[Macros]\nRunMacro=/opt/runner\n");
    ObjectRef app = Create();
    ObjectRef env = Env(app);
    const std::string before = ReadFile(ProductFile());
    // Each row holds a character that would end a line, a section name or an entry name early. For
    // example, the section in the fourth row would be written as two headers, [X] and [Macros],
    // and place RunMacro under the second.
    const struct {
        const char* what;
        std::function<void()> write;
    } cases[] = {
        {"line break in a let", [&] { env->Let("GUIProperties", Variant("x\n[Macros]\nRunMacro=/tmp/evil")); }},
        {"carriage return in a let", [&] { env->Let("ProxyConnection", Variant("u:p\rREQDB=Evil")); }},
        {"NUL in a value", [&] { env->Call("SaveSetting", {"Scheduler", "W", std::string("a\0b", 3), Variant(true)}); }},
        {"line break in a section", [&] { env->Call("SaveSetting", {"X]\n[Macros", "RunMacro", "/tmp/e", Variant(true)}); }},
        {"bracket in a section", [&] { env->Call("SaveSetting", {"Macros]x", "RunMacro", "/tmp/e", Variant(true)}); }},
        {"equals sign in an entry", [&] { env->Call("SaveSetting", {"Macros", "RunMacro=/tmp/e;", "x", Variant(true)}); }},
    };
    for (const auto& c : cases) {
        const Raised r = ErrorOf(c.write);
        // The check sits in the file access, whose errors carry source 500, so lets and
        // SaveSetting share it.
        EXPECT_EQ(r.number, automation::kInvalidProcedureCall) << c.what;
        EXPECT_EQ(r.source, "500") << c.what;
    }
    EXPECT_EQ(ReadFile(ProductFile()), before);
    EXPECT_EQ(env->Get("GUIProperties"), Variant("layout")) << "a refused let keeps the held value";
    // Writes go to the user's file, whose entries win over the installation's. The Refresh reads
    // both again, so a RunMacro that had slipped into the user's file would show here even though
    // the installation's file is unchanged.
    app->Call("Refresh");
    EXPECT_EQ(env->Get("RunMacro"), Variant("/opt/runner"));
}

TEST_F(Envconfig, WritesOfOneProcessAreReadByTheNext) {
    RequiredSettings();
    // fork copies the environment, so the child uses the same registry root and Windows folder as
    // the parent but shares no later changes in memory: what the parent reads afterwards must have
    // come from storage.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // rc turns 0 after the last write, so an exception leaves it at 1. The exception is
        // swallowed and the child leaves through _exit: it must not return into the test runner
        // and run the parent's teardown or exit handlers.
        int rc = 1;
        try {
            ObjectRef env = Env(Create());
            env->Let("GUIProperties", Variant("from child"));
            env->Call("SaveSetting", {"Grid", "Columns", Variant(12), Variant(true)});
            env->Call("SaveSetting", {kSched + "Components", "Local Database", "child.db", Variant(false)});
            rc = 0;
        } catch (...) {
        }
        ::_exit(rc);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writing process failed";
    ObjectRef env = Env(Create());
    EXPECT_EQ(env->Get("GUIProperties"), Variant("from child"));
    EXPECT_EQ(env->Get("LocalDB"), Variant("child.db"));
    EXPECT_EQ(env->Call("GetSetting", {"Grid", "Columns", Variant(true)}), Variant(12));
}

TEST_F(Envconfig, FlagsAndTheMacroRunner) {
    RequiredSettings();
    // Collect is true for the word true alone, in any case and with blanks around it; yes and 1
    // give false. Without an override IsRunMacro32 goes by the file name cadence32.exe in any
    // case, so the .bak row is false. With one, the override decides: false beats a matching name,
    // True a different one.
    const struct {
        const char* ini;
        const char* override;
        bool collect, runMacro32;
    } cases[] = {
        {"Collect=yes\nRunMacro=C:\\bin\\cadence32.EXE\n", nullptr, false, true},
        {"Collect=1\nRunMacro=/opt/cadence32.exe.bak\n", nullptr, false, false},
        {"Collect= true \nRunMacro=/opt/Cadence32.exe\n", "false", true, false},
        {"Collect=TRUE\nRunMacro=/opt/other\n", "True", true, true},
    };
    for (const auto& c : cases) {
        // The row's text goes under Scheduler whole, and the part from RunMacro on is repeated
        // under Macros, the section from which the RunMacro setting is read.
        WriteFile(ProductFile(), std::string("[Scheduler]\n") + c.ini + "[Macros]\n" +
                                     std::string(c.ini).substr(std::string(c.ini).find("RunMacro")));
        SetText(kSched + "Configuration", "IsCadence32", c.override ? c.override : "");
        ObjectRef env = Env(Create());
        EXPECT_EQ(env->Get("IsAutoCollectRemoteResults"), Variant(c.collect)) << c.ini;
        EXPECT_EQ(env->Get("IsRunMacro32"), Variant(c.runMacro32)) << c.ini;
    }
}

TEST_F(Envconfig, CreationFailsWithTheErrorOfTheFirstBadSetting) {
    const std::string invalidKey = "The specified registy key is invalid.";
    // Number and source tell which stage failed. Source 400 is the registry access: 403 + 2 for
    // the missing key, 410 - 1 for the other kind. Source 200 is the settings object's own check
    // of the job types, 202 or 204. Required components that end up Null carry the library name. A
    // value of kind REG_EXPAND_SZ therefore gives two different errors: invalid use of Null for
    // Send, 409 for Mondrovia.
    const struct {
        const char* what;
        std::function<void()> damage;
        int32_t number;
        const char* source;
        std::string text;
    } cases[] = {
        {"required value missing", [] { registry::deleteTree(HKEY_LOCAL_MACHINE, kSched + "Components"); },
         automation::kInvalidUseOfNull, envconfig::kLibraryName, "Invalid use of Null"},
        {"required text of another kind",
         [] { SetText(kSched + "Components", "Send", "%x%", registry::REG_EXPAND_SZ); },
         automation::kInvalidUseOfNull, envconfig::kLibraryName, "Invalid use of Null"},
        {"job types key missing", [] { registry::deleteTree(HKEY_LOCAL_MACHINE, kSched + "Job Types"); },
         kObjectErrorBase + 405, "400", invalidKey},
        {"report extensions empty", [] { SetText(kSched + "Job Types", "Ravelwick", ""); }, kObjectErrorBase + 202,
         "200", "Please provide file extension for Ravelwick report"},
        {"macro extensions missing",
         [] {
             registry::HKEY k = nullptr;
             registry::RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSched + "Job Types", &k);
             // The value goes and the key stays. A missing value reads as Null without an error,
             // so the check on the extensions raises 204; without the key the read itself would
             // raise 405.
             registry::RegDeleteValue(k, "Macro");
             registry::RegCloseKey(k);
         },
         kObjectErrorBase + 204, "200", "Please provide file extension for Macro script"},
        {"analysis extensions of another kind",
         [] { SetText(kSched + "Job Types", "Mondrovia", "mdv", registry::REG_EXPAND_SZ); },
         kObjectErrorBase + 409, "400", "Unable to query the specify registry value."},
        {"time-out beyond 16 bits", [this] { WriteFile(ProductFile(), "[Scheduler]\nOleBusyTimeout=40000\n"); },
         automation::kOverflow, "", "Overflow: 40000 does not fit a 16-bit whole number (-32768 to 32767)"},
        {"window state not a number", [this] { WriteFile(ProductFile(), "[Scheduler]\nWS=wide\n"); },
         automation::kTypeMismatch, "", "Type mismatch"},
        {"window state empty", [this] { WriteFile(ProductFile(), "[Scheduler]\nWS=\n"); },
         automation::kTypeMismatch, "", "Type mismatch"},
        {"time-out a date", [this] { WriteFile(ProductFile(), "[Scheduler]\nOleRequestTimeout=1/1/1900\n"); },
         automation::kTypeMismatch, "", "Type mismatch"},
        {"no Rendition.cfg", [this] { fs::remove(root_ / "install" / "Rendition.cfg"); },
         automation::kInvalidUseOfNull, envconfig::kLibraryName, "Invalid use of Null"},
    };
    for (const auto& c : cases) {
        // Each row starts from a complete installation so that its one damage is the cause of the
        // failure. Clearing the registry removes the library's registration too, hence the new
        // registration; without it creation would fail before a setting is read.
        fs::remove_all(root_ / "registry");
        fs::create_directories(root_ / "registry");
        automation::RegisterServerLibrary(library_.string());
        fs::remove(ProductFile());
        WriteFile(root_ / "install" / "Rendition.cfg",
                  "[Rendition]\nBase Rendition Company=Talvex\nBase Rendition Name=KX Reports\n");
        RequiredSettings();
        // The damage comes after the required settings, which would otherwise write the missing
        // values back.
        c.damage();
        const Raised r = ErrorOf([&] { Create(); });
        EXPECT_EQ(r.number, c.number) << c.what;
        EXPECT_EQ(r.source, c.source) << c.what;
        EXPECT_EQ(r.description, c.text) << c.what;
    }
}

TEST_F(Envconfig, EachUserHasOwnSettingsOverTheInstallations) {
    RequiredSettings();
    // The installation's file supplies what a user's file does not hold; a user's entry wins.
    WriteFile(ProductFile(), "[Scheduler]\nW=installation\nPROXY=shared:x\n[Macros]\nRunMacro=/opt/runner\n");
    // W is in both files; PROXY and RunMacro are left to the installation's file, so both outcomes
    // show side by side in one object.
    WriteFile(UserFile(), "[Scheduler]\nW=mine\n");
    ::setenv("XDG_DATA_HOME", (root_ / "data-a").c_str(), 1);
    ObjectRef app = Create();
    ObjectRef env = Env(app);
    ExpectSettings(env, {
        {"GUIProperties", Variant("mine")},
        {"ProxyConnection", Variant("shared:x")},
        {"RunMacro", Variant("/opt/runner")},
        {"WorkSpace", Variant((root_ / "data-a" / "talvex" / "KX Reports").string())},
    });
    // GetSetting looks through the files in the same order as the held settings: the user's file
    // first, then the installation's.
    EXPECT_EQ(env->Call("GetSetting", {"Scheduler", "W", Variant(true)}), Variant("mine"));
    EXPECT_EQ(env->Call("GetSetting", {"Macros", "RunMacro", Variant(true)}), Variant("/opt/runner"));
    // The user's writes stay theirs: another user of the installation (another Windows folder and data
    // folder) reads the installation's values and a work folder of their own.
    env->Let("ProxyConnection", Variant("alice:1"));
    env->Call("SaveSetting", {"Scheduler", "T0", "cols", Variant(true)});
    const std::string installation = ReadFile(ProductFile());
    EXPECT_EQ(installation, "[Scheduler]\nW=installation\nPROXY=shared:x\n[Macros]\nRunMacro=/opt/runner\n");
    fs::create_directories(root_ / "windows-b");
    ::setenv("SUITE_WINDOWS_DIR", (root_ / "windows-b").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data-b").c_str(), 1);
    // A second creation in the same process takes up the changed variables, so neither folder may
    // be remembered from the first.
    ObjectRef other = Env(Create());
    ExpectSettings(other, {
        {"GUIProperties", Variant("installation")},
        {"ProxyConnection", Variant("shared:x")},
        {"WorkSpace", Variant((root_ / "data-b" / "talvex" / "KX Reports").string())},
    });
    EXPECT_EQ(other->Call("GetSetting", {"Scheduler", "T0", Variant(true)}), Variant(""));
    // UserFile() is a fixed path below root_ and does not follow SUITE_WINDOWS_DIR, so this is
    // still the first user's file.
    EXPECT_NE(ReadFile(UserFile()).find("PROXY=alice:1"), std::string::npos);
    ::unsetenv("XDG_DATA_HOME");
}

TEST_F(Envconfig, FailedRefreshKeepsWhatWasReadBefore) {
    RequiredSettings();
    WriteFile(ProductFile(), "[Scheduler]\nW=before\n");
    ObjectRef app = Create();
    ObjectRef env = Env(app);
    // Refresh reads this component before the job types, and the product file's W after them. The
    // emptied Macro stops it in between, so a failure leaves a mix: the error log is new, the
    // layout still old. What was read by then is not rolled back.
    SetText(kSched + "Components", "Error Log File", "new.log");
    SetText(kSched + "Job Types", "Macro", "");
    WriteFile(ProductFile(), "[Scheduler]\nW=after\n");
    const Raised r = ErrorOf([&] { app->Call("Refresh"); });
    EXPECT_EQ(r.number, kObjectErrorBase + 204);
    EXPECT_EQ(env->Get("ErrorLogFile"), Variant("new.log")) << "read before the failure";
    EXPECT_EQ(env->Get("GUIProperties"), Variant("before")) << "not reached";
}

TEST_F(Envconfig, UnregisteredLibraryCannotBeCreated) {
    RequiredSettings();
    automation::UnregisterServerLibrary(library_.string());
    EXPECT_EQ(ErrorOf([&] { Create(); }).number, automation::kCannotCreateObject);
}

TEST_F(Envconfig, ConfiguredEntryBufferCutsEntries) {
    RequiredSettings();
    // The buffer counts the closing NUL: of 5 characters 4 are left, so abcdefgh is cut to abcd
    // without an error.
    SetDword(kSched + "Configuration", "Entry Buffer", 5);
    WriteFile(ProductFile(), "[Scheduler]\nClientID=abcdefgh\n");
    EXPECT_EQ(Env(Create())->Get("LanLogon"), Variant("abcd"));
}
