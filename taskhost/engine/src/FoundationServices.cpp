// The engine's services as the foundation provides them.
#include "engine/FoundationServices.h"

#include "engine/RemoteSchedule.h"
#include "engine/SchedulerCycle.h"
#include "engine/clsCmpltdJob.h"
#include "engine/clsCmpltdJobs.h"
#include "engine/clsSchedules.h"

#include "foundation/Env.h"
#include "foundation/Global.h"
#include "foundation/Notifier.h"
#include "foundation/Options.h"
#include "foundation/modDb.h"
#include "foundation/modMain.h"
#include "requestserver/ServerDatabase.h"
#include "requestserver/clsRmtSchedule.h"

#include <automation/creation.h>
#include <dialogs/dialogs.h>
#include <files/files.h>

#include <cstdio>
#include <exception>
#include <memory>

namespace taskhost::engine {

namespace {

class FoundationServices : public Services {
public:
    std::string message(int32_t number) override { return clsEnv::Instance().GetMessage(number); }

    UserOptions options() override {
        const clsOptions& o = clsOptions::Instance();
        UserOptions u;
        u.StartWithin = o.StartWithin();
        u.ExecuteAt = o.ExecuteAt();
        u.RunAtHour = o.RunAtHour();
        u.RunAtMin = o.RunAtMin();
        u.IgnoreServerTasks = o.IgnoreServerTasks() != 0;
        u.WarnPriorToDelete = o.WarnPriorToDelete() != 0;
        u.PurgeCompleted = o.PurgeCompleted() != 0;
        u.PurgeCompletedAfter = o.PurgeCompletedAfter();
        u.PollingFrequency = o.PollingFrequency();
        return u;
    }

    RunSettings runSettings() override {
        clsEnv& env = clsEnv::Instance();
        RunSettings r;
        r.IsAutoCollectRemoteResults = env.IsAutoCollectRemoteResults();
        r.IsExportBDO = env.IsExportBDO();
        r.IsRunMacro32 = env.IsRunMacro32();
        r.SendServer = env.SendServer();
        r.MacroSecurityFile = env.MacroSecurityFile();
        r.RunMacro = env.RunMacro();
        r.RunTimeLimitSeconds = runTimeLimitSeconds(env);
        return r;
    }

    // Minutes a started program may run (entry "RunTimeLimit" of the product file's section "Scheduler");
    // anything but a positive whole number gives the default of an hour.
    static int32_t runTimeLimitSeconds(clsEnv& env) {
        try {
            const std::string text = env.GetSetting("Scheduler", "RunTimeLimit", automation::Variant(true)).ToString();
            const auto number = automation::ParseNumber(text);
            if (number && *number >= 1 && *number <= 10080) return static_cast<int32_t>(*number) * 60;
        } catch (...) {
        }
        return 3600;
    }

    void shellDocument(const std::string& path) override { modMain::ShellDocument(path); }
    bool stopRequested() override { return modMain::StopRequested; }
    void runStarted(int32_t group) override {
        if (process::RunRecord* runs = modDb::RunsInProgress()) runs->Started(group);
    }
    void runEnded(int32_t group) override {
        if (process::RunRecord* runs = modDb::RunsInProgress()) runs->Ended(group);
    }
    void busyPointer(bool on) override { Global::SetBusyPointer(on); }
    bool criticalRegionHeld() override { return ServerDatabase::Instance().CriticalRegion() != 0; }

    TaskTypeInfo taskTypeOfFile(const std::string& fileName) override {
        JobTypes& types = clsEnv::Instance().GetJobTypes();
        TaskTypeInfo info;
        info.code = types.TaskTypeOfFile(fileName);
        info.server = types.ServerOfFile(fileName);
        return info;
    }

    std::vector<ExportKind> exportKinds() override {
        const RepFilters filters;
        std::vector<ExportKind> kinds;
        for (int32_t i = 1; i <= filters.Count(); ++i) {
            const RepFilter& f = filters.Item(automation::Variant(i));
            kinds.push_back({f.ExtMask, f.InRavelwick, f.InMondrovia});
        }
        return kinds;
    }

    // The printers the print system knows (lpstat), the default printer first; none when there is no print
    // system, so that printing cannot be chosen.
    std::vector<std::string> printers() override {
        std::vector<std::string> names;
        std::string fallbackDefault;
        if (std::FILE* p = ::popen("lpstat -d -e 2>/dev/null", "r")) {
            char line[512];
            while (std::fgets(line, sizeof line, p)) {
                std::string text(line);
                while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
                const auto colon = text.find(": ");
                if (text.rfind("system default destination", 0) == 0 && colon != std::string::npos)
                    fallbackDefault = text.substr(colon + 2);
                else if (!text.empty() && text.find(' ') == std::string::npos)
                    names.push_back(text);
            }
            ::pclose(p);
        }
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == fallbackDefault) std::swap(names[0], names[i]);
        return names;
    }

    void notify(int32_t event, const std::string& text) override {
        clsNotifier::Instance().Notify(static_cast<int16_t>(event), automation::Variant(text));
    }
    std::string encryptPassword(const std::string& plain) override { return Global::EncryptPassword(plain); }
    std::string decryptPassword(const std::string& enc) override { return Global::DecryptPassword(enc); }

    bool confirm(const std::string& text) override {
        return dialogs::MsgBox(text, dialogs::kOkCancel | dialogs::kQuestion) == dialogs::kOk;
    }
    bool confirmRisky(const std::string& text) override {
        return dialogs::MsgBox(text, dialogs::kOkCancel | dialogs::kExclamation | dialogs::kDefaultButton2) == dialogs::kOk;
    }
    void inform(const std::string& text) override { dialogs::MsgBox(text, dialogs::kOkOnly | dialogs::kInformation); }

    [[noreturn]] void fatal(const std::string& source, const std::string& text) override {
        // Inside a handler the error in flight is the one reported; outside one, this text is, with
        // no number of an earlier error that was handled long ago.
        if (!std::current_exception()) Global::Err() = {0, source, text};
        Global::FatalError(source);
    }

    std::string newTempFile(const std::string& prefix) override { return Global::TempFileName(prefix); }
    // Inside a client's call the loop would run the user's pending commands (an editor opening) and keep
    // the client's answer waiting on the user: the engine's steps then go on without it.
    void pump() override {
        if (modMain::AnsweringClient == 0) dialogs::PumpMessages();
    }

    void storeBatchDescription(int32_t id, const automation::ObjectRef& description, bool replace) override {
        automation::ObjectRef d = description;
        if (!modDb::StoreBDOInDB(id, d, replace))
            throw std::runtime_error("the batch description of task " + std::to_string(id) + " was not stored");
    }
    void exportBatchDescription(int32_t id, const std::string& path) override { Global::ExportScheduleBdo(path, id); }
    void writeBatchDescription(int32_t id, files::ReplacingWriter& out) override {
        // Without a stored description as the export says it.
        if (!modDb::ReadBDOFromDB(id, out))
            throw automation::AutomationError(automation::kObjectErrorBase + 4003, "Global.ExportScheduleBdo",
                                              clsEnv::Instance().GetMessage(4003));
        pump();
    }
    automation::ObjectRef rebuildFromBdoFile(const automation::ObjectRef& app, const std::string& path) override {
        // The file holds a description with its credentials: it goes on every path, also a failed rebuild.
        struct Remove {
            std::string p;
            ~Remove() {
                std::error_code ignored;
                files::removeFile(p, ignored);
            }
        } remove{path};
        return Global::RebuildFromBdoFile(app, path);
    }
    automation::ObjectRef createObject(const std::string& classId) override { return automation::CreateObject(classId); }
    void checkAppVersion(const automation::ObjectRef& app, int16_t& major, int16_t& minor, std::string& edition) override {
        Global::CheckAppVersion(app, &major, &minor, &edition);
    }
    bool warnToolsMissing(bool show) override { return Global::WarnToolsMissing(false, show); }
    std::unique_ptr<RemoteSchedule> createRemoteSchedule() override { return std::make_unique<rq::clsRmtSchedule>(); }
    void showRequestErrors() override { Global::ShowErrorList(); }
    bool enterCriticalRegion() override { return Global::EnterCriticalRegion(); }
    void detachServer() override { ServerDatabase::Instance().DetachDatabase(); }
    void leaveCriticalRegion() override { ServerDatabase::Instance().SetCriticalRegion(0); }
    // Passed-over steps go to the error log quietly: a start with many old rows must not beep at each.
    void log(const std::string& source, const std::string& text) override {
        Global::AppendToFatalLog(source + ": " + text);
    }
};

} // namespace

Engine& TheEngine() {
    static FoundationServices services;
    static Engine engine(services,
                         CursorSlots{&modDb::RmtSchdlRs, &modDb::SchdlBdoRs, &modDb::SchedulesRs, &modDb::CompletedRs});
    static const bool flagsBound = [] {
        engine.BusyFlag = &modMain::BusyFlag;
        engine.UiStarted = &modMain::UiStarted;
        return true;
    }();
    (void)flagsBound;
    return engine;
}

void InstallEngine() {
    modDb::Hooks().schedules = [] {
        Engine& e = TheEngine();
        e.SchedDb = modDb::SchedDb.get();
        e.Schedules().LoadFromDb();
    };
    modDb::Hooks().completedJobs = [] {
        Engine& e = TheEngine();
        e.SchedDb = modDb::SchedDb.get();
        // A credentials file left by a run that never ended (the process killed) goes before anything
        // runs again; only a plain file of this user's is touched.
        removeLeftoverCredentials(clsEnv::Instance().MacroSecurityFile());
        // A database loaded again (opened anew after a close) brings its jobs afresh.
        e.ReleaseCompletedJobs();
        e.CompletedJobs().LoadFromDb();
    };
    modMain::TimerTick = [] {
        static SchedulerCycle cycle(TheEngine());
        ++modMain::TicksInProgress;
        struct Done {
            ~Done() { --modMain::TicksInProgress; }
        } done;
        cycle.Tick();
    };
}

} // namespace taskhost::engine
