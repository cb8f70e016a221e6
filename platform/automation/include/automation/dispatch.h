// Objects called late-bound by member name. A class declares its members once, in one table (name,
// kind, dispatch id, argument counts, by-reference arguments, handler); the late-bound call looks the
// name up without regard to case, checks the argument count and hands the arguments to the handler. The
// same table describes the class to anything that exports it elsewhere.
#pragma once

#include "automation/error.h"
#include "automation/variant.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace automation {

enum class CallKind : uint8_t {
    Method = 1,
    PropertyGet = 2,
    PropertyLet = 4,
    PropertySet = 8,
};

// What a member table says of one member (without its handler).
struct MemberInfo {
    std::string_view name;
    CallKind kind;
    int32_t dispid;
    uint8_t required;  // arguments that must be given (for lets and sets: including the value)
    uint8_t optional;  // further arguments that may be omitted
    uint32_t byRef;    // bit i set: argument i is passed by reference
};

// The arguments of one call, in the order of the member's declaration (for lets and sets the value is the
// last one). An omitted optional argument is Variant::Missing(); arguments after the last given one may be
// left out altogether.
class Args {
public:
    Args(std::vector<Variant>& values, uint32_t byRef) : values_(values), byRef_(byRef) {}

    size_t Count() const noexcept { return values_.size(); }
    // The argument, or Missing when it was omitted.
    const Variant& operator[](size_t i) const;
    // True when the argument was given (not omitted).
    bool Has(size_t i) const;
    // The caller's own value of a by-reference argument, to be changed in place (5 when the argument is
    // not declared by reference or was omitted).
    Variant& Ref(size_t i);

private:
    std::vector<Variant>& values_;
    uint32_t byRef_;
};

class Dispatch {
public:
    virtual ~Dispatch() = default;

    virtual std::string_view ClassName() const = 0;
    virtual std::vector<MemberInfo> Members() const = 0;

    // The late-bound call. A get may call a method and a method call may read a property, as clients do;
    // lets and sets find only lets and sets. An unknown member, or one without the kind asked for, raises
    // 438; too few arguments 449, too many 450. By-reference arguments are changed in args.
    virtual Variant Invoke(std::string_view name, CallKind kind, std::vector<Variant>& args) = 0;
    virtual Variant InvokeId(int32_t dispid, CallKind kind, std::vector<Variant>& args) = 0;

    // Conveniences over Invoke.
    Variant Get(std::string_view name, std::vector<Variant> args = {});
    void Let(std::string_view name, Variant value, std::vector<Variant> args = {});
    void Set(std::string_view name, ObjectRef value, std::vector<Variant> args = {});
    Variant Call(std::string_view name, std::vector<Variant> args = {});
};

// One member of a table: the description plus its handler.
template <class T>
struct Member {
    MemberInfo info;
    Variant (*handler)(T& self, Args& args);
};

namespace detail {
// Finds the member for a call; raises 438 when there is none and checks the argument count.
const MemberInfo& Resolve(std::span<const MemberInfo> members, std::string_view name, CallKind kind,
                          const std::vector<Variant>& args, size_t* index);
const MemberInfo& ResolveId(std::span<const MemberInfo> members, int32_t dispid, CallKind kind,
                            const std::vector<Variant>& args, size_t* index);
// Objects of this module that are still alive (the can-unload answer of a class library).
void CountObject(int delta);
} // namespace detail

long LiveObjects();

// Base of a class with a member table: T provides
//   static std::span<const Member<T>> MemberTable();
//   static constexpr std::string_view kClassName = "...";
template <class T>
class DispatchImpl : public Dispatch {
public:
    DispatchImpl() { detail::CountObject(1); }
    DispatchImpl(const DispatchImpl&) = delete;
    DispatchImpl& operator=(const DispatchImpl&) = delete;
    ~DispatchImpl() override { detail::CountObject(-1); }

    std::string_view ClassName() const override { return T::kClassName; }

    std::vector<MemberInfo> Members() const override { return Infos(); }

    Variant Invoke(std::string_view name, CallKind kind, std::vector<Variant>& args) override {
        size_t index = 0;
        const MemberInfo& m = detail::Resolve(Infos(), name, kind, args, &index);
        Args a(args, m.byRef);
        return T::MemberTable()[index].handler(static_cast<T&>(*this), a);
    }

    Variant InvokeId(int32_t dispid, CallKind kind, std::vector<Variant>& args) override {
        size_t index = 0;
        const MemberInfo& m = detail::ResolveId(Infos(), dispid, kind, args, &index);
        Args a(args, m.byRef);
        return T::MemberTable()[index].handler(static_cast<T&>(*this), a);
    }

private:
    static const std::vector<MemberInfo>& Infos() {
        static const std::vector<MemberInfo> infos = [] {
            std::vector<MemberInfo> v;
            for (const auto& m : T::MemberTable()) v.push_back(m.info);
            return v;
        }();
        return infos;
    }
};

} // namespace automation
