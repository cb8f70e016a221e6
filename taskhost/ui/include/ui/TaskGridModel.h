// A task grid's model: it holds no items, only the rows last read, and asks the window for pages of
// rows by bookmark, forward or backward from what it has, as the view scrolls either way. Its row
// count is the one the window last gave it.
#pragma once

#include <QAbstractTableModel>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/GridLayouts.h"
#include "ui/RowSupply.h"

namespace taskhost::ui {

class TaskGridModel : public QAbstractTableModel {
 public:
  // The window's row request (false: no rows yet, try again later).
  using Reader = std::function<bool(RowBuffer&, const std::optional<std::string>& start, bool readPriorRows)>;
  static constexpr std::int16_t kPage = 32;

  explicit TaskGridModel(Reader reader, QObject* parent = nullptr);

  // The columns and their headings.
  void SetColumns(const GridLayout& layout);
  // A new row count: with the same count the rows are read again in place (the selection stays),
  // with another the grid starts over.
  void SetRowCount(std::int32_t count);
  std::int32_t RowCountSet() const { return rows_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // What the model asked for lately: each request's start ("" when none) and direction.
  struct Request {
    std::string start;
    bool prior;
  };
  const std::vector<Request>& Requests() const { return requests_; }

 private:
  using Cells = std::array<std::string, kMaxGridColumns>;
  const Cells& Row(std::int32_t position) const;
  void Fetch(std::int32_t position) const;
  void Read(const std::optional<std::int32_t>& start, bool prior) const;

  Reader reader_;
  std::int32_t rows_ = 0;
  int columns_ = 0;
  std::array<std::string, kMaxGridColumns> captions_;
  mutable std::map<std::int32_t, Cells> cache_;  // by position, one run without gaps
  mutable std::vector<Request> requests_;
};

}  // namespace taskhost::ui
