// What the classes of the automation library share: their member tables numbered the library's way
// (properties from the last one in interface order upwards, methods after them), and the errors every
// class raises the same way.
#pragma once
#include <automation/dispatch.h>
#include <automation/error.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace taskhost::batcher {

using automation::Args;
using automation::CallKind;
using automation::Member;
using automation::ObjectRef;
using automation::Variant;

// One member as a class lists it, in interface order; the dispatch identifier is given by MemberTable.
template <class T>
struct Entry {
    std::string_view name;
    CallKind kind;
    uint8_t required = 0;
    uint8_t optional = 0;
    uint32_t byRef = 0;
    Variant (*handler)(T&, Args&) = nullptr;
};

constexpr int32_t kPropertyIdBase = 0x68030000;
constexpr int32_t kMethodIdBase = 0x60030000;

// Numbers the entries: each property name (get, let and set of one name share a number) counts from the
// last property (0) upwards; the methods continue after the properties, in their order.
template <class T>
std::vector<Member<T>> MemberTable(std::initializer_list<Entry<T>> entries) {
    std::vector<std::string_view> properties;
    for (const auto& e : entries)
        if (e.kind != CallKind::Method && (properties.empty() || properties.back() != e.name)) properties.push_back(e.name);
    std::vector<Member<T>> table;
    int32_t method = static_cast<int32_t>(properties.size());
    for (const auto& e : entries) {
        int32_t id = 0;
        if (e.kind == CallKind::Method) {
            id = kMethodIdBase + method++;
        } else {
            for (size_t i = 0; i < properties.size(); ++i)
                if (properties[i] == e.name) id = kPropertyIdBase + static_cast<int32_t>(properties.size() - 1 - i);
        }
        table.push_back({{e.name, e.kind, 0, e.required, e.optional, e.byRef}, e.handler});
        table.back().info.dispid = id;
    }
    return table;
}

// The source every error of the library names.
inline const std::string kLibrary = "TalvexBatcher";

// A value a member refuses (one that does not convert to what the member takes, or lies outside what it
// takes) is told by the member's name (asked of `member` only then) and the value given, before what the
// refusal says of what the member takes. Raises that; any other error goes on unchanged.
[[noreturn]] void RaiseRefusedValue(const automation::AutomationError& refusal, CallKind kind,
                                    const std::function<std::string_view()>& member, const std::vector<Variant>& args);

// A whole number a member takes, from `low` to `high`; any other value (however large, a fraction that
// does not round into the range) raises message 5001 saying what it takes (`takes`, when the numbers
// stand for something, else the range).
int16_t Ranged(const Variant& value, int low, int high, const std::string& takes = {});

// Counts a client's call for as long as it is answered (modMain::AnsweringClient).
struct AnsweringClient {
    AnsweringClient();
    ~AnsweringClient();
    AnsweringClient(const AnsweringClient&) = delete;
    AnsweringClient& operator=(const AnsweringClient&) = delete;
};

// Base of the library's classes: their late-bound calls pass every refused value through
// RaiseRefusedValue, so that every member's conversions and range checks name the member and the value.
template <class T>
class Class : public automation::DispatchImpl<T> {
    using Base = automation::DispatchImpl<T>;

public:
    Variant Invoke(std::string_view name, CallKind kind, std::vector<Variant>& args) override {
        return Named(kind, args, [&] { return Base::Invoke(name, kind, args); },
                     [&](size_t* i) { return automation::detail::Resolve(this->Members(), name, kind, args, i).name; });
    }
    Variant InvokeId(int32_t dispid, CallKind kind, std::vector<Variant>& args) override {
        return Named(kind, args, [&] { return Base::InvokeId(dispid, kind, args); },
                     [&](size_t* i) { return automation::detail::ResolveId(this->Members(), dispid, kind, args, i).name; });
    }

private:
    template <class Call, class Find>
    static Variant Named(CallKind kind, std::vector<Variant>& args, Call call, Find find) {
        const AnsweringClient answering;
        try {
            return call();
        } catch (const automation::AutomationError& e) {
            RaiseRefusedValue(e, kind, [&] {
                size_t index = 0;
                return find(&index);
            }, args);
        }
    }
};

// The object-error base + 1: what a collection raises for an argument that selects nothing, and a job
// view for what it cannot do; the text says what was refused.
[[noreturn]] void RaiseRefused(const std::string& why);

} // namespace taskhost::batcher
