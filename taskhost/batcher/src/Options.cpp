// Options: the user options as a client reads and changes them. Every member goes to the process-wide
// options object, so a change is seen at once by every other Options object and by the scheduler; it
// reaches the local database with Save.
#include "Classes.h"

#include "foundation/Options.h"

namespace taskhost::batcher {

namespace {

// Holds no fields: the handlers below ignore the object they are given and work on the shared
// options instead, so releasing an Options object discards no setting. Deriving from Class is what
// turns a refused write into an error that starts with the member's name and the value given.
class Options : public Class<Options> {
public:
    static constexpr std::string_view kClassName = "Options";
    static std::span<const Member<Options>> MemberTable();
};

// Asked for anew by each handler, so no reference to the shared object is kept in an Options
// object.
clsOptions& O() { return clsOptions::Instance(); }

using Getter16 = int16_t (clsOptions::*)() const;
using Setter16 = void (clsOptions::*)(int16_t);

// A written value arrives by reference and goes to the options object unchanged; the options object's
// own checks refuse it (and keep the old value).
template <Setter16 set>
Variant Write16(Options&, Args& a) {
    (O().*set)(a[0].ToInt16());
    // Reached only when both the conversion and the setter went through. A value that does not
    // convert throws before the setter is called, so the option is left alone.
    return {};
}
// The getter is a template argument, not a captured value, because Entry stores a plain function
// pointer and a capturing lambda would not convert to one.
template <Getter16 get>
Variant Read16(Options&, Args&) {
    return Variant((O().*get)());
}
// For options kept as a number but shown as a Boolean: 0 reads as False, while 1 and -1 both read
// as True. Writing has no such counterpart and goes through Write16 as a number.
template <Getter16 get>
Variant ReadFlag(Options&, Args&) {
    return Variant((O().*get)() != 0);
}

} // namespace

// List order decides the dispatch identifiers. The 17 property names count down from 0x68030010
// (ApplicationTray) to 0x68030000 (WarnPriorToExit), and Save gets 0x60030011. Adding a property
// therefore shifts the identifiers of those listed before it, and of Save. Keep the get and let of
// one name adjacent: MemberTable compares a name only with the previous property, so a separated
// pair would be counted twice.
std::span<const Member<Options>> Options::MemberTable() {
    using K = CallKind;
    using C = clsOptions;
    static const auto table = batcher::MemberTable<Options>({
        {"ApplicationTray", K::PropertyGet, 0, 0, 0, ReadFlag<&C::ApplicationTray>},
        {"ApplicationTray", K::PropertyLet, 1, 0, 0b1, Write16<&C::SetApplicationTray>},
        {"ExecuteAt", K::PropertyGet, 0, 0, 0, Read16<&C::ExecuteAt>},
        {"ExecuteAt", K::PropertyLet, 1, 0, 0b1, Write16<&C::SetExecuteAt>},
        {"ExecuteOn", K::PropertyGet, 0, 0, 0, Read16<&C::ExecuteOn>},
        {"ExecuteOn", K::PropertyLet, 1, 0, 0b1, Write16<&C::SetExecuteOn>},
        {"IgnoredSince", K::PropertyGet, 0, 0, 0, [](Options&, Args&) { return Variant::Date(O().IgnoredSince()); }},
        {"IgnoreServerTasks", K::PropertyGet, 0, 0, 0, ReadFlag<&C::IgnoreServerTasks>},
        {"IgnoreServerTasks", K::PropertyLet, 1, 0, 0b1, Write16<&C::SetIgnoreServerTasks>},
        {"NotifyWithIcon", K::PropertyGet, 0, 0, 0, ReadFlag<&C::NotifyWithIcon>},
        {"NotifyWithIcon", K::PropertyLet, 1, 0, 0b1, Write16<&C::SetNotifyWithIcon>},
        {"NotifyWithSound", K::PropertyGet, 0, 0, 0, ReadFlag<&C::NotifyWithSound>},
        {"NotifyWithSound", K::PropertyLet, 1, 0, 0b1, Write16<&C::SetNotifyWithSound>},
        {"PollingFrequency", K::PropertyGet, 0, 0, 0, Read16<&C::PollingFrequency>},
        {"PollingFrequency", K::PropertyLet, 1, 0, 0b1, Write16<&C::SetPollingFrequency>},
        {"PurgeCompleted", K::PropertyGet, 0, 0, 0, ReadFlag<&C::PurgeCompleted>},
        {"PurgeCompleted", K::PropertyLet, 1, 0, 0b1, Write16<&C::SetPurgeCompleted>},
        {"PurgeCompletedAfter", K::PropertyGet, 0, 0, 0, Read16<&C::PurgeCompletedAfter>},
        {"PurgeCompletedAfter", K::PropertyLet, 1, 0, 0b1, Write16<&C::SetPurgeCompletedAfter>},
        {"RunAtHour", K::PropertyGet, 0, 0, 0, Read16<&C::RunAtHour>},
        {"RunAtHour", K::PropertyLet, 1, 0, 0b1, Write16<&C::SetRunAtHour>},
        {"RunAtMin", K::PropertyGet, 0, 0, 0, Read16<&C::RunAtMin>},
        {"RunAtMin", K::PropertyLet, 1, 0, 0b1, Write16<&C::SetRunAtMin>},
        {"Save", K::Method, 0, 0, 0,
         [](Options&, Args&) {
             // An error raised here reaches the client unchanged, since RaiseRefusedValue rewrites
             // only those of property writes.
             O().Save();
             return Variant();
         }},
        {"StartWithin", K::PropertyGet, 0, 0, 0, Read16<&C::StartWithin>},
        {"StartWithin", K::PropertyLet, 1, 0, 0b1, Write16<&C::SetStartWithin>},
        {"UserDescription", K::PropertyGet, 0, 0, 0, [](Options&, Args&) { return Variant(O().UserDescription()); }},
        {"UserDescription", K::PropertyLet, 1, 0, 0b1,
         [](Options&, Args& a) {
             // Write16 cannot serve the text options, as it converts to a 16-bit number first.
             O().SetUserDescription(a[0].ToString());
             return Variant();
         }},
        {"UserEmail", K::PropertyGet, 0, 0, 0, [](Options&, Args&) { return Variant(O().UserEmail()); }},
        {"UserEmail", K::PropertyLet, 1, 0, 0b1,
         [](Options&, Args& a) {
             O().SetUserEmail(a[0].ToString());
             return Variant();
         }},
        {"WarnPriorToDelete", K::PropertyGet, 0, 0, 0, ReadFlag<&C::WarnPriorToDelete>},
        {"WarnPriorToDelete", K::PropertyLet, 1, 0, 0b1, Write16<&C::SetWarnPriorToDelete>},
        {"WarnPriorToExit", K::PropertyGet, 0, 0, 0, ReadFlag<&C::WarnPriorToExit>},
        {"WarnPriorToExit", K::PropertyLet, 1, 0, 0b1, Write16<&C::SetWarnPriorToExit>},
    });
    // The returned span only points into the table, which must stay static to outlive this call.
    return table;
}

ObjectRef NewOptions() { return std::make_shared<Options>(); }

} // namespace taskhost::batcher
