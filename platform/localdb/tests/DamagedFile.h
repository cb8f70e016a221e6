// Damage done to a local database file as a disk, a crash or another program may do it, for the tests:
// single fields of its pages changed by SQLite's documented file format (big-endian fields; a b-tree
// page's header begins 100 bytes in on the first page, where the file's header stands).
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace localdb::damage {

class DamagedFile {
 public:
  // One page of a table's or an index's tree, as SQLite's statistics table lists it.
  struct Page {
    long number = 0;
    int cells = 0;
  };

  explicit DamagedFile(std::string path) : path_(std::move(path)) {
    std::ifstream in(path_, std::ios::binary);
    bytes_.assign(std::istreambuf_iterator<char>(in), {});
    if (bytes_.size() < 100) throw std::runtime_error("not a database: " + path_);
    pageSize_ = U16(16) == 1 ? 65536 : U16(16);
  }

  // The pages of kind "leaf" or "internal" of a table or index, in the order of the tree.
  static std::vector<Page> PagesOf(const std::string& path, const std::string& tree, const std::string& kind) {
    std::vector<Page> pages;
    sqlite3* h = nullptr;
    if (sqlite3_open_v2(path.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(h, "SELECT pageno, ncell FROM dbstat WHERE name = ?1 AND pagetype = ?2 ORDER BY path", -1,
                         &st, nullptr);
      sqlite3_bind_text(st, 1, tree.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 2, kind.c_str(), -1, SQLITE_TRANSIENT);
      while (sqlite3_step(st) == SQLITE_ROW) pages.push_back({sqlite3_column_int(st, 0), sqlite3_column_int(st, 1)});
      sqlite3_finalize(st);
    }
    sqlite3_close(h);
    return pages;
  }

  // The page of the table list that holds a table's definition, and the definition's place on it.
  static std::pair<long, int> DefinitionOf(const std::string& path, const std::string& table) {
    const long rowid = Listed(path, table, "rowid");
    // The leaves of the list in order, each with its first row number.
    int before = 0;
    for (auto& leaf : PagesOf(path, "sqlite_schema", "leaf")) {
      if (rowid <= before + leaf.cells) return {leaf.number, static_cast<int>(rowid - before - 1)};
      before += leaf.cells;
    }
    return {1, static_cast<int>(rowid - 1)};
  }

  // A number the table list holds for a table or index of that name (its "rootpage", or the "rowid" of
  // its definition); 0 where the file cannot be opened or the list names no such entry.
  static long Listed(const std::string& path, const std::string& name, const std::string& column) {
    long out = 0;
    sqlite3* h = nullptr;
    if (sqlite3_open_v2(path.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(h, ("SELECT " + column + " FROM sqlite_master WHERE name = ?1").c_str(), -1, &st, nullptr);
      sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(st) == SQLITE_ROW) out = static_cast<long>(sqlite3_column_int64(st, 0));
      sqlite3_finalize(st);
    }
    sqlite3_close(h);
    return out;
  }

  // The first trunk page of the free-page list names a live page as free: the next page the file needs
  // would be taken from it, over the rows it holds.
  void FreeListNames(long livePage) {
    const std::size_t trunk = PageAt(U32(32));
    if (U32(32) == 0 || U32(trunk + 4) == 0) throw std::runtime_error("the file has no free page to rename");
    Put32(trunk + 8, static_cast<std::uint32_t>(livePage));
  }

  // An index's leaf page loses its last entry: its count of cells is one lower, and the entry's bytes
  // are given up as the page's accounting expects, so that only the check of the index against its
  // table's rows finds the loss.
  void DropLastEntry(long leafPage) {
    const std::size_t page = PageAt(leafPage), head = HeaderAt(leafPage);
    const int cells = U16(head + 3);
    const std::size_t cell = page + U16(head + 8 + 2 * static_cast<std::size_t>(cells - 1));
    // An index cell of a small key: its payload's size in one byte, then the payload.
    const std::uint32_t size = 1 + static_cast<std::uint8_t>(bytes_[cell]);
    Put16(head + 3, static_cast<std::uint16_t>(cells - 1));
    if (cell == page + U16(head + 5))
      Put16(head + 5, static_cast<std::uint16_t>(U16(head + 5) + size));  // the content now begins after it
    else
      bytes_[head + 7] = static_cast<char>(static_cast<std::uint8_t>(bytes_[head + 7]) + size);  // fragments
  }

  void Zero(long page) { std::fill_n(bytes_.begin() + static_cast<std::ptrdiff_t>(PageAt(page)), pageSize_, '\0'); }

  // An interior page's first cell names the page its second cell names: that page is counted twice, and
  // the first child's rows can no longer be reached.
  void ShareChild(long interiorPage) { Put32(Cell(interiorPage, 0), U32(Cell(interiorPage, 1))); }

  // An interior page's n-th cell names another page (one of another table's tree, say) as its child.
  void PointChildAt(long interiorPage, int n, long page) {
    Put32(Cell(interiorPage, n), static_cast<std::uint32_t>(page));
  }

  // The value in column `column` (from 0) of the n-th row of a table's leaf page, an integer stored in one
  // byte (a small Id), becomes `value`: one byte of the file changed.
  void SetByteValue(long leafPage, int n, int column, std::uint8_t value) {
    const std::size_t record = RecordAt(leafPage, n);
    std::size_t at = record;
    const std::size_t headerSize = Varint(at);
    std::size_t body = record + headerSize;
    for (int k = 0;; ++k) {
      const std::size_t type = Varint(at);
      if (k == column) {
        if (type != 1) throw std::runtime_error("the value is no one-byte integer");
        bytes_.at(body) = static_cast<char>(value);
        return;
      }
      // The widths of the stored kinds: integers of 1, 2, 3, 4, 6 and 8 bytes, a double, 0 and 1,
      // then texts and byte runs.
      static constexpr std::size_t kWidth[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0};
      body += type < 10 ? kWidth[type] : (type - 12) / 2;
    }
  }

  // The row number of the n-th row of a table's leaf page, stored in one byte, becomes `value` (below 128):
  // one byte of the file changed.
  void SetRowid(long leafPage, int n, std::uint8_t value) {
    std::size_t at = Cell(leafPage, n);
    while (static_cast<std::uint8_t>(bytes_.at(at)) & 0x80) ++at;  // past the payload's size
    if (value >= 0x80 || static_cast<std::uint8_t>(bytes_.at(at + 1)) >= 0x80)
      throw std::runtime_error("the row number is not stored in one byte");
    bytes_.at(at + 1) = static_cast<char>(value);
  }

  // Every cell pointer of a leaf page names the n-th cell of `from` (a leaf too), copied to the same place
  // on it, and the page claims as many cells as there is room for pointers before that cell. Answers how
  // many it claims.
  std::size_t PointAllCellsAt(long leafPage, long from, int n) {
    const std::size_t head = HeaderAt(leafPage);
    const std::size_t at = U16(HeaderAt(from) + 8 + 2 * static_cast<std::size_t>(n));
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(PageAt(from) + at), pageSize_ - at,
                bytes_.begin() + static_cast<std::ptrdiff_t>(PageAt(leafPage) + at));
    const std::size_t room = (PageAt(leafPage) + at - (head + 8)) / 2;
    Put16(head + 3, static_cast<std::uint16_t>(room));
    for (std::size_t k = 0; k < room; ++k) Put16(head + 8 + 2 * k, static_cast<std::uint16_t>(at));
    return room;
  }

  // Two cells of an interior page change places: the children come in the wrong order, and so do the
  // row numbers of a walk through the table.
  void SwapCells(long interiorPage, int a, int b) {
    const std::size_t head = HeaderAt(interiorPage);
    const std::size_t pa = head + 12 + 2 * static_cast<std::size_t>(a), pb = head + 12 + 2 * static_cast<std::size_t>(b);
    const std::uint16_t first = U16(pa);
    Put16(pa, U16(pb));
    Put16(pb, first);
  }

  // Every other row of a table's leaf page keeps its number but not its values: each such record's header
  // claims more bytes than the record holds, so that those rows fail to read, one by one. Answers how
  // many rows were spoiled.
  int SpoilEveryOtherRecord(long leafPage) {
    const std::size_t head = HeaderAt(leafPage);
    int spoiled = 0;
    for (int n = 0; n < static_cast<int>(U16(head + 3)); n += 2, ++spoiled) bytes_.at(RecordAt(leafPage, n)) = 0x7f;
    return spoiled;
  }

  const std::string& Bytes() const { return bytes_; }
  void Save() const {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(bytes_.data(), static_cast<std::streamsize>(bytes_.size()));
  }

 private:
  std::size_t PageAt(long page) const { return static_cast<std::size_t>(page - 1) * pageSize_; }
  std::size_t HeaderAt(long page) const { return PageAt(page) + (page == 1 ? 100 : 0); }
  // Where the n-th cell of a page begins.
  std::size_t Cell(long page, int n) const {
    const std::size_t head = HeaderAt(page);
    const bool interior = bytes_[head] == 0x02 || bytes_[head] == 0x05;
    return PageAt(page) + U16(head + (interior ? 12 : 8) + 2 * static_cast<std::size_t>(n));
  }
  // Where the record of the n-th row of a table's leaf page begins: after the payload's size and the
  // row's number.
  std::size_t RecordAt(long leafPage, int n) const {
    std::size_t at = Cell(leafPage, n);
    for (int varint = 0; varint < 2; ++varint)
      while (static_cast<std::uint8_t>(bytes_.at(at++)) & 0x80) {
      }
    return at;
  }
  // A varint at `at`, which then stands past it.
  std::size_t Varint(std::size_t& at) const {
    std::size_t v = 0;
    for (int i = 0; i < 9; ++i) {
      const auto b = static_cast<std::uint8_t>(bytes_.at(at++));
      v = (v << 7) | (b & 0x7f);
      if (!(b & 0x80)) break;
    }
    return v;
  }
  std::uint32_t U16(std::size_t at) const {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes_.at(at)) << 8 | static_cast<std::uint8_t>(bytes_.at(at + 1)));
  }
  std::uint32_t U32(std::size_t at) const { return U16(at) << 16 | U16(at + 2); }
  void Put16(std::size_t at, std::uint16_t v) {
    bytes_.at(at) = static_cast<char>(v >> 8);
    bytes_.at(at + 1) = static_cast<char>(v & 0xff);
  }
  void Put32(std::size_t at, std::uint32_t v) {
    Put16(at, static_cast<std::uint16_t>(v >> 16));
    Put16(at + 2, static_cast<std::uint16_t>(v & 0xffff));
  }

  std::string path_;
  std::string bytes_;
  std::size_t pageSize_ = 4096;
};

}  // namespace localdb::damage
