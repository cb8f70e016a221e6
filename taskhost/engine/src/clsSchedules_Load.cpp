// Loading every stored task at start: one pass over Schedules in Id order, each column handed to the
// schedule in a fixed order (some properties check others), the mirror row of a server task, and the
// repair of stale next run times of local tasks.
#include "engine/Engine.h"
#include "engine/Services.h"
#include "engine/clsSchedules.h"

namespace taskhost::engine {

namespace {

int16_t i16(const localdb::Value& v) { return static_cast<int16_t>(v.AsInteger()); }
int32_t i32(const localdb::Value& v) { return static_cast<int32_t>(v.AsInteger()); }

} // namespace

void clsSchedules::LoadFromDb() {
    Services& svc = engine_.svc;
    if (!engine_.SchedDb) svc.fatal("LoadFromDb.", "the local database is not open");
    engine_.RmtSchdlRs = engine_.SchedDb->OpenRecordset("RmtSchdl");
    engine_.SchdlBdoRs = engine_.SchedDb->OpenRecordset("SchdlBDO");
    engine_.SchedulesRs = engine_.SchedDb->OpenRecordset("Schedules");
    localdb::Recordset& rs = *engine_.SchedulesRs;
    rs.SetIndex("Id_X");
    // The repaired next run times go to disk in one commit rather than one per row.
    localdb::Workspace0().BeginTrans();
    try {
        moveFirst(rs);
        while (!rs.EOF_()) {
            loadRow(rs);
            rs.MoveNext();
        }
        localdb::Workspace0().CommitTrans();
    } catch (...) {
        localdb::Workspace0().CommitTrans();
        throw;
    }
    svc.pump();
}

void clsSchedules::loadRow(localdb::Recordset& rs) {
    Services& svc = engine_.svc;
    std::shared_ptr<clsSchedule> sp = Create();
    clsSchedule& s = *sp;
    s.loading_ = true;
    // Each step stands alone: a Null or refused value leaves the property at its initial value, and the
    // step is written to the log so a damaged row can be found.
    auto step = [&](const char* what, auto&& f) {
        try {
            f();
        } catch (const FatalError&) {
            throw;
        } catch (const std::exception& e) {
            svc.log("LoadFromDb", "task " + std::to_string(s.id_) + ", " + what + ": " + e.what());
        }
    };

    step("TaskType", [&] { s.setTaskType(i16(rs.Get("TaskType"))); });
    step("Id", [&] { s.setId(i32(rs.Get("Id"))); });
    step("Status", [&] { s.setStatus(i16(rs.Get("Status"))); });
    step("Name", [&] {
        const std::string name = rs.Get("Name").AsText();
        try {
            s.setName(name);
        } catch (const MessageError& e) {
            if (e.messageNumber() != 2641) throw;
            // The file is gone for now (an unmounted share, a renamed folder): the task keeps its name
            // and stored type rather than loading as a task without a file.
            s.name_ = name;
            s.associatedServer_ = svc.taskTypeOfFile(unquoteFileName(name)).server;
        }
    });
    step("Desc", [&] { s.setDesc(rs.Get("Desc").AsText()); });
    step("ExecOn", [&] {
        const int16_t place = i16(rs.Get("ExecOn"));
        // A stored server task stays a server task even while server tasks are switched off: the server
        // passes then leave it alone, and it is never run on this machine.
        if (place == kExecServer && s.taskType_ == kTaskReportWriter)
            s.execon_ = kExecServer;
        else
            s.setExecon(place);
    });
    step("DMSVer", [&] { s.setDmsVer(rs.Get("DMSVer").AsText()); });
    step("DatabaseCode", [&] { s.setDatabaseCode(rs.Get("DatabaseCode").AsText()); });
    step("RemoteExecutable", [&] { s.setRemoteExecutable(i16(rs.Get("RemoteExecutable"))); });

    if (s.execon_ == kExecServer) {
        step("RmtSchdl", [&] {
            localdb::Recordset& m = engine_.rmtSchdlRs();
            m.SetIndex("LclId_X");
            m.Seek("=", localdb::Value(static_cast<int64_t>(s.id_)));
            if (m.NoMatch()) {
                // Without its mirror row the task cannot talk to the server: it loads marked as a failed
                // registration, so the user sees it and can delete it, instead of the program ending.
                s.status_ = static_cast<int16_t>(s.status_ | kStatusFailedRegistration);
                s.rmtSchedule_.reset();
                svc.log("LoadFromDb.", "task " + std::to_string(s.id_) + " has no RmtSchdl row");
                return;
            }
            s.SetupRmtSchedule();
            RemoteSchedule& r = *s.rmtSchedule_;
            r.LclId = s.id_;
            auto field = [&](const char* what, auto&& f) { step(what, f); };
            field("BatchId", [&] { r.BatchId = m.Get("BatchId").AsDouble(); });
            field("DataBaseUserId", [&] { r.DatabaseUserId = m.Get("DataBaseUserId").AsText(); });
            field("DatabasePassword", [&] { r.DatabasePassword = m.Get("DatabasePassword").AsText(); });
            field("DatabaseCode", [&] { r.DatabaseCode = m.Get("DatabaseCode").AsText(); });
            field("DataBaseLogicalName", [&] { r.DatabaseLogicalName = m.Get("DataBaseLogicalName").AsText(); });
            field("SrvTyp", [&] { r.ServerType = m.Get("SrvTyp").AsBool(); });
            field("MSets", [&] { r.SuppressMultipleSets = m.Get("MSets").AsBool() ? -1 : 0; });
            field("IsolationLevel", [&] { r.IsolationLevel = i16(m.Get("IsolationLevel")); });
            field("NumberOfRowsLimit", [&] { r.NumberOfRowsLimit = i32(m.Get("NumberOfRowsLimit")); });
            field("TextBlobSizeLimit", [&] { r.TextBlobSizeLimit = i32(m.Get("TextBlobSizeLimit")); });
            field("ExecutionTimeLimit", [&] { r.ExecutionTimeLimit = i32(m.Get("ExecutionTimeLimit")); });
            field("TransactionType", [&] { r.TransactionType = i16(m.Get("TransactionType")); });
            field("Bookmark", [&] { r.Bookmark = m.Bookmark(); });
        });
    }

    step("Typ", [&] { s.setTyp(i16(rs.Get("Typ"))); });
    step("RegDate", [&] { s.setRegDate(rs.Get("RegDate").AsDouble()); });
    step("RunAt", [&] { s.setRunAt(i16(rs.Get("RunAt"))); });
    step("RunAtTime", [&] { s.setRunAtTime(rs.Get("RunAtTime").AsDouble()); });
    if (s.Typ() == kTypRecurring) {
        step("FreqCyc", [&] { s.setFreqCyc(i16(rs.Get("FreqCyc"))); });
        step("RecurFreqTyp", [&] { s.setRecurFreqTyp(i16(rs.Get("RecurFreqTyp"))); });
        if (s.RecurFreqTyp() == kUnitWeek)
            step("RecurWeeklyDayOfWkMask",
                 [&] { s.setRecurWeeklyDayOfWkMask(i32(rs.Get("RecurWeeklyDayOfWkMask"))); });
        if (s.RecurFreqTyp() == kUnitMonth) {
            step("RecurMnthlyTyp", [&] { s.setRecurMnthlyTyp(i16(rs.Get("RecurMnthlyTyp"))); });
            if (s.RecurMnthlyTyp() == kMonthlyByOrdinal) {
                step("RecurMnthlyDayOrdnl", [&] { s.setRecurMnthlyDayOrdnl(i16(rs.Get("RecurMnthlyDayOrdnl"))); });
                step("RecurMnthlyDayOfWk", [&] { s.setRecurMnthlyDayOfWk(i16(rs.Get("RecurMnthlyDayOfWk"))); });
            } else {
                step("RecurMnthlyDayCardnl",
                     [&] { s.setRecurMnthlyDayCardnl(i16(rs.Get("RecurMnthlyDayCardnl"))); });
            }
        }
        step("RecurStartDate", [&] { s.setRecurStartDate(rs.Get("RecurStartDate").AsDouble()); });
        step("RecurEnd", [&] { s.setRecurEnd(i16(rs.Get("RecurEnd"))); });
        if (s.RecurEnd() != 0) step("RecurEndDate", [&] { s.setRecurEndDate(rs.Get("RecurEndDate").AsDouble()); });
    }
    step("LastRunTime", [&] { s.setLastRunTime(rs.Get("LastRunTime").AsDouble()); });
    step("NextExecTime", [&] { s.setNextExecTime(rs.Get("NextExecTime").AsDouble()); });

    s.loading_ = false;
    if (s.execon_ != kExecServer && s.nextExecTime_ != 0) {
        step("NextExecTime repair", [&] {
            s.GenNextRunTime();
            const localdb::Value stored = rs.Get("NextExecTime");
            if (!stored.IsNull() && stored.AsDouble() != s.nextExecTime_) {
                rs.Edit();
                rs.Set("NextExecTime", s.nextExecTime_);
                rs.Update();
            }
        });
    }

    if (!clsSchedule::IsRvwkOrMndTask(s.taskType_)) {
        std::optional<std::string> dbPw, catPw;
        step("DbUsrId", [&] { s.setDbUsrId(rs.Get("DbUsrId").AsText()); });
        step("DbUsrPw", [&] { dbPw = rs.Get("DbUsrPw").AsText(); });
        step("CatLogUsrCls", [&] { s.setCatLogUsrCls(rs.Get("CatLogUsrCls").AsText()); });
        step("CatLogUsrPw", [&] { catPw = rs.Get("CatLogUsrPw").AsText(); });
        s.restoreStoredPasswords(dbPw, catPw);
    }
    if (s.taskType_ == kTaskReportWriter || s.taskType_ == kTaskAnalysis) {
        step("RsltsPrt", [&] { s.setRsltsPrt(i16(rs.Get("RsltsPrt"))); });
        if (s.rsltsPrt_ == 1) {
            step("RsltsPrtNoCopies", [&] { s.setRsltsPrtNoCopies(i16(rs.Get("RsltsPrtNoCopies"))); });
            step("RsltsPrtrName", [&] { s.setRsltsPrtrName(rs.Get("RsltsPrtrName").AsText()); });
        }
        if (s.taskType_ == kTaskReportWriter) {
            step("RsltsCrSnpShot", [&] { s.setRsltsCrSnpShot(i16(rs.Get("RsltsCrSnpShot"))); });
            if (s.rsltsCrSnpShot_ == 1)
                step("RsltsCrSnpShotFlName",
                     [&] { s.setRsltsCrSnpShotFName(rs.Get("RsltsCrSnpShotFlName").AsText()); });
        }
        std::string exportKind;
        step("RsltsExprt", [&] {
            const localdb::Value v = rs.Get("RsltsExprt");
            exportKind = v.IsNull() ? "" : v.AsText();
        });
        if (!exportKind.empty()) {
            step("RsltsExprt", [&] {
                s.setExportAs(-1);
                s.setRsltsExprt(exportKind);
            });
            step("RsltsExprtFlName", [&] { s.setRsltsExprtFlName(rs.Get("RsltsExprtFlName").AsText()); });
        }
        step("RsltsCmd", [&] { s.setRsltsCmd(i16(rs.Get("RsltsCmd"))); });
        if (s.rsltsCmd_ != 0) step("RsltsCmdFName", [&] { s.setRsltsCmdFName(rs.Get("RsltsCmdFName").AsText()); });
        step("RsltsHtml", [&] { s.setRsltsHtml(i16(rs.Get("RsltsHtml"))); });
        if (s.rsltsHtml_ != 0) {
            step("HtmlPrefix", [&] { s.setHTMLPrefix(rs.Get("HtmlPrefix").AsText()); });
            step("HtmlDir", [&] { s.setHtmlDir(rs.Get("HtmlDir").AsText()); });
            int64_t toc = 0;
            step("HtmlToc", [&] {
                toc = rs.Get("HtmlToc").AsInteger();
                s.setHtmlToc((toc & 1) ? 1 : 0);
            });
            if (s.htmlToc_ == 1) {
                step("HtmlTocSep", [&] { s.setHtmlTocSep((toc & 2) ? 1 : 0); });
                step("HtmlTocInc", [&] { s.setHtmlTocInc((toc & 4) ? 1 : 0); });
            }
        }
    }
    step("Bookmark", [&] { s.setBookmark(rs.Bookmark()); });
    if (!(s.status_ & kStatusNotListed)) Add(s);
    s.exist_ = true;
    // A schedule left out of the collection has no holder; it ends here, as the loader keeps none.
}

} // namespace taskhost::engine
