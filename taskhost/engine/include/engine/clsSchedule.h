// One scheduled task: its file and kind, where and when it runs, what happens to its results, its
// database credentials and stored batch description, and for a server task its remote side. Every
// property applies the change gate (a stored task changes only while open for editing) and raises a
// message error when it refuses. The record keeps its own row of Schedules in step through CopyToRs.
#pragma once
#include "engine/DaySerial.h"
#include "engine/Errors.h"
#include "engine/RemoteSchedule.h"
#include "engine/TimeTable.h"

#include "localdb/localdb.h"
#include <automation/variant.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace taskhost::engine {

class Engine;

enum : int16_t { kExecLocal = 5, kExecServer = 6 };
// The longest file, folder or name text a task's row keeps (its columns' length, in characters).
inline constexpr size_t kFileTextLength = 255;
enum : int16_t { kTaskShell = 1, kTaskReportWriter = 2, kTaskAnalysis = 4, kTaskMacro = 8, kTaskProgram = 16 };
enum : int16_t {
    kStatusActive = 0x1,
    kStatusHold = 0x2,
    kStatusFailedRegistration = 0x4,
    kStatusNotListed = 0x100,
    kStatusPending = 0x200,
    kStatusBlocked = 0x400,
};

// The text fields of the record that most tasks leave empty: the credentials of the task kinds that have
// them, the report writer's server and version, the database code and the result options of reports.
enum TextField : uint8_t {
    kTextDbUsrId,
    kTextDbUsrPw,
    kTextCatLogUsrCls,
    kTextCatLogUsrPw,
    kTextDatabaseCode,
    kTextDmsVer,
    kTextAssociatedServer,
    kTextRsltsPrtrName,
    kTextRsltsCrSnpShotFName,
    kTextRsltsExprt,
    kTextRsltsExprtFlName,
    kTextRsltsCmdFName,
    kTextHtmlPrefix,
    kTextHtmlDir,
};

// Those fields kept together: one pointer, and room only for the fields that hold text.
class SparseTexts {
public:
    SparseTexts() = default;
    SparseTexts(const SparseTexts& other) : held_(other.held_ ? std::make_unique<Held>(*other.held_) : nullptr) {}
    SparseTexts(SparseTexts&&) noexcept = default;
    SparseTexts& operator=(const SparseTexts& other) {
        if (this != &other) held_ = other.held_ ? std::make_unique<Held>(*other.held_) : nullptr;
        return *this;
    }
    SparseTexts& operator=(SparseTexts&&) noexcept = default;

    const std::string& get(TextField field) const {
        if (held_)
            for (const auto& [f, text] : *held_)
                if (f == field) return text;
        return empty_;
    }
    void set(TextField field, std::string_view text) {
        if (held_) {
            for (auto it = held_->begin(); it != held_->end(); ++it) {
                if (it->first != field) continue;
                if (!text.empty()) {
                    it->second.assign(text);
                } else {
                    held_->erase(it);
                    if (held_->empty()) held_.reset();
                }
                return;
            }
        }
        if (text.empty()) return;
        std::string copy(text);  // the text may be another field's, which growing the list would move
        if (!held_) held_ = std::make_unique<Held>();
        held_->emplace_back(field, std::move(copy));
    }

    // One field read and written as a std::string.
    class Ref {
    public:
        Ref(SparseTexts& texts, TextField field) : texts_(texts), field_(field) {}
        Ref& operator=(std::string_view text) {
            texts_.set(field_, text);
            return *this;
        }
        Ref& operator=(const std::string& text) { return *this = std::string_view(text); }
        Ref& operator=(const char* text) { return *this = std::string_view(text); }
        Ref& operator=(const Ref& other) { return *this = std::string_view(other.str()); }
        const std::string& str() const { return texts_.get(field_); }
        operator const std::string&() const { return str(); }
        bool empty() const { return str().empty(); }
        void clear() { texts_.set(field_, {}); }
        friend bool operator==(const Ref& a, std::string_view b) { return a.str() == b; }

    private:
        SparseTexts& texts_;
        TextField field_;
    };

private:
    using Held = std::vector<std::pair<TextField, std::string>>;
    static inline const std::string empty_;
    std::unique_ptr<Held> held_;
};

// A text that never changes in place, held once by all the records given the same one: the file of a
// task, which many tasks of a schedule have in common (the loader gives every task of one file the same).
// A record holds a pointer where a text of its own would take a string and, past a few characters, a
// block of the heap.
class SharedText {
public:
    SharedText() = default;
    explicit SharedText(std::string_view text) { *this = text; }
    SharedText(const SharedText& other) noexcept : held_(other.held_) {
        if (held_) held_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    SharedText(SharedText&& other) noexcept : held_(std::exchange(other.held_, nullptr)) {}
    SharedText& operator=(const SharedText& other) noexcept { return *this = SharedText(other); }
    SharedText& operator=(SharedText&& other) noexcept {
        std::swap(held_, other.held_);
        return *this;
    }
    ~SharedText() { release(); }
    // A text of its own, unless it is the text held already.
    SharedText& operator=(std::string_view text) {
        if (text == str()) return *this;
        Held* fresh = text.empty() ? nullptr : new Held{{1}, std::string(text)};  // before the old one may go
        release();
        held_ = fresh;
        return *this;
    }
    SharedText& operator=(const std::string& text) { return *this = std::string_view(text); }
    const std::string& str() const { return held_ ? held_->text : empty_; }
    operator const std::string&() const { return str(); }
    bool empty() const { return str().empty(); }

private:
    struct Held {
        std::atomic<long> refs;
        const std::string text;
    };
    void release() noexcept {
        if (held_ && held_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete held_;
        held_ = nullptr;
    }
    static inline const std::string empty_;
    Held* held_ = nullptr;
};

// The bookmark of a task's row, kept inside the record when it is short (the engine's are a few bytes).
class RowMark {
public:
    RowMark() = default;
    explicit RowMark(const localdb::Bytes& bytes) {
        if (bytes.size() <= sizeof inline_) {
            size_ = static_cast<uint8_t>(bytes.size());
            std::copy(bytes.begin(), bytes.end(), inline_);
        } else {
            size_ = kOnHeap;
            heap_ = std::make_unique<localdb::Bytes>(bytes);
        }
    }
    RowMark(const RowMark& other) : RowMark(other.bytes()) {}
    // A bookmark moved away leaves an empty one behind (not a size that names the heap without it).
    RowMark(RowMark&& other) noexcept
        : size_(std::exchange(other.size_, uint8_t{0})), heap_(std::move(other.heap_)) {
        std::copy(other.inline_, other.inline_ + sizeof inline_, inline_);
    }
    RowMark& operator=(const RowMark& other) {
        if (this != &other) *this = RowMark(other.bytes());
        return *this;
    }
    RowMark& operator=(RowMark&& other) noexcept {
        if (this != &other) {
            size_ = std::exchange(other.size_, uint8_t{0});
            std::copy(other.inline_, other.inline_ + sizeof inline_, inline_);
            heap_ = std::move(other.heap_);
        }
        return *this;
    }

    localdb::Bytes bytes() const {
        if (size_ == kOnHeap) return *heap_;
        return localdb::Bytes(inline_, inline_ + size_);
    }
    bool empty() const { return size_ == 0; }
    friend bool operator==(const RowMark& a, const RowMark& b) {
        if (a.size_ == kOnHeap || b.size_ == kOnHeap) return a.bytes() == b.bytes();
        return a.size_ == b.size_ && std::equal(a.inline_, a.inline_ + a.size_, b.inline_);
    }
    // A bookmark kept inside as one number (its bytes and their count); none for an empty or long one.
    std::optional<uint64_t> packed() const {
        if (size_ == 0 || size_ == kOnHeap) return std::nullopt;
        uint64_t key = uint64_t{size_} << 56;
        for (uint8_t i = 0; i < size_; ++i) key |= uint64_t{inline_[i]} << (8 * i);
        return key;
    }

private:
    static constexpr uint8_t kOnHeap = 0xFF;
    uint8_t size_ = 0;
    uint8_t inline_[7] = {};
    std::unique_ptr<localdb::Bytes> heap_;
};

// Receives the texts of one grid row (the task grid's row buffer).
class GridRow {
public:
    virtual ~GridRow() = default;
    virtual void value(int16_t row, int column, const std::string& text) = 0;
};

class clsSchedule : public std::enable_shared_from_this<clsSchedule> {
public:
    explicit clsSchedule(Engine& engine);
    // A record with the creation values of `initial`, itself just made: the loader makes its records this
    // way, so the clock and the options are read once a load rather than once a row.
    class FromInitial {
        friend class clsSchedules;
        FromInitial() = default;
    };
    clsSchedule(Engine& engine, const clsSchedule& initial, FromInitial);
    ~clsSchedule();
    clsSchedule(const clsSchedule&) = delete;
    clsSchedule& operator=(const clsSchedule&) = delete;

    static constexpr int16_t ClassId() { return kScheduleClassId; }

    // ---- creation ----
    void Initialize();
    void SetInitVals();
    void SetInitTmVals();

    // ---- the record (row, gate, status) ----
    int32_t Id() const { return id_; }
    void setId(int32_t v);
    int16_t TaskType() const { return taskType_; }
    void setTaskType(int16_t v);
    const std::string& Name() const { return name_.str(); }
    void setName(const std::string& inName);
    const std::string& Desc() const { return desc_; }
    void setDesc(const std::string& v);
    int16_t Execon() const { return execon_; }
    void setExecon(int16_t inWhereToRun);
    int16_t Status() const { return status_; }
    void setStatus(int16_t v);
    DaySerial RegDate() const { return regDate_; }
    void setRegDate(DaySerial v);
    DaySerial LastRunTime() const { return lastRunTime_; }
    void setLastRunTime(DaySerial v);
    DaySerial NextExecTime() const { return nextExecTime_; }
    void setNextExecTime(DaySerial v);
    const std::string& AssociatedServer() const { return text(kTextAssociatedServer); }
    bool Hold() const;
    void setHold(bool on);
    bool Edit() const;
    bool EditFlag() const { return edit_; }
    void setEdit(bool on);
    bool Exist() const { return exist_; }
    // True once the task was deleted: a client may still hold it, but it has no row and no collection.
    bool Deleted() const { return deleted_; }
    // An edit held by a client other than the window (an automation view): when the task's time comes
    // while it is open, the holder is told to give the task back as stored, and the due check runs it.
    // Cleared whenever the edit ends.
    void setEditHolder(std::function<void()> giveBack) {
        editHolder_ = giveBack ? std::make_unique<std::function<void()>>(std::move(giveBack)) : nullptr;
    }
    void setExist(bool v) { exist_ = v; }
    // The window's editor or its details have the task open: they fill and change the task itself, which
    // counts as not stored meanwhile (Exist is off), so no other view may change, save or delete it until
    // the window gives it back.
    bool OpenInWindow() const { return openInWindow_; }
    // Only the details are up (the editor opened to show the task): a refusal names what holds the task.
    bool OpenInWindowForDetails() const { return openInWindow_ && forDetails_; }
    void setOpenInWindow(bool on, bool forDetails = false) {
        openInWindow_ = on;
        forDetails_ = on && forDetails;
    }
    bool GUI() const { return gui_; }
    void setGUI(bool v) { gui_ = v; }
    bool DelLocalOnErr() const { return delLocalOnErr_; }
    void setDelLocalOnErr(bool v) { delLocalOnErr_ = v; }
    int16_t JobDerivedFrom() const { return jobDerivedFrom_; }
    void setJobDerivedFrom(int16_t v) { jobDerivedFrom_ = v; }
    // The collection key: every byte of the row bookmark as three decimal digits.
    std::string Bookmark() const;
    localdb::Bytes BookmarkBytes() const { return bookmark_.bytes(); }
    void setBookmark(const localdb::Bytes& b) { bookmark_ = RowMark(b); }

    void CopyToRs(localdb::Recordset& rs);
    void UpdateStatus();
    void DisplayInGrid(GridRow& row, int16_t indx);
    std::string GetStatusDesc();

    // ---- time table ----
    const TimeTable& timeTable() const { return tt_; }
    int16_t Typ() const { return tt_.Typ; }
    void setTyp(int16_t v);
    int16_t RunAt() const { return tt_.RunAt; }
    void setRunAt(int16_t v);
    DaySerial RunAtTime() const { return tt_.RunAtTime; }
    void setRunAtTime(DaySerial v);
    int16_t FreqCyc() const { return tt_.FreqCyc; }
    void setFreqCyc(int16_t v);
    int16_t RecurFreqTyp() const { return tt_.RecurFreqTyp; }
    void setRecurFreqTyp(int16_t v);
    int32_t RecurWeeklyDayOfWkMask() const { return tt_.RecurWeeklyDayOfWkMask; }
    void setRecurWeeklyDayOfWkMask(int32_t v);
    int16_t RecurMnthlyTyp() const { return tt_.RecurMnthlyTyp; }
    void setRecurMnthlyTyp(int16_t v);
    int16_t RecurMnthlyDayCardnl() const { return tt_.RecurMnthlyDayCardnl; }
    void setRecurMnthlyDayCardnl(int16_t v);
    int16_t RecurMnthlyDayOrdnl() const { return tt_.RecurMnthlyDayOrdnl; }
    void setRecurMnthlyDayOrdnl(int16_t v);
    int16_t RecurMnthlyDayOfWk() const { return tt_.RecurMnthlyDayOfWk; }
    void setRecurMnthlyDayOfWk(int16_t v);
    DaySerial RecurStartDate() const { return tt_.RecurStartDate; }
    void setRecurStartDate(DaySerial v);
    int16_t RecurEnd() const { return tt_.RecurEnd; }
    void setRecurEnd(int16_t v);
    DaySerial RecurEndDate() const { return tt_.RecurEndDate; }
    void setRecurEndDate(DaySerial v);

    // Computes NextExecTime (memory only); true when it changed. The display text, when asked for,
    // receives the next run for the grid or for a dialog.
    bool GenNextRunTime(std::string* dsplyVar = nullptr, bool showForGrid = false);
    void CheckTimeTableSettings();
    void ResetTimeTable();
    std::string FreqText();
    std::string DurationText();

    // ---- result options ----
    int16_t RsltsPrt() const { return rsltsPrt_; }
    void setRsltsPrt(int16_t v);
    int16_t RsltsPrtNoCopies() const { return rsltsPrtNoCopies_; }
    void setRsltsPrtNoCopies(int16_t v);
    const std::string& RsltsPrtrName() const { return text(kTextRsltsPrtrName); }
    void setRsltsPrtrName(const std::string& v);
    int16_t RsltsCrSnpShot() const { return rsltsCrSnpShot_; }
    void setRsltsCrSnpShot(int16_t v);
    const std::string& RsltsCrSnpShotFName() const { return text(kTextRsltsCrSnpShotFName); }
    void setRsltsCrSnpShotFName(const std::string& v);
    int16_t ExportAs() const { return exportAs_; }
    void setExportAs(int16_t v);
    const std::string& RsltsExprt() const { return text(kTextRsltsExprt); }
    void setRsltsExprt(const std::string& v);
    const std::string& RsltsExprtFlName() const { return text(kTextRsltsExprtFlName); }
    void setRsltsExprtFlName(const std::string& v);
    int16_t RsltsCmd() const { return rsltsCmd_; }
    void setRsltsCmd(int16_t v);
    const std::string& RsltsCmdFName() const { return text(kTextRsltsCmdFName); }
    void setRsltsCmdFName(const std::string& v);
    int16_t RsltsHtml() const { return rsltsHtml_; }
    void setRsltsHtml(int16_t v);
    const std::string& HTMLPrefix() const { return text(kTextHtmlPrefix); }
    void setHTMLPrefix(const std::string& v);
    const std::string& HtmlDir() const { return text(kTextHtmlDir); }
    void setHtmlDir(const std::string& v);
    int16_t HtmlToc() const { return htmlToc_; }
    void setHtmlToc(int16_t v);
    int16_t HtmlTocSep() const { return htmlTocSep_; }
    void setHtmlTocSep(int16_t v);
    int16_t HtmlTocInc() const { return htmlTocInc_; }
    void setHtmlTocInc(int16_t v);
    int16_t SuppressMultipleSets() const;
    void setSuppressMultipleSets(int16_t v);
    // The options of a server batch as a file of 21 tagged values; the caller removes the file once it
    // has read it.
    std::string SerializeMethods();
    // The same bytes, for the caller that sends them without a file.
    std::string SerializedOptions() const;

    // ---- batch description and credentials ----
    static int16_t IsRvwkOrMndTask(int16_t taskType) { return taskType == 2 || taskType == 4 ? -1 : 0; }
    std::string DbUsrId() const;
    void setDbUsrId(const std::string& v);
    std::string DbUsrPw() const;
    void setDbUsrPw(const std::string& plain);
    std::string CatLogUsrCls() const;
    void setCatLogUsrCls(const std::string& v);
    std::string CatLogUsrPw() const;
    void setCatLogUsrPw(const std::string& plain);
    // The enciphered passwords as stored (the loader and Clone take them back unchanged).
    const std::string& StoredDbUsrPw() const { return text(kTextDbUsrPw); }
    const std::string& StoredCatLogUsrPw() const { return text(kTextCatLogUsrPw); }
    void restoreStoredPasswords(const std::optional<std::string>& dbPw, const std::optional<std::string>& catPw);
    const std::string& DatabaseCode() const { return text(kTextDatabaseCode); }
    void setDatabaseCode(const std::string& v);
    int16_t RemoteExecutable() const { return remoteExecutable_; }
    void setRemoteExecutable(int16_t v);
    void GetBatchDescObj(const automation::ObjectRef& app = nullptr);
    automation::ObjectRef DBUserProfileDescription(const automation::ObjectRef& app);
    void UpdateDBUserProfile(const std::string& userId, const std::string& userPwEnciphered,
                             const automation::ObjectRef& description, bool tellServer = false);

    // ---- server side ----
    void SetupRmtSchedule();
    RemoteSchedule* RmtSchedule() const { return rmtSchedule_.get(); }
    void setRmtSchedule(std::unique_ptr<RemoteSchedule> r);
    const std::string& DmsVer() const { return text(kTextDmsVer); }
    void setDmsVer(const std::string& v);
    bool DeleteAtServer();
    std::string GetRemoteInfo() const;
    void RvwRmtStatus(int16_t jobStatus, DaySerial jobBaseDate);

    // ---- validation ----
    void VerifySchedule();

    // ---- adding, revising, deleting, copying ----
    bool Add(const automation::ObjectRef& rvwApp = nullptr);
    bool AddToDb();
    // True when the row was written (false when the server refused the changed registration).
    bool Revise(int32_t chgStat, const clsSchedule* refSchedule);
    bool Delete(bool fromJobSource = false);
    void Clone(const clsSchedule& basedOn);
    // Takes every stored field (row and remote side) of a record read from this task's row; what lives
    // only in memory (Exist, Edit, GUI ...) stays.
    void TakeStored(clsSchedule& stored);
    void CopyTimeTable(const clsSchedule& source);
    bool DescOrEndDiffers(const clsSchedule& other) const;
    bool SuppressSetsDiffers(const clsSchedule& other) const;
    bool TimeTableDiffers(const clsSchedule& other) const;

    // ---- review ----
    // The review passes call this; the due check itself belongs to the run side of the scheduler.
    void CyclicReview(int16_t mode);
    // The due check of a local task: a task whose time has come is stamped, moved on and run at once;
    // a run missed by more than the start window is only moved on.
    void ReviewForExec();
    void ReviewForBdoDel();

    // Loading sets fields directly in a fixed order; the loader is a friend so it can run each step
    // through the same members as any other caller.
    friend class clsSchedules;

    Engine& engine() { return engine_; }

private:
    [[noreturn]] void raise(int32_t msg) const;
    void gate() const;
    // Values the row could not keep are refused when they are set (message 2646, naming the limit),
    // never found out by the write that stores them.
    void requireFits(const std::string& text, size_t length, const char* what) const;
    // A value from low to high, else 2646 saying what is taken (`takes`, or the range).
    void requireRange(int64_t v, int64_t low, int64_t high, const char* takes = nullptr) const;
    void requireDate(DaySerial v) const;
    void requireReportOrAnalysis() const;
    // GenNextRunTime's computation at a given moment, with a given start window (the loader computes the
    // next runs of all its rows at the moment of the load).
    void genNextRunTimeAt(DaySerial now, int startWithin);
    void positionOnRow(localdb::Recordset& rs) const;
    // Writes LastRunTime and NextExecTime into the task's row.
    void storeRunTimes();
    // Part of the due check: a task whose edit is held by a client and whose time (as it stood when the
    // edit began) has come is given back by its holder, so that the due check finds it closed.
    void yieldEditIfDue();
    std::string credentialUser(const std::string& field) const;
    void setCredentialUser(TextField field, const std::string& v);
    std::string credentialPassword(const std::string& stored, const std::string& user) const;
    void setCredentialPassword(TextField stored, const std::string& user, const std::string& plain);
    SparseTexts::Ref text(TextField field) { return {texts_, field}; }
    const std::string& text(TextField field) const { return texts_.get(field); }

    // The fields are ordered so that no padding falls between them: a collection holds one record per
    // stored task, and a large one is loaded at every start.
    Engine& engine_;
    int32_t id_ = 0;
    int16_t taskType_ = kTaskShell;
    int16_t execon_ = kExecLocal;
    int16_t status_ = kStatusActive;
    int16_t remoteExecutable_ = 0;
    int16_t rsltsPrt_ = 0, rsltsPrtNoCopies_ = 0;
    int16_t rsltsCrSnpShot_ = 0;
    int16_t exportAs_ = 0;
    int16_t rsltsCmd_ = 0;
    int16_t rsltsHtml_ = 0;
    int16_t htmlToc_ = 0, htmlTocSep_ = 0, htmlTocInc_ = 0;
    int16_t jobDerivedFrom_ = 3;
    SharedText name_;
    std::string desc_;
    DaySerial regDate_ = 0;
    DaySerial lastRunTime_ = 0;
    DaySerial nextExecTime_ = 0;
    TimeTable tt_;
    SparseTexts texts_;
    std::unique_ptr<RemoteSchedule> rmtSchedule_;
    RowMark bookmark_;
    std::unique_ptr<std::function<void()>> editHolder_;
    DaySerial editOpenedNext_ = 0;
    bool exist_ = false;
    bool edit_ = false;
    bool gui_ = true;
    bool delLocalOnErr_ = false;
    bool deleted_ = false;
    bool openInWindow_ = false;
    bool forDetails_ = false;
    // While the loader hands over the stored fields, the time-table setters skip their recomputation: the
    // stored next run follows right after them and the loader computes it once.
    bool loading_ = false;
};

// The file part of a command or file text: the quoted part, or the whole text without surrounding quotes.
std::string unquoteFileName(const std::string& text);
// The same part as a view into the text.
std::string_view unquotedFileName(std::string_view text);

// The text without leading and trailing blanks.
std::string trimmed(const std::string& s);
std::string_view trimmedView(std::string_view s);

// A directory search for a path, as the checks of a schedule use it: the name found ("" when nothing is
// there) and the error of the search (0 when none; 52 for a name the file system rejects).
struct DirResult {
    std::string name;
    int32_t error = 0;
    std::string description;
};
DirResult dirSearch(const std::string& path);

// True when a directory search for the file part found a file whose name occurs (without regard to
// case) in that file part: the test a task's file must pass.
bool fileIsPresent(const std::string& filePart, const DirResult& found);

// The text of message `number` for a task's file that is not there: the file as the task names it, why
// it is not there, and for a name with blanks that is not in quotes how a command line with arguments
// is written.
std::string missingFileText(Services& svc, int32_t number, const std::string& name, const DirResult& found);

// While one exists, directory searches of the same path answer from memory (the loader's pass over all
// tasks, in which the files do not change).
class DirSearchCache {
public:
    DirSearchCache();
    ~DirSearchCache();
    DirSearchCache(const DirSearchCache&) = delete;
    DirSearchCache& operator=(const DirSearchCache&) = delete;
};

} // namespace taskhost::engine
