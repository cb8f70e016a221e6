// A program serving a test class over the session bus, started by the bus when a client creates the
// class; it ends when clients have released everything, or after a while without clients.
#include "automation/bus.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

using namespace automation;

class Counter : public DispatchImpl<Counter> {
public:
    static constexpr std::string_view kClassName = "Counter";
    static std::span<const Member<Counter>> MemberTable() {
        static const Member<Counter> table[] = {
            {{"Value", CallKind::PropertyGet, 1, 0, 0, 0}, [](Counter& c, Args&) { return Variant(c.value); }},
            {{"Value", CallKind::PropertyLet, 1, 1, 0, 0},
             [](Counter& c, Args& a) {
                 c.value = a[0].ToInt32();
                 return Variant();
             }},
            // Add(Amount, ByRef Total): adds to the counter and to the caller's total.
            {{"Add", CallKind::Method, 2, 2, 0, 0b10},
             [](Counter& c, Args& a) {
                 c.value += a[0].ToInt32();
                 a.Ref(1) = Variant(a[1].ToInt32() + a[0].ToInt32());
                 return Variant(c.value);
             }},
            {{"Child", CallKind::PropertyGet, 3, 0, 0, 0},
             [](Counter& c, Args&) {
                 if (!c.child) c.child = std::make_shared<Counter>();
                 return Variant(ObjectRef(c.child));
             }},
            {{"IsChild", CallKind::Method, 4, 1, 0, 0},
             [](Counter& c, Args& a) { return Variant(c.child && a[0].ToObject() == c.child); }},
            {{"Echo", CallKind::Method, 5, 1, 0, 0}, [](Counter&, Args& a) { return a[0]; }},
            {{"Fail", CallKind::Method, 6, 0, 0, 0},
             [](Counter&, Args&) -> Variant { throw AutomationError(kObjectErrorBase + 9, "Counter", "failed on purpose"); }},
            {{"Process", CallKind::PropertyGet, 7, 0, 0, 0}, [](Counter&, Args&) { return Variant(int32_t(::getpid())); }},
            // Pause(Milliseconds): answers late, as a server does that works long on a call.
            {{"Pause", CallKind::Method, 8, 1, 0, 0},
             [](Counter& c, Args& a) {
                 ::usleep(static_cast<useconds_t>(a[0].ToInt32()) * 1000);
                 return Variant(c.value);
             }},
        };
        return table;
    }
    int32_t value = 0;
    std::shared_ptr<Counter> child;
};

std::span<const ServerClass> Classes() {
    static const ServerClass classes[] = {
        {{"SuiteTest.Remote", "{0D3E3A10-5C2B-4D0B-9E55-000000000010}", "Remote test class"},
         [] { return ObjectRef(std::make_shared<Counter>()); }},
    };
    return classes;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bus::ClassServer server("org.talvex.SuiteTest", Classes());
    try {
        server.Start();
    } catch (const AutomationError& e) {
        std::fprintf(stderr, "test server: %s\n", e.description().c_str());
        return 1;
    }
    server.OnLastRelease([] { QCoreApplication::quit(); });
    // Without clients for a while the server is not wanted any more.
    int idle = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        idle = server.HeldObjects() ? 0 : idle + 1;
        if (idle >= 10) QCoreApplication::quit();
    });
    timer.start(1000);
    return app.exec();
}
