// The error a schedule raises when it refuses something: the object-error base plus a message number,
// the message text as description and the raiser's source. It is an automation error, so it reaches an
// automation client unchanged. Its own file because every member uses it.
#pragma once
#include <automation/error.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace taskhost::engine {

constexpr int32_t kObjectErrorBase = static_cast<int32_t>(0x80040000u);
constexpr int32_t kScheduleClassId = 2600;

class MessageError : public automation::AutomationError {
public:
    MessageError(int32_t number, std::string source, std::string description)
        : automation::AutomationError(number, std::move(source), std::move(description)) {}
    // The message number when the error is a message error, else 0.
    int32_t messageNumber() const {
        const int64_t n = static_cast<int64_t>(number()) - kObjectErrorBase;
        return n > 0 && n < 0x10000 ? static_cast<int32_t>(n) : 0;
    }
};

// A local-database or collection failure that ends the program in the scheduler (the fatal handler of
// the services decides how); the engine throws it after handing the text to that handler.
class FatalError : public std::runtime_error {
public:
    FatalError(std::string source, const std::string& text) : std::runtime_error(text), source_(std::move(source)) {}
    const std::string& source() const { return source_; }

private:
    std::string source_;
};

} // namespace taskhost::engine
