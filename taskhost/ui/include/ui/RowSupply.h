// How a task grid gets its rows: the grid holds no data and asks for a few rows at a time, forward
// or backward from a bookmark (the decimal text of a row's position from 1). The rows are the items of
// the collection as it was when the grid was last refreshed: a row names its item, whatever the
// collection does until the next refresh. Nothing here needs a screen.
#pragma once

#include <array>
#include <functional>
#include <unordered_map>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/clsCmpltdJob.h"
#include "engine/clsSchedule.h"
#include "ui/GridLayouts.h"

namespace taskhost::engine {
class Engine;
}

namespace taskhost::ui {

// One collection as a grid reads it.
class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual std::int32_t Count() const = 0;
  // Writes the cells of the item at the position (from 1) into row `index` of the buffer.
  virtual void Display(std::int32_t position, engine::GridRow& row, std::int16_t index) = 0;
};

// The rows of a grid: the items of its collection as taken at the last refresh, in the collection's order
// then. Between two refreshes a client's deletion, a run or an addition changes the collection but not
// the rows: row n shows, and names to every command, the item it showed when the grid was drawn (a
// deleted one with its last texts, until the refresh drops it).
template <class Item>
class ShownItems : public RowSource {
 public:
  using Items = std::vector<std::shared_ptr<Item>>;
  using Collection = std::function<const Items&()>;
  explicit ShownItems(Collection collection) : collection_(std::move(collection)) {}
  // Takes the collection as it is now; answers the number of rows.
  std::int32_t Take() {
    shown_ = collection_();
    return Count();
  }
  // Lets go of the items (the lists are being released).
  void Clear() { shown_.clear(); }
  std::int32_t Count() const override { return static_cast<std::int32_t>(shown_.size()); }
  void Display(std::int32_t position, engine::GridRow& row, std::int16_t index) override {
    if (auto item = At(position)) item->DisplayInGrid(row, index);
  }
  // The item row `position` (from 1) shows; none for a position no row has.
  std::shared_ptr<Item> At(std::int32_t position) const {
    if (position < 1 || static_cast<std::size_t>(position) > shown_.size()) return nullptr;
    return shown_[static_cast<std::size_t>(position - 1)];
  }
  // The items these rows show, in the rows' order; a position no row has shows none.
  Items At(const std::vector<std::int32_t>& rows) const {
    Items out;
    out.reserve(rows.size());
    for (std::int32_t row : rows)
      if (auto item = At(row)) out.push_back(std::move(item));
    return out;
  }
  // The rows that show these items, in the items' order, in one pass over the rows; an item no row shows
  // has none.
  template <class Wanted>
  std::vector<std::int32_t> RowsOf(const Wanted& wanted) const {
    std::unordered_map<const Item*, std::int32_t> row;
    for (const auto& item : wanted) row.emplace(item.get(), 0);
    for (std::size_t n = 0; n < shown_.size(); ++n)
      if (auto at = row.find(shown_[n].get()); at != row.end() && at->second == 0)
        at->second = static_cast<std::int32_t>(n + 1);
    std::vector<std::int32_t> out;
    for (const auto& item : wanted)
      if (const std::int32_t r = row[item.get()]; r > 0) out.push_back(r);
    return out;
  }

 private:
  Collection collection_;
  Items shown_;
};

// The rows of the main window's grids, taken from the engine's collections (taken once already).
std::unique_ptr<ShownItems<engine::clsSchedule>> TaskRows(engine::Engine& engine);
std::unique_ptr<ShownItems<engine::clsCmpltdJob>> JobRows(engine::Engine& engine);
// Either grid's rows as a grid reads them: kCompletedGrid the completed jobs, kTaskGrid the tasks.
std::unique_ptr<RowSource> GridRows(engine::Engine& engine, int grid);

// The rows of one request: the grid says how many it wants; the supply says how many it filled.
class RowBuffer : public engine::GridRow {
 public:
  explicit RowBuffer(std::int16_t wanted);
  std::int16_t RowCount;
  std::vector<std::array<std::string, kMaxGridColumns>> Cells;
  std::vector<std::string> Bookmark;
  // A row or column outside the buffer raises 9.
  void value(std::int16_t row, int column, const std::string& text) override;
};

// Fills the buffer from the collection: with no start, a forward read begins at the first item and a
// backward read at the last; otherwise reading goes on from the start's position in the given
// direction and stops at either end. The buffer's RowCount becomes the number of rows filled. A
// bookmark that is not a position raises 5. When an item fails, RowCount still tells the rows filled
// before it.
void UnboundReadData(RowSource& source, RowBuffer& buffer, const std::optional<std::string>& start,
                     bool readPriorRows);

}  // namespace taskhost::ui
