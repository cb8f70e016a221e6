// A reader of a database file's own pages, for the repair: the file header, b-tree pages, their cells,
// overflow chains and the records of rows and index entries, as SQLite's documented file format lays
// them out, with the pages its write-ahead log commits read in place of the file's own. Every offset, count and length read from the file is checked against the page (or the
// file) before it is used: a damaged page yields what can be read of it and says what could not.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace localdb::detail::pages {

// What reading costs, counted in small steps (a page, a cell, a value), against one allowance for a
// whole repair: however a file is made, the work ends in proportion to its size.
class Allowance {
 public:
  explicit Allowance(std::int64_t steps) : total_(steps), left_(steps) {}
  // False, and nothing spent, once the steps would pass what is left.
  bool Spend(std::int64_t steps) {
    if (steps > left_) {
      left_ = 0;
      out_ = true;
      return false;
    }
    left_ -= steps;
    return true;
  }
  bool Out() const { return out_; }
  std::int64_t Spent() const { return total_ - left_; }
  std::int64_t Total() const { return total_; }

 private:
  std::int64_t total_, left_;
  bool out_ = false;
};

// A value as a record stores it. Texts and bytes are views into the reader's buffer: they stay valid
// until the next record is read.
struct Stored {
  enum class Kind : std::uint8_t { Null, Integer, Real, Text, Blob };
  Kind kind = Kind::Null;
  std::int64_t i = 0;
  double d = 0;
  std::string_view bytes;
};

// The kinds of b-tree page.
enum class PageKind : std::uint8_t { Other, TableInterior, TableLeaf, IndexInterior, IndexLeaf };

// A page read for its place in a tree.
struct TreePage {
  PageKind kind = PageKind::Other;
  // Interior pages: the children in order, each with the largest row number (table trees) of its part;
  // the last child (the page's right-most one) has none.
  struct Child {
    std::uint32_t page;
    std::optional<std::int64_t> upTo;
  };
  std::vector<Child> children;
  // Where each cell begins within the page (leaf pages and index interior pages), in the page's order;
  // a cell that more than one pointer names is listed once (the page is then damaged).
  std::vector<std::uint32_t> cells;
  bool damaged = false;  // a cell pointer or child out of bounds: what is listed could be read
};

// Reads a varint at `at`, not past the end of bytes; its value and where it ends, or nothing.
std::optional<std::pair<std::uint64_t, std::size_t>> Varint(std::string_view bytes, std::size_t at);

class File {
 public:
  // The file's layout from its header; nothing when the header is not one of a database file this reader
  // can follow (a page size that is no power of two between 512 and 65536, pages that leave too little
  // room). With log (a descriptor of the file's write-ahead log, or -1), each page the log's last
  // committed transaction left is read from the log, and the file ends where that transaction ended it:
  // frames past the last commit, or past the first frame whose checksum or salt fails, are not the
  // file's, as SQLite itself reads a log. Nothing also when the log cannot be read, or its pages are of
  // another size than the file's. The descriptors stay the caller's.
  static std::optional<File> Open(int fd, int log = -1);

  // The pages the database has: as many as the log's last commit names, else the file's header when it is
  // current, else as many as the file holds whole. Page numbers beyond it are no page of the database.
  std::uint32_t Pages() const { return pages_; }
  // The same count, as the repair reports it.
  std::uint32_t Named() const { return pages_; }
  // The pages of those that either the file (whole) or the log's committed frames hold, each given a slot
  // from 1 to Held(): what the reader may read, and what memory kept per page is sized by, so that however
  // many pages a header or a commit names, the reader works in proportion to the bytes the two files hold.
  std::uint32_t Held() const { return mainHeld_ + static_cast<std::uint32_t>(extra_.size()); }
  // A page's slot, or 0 for a page neither file holds (or none of the database's).
  std::uint32_t Slot(std::uint32_t page) const;
  // The page in a slot from 1 to Held().
  std::uint32_t PageIn(std::uint32_t slot) const {
    return slot <= mainHeld_ ? slot : extra_[static_cast<std::size_t>(slot - mainHeld_ - 1)];
  }
  // The pages of the database neither the file nor its log holds: past the end of a file cut short (a page
  // only partly there included), and not written by the log's commits either. They are missing: never read
  // (as zeros or otherwise), and the rows on them are counted as unread.
  std::uint32_t Missing() const { return pages_ - Held(); }
  std::uint32_t PageSize() const { return pageSize_; }
  // The text encoding of the file's texts: 1 UTF-8, 2 UTF-16 little-endian, 3 UTF-16 big-endian.
  int Encoding() const { return encoding_; }

  // The page's bytes into buf; false for a page outside the database, a missing one, or one that cannot be
  // read.
  bool Read(std::uint32_t page, std::string& buf) const;
  // What reading one page costs against an allowance: in proportion to its bytes, so that however a
  // file makes the reader come back to a page, the bytes read stay in proportion to the allowance.
  std::int64_t ReadCost() const { return 1 + pageSize_ / 16; }
  // How many pages were read so far, each counted every time.
  std::int64_t PagesRead() const { return reads_; }
  // The pages the free-page list names, as far as it can be read (each page of the list read once).
  std::vector<std::uint32_t> FreePages(Allowance& allowance) const;

  // The page's kind, children and cells, from its bytes (as Read gave them).
  TreePage Parse(std::uint32_t page, const std::string& bytes) const;

  // A cell of a table leaf: its row number and its record's payload (local bytes and overflow pages put
  // together into payload). claim is asked for each overflow page before it is read, and may refuse it
  // (a page already read elsewhere). False when the cell or its overflow cannot be read whole; rowid is
  // set whenever the cell's start could be read.
  template <class Claim>
  bool TableCell(const std::string& bytes, std::uint32_t at, std::optional<std::int64_t>& rowid,
                 std::string& payload, Claim&& claim, Allowance& allowance) const;
  // The row number of a table leaf's cell, when its start can be read.
  std::optional<std::int64_t> CellRowid(const std::string& bytes, std::uint32_t at) const {
    const auto head = TableCellHead(bytes, at);
    if (!head) return std::nullopt;
    return head->rowid;
  }
  // A cell of an index page (leaf or interior): its entry's payload.
  template <class Claim>
  bool IndexCell(const std::string& bytes, std::uint32_t at, bool interior, std::string& payload, Claim&& claim,
                 Allowance& allowance) const;

 private:
  // The start of a table leaf's cell: its payload's size, its row number and where its payload begins.
  struct CellHead {
    std::uint64_t size;
    std::int64_t rowid;
    std::size_t payload;
  };
  std::optional<CellHead> TableCellHead(const std::string& bytes, std::uint32_t at) const {
    const std::string_view page(bytes.data(), usable_);
    auto size = Varint(page, at);
    auto number = size ? Varint(page, size->second) : std::nullopt;
    if (!number) return std::nullopt;
    return CellHead{size->first, static_cast<std::int64_t>(number->first), number->second};
  }
  bool Payload(const std::string& bytes, std::uint32_t at, std::uint64_t size, std::uint64_t maxLocal,
               std::string& payload, bool (*claim)(void*, std::uint32_t), void* claimArg,
               Allowance& allowance) const;
  bool ReadAt(int fd, std::uint64_t at, char* buf, std::size_t n) const;
  std::uint32_t usable_ = 0, pageSize_ = 0, pages_ = 0, freeTrunk_ = 0;
  // Pages 1 to mainHeld_ are held (by the file whole, or the log); extra_ lists, in order, the pages above
  // them that only the log holds.
  std::uint32_t mainHeld_ = 0;
  std::vector<std::uint32_t> extra_;
  int encoding_ = 1;
  int fd_ = -1, log_ = -1;
  std::uint64_t mainBytes_ = 0;
  mutable std::int64_t reads_ = 0;
  // Page number -> where its newest committed copy's bytes begin in the log.
  std::unordered_map<std::uint32_t, std::uint64_t> logged_;
};

// The values of a record; false when its header or its values do not fit its bytes exactly.
bool Record(std::string_view payload, std::vector<Stored>& values);

template <class Claim>
bool File::TableCell(const std::string& bytes, std::uint32_t at, std::optional<std::int64_t>& rowid,
                     std::string& payload, Claim&& claim, Allowance& allowance) const {
  rowid.reset();
  const auto head = TableCellHead(bytes, at);
  if (!head) return false;
  rowid = head->rowid;
  auto call = [](void* c, std::uint32_t p) { return (*static_cast<std::remove_reference_t<Claim>*>(c))(p); };
  return Payload(bytes, static_cast<std::uint32_t>(head->payload), head->size, usable_ - 35, payload, call, &claim,
                 allowance);
}

template <class Claim>
bool File::IndexCell(const std::string& bytes, std::uint32_t at, bool interior, std::string& payload, Claim&& claim,
                     Allowance& allowance) const {
  const std::string_view page(bytes.data(), usable_);
  auto size = Varint(page, at + (interior ? 4 : 0));
  if (!size) return false;
  auto call = [](void* c, std::uint32_t p) { return (*static_cast<std::remove_reference_t<Claim>*>(c))(p); };
  return Payload(bytes, static_cast<std::uint32_t>(size->second), size->first, (usable_ - 12) * 64 / 255 - 23,
                 payload, call, &claim, allowance);
}

}  // namespace localdb::detail::pages
