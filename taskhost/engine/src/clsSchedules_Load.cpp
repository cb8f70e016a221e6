// Loading every stored task at start: one pass over Schedules in Id order, each column handed to the
// schedule in a fixed order (some properties check others), the mirror row of a server task, and the
// repair of stale next run times of local tasks.
#include "engine/Engine.h"
#include "engine/Services.h"
#include "engine/clsSchedules.h"

#include <algorithm>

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
    // Room for every stored task up front, so the collection does not regrow while loading.
    const auto stored = static_cast<size_t>(std::max<int64_t>(rs.RecordCount(), 0));
    keys_.reserve(keys_.size() + stored);
    items_.reserve(items_.size() + stored);
    // Many tasks run the same file; it is looked up once per load.
    const DirSearchCache sameFiles;
    // The repaired next run times go to disk in one commit rather than one per row.
    localdb::Workspace0().BeginTrans();
    try {
        // One pass in Id order with a single statement; each row is the cursor's current row while it loads.
        rs.ForEach([this](localdb::Recordset& row) {
            loadRow(row);
            return true;
        });
        localdb::Workspace0().CommitTrans();
    } catch (...) {
        localdb::Workspace0().CommitTrans();
        throw;
    }
    svc.pump();
}

void clsSchedules::loadRow(localdb::Recordset& rs) {
    std::shared_ptr<clsSchedule> sp = Create();
    clsSchedule& s = *sp;
    readRow(rs, s, true);
    if (!(s.status_ & kStatusNotListed)) Add(s);
    s.exist_ = true;
    // A schedule left out of the collection has no holder; it ends here, as the loader keeps none.
}

void clsSchedules::Reload(clsSchedule& s) {
    localdb::Recordset& rs = engine_.schedulesRs();
    rs.SetBookmark(s.BookmarkBytes());
    std::shared_ptr<clsSchedule> stored = Create();
    readRow(rs, *stored, false);
    s.TakeStored(*stored);
}

void clsSchedules::readRow(localdb::Recordset& rs, clsSchedule& s, bool repairNextRun) {
    Services& svc = engine_.svc;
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

    // A Null column leaves the property as it is, without a report: that is how rows of other kinds of
    // task and columns added by later versions look.
    auto col = [&](const char* name, auto&& f) {
        step(name, [&] {
            // Read in place: the setters never move or save this cursor while the row loads.
            const localdb::Value& v = rs.Field(name);
            if (!v.IsNull()) f(v);
        });
    };

    col("TaskType", [&](const localdb::Value& v) { s.setTaskType(i16(v)); });
    col("Id", [&](const localdb::Value& v) { s.setId(i32(v)); });
    col("Status", [&](const localdb::Value& v) { s.setStatus(i16(v)); });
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
    col("Desc", [&](const localdb::Value& v) { s.setDesc(v.AsText()); });
    step("ExecOn", [&] {
        const int16_t place = i16(rs.Get("ExecOn"));
        // A stored server task stays a server task even while server tasks are switched off: the server
        // passes then leave it alone, and it is never run on this machine.
        if (place == kExecServer && s.taskType_ == kTaskReportWriter)
            s.execon_ = kExecServer;
        else
            s.setExecon(place);
    });
    col("DMSVer", [&](const localdb::Value& v) {
        const std::string text = v.AsText();
        if (text != s.dmsVer_) s.setDmsVer(text); // the empty text of other task kinds is no change
    });
    col("DatabaseCode", [&](const localdb::Value& v) { s.setDatabaseCode(v.AsText()); });
    col("RemoteExecutable", [&](const localdb::Value& v) { s.setRemoteExecutable(i16(v)); });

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

    col("Typ", [&](const localdb::Value& v) { s.setTyp(i16(v)); });
    col("RegDate", [&](const localdb::Value& v) { s.setRegDate(v.AsDouble()); });
    col("RunAt", [&](const localdb::Value& v) { s.setRunAt(i16(v)); });
    col("RunAtTime", [&](const localdb::Value& v) { s.setRunAtTime(v.AsDouble()); });
    if (s.Typ() == kTypRecurring) {
        col("FreqCyc", [&](const localdb::Value& v) { s.setFreqCyc(i16(v)); });
        col("RecurFreqTyp", [&](const localdb::Value& v) { s.setRecurFreqTyp(i16(v)); });
        if (s.RecurFreqTyp() == kUnitWeek)
            col("RecurWeeklyDayOfWkMask",
                 [&](const localdb::Value& v) { s.setRecurWeeklyDayOfWkMask(i32(v)); });
        if (s.RecurFreqTyp() == kUnitMonth) {
            col("RecurMnthlyTyp", [&](const localdb::Value& v) { s.setRecurMnthlyTyp(i16(v)); });
            if (s.RecurMnthlyTyp() == kMonthlyByOrdinal) {
                col("RecurMnthlyDayOrdnl", [&](const localdb::Value& v) { s.setRecurMnthlyDayOrdnl(i16(v)); });
                col("RecurMnthlyDayOfWk", [&](const localdb::Value& v) { s.setRecurMnthlyDayOfWk(i16(v)); });
            } else {
                col("RecurMnthlyDayCardnl",
                     [&](const localdb::Value& v) { s.setRecurMnthlyDayCardnl(i16(v)); });
            }
        }
        col("RecurStartDate", [&](const localdb::Value& v) { s.setRecurStartDate(v.AsDouble()); });
        col("RecurEnd", [&](const localdb::Value& v) { s.setRecurEnd(i16(v)); });
        if (s.RecurEnd() != 0) col("RecurEndDate", [&](const localdb::Value& v) { s.setRecurEndDate(v.AsDouble()); });
    }
    col("LastRunTime", [&](const localdb::Value& v) { s.setLastRunTime(v.AsDouble()); });
    col("NextExecTime", [&](const localdb::Value& v) { s.setNextExecTime(v.AsDouble()); });

    s.loading_ = false;
    if (repairNextRun && s.execon_ != kExecServer && s.nextExecTime_ != 0) {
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
        col("DbUsrId", [&](const localdb::Value& v) { s.setDbUsrId(v.AsText()); });
        step("DbUsrPw", [&] { dbPw = rs.Get("DbUsrPw").AsText(); });
        col("CatLogUsrCls", [&](const localdb::Value& v) { s.setCatLogUsrCls(v.AsText()); });
        step("CatLogUsrPw", [&] { catPw = rs.Get("CatLogUsrPw").AsText(); });
        s.restoreStoredPasswords(dbPw, catPw);
    }
    if (s.taskType_ == kTaskReportWriter || s.taskType_ == kTaskAnalysis) {
        col("RsltsPrt", [&](const localdb::Value& v) { s.setRsltsPrt(i16(v)); });
        if (s.rsltsPrt_ == 1) {
            col("RsltsPrtNoCopies", [&](const localdb::Value& v) { s.setRsltsPrtNoCopies(i16(v)); });
            col("RsltsPrtrName", [&](const localdb::Value& v) { s.setRsltsPrtrName(v.AsText()); });
        }
        if (s.taskType_ == kTaskReportWriter) {
            col("RsltsCrSnpShot", [&](const localdb::Value& v) { s.setRsltsCrSnpShot(i16(v)); });
            if (s.rsltsCrSnpShot_ == 1)
                col("RsltsCrSnpShotFlName",
                     [&](const localdb::Value& v) { s.setRsltsCrSnpShotFName(v.AsText()); });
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
            col("RsltsExprtFlName", [&](const localdb::Value& v) { s.setRsltsExprtFlName(v.AsText()); });
        }
        col("RsltsCmd", [&](const localdb::Value& v) { s.setRsltsCmd(i16(v)); });
        if (s.rsltsCmd_ != 0) col("RsltsCmdFName", [&](const localdb::Value& v) { s.setRsltsCmdFName(v.AsText()); });
        col("RsltsHtml", [&](const localdb::Value& v) { s.setRsltsHtml(i16(v)); });
        if (s.rsltsHtml_ != 0) {
            col("HtmlPrefix", [&](const localdb::Value& v) { s.setHTMLPrefix(v.AsText()); });
            col("HtmlDir", [&](const localdb::Value& v) { s.setHtmlDir(v.AsText()); });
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
}

} // namespace taskhost::engine
