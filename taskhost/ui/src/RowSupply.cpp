// The rows of a task grid, read from the items taken at the grid's refresh, by position in either direction.
#include "ui/RowSupply.h"

#include <algorithm>
#include <charconv>

#include "automation/error.h"
#include "engine/Engine.h"
#include "engine/clsCmpltdJob.h"
#include "engine/clsCmpltdJobs.h"
#include "engine/clsSchedules.h"

namespace taskhost::ui {

// The explicit const auto& return type makes the lambda hand back the engine's own collection
// instead of a copy. It captures the engine by reference, so the engine must outlive the rows.
// Take runs before the return, so the caller gets rows that are already filled.
std::unique_ptr<ShownItems<engine::clsSchedule>> TaskRows(engine::Engine& engine) {
  auto rows = std::make_unique<ShownItems<engine::clsSchedule>>(
      [&engine]() -> const auto& { return engine.Schedules().GetCollection(); });
  rows->Take();
  return rows;
}

std::unique_ptr<ShownItems<engine::clsCmpltdJob>> JobRows(engine::Engine& engine) {
  auto rows = std::make_unique<ShownItems<engine::clsCmpltdJob>>(
      [&engine]() -> const auto& { return engine.CompletedJobs().GetCollection(); });
  rows->Take();
  return rows;
}

std::unique_ptr<RowSource> GridRows(engine::Engine& engine, int grid) {
  if (grid == kCompletedGrid) return JobRows(engine);
  return TaskRows(engine);
}

// A zero or negative count gives empty Cells and Bookmark, so value then refuses every row.
RowBuffer::RowBuffer(std::int16_t wanted)
    : RowCount(wanted), Cells(wanted > 0 ? wanted : 0), Bookmark(wanted > 0 ? wanted : 0) {}

void RowBuffer::value(std::int16_t row, int column, const std::string& text) {
  if (row < 0 || static_cast<std::size_t>(row) >= Cells.size() || column < 0 || column >= kMaxGridColumns)
    automation::RaiseError(automation::kSubscriptOutOfRange, "RowBuffer.value");
  Cells[row][column] = text;
}

// The start bookmark is exclusive and rows fill the buffer in reading order. With 10 rows and
// start "4", three rows forward are 5, 6, 7 and three prior rows are 3, 2, 1. Without a start,
// reading backward begins from 11, so row 10 comes first.
void UnboundReadData(RowSource& source, RowBuffer& buffer, const std::optional<std::string>& start,
                     bool readPriorRows) {
  // A negative RowCount turns into a huge unsigned value here, so the empty Cells decides and
  // nothing is read.
  const std::int16_t wanted = static_cast<std::int16_t>(std::min<std::size_t>(buffer.RowCount, buffer.Cells.size()));
  std::int16_t filled = 0;
  // Whatever ends the request, RowCount tells the rows filled before it.
  struct Report {
    RowBuffer& b;
    std::int16_t& n;
    // This also runs when Display throws: a failure on the third row leaves RowCount at 2, because
    // filled grows only after a row and its bookmark are complete.
    ~Report() { b.RowCount = n; }
  } report{buffer, filled};
  const std::int32_t count = source.Count();
  std::int64_t from = 0;
  if (!start) {
    from = readPriorRows ? static_cast<std::int64_t>(count) + 1 : 0;
  } else {
    const std::string& s = *start;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), from);
    // The whole text must be a number, so an empty bookmark or "12x" is refused.
    if (ec != std::errc() || end != s.data() + s.size())
      automation::RaiseError(automation::kInvalidProcedureCall, "UnboundReadData", "The bookmark '" + s + "' is no row.");
  }
  const int step = readPriorRows ? -1 : 1;
  for (std::int16_t i = 1; i <= wanted; ++i) {
    const std::int64_t position = from + step * static_cast<std::int64_t>(i);
    if (position < 1 || position > count) break;
    source.Display(static_cast<std::int32_t>(position), buffer, static_cast<std::int16_t>(i - 1));
    buffer.Bookmark[i - 1] = std::to_string(position);
    ++filled;
  }
}

}  // namespace taskhost::ui
