// The rows a grid asks for: read by position in either direction from a bookmark, and the grid
// model's pages as a view scrolls down from the top and up from the bottom.
#include <gtest/gtest.h>

#include <stdexcept>

#include "automation/error.h"
#include "ui/RowSupply.h"
#include "ui/TaskGridModel.h"

using namespace taskhost::ui;

namespace {

// Items "item 1" ... "item n"; one may fail when it is shown.
class Items : public RowSource {
 public:
  explicit Items(std::int32_t n, std::int32_t failing = 0) : n_(n), failing_(failing) {}
  std::int32_t Count() const override { return n_; }
  void Display(std::int32_t position, taskhost::engine::GridRow& row, std::int16_t index) override {
    if (position == failing_) throw std::runtime_error("the item cannot be shown");
    row.value(index, 0, "item " + std::to_string(position));
    row.value(index, 1, std::to_string(position * 10));
  }

 private:
  std::int32_t n_, failing_;
};

std::vector<std::string> Read(Items& items, std::int16_t wanted, const std::optional<std::string>& start, bool prior) {
  RowBuffer b(wanted);
  UnboundReadData(items, b, start, prior);
  std::vector<std::string> out;
  for (int i = 0; i < b.RowCount; ++i) {
    EXPECT_EQ(b.Cells[i][0], "item " + b.Bookmark[i]);
    out.push_back(b.Bookmark[i]);
  }
  return out;
}

using V = std::vector<std::string>;

}  // namespace

TEST(RowSupply, ReadsByPositionInEitherDirection) {
  struct Case {
    std::int32_t count;
    std::int16_t wanted;
    std::optional<std::string> start;
    bool prior;
    V positions;
  };
  const std::vector<Case> cases = {
      {0, 5, std::nullopt, false, {}},         // an empty collection gives no rows either way
      {0, 5, std::nullopt, true, {}},
      {7, 3, std::nullopt, false, {"1", "2", "3"}},  // no start: forward from the first
      {7, 3, std::nullopt, true, {"7", "6", "5"}},   // no start: backward from the last
      {7, 5, "5", false, {"6", "7"}},                // past the end: only what is there
      {7, 5, "3", true, {"2", "1"}},                 // past the start likewise
      {7, 2, "0", false, {"1", "2"}},
      {7, 4, "8", true, {"7", "6", "5", "4"}},
      {7, 4, "9", false, {}},
  };
  for (const auto& c : cases) {
    Items items(c.count);
    EXPECT_EQ(Read(items, c.wanted, c.start, c.prior), c.positions)
        << c.count << " from " << c.start.value_or("none") << (c.prior ? " backward" : " forward");
  }
  Items items(3);
  RowBuffer b(2);
  EXPECT_THROW(UnboundReadData(items, b, std::string("two"), false), automation::AutomationError);
  EXPECT_THROW(b.value(2, 0, "x"), automation::AutomationError);
  EXPECT_THROW(b.value(0, kMaxGridColumns, "x"), automation::AutomationError);
}

TEST(RowSupply, AFailingItemLeavesTheRowsBeforeIt) {
  Items items(10, 4);
  RowBuffer b(6);
  EXPECT_THROW(UnboundReadData(items, b, std::nullopt, false), std::runtime_error);
  EXPECT_EQ(b.RowCount, 3);
  EXPECT_EQ(b.Bookmark[2], "3");
}

TEST(TaskGridModel, PagesDownFromTheTopAndUpFromTheBottom) {
  Items items(200);
  bool ready = true;
  TaskGridModel model([&](RowBuffer& b, const std::optional<std::string>& start, bool prior) {
    if (!ready) return false;
    UnboundReadData(items, b, start, prior);
    return true;
  });
  GridLayout layout;
  layout.Count = 2;
  layout.Caption[0] = "Name";
  model.SetColumns(layout);
  model.SetRowCount(items.Count());
  EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Name");
  auto cell = [&](int row) { return model.data(model.index(row, 0), Qt::DisplayRole).toString().toStdString(); };
  auto last = [&] { return model.Requests().back(); };

  // Down from the top: the first page from no start, the next from the last row read.
  EXPECT_EQ(cell(0), "item 1");
  EXPECT_EQ(last().start, "");
  EXPECT_FALSE(last().prior);
  EXPECT_EQ(cell(31), "item 32");
  EXPECT_EQ(model.Requests().size(), 1u);
  EXPECT_EQ(cell(40), "item 41");
  EXPECT_EQ(last().start, "32");
  EXPECT_FALSE(last().prior);

  // From the bottom with nothing read: the last page backward from no start, then up from its first.
  model.SetRowCount(199);
  model.SetRowCount(200);
  EXPECT_EQ(cell(199), "item 200");
  EXPECT_EQ(last().start, "");
  EXPECT_TRUE(last().prior);
  EXPECT_EQ(cell(168), "item 169");
  EXPECT_EQ(cell(150), "item 151");
  EXPECT_EQ(last().start, "169");
  EXPECT_TRUE(last().prior);

  // A jump far away starts over from the row before it.
  EXPECT_EQ(cell(80), "item 81");
  EXPECT_EQ(last().start, "80");
  EXPECT_FALSE(last().prior);

  // A count larger than the collection shows empty rows, each asked for once.
  model.SetRowCount(202);
  const auto asked = model.Requests().size();
  EXPECT_EQ(cell(201), "");
  EXPECT_EQ(cell(201), "");
  EXPECT_EQ(model.Requests().size(), asked + 1);

  // Before the window is shown the grid gets nothing and asks again later.
  ready = false;
  model.SetRowCount(5);
  EXPECT_EQ(cell(0), "");
  ready = true;
  model.SetRowCount(5);
  EXPECT_EQ(cell(0), "item 1");
}
