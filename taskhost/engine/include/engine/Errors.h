// The error a schedule raises when it refuses something: the object-error base plus a message number,
// the message text as description and the raiser's source. Its own file because every member uses it.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

namespace taskhost::engine {

constexpr int32_t kObjectErrorBase = static_cast<int32_t>(0x80040000u);
constexpr int32_t kScheduleClassId = 2600;

class MessageError : public std::runtime_error {
public:
    MessageError(int32_t number, std::string source, std::string description)
        : std::runtime_error(description), number_(number), source_(std::move(source)),
          description_(std::move(description)) {}
    int32_t number() const { return number_; }
    // The message number when the error is a message error, else 0.
    int32_t messageNumber() const {
        const int64_t n = static_cast<int64_t>(number_) - kObjectErrorBase;
        return n > 0 && n < 0x10000 ? static_cast<int32_t>(n) : 0;
    }
    const std::string& source() const { return source_; }
    const std::string& description() const { return description_; }

private:
    int32_t number_;
    std::string source_;
    std::string description_;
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
