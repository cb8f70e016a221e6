// The keyed collection: positions, case-insensitive unique keys, insertion before and after, errors.
#include "automation/collection.h"

#include "error_of.h"

#include <gtest/gtest.h>

using namespace automation;
using automation::testing::ErrorOf;

namespace {

// Joins the text of the items in iteration order without separators, so one string comparison
// checks both the order and what is left: "cdb2" stands for the three items c, d and b2.
std::string Contents(const Collection& c) {
    std::string s;
    for (const Variant& v : c) s += v.ToString();
    return s;
}

} // namespace

TEST(Collection, PositionsAndKeys) {
    Collection c;
    c.Add("b", "KeyB");
    c.Add("d");
    // Key, before and after follow the item in that order. With b, d already held, going in before
    // position 1 gives a, b, d.
    c.Add("a", "keyA", Variant(1));        // before position 1
    // The two Missing values keep the key and before places open so that the last argument is read
    // as after; a, b, d becomes a, b, c, d.
    c.Add("c", Variant::Missing(), Variant::Missing(), "KEYB");  // after the item keyed keyb
    EXPECT_EQ(Contents(c), "abcd");
    EXPECT_EQ(c.Count(), 4);
    EXPECT_EQ(c.Item("KEYA").ToString(), "a");
    // 3.4 rounds to 3, and the third item of "abcd" is c.
    EXPECT_EQ(c.Item(Variant(3.4)).ToString(), "c");  // a position is rounded like any number
    EXPECT_TRUE(c.Contains("keyb"));

    c.Remove("keyB");
    EXPECT_EQ(Contents(c), "acd");
    EXPECT_FALSE(c.Contains("KeyB"));
    c.Add("b2", "keyb");  // the key is free again
    // A number is taken as a position and a string as a key, so this removes a from a, c, d, b2,
    // and its key keyA goes with it.
    c.Remove(Variant(1));
    EXPECT_EQ(Contents(c), "cdb2");
    EXPECT_FALSE(c.Contains("keyA"));
}

TEST(Collection, Errors) {
    Collection c;
    c.Add(1, "one");
    // The cases share one collection and run in order. Each must leave its single item in place,
    // because "position past the end" counts on position 2 being free.
    struct Case {
        const char* what;
        std::function<void()> f;
        int32_t number;
    } cases[] = {
        {"duplicate key in other case", [&] { c.Add(2, "ONE"); }, kDuplicateKey},
        {"position 0", [&] { (void)c.Item(Variant(0)); }, kSubscriptOutOfRange},
        {"position past the end", [&] { (void)c.Item(Variant(2)); }, kSubscriptOutOfRange},
        {"unknown key", [&] { (void)c.Item("two"); }, kInvalidProcedureCall},
        {"remove unknown key", [&] { c.Remove("two"); }, kInvalidProcedureCall},
        {"before and after", [&] { c.Add(3, Variant::Missing(), Variant(1), Variant(1)); }, kInvalidProcedureCall},
        {"numeric key", [&] { c.Add(3, Variant(7)); }, kTypeMismatch},
        {"null index", [&] { (void)c.Item(Variant::Null()); }, kInvalidUseOfNull},
    };
    for (auto& k : cases) EXPECT_EQ(ErrorOf(k.f), k.number) << k.what;
    EXPECT_EQ(c.Count(), 1);  // nothing was added by the failed calls
}

TEST(Collection, LateBoundMembers) {
    auto c = std::make_shared<Collection>();
    c->Call("add", {"x", "k"});
    c->Call("ADD", {"y"});
    EXPECT_EQ(c->Get("count"), Variant(2));
    // The item was added under "k" and is asked for as "K", so keys ignore case through late-bound
    // calls too.
    EXPECT_EQ(c->Get("Item", {"K"}), Variant("x"));
    std::vector<Variant> args{Variant(2)};
    EXPECT_EQ(c->InvokeId(0, CallKind::PropertyGet, args), Variant("y"));  // the default member
    c->Call("Remove", {Variant(1)});
    EXPECT_EQ(c->Get("Count"), Variant(1));
}
