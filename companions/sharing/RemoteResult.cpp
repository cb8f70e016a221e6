// RemoteResult's members, the reading of its result description and the road through the report writer.
#include "RemoteResult.h"

#include "SharedResultFile.h"
#include "mdlSharing.h"

#include "automation/creation.h"
#include "automation/error.h"
#include "messages/messages.h"

#include <cctype>

namespace sharing {

using automation::Args;
using automation::AutomationError;
using automation::CallKind;
using automation::ObjectRef;
using automation::RaiseError;
using automation::Variant;

namespace {

constexpr CallKind kLet = CallKind::PropertyLet, kGet = CallKind::PropertyGet, kMethod = CallKind::Method;

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char above 0x7F can be.
std::string Upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Strips spaces only, so a tab counts as text here. For "  ab " the first other character is at 2
// and the last at 3, so two characters are copied; a text of spaces alone gives "".
std::string Trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// The object's own check failures carry no text of their own; the run time's is theirs.
[[noreturn]] void RaiseOwn(int32_t id) {
    // Id 0 marks a refused field value and id 1 a file name that is too short; the caller receives
    // the base plus the id.
    RaiseError(automation::kObjectErrorBase + id, kLibraryName, "Application-defined or object-defined error");
}

} // namespace

// Clients reach the object by member name through this table, and each entry converts the argument
// to the setter's type before the call. The comma expressions run a void member and then answer an
// empty Variant. The table is static because the returned span only points at it.
std::span<const automation::Member<RemoteResult>> RemoteResult::MemberTable() {
    using R = RemoteResult;
    static const automation::Member<R> table[] = {
        {{"ExecutionLimit", kLet, 0x68030009, 1, 0, 1},
         [](R& r, Args& a) { return r.SetExecutionLimit(a[0].ToString()), Variant(); }},
        {{"Ravelwick", kGet, 0x68030008, 0, 0, 0}, [](R& r, Args&) { return Variant(r.Ravelwick()); }},
        {{"LoadBDO", kMethod, 0x60030007, 1, 0, 1},
         [](R& r, Args& a) {
             // The argument is by reference: the load works on a local copy, and the name without
             // its quotes is written back for the caller. When the load raises, the write-back is
             // skipped and the caller's argument keeps its value.
             std::string name = a[0].ToString();
             r.LoadBDO(name);
             a.Ref(0) = Variant(name);
             return Variant();
         }},
        {{"OverFlowMap", kLet, 0x68030006, 1, 0, 1},
         [](R& r, Args& a) { return r.SetOverFlowMap(a[0].ToString()), Variant(); }},
        {{"ProcessBDO", kMethod, 0x60030005, 0, 0, 0}, [](R& r, Args&) { return r.ProcessBDO(), Variant(); }},
        {{"ResultTables", kLet, 0x68030004, 1, 0, 1},
         [](R& r, Args& a) { return r.SetResultTables(a[0].ToInt16()), Variant(); }},
        {{"ResultTimeStamp", kLet, 0x68030003, 1, 0, 1},
         [](R& r, Args& a) { return r.SetResultTimeStamp(a[0].ToDate()), Variant(); }},
        {{"RowLimit", kLet, 0x68030002, 1, 0, 1}, [](R& r, Args& a) { return r.SetRowLimit(a[0].ToString()), Variant(); }},
        {{"TableName", kLet, 0x68030001, 1, 0, 1},
         [](R& r, Args& a) { return r.SetTableName(a[0].ToString()), Variant(); }},
        {{"TextLimit", kLet, 0x68030000, 1, 0, 1},
         [](R& r, Args& a) { return r.SetTextLimit(a[0].ToString()), Variant(); }},
    };
    return table;
}

RemoteResult::RemoteResult() : appInstance_(automation::CreateObject(kAppInstanceClass)) {}

RemoteResult::~RemoteResult() {
    // ProcessBDO lets go of both references before it returns or raises, so there is normally
    // nothing to do here. Exceptions are swallowed because one leaving a destructor ends the
    // program.
    if (batch_ && ravelwick_) {
        try {
            CallWithBatch("DestroyBatchDescription");
        } catch (...) {
            // The report writer went away with it; nothing is left to dispose of.
        }
    }
}

ObjectRef RemoteResult::GetBatcherEnv() const { return appInstance_->Get("BatcherEnv").ToObject(); }

std::string GetBaseName(std::string& fileName) {
    // The length is checked before the quotes go, so they count: "a.rs" has four characters and is
    // refused, while a.b within two quotes has five and passes.
    if (fileName.size() < 5) RaiseOwn(1);
    if (fileName.front() == '"') fileName.erase(0, 1);
    if (!fileName.empty() && fileName.back() == '"') fileName.pop_back();
    // Only the last part of the path can carry the extension: a dot in a folder's name ("v1.2/job.rss")
    // would otherwise name a file in the folder above.
    const size_t slash = fileName.rfind('/');
    const size_t partStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = fileName.rfind('.');
    // For "/home/v1.2/job" the last part starts at 11 and the last dot is at 8, so the dot belongs
    // to a folder and the answer is "". A name whose only dot is its first character has no base
    // either.
    if (dot == std::string::npos || dot == 0 || dot < partStart) return {};
    return fileName.substr(0, dot + 1);
}

void RemoteResult::LoadBDO(std::string& fileName) {
    // Either file of the set may be named: "job.bdo" gives "job.", from which the ".rss" name is
    // built here and the ".bdo" name later in ProcessBDO.
    baseName_ = GetBaseName(fileName);
    const std::string rss = baseName_ + "rss";
    try {
        result_ = ReadSharedResultFile(rss);
    } catch (const AutomationError& e) {
        // baseName_ already names the new set, so the previous set's values must not stay beside
        // it. With result_ empty, the setters and ProcessBDO raise until a load succeeds.
        result_.reset();
        throw AutomationError(e.number(), kLibraryName, e.description() + " " + rss);
    }
}

const std::vector<Variant>& RemoteResult::Description() const {
    if (!result_) RaiseError(automation::kSubscriptOutOfRange, kLibraryName);
    return *result_;
}

Variant& RemoteResult::Element(size_t index) {
    if (!result_) RaiseError(automation::kSubscriptOutOfRange, kLibraryName);
    // The index itself is not checked. Callers pass fixed positions below 15, and a loaded
    // description has exactly fifteen values.
    return (*result_)[index];
}

void RemoteResult::SetFlag(size_t element, const std::string& flag) {
    // The upper-case copy serves the comparison only: "y" is accepted and stored as "y". The check
    // precedes Element, so a bad flag raises the object's own error even before a load.
    const std::string u = Upper(flag);
    if (u != "Y" && u != "N") RaiseOwn(0);
    Element(element) = Variant(flag);
}

void RemoteResult::SetText(size_t element, const std::string& text) {
    // Trimming only decides whether there is any text; what is stored keeps its outer spaces.
    if (Trimmed(text).empty()) RaiseOwn(0);
    Element(element) = Variant(text);
}

void RemoteResult::SetResultTables(int16_t count) {
    // Zero is a valid count; only negative ones are refused.
    if (count < 0) RaiseOwn(0);
    Element(3) = Variant(count);
}

void RemoteResult::SetResultTimeStamp(double date) { Element(8) = Variant::Date(date); }

void RemoteResult::SetBatchResultProperties() {
    // The numbers are positions in the result file. Element 9, the report's name, is not handed
    // on, but ProcessBDO takes the file extension from it.
    static const std::pair<const char*, size_t> fields[] = {
        {"ResultTableName", 2},  {"ResultTables", 3},          {"OverFlowColumnMapping", 4},
        {"RowLimitExceeded", 5}, {"TextBlobLimitExceeded", 6}, {"ExecutionLimitExceeded", 7},
        {"ResultTimeStamp", 8},  {"DBType", 12},               {"PhysicalName", 13},
    };
    // result_ is used unchecked because ProcessBDO has read Element(9) first, which raises when
    // nothing is loaded.
    for (const auto& [member, index] : fields) batch_->Let(member, (*result_)[index]);
}

void RemoteResult::CallWithBatch(const char* member) {
    std::vector<Variant> args{Variant(batch_)};
    ravelwick_->Invoke(member, kMethod, args);
    // A member that leaves no object in the argument makes batch_ null, so ProcessBDO's clean-up
    // does not destroy the description twice. If Invoke raises, this line is not reached and
    // batch_ stays for that clean-up.
    batch_ = args[0].IsObject() ? args[0].ToObject() : nullptr;
}

void RemoteResult::ProcessBDO() {
    // Read before the pointer turns busy and outside the try, so an object without a loaded set
    // raises at once with nothing to undo.
    const std::string extension = FileExtension(Element(9).ToString());
    // A failure is kept here rather than thrown on the spot, so that the pointer, the batch
    // description and both references are dealt with first.
    std::optional<AutomationError> failure;
    SetBusy(true);
    try {
        const std::string writerClass = GetBatcherEnv()->Call("GetSetting", {Variant("Associated Server"), Variant(extension)}).ToString();
        // A report writer that is missing is named with the kind of file it serves and what to do, in
        // the scheduler's words.
        ravelwick_ = automation::CreateObject(
            writerClass, {messages::Format(4010, {extension}), messages::Format(4012, {extension, extension})});
        ravelwick_->Call("UseQueryWarnings", {Variant(int16_t{0})});
        batch_ = ravelwick_->Call("RebuildBatchDescription", {Variant(baseName_ + "bdo")}).ToObject();
        SetBatchResultProperties();
        CallWithBatch("OpenReportWithBatchedResult");
        CallWithBatch("DestroyBatchDescription");
        // Only a window state of 0 is replaced, by 2; a state the report writer has already chosen
        // stays. This happens before the window is made visible.
        if (ravelwick_->Get("WindowState").ToInt16() == 0) ravelwick_->Let("WindowState", Variant(int16_t{2}));
        ravelwick_->Call("Visible", {Variant(true)});
    } catch (const std::exception& e) {
        // An automation error keeps its own number and description; any other exception has only
        // its text and is given the number of an invalid procedure call.
        const auto* a = dynamic_cast<const AutomationError*>(&e);
        std::string text = a ? a->description() : e.what();
        // What the report writer knows of the failure follows, one error a line.
        if (ravelwick_) {
            try {
                // Asks until an empty text comes back, so two errors take three calls.
                for (std::string next; !(next = ravelwick_->Call("GetNextQueryError").ToString()).empty();)
                    text += "\r\n" + next;
            } catch (const std::exception&) {
                // A report writer that cannot list its errors leaves the description as it is.
            }
        }
        failure.emplace(a ? a->number() : automation::kInvalidProcedureCall, kLibraryName, text);
    }
    SetBusy(false);
    // After a failure the description may still exist. It is destroyed only now because the query
    // errors had to be asked for first.
    if (batch_ && ravelwick_) {
        try {
            CallWithBatch("DestroyBatchDescription");
        } catch (const std::exception&) {
            // The first failure is the one the caller hears of.
        }
    }
    batch_.reset();
    ravelwick_.reset();
    if (failure) throw *failure;
}

std::span<const automation::ServerClass> SharingClasses() {
    // Each call of the factory makes a separate RemoteResult, so clients do not share a loaded
    // description.
    static const automation::ServerClass classes[] = {
        {kRemoteResultClass, [] { return ObjectRef(std::make_shared<RemoteResult>()); }},
    };
    return classes;
}

} // namespace sharing
