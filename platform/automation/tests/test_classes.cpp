// A small class library for the creation tests: one class that echoes what it is given and one whose
// creation fails with its own error, both registered and created the way real class libraries are.
#include "automation/server.h"

namespace {

using namespace automation;

class Echo : public DispatchImpl<Echo> {
public:
    static constexpr std::string_view kClassName = "Echo";
    static std::span<const Member<Echo>> MemberTable() {
        static const Member<Echo> table[] = {
            {{"Echo", CallKind::Method, 1, 1, 0, 0}, [](Echo&, Args& a) { return a[0]; }},
            {{"Library", CallKind::PropertyGet, 2, 0, 0, 0},
             [](Echo&, Args&) { return Variant(ModuleFolder(reinterpret_cast<const void*>(&MemberTable))); }},
        };
        return table;
    }
};

std::span<const ServerClass> Classes() {
    static const ServerClass classes[] = {
        {{"SuiteTest.Echo", "{0D3E3A10-5C2B-4D0B-9E55-000000000001}", "Echo test class"},
         [] { return ObjectRef(std::make_shared<Echo>()); }},
        {{"SuiteTest.Failing", "{0D3E3A10-5C2B-4D0B-9E55-000000000002}", "Failing test class"},
         []() -> ObjectRef { throw AutomationError(kObjectErrorBase + 7, "Failing", "cannot start"); }},
    };
    return classes;
}

} // namespace

AUTOMATION_INPROC_SERVER(Classes)
