// What the tests of completed jobs and runs add to the engine's fixture: the doubles of the report writer,
// the analysis product, the send component and the macro runner registered and journalling into a file of
// the test, the run settings (credentials file, macro runner, time limit), the ten export kinds, the
// shell's open through a stand-in "xdg-open" found first on the PATH, and helpers that read the journal,
// the Completed rows and files.
#pragma once
#include "EngineFixture.h"
#include "engine/clsCmpltdJob.h"
#include "engine/clsCmpltdJobs.h"
#include "foundation/modMain.h"

#include <automation/error.h>
#include <messages/messages.h>

#include <sstream>

namespace taskhost::engine::fakes {

class RunServices : public DbServices {
public:
    RunSettings settings;

    RunSettings runSettings() override { return settings; }
    // The texts installed beside the programs, so a test reads what a user reads.
    std::string message(int32_t n) override {
        static const messages::Catalogue installed = [] {
            messages::Catalogue c;
            c.LoadFolder((fs::read_symlink("/proc/self/exe").parent_path() / "messages").string());
            return c;
        }();
        const auto text = installed.Find(n);
        return text ? *text : DbServices::message(n);
    }
    std::vector<ExportKind> exportKinds() override {
        std::vector<ExportKind> kinds;
        for (const char* k : {"dbf", "csv", "xls", "xlf", "rvs", "wk1", "dat", "sql", "txt", "rvq"}) {
            const std::string kind = k;
            kinds.push_back({kind, true, kind == "csv" || kind == "xls"});
        }
        return kinds;
    }
    // The foundation's segment store, answering a missing description as the program does.
    void exportBatchDescription(int32_t id, const std::string& path) override {
        if (!modDb::ReadBDOFromDB(id, path))
            throw automation::AutomationError(kObjectErrorBase + 4003, "Global.ExportScheduleBdo", "no description");
    }
    void writeBatchDescription(int32_t id, files::ReplacingWriter& out) override {
        if (!modDb::ReadBDOFromDB(id, out))
            throw automation::AutomationError(kObjectErrorBase + 4003, "Global.ExportScheduleBdo", "no description");
    }
    void shellDocument(const std::string& path) override { modMain::ShellDocument(path); }
    // The program's stop, asked while a run waits; onPump stands for the messages a wait lets through.
    bool stop = false;
    std::function<void()> onPump;
    bool stopRequested() override { return stop; }
    void pump() override {
        if (onPump) onPump();
    }
    std::vector<int32_t> started, ended;
    void runStarted(int32_t group) override { started.push_back(group); }
    void runEnded(int32_t group) override { ended.push_back(group); }
};

class RunTest : public EngineTest {
protected:
    RunServices& run = static_cast<RunServices&>(svc);
    fs::path journalPath;

    RunTest() : EngineTest(std::make_unique<RunServices>()) {}

    void SetUp() override {
        EngineTest::SetUp();
        for (const char* library : {REPORTWRITER_DOUBLE, ANALYSIS_DOUBLE, SENDCOMPONENT_DOUBLE})
            automation::RegisterServerLibrary(library);
        journalPath = dir / "journal";
        setenv("DOUBLES_JOURNAL", journalPath.c_str(), 1);
        run.settings.MacroSecurityFile = (dir / "credentials.tmp").string();
        run.settings.RunMacro = MACRORUNNER_DOUBLE;
        run.settings.SendServer = "TestSend.Sender";
        run.settings.RunTimeLimitSeconds = 20;
        setenv("MACRORUNNER_DOUBLE_CREDENTIALS", run.settings.MacroSecurityFile.c_str(), 1);
        // The shell's open reaches this stand-in first; it notes what it was asked to open.
        fs::create_directories(dir / "bin");
        script("bin/xdg-open", "echo \"xdg-open($1)\" >> '" + journalPath.string() + "'\n");
        setenv("PATH", ((dir / "bin").string() + ":" + savedPath_).c_str(), 1);
        engine->CompletedJobs().LoadFromDb();
    }
    void TearDown() override {
        for (const char* v : {"DOUBLES_JOURNAL", "MACRORUNNER_DOUBLE_CREDENTIALS", "MACRORUNNER_DOUBLE_EXIT",
                              "MACRORUNNER_DOUBLE_SLEEP", "REPORTWRITER_DOUBLE_QUERY_ERRORS", "REPORTWRITER_DOUBLE_FAIL",
                              "REPORTWRITER_DOUBLE_VERSION", "ANALYSIS_DOUBLE_FAIL", "SENDCOMPONENT_DOUBLE_FAIL"})
            unsetenv(v);
        setenv("PATH", savedPath_.c_str(), 1);
        EngineTest::TearDown();
    }
    // A fresh engine over the same file, with its completed jobs loaded, as a new process has.
    void reopen() {
        openEngine();
        engine->CompletedJobs().LoadFromDb();
    }

    // An executable shell script in the test's folder.
    std::string script(const std::string& name, const std::string& body) {
        const fs::path p = dir / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "#!/bin/sh\n" << body;
        fs::permissions(p, fs::perms::owner_all);
        return p.string();
    }
    std::vector<std::string> journal() {
        std::vector<std::string> lines;
        std::ifstream in(journalPath);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // The journal lines that begin with one of the prefixes, in order.
    std::vector<std::string> calls(std::initializer_list<const char*> prefixes) {
        std::vector<std::string> out;
        for (const auto& line : journal())
            for (const char* p : prefixes)
                if (line.rfind(p, 0) == 0) out.push_back(line);
        return out;
    }
    void clearJournal() { fs::remove(journalPath); }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Runs the task now as the due check would have it run, and answers the job it made.
    std::shared_ptr<clsCmpltdJob> runNow(clsSchedule& task) {
        auto job = std::make_shared<clsCmpltdJob>(*engine);
        job->GenFromSchedule(task);
        return job;
    }
    // A finished job of a server task as the request server's job table gives it.
    RemoteJob serverJobRow(clsSchedule& task, int16_t status, double jobId = 5) {
        RemoteJob r;
        r.Owner = task.RmtSchedule();
        r.Status = status;
        r.JobId = jobId;
        r.ActualStart = makeSerial(2000, 3, 14, 22, 0);
        r.ActualEnd = makeSerial(2000, 3, 14, 22, 5);
        r.TableName = "RES_T";
        r.OverFlowTables = 2;
        r.Columnmapping = "name1 T1:1:3:1";
        r.AltType = "PG";
        r.AltConnection = "host=alt";
        return r;
    }
    localdb::Value completed(const clsCmpltdJob& job, const char* column) {
        auto rs = db->OpenRecordset("Completed");
        rs->SetBookmark(job.BookmarkBytes());
        return rs->Get(column);
    }
    std::string errLinesRow(const clsCmpltdJob& job) {
        const localdb::Bytes b = completed(job, "ErrLines").AsBytes();
        return std::string(b.begin(), b.end());
    }

    static bool endsWith(const std::string& text, const std::string& tail) {
        return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    }

private:
    std::string savedPath_ = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
};

} // namespace taskhost::engine::fakes
