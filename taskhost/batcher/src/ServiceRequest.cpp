// ServiceRequest: how launcher, the report writer and dropped files hand the scheduler a request. The
// request text goes to the task list's dispatcher, which opens the task editor on a new task; the two
// text fields are kept for clients that set them and read by nothing.
#include "Classes.h"

#include "ui/TaskList.h"

namespace taskhost::batcher {

namespace {

class ServiceRequest : public Class<ServiceRequest> {
public:
    static constexpr std::string_view kClassName = "ServiceRequest";
    static std::span<const Member<ServiceRequest>> MemberTable();

    // A client's request: the editor opens after the answer, the client does not wait on the user.
    ServiceRequest() { request_.Deferred = true; }

    Variant GoCommand(Args& a) {
        // The text is trimmed in the caller's own variable when it was passed by reference.
        std::string text = a[0].IsNull() || a[0].IsEmpty() ? std::string() : a[0].ToString();
        const bool trim = !text.empty();
        request_.GoCommand(text);
        if (trim && a.Has(0)) {
            try {
                a.Ref(0) = Variant(text);
            } catch (const automation::AutomationError&) {
                // Passed by value: nothing to trim in place.
            }
        }
        return {};
    }

    ui::ServiceRequest request_;
};

std::span<const Member<ServiceRequest>> ServiceRequest::MemberTable() {
    using K = CallKind;
    using S = ServiceRequest;
    static const auto table = batcher::MemberTable<S>({
        {"FileName", K::PropertyGet, 0, 0, 0, [](S& s, Args&) { return Variant(s.request_.FileName); }},
        {"FileName", K::PropertyLet, 1, 0, 0b1,
         [](S& s, Args& a) {
             s.request_.FileName = a[0].ToString();
             return Variant();
         }},
        {"Code", K::PropertyGet, 0, 0, 0, [](S& s, Args&) { return Variant(s.request_.Code); }},
        {"Code", K::PropertyLet, 1, 0, 0b1,
         [](S& s, Args& a) {
             s.request_.Code = a[0].ToString();
             return Variant();
         }},
        {"GoCommand", K::PropertyLet, 1, 0, 0b1, [](S& s, Args& a) { return s.GoCommand(a); }},
    });
    return table;
}

} // namespace

ObjectRef NewServiceRequest() {
    // Made inside the program or for a client the bus started it for: the database comes up for the
    // first request itself, so creation does nothing more.
    return std::make_shared<ServiceRequest>();
}

} // namespace taskhost::batcher
