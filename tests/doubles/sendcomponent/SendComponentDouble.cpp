// A stand-in for the outside send component: its member send receives a task's public Schedule object and
// reads what a sender would through that class (the task's ScheduleName and ScheduleId), writing both to
// the journal (journal.h).
// SENDCOMPONENT_DOUBLE_FAIL set to "send" makes the call fail.
#include "../journal/calls.h"
#include "automation/server.h"

namespace {

using namespace automation;

class Sender : public DispatchImpl<Sender> {
public:
    static constexpr std::string_view kClassName = "Sender";
    static std::span<const Member<Sender>> MemberTable() {
        static const Member<Sender> table[] = {
            {{"send", CallKind::Method, 1, 1, 0, 0b1},
             [](Sender&, Args& a) {
                 doubles::call("Sender", "send", a);
                 if (doubles::failing("SENDCOMPONENT_DOUBLE_FAIL", "send"))
                     RaiseError(kObjectErrorBase + 903, "Sender.send", "the mail server refused the message");
                 const ObjectRef schedule = a[0].ToObject();
                 doubles::journal("  ScheduleName = " + doubles::shown(schedule->Get("ScheduleName")) +
                                  ", ScheduleId = " + doubles::shown(schedule->Get("ScheduleId")));
                 return Variant();
             }},
        };
        return table;
    }
};

std::span<const ServerClass> Classes() {
    static const ServerClass classes[] = {
        {{"TestSend.Sender", "{6B1F2C30-7A41-4E0B-9D12-5A0000000003}", "Send component double"},
         [] { return ObjectRef(std::make_shared<Sender>()); }},
    };
    return classes;
}

} // namespace

AUTOMATION_INPROC_SERVER(Classes)
