// Adding, revising, deleting and copying a schedule: the row, the stored batch description and the
// server registration go together or not at all.
#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/ListDeletion.h"
#include "engine/Services.h"
#include "engine/clsCmpltdJobs.h"
#include "engine/clsSchedule.h"
#include "engine/clsSchedules.h"
#include "engine/Transaction.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

namespace taskhost::engine {

namespace {

// The integer value of a stored Id; nothing for a Null or a value of another kind.
std::optional<int64_t> storedId(const localdb::Value& v) {
    if (v.kind() != localdb::Value::Kind::Integer && v.kind() != localdb::Value::Kind::Double) return std::nullopt;
    try {
        return v.AsInteger();
    } catch (const localdb::DaoError&) {
        return std::nullopt;
    }
}

// The Id a new task is given: one above every Id the file has held, so that an Id is never given twice
// over the file's life: the completed jobs and server registrations of a task that a repair lost, or
// that stayed behind when their task went, never pass to a new task. Above the highest stored Id, and
// above the key marks of Schedules.Id (every Id given, and after a repair every Id the damaged file
// named) and of RmtSchdl.LclId. When the highest is the largest Id there is, the lowest that no task,
// completed job or mirror row holds.
int32_t nextId(Engine& engine) {
    localdb::Recordset& rs = engine.schedulesRs();
    rs.SetIndex("Id_X");
    int64_t highest = 0;
    // Values of another kind sort after the numbers: the highest number stands before them.
    try {
        for (rs.MoveLast(); !rs.BOF(); rs.MovePrevious()) {
            const localdb::Value& v = rs.Field("Id");
            if (v.IsNull()) break;
            if (const auto id = storedId(v)) {
                highest = *id;
                break;
            }
        }
    } catch (const localdb::DaoError& e) {
        if (e.number() != localdb::kNoCurrentRecord) throw;  // no task stored
    }
    if (engine.SchedDb) {
        for (const auto& [table, column] : {std::pair{"Schedules", "Id"}, std::pair{"RmtSchdl", "LclId"}})
            if (const auto mark = engine.SchedDb->KeyMark(table, column)) highest = std::max(highest, *mark);
    }
    if (highest < std::numeric_limits<int32_t>::max()) return static_cast<int32_t>(std::max<int64_t>(highest, 0) + 1);
    std::vector<int64_t> held;
    rs.ForEach([&](localdb::Recordset& row) {
        if (const auto id = storedId(row.Field("Id"))) held.push_back(*id);
        return true;
    });
    for (const auto& job : engine.CompletedJobs()) held.push_back(job->Id);
    engine.rmtSchdlRs().ForEach([&](localdb::Recordset& row) {
        if (const auto id = storedId(row.Field("LclId"))) held.push_back(*id);
        return true;
    });
    std::sort(held.begin(), held.end());
    int64_t free = 1;
    for (const int64_t id : held)
        if (id == free) ++free;
        else if (id > free) break;
    if (free > std::numeric_limits<int32_t>::max()) throw std::runtime_error("every task Id is taken");
    return static_cast<int32_t>(free);
}

} // namespace

bool clsSchedule::Add(const automation::ObjectRef& rvwApp) {
    Services& svc = engine_.svc;
    // A task that has a row (or had one) is never stored a second time: another row would be a copy of it
    // that runs at its time too. Refused before anything is written.
    if (exist_ || deleted_ || openInWindow_ || !bookmark_.empty()) raise(2657);
    // A local task put on hold before it was saved keeps its hold.
    status_ = execon_ == kExecServer ? kStatusPending : (status_ & kStatusHold) ? kStatusHold : kStatusActive;
    regDate_ = Clock::now();
    bool added = false;
    if (taskType_ == kTaskReportWriter) {
        if (execon_ == kExecLocal && svc.warnToolsMissing(gui_)) return false;
        if (jobDerivedFrom_ != 2) GetBatchDescObj(rvwApp);
        if (engine_.ReportWriterApp) {
            int16_t major = 0, minor = 0;
            std::string edition;
            svc.checkAppVersion(engine_.ReportWriterApp, major, minor, edition);
            if (major >= 5) {
                requireFits(edition, 10, "The report writer's edition");
                text(kTextDmsVer) = edition;
            }
        }
    }
    if (AddToDb()) {
        if (engine_.Schedules().Add(*this)) {
            added = true;
            exist_ = true;
        }
    }
    svc.notify(1, "");
    engine_.CurrentBatchDescription = nullptr;
    engine_.ReportWriterApp = nullptr;
    return added;
}

bool clsSchedule::AddToDb() {
    Services& svc = engine_.svc;
    localdb::Recordset& rs = engine_.schedulesRs();
    try {
        id_ = nextId(engine_);
        if (execon_ != kExecLocal) {
            if (!rmtSchedule_) SetupRmtSchedule();
            rmtSchedule_->LclId = id_;
            rmtSchedule_->ReserveRegistration(engine_.CurrentBatchDescription, *this);
        }
        Transaction trans;
        // Segments left under this Id by a task deleted before segments went with their task must never
        // be read as this task's description.
        ReviewForBdoDel();
        if (taskType_ == kTaskReportWriter && engine_.CurrentBatchDescription)
            svc.storeBatchDescription(id_, engine_.CurrentBatchDescription, false);
        if (execon_ != kExecLocal) status_ = kStatusPending;
        rs.AddNew();
        CopyToRs(rs);
        rs.Update();
        bookmark_ = RowMark(rs.LastModified());
        // The file remembers the Id given, with the row: a task deleted later never gives it up again.
        if (engine_.SchedDb) engine_.SchedDb->RaiseKeyMark("Schedules", "Id", id_);
        bool registered = true;
        if (execon_ != kExecLocal) {
            if (!rmtSchedule_) SetupRmtSchedule();
            rmtSchedule_->LclId = id_;
            rmtSchedule_->NewRemoteSchedule(engine_.CurrentBatchDescription, *this);
            registered = rmtSchedule_->Status;
        }
        if (registered) {
            trans.commit();
            return true;
        }
        bookmark_ = RowMark();
        if (execon_ != kExecLocal) status_ = kStatusPending;
        trans.rollback();
        if (execon_ != kExecLocal && rmtSchedule_) rmtSchedule_->ForgetUnsentRegistration();
        return false;
    } catch (const FatalError&) {
        throw;
    } catch (const std::exception& e) {
        bookmark_ = RowMark();
        svc.fatal("clsSchedule.AddToDb", std::string(e.what()) + "\r\n\r\nId = " + std::to_string(id_));
    }
    return false;
}

bool clsSchedule::Revise(int32_t chgStat, const clsSchedule* refSchedule) {
    Services& svc = engine_.svc;
    if (execon_ == kExecServer) {
        if (svc.options().IgnoreServerTasks) {
            // Server tasks are switched off: nothing is written, and an unattended caller is told so
            // instead of being held by a box.
            if (!gui_) raise(2622);
            svc.inform(svc.message(2622));
            return false;
        }
        if (refSchedule) {
            const bool timeTable = TimeTableDiffers(*refSchedule);
            const bool sets = SuppressSetsDiffers(*refSchedule);
            const bool descOrEnd = DescOrEndDiffers(*refSchedule);
            if (timeTable || sets || descOrEnd) {
                if (!rmtSchedule_) raise(2647);
                rmtSchedule_->RegisterAtServer(true, timeTable, sets);
                if (!rmtSchedule_->Status) return false;
            }
        }
    }
    try {
        localdb::Recordset& rs = engine_.schedulesRs();
        positionOnRow(rs);
        rs.Edit();
        CopyToRs(rs);
        rs.Update();
        if (chgStat != 0) svc.notify(2, "");
        if (chgStat & 1) svc.completedJobsReviewForSchdlRvs(*this);
    } catch (const FatalError&) {
        throw;
    } catch (const std::exception& e) {
        svc.fatal("ReviseSchedule. ", std::string("ReviseSchedule. ") + e.what());
    }
    return true;
}

bool clsSchedule::Delete(bool fromJobSource) {
    Services& svc = engine_.svc;
    // A task without its row (never saved, or deleted already through another holder) has nothing to
    // delete; positioning on its bookmark would only fail.
    if (!exist_) return false;
    const UserOptions opts = svc.options();
    if (!fromJobSource && opts.WarnPriorToDelete) {
        // The question names the task being deleted, whichever item the list has selected.
        const bool openBefore = edit_ || openInWindow_;
        if (!svc.confirm(svc.message(2607) + "\r\r" + name_.str())) return false;
        // The question let the loop run: a task another view opened meanwhile (a client's Edit, the
        // window's editor) is that view's now, and is left to it as that view's own Delete would be.
        if (!openBefore && (edit_ || openInWindow_)) return false;
    }
    if (execon_ == kExecServer && status_ != kStatusPending && rmtSchedule_) {
        if (opts.IgnoreServerTasks) {
            if (!gui_) raise(2622);
            svc.inform(svc.message(2622));
            return false;
        }
        if (!DeleteAtServer()) {
            if (gui_) {
                svc.showRequestErrors();
                // The server still has the batch: deleting the task here would leave it running there
                // with nobody to see it, so only an explicit OK goes on.
                if (!svc.confirmRisky(svc.message(2624) + GetRemoteInfo() + "\r\r" + svc.message(2625))) return false;
            } else if (!delLocalOnErr_) {
                return false;
            }
        }
    }
    // The question, the server and its error list let the program's loop run: another holder (a client)
    // may have deleted the task meanwhile, and its row is gone.
    if (!exist_) return false;
    try {
        // Several tasks deleted together leave their descriptions, jobs and places in the list to the group,
        // which does them for all at once.
        ListDeletion* together = engine_.deletion;
        Transaction trans;
        if (execon_ == kExecServer && rmtSchedule_) {
            rmtSchedule_->LclId = id_;
            rmtSchedule_->Delete();
        }
        localdb::Recordset& rs = engine_.schedulesRs();
        positionOnRow(rs);
        rs.Delete();
        // The stored description goes with its task, so a later task given the same Id starts clean.
        if (!together) ReviewForBdoDel();
        trans.commit();
        const bool selected = engine_.CurrentGridItem.get() == this;
        svc.notify(selected ? 6 : 2, "");
        if (selected) engine_.CurrentGridItem.reset();
        // Keep this object alive until the end: the collection may hold the last reference.
        const std::shared_ptr<clsSchedule> self = weak_from_this().lock();
        if (together) {
            together->taskDeleted(*this);
        } else {
            engine_.Schedules().Remove(Bookmark());
            svc.completedJobsReviewForSchdlDel(*this);
        }
        exist_ = false;
        deleted_ = true;
        return true;
    } catch (const FatalError&) {
        throw;
    } catch (const MessageError&) {
        throw;
    } catch (const std::exception& e) {
        svc.fatal("clsSChedule.Delete", e.what());
    }
    return false;
}

void clsSchedule::ReviewForBdoDel() { DeleteStoredDescriptions(engine_, {id_}); }

void clsSchedule::Clone(const clsSchedule& basedOn) {
    id_ = 0;
    bookmark_ = RowMark();
    lastRunTime_ = 0;
    auto step = [](auto&& f) {
        try {
            f();
        } catch (const MessageError& e) {
            if (e.messageNumber() != 2647) throw;
        }
    };
    taskType_ = basedOn.taskType_;
    name_ = basedOn.name_;
    text(kTextAssociatedServer) = basedOn.text(kTextAssociatedServer);
    text(kTextDmsVer) = basedOn.text(kTextDmsVer);
    desc_ = basedOn.desc_;
    execon_ = basedOn.execon_;
    tt_.Typ = basedOn.tt_.Typ;
    tt_.FreqCyc = basedOn.tt_.FreqCyc;
    tt_.RecurFreqTyp = basedOn.tt_.RecurFreqTyp;
    tt_.RecurMnthlyTyp = basedOn.tt_.RecurMnthlyTyp;
    tt_.RecurMnthlyDayCardnl = basedOn.tt_.RecurMnthlyDayCardnl;
    tt_.RecurMnthlyDayOrdnl = basedOn.tt_.RecurMnthlyDayOrdnl;
    tt_.RecurMnthlyDayOfWk = basedOn.tt_.RecurMnthlyDayOfWk;
    tt_.RecurWeeklyDayOfWkMask = basedOn.tt_.RecurWeeklyDayOfWkMask;
    step([&] { text(kTextDbUsrId) = basedOn.DbUsrId(); });
    text(kTextDbUsrPw) = basedOn.text(kTextDbUsrPw);
    step([&] { text(kTextCatLogUsrCls) = basedOn.CatLogUsrCls(); });
    text(kTextCatLogUsrPw) = basedOn.text(kTextCatLogUsrPw);
    rsltsPrt_ = basedOn.rsltsPrt_;
    rsltsPrtNoCopies_ = basedOn.rsltsPrtNoCopies_;
    text(kTextRsltsPrtrName) = basedOn.text(kTextRsltsPrtrName);
    rsltsCrSnpShot_ = basedOn.rsltsCrSnpShot_;
    text(kTextRsltsCrSnpShotFName) = basedOn.text(kTextRsltsCrSnpShotFName);
    text(kTextRsltsExprt) = basedOn.text(kTextRsltsExprt);
    text(kTextRsltsExprtFlName) = basedOn.text(kTextRsltsExprtFlName);
    rsltsCmd_ = basedOn.rsltsCmd_;
    text(kTextRsltsCmdFName) = basedOn.text(kTextRsltsCmdFName);
    remoteExecutable_ = basedOn.remoteExecutable_;
    text(kTextDatabaseCode) = basedOn.text(kTextDatabaseCode);
    rsltsHtml_ = basedOn.rsltsHtml_;
    text(kTextHtmlPrefix) = basedOn.text(kTextHtmlPrefix);
    text(kTextHtmlDir) = basedOn.text(kTextHtmlDir);
    htmlToc_ = basedOn.htmlToc_;
    htmlTocSep_ = basedOn.htmlTocSep_;
    htmlTocInc_ = basedOn.htmlTocInc_;
    if (basedOn.rmtSchedule_) {
        if (!rmtSchedule_) SetupRmtSchedule();
        rmtSchedule_->SuppressMultipleSets = basedOn.rmtSchedule_->SuppressMultipleSets;
    }
    GenNextRunTime();
}

void clsSchedule::TakeStored(clsSchedule& stored) {
    // Every field that has a column (a field added to the row belongs here too).
    id_ = stored.id_;
    taskType_ = stored.taskType_;
    name_ = stored.name_;
    desc_ = stored.desc_;
    execon_ = stored.execon_;
    status_ = stored.status_;
    regDate_ = stored.regDate_;
    lastRunTime_ = stored.lastRunTime_;
    nextExecTime_ = stored.nextExecTime_;
    tt_ = stored.tt_;
    text(kTextDbUsrId) = stored.text(kTextDbUsrId);
    text(kTextDbUsrPw) = stored.text(kTextDbUsrPw);
    text(kTextCatLogUsrCls) = stored.text(kTextCatLogUsrCls);
    text(kTextCatLogUsrPw) = stored.text(kTextCatLogUsrPw);
    text(kTextDatabaseCode) = stored.text(kTextDatabaseCode);
    remoteExecutable_ = stored.remoteExecutable_;
    text(kTextDmsVer) = stored.text(kTextDmsVer);
    text(kTextAssociatedServer) = stored.text(kTextAssociatedServer);
    rsltsPrt_ = stored.rsltsPrt_;
    rsltsPrtNoCopies_ = stored.rsltsPrtNoCopies_;
    text(kTextRsltsPrtrName) = stored.text(kTextRsltsPrtrName);
    rsltsCrSnpShot_ = stored.rsltsCrSnpShot_;
    text(kTextRsltsCrSnpShotFName) = stored.text(kTextRsltsCrSnpShotFName);
    exportAs_ = stored.exportAs_;
    text(kTextRsltsExprt) = stored.text(kTextRsltsExprt);
    text(kTextRsltsExprtFlName) = stored.text(kTextRsltsExprtFlName);
    rsltsCmd_ = stored.rsltsCmd_;
    text(kTextRsltsCmdFName) = stored.text(kTextRsltsCmdFName);
    rsltsHtml_ = stored.rsltsHtml_;
    text(kTextHtmlPrefix) = stored.text(kTextHtmlPrefix);
    text(kTextHtmlDir) = stored.text(kTextHtmlDir);
    htmlToc_ = stored.htmlToc_;
    htmlTocSep_ = stored.htmlTocSep_;
    htmlTocInc_ = stored.htmlTocInc_;
    bookmark_ = stored.bookmark_;
    setRmtSchedule(std::move(stored.rmtSchedule_));
}

void clsSchedule::CopyTimeTable(const clsSchedule& source) {
    tt_.RecurFreqTyp = source.tt_.RecurFreqTyp;
    tt_.RecurMnthlyTyp = source.tt_.RecurMnthlyTyp;
    tt_.RecurMnthlyDayCardnl = source.tt_.RecurMnthlyDayCardnl;
    tt_.RecurMnthlyDayOrdnl = source.tt_.RecurMnthlyDayOrdnl;
    tt_.RecurMnthlyDayOfWk = source.tt_.RecurMnthlyDayOfWk;
    tt_.RunAt = source.tt_.RunAt;
    tt_.RunAtTime = source.tt_.RunAtTime;
    tt_.FreqCyc = source.tt_.FreqCyc;
    tt_.RecurStartDate = source.tt_.RecurStartDate;
    tt_.RecurEnd = source.tt_.RecurEnd;
    tt_.RecurEndDate = source.tt_.RecurEndDate;
    if (!source.rmtSchedule_) raise(2647);
    SetupRmtSchedule();
    rmtSchedule_->SuppressMultipleSets = source.rmtSchedule_->SuppressMultipleSets;
}

bool clsSchedule::TimeTableDiffers(const clsSchedule& o) const {
    return tt_.RecurWeeklyDayOfWkMask != o.tt_.RecurWeeklyDayOfWkMask || tt_.RecurMnthlyTyp != o.tt_.RecurMnthlyTyp ||
           tt_.RecurMnthlyDayOfWk != o.tt_.RecurMnthlyDayOfWk || tt_.RecurMnthlyDayOrdnl != o.tt_.RecurMnthlyDayOrdnl ||
           tt_.RecurMnthlyDayCardnl != o.tt_.RecurMnthlyDayCardnl || tt_.RecurFreqTyp != o.tt_.RecurFreqTyp ||
           tt_.FreqCyc != o.tt_.FreqCyc || tt_.RunAtTime != o.tt_.RunAtTime;
}

bool clsSchedule::SuppressSetsDiffers(const clsSchedule& o) const {
    const int16_t mine = rmtSchedule_ ? rmtSchedule_->SuppressMultipleSets : 0;
    const int16_t theirs = o.rmtSchedule_ ? o.rmtSchedule_->SuppressMultipleSets : 0;
    return mine != theirs;
}

bool clsSchedule::DescOrEndDiffers(const clsSchedule& o) const {
    return desc_ != o.desc_ || tt_.RecurEnd != o.tt_.RecurEnd || tt_.RecurEndDate != o.tt_.RecurEndDate;
}

} // namespace taskhost::engine
