// Late-bound calls through a member table: names without regard to case, kinds, argument counts,
// by-reference and omitted arguments, and 438 for what a class does not have.
#include "automation/dispatch.h"

#include "error_of.h"

#include <gtest/gtest.h>

#include <functional>

using namespace automation;
using automation::testing::ErrorOf;

namespace {

// A small class that exercises the member table. Each entry gives name, kind, dispatch id, number
// of required arguments, number of optional ones and a bit mask of by-reference arguments,
// followed by the code to run. Deposit with 3, 1, 1, 0 has id 3, one required and one optional
// argument, and none by reference. The get and let of a property are separate entries that share
// an id.
class Account : public DispatchImpl<Account> {
public:
    static constexpr std::string_view kClassName = "Account";
    static std::span<const Member<Account>> MemberTable() {
        // Static because the returned span only points at the table; a local array would be gone
        // when the caller reads it. All accounts share it, so the object comes in as an argument.
        static const Member<Account> table[] = {
            {{"Balance", CallKind::PropertyGet, 1, 0, 0, 0}, [](Account& a, Args&) { return Variant(a.balance); }},
            {{"Balance", CallKind::PropertyLet, 1, 1, 0, 0},
             [](Account& a, Args& x) {
                 // The conversion does the type check and rounding: 10.5 is stored as 10.
                 a.balance = x[0].ToInt32();
                 return Variant();
             }},
            {{"Owner", CallKind::PropertySet, 2, 1, 0, 0},
             [](Account& a, Args& x) {
                 // ToObject raises kObjectRequired for a plain value, before the old owner is
                 // replaced.
                 a.owner = x[0].ToObject();
                 return Variant();
             }},
            {{"Owner", CallKind::PropertyGet, 2, 0, 0, 0}, [](Account& a, Args&) { return Variant(a.owner); }},
            // Deposit(Amount, [Note]) -> new balance
            {{"Deposit", CallKind::Method, 3, 1, 1, 0},
             [](Account& a, Args& x) {
                 // The amount is converted before the sum is stored, so a text such as "lots"
                 // raises a type mismatch and leaves balance and note as they were.
                 a.balance += x[0].ToInt32();
                 // Has(1) is false both when the note is left off the call and when Missing is
                 // passed in its place.
                 a.note = x.Has(1) ? x[1].ToString() : "(none)";
                 return Variant(a.balance);
             }},
            // Swap(ByRef A, ByRef B, [ByRef Count])
            {{"Swap", CallKind::Method, 4, 2, 1, 0b111},
             [](Account&, Args& x) {
                 // Ref reaches the caller's own argument, which the mask must allow: 0b111 sets
                 // bits 0, 1 and 2 for the three arguments.
                 std::swap(x.Ref(0), x.Ref(1));
                 // The check keeps an omitted count untouched; a count of 5 comes back as 6.
                 if (x.Has(2)) x.Ref(2) = Variant(x[2].ToInt32() + 1);
                 return Variant();
             }},
            // Peek(A): A is by value; trying to write it back is refused.
            {{"Peek", CallKind::Method, 5, 1, 0, 0},
             [](Account&, Args& x) {
                 // The mask of Peek is 0, so Ref raises kInvalidProcedureCall here and the return
                 // is not reached.
                 x.Ref(0) = Variant(99);
                 return Variant();
             }},
        };
        return table;
    }

    int32_t balance = 0;
    std::string note;
    ObjectRef owner;
};

} // namespace

TEST(Dispatch, PropertiesAndMethodsByNameWithoutRegardToCase) {
    // Two handles to one object: acct reads the fields directly, while obj goes through the
    // late-bound calls.
    auto acct = std::make_shared<Account>();
    ObjectRef obj = acct;
    obj->Let("BALANCE", Variant(10.5));  // halves to even
    EXPECT_EQ(obj->Get("balance"), Variant(10));
    EXPECT_EQ(obj->Call("deposit", {Variant(5), "pay"}), Variant(15));
    EXPECT_EQ(acct->note, "pay");
    // 15 from the previous deposit plus 1 gives 16. No note is passed, so "(none)" replaces "pay".
    EXPECT_EQ(obj->Get("Deposit", {Variant(1)}), Variant(16));  // a get may call a method
    EXPECT_EQ(acct->note, "(none)");

    auto other = std::make_shared<Account>();
    obj->Set("owner", other);
    EXPECT_EQ(obj->Get("Owner").ToObject(), other);
    std::vector<Variant> args;
    // Id 1 belongs to both the get and the let of Balance; the kind picks the get.
    EXPECT_EQ(obj->InvokeId(1, CallKind::PropertyGet, args), Variant(16)) << "by dispatch id";
    EXPECT_EQ(obj->ClassName(), "Account");
    // Counts table entries, not names: Balance and Owner have two each, Deposit, Swap and Peek
    // one.
    EXPECT_EQ(obj->Members().size(), 7u);
}

TEST(Dispatch, ByReferenceAndOmittedArguments) {
    ObjectRef obj = std::make_shared<Account>();
    // The vector is the caller's storage and must outlive the call, because the swapped values are
    // read back from it.
    std::vector<Variant> args{"left", Variant(7)};
    obj->Invoke("Swap", CallKind::Method, args);
    EXPECT_EQ(args[0], Variant(7));
    EXPECT_EQ(args[1], Variant("left"));

    args = {Variant(1), Variant(2), Variant(int16_t{5})};
    obj->Invoke("Swap", CallKind::Method, args);
    EXPECT_EQ(args[2], Variant(6));

    args = {Variant(1), Variant(2), Variant::Missing()};  // omitted in the middle or at the end: untouched
    obj->Invoke("Swap", CallKind::Method, args);
    EXPECT_TRUE(args[2].IsMissing());

    auto acct = std::make_shared<Account>();
    acct->Call("Deposit", {Variant(3), Variant::Missing()});
    EXPECT_EQ(acct->note, "(none)");
}

TEST(Dispatch, CallErrors) {
    ObjectRef obj = std::make_shared<Account>();
    // One account serves all cases. Owner has a get and a set but no let, and Balance a get and a
    // let but no set, so the kind alone decides those failures.
    struct Case {
        const char* what;
        std::function<void()> f;
        int32_t number;
    } cases[] = {
        {"unknown member", [&] { (void)obj->Get("Colour"); }, kMemberNotSupported},
        {"let of a read-only property", [&] { obj->Let("Owner", Variant(1)); }, kMemberNotSupported},
        {"let on a method", [&] { obj->Let("Deposit", Variant(1)); }, kMemberNotSupported},
        {"set of a let-only property", [&] { obj->Set("Balance", obj); }, kMemberNotSupported},
        {"unknown dispatch id",
         [&] {
             std::vector<Variant> a;
             obj->InvokeId(42, CallKind::Method, a);
         },
         kMemberNotSupported},
        {"required argument left out", [&] { obj->Call("Deposit"); }, kArgumentNotOptional},
        {"required argument omitted", [&] { obj->Call("Deposit", {Variant::Missing()}); }, kArgumentNotOptional},
        {"too many arguments", [&] { obj->Call("Deposit", {Variant(1), "a", "b"}); }, kWrongArgumentCount},
        {"argument of the wrong type", [&] { obj->Call("Deposit", {"lots"}); }, kTypeMismatch},
        {"set with a non-object",
         [&] {
             // Goes through Invoke so that a plain number can be passed with the kind PropertySet;
             // the entry for Owner is found and its conversion to an object fails.
             std::vector<Variant> a{Variant(1)};
             obj->Invoke("Owner", CallKind::PropertySet, a);
         },
         kObjectRequired},
        {"write to a by-value argument", [&] { obj->Call("Peek", {Variant(1)}); }, kInvalidProcedureCall},
    };
    for (auto& c : cases) EXPECT_EQ(ErrorOf(c.f), c.number) << c.what;
}
