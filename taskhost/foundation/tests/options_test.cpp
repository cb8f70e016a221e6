// The user options' ranges, flags and texts, and the change notifier's listeners.
#include "automation/error.h"
#include "fixture.h"
#include "foundation/Global.h"
#include "foundation/Notifier.h"
#include "foundation/Options.h"

using namespace taskhost;
using automation::Variant;
namespace fs = std::filesystem;

namespace {

class Options : public fixture::Installation {};

// Answers 0 when f raises nothing, so a setter that wrongly accepts a value shows up as a mismatch
// with the expected number. Exceptions of other types pass through and fail the test.
std::int32_t ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const automation::AutomationError& e) {
    return e.number();
  }
  return 0;
}

TEST_F(Options, RangesAreCheckedAndRefusedValuesLeaveTheOldOne) {
  auto& o = clsOptions::Instance();
  using Setter = void (clsOptions::*)(std::int16_t);
  using Getter = std::int16_t (clsOptions::*)() const;
  // Accepted values are mostly the two ends of a range and refused ones their outer neighbours.
  // ExecuteAt differs: 3 lies between the accepted 2 and 7 and is refused all the same.
  struct Case {
    const char* name;
    Setter set;
    Getter get;
    std::vector<std::int16_t> accepted, refused;
  } cases[] = {
      {"PollingFrequency", &clsOptions::SetPollingFrequency, &clsOptions::PollingFrequency, {1, 360}, {0, 361}},
      {"StartWithin", &clsOptions::SetStartWithin, &clsOptions::StartWithin, {1, 24}, {0, 25}},
      {"RunAtHour", &clsOptions::SetRunAtHour, &clsOptions::RunAtHour, {0, 23}, {-1, 24}},
      {"RunAtMin", &clsOptions::SetRunAtMin, &clsOptions::RunAtMin, {0, 59}, {-1, 60}},
      {"PurgeCompletedAfter", &clsOptions::SetPurgeCompletedAfter, &clsOptions::PurgeCompletedAfter, {1, 256}, {0, 257}},
      {"PurgeCancelledAfter", &clsOptions::SetPurgeCancelledAfter, &clsOptions::PurgeCancelledAfter, {1, 256}, {0, 257}},
      {"ExecuteAt", &clsOptions::SetExecuteAt, &clsOptions::ExecuteAt, {2, 7}, {3, 1, 8}},
      {"ExecuteOn", &clsOptions::SetExecuteOn, &clsOptions::ExecuteOn, {5, 6}, {4, 7}},
  };
  for (auto& c : cases) {
    for (auto v : c.accepted) {
      (o.*c.set)(v);
      EXPECT_EQ((o.*c.get)(), v) << c.name;
    }
    // This is the last accepted value: for PollingFrequency 360, which must still be read back
    // after 0 and 361 were refused.
    std::int16_t kept = (o.*c.get)();
    for (auto v : c.refused) {
      EXPECT_EQ(ErrorOf([&] { (o.*c.set)(v); }), automation::kObjectErrorBase + 1) << c.name << " " << v;
      EXPECT_EQ((o.*c.get)(), kept) << c.name;
    }
  }
}

TEST_F(Options, FlagsAndTexts) {
  auto& o = clsOptions::Instance();
  EXPECT_EQ(o.NotifyWithSound(), -1);  // on by default
  o.SetNotifyWithSound(-1);
  EXPECT_EQ(o.NotifyWithSound(), -1);
  o.SetNotifyWithSound(0);
  EXPECT_EQ(o.NotifyWithSound(), 0);
  // Flags are kept as 0 or -1, so a nonzero value such as 5 reads back as -1.
  o.SetPurgeCompleted(5);
  EXPECT_EQ(o.PurgeCompleted(), -1);

  // The low starting value makes sure that a reading above 40000 can only come from the setter
  // call that follows.
  o.SetIgnoredSince(1.0);
  o.SetIgnoreServerTasks(0);  // the same value still moves the time
  EXPECT_GT(o.IgnoredSince(), 40000.0);

  o.SetUserEmail(std::string(75, 'e'));
  // The refused text uses another letter, so the next check would notice if part of it had been
  // stored.
  EXPECT_EQ(ErrorOf([&] { o.SetUserEmail(std::string(76, 'f')); }), automation::kObjectErrorBase + 4401);
  EXPECT_EQ(o.UserEmail(), std::string(75, 'e'));
  // Characters are counted, not bytes: 75 accented letters fit the 75-character column.
  std::string accented;
  // Each letter takes two bytes in UTF-8, so the text is 150 bytes long but 75 characters; the "x"
  // added later makes it 76.
  for (int i = 0; i < 75; ++i) accented += "\u00e9";
  o.SetUserDescription(accented);
  EXPECT_EQ(o.UserDescription(), accented);
  EXPECT_EQ(ErrorOf([&] { o.SetUserDescription(accented + "x"); }), automation::kObjectErrorBase + 4401);
}

// A listener that records what it is told.
class Listener : public automation::DispatchImpl<Listener> {
 public:
  static constexpr std::string_view kClassName = "Listener";
  static std::span<const automation::Member<Listener>> MemberTable() {
    static const automation::Member<Listener> table[] = {
        {{"Notify", automation::CallKind::Method, 1, 1, 1, 0}, [](Listener& l, automation::Args& a) {
           // The marker keeps an argument left out apart from one passed as an empty text; the
           // test sends one event of each sort.
           l.events.push_back({a[0].ToInt16(), a.Has(1) ? a[1].ToString() : "<omitted>"});
           return Variant();
         }}};
    return table;
  }
  std::vector<std::pair<std::int16_t, std::string>> events;
};

TEST(Notifier, ListenersAndKeys) {
  // A notifier of the test's own, not a shared one, so the keys start at 1 whatever ran before.
  clsNotifier n;
  n.Notify(kEventSchedulesChanged);  // nobody listens: nothing happens
  auto a = std::make_shared<Listener>();
  auto b = std::make_shared<Listener>();
  EXPECT_EQ(n.Register(a), 1);
  EXPECT_EQ(n.Register(b), 2);
  n.Notify(kEventStatusText, Variant(""));
  n.Notify(kEventCompletedChanged);
  // Events arrive in the order they were sent, with their numbers 1 and 3.
  EXPECT_EQ(a->events, (std::vector<std::pair<std::int16_t, std::string>>{{1, ""}, {3, "<omitted>"}}));
  EXPECT_EQ(b->events.size(), 2u);
  n.UnRegister(1);
  EXPECT_EQ(n.Register(a), 3);  // key 2 is still in use, so the next free one
  n.UnRegister(2);
  n.UnRegister(3);
  // Removing a key that was never given out is no error.
  n.UnRegister(99);
  // With no listener left the numbering starts again at 1, whereas the gap at key 1 was not filled
  // while key 2 was in use.
  EXPECT_EQ(n.Register(a), 1);
}

}  // namespace
