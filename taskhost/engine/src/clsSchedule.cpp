// The schedule record: creation, the change gate, file and place of execution, hold and editing, the
// bookmark key, the row of Schedules and the grid row with its status text.
#include "engine/clsSchedule.h"

#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/Services.h"
#include "engine/clsSchedules.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unordered_map>

namespace taskhost::engine {

namespace {

// Works byte by byte. The parameter is unsigned because std::tolower is undefined for negative
// values, which a plain char above 127 can have.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

} // namespace

// Cuts blanks only, not tabs or line ends. For two blanks, "a b" and one more blank, the first
// character is at 2 and the last at 4, so 4 - 2 + 1 = 3 characters remain. The view points into
// the caller's text, which must outlive it.
std::string_view trimmedView(std::string_view s) {
    const auto b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

std::string trimmed(const std::string& s) { return std::string(trimmedView(s)); }

// The found name must occur in the requested path, whatever the case of the letters. The test for
// an empty name is needed because an empty text is found in any other.
bool fileIsPresent(const std::string& filePart, const DirResult& found) {
    return found.error == 0 && !found.name.empty() && lower(filePart).find(lower(found.name)) != std::string::npos;
}

// Builds the message from the numbered text, the name as entered and the reason. An unquoted name
// with a blank inside gets message 2022 as well.
std::string missingFileText(Services& svc, int32_t number, const std::string& name, const DirResult& found) {
    const std::string t = trimmed(name);
    const std::string filePart = unquoteFileName(t);
    std::string why = found.description;
    if (why.empty()) {
        struct stat st {};
        // searchDisk reports neither name nor error both for a missing path and for something that
        // is not a regular file, so the disk is asked once more to tell the two apart.
        why = ::stat(filePart.c_str(), &st) == 0 ? "not a file" : "no such file";
    } else {
        why += " (" + std::to_string(found.error) + ")";
    }
    std::string text = svc.message(number) + "\r\r" + t + "\r\r" + why;
    if (!t.empty() && t[0] != '"' && t.find(' ') != std::string::npos) text += "\r\r" + svc.message(2022);
    return text;
}

// For a name that begins with a quote, gives what stands between the quotes and drops the rest:
// "/a b/run" -x gives /a b/run. Without a closing quote everything after the first one counts, and
// an unquoted text is returned whole, arguments included.
std::string_view unquotedFileName(std::string_view text) {
    const std::string_view t = trimmedView(text);
    if (!t.empty() && t[0] == '"') {
        const auto close = t.find('"', 1);
        return close == std::string_view::npos ? t.substr(1) : t.substr(1, close - 1);
    }
    return t;
}

std::string unquoteFileName(const std::string& text) { return std::string(unquotedFileName(text)); }

namespace {
// Null means that no cache is in force, and dirSearch then goes to the disk each time.
std::unordered_map<std::string, DirResult>* g_dirCache = nullptr;
DirResult searchDisk(const std::string& path);
} // namespace

// While such an object lives, dirSearch remembers its answers by path. A second object made
// meanwhile shares the map already there.
DirSearchCache::DirSearchCache() {
    if (!g_dirCache) g_dirCache = new std::unordered_map<std::string, DirResult>();
}
// The first of these objects to go ends the cache for all; deleting the null pointer afterwards
// has no effect.
DirSearchCache::~DirSearchCache() {
    delete g_dirCache;
    g_dirCache = nullptr;
}

// Misses and errors are remembered like hits, so a file created while the cache is in force is not
// noticed until the cache ends. The result is a copy and stays valid after that.
DirResult dirSearch(const std::string& path) {
    if (!g_dirCache) return searchDisk(path);
    auto it = g_dirCache->find(path);
    if (it == g_dirCache->end()) it = g_dirCache->emplace(path, searchDisk(path)).first;
    return it->second;
}

namespace {
DirResult searchDisk(const std::string& path) {
    DirResult r;
    // The system call reads the path up to the first zero byte and would look for a shorter name
    // than the one given, so such a path is refused beforehand.
    if (path.find('\0') != std::string::npos) {
        r.error = 52;
        r.description = "Bad file name or number";
        return r;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        // Only a regular file gives a name, the part after the last slash: /x/run.sh gives run.sh.
        // A directory leaves both the name and the error empty, which fileIsPresent takes as not
        // present.
        if (S_ISREG(st.st_mode)) {
            const auto slash = path.find_last_of('/');
            r.name = slash == std::string::npos ? path : path.substr(slash + 1);
        }
        return r;
    }
    switch (errno) {
    case ENOENT:
    case ENOTDIR:
        return r; // nothing there: no name, no error
    case EACCES:
        r.error = 75;
        r.description = "Path/File access error";
        return r;
    default:
        r.error = 52;
        r.description = "Bad file name or number";
        return r;
    }
}
} // namespace

clsSchedule::clsSchedule(Engine& engine) : engine_(engine) { SetInitVals(); }

// Takes the time table and next run from a prepared schedule instead of working them out again. If
// SetInitVals comes to set further fields, they must be copied here too.
clsSchedule::clsSchedule(Engine& engine, const clsSchedule& initial, FromInitial) : engine_(engine) {
    // What the creation sets beyond the fields' own initial values (SetInitVals).
    tt_ = initial.tt_;
    nextExecTime_ = initial.nextExecTime_;
}

clsSchedule::~clsSchedule() = default;

// Turns the object into a new, active, local shell task that runs once. The fields are written
// directly, without the gate of the setters. SetInitVals comes last and so starts from the type
// and frequency set above it.
void clsSchedule::Initialize() {
    exist_ = false;
    edit_ = false;
    gui_ = true;
    tt_.Typ = kTypOnce;
    status_ = kStatusActive;
    execon_ = kExecLocal;
    tt_.FreqCyc = 1;
    taskType_ = kTaskShell;
    jobDerivedFrom_ = 3;
    text(kTextDmsVer).clear();
    SetInitVals();
}

void clsSchedule::SetInitVals() {
    tt_.RunAt = engine_.svc.options().ExecuteAt;
    SetInitTmVals();
}

// The message number serves twice: raise(2651) throws the error kObjectErrorBase + 2651 with the
// text of message 2651.
void clsSchedule::raise(int32_t msg) const {
    throw MessageError(kObjectErrorBase + msg, std::to_string(kScheduleClassId), engine_.svc.message(msg));
}

// A new task may be changed freely; a stored one only between setEdit(true) and setEdit(false).
// The setters call this before they assign, so a refused change leaves the field as it was.
void clsSchedule::gate() const {
    if (exist_ && !edit_) raise(2651);
}

// The limit counts characters, not bytes: 40 letters of two bytes each take 80 bytes and still fit
// a limit of 64.
void clsSchedule::requireFits(const std::string& text, size_t length, const char* what) const {
    // Every character takes at least one byte: a text of no more bytes than the length fits uncounted.
    if (text.size() <= length) return;
    const size_t has = localdb::TextLength(text);
    if (has <= length) return;
    throw MessageError(kObjectErrorBase + 2646, std::to_string(kScheduleClassId),
                       engine_.svc.message(2646) + "\r\r" + what + " holds at most " + std::to_string(length) +
                           " characters; this one has " + std::to_string(has) + ".");
}

// Both ends belong to the range. The last argument may be null; the message then names the two
// limits, otherwise it uses the given words.
void clsSchedule::requireRange(int64_t v, int64_t low, int64_t high, const char* takes) const {
    if (v >= low && v <= high) return;
    throw MessageError(kObjectErrorBase + 2646, std::to_string(kScheduleClassId),
                       engine_.svc.message(2646) + "\r\rIt takes " +
                           (takes ? std::string(takes)
                                  : "a whole number from " + std::to_string(low) + " to " + std::to_string(high)) +
                           ".");
}

void clsSchedule::requireDate(DaySerial v) const {
    // A damaged stored date loads as it is: its task then has no next run, where a refusal would leave it
    // with the creation time table and run it.
    if (loading_ || inCalendar(v)) return;
    throw MessageError(kObjectErrorBase + 2646, std::to_string(kScheduleClassId),
                       engine_.svc.message(2646) + "\r\r" + automation::FormatNumber(v) +
                           " is no date from 1/1/100 to 12/31/9999.");
}

void clsSchedule::requireReportOrAnalysis() const {
    if (!IsRvwkOrMndTask(taskType_)) raise(2647);
}

void clsSchedule::setId(int32_t v) {
    gate();
    id_ = v;
}
void clsSchedule::setTaskType(int16_t v) {
    gate();
    taskType_ = v;
}
void clsSchedule::setStatus(int16_t v) {
    gate();
    status_ = v;
}
void clsSchedule::setRegDate(DaySerial v) {
    gate();
    regDate_ = v;
}
void clsSchedule::setLastRunTime(DaySerial v) {
    gate();
    lastRunTime_ = v;
}
void clsSchedule::setNextExecTime(DaySerial v) {
    gate();
    nextExecTime_ = v;
}

// Refused for a stored task even while it is being edited, which is stricter than the gate. The
// checks stand before the first assignment, so a rejected name leaves the old name, type and
// server in place.
void clsSchedule::setName(const std::string& inName) {
    if (exist_) raise(2651);
    if (trimmed(inName).empty()) raise(2640);
    requireFits(inName, kFileTextLength, "The file name of a task");
    const std::string filePart = unquoteFileName(inName);
    const DirResult found = dirSearch(filePart);
    if (!fileIsPresent(filePart, found))
        throw MessageError(kObjectErrorBase + 2641, std::to_string(kScheduleClassId),
                           missingFileText(engine_.svc, 2641, inName, found));
    // The name is kept as entered, with its quotes and arguments; the bare file part serves for
    // the search and for finding the type.
    name_ = inName;
    const TaskTypeInfo type = engine_.svc.taskTypeOfFile(filePart);
    // The type and the server follow from the file, so the name must be set before setExecon,
    // which tests the type.
    taskType_ = type.code;
    text(kTextAssociatedServer) = type.server;
}

void clsSchedule::setDesc(const std::string& v) {
    gate();
    // Characters as the user sees them, whatever bytes each takes.
    requireFits(v, 64, "The description");
    desc_ = v;
}

// The place of execution can be chosen only before the task is stored. Going back to this computer
// drops the remote part with all it holds.
void clsSchedule::setExecon(int16_t inWhereToRun) {
    if (exist_) raise(2648);
    if (inWhereToRun == kExecLocal) {
        rmtSchedule_.reset();
        execon_ = kExecLocal;
        return;
    }
    // Only the two places exist; any other value would leave a task that no pass runs and no grid shows.
    if (inWhereToRun != kExecServer) requireRange(inWhereToRun, kExecServer, kExecServer, "5 (this computer) or 6 (the request server)");
    // The server takes report writer tasks only, and none at all while the options ignore server
    // tasks.
    if (engine_.svc.options().IgnoreServerTasks || taskType_ != kTaskReportWriter) raise(2655);
    // The remote part is made before the place is changed, so if that fails the task stays where
    // it was. An existing remote part is kept.
    if (!rmtSchedule_) SetupRmtSchedule();
    execon_ = inWhereToRun;
}

// Holding applies to local tasks; for a server task even asking raises an error.
bool clsSchedule::Hold() const {
    if (execon_ != kExecLocal) raise(2647);
    return (status_ & kStatusHold) != 0;
}

void clsSchedule::setHold(bool on) {
    if (execon_ != kExecLocal) raise(2647);
    gate();
    if (on) {
        // Swaps the active bit for the hold bit and leaves the others, such as pending, alone. A
        // task that is not active stays as it is.
        if (status_ & kStatusActive) status_ = static_cast<int16_t>((status_ & ~kStatusActive) | kStatusHold);
    } else if (status_ & kStatusHold) {
        status_ = static_cast<int16_t>((status_ & ~(kStatusActive | kStatusHold)) | kStatusActive);
    }
    // A new task has no row to rewrite yet: the hold is kept and stored when the task is added.
    if (exist_) Revise(2, nullptr);
}

// A task without a next run cannot be edited, so the question itself is refused with an error.
bool clsSchedule::Edit() const {
    if (nextExecTime_ == 0) raise(2647);
    return edit_;
}

// Switching off has no conditions, so it can be used for cleaning up at any time, and it also
// forgets the holder. Switching on needs a next run and raises if the task is already being
// edited.
void clsSchedule::setEdit(bool on) {
    if (!on) {
        edit_ = false;
        editHolder_ = nullptr;
        return;
    }
    if (nextExecTime_ == 0) raise(2609);
    if (edit_) raise(2610);
    edit_ = true;
    // The next run is noted as it stood on opening, since it may be altered during the edit;
    // yieldEditIfDue goes by this noted time.
    editOpenedNext_ = nextExecTime_;
}

// Ends an edit in progress when the task's run falls due, so that the edit does not keep the run
// from starting. It applies to an active task that is not pending and whose edit has a registered
// holder.
void clsSchedule::yieldEditIfDue() {
    if (!editHolder_ || editOpenedNext_ == 0 || !(status_ & kStatusActive) || (status_ & kStatusPending)) return;
    const int64_t now = serialToSeconds(Clock::now());
    const int64_t due = serialToSeconds(editOpenedNext_);
    // With StartWithin at 2 and a run due at 10:00, the edit yields from 10:00 up to and including
    // 12:00, which is 7200 seconds later; before and after that it goes on.
    if (now < due || due + int64_t{engine_.svc.options().StartWithin} * 3600 < now) return;
    const DaySerial next = editOpenedNext_;
    // Calling the holder may lead to setEdit(false), which clears editHolder_. Moving the function
    // into a local variable first keeps it alive while it runs.
    const std::unique_ptr<std::function<void()>> giveBack = std::move(editHolder_);
    (*giveBack)();
    // The holder put back the row; the next run may have lived in memory only (a missed run moved on).
    if (!edit_) nextExecTime_ = next;
}

// The text form of the row's bookmark, for use as a key; positionOnRow uses the raw bytes of the
// same bookmark.
std::string clsSchedule::Bookmark() const { return localdb::BookmarkText(bookmark_.bytes()); }

void clsSchedule::positionOnRow(localdb::Recordset& rs) const { rs.SetBookmark(bookmark_.bytes()); }

// Fills the columns of the current row but neither opens nor stores the edit, which is up to the
// caller; compare Edit and Update in UpdateStatus. A failure on any column is fatal.
void clsSchedule::CopyToRs(localdb::Recordset& rs) {
    try {
        rs.Set("TaskType", taskType_);
        rs.Set("Id", static_cast<int64_t>(id_));
        rs.Set("Status", status_);
        rs.Set("Name", name_.str());
        rs.Set("Desc", desc_);
        rs.Set("Execon", execon_);
        rs.Set("Typ", tt_.Typ);
        rs.Set("RegDate", regDate_);
        rs.Set("RunAt", tt_.RunAt);
        rs.Set("RunAtTime", tt_.RunAtTime);
        rs.Set("NextExecTime", nextExecTime_);
        rs.Set("LastRunTime", lastRunTime_);
        rs.Set("RemoteExecutable", remoteExecutable_);
        rs.Set("DatabaseCode", text(kTextDatabaseCode).str());
        rs.Set("DmsVer", text(kTextDmsVer).str());
        // For a task that does not recur, these columns are not touched and keep what the row
        // holds, so they mean something only together with Typ.
        if (tt_.Typ == kTypRecurring) {
            rs.Set("RecurFreqTyp", tt_.RecurFreqTyp);
            rs.Set("FreqCyc", tt_.FreqCyc);
            rs.Set("RecurMnthlyTyp", tt_.RecurMnthlyTyp);
            rs.Set("RecurMnthlyDayOrdnl", tt_.RecurMnthlyDayOrdnl);
            rs.Set("RecurMnthlyDayCardnl", tt_.RecurMnthlyDayCardnl);
            rs.Set("RecurMnthlyDayOfWk", tt_.RecurMnthlyDayOfWk);
            rs.Set("RecurWeeklyDayOfWkMask", static_cast<int64_t>(tt_.RecurWeeklyDayOfWkMask));
            rs.Set("RecurStartDate", tt_.RecurStartDate);
            rs.Set("RecurEnd", tt_.RecurEnd);
            if (tt_.RecurEnd != 0) rs.Set("RecurEndDate", tt_.RecurEndDate);
        }
        rs.Set("DbUsrId", text(kTextDbUsrId).str());
        rs.Set("DbUsrPw", text(kTextDbUsrPw).str());
        rs.Set("CatLogUsrCls", text(kTextCatLogUsrCls).str());
        rs.Set("CatLogUsrPw", text(kTextCatLogUsrPw).str());
        rs.Set("RsltsPrt", rsltsPrt_);
        // With printing off, the copies and the printer are overwritten with 0 and an empty text,
        // so no earlier choice stays in the row. The HTML columns below are treated the same way.
        if (rsltsPrt_ == 1) {
            rs.Set("RsltsPrtNoCopies", rsltsPrtNoCopies_);
            rs.Set("RsltsPrtrName", text(kTextRsltsPrtrName).str());
        } else {
            rs.Set("RsltsPrtNoCopies", int16_t{0});
            rs.Set("RsltsPrtrName", std::string());
        }
        rs.Set("RsltsCrSnpShot", rsltsCrSnpShot_);
        rs.Set("RsltsCrSnpShotFlName", text(kTextRsltsCrSnpShotFName).str());
        rs.Set("RsltsExprt", text(kTextRsltsExprt).str());
        rs.Set("RsltsExprtFlName", text(kTextRsltsExprtFlName).str());
        rs.Set("RsltsCmd", rsltsCmd_);
        rs.Set("RsltsCmdFName", text(kTextRsltsCmdFName).str());
        rs.Set("RsltsHtml", rsltsHtml_);
        if (rsltsHtml_ == 1) {
            rs.Set("HTMLPrefix", text(kTextHtmlPrefix).str());
            rs.Set("HtmlDir", text(kTextHtmlDir).str());
            // Three switches share one column as bits 1, 2 and 4: a table of contents with
            // htmlToc_ and htmlTocInc_ set but not htmlTocSep_ is stored as 1 + 4 = 5.
            int16_t toc = 0;
            if (htmlToc_ != 0) toc |= 1;
            if (htmlTocSep_ != 0) toc |= 2;
            if (htmlTocInc_ != 0) toc |= 4;
            rs.Set("HtmlToc", toc);
        } else {
            rs.Set("HTMLPrefix", std::string());
            rs.Set("HtmlDir", std::string());
            rs.Set("HtmlToc", int16_t{0});
        }
    } catch (const std::exception& e) {
        engine_.svc.fatal("clsSchedule.CopyToRs", e.what());
    }
}

// Writes the status column alone, so changes to other fields that are still being edited do not
// reach the file.
void clsSchedule::UpdateStatus() {
    localdb::Recordset& rs = engine_.schedulesRs();
    // The recordset belongs to the engine and may stand on another row, so it has to be positioned
    // before Edit.
    positionOnRow(rs);
    rs.Edit();
    rs.Set("Status", status_);
    rs.Update();
}

// A task without a next run gets that message alone. Otherwise active goes before hold for the
// first part, and pending before blocked for the part appended to it.
std::string clsSchedule::GetStatusDesc() {
    Services& svc = engine_.svc;
    if (nextExecTime_ == 0) return svc.message(2612);
    std::string text;
    if (status_ & kStatusActive)
        text = svc.message(2613);
    else if (status_ & kStatusHold)
        text = svc.message(2614);
    if (status_ & kStatusPending)
        text += svc.message(2615);
    else if (status_ & kStatusBlocked)
        text += svc.message(2616);
    // A failed registration replaces the text built so far instead of adding to it.
    if (status_ & kStatusFailedRegistration) text = "failed server registration";
    return text;
}

// Fills the eight columns, 0 to 7, of the grid row at the given index.
void clsSchedule::DisplayInGrid(GridRow& row, int16_t indx) {
    Services& svc = engine_.svc;
    row.value(indx, 0, name_);
    row.value(indx, 1, desc_);
    // The date and time of the next run appear only if the task is active, not pending and has a
    // next run; in every other case message 628 takes their place.
    if (nextExecTime_ == 0 || !(status_ & kStatusActive) || (status_ & kStatusPending))
        row.value(indx, 2, svc.message(628));
    else
        row.value(indx, 2, formatShortDate(nextExecTime_) + " " + formatShortTime(nextExecTime_));
    row.value(indx, 3, GetStatusDesc());
    // Places other than the two known ones cannot be stored (see setExecon); a damaged row still shows.
    const std::string place =
        execon_ == kExecLocal ? svc.message(3623) : execon_ == kExecServer ? svc.message(3624) : "?";
    // The server's database and batch follow the place after one blank, the one the remote information
    // begins with.
    row.value(indx, 4, place + GetRemoteInfo());
    // This is the time of day set in the time table, while column 2 shows the actual next run.
    row.value(indx, 5, formatShortTime(tt_.RunAtTime));
    row.value(indx, 6, FreqText());
    row.value(indx, 7, DurationText());
}

} // namespace taskhost::engine
