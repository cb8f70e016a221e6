// Result processing: the result options of a schedule applied to a report that a runner opened in the
// report writer or the analysis product (print, export by kind, HTML, snapshot, close), all of it through
// late-bound calls on the outside applications' objects.
#include "engine/clsCmpltdJob.h"

#include "engine/Engine.h"
#include "engine/Services.h"
#include "engine/clsSchedule.h"

#include <automation/dispatch.h>

namespace taskhost::engine {

namespace {

using automation::Variant;

// The export member of each kind for a report-writer report; the analysis product takes "csv" and "xls"
// through SaveAs, everything else through the same members.
struct ExportMember {
    const char* kind;
    const char* member;
    int16_t saveAsFormat; // the analysis product's SaveAs format, 0 when it uses the member
};
// Kinds "xlf" and "dat" are missing here because ProcRslts handles them before it searches this
// table, and a kind found in neither place is exported with ExportText.
constexpr ExportMember kExports[] = {
    {"dbf", "ExportDBase", 0}, {"csv", "ExportASCII", 3}, {"xls", "ExportExcel", 4}, {"wk1", "ExportLotus", 0},
    {"sql", "ExportSQL", 0},   {"rvq", "ExportReshaper", 0}, {"rvs", "ExportLiveFile", 0},
};

} // namespace

// RunRvr passes the report writer application as app, from which the report is opened by name;
// RunMvr passes the opened report itself. A failure leaves here as an exception, and the calling
// runner turns its text into ErrLines.
void clsCmpltdJob::ProcRslts(clsSchedule& schedule, automation::ObjectRef& app) {
    Services& svc = engine_.svc;
    const bool reportWriter = schedule.TaskType() == kTaskReportWriter;
    try {
        automation::ObjectRef report;
        if (reportWriter) {
            report = app->Call("OpenReport", {Variant(schedule.Name())}).ToObject();
            report->Call("SchedulerRetrieve");
        }
        const int16_t print = schedule.RsltsPrt();
        const int16_t snapshot = schedule.RsltsCrSnpShot();
        const std::string exportKind = schedule.RsltsExprt();
        const int16_t html = schedule.RsltsHtml();
        // With no output option set, the report is neither retrieved in full nor closed, so it
        // stays open in its application.
        if (!exportKind.empty() || html == 1 || snapshot == 1 || print == 1) {
            if (reportWriter)
                report->Call("Retrieveall");
            else
                report = app;
            if (print == 1) {
                if (reportWriter) {
                    report->Call("FileSetPrinter", {Variant(schedule.RsltsPrtrName())});
                    report->Call("PrintOut", {Variant::Missing(), Variant::Missing(), Variant(schedule.RsltsPrtNoCopies())});
                } else {
                    // The copy count is a property here and must be set before PrintOut, which
                    // takes no arguments on this path; the schedule's printer name is not used.
                    automation::ObjectRef printer = app->Get("Print").ToObject();
                    printer->Let("Copies", Variant(schedule.RsltsPrtNoCopies()));
                    printer->Call("PrintOut");
                }
            }
            if (!exportKind.empty()) {
                const Variant file(schedule.RsltsExprtFlName());
                if (exportKind == "xlf") {
                    report->Get("PublishExcel").ToObject()->Call("Publish", {file});
                } else if (exportKind == "dat") {
                    int16_t major = 0, minor = 0;
                    std::string edition;
                    // The member depends on the major version alone: 4.1 calls ExportMondrovia,
                    // 5.0 calls ExportData.
                    svc.checkAppVersion(app, major, minor, edition);
                    report->Call(major < 5 ? "ExportMondrovia" : "ExportData", {file});
                } else {
                    const ExportMember* found = nullptr;
                    for (const auto& e : kExports)
                        if (exportKind == e.kind) found = &e;
                    // For example, "csv" becomes SaveAs(file, 3, true) on an analysis report but
                    // ExportASCII(file) on a report-writer one; "dbf" has format 0, so it calls
                    // ExportDBase on both.
                    if (found && !reportWriter && found->saveAsFormat != 0)
                        report->Call("SaveAs", {file, Variant(found->saveAsFormat), Variant(true)});
                    else
                        report->Call(found ? found->member : "ExportText", {file});
                }
            }
            if (html != 0) PublishAsHtml(schedule, report);
            if (snapshot == 1) {
                // A blank snapshot name saves the report under its present name; otherwise SaveAs
                // gets the new name, with its second argument left out.
                if (trimmed(schedule.RsltsCrSnpShotFName()).empty())
                    report->Call("Save", {Variant(int16_t{1})});
                else
                    report->Call("SaveAs", {Variant(schedule.RsltsCrSnpShotFName()), Variant::Missing(), Variant(int16_t{1})});
            }
            // Closing comes last because print, export, HTML and snapshot all work on the open
            // report.
            report->Call(reportWriter ? "CloseReport" : "Close");
        }
        if (reportWriter) {
            // Query errors have to be asked for, even when no output was requested. The first one
            // found is thrown, and RunRvr then appends those still pending to ErrLines.
            const std::string queryError = engine_.ReportWriterApp->Call("GetNextQueryError").ToString();
            if (!queryError.empty())
                throw automation::AutomationError(kObjectErrorBase + 1, "clsCmpltdJob.ProcRslts", queryError);
        }
    } catch (...) {
        // This also covers FatalError, which both runners pass on without marking the job
        // themselves.
        WithErrs = -1;
        throw;
    }
}

void clsCmpltdJob::PublishAsHtml(clsSchedule& schedule, automation::ObjectRef& report) {
    if (schedule.TaskType() == kTaskReportWriter) {
        automation::ObjectRef publisher = report->Get("PublishHTML").ToObject();
        // Reset goes before the contents settings so that it cannot undo them.
        publisher->Call("Reset");
        publisher->Let("TOCByPageNumber", Variant(schedule.HtmlTocInc() == 1));
        // The sense is reversed here: HtmlTocSep 0 gives true, and any other value gives false.
        publisher->Let("TOCInFrame", Variant(schedule.HtmlTocSep() == 0));
        publisher->Let("TOC", Variant(schedule.HtmlToc() == 1));
        publisher->Call("Publish", {Variant(schedule.HtmlDir()), Variant(schedule.HTMLPrefix())});
        return;
    }
    automation::ObjectRef publisher = engine_.svc.createObject(serverClass_);
    // Invoke takes its arguments as a named vector, the form RunRvr uses to read back a changed
    // argument; nothing is read back here.
    std::vector<Variant> args{Variant(report), Variant(schedule.HtmlDir())};
    publisher->Invoke("Publish", automation::CallKind::Method, args);
}

} // namespace taskhost::engine
