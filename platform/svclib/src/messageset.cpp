// Message sets. Allocation failures turn into the failed status instead of escaping, because the
// gateway reports them to its caller as a status code.
#include "svclib/messageset.h"

#include <new>

namespace svclib {

void MessageSet::reset() {
    texts_.clear();
    status_ = kOk;
}

void MessageSet::addLast(const std::string& text) {
    try {
        texts_.push_back(text);
        status_ = kOk;
    } catch (const std::bad_alloc&) {
        status_ = kFailed;
    }
}

void MessageSet::push(const std::string& text) {
    try {
        texts_.push_front(text);
        status_ = kOk;
    } catch (const std::bad_alloc&) {
        status_ = kFailed;
    }
}

std::string MessageSet::pop() {
    if (texts_.empty()) {
        status_ = kEmpty;
        return {};
    }
    std::string text = std::move(texts_.front());
    texts_.pop_front();
    status_ = kOk;
    return text;
}

std::string MessageSet::peek() {
    if (texts_.empty()) {
        status_ = kEmpty;
        return {};
    }
    status_ = kOk;
    return texts_.front();
}

std::unique_ptr<MessageSet> talMessageSetCreateNLS(const std::string& name) {
    try {
        return std::make_unique<MessageSet>(name);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace svclib
