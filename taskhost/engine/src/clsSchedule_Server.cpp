// The server side of a schedule: its remote schedule, deleting the batch at the server, the short text
// that names the batch, and taking over the state of a finished server job.
#include "engine/Engine.h"
#include "engine/Services.h"
#include "engine/clsSchedule.h"

#include <automation/variant.h>

namespace taskhost::engine {

// Replaces any remote schedule held before, along with its settings, so callers that want to keep
// one test rmtSchedule_ first. Owner points back to this object.
void clsSchedule::SetupRmtSchedule() {
    rmtSchedule_ = engine_.svc.createRemoteSchedule();
    rmtSchedule_->Owner = this;
}

// A remote schedule taken from another task still names that task as its Owner, as happens in
// TakeStored, so it is pointed here. A null pointer leaves the task without one.
void clsSchedule::setRmtSchedule(std::unique_ptr<RemoteSchedule> r) {
    rmtSchedule_ = std::move(r);
    if (rmtSchedule_) rmtSchedule_->Owner = this;
}

void clsSchedule::setDmsVer(const std::string& v) {
    gate();
    if (taskType_ != kTaskReportWriter) raise(2647);
    requireFits(v, 10, "The version of the batch description");
    text(kTextDmsVer) = v;
}

// Every failure, and also a missing remote schedule, comes back as false; Delete then asks the
// user or gives up. The pump lets other work run, so the task may have changed by the time this
// returns.
bool clsSchedule::DeleteAtServer() {
    bool result = false;
    try {
        if (rmtSchedule_) result = rmtSchedule_->DeleteAtServer();
    } catch (...) {
        result = false;
    }
    engine_.svc.notify(1, "");
    engine_.svc.pump();
    return result;
}

// The leading blank lets Delete append the text straight to a message. Without a remote schedule
// or a batch number nothing is appended.
std::string clsSchedule::GetRemoteInfo() const {
    if (!rmtSchedule_ || rmtSchedule_->BatchId == 0) return "";
    return std::string(" ").append(rmtSchedule_->DatabaseLogicalName).append(", ").append(automation::FormatNumber(rmtSchedule_->BatchId));
}

void clsSchedule::RvwRmtStatus(int16_t jobStatus, DaySerial jobBaseDate) {
    // The row is written only when the date really changed and the status is at least 2.
    if (jobBaseDate != nextExecTime_ && jobStatus >= 2) {
        nextExecTime_ = jobBaseDate;
        localdb::Recordset& rs = engine_.schedulesRs();
        positionOnRow(rs);
        rs.Edit();
        rs.Set("NextExecTime", nextExecTime_);
        rs.Update();
    }
    // A one-time task with status 3 to 6 has no further run. The 0 must come after the block
    // above, which may just have set a date; CyclicReview starts nothing locally for 0.
    if (jobStatus >= 3 && jobStatus <= 6 && tt_.Typ == kTypOnce) {
        nextExecTime_ = 0;
        storeRunTimes();
    }
}

void clsSchedule::CyclicReview(int16_t mode) {
    if (execon_ == kExecLocal) {
        // The due check that starts a local run belongs to the run side; it is reached through the services.
        if (nextExecTime_ != 0 && !(status_ & (kStatusHold | kStatusBlocked))) engine_.svc.reviewForExec(*this);
        return;
    }
    // Mode 5 leaves server tasks alone; local ones are reviewed in every mode.
    if (mode != 5 && rmtSchedule_) rmtSchedule_->ReviewRmtJobs();
}

// Checks the settings as a whole, since the setters accept them one at a time and an export kind
// can stand without its file name. The first failed check throws and the rest are not run.
void clsSchedule::VerifySchedule() {
    CheckTimeTableSettings();
    if (name_.empty()) raise(2640);
    auto composed = [&](int32_t msg, const std::string& what, const DirResult& r) {
        const std::string text = engine_.svc.message(msg) + "\r\r" + what + "\r\r" + r.description + " (" +
                                 std::to_string(r.error) + ")";
        throw MessageError(kObjectErrorBase + msg, "", text);
    };
    auto bare = [&](int32_t msg) { throw MessageError(kObjectErrorBase + msg, "", engine_.svc.message(msg)); };
    auto blank = [](const std::string& s) { return trimmed(s).empty(); };
    {
        const std::string filePart = unquoteFileName(name_);
        const DirResult r = dirSearch(filePart);
        if (!fileIsPresent(filePart, r))
            throw MessageError(kObjectErrorBase + 2641, "", missingFileText(engine_.svc, 2641, name_, r));
    }
    if (rsltsPrt_ == 1 && blank(text(kTextRsltsPrtrName))) bare(2644);
    if (!text(kTextRsltsExprt).empty()) {
        if (blank(text(kTextRsltsExprtFlName))) bare(2645);
        const DirResult r = dirSearch(unquoteFileName(text(kTextRsltsExprtFlName)));
        if (r.error != 0 && r.error != 53) composed(2646, text(kTextRsltsExprtFlName), r);
    }
    // Everything below concerns HTML only, so a check for another option belongs above this
    // return.
    if (rsltsHtml_ != 1) return;
    if (blank(text(kTextHtmlDir))) bare(2645);
    {
        const DirResult r = dirSearch(text(kTextHtmlDir));
        if (r.error != 0 && r.error != 53) composed(2646, text(kTextHtmlDir), r);
    }
    // Only report-writer tasks need a prefix, as setHTMLPrefix refuses it for the others.
    if (taskType_ == kTaskReportWriter && text(kTextHtmlPrefix).empty()) bare(2656);
}

} // namespace taskhost::engine
