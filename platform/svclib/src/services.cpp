// Services start and stop and the assertion report. The services keep a start count and the name
// of the application: the gateway is the one client, and needs to know that a start succeeded.
#include "svclib/services.h"

#include <atomic>
#include <climits>
#include <cstdio>

namespace svclib {
namespace {
int32_t g_starts = 0;
std::string g_appName;  // named in assertion reports
std::atomic<int64_t> g_asserts{0};
}  // namespace

int32_t servicesProcessInitialize(const ServicesStart& start) {
    if (g_starts == INT32_MAX) return -1;
    if (g_starts == 0) g_appName = start.appName.empty() ? "dbgate" : start.appName;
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
    std::fprintf(stderr, "%s: assertion: %s (%s:%d)\n", g_appName.empty() ? "dbgate" : g_appName.c_str(),
                 expression ? expression : "?", file ? file : "?", line);
}

int64_t talAssertCount() { return g_asserts.load(); }

}  // namespace svclib
