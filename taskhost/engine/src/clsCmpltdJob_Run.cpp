// Running a completed job: taking over the schedule, dispatching by task type, and the three runners: a
// report-writer report opened from the task's stored batch description, an analysis-product report opened
// as an automation object, and every other task (a macro through the macro runner, a program or batch
// file, a document through the shell's open), followed by the task's post-processing command.
#include "engine/clsCmpltdJob.h"

#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/Services.h"
#include "engine/clsCmpltdJobs.h"
#include "engine/clsSchedule.h"

#include <automation/creation.h>
#include <automation/dispatch.h>
#include <files/files.h>
#include <process/process.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace taskhost::engine {

namespace {

std::string describe(const std::exception& e) {
    if (const auto* a = dynamic_cast<const automation::AutomationError*>(&e)) return a->description();
    return e.what();
}

std::string fileExtension(const std::string& name) {
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// The program a report task needs, in its user's words: a missing one is named by the kind of file it
// serves and with what to do, as the task editor names it when the task is stored.
automation::ClassRole serverRole(Services& svc, int32_t what, const std::string& extension) {
    return {formatMessageText(svc.message(what), {extension}),
            formatMessageText(svc.message(4012), {extension, extension})};
}

// The arguments that follow a quoted program ("prog" a b): the text after its closing quote; a command
// whose program is not quoted is one path and has none.
std::string commandLineArguments(const std::string& command) {
    const std::string t = trimmed(command);
    if (t.empty() || t[0] != '"') return "";
    const auto close = t.find('"', 1);
    return close == std::string::npos ? "" : trimmed(t.substr(close + 1));
}

// An argument text as the words a program receives: blanks separate, double quotes group.
std::vector<std::string> splitArguments(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, any = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any) words.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (any) words.push_back(word);
    return words;
}

// The credentials file a macro reads: made anew for each run, readable by this user only, never through
// a link planted under its name, and removed however the run ends.
class CredentialsFile {
public:
    explicit CredentialsFile(std::string path) : path_(std::move(path)) {}
    ~CredentialsFile() {
        if (fd_ >= 0) ::close(fd_);
        std::error_code ignored;
        if (created_) files::removeFile(path_, ignored);
    }
    CredentialsFile(const CredentialsFile&) = delete;
    CredentialsFile& operator=(const CredentialsFile&) = delete;

    void create() {
        if (path_.empty()) throw std::runtime_error("no credentials file is named in the settings");
        // A file left by an earlier run (the scheduler killed meanwhile) goes first: its content must not
        // survive behind shorter new values, and O_EXCL below then proves the new file is ours alone.
        try {
            files::removeFile(path_);
        } catch (const std::system_error& e) {
            throw std::system_error(e.code(), "cannot replace the credentials file " + path_ + ": " + files::reasonOf(e));
        }
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "cannot create the credentials file " + path_);
        created_ = true;
    }
    void write(const std::string& value) {
        std::string bytes = toAnsi(value);
        bytes.push_back('\0');
        for (size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw std::system_error(errno, std::generic_category(), "cannot write the credentials file " + path_);
            done += static_cast<size_t>(n);
        }
    }
    void close() {
        if (fd_ >= 0 && ::close(fd_) != 0) {
            fd_ = -1;
            throw std::system_error(errno, std::generic_category(), "cannot write the credentials file " + path_);
        }
        fd_ = -1;
    }

private:
    std::string path_;
    int fd_ = -1;
    bool created_ = false;
};

} // namespace

void removeLeftoverCredentials(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) return;
    std::error_code ignored;
    if (S_ISREG(st.st_mode) && st.st_uid == ::getuid()) files::removeFile(path, ignored);
}

// ---- taking over the schedule ----

void clsCmpltdJob::BeginFromSchedule(clsSchedule& schedule) {
    Id = schedule.Id();
    setName(schedule.Name());
    Desc = schedule.Desc().empty() ? " " : schedule.Desc();
    Execon = schedule.Execon();
    StartTime = schedule.LastRunTime();
    TaskType = schedule.TaskType();
}

void clsCmpltdJob::FinishFromSchedule(clsSchedule& schedule) {
    ExecFromSchedule(schedule);
    recordOutcome();
    engine_.CompletedJobs().Add(*this);
    engine_.svc.notify(3, "");
}

void clsCmpltdJob::GenFromSchedule(clsSchedule& schedule) {
    BeginFromSchedule(schedule);
    ExecFromSchedule(schedule);
    AddToDb();
    engine_.CompletedJobs().Add(*this);
    engine_.svc.notify(3, "");
}

void clsCmpltdJob::ExecFromSchedule(clsSchedule& schedule) {
    Services& svc = engine_.svc;
    // A runner that fails outside its own handling still leaves its reason in the job: a run is never
    // recorded as a success because its failure escaped.
    auto step = [&](auto&& run) {
        try {
            run();
        } catch (const FatalError&) {
            throw;
        } catch (const std::exception& e) {
            markFailed(describe(e));
        }
    };
    step([&] { svc.busyPointer(true); });
    svc.notify(1, svc.message(2005));
    svc.pump();
    const int16_t postProcess = schedule.RsltsCmd();
    switch (TaskType) {
    case kTaskReportWriter:
        step([&] { RunRvr(schedule, 0); });
        break;
    case kTaskAnalysis:
        step([&] { RunMvr(schedule); });
        break;
    default:
        step([&] { RunOther(schedule); });
        break;
    }
    // A run ended by the program's stop is recorded as such; its post-processing does not start.
    if (postProcess != 0 && !svc.stopRequested()) step([&] { RunOther(schedule, postProcess); });
    if (Execon == kExecLocal) EndTime = Clock::now();
    svc.busyPointer(false);
    svc.notify(1, "");
}

// ---- the report writer ----

bool clsCmpltdJob::RunRvr(clsSchedule& schedule, int16_t ignoreResultOptions) {
    Services& svc = engine_.svc;
    std::string file;
    try {
        file = svc.newTempFile("bdo");
    } catch (...) {
    }
    try {
        if (!file.empty()) ExportBdo(file, schedule.Id());
    } catch (...) {
        // Without a description the rebuild below fails, and that failure is what the job records.
    }
    automation::ObjectRef description;
    engine_.ReportWriterApp = nullptr;
    svc.notify(1, svc.message(2006));
    svc.pump();

    bool answer = false;
    bool failed = false;
    std::string reason;
    try {
        {
            const automation::CreationRole role(serverRole(svc, 4010, fileExtension(unquoteFileName(name_))));
            engine_.ReportWriterApp = svc.createObject(serverClass_);
        }
        automation::ObjectRef app = engine_.ReportWriterApp;
        app->Call("UseQueryWarnings", {automation::Variant(int16_t{0})});
        description = app->Call("RebuildBatchDescription", {automation::Variant(file)}).ToObject();
        svc.pump();
        bool open = true;
        if (Execon == kExecServer) {
            if (!AltConnection.empty()) {
                // A result held in another database needs a report writer that can reach one (5 or later).
                int16_t major = 0, minor = 0;
                std::string edition;
                svc.checkAppVersion(app, major, minor, edition);
                if (major < 5)
                    throw MessageError(kObjectErrorBase + 665, "clsCmpltdJob.RunRvr",
                                       formatMessageText(svc.message(665), {std::to_string(major) + "." +
                                                                            std::to_string(minor)}));
                description->Let("DBType", automation::Variant(AltType));
                description->Let("PhysicalName", automation::Variant(AltConnection));
            }
            description->Let("ResultTableName", automation::Variant(TableName));
            description->Let("ResultTables", automation::Variant(OverFlowTables));
            description->Let("OverFlowColumnMapping", automation::Variant(ExpandColumnMapping(Columnmapping)));
            if (WithErrs != 0) {
                // The server job ended with errors (or its mapping is malformed): its result is not opened.
                open = false;
                svc.notify(1, "");
                svc.busyPointer(false);
            } else {
                description->Let("RowLimitExceeded", automation::Variant(RowLimitExceeded));
                description->Let("TextBlobLimitExceeded", automation::Variant(BlobLimitExceeded));
                description->Let("ExecutionLimitExceeded", automation::Variant(ExecutionLimitExceeded));
                description->Let("ResultTimeStamp", automation::Variant::Date(StartTime));
            }
        }
        if (open) {
            std::vector<automation::Variant> byRef{automation::Variant(description)};
            app->Invoke("OpenReportWithBatchedResult", automation::CallKind::Method, byRef);
            byRef = {automation::Variant(description)};
            app->Invoke("DestroyBatchDescription", automation::CallKind::Method, byRef);
            // The report writer hands the released description back as Nothing.
            description = byRef[0].IsObject() ? byRef[0].ToObject() : nullptr;
            if (app->Get("WindowState").ToInt16() == 0) app->Let("WindowState", automation::Variant(int16_t{2}));
            app->Call("Visible", {automation::Variant(true)});
            svc.notify(1, "");
            svc.pump();
            if (ignoreResultOptions == 0) ProcRslts(schedule, engine_.ReportWriterApp);
            if (WithErrs == 0)
                answer = true;
            else
                failed = true;
        }
    } catch (const FatalError&) {
        throw;
    } catch (const std::exception& e) {
        failed = true;
        reason = describe(e);
    }
    if (failed) {
        answer = false;
        svc.notify(1, "");
        svc.busyPointer(false);
        WithErrs = -1;
        ErrLines = reason;
        if (engine_.ReportWriterApp) {
            try {
                // The report writer's pending query errors, one a line, until it has none left (a bound
                // keeps a report writer that never says "none" from holding the scheduler).
                for (int i = 0; i < 1000; ++i) {
                    const std::string more = engine_.ReportWriterApp->Call("GetNextQueryError").ToString();
                    if (more.empty()) break;
                    ErrLines += "\r\n" + more;
                }
            } catch (...) {
            }
        } else {
            ErrLines += "\r\n" + formatMessageText(svc.message(2013), {"\"" + fileExtension(unquoteFileName(name_)) + "\""});
        }
    }
    // Cleanup: the temporary description (it holds the task's stored credentials) goes on every path.
    std::error_code ignored;
    if (!file.empty()) files::removeFile(file, ignored);
    if (description && engine_.ReportWriterApp) {
        try {
            std::vector<automation::Variant> byRef{automation::Variant(description)};
            engine_.ReportWriterApp->Invoke("DestroyBatchDescription", automation::CallKind::Method, byRef);
        } catch (...) {
        }
    }
    description.reset();
    engine_.ReportWriterApp = nullptr;
    svc.busyPointer(false);
    return answer;
}

// ---- the analysis product ----

bool clsCmpltdJob::RunMvr(clsSchedule& schedule) {
    Services& svc = engine_.svc;
    WithErrs = 0;
    svc.busyPointer(true);
    automation::ObjectRef report;
    try {
        {
            const automation::CreationRole role(serverRole(svc, 4011, fileExtension(unquoteFileName(name_))));
            report = svc.getObject(schedule.Name(), serverClass_);
        }
        report->Get("Application").ToObject()->Call("Activate");
        report->Let("Visible", automation::Variant(true));
        svc.busyPointer(false);
        ProcRslts(schedule, report);
        if (schedule.RsltsExprt().empty() && schedule.RsltsHtml() != 1 && schedule.RsltsPrt() != 1) report->Call("Restore");
        report.reset();
    } catch (const FatalError&) {
        throw;
    } catch (const std::exception& e) {
        svc.busyPointer(false);
        report.reset();
        WithErrs = -1;
        ErrLines = describe(e) + "\r\n" +
                   formatMessageText(svc.message(2013), {"\"" + fileExtension(unquoteFileName(name_)) + "\""});
    }
    return false;
}

// ---- macros, programs, documents and the post-processing command ----

bool clsCmpltdJob::RunOther(clsSchedule& schedule, std::optional<int16_t> postProcess) {
    Services& svc = engine_.svc;
    const RunSettings settings = svc.runSettings();
    CredentialsFile credentials(settings.MacroSecurityFile);
    try {
        (void)clsSchedule::ClassId();
        credentials.create();
        // A report-writer or analysis task refuses its credentials (2647): that one adds nothing.
        auto put = [&](std::string (clsSchedule::*get)() const) {
            try {
                credentials.write((schedule.*get)());
            } catch (const MessageError& e) {
                if (e.messageNumber() != 2647) throw;
            }
        };
        put(&clsSchedule::CatLogUsrCls);
        put(&clsSchedule::CatLogUsrPw);
        put(&clsSchedule::DbUsrId);
        put(&clsSchedule::DbUsrPw);
        credentials.close();
    } catch (const FatalError&) {
        throw;
    } catch (const std::exception& e) {
        markFailed(describe(e));
        return false;
    }

    std::string command;
    int16_t type = 0;
    if (!postProcess) {
        command = name_;
        type = schedule.TaskType();
    } else {
        command = "\"" + schedule.RsltsCmdFName() + "\" " + std::to_string(schedule.Id());
        type = svc.taskTypeOfFile(unquoteFileName("\"" + schedule.RsltsCmdFName() + "\"")).code;
    }
    const std::string program = unquoteFileName(command);
    std::vector<std::string> arguments = splitArguments(commandLineArguments(command));
    // The post-processing command has always received the task's Id twice; its programs expect that.
    if (postProcess) arguments.push_back(std::to_string(schedule.Id()));

    if (!postProcess) {
        WithErrs = 0;
        ErrLines = " ";
    }
    // A file the user may run as it is (an ELF binary or a "#!" script with execute permission) is a
    // program whatever its name, also in a task stored as a document before.
    if (type == kTaskShell && process::IsExecutableProgram(program)) type = kTaskProgram;
    if (type == kTaskMacro || type == kTaskProgram) {
        std::vector<std::string> argv;
        if (type == kTaskMacro) {
            argv = {trimmed(settings.RunMacro), program};
        } else if (::access(program.c_str(), X_OK) == 0) {
            argv = {program};
        } else {
            // A batch file that is not itself executable is read by the command interpreter.
            const char* shell = std::getenv("SHELL");
            argv = {shell && *shell ? shell : "/bin/sh", program};
        }
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        RunProgram(argv, settings);
    } else {
        try {
            svc.shellDocument(program);
        } catch (const FatalError&) {
            throw;
        } catch (const std::exception& e) {
            markFailed(describe(e));
            return false;
        }
    }
    return false;
}

void clsCmpltdJob::RunProgram(const std::vector<std::string>& argv, const RunSettings& settings) {
    Services& svc = engine_.svc;
    std::unique_ptr<process::ProgramRun> run;
    try {
        // Its error output is kept as the job shows it: the last lines, each cut as it arrives, so that a
        // line of any length is kept (cut) and costs no more than a short one.
        run = std::make_unique<process::ProgramRun>(
            argv, "", process::ErrorTailShape{kErrorOutputLines, kErrorOutputLineLength});
    } catch (const std::exception& e) {
        markFailed(formatMessageText(svc.message(2017), {describe(e)}));
        return;
    }
    const pid_t group = run->Pid();
    // Kept beside the database while it runs: a scheduler killed meanwhile leaves its successor the
    // group to end. A record that cannot be written costs only that.
    auto record = [&](void (Services::*step)(int32_t)) {
        try {
            (svc.*step)(group);
        } catch (const FatalError&) {
            throw;
        } catch (const std::exception& e) {
            svc.log("clsCmpltdJob.RunOther", e.what());
        }
    };
    record(&Services::runStarted);
    const int limitMs = settings.RunTimeLimitSeconds > 0 && settings.RunTimeLimitSeconds < INT32_MAX / 1000
                            ? settings.RunTimeLimitSeconds * 1000
                            : 3600 * 1000;
    const int code = run->Wait(300, [&] { svc.pump(); }, limitMs, [&] { return svc.stopRequested(); });
    if (code == process::ProgramRun::kStopped) {
        // The program is asked to end with everything it started; the scheduler's own end waits for it.
        run->End(1000);
        markFailed(svc.message(2020));
    } else if (code == -1) {
        // Hung or far too slow: it and whatever it started end, and the job says so.
        run->End(2000);
        markFailed(formatMessageText(svc.message(2015), {std::to_string((limitMs / 1000 + 59) / 60)}));
    } else if (code != 0) {
        markFailed(formatMessageText(svc.message(2016), {std::to_string(code)}));
    }
    record(&Services::runEnded);
    if (code == 0) return;
    // What the program said of its failure: its last lines of error output, kept with the job.
    const std::vector<std::string> lines = run->ErrorTail(kErrorOutputLines);
    if (lines.empty()) return;
    addErrLine(svc.message(2021));
    for (const std::string& line : lines) addErrLine(line);
}

} // namespace taskhost::engine
