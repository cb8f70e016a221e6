// Member lookup and argument checks of the late-bound call.
#include "automation/dispatch.h"

#include "text.h"

#include <atomic>
#include <string>

namespace automation {

namespace {

// Matches a late-bound call, by name or by numeric identifier, to an entry of a member table and
// checks its argument count before handing the entry back. Get, Let, Set and Call only pick the
// call kind and arrange the arguments for Invoke; Resolve and ResolveId give Find different match
// tests. An entry of the exact kind wins, otherwise a method and a property read may stand in for
// each other, while writes must match exactly. Failures leave as raised errors, so callers get no
// null entry. The count of live objects is separate, process-wide state.
bool KindFits(CallKind wanted, CallKind declared) {
    if (wanted == declared) return true;
    auto readKind = [](CallKind k) { return k == CallKind::Method || k == CallKind::PropertyGet; };
    return readKind(wanted) && readKind(declared);
}

void CheckArgs(const MemberInfo& m, const std::vector<Variant>& args) {
    // The text says what the member takes, so that a caller who counted wrong sees how.
    const auto raise = [&](int32_t number) {
        const size_t most = size_t{m.required} + m.optional;
        RaiseError(number, {},
                   StandardErrorText(number) + ": " + std::string(m.name) + " takes " +
                       (m.optional ? std::to_string(m.required) + " to " + std::to_string(most)
                                   : std::to_string(m.required)) +
                       (most == 1 ? " argument" : " arguments") + ", given " + std::to_string(args.size()));
    };
    // With one required and two optional arguments, one to three are accepted: four raise the
    // wrong-count error, none raises the not-optional one.
    if (args.size() > size_t{m.required} + m.optional) raise(kWrongArgumentCount);
    if (args.size() < m.required) raise(kArgumentNotOptional);
    // The size test above keeps args[i] in range here. A Missing placeholder counts towards the
    // size, so required positions are also looked at one by one; optional ones may stay Missing.
    for (size_t i = 0; i < m.required; ++i)
        if (args[i].IsMissing()) raise(kArgumentNotOptional);
}

const char* KindText(CallKind kind) {
    switch (kind) {
    case CallKind::Method: return "called as a method (kind 1)";
    case CallKind::PropertyGet: return "read (kind 2)";
    case CallKind::PropertyLet: return "written (kind 4)";
    case CallKind::PropertySet: return "set to an object (kind 8)";
    }
    return "used with this kind of call (kinds are 1 method, 2 read, 4 write, 8 set)";
}

// 438, naming what was asked for: a client (a shell tool above all) learns which name or kind was wrong.
[[noreturn]] void NotSupported(const std::string& what, bool nameKnown, CallKind kind) {
    RaiseError(kMemberNotSupported, {},
               StandardErrorText(kMemberNotSupported) + ": " + what +
                   (nameKnown ? std::string(" cannot be ") + KindText(kind) : std::string(" is no member of this object")));
}

template <class Match>
const MemberInfo& Find(std::span<const MemberInfo> members, CallKind kind, const std::vector<Variant>& args,
                       size_t* index, const std::string& what, Match match) {
    // An exact kind wins over a get answered by a method (or the other way round).
    const MemberInfo* fallback = nullptr;
    size_t fallbackIndex = 0;
    bool nameKnown = false;
    for (size_t i = 0; i < members.size(); ++i) {
        if (!match(members[i])) continue;
        nameKnown = true;
        // The first entry of the exact kind settles the search: if its arguments do not fit,
        // CheckArgs raises and no later entry is tried. The index is written only after that
        // check.
        if (members[i].kind == kind) {
            CheckArgs(members[i], args);
            *index = i;
            return members[i];
        }
        if (!fallback && KindFits(kind, members[i].kind)) fallback = &members[i], fallbackIndex = i;
    }
    if (!fallback) NotSupported(what, nameKnown, kind);
    CheckArgs(*fallback, args);
    *index = fallbackIndex;
    return *fallback;
}

// Atomic, so that objects may be counted from several threads without a lock.
std::atomic<long> liveObjects{0};

} // namespace

const Variant& Args::operator[](size_t i) const {
    // A static value, so the reference returned for an index past the end stays valid after the
    // call.
    static const Variant missing = Variant::Missing();
    return i < values_.size() ? values_[i] : missing;
}

bool Args::Has(size_t i) const { return i < values_.size() && !values_[i].IsMissing(); }

Variant& Args::Ref(size_t i) {
    // The bound of 32 comes first because shifting a 32-bit value that far is undefined. A mask of
    // 5 lets arguments 0 and 2 through.
    if (i >= 32 || !(byRef_ & (1u << i)) || i >= values_.size()) RaiseError(kInvalidProcedureCall);
    return values_[i];
}

Variant Dispatch::Get(std::string_view name, std::vector<Variant> args) {
    return Invoke(name, CallKind::PropertyGet, args);
}

void Dispatch::Let(std::string_view name, Variant value, std::vector<Variant> args) {
    // The new value goes last, after any index arguments, and counts as an argument: a property
    // with one index arrives with two.
    args.push_back(std::move(value));
    Invoke(name, CallKind::PropertyLet, args);
}

void Dispatch::Set(std::string_view name, ObjectRef value, std::vector<Variant> args) {
    args.emplace_back(std::move(value));
    Invoke(name, CallKind::PropertySet, args);
}

Variant Dispatch::Call(std::string_view name, std::vector<Variant> args) {
    return Invoke(name, CallKind::Method, args);
}

namespace detail {

const MemberInfo& Resolve(std::span<const MemberInfo> members, std::string_view name, CallKind kind,
                          const std::vector<Variant>& args, size_t* index) {
    return Find(members, kind, args, index, std::string(name),
                [&](const MemberInfo& m) { return text::SameNoCase(m.name, name); });
}

const MemberInfo& ResolveId(std::span<const MemberInfo> members, int32_t dispid, CallKind kind,
                            const std::vector<Variant>& args, size_t* index) {
    return Find(members, kind, args, index, "the dispatch identifier " + std::to_string(dispid),
                [&](const MemberInfo& m) { return m.dispid == dispid; });
}

void CountObject(int delta) { liveObjects += delta; }

} // namespace detail

long LiveObjects() { return liveObjects.load(); }

} // namespace automation
