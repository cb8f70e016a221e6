// A stand-in for the outside report writer, as the scheduler drives it: an application object that builds
// and rebuilds batch descriptions, opens reports with a batched result and hands out its pending query
// errors; the report with its retrieval, printing, every export, snapshots and HTML publishing; and the
// batch description with its connection, credentials, result-set properties and stored representation
// (the report file's content is the report's query text, which a registration reads in pieces).
// It registers and is created by class identifier like the real one, so the scheduler's code path is the
// same. Every call is written to the journal (journal.h); the files it is asked for are written, each
// naming the member that wrote it. A test steers it through the environment:
//   REPORTWRITER_DOUBLE_VERSION  the version text (default "5.1 Pro Edition")
//   REPORTWRITER_DOUBLE_QUERY_ERRORS  pending query errors, separated by '|'
//   REPORTWRITER_DOUBLE_FAIL  members that raise an error, separated by blanks
//   REPORTWRITER_DOUBLE_ACTIVE_REPORT  the report file the user has open (none when empty)
#include "../journal/calls.h"
#include "automation/server.h"

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace automation;
using doubles::journal;

constexpr CallKind kMethod = CallKind::Method, kGet = CallKind::PropertyGet, kLet = CallKind::PropertyLet;

// Journals the call and raises when the test asked this member to fail.
void enter(const std::string& who, const std::string& member, const Args& args) {
    doubles::call(who, member, args);
    if (doubles::failing("REPORTWRITER_DOUBLE_FAIL", member))
        RaiseError(kObjectErrorBase + 901, "ReportWriter." + member, member + " failed in the report writer");
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) RaiseError(75, "ReportWriter", "cannot write " + path);
}

class BatchDescription : public DispatchImpl<BatchDescription> {
public:
    static constexpr std::string_view kClassName = "BatchDescription";
    std::string representation;
    int16_t remoteExecutable = 1;
    std::string databaseCode = "PG";
    std::string userId;
    std::string password;
    // What a registration on the request server reads of it; the report's query text is the report
    // file's content, handed out in pieces of up to 255 characters.
    std::string fileName, logicalName, connectString, talvexSql;
    size_t sqlPos = 0;
    int16_t transactionType = 0, isolationLevel = 0;
    int32_t rowsLimit = 0, blobLimit = 0, timeLimit = 0;

    // The stored form carries the logical database name (when there is one) after the report's name,
    // so a description rebuilt from it names the same database.
    std::string stored() const {
        if (logicalName.empty()) return representation;
        const size_t at = representation.find(';', 5);
        if (at == std::string::npos) return representation;
        return representation.substr(0, at + 1) + "db=" + logicalName + ";" + representation.substr(at + 1);
    }
    void restore(const std::string& text) {
        representation = text;
        const size_t at = text.find(';', 5);
        if (at == std::string::npos || text.compare(at + 1, 3, "db=") != 0) return;
        const size_t end = text.find(';', at + 4);
        if (end == std::string::npos) return;
        logicalName = text.substr(at + 4, end - at - 4);
        representation = text.substr(0, at + 1) + text.substr(end + 1);
    }

    static Variant let(BatchDescription&, Args& a, const char* name) {
        journal(std::string("BatchDescription.") + name + " = " + doubles::shown(a[0]));
        return Variant();
    }

    static std::span<const Member<BatchDescription>> MemberTable() {
        using B = BatchDescription;
        static const Member<B> table[] = {
            {{"RemoteExecutable", kGet, 1, 0, 0, 0}, [](B& b, Args&) { return Variant(b.remoteExecutable); }},
            {{"DatabaseCode", kGet, 2, 0, 0, 0}, [](B& b, Args&) { return Variant(b.databaseCode); }},
            {{"DatabaseUserId", kGet, 3, 0, 0, 0}, [](B& b, Args&) { return Variant(b.userId); }},
            {{"DatabaseUserId", kLet, 3, 1, 0, 0},
             [](B& b, Args& a) {
                 b.userId = a[0].ToString();
                 return Variant();
             }},
            {{"DatabasePassword", kGet, 4, 0, 0, 0}, [](B& b, Args&) { return Variant(b.password); }},
            {{"DatabasePassword", kLet, 4, 1, 0, 0},
             [](B& b, Args& a) {
                 b.password = a[0].ToString();
                 return Variant();
             }},
            // Writes the description into a new file private to the user and answers its name, as the
            // report writer does; the caller removes the file.
            {{"GetRepresentation", kMethod, 5, 0, 0, 0},
             [](B& b, Args&) {
                 std::string path = (std::filesystem::temp_directory_path() / "bdoXXXXXX").string();
                 const int fd = ::mkstemp(path.data());
                 if (fd < 0) RaiseError(75, "BatchDescription.GetRepresentation");
                 ::fchmod(fd, 0600);
                 const std::string text = b.stored();
                 const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
                 ::close(fd);
                 if (!written) RaiseError(61, "BatchDescription.GetRepresentation");
                 return Variant(path);
             }},
            // The properties a result held on the request server is described by.
            {{"DBType", kLet, 6, 1, 0, 0}, [](B& b, Args& a) { return let(b, a, "DBType"); }},
            {{"PhysicalName", kLet, 7, 1, 0, 0}, [](B& b, Args& a) { return let(b, a, "PhysicalName"); }},
            {{"ResultTableName", kLet, 8, 1, 0, 0}, [](B& b, Args& a) { return let(b, a, "ResultTableName"); }},
            {{"OverFlowColumnMapping", kLet, 9, 1, 0, 0},
             [](B& b, Args& a) { return let(b, a, "OverFlowColumnMapping"); }},
            {{"ResultTables", kLet, 10, 1, 0, 0}, [](B& b, Args& a) { return let(b, a, "ResultTables"); }},
            {{"RowLimitExceeded", kLet, 11, 1, 0, 0}, [](B& b, Args& a) { return let(b, a, "RowLimitExceeded"); }},
            {{"TextBlobLimitExceeded", kLet, 12, 1, 0, 0},
             [](B& b, Args& a) { return let(b, a, "TextBlobLimitExceeded"); }},
            {{"ExecutionLimitExceeded", kLet, 13, 1, 0, 0},
             [](B& b, Args& a) { return let(b, a, "ExecutionLimitExceeded"); }},
            {{"ResultTimeStamp", kLet, 14, 1, 0, 0}, [](B& b, Args& a) { return let(b, a, "ResultTimeStamp"); }},
            {{"FileName", kGet, 15, 0, 0, 0}, [](B& b, Args&) { return Variant(b.fileName); }},
            {{"UserProfile", kGet, 16, 0, 0, 0}, [](B&, Args&) { return Variant(std::string()); }},
            {{"UserProfilePassword", kGet, 17, 0, 0, 0}, [](B&, Args&) { return Variant(std::string()); }},
            {{"DatabaseLogicalName", kGet, 18, 0, 0, 0}, [](B& b, Args&) { return Variant(b.logicalName); }},
            {{"DatabaseLogicalName", kLet, 18, 1, 0, 0},
             [](B& b, Args& a) {
                 b.logicalName = a[0].ToString();
                 return Variant();
             }},
            {{"ConnectString", kGet, 19, 0, 0, 0}, [](B& b, Args&) { return Variant(b.connectString); }},
            {{"ConnectString", kLet, 19, 1, 0, 0},
             [](B& b, Args& a) {
                 b.connectString = a[0].ToString();
                 return Variant();
             }},
            {{"DatabaseCode", kLet, 2, 1, 0, 0},
             [](B& b, Args& a) {
                 b.databaseCode = a[0].ToString();
                 return Variant();
             }},
            {{"TransactionType", kGet, 20, 0, 0, 0}, [](B& b, Args&) { return Variant(b.transactionType); }},
            {{"TransactionType", kLet, 20, 1, 0, 0},
             [](B& b, Args& a) {
                 b.transactionType = a[0].ToInt16();
                 return Variant();
             }},
            {{"IsolationLevel", kGet, 21, 0, 0, 0}, [](B& b, Args&) { return Variant(b.isolationLevel); }},
            {{"IsolationLevel", kLet, 21, 1, 0, 0},
             [](B& b, Args& a) {
                 b.isolationLevel = a[0].ToInt16();
                 return Variant();
             }},
            {{"NumberOfRowsLimit", kGet, 22, 0, 0, 0}, [](B& b, Args&) { return Variant(b.rowsLimit); }},
            {{"NumberOfRowsLimit", kLet, 22, 1, 0, 0},
             [](B& b, Args& a) {
                 b.rowsLimit = a[0].ToInt32();
                 return Variant();
             }},
            {{"TextBlobSizeLimit", kGet, 23, 0, 0, 0}, [](B& b, Args&) { return Variant(b.blobLimit); }},
            {{"TextBlobSizeLimit", kLet, 23, 1, 0, 0},
             [](B& b, Args& a) {
                 b.blobLimit = a[0].ToInt32();
                 return Variant();
             }},
            {{"ExecutionTimeLimit", kGet, 24, 0, 0, 0}, [](B& b, Args&) { return Variant(b.timeLimit); }},
            {{"ExecutionTimeLimit", kLet, 24, 1, 0, 0},
             [](B& b, Args& a) {
                 b.timeLimit = a[0].ToInt32();
                 return Variant();
             }},
            // The next piece of the query text; the empty text once all were handed out.
            {{"GetTalvexSql", kMethod, 25, 0, 0, 0},
             [](B& b, Args&) {
                 if (b.sqlPos >= b.talvexSql.size()) {
                     b.sqlPos = 0;
                     return Variant(std::string());
                 }
                 const std::string piece = b.talvexSql.substr(b.sqlPos, 255);
                 b.sqlPos += piece.size();
                 return Variant(piece);
             }},
        };
        return table;
    }
};

// The representation of a report's description: long enough to need several stored segments, and
// different for every report so that one task's text can never pass for another's.
std::string describe(const std::string& report) {
    std::ostringstream out;
    out << "BDO1;report=" << report << ";";
    for (int i = 0; out.tellp() < 2600; ++i) out << "select column" << i << " from " << report << ";";
    return out.str();
}

class Publisher : public DispatchImpl<Publisher> {
public:
    static constexpr std::string_view kClassName = "HTMLPublisher";
    static std::span<const Member<Publisher>> MemberTable() {
        using P = Publisher;
        static const Member<P> table[] = {
            {{"Reset", kMethod, 1, 0, 0, 0},
             [](P&, Args& a) {
                 enter("HTMLPublisher", "Reset", a);
                 return Variant();
             }},
            {{"TOCByPageNumber", kLet, 2, 1, 0, 0},
             [](P&, Args& a) {
                 journal("HTMLPublisher.TOCByPageNumber = " + doubles::shown(a[0]));
                 return Variant();
             }},
            {{"TOCInFrame", kLet, 3, 1, 0, 0},
             [](P&, Args& a) {
                 journal("HTMLPublisher.TOCInFrame = " + doubles::shown(a[0]));
                 return Variant();
             }},
            {{"TOC", kLet, 4, 1, 0, 0},
             [](P&, Args& a) {
                 journal("HTMLPublisher.TOC = " + doubles::shown(a[0]));
                 return Variant();
             }},
            {{"Publish", kMethod, 5, 2, 0, 0},
             [](P&, Args& a) {
                 enter("HTMLPublisher", "Publish", a);
                 writeFile(a[0].ToString() + "/" + a[1].ToString() + ".htm", "<html>Publish</html>\n");
                 return Variant();
             }},
        };
        return table;
    }
};

class ExcelPublisher : public DispatchImpl<ExcelPublisher> {
public:
    static constexpr std::string_view kClassName = "ExcelPublisher";
    static std::span<const Member<ExcelPublisher>> MemberTable() {
        static const Member<ExcelPublisher> table[] = {
            {{"Publish", kMethod, 1, 1, 0, 0},
             [](ExcelPublisher&, Args& a) {
                 enter("ExcelPublisher", "Publish", a);
                 writeFile(a[0].ToString(), "PublishExcel\n");
                 return Variant();
             }},
        };
        return table;
    }
};

class Report : public DispatchImpl<Report> {
public:
    static constexpr std::string_view kClassName = "Report";
    std::string name;

    // A member that writes the file it is given, naming itself in it.
    static Variant writes(Report& r, Args& a, const char* member) {
        enter("Report", member, a);
        writeFile(a[0].ToString(), std::string(member) + " " + r.name + "\n");
        return Variant();
    }
    static Variant plain(Args& a, const char* member) {
        enter("Report", member, a);
        return Variant();
    }

    static std::span<const Member<Report>> MemberTable() {
        using R = Report;
        static const Member<R> table[] = {
            {{"SchedulerRetrieve", kMethod, 1, 0, 0, 0}, [](R&, Args& a) { return plain(a, "SchedulerRetrieve"); }},
            {{"Retrieveall", kMethod, 2, 0, 0, 0}, [](R&, Args& a) { return plain(a, "Retrieveall"); }},
            {{"FileSetPrinter", kMethod, 3, 1, 0, 0}, [](R&, Args& a) { return plain(a, "FileSetPrinter"); }},
            {{"PrintOut", kMethod, 4, 0, 3, 0}, [](R&, Args& a) { return plain(a, "PrintOut"); }},
            {{"ExportDBase", kMethod, 5, 1, 0, 0}, [](R& r, Args& a) { return writes(r, a, "ExportDBase"); }},
            {{"ExportASCII", kMethod, 6, 1, 0, 0}, [](R& r, Args& a) { return writes(r, a, "ExportASCII"); }},
            {{"ExportExcel", kMethod, 7, 1, 0, 0}, [](R& r, Args& a) { return writes(r, a, "ExportExcel"); }},
            {{"ExportLotus", kMethod, 8, 1, 0, 0}, [](R& r, Args& a) { return writes(r, a, "ExportLotus"); }},
            {{"ExportMondrovia", kMethod, 9, 1, 0, 0}, [](R& r, Args& a) { return writes(r, a, "ExportMondrovia"); }},
            {{"ExportData", kMethod, 10, 1, 0, 0}, [](R& r, Args& a) { return writes(r, a, "ExportData"); }},
            {{"ExportSQL", kMethod, 11, 1, 0, 0}, [](R& r, Args& a) { return writes(r, a, "ExportSQL"); }},
            {{"ExportReshaper", kMethod, 12, 1, 0, 0}, [](R& r, Args& a) { return writes(r, a, "ExportReshaper"); }},
            {{"ExportLiveFile", kMethod, 13, 1, 0, 0}, [](R& r, Args& a) { return writes(r, a, "ExportLiveFile"); }},
            {{"ExportText", kMethod, 14, 1, 0, 0}, [](R& r, Args& a) { return writes(r, a, "ExportText"); }},
            {{"PublishExcel", kGet, 15, 0, 0, 0},
             [](R&, Args& a) {
                 enter("Report", "PublishExcel", a);
                 return Variant(ObjectRef(std::make_shared<ExcelPublisher>()));
             }},
            {{"Save", kMethod, 16, 1, 0, 0}, [](R&, Args& a) { return plain(a, "Save"); }},
            {{"SaveAs", kMethod, 17, 1, 2, 0}, [](R& r, Args& a) { return writes(r, a, "SaveAs"); }},
            {{"CloseReport", kMethod, 18, 0, 0, 0}, [](R&, Args& a) { return plain(a, "CloseReport"); }},
            {{"PublishHTML", kGet, 19, 0, 0, 0},
             [](R&, Args& a) {
                 enter("Report", "PublishHTML", a);
                 return Variant(ObjectRef(std::make_shared<Publisher>()));
             }},
        };
        return table;
    }
};

class Application : public DispatchImpl<Application> {
public:
    static constexpr std::string_view kClassName = "Application";
    int16_t queryWarnings = -1;
    int16_t windowState = 0;
    std::deque<std::string> queryErrors;

    Application() {
        std::string pending = doubles::setting("REPORTWRITER_DOUBLE_QUERY_ERRORS");
        for (size_t at = 0; !pending.empty() && at != std::string::npos;) {
            const size_t bar = pending.find('|', at);
            queryErrors.push_back(pending.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
            at = bar == std::string::npos ? bar : bar + 1;
        }
    }
    static std::string version() { return doubles::setting("REPORTWRITER_DOUBLE_VERSION", "5.1 Pro Edition"); }

    static std::span<const Member<Application>> MemberTable() {
        using A = Application;
        static const Member<A> table[] = {
            {{"UseQueryWarnings", kMethod, 1, 1, 0, 0},
             [](A& app, Args& args) {
                 enter("ReportWriter", "UseQueryWarnings", args);
                 app.queryWarnings = args[0].ToInt16();
                 return Variant();
             }},
            {{"BuildBatchDescription", kMethod, 2, 1, 0, 1},
             [](A&, Args& args) {
                 auto d = std::make_shared<BatchDescription>();
                 const std::string report = args[0].ToString();
                 d->representation = describe(report);
                 d->fileName = report;
                 std::ifstream query(report, std::ios::binary);
                 d->talvexSql.assign(std::istreambuf_iterator<char>(query), {});
                 // A report whose name says so cannot run on the request server.
                 d->remoteExecutable = report.find("localonly") != std::string::npos ? 0 : 1;
                 return Variant(ObjectRef(d));
             }},
            // Rebuilds from the file; the journal notes how much it read, since the file itself is gone by
            // the time a test looks.
            {{"RebuildBatchDescription", kMethod, 3, 1, 0, 0},
             [](A&, Args& args) {
                 enter("ReportWriter", "RebuildBatchDescription", args);
                 std::ifstream in(args[0].ToString(), std::ios::binary);
                 if (!in) RaiseError(53, "Application.RebuildBatchDescription");
                 std::ostringstream text;
                 text << in.rdbuf();
                 auto d = std::make_shared<BatchDescription>();
                 const std::string read = text.str();
                 d->restore(read);
                 d->userId = "reports";
                 journal("  read " + std::to_string(read.size()) + " bytes: " + read.substr(0, read.find(';', 5)));
                 return Variant(ObjectRef(d));
             }},
            {{"Version", kGet, 4, 0, 0, 0}, [](A&, Args&) { return Variant(version()); }},
            {{"OpenReportWithBatchedResult", kMethod, 5, 1, 0, 1},
             [](A&, Args& args) {
                 enter("ReportWriter", "OpenReportWithBatchedResult", args);
                 return Variant();
             }},
            // Releases the description: the caller's reference comes back as Nothing.
            {{"DestroyBatchDescription", kMethod, 6, 1, 0, 1},
             [](A&, Args& args) {
                 enter("ReportWriter", "DestroyBatchDescription", args);
                 args.Ref(0) = Variant(ObjectRef());
                 return Variant();
             }},
            {{"WindowState", kGet, 7, 0, 0, 0}, [](A& app, Args&) { return Variant(app.windowState); }},
            {{"WindowState", kLet, 7, 1, 0, 0},
             [](A& app, Args& args) {
                 journal("ReportWriter.WindowState = " + doubles::shown(args[0]));
                 app.windowState = args[0].ToInt16();
                 return Variant();
             }},
            {{"Visible", kMethod, 8, 1, 0, 0},
             [](A&, Args& args) {
                 enter("ReportWriter", "Visible", args);
                 return Variant();
             }},
            {{"GetNextQueryError", kMethod, 9, 0, 0, 0},
             [](A& app, Args&) {
                 journal("ReportWriter.GetNextQueryError()");
                 if (app.queryErrors.empty()) return Variant(std::string());
                 std::string next = app.queryErrors.front();
                 app.queryErrors.pop_front();
                 return Variant(next);
             }},
            // Major and minor version, and the edition text, into the caller's variables.
            {{"GetAppVersionInfo", kMethod, 10, 0, 4, 0b1111},
             [](A&, Args& args) {
                 const std::string v = version();
                 const auto dot = v.find('.');
                 if (args.Has(0)) args.Ref(0) = Variant(static_cast<int16_t>(std::atoi(v.c_str())));
                 if (args.Has(1)) args.Ref(1) = Variant(static_cast<int16_t>(std::atoi(v.c_str() + dot + 1)));
                 if (args.Has(3)) args.Ref(3) = Variant(v.substr(v.find(' ') + 1));
                 return Variant();
             }},
            {{"OpenReport", kMethod, 11, 1, 0, 0},
             [](A&, Args& args) {
                 enter("ReportWriter", "OpenReport", args);
                 auto r = std::make_shared<Report>();
                 r->name = args[0].ToString();
                 return Variant(ObjectRef(r));
             }},
            // The batch description of the report the user has open: the one REPORTWRITER_DOUBLE_ACTIVE_REPORT
            // names, or none when no report is open.
            {{"BuildActiveReportBatchDes", kMethod, 12, 0, 0, 0},
             [](A&, Args& args) {
                 enter("ReportWriter", "BuildActiveReportBatchDes", args);
                 const std::string report = doubles::setting("REPORTWRITER_DOUBLE_ACTIVE_REPORT");
                 if (report.empty()) return Variant(ObjectRef());
                 auto d = std::make_shared<BatchDescription>();
                 d->representation = describe(report);
                 d->fileName = report;
                 d->remoteExecutable = report.find("localonly") != std::string::npos ? 0 : 1;
                 return Variant(ObjectRef(d));
             }},
        };
        return table;
    }
};

std::span<const ServerClass> Classes() {
    static const ServerClass classes[] = {
        {{"TestWriter.Application", "{6B1F2C30-7A41-4E0B-9D12-5A0000000001}", "Report writer double"},
         [] { return ObjectRef(std::make_shared<Application>()); }},
    };
    return classes;
}

} // namespace

AUTOMATION_INPROC_SERVER(Classes)
