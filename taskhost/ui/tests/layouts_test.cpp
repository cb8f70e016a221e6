// The grids' column layouts and the window's place as the settings keep them: defaults, both saved
// forms, damage, and the round trip through what the window writes.
#include <gtest/gtest.h>

#include <map>

#include "automation/error.h"
#include "ui/GridLayouts.h"

using namespace taskhost::ui;

namespace {

// Captions of a known length, so the default widths can be told.
std::string Caption(std::int32_t n) { return n == 636 ? std::string(30, 'x') : "c" + std::to_string(n); }

// Keeps the saved entries in memory. The two callbacks from settings() hold a pointer to this
// object, so the Section must stay alive and in place while they are in use.
struct Section {
  std::map<std::string, std::string> entries;
  LayoutSettings settings() {
    // An absent key reads as an empty text, the same as an entry saved empty. The count check
    // comes first because operator[] would otherwise add the missing key to the map during a read.
    return {[this](const std::string& k) { return entries.count(k) ? entries[k] : std::string(); },
            [this](const std::string& k, const std::string& v) { entries[k] = v; }};
  }
};

struct Loaded {
  GridLayouts layouts{Caption};
  std::vector<std::string> damage;
};

// Each damage report goes into the list beside the layouts. The callback refers to the local l, so
// it is good only during InitGridLayouts and must not be kept for later calls.
std::unique_ptr<Loaded> Load(Section& s) {
  auto l = std::make_unique<Loaded>();
  l->layouts.InitGridLayouts(s.settings(), [&](const std::string& d) { l->damage.push_back(d); });
  return l;
}

// Only the first Count slots belong to the grid's columns; the slots behind them are left out of
// the comparison.
std::vector<int> Widths(const GridLayout& g) { return {g.Width.begin(), g.Width.begin() + g.Count}; }
std::vector<int> Orders(const GridLayout& g) { return {g.Order.begin(), g.Order.begin() + g.Count}; }

}  // namespace

// With no saved entries the defaults remain. Caption 636 has 30 characters, which gives 30 * 120 =
// 3600 twips; the other captions have only four, so there the minimum decides.
TEST(GridLayouts, DefaultsInTwipsWithEveryPositionOnce) {
  Section none;
  auto l = Load(none);
  const GridLayout& done = l->layouts.Layout[kCompletedGrid];
  const GridLayout& tasks = l->layouts.Layout[kTaskGrid];
  EXPECT_EQ(done.Count, 6);
  EXPECT_EQ(tasks.Count, 8);
  // The larger of the minimum and the caption's length, in characters of 120 twips.
  EXPECT_EQ(Widths(done), (std::vector<int>{18 * 120, 20 * 120, 29 * 120, 30 * 120, 22 * 120, 13 * 120}));
  EXPECT_EQ(Widths(tasks), (std::vector<int>{18 * 120, 20 * 120, 24 * 120, 12 * 120, 26 * 120, 16 * 120, 12 * 120, 21 * 120}));
  // The place column no longer shares its position with the viewing column.
  EXPECT_EQ(Orders(done), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(Orders(tasks), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(done.Caption[2], "c635");
  EXPECT_EQ(tasks.Caption[7], "c644");
  EXPECT_TRUE(l->damage.empty());
  EXPECT_FALSE(l->layouts.Look[0].BackColor || l->layouts.Look[0].Font);
}

// Columns and positions are passed from 1 but stored from 0: column 11 at position 11 lands in
// slot 10 with order 10.
TEST(GridLayouts, ColumnDefaultLimits) {
  GridLayouts l(Caption);
  EXPECT_THROW(l.SetColumnDefault(0, 12, 48, 10, 1, true), automation::AutomationError);  // slots stop at 11
  EXPECT_THROW(l.SetColumnDefault(0, 0, 48, 10, 1, true), automation::AutomationError);
  EXPECT_THROW(l.SetColumnDefault(0, 1, 32168, 10, 1, true), automation::AutomationError);
  l.InitialVbxToOcx = -1;
  EXPECT_THROW(l.SetColumnDefault(0, 1, 48, 300, 1, true), automation::AutomationError);  // 36000 twips
  // 273 * 120 = 32760 is the largest whole number of characters that stays within a 16-bit
  // integer; 274 would give 32880.
  l.SetColumnDefault(1, 11, 48, 273, 11, false);
  EXPECT_EQ(l.Layout[1].Width[10], 273 * 120);
  EXPECT_EQ(l.Layout[1].Order[10], 10);
  EXPECT_EQ(l.Layout[1].Visible[10], 0);
}

// A text is the column count, then width, position and visibility for each column. A position 0
// marks the new form, where 3000000 becomes 3000 twips. Without one, widths are characters and
// positions start at 1, so "10:2:1" becomes 1200 twips at position 1.
TEST(GridLayouts, SavedColumnTexts) {
  struct Case {
    const char* what;
    std::string t0, t1;
    std::vector<int> widths0, orders0, widths1, orders1;
    // Expected InitialVbxToOcx: 0 once a text with a position 0 has been met, even if it proves
    // damaged later, and -1 if none was.
    std::int16_t oldForm;
    size_t damage;
  };
  // The defaults in twips, as the first test derives them; a grid whose text is absent or passed
  // over must still show these.
  const std::vector<int> w0{2160, 2400, 3480, 3600, 2640, 1560}, o0{0, 1, 2, 3, 4, 5};
  const std::vector<int> w1{2160, 2400, 2880, 1440, 3120, 1920, 1440, 2520}, o1{0, 1, 2, 3, 4, 5, 6, 7};
  const std::vector<Case> cases = {
      {"new form: a position 0, widths divided by 1000",
       "6:3000000:1:1:2000000:0:1:1E+07:2:0:1500000:3:1:1500000:4:1:1500000:5:1:", "",
       {3000, 2000, 10000, 1500, 1500, 1500}, {1, 0, 2, 3, 4, 5}, w1, o1, 0, 0},
      {"old form: no position 0, widths in characters, positions from 1", "",
       "8:10:2:1:11:1:1:12:3:1:13:4:1:14:5:1:15:6:1:16:7:1:17:8:0:", w0, o0,
       {1200, 1320, 1440, 1560, 1680, 1800, 1920, 2040}, {1, 0, 2, 3, 4, 5, 6, 7}, -1, 0},
      {"a count of another set of columns is passed over", "7:1:0:1:1:1:1:1:2:1:1:3:1:1:4:1:1:5:1:1:6:1:", "", w0, o0,
       w1, o1, -1, 0},
      {"a position held twice, as the old defaults wrote it, becomes the free one",
       "6:2000000:0:1:2000000:1:1:2000000:4:1:2000000:3:1:2000000:4:1:2000000:5:1:", "",
       {2000, 2000, 2000, 2000, 2000, 2000}, {0, 1, 4, 3, 2, 5}, w1, o1, 0, 0},
      {"damage ends the reading; what was read before stays, grid 1 keeps its defaults",
       "6:3000000:0:1:4000000:1:1:x:2:1:", "8:1:0:1:1:1:1:1:2:1:1:3:1:1:4:1:1:5:1:1:6:1:1:7:1:",
       {3000, 4000, 3480, 3600, 2640, 1560}, {0, 1, 2, 3, 4, 5}, w1, o1, 0, 1},
      {"a text that ends early is damage too", "6:3000000:0:1:", "", {3000, 2400, 3480, 3600, 2640, 1560}, o0, w1, o1,
       0, 1},
      {"a negative or oversized width is damage", "6:-5:0:1:1:1:1:1:2:1:1:3:1:1:4:1:1:5:1:", "", w0, o0, w1, o1, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Section s;
    if (!c.t0.empty()) s.entries["T0"] = c.t0;
    if (!c.t1.empty()) s.entries["T1"] = c.t1;
    auto l = Load(s);
    EXPECT_EQ(Widths(l->layouts.Layout[0]), c.widths0);
    EXPECT_EQ(Orders(l->layouts.Layout[0]), c.orders0);
    EXPECT_EQ(Widths(l->layouts.Layout[1]), c.widths1);
    EXPECT_EQ(Orders(l->layouts.Layout[1]), c.orders1);
    EXPECT_EQ(l->layouts.InitialVbxToOcx, c.oldForm);
    EXPECT_EQ(l->damage.size(), c.damage);
    // Columns read whole from a text are the user's; the defaults (no text, another set, damage) follow
    // the texts shown.
    EXPECT_EQ(l->layouts.ColumnsSaved[0], c.damage == 0 && (c.widths0 != w0 || c.orders0 != o0)) << c.t0;
    EXPECT_EQ(l->layouts.ColumnsSaved[1], c.damage == 0 && (c.widths1 != w1 || c.orders1 != o1)) << c.t1;
  }
  // A column saved hidden stays hidden; captions keep their defaults.
  Section s;
  s.entries["T1"] = "8:10:2:1:11:1:1:12:3:1:13:4:1:14:5:1:15:6:1:16:7:1:17:8:0:";
  auto l = Load(s);
  // Visibility is saved as 1 or 0 but held as -1 or 0, so compare with -1 and not with 1.
  EXPECT_EQ(l->layouts.Layout[1].Visible[7], 0);
  EXPECT_EQ(l->layouts.Layout[1].Visible[6], -1);
  EXPECT_EQ(l->layouts.Layout[1].Caption[0], "c648");
}

TEST(GridLayouts, ColoursAndFonts) {
  Section s;
  s.entries["CT0"] = "16777215";
  // The font size is saved in hundredths, so 825 reads as 8.25.
  s.entries["FT0"] = "Arial:1:825:0:";
  s.entries["CT1"] = "pink";  // damaged: passed over, the columns are still read
  // One unreadable part drops the whole font; the name before it is not kept.
  s.entries["FT1"] = "Liberation Sans:0:abc:1:";
  s.entries["T1"] = "8:10:2:1:11:1:1:12:3:1:13:4:1:14:5:1:15:6:1:16:7:1:17:8:0:";
  auto l = Load(s);
  EXPECT_EQ(l->layouts.Look[0].BackColor, 16777215);
  EXPECT_EQ(l->layouts.Look[0].Font, (GridFont{"Arial", true, 8.25, false}));
  EXPECT_FALSE(l->layouts.Look[1].BackColor);
  EXPECT_FALSE(l->layouts.Look[1].Font);
  EXPECT_EQ(l->layouts.Layout[1].Width[0], 1200);
  // One report for the colour and one for the font. Unlike damage in a column text, neither ends
  // the reading, so T1 still gives 10 * 120 = 1200.
  EXPECT_EQ(l->damage.size(), 2u);
}

TEST(GridLayouts, WhatIsSavedReadsBackTheSame) {
  Section none;
  auto l = Load(none);
  auto& g = l->layouts.Layout[1];
  g.Width[2] = 12345;  // printed with an exponent
  // The two positions are swapped so that each is still held once. A duplicate would be replaced
  // by a free position on loading, and the orders would no longer match.
  g.Order[0] = 1;
  g.Order[1] = 0;
  g.Visible[4] = 0;
  l->layouts.Look[1].Font = GridFont{"Liberation Serif", false, 10.5, true};
  l->layouts.Look[0].BackColor = 0x00C0FFEE;
  Section saved;
  l->layouts.SaveGridSettings(saved.settings());
  // Widths are written times 1000 and positions from 0, so 12345 appears as 1.2345E+07. The 38
  // characters end with the position of the third column.
  EXPECT_EQ(saved.entries["T1"].substr(0, 38), "8:2160000:1:1:2400000:0:1:1.2345E+07:2");
  // Grid 1 was given no colour, yet the window background is written for it. It therefore reads
  // back as a set colour, which is why colours are checked outside the loop.
  EXPECT_EQ(saved.entries["CT1"], std::to_string(kWindowBackgroundColour));
  EXPECT_EQ(saved.entries["FT1"], "Liberation Serif:0:1050:1:");
  auto back = Load(saved);
  for (int n = 0; n < 2; ++n) {
    EXPECT_EQ(Widths(back->layouts.Layout[n]), Widths(l->layouts.Layout[n]));
    EXPECT_EQ(Orders(back->layouts.Layout[n]), Orders(l->layouts.Layout[n]));
    EXPECT_EQ(back->layouts.Layout[n].Visible, l->layouts.Layout[n].Visible);
    EXPECT_EQ(back->layouts.Look[n].Font, l->layouts.Look[n].Font);
  }
  EXPECT_EQ(back->layouts.Look[0].BackColor, 0x00C0FFEE);
  EXPECT_EQ(back->layouts.Look[1].BackColor, kWindowBackgroundColour);
  // The written positions include 0, so the text is recognised as the new form and its widths are
  // not multiplied by 120.
  EXPECT_EQ(back->layouts.InitialVbxToOcx, 0);
}

TEST(GridLayouts, SingleTextAsTheOlderProgramPrintedIt) {
  // Plain digits are used up to seven places; from 10000000 the number takes an exponent, with
  // trailing zeros dropped from the mantissa.
  EXPECT_EQ(SingleText(9999000.0f), "9999000");
  EXPECT_EQ(SingleText(10000000.0f), "1E+07");
  EXPECT_EQ(SingleText(12345000.0f), "1.2345E+07");
  EXPECT_EQ(SingleText(825.0f), "825");
}

TEST(WindowPlace, TextRoundTripAndDamage) {
  // No saved place is an ordinary state and gives an empty optional; only a damaged text throws.
  EXPECT_EQ(ParseWindowPlace(""), std::nullopt);
  EXPECT_EQ(ParseWindowPlace("6390:9600:120:90:"), (WindowPlace{6390, 9600, 120, 90}));
  // The third value may be negative, while a first value of 0 is refused below.
  EXPECT_EQ(WindowPlaceText({6390, 9600, -120, 90}), "6390:9600:-120:90:");
  EXPECT_EQ(ParseWindowPlace(WindowPlaceText({6390, 9600, -120, 90})), (WindowPlace{6390, 9600, -120, 90}));
  // These cover a missing value, a word, a zero, a number too large for 32 bits and a NaN. NaN
  // needs its own case because it compares false with both ends of a range, so a plain
  // below-or-above check would let it pass.
  for (const char* damaged : {"6390:9600:120:", "6390:wide:120:90:", "0:9600:120:90:", "6390:9600:1e12:90:", "nan:1:1:1:"})
    EXPECT_THROW(ParseWindowPlace(damaged), std::invalid_argument) << damaged;
}
