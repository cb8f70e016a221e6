// Process-wide settings of outgoing calls to objects of another process. A program sets them once at
// start; every later call to a served object follows them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace automation {

// A call given up by the caller while it waited for the server's answer.
constexpr int32_t kCallCancelled = static_cast<int32_t>(0x80010002u);

struct OutgoingCalls {
    // How long a call waits for its answer before the caller is asked whether to go on waiting.
    std::chrono::milliseconds requestPendingTimeout{30000};
    // How long a server that refuses calls is tried again. Servers on the bus queue every call they
    // receive and never refuse one, so a call always ends up in the pending wait above.
    std::chrono::milliseconds serverBusyTimeout{30000};
    // A server that stays busy raises an error instead of showing the busy question.
    bool busyRaisesError = false;
    // Title of the question asked while a call is pending (and of the busy question).
    std::string dialogTitle;
    // The question: given the title and the server's name, true to wait another time-out, false to give
    // the call up (it then fails with kCallCancelled; the server still finishes it). Without a question
    // a call waits for its answer however long it takes.
    std::function<bool(const std::string& title, const std::string& server)> stillPending;
};

void SetOutgoingCalls(OutgoingCalls settings);
OutgoingCalls GetOutgoingCalls();

} // namespace automation
