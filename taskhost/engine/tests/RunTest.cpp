// Running a job by its task type against the doubles of the outside programs: what each double was
// called with, argument for argument, the files the result options ask for, the job's outcome, and the
// credentials file (private, holding only this run's values, gone afterwards).
#include "RunFixture.h"

#include <process/process.h>

#include <signal.h>

#include <chrono>

using namespace taskhost::engine;
using namespace taskhost::engine::fakes;

namespace {

class Runs : public RunTest {
protected:
    // A task on a file of the test's folder, stored (so it has an Id and, for a report, its description).
    std::shared_ptr<clsSchedule> stored(const std::string& name, const std::function<void(clsSchedule&)>& setup = {}) {
        auto task = engine->Schedules().Create();
        task->setName(name);
        if (setup) setup(*task);
        EXPECT_TRUE(task->Add());
        clearJournal();
        return task;
    }
    std::string quoted(const std::string& path) { return "\"" + path + "\""; }
    // A command task whose script writes its arguments, one a line in brackets, into `out`.
    std::string echoScript(const std::string& name, const fs::path& out) {
        return script("files/" + name, "for a in \"$@\"; do echo \"[$a]\"; done > '" + out.string() + "'\n");
    }
};

TEST_F(Runs, CommandGetsItsArgumentsAsWordsAndTheCredentialsFilePrivately) {
    const fs::path out = dir / "out";
    const std::string cred = run.settings.MacroSecurityFile;
    const std::string program = script("files/my job.sh",
                                       "for a in \"$@\"; do echo \"[$a]\"; done > '" + out.string() + "'\n"
                                       "stat -c %a '" + cred + "' >> '" + out.string() + "'\n"
                                       "tr '\\000' '|' < '" + cred + "' >> '" + out.string() + "'\n");
    // A longer file of an earlier run under the same name must not lend its tail to this one.
    std::ofstream(cred) << "an-earlier-and-much-longer-secret-content";
    const std::string pwned = (dir / "pwned").string();
    auto task = stored(quoted(program) + " one \"two three\" $(touch " + pwned + ") ;x", [](clsSchedule& t) {
        t.setCatLogUsrCls("cls");
        t.setCatLogUsrPw("pw");
        t.setDbUsrId("scott");
        t.setDbUsrPw("tiger");
    });

    auto job = runNow(*task);
    EXPECT_EQ(read(out), "[one]\n[two three]\n[$(touch]\n[" + pwned + ")]\n[;x]\n600\ncls|pw|scott|tiger|");
    EXPECT_FALSE(fs::exists(pwned)) << "an argument reached a shell";
    EXPECT_FALSE(fs::exists(cred)) << "the credentials outlived the run";
    EXPECT_EQ(job->WithErrs, 0);
    EXPECT_EQ(errLinesRow(*job), " ");
    EXPECT_EQ(completed(*job, "WithErrs").AsInteger(), 0);
    EXPECT_EQ(engine->CompletedJobs().Count(), 1);
}

TEST_F(Runs, FailedCommandsAreRecordedAsFailures) {
    run.settings.RunTimeLimitSeconds = 1;
    const fs::path childPid = dir / "child";
    struct Case {
        const char* what;
        std::function<std::string()> name;
        std::string errLines; // the start of the job's error lines ("" for a run without errors)
    };
    const Case cases[] = {
        {"exit code", [&] { return script("files/fails.sh", "exit 3\n"); }, "The program ended with exit code 3."},
        {"hangs", [&] { return script("files/hangs.sh", "sleep 30 & echo $! > '" + childPid.string() + "'\nwait\n"); },
         "The program did not end within 1 minutes and was stopped."},
        {"batch file without execute permission runs through the interpreter",
         [&] {
             const std::string p = script("files/batch.sh", "exit 0\n");
             fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
             return p;
         },
         ""},
        {"macro runner missing",
         [&] {
             run.settings.RunMacro = (dir / "no-such-runner").string();
             return script("files/m.mac", "");
         },
         "The program could not be started: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto job = runNow(*stored(c.name()));
        if (c.errLines.empty()) {
            EXPECT_EQ(job->WithErrs, 0);
            EXPECT_EQ(job->ErrLines, " ");
        } else {
            EXPECT_EQ(job->WithErrs, -1);
            EXPECT_EQ(job->ErrLines.substr(0, c.errLines.size()), c.errLines) << job->ErrLines;
            EXPECT_EQ(completed(*job, "WithErrs").AsInteger(), -1);
        }
    }
    // The hung program's own child went with it (gone, or a zombie waiting for whoever adopted it).
    const std::string stat = read("/proc/" + std::to_string(std::stoi(read(childPid))) + "/stat");
    EXPECT_TRUE(stat.empty() || stat.find(") Z ") != std::string::npos) << stat;
    EXPECT_FALSE(fs::exists(run.settings.MacroSecurityFile));
}

TEST_F(Runs, FailedProgramKeepsItsLastLinesOfErrorOutput) {
    // Twelve lines of error output (one with control characters and a tab, one far too long, blank ones
    // between); the job keeps the last ten, after its exit code.
    std::string body = "echo 'to the output' \n";
    for (int i = 1; i <= 12; ++i) body += "echo 'line " + std::to_string(i) + "' >&2; echo >&2\n";
    body += "printf 'bell\\007 and\\033[1m escape\\ttabbed\\n' >&2\n";
    body += "printf '%0400d\\n' 0 >&2\nexit 3\n";
    auto job = runNow(*stored(script("files/fails.sh", body)));
    std::string expected = "The program ended with exit code 3.\r\nThe last lines of its error output:";
    for (int i = 5; i <= 12; ++i) expected += "\r\nline " + std::to_string(i);
    expected += "\r\nbell  and [1m escape tabbed\r\n" + std::string(300, '0') + "...";
    EXPECT_EQ(job->ErrLines, expected);
    EXPECT_EQ(errLinesRow(*job), expected);

    // A program that succeeds keeps nothing of what it wrote.
    auto fine = runNow(*stored(script("files/fine.sh", "echo warning >&2\n")));
    EXPECT_EQ(fine->ErrLines, " ");
}

TEST_F(Runs, ExecutablesWithoutExtensionRunAsProgramsWithTheirArguments) {
    // A file the user may run is a program whatever its name (here a task of the document type by its
    // name): the system's shell with its arguments, and a script without an extension.
    const fs::path out = dir / "out";
    const std::string tool = script("files/nightly-tool", "echo \"tool [$1]\" >> '" + out.string() + "'\n");
    for (const std::string& name : {quoted("/bin/sh") + " -c \"echo sh [$0] >> '" + out.string() + "'\" one",
                                    quoted(tool) + " \"two words\""}) {
        SCOPED_TRACE(name);
        auto task = stored(name);
        EXPECT_EQ(task->TaskType(), kTaskShell);
        auto job = runNow(*task);
        EXPECT_EQ(job->WithErrs, 0) << job->ErrLines;
    }
    EXPECT_EQ(read(out), "sh [one]\ntool [two words]\n");
    EXPECT_TRUE(journal().empty()) << "nothing went to the shell's open";
}

TEST_F(Runs, StopEndsTheRunningProgramAndRecordsTheRunAsStopped) {
    const fs::path pidFile = dir / "pid";
    auto task = stored(script("files/long.sh", "echo $$ > '" + pidFile.string() + "'\nsleep 60 & wait\n"));
    // The stop arrives while the program runs (as an ending signal arrives between the messages a wait
    // lets through).
    run.onPump = [&] { run.stop = run.stop || (fs::exists(pidFile) && fs::file_size(pidFile) > 0); };
    const auto start = std::chrono::steady_clock::now();
    auto job = runNow(*task);
    // The program sleeps a minute: a run that waited for it would take that long, one that stopped it far less.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(40)) << "the run waited for its program";
    EXPECT_EQ(job->ErrLines, "The run was ended because the scheduler was asked to stop.");
    EXPECT_EQ(errLinesRow(*job), job->ErrLines);
    // The program and what it started are gone.
    const pid_t group = std::stoi(read(pidFile));
    EXPECT_FALSE(process::GroupRuns(group));
    EXPECT_EQ(run.started, std::vector<int32_t>{group});
    EXPECT_EQ(run.ended, run.started);
}

TEST_F(Runs, MacroRunsThroughTheMacroRunnerWithItsCredentials) {
    const std::string macro = script("files/month end.mac", "");
    auto task = stored(quoted(macro) + " alpha beta", [](clsSchedule& t) {
        t.setDbUsrId("scott");
        t.setDbUsrPw("tiger");
    });
    setenv("MACRORUNNER_DOUBLE_EXIT", "0", 1);
    auto job = runNow(*task);
    EXPECT_EQ(calls({"MacroRunner", "  credentials"}),
              (std::vector<std::string>{"MacroRunner(\"" + macro + "\", \"alpha\", \"beta\")",
                                        "  credentials: mode 600 fields ||scott|tiger|"}));
    EXPECT_EQ(job->WithErrs, 0);
    EXPECT_FALSE(fs::exists(run.settings.MacroSecurityFile));
}

TEST_F(Runs, DocumentOpensThroughTheShellAndIsNotWaitedFor) {
    auto job = runNow(*stored(file("notes.txt")));
    EXPECT_EQ(journal(), (std::vector<std::string>{"xdg-open(" + (dir / "files" / "notes.txt").string() + ")"}));
    EXPECT_EQ(job->WithErrs, 0);
}

TEST_F(Runs, ReportWithoutResultOptionsIsOpenedAndLeftOpen) {
    auto task = stored(file("sales.rpt"));
    auto job = runNow(*task);
    const auto lines = journal();
    ASSERT_EQ(lines.size(), 10u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "ReportWriter.UseQueryWarnings(Integer 0)");
    EXPECT_EQ(lines[1].rfind("ReportWriter.RebuildBatchDescription(String \"" + (dir / "files" / "bdo").string(), 0), 0u);
    // The description rebuilt is the one stored when the task was added.
    EXPECT_EQ(lines[2], "  read " + std::to_string(svc.storedDescription(task->Id()).size()) +
                            " bytes: BDO1;report=" + task->Name());
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.end()),
              (std::vector<std::string>{"ReportWriter.OpenReportWithBatchedResult(Object BatchDescription)",
                                        "ReportWriter.DestroyBatchDescription(Object BatchDescription)",
                                        "ReportWriter.WindowState = Integer 2", "ReportWriter.Visible(Boolean True)",
                                        "ReportWriter.OpenReport(String \"" + task->Name() + "\")",
                                        "Report.SchedulerRetrieve()", "ReportWriter.GetNextQueryError()"}));
    EXPECT_EQ(job->WithErrs, 0);
    // The temporary description (it carries the task's stored credentials) is gone.
    for (const auto& f : fs::directory_iterator(dir / "files")) EXPECT_NE(f.path().filename().string().rfind("bdo", 0), 0u);
}

TEST_F(Runs, EveryExportKindReachesItsMember) {
    struct Case {
        const char* kind;
        const char* file;
        std::string call; // the journal line of the export
    };
    const std::string rw = "Report.", an = "Analysis.";
    const Case cases[] = {
        {"dbf", "sales.rpt", "ExportDBase"},     {"csv", "sales.rpt", "ExportASCII"},
        {"xls", "sales.rpt", "ExportExcel"},     {"xlf", "sales.rpt", "ExcelPublisher.Publish"},
        {"rvs", "sales.rpt", "ExportLiveFile"},  {"wk1", "sales.rpt", "ExportLotus"},
        {"dat", "sales.rpt", "ExportData"},      {"sql", "sales.rpt", "ExportSQL"},
        {"txt", "sales.rpt", "ExportText"},      {"rvq", "sales.rpt", "ExportReshaper"},
        {"csv", "cube.anl", "SaveAs/3"},         {"xls", "cube.anl", "SaveAs/4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.file);
        const std::string target = (dir / (std::string("out.") + c.kind)).string();
        fs::remove(target);
        auto job = runNow(*stored(file(c.file), [&](clsSchedule& t) {
            t.setRsltsExprt(c.kind);
            t.setRsltsExprtFlName(target);
        }));
        EXPECT_EQ(job->WithErrs, 0) << job->ErrLines;
        std::string expected;
        if (c.call.rfind("SaveAs/", 0) == 0)
            expected = "Analysis.SaveAs(String \"" + target + "\", Integer " + c.call.substr(7) + ", Boolean True)";
        else if (c.call.find('.') != std::string::npos)
            expected = c.call + "(String \"" + target + "\")";
        else
            expected = "Report." + c.call + "(String \"" + target + "\")";
        const auto lines = journal();
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << ::testing::PrintToString(lines);
        EXPECT_TRUE(fs::exists(target));
    }
    // A report writer before version 5 takes the data export under its old name.
    setenv("REPORTWRITER_DOUBLE_VERSION", "4.2 Standard", 1);
    const std::string target = (dir / "old.dat").string();
    runNow(*stored(file("sales.rpt"), [&](clsSchedule& t) {
        t.setRsltsExprt("dat");
        t.setRsltsExprtFlName(target);
    }));
    EXPECT_EQ(calls({"Report.Export"}), (std::vector<std::string>{"Report.ExportMondrovia(String \"" + target + "\")"}));
}

TEST_F(Runs, PrintHtmlAndSnapshotInOrderThenTheReportCloses) {
    auto task = stored(file("sales.rpt"), [&](clsSchedule& t) {
        t.setRsltsPrt(1);
        t.setRsltsPrtNoCopies(3);
        t.setRsltsHtml(1);
        t.setHtmlDir(dir.string());
        t.setHTMLPrefix("sales");
        t.setHtmlToc(1);
        t.setRsltsCrSnpShot(1);
        t.setRsltsCrSnpShotFName("   ");
    });
    auto job = runNow(*task);
    EXPECT_EQ(job->WithErrs, 0) << job->ErrLines;
    EXPECT_EQ(calls({"Report.", "HTMLPublisher."}),
              (std::vector<std::string>{
                  "Report.SchedulerRetrieve()", "Report.Retrieveall()", "Report.FileSetPrinter(String \"Office Laser\")",
                  "Report.PrintOut(Missing, Missing, Integer 3)", "Report.PublishHTML()", "HTMLPublisher.Reset()",
                  "HTMLPublisher.TOCByPageNumber = Boolean False", "HTMLPublisher.TOCInFrame = Boolean True",
                  "HTMLPublisher.TOC = Boolean True", "HTMLPublisher.Publish(String \"" + dir.string() + "\", String \"sales\")",
                  "Report.Save(Integer 1)", "Report.CloseReport()"}));
    EXPECT_TRUE(fs::exists(dir / "sales.htm"));
}

TEST_F(Runs, FailedExportStopsTheOptionsAndCollectsTheQueryErrors) {
    setenv("REPORTWRITER_DOUBLE_FAIL", "ExportExcel", 1);
    setenv("REPORTWRITER_DOUBLE_QUERY_ERRORS", "first query error|second query error", 1);
    auto task = stored(file("sales.rpt"), [&](clsSchedule& t) {
        t.setRsltsExprt("xls");
        t.setRsltsExprtFlName((dir / "out.xls").string());
        t.setRsltsCrSnpShot(1);
    });
    auto job = runNow(*task);
    const auto lines = calls({"Report."});
    EXPECT_EQ(lines.back(), "Report.ExportExcel(String \"" + (dir / "out.xls").string() + "\")");
    EXPECT_EQ(job->WithErrs, -1);
    EXPECT_EQ(job->ErrLines, "ExportExcel failed in the report writer\r\nfirst query error\r\nsecond query error");
    EXPECT_EQ(errLinesRow(*job), job->ErrLines);
}

TEST_F(Runs, ReportWriterThatCannotBeCreatedNamesTheExtension) {
    auto task = stored(file("sales.rpt"));
    automation::UnregisterServerLibrary(REPORTWRITER_DOUBLE);
    auto job = runNow(*task);
    EXPECT_EQ(job->WithErrs, -1);
    const std::string tail = "\r\nNo program for reports of type \"rpt\" is registered on this computer.";
    ASSERT_GT(job->ErrLines.size(), tail.size());
    EXPECT_EQ(job->ErrLines.substr(job->ErrLines.size() - tail.size()), tail);
    // The reason names the program in the words the task editor uses, and what to do.
    EXPECT_NE(job->ErrLines.find("report writer for \".rpt\" files"), std::string::npos) << job->ErrLines;
    EXPECT_NE(job->ErrLines.find("Install the program"), std::string::npos) << job->ErrLines;
}

TEST_F(Runs, AnalysisReportOpensAsAnObjectOfItsFile) {
    const std::string csv = (dir / "cube.csv").string();
    auto plain = runNow(*stored(file("cube.anl")));
    EXPECT_EQ(journal(), (std::vector<std::string>{"Analysis.LoadFile(String \"" + (dir / "files" / "cube.anl").string() + "\")",
                                                   "Analysis.Application()", "Analysis.Activate()",
                                                   "Analysis.Visible = Boolean True", "Analysis.Restore()"}));
    EXPECT_EQ(plain->WithErrs, 0);

    auto task = stored(file("cube.anl"), [&](clsSchedule& t) {
        t.setRsltsPrt(1);
        t.setRsltsPrtNoCopies(2);
        t.setRsltsExprt("csv");
        t.setRsltsExprtFlName(csv);
        t.setRsltsHtml(1);
        t.setHtmlDir(dir.string());
    });
    runNow(*task);
    EXPECT_EQ(calls({"Analysis.Print", "AnalysisPrint.", "Analysis.SaveAs", "Analysis.Publish", "Analysis.Close",
                     "Analysis.Restore"}),
              (std::vector<std::string>{"Analysis.Print()", "AnalysisPrint.Copies = Integer 2", "AnalysisPrint.PrintOut()",
                                        "Analysis.SaveAs(String \"" + csv + "\", Integer 3, Boolean True)",
                                        "Analysis.Publish(Object AnalysisDocument, String \"" + dir.string() + "\")",
                                        "Analysis.Close()"}));

    // A failure names the report's type after the reason.
    setenv("ANALYSIS_DOUBLE_FAIL", "Activate", 1);
    auto failed = runNow(*stored(file("cube.anl")));
    EXPECT_EQ(failed->WithErrs, -1);
    EXPECT_EQ(failed->ErrLines, "Activate failed in the analysis product\r\n"
                                "No program for reports of type \"anl\" is registered on this computer.");
}

TEST_F(Runs, PostProcessingFollowsEvenAFailedTaskAndKeepsItsErrors) {
    const fs::path out = dir / "post-out";
    const std::string post = echoScript("post.sh", out);
    setenv("REPORTWRITER_DOUBLE_FAIL", "OpenReport", 1);
    auto task = stored(file("sales.rpt"), [&](clsSchedule& t) {
        t.setRsltsCmd(1);
        t.setRsltsCmdFName(post);
    });
    auto job = runNow(*task);
    // The post-processing command receives the task's Id twice, as its programs have always had it.
    const std::string id = std::to_string(task->Id());
    EXPECT_EQ(read(out), "[" + id + "]\n[" + id + "]\n");
    EXPECT_EQ(job->WithErrs, -1);
    EXPECT_EQ(job->ErrLines.rfind("OpenReport failed in the report writer", 0), 0u) << job->ErrLines;

    // A failing post-processing command adds its own line to the task's.
    const std::string failing = script("files/post-fails.sh", "exit 4\n");
    auto second = stored(file("sales.rpt"), [&](clsSchedule& t) {
        t.setRsltsCmd(1);
        t.setRsltsCmdFName(failing);
    });
    auto job2 = runNow(*second);
    EXPECT_NE(job2->ErrLines.find("OpenReport failed"), std::string::npos);
    EXPECT_TRUE(endsWith(job2->ErrLines, "\r\nThe program ended with exit code 4.")) << job2->ErrLines;
}

} // namespace
