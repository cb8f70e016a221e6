// Message sets. Allocation failures turn into the failed status instead of escaping, because the
// gateway reports them to its caller as a status code.
#include "svclib/messageset.h"

#include <new>

namespace svclib {

void MessageSet::reset() {
    texts_.clear();
    status_ = kOk;
}

void MessageSet::insert(const std::string& text, bool atFront) {
    try {
        if (atFront) texts_.push_front(text);
        else texts_.push_back(text);
        status_ = kOk;
    } catch (const std::bad_alloc&) {
        status_ = kFailed;
    }
}

std::string MessageSet::front(bool remove) {
    if (texts_.empty()) {
        status_ = kEmpty;
        return {};
    }
    std::string text = remove ? std::move(texts_.front()) : texts_.front();
    if (remove) texts_.pop_front();
    status_ = kOk;
    return text;
}

std::unique_ptr<MessageSet> talMessageSetCreateNLS(const std::string& name) {
    try {
        return std::make_unique<MessageSet>(name);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace svclib
