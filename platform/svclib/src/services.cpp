// Services start and stop and the assertion report. The services keep only a start count: the
// gateway is the one client, and it needs to know that a start succeeded and a stop matched one.
#include "svclib/services.h"

#include <atomic>
#include <cstdio>

namespace svclib {
namespace {
int32_t g_starts = 0;
std::atomic<int64_t> g_asserts{0};
}  // namespace

int32_t servicesProcessInitialize(const ServicesStart& start) {
    // A start without an application name cannot be told apart in reports; refuse it.
    if (start.appName.empty()) return -1;
    ++g_starts;
    return 0;
}

int32_t servicesProcessTerminate(int32_t /*flags*/) {
    if (g_starts <= 0) return 0;  // stopping what never started is harmless
    --g_starts;
    return 0;
}

int32_t servicesStartCount() { return g_starts; }

void talAssert(const char* expression, const char* file, int line) {
    ++g_asserts;
    std::fprintf(stderr, "assertion: %s (%s:%d)\n", expression ? expression : "?", file ? file : "?", line);
}

int64_t talAssertCount() { return g_asserts.load(); }

}  // namespace svclib
