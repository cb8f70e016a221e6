// Member lookup and argument checks of the late-bound call.
#include "automation/dispatch.h"

#include "text.h"

#include <atomic>

namespace automation {

namespace {

bool KindFits(CallKind wanted, CallKind declared) {
    if (wanted == declared) return true;
    auto readKind = [](CallKind k) { return k == CallKind::Method || k == CallKind::PropertyGet; };
    return readKind(wanted) && readKind(declared);
}

void CheckArgs(const MemberInfo& m, const std::vector<Variant>& args) {
    if (args.size() > size_t{m.required} + m.optional) RaiseError(kWrongArgumentCount);
    if (args.size() < m.required) RaiseError(kArgumentNotOptional);
    for (size_t i = 0; i < m.required; ++i)
        if (args[i].IsMissing()) RaiseError(kArgumentNotOptional);
}

template <class Match>
const MemberInfo& Find(std::span<const MemberInfo> members, CallKind kind, const std::vector<Variant>& args,
                       size_t* index, Match match) {
    // An exact kind wins over a get answered by a method (or the other way round).
    const MemberInfo* fallback = nullptr;
    size_t fallbackIndex = 0;
    for (size_t i = 0; i < members.size(); ++i) {
        if (!match(members[i])) continue;
        if (members[i].kind == kind) {
            CheckArgs(members[i], args);
            *index = i;
            return members[i];
        }
        if (!fallback && KindFits(kind, members[i].kind)) fallback = &members[i], fallbackIndex = i;
    }
    if (!fallback) RaiseError(kMemberNotSupported);
    CheckArgs(*fallback, args);
    *index = fallbackIndex;
    return *fallback;
}

std::atomic<long> liveObjects{0};

} // namespace

const Variant& Args::operator[](size_t i) const {
    static const Variant missing = Variant::Missing();
    return i < values_.size() ? values_[i] : missing;
}

bool Args::Has(size_t i) const { return i < values_.size() && !values_[i].IsMissing(); }

Variant& Args::Ref(size_t i) {
    if (i >= 32 || !(byRef_ & (1u << i)) || i >= values_.size()) RaiseError(kInvalidProcedureCall);
    return values_[i];
}

Variant Dispatch::Get(std::string_view name, std::vector<Variant> args) {
    return Invoke(name, CallKind::PropertyGet, args);
}

void Dispatch::Let(std::string_view name, Variant value, std::vector<Variant> args) {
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
    return Find(members, kind, args, index, [&](const MemberInfo& m) { return text::SameNoCase(m.name, name); });
}

const MemberInfo& ResolveId(std::span<const MemberInfo> members, int32_t dispid, CallKind kind,
                            const std::vector<Variant>& args, size_t* index) {
    return Find(members, kind, args, index, [&](const MemberInfo& m) { return m.dispid == dispid; });
}

void CountObject(int delta) { liveObjects += delta; }

} // namespace detail

long LiveObjects() { return liveObjects.load(); }

} // namespace automation
