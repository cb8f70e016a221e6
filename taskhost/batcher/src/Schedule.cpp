// Schedules and Schedule: the tasks as clients see them. Schedule is a thin view over one task record:
// most members forward to one property, some translate the public codes (booleans, a schedule type from
// 0 to 5, an hour and a minute, an effective date), and Save and Delete run the record's operations
// without its dialogs. Schedules looks tasks up in the one collection.
#include "Classes.h"

#include "foundation/modMain.h"
#include "ui/TaskList.h"

#include "batcher/Batcher.h"

#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/Errors.h"
#include "engine/Services.h"
#include "engine/clsSchedule.h"
#include "engine/clsSchedules.h"
#include "foundation/Global.h"
#include "foundation/Options.h"

namespace taskhost::batcher {

std::string OpenInWindowText(const engine::clsSchedule& task) {
    return std::string("open in the scheduler's window (") +
           (task.OpenInWindowForDetails() ? "its task details" : "its task editor") + ")";
}

namespace {

using engine::clsSchedule;
using engine::DaySerial;

// Texts of this library's own refusals are message errors, as the record's are.
[[noreturn]] void Refuse(int16_t message) { Global::RaiseMessage(message); }
// The same, with what made the call fail added to the text.
[[noreturn]] void Refuse(int16_t message, const std::string& why) { Global::RaiseMessage(message, Variant(why)); }

// The task at a position of the collection; a position outside it is the collection's error, naming
// the position and the number of tasks.
std::shared_ptr<clsSchedule> At(int32_t position) {
    engine::clsSchedules& all = Engine().Schedules();
    if (position < 1 || position > all.Count())
        automation::RaiseError(automation::kSubscriptOutOfRange, kLibrary,
                               automation::StandardErrorText(automation::kSubscriptOutOfRange) + ": position " +
                                   std::to_string(position) + ", and there are " + std::to_string(all.Count()) +
                                   " tasks (a text selects a task by its Id)");
    return all.Item(Variant(position));
}

const char* const kDeleted = "The task was deleted (through this object, another client or the window).";
std::string InWindow(const clsSchedule& task) {
    return "The task is " + OpenInWindowText(task) + "; it can be changed again once the window has closed it.";
}

class Schedule : public Class<Schedule> {
public:
    static constexpr std::string_view kClassName = "Schedule";
    static std::span<const Member<Schedule>> MemberTable();

    explicit Schedule(std::shared_ptr<clsSchedule> record) : record_(std::move(record)) {}
    ~Schedule() override { AbandonEdit(); }

    clsSchedule& R() {
        if (!record_) automation::RaiseError(automation::kObjectNotSet, kLibrary);
        return *record_;
    }

    // Before a change of a stored task: only the view that opened the task for editing changes it. A
    // task open in another view (another client's, or the window's editor) refuses the change as a task
    // not open for editing does, so that one save never stores a mix of two clients' changes. A deleted
    // task is changed no more (saving it would add it again as a new task).
    clsSchedule& W() {
        clsSchedule& r = R();
        if (r.Deleted()) Refuse(2651, kDeleted);
        // The window's editor fills the task itself while it is up, as one not stored: whatever this view
        // did to it would be the user's edit, and a save would store it a second time.
        if (r.OpenInWindow()) Refuse(2651, InWindow(r));
        if (editEnded_)
            Refuse(2651, "The task's time came while it was open for editing here: it ran as stored, and the "
                         "changes made since Edit were given up. Call Edit again to change it.");
        if (r.Exist() && r.EditFlag() && !editing_)
            throw engine::MessageError(automation::kObjectErrorBase + 2651, std::to_string(engine::kScheduleClassId),
                                       Engine().svc.message(2651));
        return r;
    }

    void SetRecord(std::shared_ptr<clsSchedule> record) {
        AbandonEdit();
        editEnded_ = false;
        record_ = std::move(record);
    }

    void Edit() {
        clsSchedule& r = R();
        if (r.Deleted()) Refuse(2651, kDeleted);
        if (r.OpenInWindow()) Refuse(2610, InWindow(r));
        try {
            r.setEdit(true);
        } catch (const engine::MessageError& e) {
            if (e.messageNumber() != 2610 || editing_) throw;
            throw engine::MessageError(e.number(), e.source(),
                                       e.description() + "\r\rAnother client (or the window) has it open until it "
                                                         "saves it or lets it go; a shell tool's objects are held for "
                                                         "ten minutes after its last call.");
        }
        editing_ = true;
        editEnded_ = false;
        preEdit_ = Engine().Schedules().Create();
        preEdit_->Clone(r);
        // A client's edit never keeps the task from running: when its time comes, the edit is given up.
        r.setEditHolder([this] { GiveBackForRun(); });
    }

    Variant Save(const Args& a) {
        clsSchedule& r = W();
        r.VerifySchedule();
        r.setGUI(false);
        // What stopped a save that raised nothing (the request server's refusal, a query text it would
        // not keep whole) is the pending error: the client is told it with the refusal.
        Global::ClearErr();
        auto refused = [] {
            const std::string why = Global::Err().description;
            Global::ClearErr();
            if (why.empty()) Refuse(5002);
            Refuse(5002, why);
        };
        // A view of a stored task revises it; one the window holds is refused above, and the record itself
        // refuses to be added a second time.
        if (r.Exist()) {
            // A change the server refused is not stored: the client is told instead of seeing success, and
            // keeps the copy from before the edit, so that saving again still compares against it and
            // registers the change at the server.
            if (!r.Revise(1, preEdit_.get())) refused();
            preEdit_.reset();
        } else {
            ObjectRef app;
            if (a.Has(0)) app = a[0].ToObject();
            if (!r.Add(app)) refused();
        }
        engine::Engine& e = Engine();
        e.svc.notify(2, "");
        // The grids show the change now; the loop is not run inside the client's call, where it would run
        // the user's pending commands (an Edit opening its editor) and keep the client waiting on them.
        if (modMain::UiStarted)
            if (ui::MainWindow* window = ui::CurrentMainWindow()) window->UpdateGrids();
        r.setEdit(false);
        editing_ = false;
        return {};
    }

    Variant Delete(const Args& a) {
        clsSchedule& r = R();
        if (r.Deleted()) Refuse(5003, kDeleted);
        if (r.OpenInWindow()) Refuse(5003, InWindow(r));
        if (!r.Exist()) Refuse(5003, "The task was never saved.");
        if (r.EditFlag() && !editing_)
            throw engine::MessageError(automation::kObjectErrorBase + 2651, std::to_string(engine::kScheduleClassId),
                                       Engine().svc.message(2651));
        bool continueOnError = false;
        if (a.Has(0)) {
            const Variant& v = a[0];
            if (v.IsNumber() || v.type() == automation::VarType::Boolean)
                continueOnError = v.ToDouble() != 0;
            else
                continueOnError = v.IsText() && v.ToString() == "True";
        }
        r.setGUI(false);
        r.setDelLocalOnErr(continueOnError);
        clsOptions& options = clsOptions::Instance();
        const int16_t warn = options.WarnPriorToDelete();
        options.SetWarnPriorToDelete(0);
        struct Restore {
            clsOptions& o;
            int16_t v;
            ~Restore() { o.SetWarnPriorToDelete(v); }
        } restore{options, warn};
        // What stopped a deletion that raised nothing (the request server refusing the batch's removal)
        // is the pending error; only when there is none does the client get the general refusal.
        Global::ClearErr();
        if (!r.Delete()) {
            const Global::ErrorInfo pending = Global::Err();
            Global::ClearErr();
            if (pending.number != 0) throw automation::AutomationError(pending.number, kLibrary, pending.description);
            Refuse(5003);
        }
        r.setGUI(true);
        if (editing_) {
            editing_ = false;
            preEdit_.reset();
            r.setEdit(false);
        }
        return {};
    }

    void CreateUsing(int32_t position) {
        clsSchedule& r = W();
        // Copying into a stored task would overwrite it in memory while it keeps its row; only a new
        // task becomes a copy of another.
        if (r.Exist()) Refuse(5005);
        r.Clone(*At(position));
    }

private:
    // A view that opened its task for editing and goes without saving (its client released it, or the
    // client ended) gives the task back as stored, so that it runs again and others may edit it.
    void AbandonEdit() {
        if (!editing_ || !record_) return;
        editing_ = false;
        preEdit_.reset();
        try {
            // Also while the window's details show it (it counts as not stored then): what this view
            // changed and did not save must not stay in the task the window gives back.
            if ((record_->Exist() || record_->OpenInWindow()) && record_->EditFlag())
                Engine().Schedules().Reload(*record_);
        } catch (...) {
        }
        record_->setEdit(false);
    }

    // The task's time came while this view had it open: it goes back as stored and runs; the client
    // learns it at its next change.
    void GiveBackForRun() {
        AbandonEdit();
        editEnded_ = true;
    }

    std::shared_ptr<clsSchedule> record_;
    std::shared_ptr<clsSchedule> preEdit_;
    bool editing_ = false;
    bool editEnded_ = false;
};

// ---- translations of the public codes ----

Variant Flag1(int16_t v) { return Variant(v == 1); }
int16_t To01(const Variant& v) { return v.ToDouble() != 0 ? 1 : 0; }

int16_t ScheduleType(clsSchedule& r) {
    if (r.Typ() == engine::kTypOnce) return 0;
    switch (r.RecurFreqTyp()) {
    case engine::kUnitDay: return 1;
    case engine::kUnitWeek: return 2;
    case engine::kUnitMonth: return r.RecurMnthlyTyp() == engine::kMonthlyByDay ? 3 : 4;
    case engine::kUnitHour: return 5;
    default: return 0;
    }
}

void SetExecuteOn(clsSchedule& r, const Variant& value) {
    const int16_t v = Ranged(value, 0, 3, "0 (this computer) or 1 (the request server)");
    // 2 and 3 name no place: the record refuses them.
    const int16_t place = v == 0 ? int16_t{engine::kExecLocal} : v == 1 ? int16_t{engine::kExecServer} : int16_t{0};
    r.setExecon(place);
}

void SetScheduleType(clsSchedule& r, const Variant& value) {
    // Any other value was once taken without a word and read back as 0: a task its client meant to recur
    // then ran once, at once. It is refused instead.
    const int16_t v = Ranged(value, 0, 5,
                             "0 (once), 1 (daily), 2 (weekly), 3 (monthly on a day), 4 (monthly on an ordinal "
                             "weekday) or 5 (hourly)");
    if (v == 0) {
        r.setTyp(engine::kTypOnce);
        SetExecuteOn(r, Variant(int16_t{0}));
        return;
    }
    r.setTyp(engine::kTypRecurring);
    switch (v) {
    case 1: r.setRecurFreqTyp(engine::kUnitDay); break;
    case 2: r.setRecurFreqTyp(engine::kUnitWeek); break;
    case 5: r.setRecurFreqTyp(engine::kUnitHour); break;
    default:
        r.setRecurFreqTyp(engine::kUnitMonth);
        r.setRecurMnthlyTyp(v == 3 ? engine::kMonthlyByDay : engine::kMonthlyByOrdinal);
    }
}

bool IsWeekly(clsSchedule& r) { return r.Typ() == engine::kTypRecurring && r.RecurFreqTyp() == engine::kUnitWeek; }
bool IsOrdinalMonthly(clsSchedule& r) {
    return r.Typ() == engine::kTypRecurring && r.RecurFreqTyp() == engine::kUnitMonth &&
           r.RecurMnthlyTyp() == engine::kMonthlyByOrdinal;
}

DaySerial DateOnly(DaySerial s) { return static_cast<DaySerial>(engine::dayNumber(s)); }

Variant EffectiveFrom(clsSchedule& r) {
    return Variant::Date(DateOnly(r.Typ() == engine::kTypRecurring ? r.RecurStartDate() : r.RunAtTime()));
}

void SetEffectiveFrom(clsSchedule& r, DaySerial value) {
    if (r.Typ() == engine::kTypRecurring) {
        r.setRecurStartDate(value);
        return;
    }
    const DaySerial date = DateOnly(value);
    // Only a later day than today that is not the present one moves the run; the time of day stays.
    if (date > engine::Clock::today() && date != DateOnly(r.RunAtTime()))
        r.setRunAtTime(engine::secondsToSerial(engine::serialToSeconds(date) + engine::secondOfDay(r.RunAtTime())));
}

// RunAtHour and RunAtMin: the run time with its hour (or minute) replaced; a time that the present run
// time has passed by the start window or more moves to the next day.
void SetRunAtPart(clsSchedule& r, const Variant& given, bool hour) {
    const int16_t value = Ranged(given, 0, hour ? 23 : 59);
    const DaySerial current = r.RunAtTime();
    const engine::CivilTime c = engine::toCivil(current);
    const int64_t secs = engine::serialToSeconds(current) + (hour ? (value - c.hour) * 3600 : (value - c.minute) * 60);
    DaySerial next = engine::secondsToSerial(secs);
    if (engine::serialToSeconds(current) >= engine::serialToSeconds(engine::addHours(next, Engine().svc.options().StartWithin)))
        next = engine::addDays(next, 1);
    r.setRunAtTime(next);
}

using S = Schedule;
using K = CallKind;

// Members that forward one property of the record unchanged.
#define BATCHER_TEXT(Public, Getter, Setter)                                                                          \
    {Public, K::PropertyGet, 0, 0, 0, [](S& s, Args&) { return Variant(s.R().Getter()); }},                          \
    {Public, K::PropertyLet, 1, 0, 0, [](S& s, Args& a) {                                                            \
         s.W().Setter(a[0].ToString());                                                                              \
         return Variant();                                                                                           \
     }}
#define BATCHER_INT16(Public, Getter, Setter)                                                                         \
    {Public, K::PropertyGet, 0, 0, 0, [](S& s, Args&) { return Variant(s.R().Getter()); }},                          \
    {Public, K::PropertyLet, 1, 0, 0, [](S& s, Args& a) {                                                            \
         s.W().Setter(a[0].ToInt16());                                                                               \
         return Variant();                                                                                           \
     }}
// A result flag that counts as on only when it holds exactly 1; any non-zero value written stores 1.
#define BATCHER_FLAG1(Public, Getter, Setter)                                                                         \
    {Public, K::PropertyGet, 0, 0, 0, [](S& s, Args&) { return Flag1(s.R().Getter()); }},                            \
    {Public, K::PropertyLet, 1, 0, 0, [](S& s, Args& a) {                                                            \
         s.W().Setter(To01(a[0]));                                                                                   \
         return Variant();                                                                                           \
     }}

} // namespace

std::span<const Member<Schedule>> Schedule::MemberTable() {
    static const auto table = batcher::MemberTable<Schedule>({
        BATCHER_INT16("CardinalDay", RecurMnthlyDayCardnl, setRecurMnthlyDayCardnl),
        BATCHER_TEXT("CatLogUsrCls", CatLogUsrCls, setCatLogUsrCls),
        {"CatLogUsrPw", K::PropertyLet, 1, 0, 0,
         [](S& s, Args& a) {
             s.W().setCatLogUsrPw(a[0].ToString());
             return Variant();
         }},
        BATCHER_TEXT("CommandFileName", RsltsCmdFName, setRsltsCmdFName),
        BATCHER_FLAG1("CommandScript", RsltsCmd, setRsltsCmd),
        BATCHER_FLAG1("CreateSnapshot", RsltsCrSnpShot, setRsltsCrSnpShot),
        {"CreateUsing", K::Method, 1, 0, 0,
         [](S& s, Args& a) {
             s.CreateUsing(a[0].ToInt32());
             return Variant();
         }},
        BATCHER_TEXT("DbUsrId", DbUsrId, setDbUsrId),
        {"DbUsrPw", K::PropertyLet, 1, 0, 0,
         [](S& s, Args& a) {
             s.W().setDbUsrPw(a[0].ToString());
             return Variant();
         }},
        {"Delete", K::Method, 0, 1, 0, [](S& s, Args& a) { return s.Delete(a); }},
        {"Edit", K::Method, 0, 0, 0,
         [](S& s, Args&) {
             s.Edit();
             return Variant();
         }},
        {"EffectiveFrom", K::PropertyGet, 0, 0, 0, [](S& s, Args&) { return EffectiveFrom(s.R()); }},
        {"EffectiveFrom", K::PropertyLet, 1, 0, 0,
         [](S& s, Args& a) {
             SetEffectiveFrom(s.W(), a[0].ToDate());
             return Variant();
         }},
        {"ExecuteOn", K::PropertyGet, 0, 0, 0,
         [](S& s, Args&) { return Variant(int16_t{s.R().Execon() == engine::kExecServer ? int16_t{1} : int16_t{0}}); }},
        {"ExecuteOn", K::PropertyLet, 1, 0, 0,
         [](S& s, Args& a) {
             SetExecuteOn(s.W(), a[0]);
             return Variant();
         }},
        {"ExportAs", K::PropertyGet, 0, 0, 0, [](S& s, Args&) { return Variant(s.R().ExportAs() != 0); }},
        {"ExportAs", K::PropertyLet, 1, 0, 0,
         [](S& s, Args& a) {
             s.W().setExportAs(a[0].ToInt16());
             return Variant();
         }},
        {"ExportFileName", K::PropertyGet, 0, 0, 0, [](S& s, Args&) { return Variant(s.R().RsltsExprtFlName()); }},
        {"ExportFileName", K::PropertyLet, 1, 0, 0,
         [](S& s, Args& a) {
             clsSchedule& r = s.W();
             if (r.ExportAs() == 0) Refuse(5004);
             r.setRsltsExprtFlName(a[0].ToString());
             return Variant();
         }},
        {"ExportType", K::PropertyGet, 0, 0, 0, [](S& s, Args&) { return Variant(s.R().RsltsExprt()); }},
        {"ExportType", K::PropertyLet, 1, 0, 0,
         [](S& s, Args& a) {
             clsSchedule& r = s.W();
             if (r.ExportAs() == 0) Refuse(5004);
             r.setRsltsExprt(a[0].ToString());
             return Variant();
         }},
        {"Hold", K::PropertyGet, 0, 0, 0, [](S& s, Args&) { return Variant(s.R().Hold()); }},
        {"Hold", K::PropertyLet, 1, 0, 0,
         [](S& s, Args& a) {
             s.W().setHold(a[0].ToBool());
             return Variant();
         }},
        BATCHER_TEXT("HTMLdirectory", HtmlDir, setHtmlDir),
        BATCHER_TEXT("HTMLPrefix", HTMLPrefix, setHTMLPrefix),
        BATCHER_FLAG1("IncludeTOC", HtmlToc, setHtmlToc),
        // The stored form of this flag is -1 for on: any value but 0 reads as on.
        {"SuppressMultipleResultSets", K::PropertyGet, 0, 0, 0,
         [](S& s, Args&) { return Variant(s.R().SuppressMultipleSets() != 0); }},
        {"SuppressMultipleResultSets", K::PropertyLet, 1, 0, 0,
         [](S& s, Args& a) {
             s.W().setSuppressMultipleSets(To01(a[0]));
             return Variant();
         }},
        {"OrdinalDay", K::PropertyGet, 0, 0, 0,
         [](S& s, Args&) { return Variant(static_cast<int16_t>(s.R().RecurMnthlyDayOrdnl() + 1)); }},
        {"OrdinalDay", K::PropertyLet, 1, 0, 0,
         [](S& s, Args& a) {
             const int16_t v = Ranged(a[0], 1, 5, "1 to 4 (the first to the fourth) or 5 (the last)");
             s.W().setRecurMnthlyDayOrdnl(static_cast<int16_t>(v - 1));
             return Variant();
         }},
        BATCHER_TEXT("PrinterName", RsltsPrtrName, setRsltsPrtrName),
        BATCHER_FLAG1("PrintResults", RsltsPrt, setRsltsPrt),
        BATCHER_INT16("PrintCopies", RsltsPrtNoCopies, setRsltsPrtNoCopies),
        BATCHER_FLAG1("PublishHTML", RsltsHtml, setRsltsHtml),
        BATCHER_INT16("RecurCyc", FreqCyc, setFreqCyc),
        {"RecurDayOfWk", K::PropertyGet, 0, 0, 0,
         [](S& s, Args&) {
             clsSchedule& r = s.R();
             if (IsWeekly(r)) return Variant(static_cast<int16_t>(r.RecurWeeklyDayOfWkMask()));
             if (IsOrdinalMonthly(r)) return Variant(r.RecurMnthlyDayOfWk());
             return Variant(int16_t{0});
         }},
        {"RecurDayOfWk", K::PropertyLet, 1, 0, 0,
         [](S& s, Args& a) {
             clsSchedule& r = s.W();
             const int16_t v = a[0].ToInt16();
             if (IsWeekly(r))
                 r.setRecurWeeklyDayOfWkMask(v);
             else if (IsOrdinalMonthly(r))
                 r.setRecurMnthlyDayOfWk(v);
             return Variant();
         }},
        {"RunAtHour", K::PropertyGet, 0, 0, 0,
         [](S& s, Args&) { return Variant(static_cast<int16_t>(engine::toCivil(s.R().RunAtTime()).hour)); }},
        {"RunAtHour", K::PropertyLet, 1, 0, 0,
         [](S& s, Args& a) {
             SetRunAtPart(s.W(), a[0], true);
             return Variant();
         }},
        {"RunAtMin", K::PropertyGet, 0, 0, 0,
         [](S& s, Args&) { return Variant(static_cast<int16_t>(engine::toCivil(s.R().RunAtTime()).minute)); }},
        {"RunAtMin", K::PropertyLet, 1, 0, 0,
         [](S& s, Args& a) {
             SetRunAtPart(s.W(), a[0], false);
             return Variant();
         }},
        {"Save", K::Method, 0, 1, 0, [](S& s, Args& a) { return s.Save(a); }},
        {"Schedule", K::PropertySet, 1, 0, 0,
         [](S& s, Args& a) {
             s.SetRecord(RecordOf<clsSchedule>(a[0]));
             return Variant();
         }},
        BATCHER_TEXT("ScheduleDescription", Desc, setDesc),
        {"ScheduleId", K::PropertyGet, 0, 0, 0, [](S& s, Args&) { return Variant(std::to_string(s.R().Id())); }},
        BATCHER_TEXT("ScheduleName", Name, setName),
        {"ScheduleType", K::PropertyGet, 0, 0, 0, [](S& s, Args&) { return Variant(ScheduleType(s.R())); }},
        {"ScheduleType", K::PropertyLet, 1, 0, 0,
         [](S& s, Args& a) {
             SetScheduleType(s.W(), a[0]);
             return Variant();
         }},
        {"SnapshotFileName", K::PropertyGet, 0, 0, 0,
         [](S& s, Args&) {
             clsSchedule& r = s.R();
             return Variant(r.RsltsCrSnpShot() != 0 ? r.RsltsCrSnpShotFName() : std::string());
         }},
        {"SnapshotFileName", K::PropertyLet, 1, 0, 0,
         [](S& s, Args& a) {
             s.W().setRsltsCrSnpShotFName(a[0].ToString());
             return Variant();
         }},
        {"TOCOptions", K::PropertyGet, 0, 0, 0,
         [](S& s, Args&) {
             clsSchedule& r = s.R();
             int16_t v = 0;
             if (r.HtmlToc() == 1) {
                 if (r.HtmlTocSep() == 1) v |= 1;
                 if (r.HtmlTocInc() == 1) v |= 2;
             }
             return Variant(v);
         }},
        {"TOCOptions", K::PropertyLet, 1, 0, 0,
         [](S& s, Args& a) {
             clsSchedule& r = s.W();
             const int16_t v = a[0].ToInt16();
             r.setHtmlTocSep((v & 1) ? 1 : 0);
             r.setHtmlTocInc((v & 2) ? 1 : 0);
             return Variant();
         }},
        {"UntilDate", K::PropertyGet, 0, 0, 0, [](S& s, Args&) { return Variant::Date(s.R().RecurEndDate()); }},
        {"UntilDate", K::PropertyLet, 1, 0, 0,
         [](S& s, Args& a) {
             clsSchedule& r = s.W();
             // A value that is no date is refused before the task is marked as ending; a date the task
             // refuses (one before its start) leaves it ending as before, not ending on no date at all.
             const DaySerial until = a[0].ToDate();
             const int16_t ended = r.RecurEnd();
             r.setRecurEnd(-1);
             try {
                 r.setRecurEndDate(until);
             } catch (const automation::AutomationError&) {
                 r.setRecurEnd(ended);
                 throw;
             }
             return Variant();
         }},
    });
    return table;
}

namespace {

class Schedules : public Class<Schedules> {
public:
    static constexpr std::string_view kClassName = "Schedules";
    static std::span<const Member<Schedules>> MemberTable();
};

// A number selects by position, a text by the task's Id; anything else selects nothing.
std::shared_ptr<clsSchedule> Select(const Variant& id) {
    if (!automation::IsNumeric(id))
        RaiseRefused("Item takes a position (a number) or a task's Id (a text holding a number); " +
                     (id.IsText() ? "'" + id.ToString() + "' is neither." : std::string("this value is neither.")));
    switch (id.type()) {
    case automation::VarType::Integer:
    case automation::VarType::Long:
    case automation::VarType::Double: return At(id.ToInt32());
    case automation::VarType::String: {
        std::shared_ptr<clsSchedule> found = Engine().Schedules().GetItemWithId(Variant(id.ToInt32()));
        if (!found) RaiseRefused("No task has the Id " + id.ToString() + ".");
        return found;
    }
    default: RaiseRefused("Item takes a position (a number) or a task's Id (a text holding a number).");
    }
}

} // namespace

std::span<const Member<Schedules>> Schedules::MemberTable() {
    static const auto table = batcher::MemberTable<Schedules>({
        {"Count", K::PropertyGet, 0, 0, 0, [](Schedules&, Args&) { return Variant(Engine().Schedules().Count()); }},
        {"Item", K::PropertyGet, 1, 0, 0,
         [](Schedules&, Args& a) {
             return Variant(NewSchedule(Select(a[0])));
         }},
    });
    return table;
}

ObjectRef NewSchedules() { return std::make_shared<Schedules>(); }

ObjectRef NewSchedule(const std::shared_ptr<clsSchedule>& record) { return std::make_shared<Schedule>(record); }

ObjectRef NewScheduleObject() {
    BringUpForClient();
    return std::make_shared<Schedule>(Engine().Schedules().Create());
}

} // namespace taskhost::batcher
