// The schedule collection: sorting for the task grid (the same column again reverses), the exit question,
// the look-ups by Id and the review passes.
#include "EngineFixture.h"

#include "../src/ScheduleBlocks.h"

using namespace taskhost::engine;
using namespace taskhost::engine::fakes;

namespace {

class Collection : public EngineTest {
protected:
    std::shared_ptr<clsSchedule> add(const std::string& fileName, const std::string& desc, DaySerial runAt) {
        auto s = newTask(fileName);
        s->setDesc(desc);
        s->setRunAtTime(runAt);
        EXPECT_TRUE(s->Add());
        return s;
    }
    std::string order() {
        std::string names;
        for (const auto& s : engine->Schedules()) names += std::to_string(s->Id());
        return names;
    }
};

TEST_F(Collection, SortTogglesAndKeepsTheSelection) {
    FixedClock at(makeSerial(2000, 3, 15, 10, 30));
    add("b.sh", "beta", makeSerial(2000, 3, 20, 7, 0));
    add("a.sh", "Alpha", makeSerial(2000, 3, 18, 23, 0));
    add("c.sh", "alpha", makeSerial(2000, 3, 16, 12, 0));
    clsSchedules& all = engine->Schedules();
    const std::string selected = all.GetScheduleRef(2)->Bookmark();

    EXPECT_EQ(all.Sort(0, selected), 1); // by name: a, b, c
    EXPECT_EQ(order(), "213");
    EXPECT_EQ(all.Sort(0, selected), 3); // again: reversed
    EXPECT_EQ(order(), "312");
    all.Sort(0);
    EXPECT_EQ(order(), "213");
    // Equal keys in other letter case do not count as a change of order.
    all.ResetCollection({all.GetScheduleRef(2), all.GetScheduleRef(3), all.GetScheduleRef(1)});
    all.Sort(1);
    EXPECT_EQ(order(), "132"); // "Alpha", "alpha" already in order: the sort reverses
    all.Sort(5); // time of day alone (07:00, 12:00, 23:00) is the present order: it reverses
    EXPECT_EQ(order(), "231");
    all.Sort(7); // dates: 16th, 18th, 20th
    EXPECT_EQ(order(), "321");
    // A selection that has gone does not end the program.
    EXPECT_EQ(all.Sort(2, "999000000000"), 0);
    EXPECT_EQ(all.Count(), 3);
}

TEST_F(Collection, HeldTasksSortTogetherUnderNoNextRun) {
    FixedClock at(makeSerial(2000, 3, 15, 10, 30));
    auto held = add("h.sh", "", makeSerial(2000, 3, 16, 9, 0));
    add("x.sh", "", makeSerial(2000, 3, 17, 9, 0));
    held->setEdit(true);
    held->setHold(true);
    held->setEdit(false);
    EXPECT_EQ(engine->Schedules().SortKey(*held, 2), "~none");
    engine->Schedules().Sort(2);
    EXPECT_EQ(order(), "21");
}

TEST_F(Collection, WillNotRunCountsOnlyActiveLocalTasks) {
    FixedClock at(makeSerial(2000, 3, 15, 10, 30));
    clsSchedules& all = engine->Schedules();
    EXPECT_FALSE(all.WillNotRun());
    auto held = add("h.sh", "", makeSerial(2000, 3, 16, 9, 0));
    held->setEdit(true);
    held->setHold(true);
    held->setEdit(false);
    auto server = newTask("s.rpt");
    server->setExecon(kExecServer);
    ASSERT_TRUE(server->Add());
    EXPECT_FALSE(all.WillNotRun());
    add("r.sh", "", makeSerial(2000, 3, 16, 9, 0));
    EXPECT_TRUE(all.WillNotRun());
}

TEST_F(Collection, LookUps) {
    FixedClock at(makeSerial(2000, 3, 15, 10, 30));
    for (int i = 1; i <= 12; ++i) {
        auto s = newTask("t" + std::to_string(i) + ".sh");
        if (i == 4) s->setTyp(kTypRecurring);
        ASSERT_TRUE(s->Add());
    }
    clsSchedules& all = engine->Schedules();
    EXPECT_EQ(all.GetItemWithId(automation::Variant("12"))->Id(), 12);
    EXPECT_EQ(all.GetItemWithId(automation::Variant("twelve")), nullptr);
    EXPECT_EQ(all.GetItemWithId(automation::Variant::Missing(), automation::Variant(int32_t{3}))->Id(), 3);
    EXPECT_EQ(all.Item(automation::Variant(int32_t{2}))->Id(), 2);
    EXPECT_EQ(all.Item(automation::Variant(all.GetScheduleRef(5)->Bookmark()))->Id(), 5);
    EXPECT_THROW(all.Item(automation::Variant(int32_t{13})), automation::AutomationError);

    svc.opts.WarnPriorToDelete = false;
    all.DeleteIfOnceOnly(4);
    all.DeleteIfOnceOnly(3);
    EXPECT_NE(all.GetScheduleRef(4), nullptr);
    EXPECT_EQ(all.GetScheduleRef(3), nullptr);
    EXPECT_EQ(rowCount("Schedules"), 11);
}

// The collection keeps no index of its keys: a load whose rows stand in another order than their Ids
// still files every task once, in Id order; a key text finds its task, a text that names no bookmark
// finds none, and a second task under a key already filed is refused with an error, the program going on.
TEST_F(Collection, KeysOfALoadWhoseRowsStandOutOfIdOrder) {
    FixedClock at(makeSerial(2000, 3, 15, 10, 30));
    for (int i = 1; i <= 4; ++i) ASSERT_TRUE(newTask("k" + std::to_string(i) + ".sh")->Add());
    db->Execute("UPDATE Schedules SET Id = 10 - Id");  // the first row stored now has the highest Id
    openEngine();
    clsSchedules& all = engine->Schedules();
    EXPECT_EQ(order(), "6789");
    for (const auto& s : all) {
        EXPECT_EQ(all.Find(s->Bookmark()), s);
        EXPECT_EQ(all.Item(automation::Variant(s->Bookmark())), s);
    }
    for (const char* text : {"", "12", "abc000000001", "256000000000", "001000000000000"})
        EXPECT_EQ(all.Find(text), nullptr) << text;
    auto twin = engine->Schedules().Create();
    twin->setBookmark(all.GetScheduleRef(7)->BookmarkBytes());
    // Refused with an error the caller is given, not the program's end.
    try {
        all.Add(*twin);
        ADD_FAILURE() << "a second task under a listed key was filed";
    } catch (const MessageError& e) {
        EXPECT_EQ(e.messageNumber(), 2657);
        EXPECT_NE(e.description().find("task 7"), std::string::npos) << e.description();
    }
    EXPECT_EQ(all.Count(), 4);
    // A stored task is never added again, also while a window holds it as not stored: nothing is written.
    const auto stored = all.GetScheduleRef(7);
    stored->setExist(false);
    stored->setOpenInWindow(true);
    try {
        stored->Add();
        ADD_FAILURE() << "a stored task was added again";
    } catch (const MessageError& e) {
        EXPECT_EQ(e.messageNumber(), 2657);
    }
    stored->setOpenInWindow(false);
    stored->setExist(true);
    EXPECT_EQ(all.Count(), 4);
    EXPECT_EQ(rowCount("Schedules"), 4);
    all.Remove(automation::Variant(all.GetScheduleRef(8)->Bookmark()));
    EXPECT_EQ(order(), "679");
    EXPECT_EQ(all.Item(automation::Variant(all.GetScheduleRef(9)->Bookmark()))->Id(), 9);
}

TEST_F(Collection, ReviewPasses) {
    FixedClock at(makeSerial(2000, 3, 15, 10, 30));
    auto server = newTask("s.rpt");
    server->setExecon(kExecServer);
    ASSERT_TRUE(server->Add());
    add("l.sh", "", makeSerial(2000, 3, 16, 9, 0));
    clsSchedules& all = engine->Schedules();

    svc.remoteCalls.clear();
    all.ReviewItems(5); // the local pass never talks to the server
    EXPECT_TRUE(svc.remoteCalls.empty());
    all.ReviewItems(6);
    EXPECT_EQ(svc.remoteCalls, (std::vector<std::string>{"enter region", "review jobs 1", "detach", "leave region"}));

    svc.remoteCalls.clear();
    svc.opts.IgnoreServerTasks = true;
    all.ReviewItems(6);
    EXPECT_TRUE(svc.remoteCalls.empty());
    svc.opts.IgnoreServerTasks = false;
    svc.criticalRegionFree = false;
    all.ReviewItems(6);
    EXPECT_EQ(svc.remoteCalls, (std::vector<std::string>{"enter region"}));
}

// Schedules share blocks of memory, never their lives: each one dropped is destroyed there and then,
// the ones kept keep their values, and a slot given back is used again rather than the blocks growing.
// A reservation far beyond what is made leaves nothing behind that a later schedule would trip over.
TEST_F(Collection, SchedulesShareMemoryButNotTheirLives) {
    clsSchedules& all = engine->Schedules();
    blocks::reserve(10000);
    std::vector<std::shared_ptr<clsSchedule>> made;
    for (int i = 0; i < 10000; ++i) {
        made.push_back(all.Create());
        made.back()->setDesc("task " + std::to_string(i));
    }
    std::vector<std::weak_ptr<clsSchedule>> dropped;
    for (size_t i = 0; i < made.size(); i += 2) {
        dropped.push_back(made[i]);
        made[i].reset();
    }
    for (const auto& w : dropped) EXPECT_TRUE(w.expired());
    dropped.clear();  // (a slot is given back once no weak reference is left either)
    const blocks::Held before = blocks::held();
    for (size_t i = 0; i < made.size(); i += 2) made[i] = all.CreateLike(*made[i + 1]);
    const blocks::Held after = blocks::held();
    EXPECT_EQ(after.slots, before.slots);
    EXPECT_EQ(after.used, before.used + made.size() / 2);
    for (size_t i = 1; i < made.size(); i += 2) EXPECT_EQ(made[i]->Desc(), "task " + std::to_string(i));
    made.clear();
    EXPECT_EQ(blocks::held().used, after.used - 10000);
}

} // namespace
