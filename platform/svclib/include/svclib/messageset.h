// Message sets: ordered lists of explanation texts that the gateway fills after a failure and its
// caller drains one text at a time. Own texts go in front, driver texts at the end.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace svclib {

class MessageSet {
public:
    // Status after the last operation: kOk when it succeeded (for a pop: a text was taken),
    // kFailed when it could not be done, kEmpty after a pop that found no text.
    static constexpr int32_t kOk = 0;
    static constexpr int32_t kFailed = -1;
    static constexpr int32_t kEmpty = 1;

    explicit MessageSet(std::string name) : name_(std::move(name)) {}

    const std::string& name() const { return name_; }
    int32_t status() const { return status_; }
    std::size_t size() const { return texts_.size(); }

    void reset();
    void addLast(const std::string& text) { insert(text, false); }
    void push(const std::string& text) { insert(text, true); }
    // Removes and returns the front text; status() tells whether there was one.
    std::string pop() { return front(true); }
    // The front text without removing it; status() tells whether there was one.
    std::string peek() { return front(false); }

private:
    void insert(const std::string& text, bool atFront);
    std::string front(bool remove);

    std::string name_;
    std::deque<std::string> texts_;
    int32_t status_ = kOk;
};

// Creates a set by name; nothing on failure (as the gateway expects of the services layer).
std::unique_ptr<MessageSet> talMessageSetCreateNLS(const std::string& name);

}  // namespace svclib
