// The automation error: what a late-bound call, a conversion or an object creation raises. It carries
// the three things an automation client reads of a failure (number, source, description); run-time
// errors use the small numbers, errors an object raises itself use the object-error base plus its own id.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace automation {

// Base of the numbers objects give their own errors (0x80040000 as a signed 32-bit number).
constexpr int32_t kObjectErrorBase = static_cast<int32_t>(0x80040000u);

// Run-time error numbers the suite raises and tests for.
enum ErrorNumber : int32_t {
    kInvalidProcedureCall = 5,
    kOverflow = 6,
    kSubscriptOutOfRange = 9,
    kTypeMismatch = 13,
    kFileNotFound = 53,
    kObjectNotSet = 91,
    kInvalidUseOfNull = 94,
    kObjectRequired = 424,
    kCannotCreateObject = 429,
    kMemberNotSupported = 438,
    kArgumentNotOptional = 449,
    kWrongArgumentCount = 450,
    kDuplicateKey = 457,
};

class AutomationError : public std::runtime_error {
public:
    AutomationError(int32_t number, std::string source, std::string description);

    int32_t number() const noexcept { return number_; }
    const std::string& source() const noexcept { return source_; }
    const std::string& description() const noexcept { return description_; }

private:
    int32_t number_;
    std::string source_;
    std::string description_;
};

// The standard text of a run-time error number ("Type mismatch" for 13 ...); empty when unknown.
std::string StandardErrorText(int32_t number);

// Raises a run-time error with its standard text.
[[noreturn]] void RaiseError(int32_t number, const std::string& source = {});
// Raises an error with an explicit text.
[[noreturn]] void RaiseError(int32_t number, const std::string& source, const std::string& description);

} // namespace automation
