// A scheduler database in a temporary folder with the tables the schedule engine reads and writes, the
// report writer's double registered under a temporary registry root, and services that keep stored batch
// descriptions in SchdlBDO segments and register server tasks by writing their mirror rows.
#pragma once
#include "SchedulerTables.h"
#include "TestServices.h"
#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/RemoteSchedule.h"
#include "engine/clsSchedule.h"
#include "engine/clsSchedules.h"

#include <automation/creation.h>
#include <files/other_account.h>
#include <automation/dispatch.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace taskhost::engine::fakes {

namespace fs = std::filesystem;

// The request-server side of a server task as far as the schedule sees it: a registration that succeeds
// or is refused as the test says, and the mirror row written through the shared RmtSchdl cursor.
class FakeRemoteSchedule : public RemoteSchedule {
public:
    FakeRemoteSchedule(Engine& e, bool& accept, std::vector<std::string>& calls) : engine_(e), accept_(accept), calls_(calls) {}

    void NewRemoteSchedule(const automation::ObjectRef&, clsSchedule& owner) override {
        calls_.push_back("register " + std::to_string(owner.Id()));
        Status = accept_;
        if (!Status) return;
        BatchId = 7000 + owner.Id();
        DatabaseLogicalName = "CENTRAL";
        DatabaseUserId = "batchuser";
        DatabasePassword = "enc:stored";
        NumberOfRowsLimit = 500;
        TextBlobSizeLimit = 64;
        ExecutionTimeLimit = 30;
        localdb::Recordset& m = engine_.rmtSchdlRs();
        m.AddNew();
        m.Set("Status", int16_t{1});
        m.Set("LclId", static_cast<int64_t>(owner.Id()));
        m.Set("BatchId", static_cast<int64_t>(BatchId));
        m.Set("SrvTyp", true);
        m.Set("UserLogon", "scheduler");
        m.Set("FileName", owner.Name());
        m.Set("DataBaseUserId", DatabaseUserId);
        m.Set("DatabasePassword", DatabasePassword);
        m.Set("UserProfile", " ");
        m.Set("UserProfilePassword", " ");
        m.Set("DatabaseCode", "PG");
        m.Set("DataBaseLogicalName", DatabaseLogicalName);
        m.Set("ConnectString", " ");
        m.Set("NumberOfRowsLimit", int64_t{500});
        m.Set("TextBlobSizeLimit", int64_t{64});
        m.Set("ExecutionTimeLimit", int64_t{30});
        m.Set("MSets", SuppressMultipleSets != 0);
        m.Update();
        Bookmark = m.LastModified();
        owner.setStatus(kStatusActive);
        owner.UpdateStatus();
    }
    void RegisterAtServer(bool, bool timeTable, bool) override {
        calls_.push_back(std::string("reregister") + (timeTable ? " timetable" : ""));
        Status = accept_;
    }
    bool DeleteAtServer() override {
        calls_.push_back("delete batch");
        return accept_;
    }
    bool DeleteJobAtServer(double batchId, double jobId) override {
        calls_.push_back("delete job " + std::to_string(static_cast<int64_t>(batchId)) + "/" +
                         std::to_string(static_cast<int64_t>(jobId)));
        return accept_;
    }
    void Delete() override {
        localdb::Recordset& m = engine_.rmtSchdlRs();
        m.SetIndex("LclId_X");
        m.Seek("=", localdb::Value(static_cast<int64_t>(LclId)));
        if (m.NoMatch()) engine_.svc.fatal("clsRmtSchedule.Delete", "non-matching RemoteSchedule in database");
        m.Delete();
    }
    void UpdateDBUserProfile(bool) override { calls_.push_back("update profile"); }
    void ReviewRmtJobs() override { calls_.push_back("review jobs " + std::to_string(LclId)); }

private:
    Engine& engine_;
    bool& accept_;
    std::vector<std::string>& calls_;
};

class DbServices : public TestServices {
public:
    Engine* engine = nullptr;
    bool acceptRegistration = true;
    bool criticalRegionFree = true;
    std::vector<std::string> remoteCalls;
    std::vector<std::string> logged;

    // The foundation's segment store, over the cursors the engine shares with it.
    void storeBatchDescription(int32_t id, const automation::ObjectRef& d, bool replace) override {
        automation::ObjectRef description = d;
        modDb::StoreBDOInDB(id, description, replace);
    }
    void exportBatchDescription(int32_t id, const std::string& path) override {
        if (!modDb::ReadBDOFromDB(id, path)) throw std::runtime_error("no stored description");
    }
    std::string storedDescription(int32_t id) {
        const std::string path = newTempFile("chk");
        std::string text;
        if (modDb::ReadBDOFromDB(id, path)) {
            std::ifstream in(path, std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(in), {});
        }
        std::remove(path.c_str());
        return text;
    }
    automation::ObjectRef rebuildFromBdoFile(const automation::ObjectRef& app, const std::string& path) override {
        struct Remove {
            std::string p;
            ~Remove() { std::remove(p.c_str()); }
        } remove{path};
        app->Call("UseQueryWarnings", {automation::Variant(int16_t{0})});
        return app->Call("RebuildBatchDescription", {automation::Variant(path)}).ToObject();
    }
    automation::ObjectRef createObject(const std::string& classId) override { return automation::CreateObject(classId); }
    void checkAppVersion(const automation::ObjectRef& app, int16_t& major, int16_t& minor, std::string& edition) override {
        const std::string v = app->Get("Version").ToString();
        major = static_cast<int16_t>(std::stoi(v));
        minor = static_cast<int16_t>(std::stoi(v.substr(v.find('.') + 1)));
        edition = v.substr(v.find(' ') + 1);
        edition = edition.substr(0, edition.find(' '));
        std::transform(edition.begin(), edition.end(), edition.begin(), ::toupper);
    }
    bool warnToolsMissing(bool) override { return false; }
    std::unique_ptr<RemoteSchedule> createRemoteSchedule() override {
        return std::make_unique<FakeRemoteSchedule>(*engine, acceptRegistration, remoteCalls);
    }
    bool enterCriticalRegion() override {
        remoteCalls.push_back("enter region");
        return criticalRegionFree;
    }
    void detachServer() override { remoteCalls.push_back("detach"); }
    void leaveCriticalRegion() override { remoteCalls.push_back("leave region"); }
    void log(const std::string& source, const std::string& text) override { logged.push_back(source + ": " + text); }
};

// Gives each test a fresh database, registry root and report-writer registration.
class EngineTest : public ::testing::Test {
protected:
    // A fixture that needs more of the services hands in its own.
    explicit EngineTest(std::unique_ptr<DbServices> services = std::make_unique<DbServices>())
        : svcOwner_(std::move(services)), svc(*svcOwner_) {}

    std::unique_ptr<DbServices> svcOwner_;
    fs::path dir;
    DbServices& svc;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<localdb::Database> db;

    void SetUp() override {
        setenv("TZ", "America/New_York", 1);
        tzset();
        dir = fs::temp_directory_path() / ("engine-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "registry");
        fs::create_directories(dir / "files");
        ::chmod(dir.c_str(), 0700);
        setenv("SUITE_REGISTRY_ROOT", (dir / "registry").c_str(), 1);
        automation::RegisterServerLibrary(REPORTWRITER_DOUBLE);
        svc.tempDir = dir / "files";
        db = createSchedulerDatabase((dir / "sched.db").string());
        openEngine();
    }
    void TearDown() override {
        engine.reset();
        modDb::RmtSchdlRs.reset();
        modDb::SchdlBdoRs.reset();
        modDb::SchedulesRs.reset();
        db.reset();
        Clock::release();
        fs::remove_all(dir);
    }
    // A fresh engine over the same file, as a new process would have.
    void openEngine() {
        engine.reset();
        engine = std::make_unique<Engine>(svc, CursorSlots{&modDb::RmtSchdlRs, &modDb::SchdlBdoRs, &modDb::SchedulesRs});
        svc.engine = engine.get();
        engine->SchedDb = db.get();
        engine->Schedules().LoadFromDb();
    }
    std::string file(const std::string& name) {
        const fs::path p = dir / "files" / name;
        if (!fs::exists(p)) std::ofstream(p) << "x";
        return p.string();
    }
    std::shared_ptr<clsSchedule> newTask(const std::string& fileName) {
        auto s = engine->Schedules().Create();
        s->setName(file(fileName));
        return s;
    }
    localdb::Value column(int32_t id, const char* col) {
        auto rs = db->OpenRecordset("Schedules");
        rs->SetIndex("Id_X");
        rs->Seek("=", localdb::Value(static_cast<int64_t>(id)));
        if (rs->NoMatch()) return localdb::Value();
        return rs->Get(col);
    }
    int64_t rowCount(const char* table) { return db->OpenRecordset(table)->RecordCount(); }
};

// What `look` answers in a process of its own (a fork of this one): what another process sees of the files,
// such as what was committed to the local database. A failure is answered as its text.
inline std::string inChildProcess(const std::function<std::string()>& look) { return files::runInChild(look); }

// The message number a call raises, or 0 when it raises nothing.
template <class F>
int32_t raised(F&& f) {
    try {
        f();
    } catch (const MessageError& e) {
        return e.messageNumber();
    }
    return 0;
}

} // namespace taskhost::engine::fakes
