// Services layer of the database gateway: process start and stop of the services, and the
// assertion report. Kept apart from the message sets and the cipher because the gateway calls it
// once per process, while the others are used on every call.
#pragma once

#include <cstdint>
#include <string>

namespace svclib {

// What the gateway hands over when it starts the services (application name and folder, and the
// free-form argument its caller passes through).
struct ServicesStart {
    std::string appName;
    std::string appPath;
    std::string servicesArg;
};

// Starts the services for this process; a negative result is a failure. Starts are counted; the
// first one names the application in assertion reports.
int32_t servicesProcessInitialize(const ServicesStart& start);
// Undoes one start; returns 0, or a negative value when there was nothing to stop.
int32_t servicesProcessTerminate(int32_t flags);
// Number of unmatched starts (for diagnostics and tests).
int32_t servicesStartCount();

// The assertion report: a conversion met a case it cannot handle. Reported on standard error with
// the source position, counted, and otherwise harmless.
void talAssert(const char* expression, const char* file, int line);
// How many assertion reports this process has made.
int64_t talAssertCount();

}  // namespace svclib
