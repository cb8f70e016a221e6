// Loading every stored task at start: one pass over Schedules in Id order, each column handed to the
// schedule in a fixed order (some properties check others), the mirror row of a server task, and the
// repair of stale next run times of local tasks.
#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/Services.h"
#include "engine/clsSchedules.h"
#include "ScheduleBlocks.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <string_view>
#include <unordered_map>

namespace taskhost::engine {

namespace {

int16_t i16(const localdb::Value& v) { return static_cast<int16_t>(v.AsInteger()); }
int32_t i32(const localdb::Value& v) { return static_cast<int32_t>(v.AsInteger()); }

// The columns of Schedules the loader reads.
enum Col {
    cTaskType, cId, cStatus, cName, cDesc, cExecOn, cDMSVer, cDatabaseCode, cRemoteExecutable, cTyp, cRegDate, cRunAt,
    cRunAtTime, cFreqCyc, cRecurFreqTyp, cRecurWeeklyDayOfWkMask, cRecurMnthlyTyp, cRecurMnthlyDayOrdnl,
    cRecurMnthlyDayOfWk, cRecurMnthlyDayCardnl, cRecurStartDate, cRecurEnd, cRecurEndDate, cLastRunTime,
    cNextExecTime, cDbUsrId, cDbUsrPw, cCatLogUsrCls, cCatLogUsrPw, cRsltsPrt, cRsltsPrtNoCopies, cRsltsPrtrName,
    cRsltsCrSnpShot, cRsltsCrSnpShotFlName, cRsltsExprt, cRsltsExprtFlName, cRsltsCmd, cRsltsCmdFName, cRsltsHtml,
    cHtmlPrefix, cHtmlDir, cHtmlToc, cColumns
};
constexpr const char* kColumnNames[] = {
    "TaskType", "Id", "Status", "Name", "Desc", "ExecOn", "DMSVer", "DatabaseCode", "RemoteExecutable", "Typ",
    "RegDate", "RunAt", "RunAtTime", "FreqCyc", "RecurFreqTyp", "RecurWeeklyDayOfWkMask", "RecurMnthlyTyp",
    "RecurMnthlyDayOrdnl", "RecurMnthlyDayOfWk", "RecurMnthlyDayCardnl", "RecurStartDate", "RecurEnd",
    "RecurEndDate", "LastRunTime", "NextExecTime", "DbUsrId", "DbUsrPw", "CatLogUsrCls", "CatLogUsrPw", "RsltsPrt",
    "RsltsPrtNoCopies", "RsltsPrtrName", "RsltsCrSnpShot", "RsltsCrSnpShotFlName", "RsltsExprt",
    "RsltsExprtFlName", "RsltsCmd", "RsltsCmdFName", "RsltsHtml", "HtmlPrefix", "HtmlDir", "HtmlToc"};
static_assert(std::size(kColumnNames) == cColumns);

} // namespace

struct clsSchedules::RowReader {
    // Where each column stands in the cursor's rows; a column the table lacks has no place (SIZE_MAX).
    size_t at[cColumns];
    struct ViewHash {
        using is_transparent = void;
        size_t operator()(std::string_view v) const { return std::hash<std::string_view>{}(v); }
    };
    std::unordered_map<std::string, TaskTypeInfo, ViewHash, std::equal_to<>> fileTypes;
    Services& svc;

    // The next runs found stale, by row. They are written a few hundred rows at a time, while the pages
    // that hold them are still at hand: a write moves the walk's statement off its row, which must then
    // find its place again, so a write at every repaired row cost as much again as the write itself.
    // Until the check of the whole file that runs beside the load has passed they are only gathered:
    // nothing may be written to a file that may be damaged, and the load need not wait for the verdict.
    // A large load gathers tens of thousands: each is kept as its bookmark's bytes, end to end, and
    // its new next run.
    static constexpr size_t kRepairsAtOnce = 256;
    struct Repairs {
        std::vector<uint8_t> marks;
        std::vector<size_t> ends;  // where each bookmark ends in marks
        std::vector<DaySerial> runs;
        size_t size() const { return runs.size(); }
        void add(const localdb::Bytes& bookmark, DaySerial run) {
            marks.insert(marks.end(), bookmark.begin(), bookmark.end());
            ends.push_back(marks.size());
            runs.push_back(run);
        }
        // Emptied with its storage kept for the next ones.
        void clear() {
            marks.clear();
            ends.clear();
            runs.clear();
        }
    } repaired;
    // One batch of them at a time, in storage kept from batch to batch.
    std::vector<std::pair<localdb::Bytes, localdb::Value>> batch;
    // A row that cannot take its value keeps the stale one, which the next start computes again; a
    // damaged page is the load's failure.
    void writeRepaired(localdb::Recordset& rs) {
        for (size_t from = 0; from < repaired.size(); from += kRepairsAtOnce) {
            const size_t to = std::min(repaired.size(), from + kRepairsAtOnce);
            batch.resize(to - from);
            for (size_t i = from; i < to; ++i) {
                auto& [mark, run] = batch[i - from];
                mark.assign(repaired.marks.begin() + static_cast<ptrdiff_t>(i ? repaired.ends[i - 1] : 0),
                            repaired.marks.begin() + static_cast<ptrdiff_t>(repaired.ends[i]));
                run = localdb::Value(repaired.runs[i]);
            }
            try {
                rs.SetForRows("NextExecTime", batch);
            } catch (const localdb::DaoError& e) {
                if (e.number() == localdb::kDamagedDatabase) throw;
                svc.log("LoadFromDb", std::string("NextExecTime repair: ") + e.what());
            }
        }
        repaired.clear();
    }
    // Each row's bookmark is read into the same storage.
    localdb::Bytes mark;
    // The moment of the load and the start window its next runs are computed with.
    const DaySerial now = Clock::now();
    const int startWithin;

    RowReader(const localdb::Recordset& rs, Services& services)
        : svc(services), startWithin(services.options().StartWithin) {
        for (int c = 0; c < cColumns; ++c) {
            try {
                at[c] = rs.FieldIndex(kColumnNames[c]);
            } catch (const localdb::DaoError&) {
                at[c] = SIZE_MAX;
            }
        }
    }
    // Every task of one file gets the same name text (keyed by a view of the text it holds).
    // Rows of one file mostly follow one another: the entry found last is compared before the maps are
    // asked (their entries stay where they are while the maps grow).
    std::unordered_map<std::string_view, SharedText> names;
    const std::pair<const std::string_view, SharedText>* lastName = nullptr;
    const SharedText& sharedName(const std::string& name) {
        if (lastName && lastName->first == name) return lastName->second;
        auto it = names.find(name);
        if (it == names.end()) {
            SharedText text(name);
            const std::string_view key = text.str();
            it = names.emplace(key, std::move(text)).first;
        }
        lastName = &*it;
        return it->second;
    }
    // The files do not change their task type while the rows are read.
    const std::pair<const std::string, TaskTypeInfo>* lastType = nullptr;
    const TaskTypeInfo& typeOf(std::string_view filePart) {
        if (lastType && lastType->first == filePart) return lastType->second;
        auto it = fileTypes.find(filePart);
        if (it == fileTypes.end()) {
            std::string file(filePart);
            TaskTypeInfo type = svc.taskTypeOfFile(file);
            it = fileTypes.emplace(std::move(file), std::move(type)).first;
        }
        lastType = &*it;
        return it->second;
    }
};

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
    const size_t first = items_.size();
    items_.reserve(items_.size() + stored);
    blocks::reserve(stored);
    // Many tasks run the same file; it is looked up once per load.
    const DirSearchCache sameFiles;
    RowReader reader(rs, svc);
    // The repaired next run times go to disk in one commit rather than one per row.
    localdb::Workspace0().BeginTrans();
    try {
        // One pass in Id order with a single statement; each row is the cursor's current row while it loads.
        const std::shared_ptr<clsSchedule> initial = Create();
        rs.ForEach([this, &reader, &initial](localdb::Recordset& row) {
            std::shared_ptr<clsSchedule> sp = CreateLike(*initial);
            clsSchedule& s = *sp;
            readRow(row, reader, s, true);
            s.exist_ = true;
            if (!(s.status_ & kStatusNotListed)) addLoaded(std::move(sp));
            if (reader.repaired.size() >= RowReader::kRepairsAtOnce && engine_.SchedDb->CheckDone())
                reader.writeRepaired(row);
            // A schedule left out of the collection has no holder; it ends here, as the loader keeps none.
            return true;
        });
        // Nothing read is trusted, and nothing written, before the check of the whole file has passed:
        // rows of a damaged file may have come from damaged pages.
        engine_.SchedDb->AwaitCheck();
        reader.writeRepaired(rs);
        requireDistinctKeys(first);
        localdb::Workspace0().CommitTrans();
    } catch (const localdb::DaoError& e) {
        if (e.number() == localdb::kDamagedDatabase) {
            // A damaged page met on the way, or damage the check of the whole file found before the
            // first repaired next run could be written: the file keeps every byte it had, and the
            // collection drops what this load added, so that the file can be repaired and loaded again.
            items_.resize(first);
            try {
                localdb::Workspace0().Rollback();
            } catch (const localdb::DaoError&) {
                // the transaction is given up all the same; the damage is what the caller hears of
            }
        } else {
            localdb::Workspace0().CommitTrans();
        }
        throw;
    } catch (...) {
        localdb::Workspace0().CommitTrans();
        throw;
    }
    svc.pump();
}

void clsSchedules::Reload(clsSchedule& s) {
    localdb::Recordset& rs = engine_.schedulesRs();
    rs.SetBookmark(s.BookmarkBytes());
    std::shared_ptr<clsSchedule> stored = Create();
    RowReader reader(rs, engine_.svc);
    readRow(rs, reader, *stored, false);
    s.TakeStored(*stored);
}

// A row's bookmark is its key: the list, its edits, its runs and its server's mirror find the row by it. A row
// the engine cannot give one belongs to no task of the list, and no other row may take its place: the load
// ends, naming it, and nothing is written for it.
// The message is made only then: every row of every start comes here.
static void rowKey(const localdb::Recordset& rs, localdb::Bytes& into, Services& svc, int32_t task, const char* row) {
    try {
        rs.Bookmark(into);
    } catch (const localdb::DaoError& e) {
        if (e.number() != localdb::kNotValidBookmark) throw;
        svc.fatal("LoadFromDb", "task " + std::to_string(task) + row + ": " + e.what());
    }
}

void clsSchedules::readRow(localdb::Recordset& rs, RowReader& reader, clsSchedule& s, bool repairNextRun) {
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
    // Read in place: the setters never move or save this cursor while the row loads.
    // A column the table lacks is asked for by name, so that the log names it.
    auto cell = [&](Col c) -> const localdb::Value& {
        return reader.at[c] == SIZE_MAX ? rs.Field(kColumnNames[c]) : rs.Field(reader.at[c]);
    };
    // A text column's value in place; another kind converted (and kept until the next conversion).
    std::string converted;
    auto text = [&](const localdb::Value& v) -> const std::string& {
        if (v.kind() == localdb::Value::Kind::Text) return v.Text();
        converted = v.AsText();
        return converted;
    };
    auto col = [&](Col c, auto&& f) {
        step(kColumnNames[c], [&] {
            const localdb::Value& v = cell(c);
            if (!v.IsNull()) f(v);
        });
    };

    col(cTaskType, [&](const localdb::Value& v) { s.setTaskType(i16(v)); });
    col(cId, [&](const localdb::Value& v) { s.setId(i32(v)); });
    col(cStatus, [&](const localdb::Value& v) { s.setStatus(i16(v)); });
    step("Name", [&] {
        const std::string& name = text(cell(cName));
        const TaskTypeInfo* type = nullptr;
        try {
            if (!trimmedView(name).empty()) type = &reader.typeOf(unquotedFileName(name));
        } catch (const std::exception&) {
            // The file's type is not to be had: setting the name below fails as it would have.
        }
        // A file that is gone for now (an unmounted share, a renamed folder) leaves the task its name and
        // stored type rather than loading it as a task without a file.
        // Characters take a byte or more each: only a name of more bytes than the column's length is counted.
        if (!type || (name.size() > kFileTextLength && localdb::TextLength(name) > kFileTextLength)) {
            // A name longer than its column goes through setName, which refuses it.
            try {
                s.setName(name);
            } catch (const MessageError& e) {
                if (e.messageNumber() != 2641) throw;
                s.name_ = reader.sharedName(name);
                s.text(kTextAssociatedServer) = reader.typeOf(unquotedFileName(name)).server;
            }
            return;
        }
        s.name_ = reader.sharedName(name);
        s.text(kTextAssociatedServer) = type->server;
        // Found or not, a file of the stored type leaves the task as it is stored: no need to look for it.
        // Another type is taken from the file when it is there, as setting the name takes it.
        if (type->code != s.taskType_) {
            const std::string filePart(unquotedFileName(name));
            if (fileIsPresent(filePart, dirSearch(filePart))) s.taskType_ = type->code;
        }
    });
    col(cDesc, [&](const localdb::Value& v) { s.setDesc(text(v)); });
    step("ExecOn", [&] {
        const int16_t place = i16(cell(cExecOn));
        // A stored server task stays a server task even while server tasks are switched off: the server
        // passes then leave it alone, and it is never run on this machine.
        if (place == kExecServer && s.taskType_ == kTaskReportWriter)
            s.execon_ = kExecServer;
        else
            s.setExecon(place);
    });
    col(cDMSVer, [&](const localdb::Value& v) {
        const std::string& version = text(v);
        if (version != s.text(kTextDmsVer)) s.setDmsVer(version); // the empty text of other task kinds is no change
    });
    col(cDatabaseCode, [&](const localdb::Value& v) { s.setDatabaseCode(v.AsText()); });
    col(cRemoteExecutable, [&](const localdb::Value& v) { s.setRemoteExecutable(i16(v)); });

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
            rowKey(m, r.Bookmark, svc, s.id_, ", its RmtSchdl row");
        });
    }

    col(cTyp, [&](const localdb::Value& v) { s.setTyp(i16(v)); });
    col(cRegDate, [&](const localdb::Value& v) { s.setRegDate(v.AsDouble()); });
    col(cRunAt, [&](const localdb::Value& v) { s.setRunAt(i16(v)); });
    col(cRunAtTime, [&](const localdb::Value& v) { s.setRunAtTime(v.AsDouble()); });
    if (s.Typ() == kTypRecurring) {
        col(cFreqCyc, [&](const localdb::Value& v) { s.setFreqCyc(i16(v)); });
        col(cRecurFreqTyp, [&](const localdb::Value& v) { s.setRecurFreqTyp(i16(v)); });
        if (s.RecurFreqTyp() == kUnitWeek)
            col(cRecurWeeklyDayOfWkMask,
                 [&](const localdb::Value& v) { s.setRecurWeeklyDayOfWkMask(i32(v)); });
        if (s.RecurFreqTyp() == kUnitMonth) {
            col(cRecurMnthlyTyp, [&](const localdb::Value& v) { s.setRecurMnthlyTyp(i16(v)); });
            if (s.RecurMnthlyTyp() == kMonthlyByOrdinal) {
                col(cRecurMnthlyDayOrdnl, [&](const localdb::Value& v) { s.setRecurMnthlyDayOrdnl(i16(v)); });
                col(cRecurMnthlyDayOfWk, [&](const localdb::Value& v) { s.setRecurMnthlyDayOfWk(i16(v)); });
            } else {
                col(cRecurMnthlyDayCardnl,
                     [&](const localdb::Value& v) { s.setRecurMnthlyDayCardnl(i16(v)); });
            }
        }
        col(cRecurStartDate, [&](const localdb::Value& v) { s.setRecurStartDate(v.AsDouble()); });
        col(cRecurEnd, [&](const localdb::Value& v) { s.setRecurEnd(i16(v)); });
        if (s.RecurEnd() != 0) col(cRecurEndDate, [&](const localdb::Value& v) { s.setRecurEndDate(v.AsDouble()); });
    }
    col(cLastRunTime, [&](const localdb::Value& v) { s.setLastRunTime(v.AsDouble()); });
    col(cNextExecTime, [&](const localdb::Value& v) { s.setNextExecTime(v.AsDouble()); });

    s.loading_ = false;
    if (repairNextRun && s.execon_ != kExecServer && s.nextExecTime_ != 0) {
        step("NextExecTime repair", [&] {
            s.genNextRunTimeAt(reader.now, reader.startWithin);
            const localdb::Value& stored = cell(cNextExecTime);
            if (!stored.IsNull() && stored.AsDouble() != s.nextExecTime_) {
                rs.Bookmark(reader.mark);
                reader.repaired.add(reader.mark, s.nextExecTime_);
            }
        });
    }

    if (!clsSchedule::IsRvwkOrMndTask(s.taskType_)) {
        std::optional<std::string> dbPw, catPw;
        col(cDbUsrId, [&](const localdb::Value& v) { s.setDbUsrId(v.AsText()); });
        step("DbUsrPw", [&] { dbPw = cell(cDbUsrPw).AsText(); });
        col(cCatLogUsrCls, [&](const localdb::Value& v) { s.setCatLogUsrCls(v.AsText()); });
        step("CatLogUsrPw", [&] { catPw = cell(cCatLogUsrPw).AsText(); });
        s.restoreStoredPasswords(dbPw, catPw);
    }
    if (s.taskType_ == kTaskReportWriter || s.taskType_ == kTaskAnalysis) {
        col(cRsltsPrt, [&](const localdb::Value& v) { s.setRsltsPrt(i16(v)); });
        if (s.rsltsPrt_ == 1) {
            col(cRsltsPrtNoCopies, [&](const localdb::Value& v) { s.setRsltsPrtNoCopies(i16(v)); });
            col(cRsltsPrtrName, [&](const localdb::Value& v) { s.setRsltsPrtrName(v.AsText()); });
        }
        if (s.taskType_ == kTaskReportWriter) {
            col(cRsltsCrSnpShot, [&](const localdb::Value& v) { s.setRsltsCrSnpShot(i16(v)); });
            if (s.rsltsCrSnpShot_ == 1)
                col(cRsltsCrSnpShotFlName,
                     [&](const localdb::Value& v) { s.setRsltsCrSnpShotFName(v.AsText()); });
        }
        std::string exportKind;
        step("RsltsExprt", [&] {
            const localdb::Value& v = cell(cRsltsExprt);
            exportKind = v.IsNull() ? "" : v.AsText();
        });
        if (!exportKind.empty()) {
            step("RsltsExprt", [&] {
                s.setExportAs(-1);
                s.setRsltsExprt(exportKind);
            });
            col(cRsltsExprtFlName, [&](const localdb::Value& v) { s.setRsltsExprtFlName(v.AsText()); });
        }
        col(cRsltsCmd, [&](const localdb::Value& v) { s.setRsltsCmd(i16(v)); });
        if (s.rsltsCmd_ != 0) col(cRsltsCmdFName, [&](const localdb::Value& v) { s.setRsltsCmdFName(v.AsText()); });
        col(cRsltsHtml, [&](const localdb::Value& v) { s.setRsltsHtml(i16(v)); });
        if (s.rsltsHtml_ != 0) {
            col(cHtmlPrefix, [&](const localdb::Value& v) { s.setHTMLPrefix(v.AsText()); });
            col(cHtmlDir, [&](const localdb::Value& v) { s.setHtmlDir(v.AsText()); });
            int64_t toc = 0;
            step("HtmlToc", [&] {
                toc = cell(cHtmlToc).AsInteger();
                s.setHtmlToc((toc & 1) ? 1 : 0);
            });
            if (s.htmlToc_ == 1) {
                step("HtmlTocSep", [&] { s.setHtmlTocSep((toc & 2) ? 1 : 0); });
                step("HtmlTocInc", [&] { s.setHtmlTocInc((toc & 4) ? 1 : 0); });
            }
        }
    }
    rowKey(rs, reader.mark, svc, s.id_, "");
    s.setBookmark(reader.mark);
}

} // namespace taskhost::engine
