// How a task grid gets its rows: the grid holds no data and asks for a few rows at a time, forward
// or backward from a bookmark (the decimal text of an item's position from 1), and the rows are
// written straight from the collection by position. Nothing here needs a screen.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// The rows of a main-window grid straight from the engine's collection: kCompletedGrid the completed
// jobs, kTaskGrid the tasks.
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
