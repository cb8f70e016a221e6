// The task grid's model: pages of rows read by bookmark in either direction.
#include "ui/TaskGridModel.h"

#include <charconv>

#include "dialogs/dialogs.h"

namespace taskhost::ui {

namespace {
// Rows kept at most: a few pages around what the view shows.
constexpr std::size_t kKeep = 8 * TaskGridModel::kPage;
}  // namespace

TaskGridModel::TaskGridModel(Reader reader, QObject* parent) : QAbstractTableModel(parent), reader_(std::move(reader)) {}

void TaskGridModel::SetColumns(const GridLayout& layout) {
  beginResetModel();
  columns_ = layout.Count;
  captions_ = layout.Caption;
  cache_.clear();
  endResetModel();
}

void TaskGridModel::SetRowCount(std::int32_t count) {
  if (count < 0) count = 0;
  if (count == rows_) {
    cache_.clear();
    if (rows_ > 0 && columns_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, columns_ - 1));
    return;
  }
  beginResetModel();
  rows_ = count;
  cache_.clear();
  endResetModel();
}

int TaskGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int TaskGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_; }

QVariant TaskGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columns_) return {};
  return QString::fromStdString(captions_[section]);
}

QVariant TaskGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole) || index.column() >= columns_)
    return {};
  const std::string& text = Row(index.row() + 1)[index.column()];
  if (text.empty()) return {};
  // A file name or a description comes from anywhere (a script, the bus): a tab, an escape or a line
  // break in it is a blank in the cell, and the tip shows its lines as lines.
  return QString::fromStdString(dialogs::ShownText(text, role == Qt::DisplayRole));
}

const TaskGridModel::Cells& TaskGridModel::Row(std::int32_t position) const {
  static const Cells none{};
  auto it = cache_.find(position);
  if (it == cache_.end()) {
    Fetch(position);
    it = cache_.find(position);
  }
  return it == cache_.end() ? none : it->second;
}

void TaskGridModel::Read(const std::optional<std::int32_t>& start, bool prior) const {
  RowBuffer buffer(kPage);
  std::optional<std::string> bookmark;
  if (start) bookmark = std::to_string(*start);
  if (requests_.size() >= 256) requests_.erase(requests_.begin(), requests_.begin() + 128);
  requests_.push_back({bookmark.value_or(""), prior});
  if (!reader_(buffer, bookmark, prior)) return;
  for (std::int16_t i = 0; i < buffer.RowCount && i < static_cast<std::int16_t>(buffer.Cells.size()); ++i) {
    std::int32_t position = 0;
    const std::string& b = buffer.Bookmark[i];
    auto [end, ec] = std::from_chars(b.data(), b.data() + b.size(), position);
    if (ec == std::errc() && end == b.data() + b.size()) cache_[position] = buffer.Cells[i];
  }
}

void TaskGridModel::Fetch(std::int32_t position) const {
  if (cache_.empty()) {
    // From no start: the first rows forward, the last ones backward, else on from the row before.
    if (position == rows_ && position > 1)
      Read(std::nullopt, true);
    else if (position == 1)
      Read(std::nullopt, false);
    else
      Read(position - 1, false);
  } else {
    const std::int32_t first = cache_.begin()->first, last = cache_.rbegin()->first;
    if (position < first && first - position <= kPage) {
      Read(first, true);
    } else if (position > last && position - last <= kPage) {
      Read(last, false);
    } else {
      cache_.clear();
      Read(position - 1, false);
    }
    // Keep the rows nearest the one asked for.
    while (cache_.size() > kKeep) {
      if (position - cache_.begin()->first > cache_.rbegin()->first - position)
        cache_.erase(cache_.begin());
      else
        cache_.erase(std::prev(cache_.end()));
    }
  }
  // A row the collection no longer has (it shrank since the count was set) shows empty, asked once.
  if (!cache_.count(position) && position >= 1 && position <= rows_) {
    if (!cache_.empty() && (position < cache_.begin()->first - 1 || position > cache_.rbegin()->first + 1))
      cache_.clear();
    cache_[position] = Cells{};
  }
}

}  // namespace taskhost::ui
