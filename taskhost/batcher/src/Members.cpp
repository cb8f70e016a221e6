// What every class of the library does the same way with a value it refuses: the refusal names the
// member and the value given, then says what the member takes.
#include "Members.h"

#include "foundation/Global.h"
#include "foundation/modMain.h"

namespace taskhost::batcher {

namespace {

// The numbers of refusals that are about the value given (it does not convert, or it lies outside what
// the member takes), as opposed to refusals about the state of the object (a stored task not opened for
// editing, a value that does not apply to this kind of task).
bool AboutTheValue(int32_t number) {
    switch (number) {
    case automation::kOverflow:
    case automation::kTypeMismatch:
    case automation::kInvalidUseOfNull: return true;
    default: break;
    }
    switch (number - automation::kObjectErrorBase) {
    case 2640:  // no file name
    case 2642:  // a weekly task without weekdays
    case 2643:  // an end date not after the start
    case 2646:  // out of range or not valid
    case 5001: return true;  // out of range
    default: return false;
    }
}

// The value as a refusal shows it: a text as errors quote it; a date as a date.
std::string Shown(const Variant& v) {
    using automation::VarType;
    switch (v.type()) {
    case VarType::Empty: return "Empty";
    case VarType::Null: return "Null";
    case VarType::Object: return "an object";
    case VarType::Array: return "an array";
    case VarType::ByteArray: return "an array of bytes";
    case VarType::Error: return "an error value";
    case VarType::String: return automation::QuotedText(v.ToString());
    default: return v.ToString();
    }
}

} // namespace

AnsweringClient::AnsweringClient() { ++modMain::AnsweringClient; }
AnsweringClient::~AnsweringClient() { --modMain::AnsweringClient; }

void RaiseRefusedValue(const automation::AutomationError& refusal, CallKind kind,
                       const std::function<std::string_view()>& member, const std::vector<Variant>& args) {
    const bool writes = kind == CallKind::PropertyLet || kind == CallKind::PropertySet;
    if (!writes || args.empty() || !AboutTheValue(refusal.number())) throw;
    throw automation::AutomationError(refusal.number(), refusal.source(),
                                      std::string(member()) + " = " + Shown(args.back()) + ": " + refusal.description());
}

int16_t Ranged(const Variant& value, int low, int high, const std::string& takes) {
    // The range is checked before the value is made a 16-bit number, so that a value of any size is told
    // by what the member takes, not by what a 16-bit number holds.
    const double rounded = automation::RoundHalfEven(value.ToDouble());
    if (!(rounded >= low && rounded <= high))
        Global::RaiseMessage(5001, Variant("It takes " +
                                           (takes.empty() ? "a whole number from " + std::to_string(low) + " to " +
                                                                std::to_string(high)
                                                          : takes) +
                                           "."));
    return static_cast<int16_t>(rounded);
}

} // namespace taskhost::batcher
