// The file format as the repair reads it (see pages.h). Numbers in the file are big-endian; a b-tree
// page's header begins 100 bytes in on page 1, after the file's header.
#include "pages.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <iterator>

#include "files/claim.h"

namespace localdb::detail::pages {

namespace {

std::uint32_t U16(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at]) << 8 | static_cast<std::uint8_t>(b[at + 1]));
}
std::uint32_t U32(std::string_view b, std::size_t at) { return U16(b, at) << 16 | U16(b, at + 2); }

// The longest payload a cell may claim: SQLite's own limit on a value's length (a record holds at least
// one value, plus its header).
constexpr std::uint64_t kLongestPayload = 1'000'000'000ull + 64;

}  // namespace

std::optional<std::pair<std::uint64_t, std::size_t>> Varint(std::string_view b, std::size_t at) {
  std::uint64_t v = 0;
  for (int i = 0; i < 9; ++i) {
    if (at + static_cast<std::size_t>(i) >= b.size()) return std::nullopt;
    const auto byte = static_cast<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
    if (i == 8) return std::make_pair(v << 8 | byte, at + 9);
    v = v << 7 | (byte & 0x7f);
    if (!(byte & 0x80)) return std::make_pair(v, at + static_cast<std::size_t>(i) + 1);
  }
  return std::nullopt;
}

bool Record(std::string_view payload, std::vector<Stored>& values) {
  values.clear();
  auto header = Varint(payload, 0);
  // The record's header claims its own length: within the payload, and past the varint that says so.
  if (!header || header->first < header->second || !files::claimFits(0, header->first, payload.size(), payload.size()))
    return false;
  const std::size_t headerEnd = static_cast<std::size_t>(header->first);
  std::size_t at = header->second, body = headerEnd;
  while (at < headerEnd) {
    auto type = Varint(payload.substr(0, headerEnd), at);
    if (!type) return false;
    at = type->second;
    const std::uint64_t t = type->first;
    Stored v;
    std::size_t width = 0;
    switch (t) {
      case 0: break;
      case 1: width = 1; break;
      case 2: width = 2; break;
      case 3: width = 3; break;
      case 4: width = 4; break;
      case 5: width = 6; break;
      case 6: width = 8; break;
      case 7: width = 8; break;
      case 8: v.kind = Stored::Kind::Integer; v.i = 0; break;
      case 9: v.kind = Stored::Kind::Integer; v.i = 1; break;
      case 10:
      case 11: return false;  // kept for the format's own use, never in a record
      default: {
        const std::uint64_t n = (t - 12) / 2;
        if (!files::claimFits(body, n, payload.size(), payload.size())) return false;
        width = static_cast<std::size_t>(n);
        v.kind = t % 2 ? Stored::Kind::Text : Stored::Kind::Blob;
      }
    }
    if (!files::claimFits(body, width, payload.size(), payload.size())) return false;
    if (t >= 1 && t <= 6) {
      // A two's-complement integer of `width` bytes.
      std::uint64_t u = static_cast<std::uint8_t>(payload[body]) & 0x80 ? ~std::uint64_t{0} : 0;
      for (std::size_t k = 0; k < width; ++k) u = u << 8 | static_cast<std::uint8_t>(payload[body + k]);
      v.kind = Stored::Kind::Integer;
      v.i = static_cast<std::int64_t>(u);
    } else if (t == 7) {
      std::uint64_t u = 0;
      for (std::size_t k = 0; k < 8; ++k) u = u << 8 | static_cast<std::uint8_t>(payload[body + k]);
      v.kind = Stored::Kind::Real;
      std::memcpy(&v.d, &u, sizeof v.d);
    } else if (t >= 12) {
      v.bytes = payload.substr(body, width);
    }
    body += width;
    values.push_back(v);
  }
  // Every byte of the record belongs to a value: a record that claims more or less than it holds was
  // not written as it stands.
  return at == headerEnd && body == payload.size();
}

namespace {

// The log's checksum: pairs of 32-bit words (in the byte order the log's magic number names) summed
// into two running totals, carried from the log's header through each frame in turn.
void LogSum(std::string_view b, bool bigEndian, std::uint32_t& s0, std::uint32_t& s1) {
  for (std::size_t i = 0; i + 8 <= b.size(); i += 8) {
    auto word = [&](std::size_t at) {
      const auto* u = reinterpret_cast<const std::uint8_t*>(b.data() + at);
      return bigEndian ? (std::uint32_t{u[0]} << 24 | std::uint32_t{u[1]} << 16 | std::uint32_t{u[2]} << 8 | u[3])
                       : (std::uint32_t{u[3]} << 24 | std::uint32_t{u[2]} << 16 | std::uint32_t{u[1]} << 8 | u[0]);
    };
    s0 += word(i) + s1;
    s1 += word(i + 4) + s0;
  }
}

}  // namespace

bool File::ReadAt(int fd, std::uint64_t at, char* buf, std::size_t n) const {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd, buf + done, n - done, static_cast<off_t>(at + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

std::optional<File> File::Open(int fd, int log) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::nullopt;
  File f;
  f.fd_ = fd;
  f.mainBytes_ = static_cast<std::uint64_t>(st.st_size);
  // The log: its header (magic number, format, page size, salts, checksum), then frames of a page each
  // (the page's number, the file's size in pages after a commit, the salts and the running checksum).
  std::uint32_t logPageSize = 0, committedPages = 0;
  struct stat ls;
  if (log >= 0 && ::fstat(log, &ls) == 0 && ls.st_size >= 32) {
    char head[32];
    if (!f.ReadAt(log, 0, head, sizeof head)) return std::nullopt;
    const std::string_view h(head, sizeof head);
    const std::uint32_t magic = U32(h, 0);
    const std::uint32_t size = U32(h, 8);
    const std::uint32_t pageSize = size == 1 ? 65536 : size;
    std::uint32_t s0 = 0, s1 = 0;
    const bool big = magic & 1;
    LogSum(h.substr(0, 24), big, s0, s1);
    // A log whose header is not whole holds nothing (SQLite starts it afresh).
    if ((magic & ~1u) == 0x377f0682u && U32(h, 4) == 3007000 && pageSize >= 512 && pageSize <= 65536 &&
        (pageSize & (pageSize - 1)) == 0 && s0 == U32(h, 24) && s1 == U32(h, 28)) {
      logPageSize = pageSize;
      const std::uint32_t salt1 = U32(h, 16), salt2 = U32(h, 20);
      std::unordered_map<std::uint32_t, std::uint64_t> pending;
      std::string frame(24 + static_cast<std::size_t>(pageSize), '\0');
      const auto bytes = static_cast<std::uint64_t>(ls.st_size);
      // Frames are read while the log holds them whole: a log as large as it likes (a sparse one included)
      // is read only until its first frame whose salt or checksum fails.
      for (std::uint64_t at = 32; files::claimFits(at, frame.size(), bytes, bytes); at += frame.size()) {
        if (!f.ReadAt(log, at, frame.data(), frame.size())) return std::nullopt;
        const std::string_view fr(frame);
        const std::uint32_t page = U32(fr, 0), commit = U32(fr, 4);
        if (page == 0 || U32(fr, 8) != salt1 || U32(fr, 12) != salt2) break;
        LogSum(fr.substr(0, 8), big, s0, s1);
        LogSum(fr.substr(24), big, s0, s1);
        if (s0 != U32(fr, 16) || s1 != U32(fr, 20)) break;
        pending[page] = at + 24;
        if (commit != 0) {
          for (auto& [p, where] : pending) f.logged_[p] = where;
          pending.clear();
          committedPages = commit;
        }
      }
    }
  }
  if (!f.logged_.empty()) f.log_ = log;
  // The file's header, as the newest copy of its first page holds it.
  char head[100];
  if (auto first = f.logged_.find(1); first != f.logged_.end()) {
    if (!f.ReadAt(log, first->second, head, sizeof head)) return std::nullopt;
  } else if (f.mainBytes_ < 100 || !f.ReadAt(fd, 0, head, sizeof head)) {
    return std::nullopt;
  }
  const std::string_view h(head, sizeof head);
  if (std::memcmp(head, "SQLite format 3", 16) != 0) return std::nullopt;
  const std::uint32_t size = U16(h, 16);
  f.pageSize_ = size == 1 ? 65536 : size;
  if (f.pageSize_ < 512 || f.pageSize_ > 65536 || (f.pageSize_ & (f.pageSize_ - 1)) != 0) return std::nullopt;
  if (!f.logged_.empty() && logPageSize != f.pageSize_) return std::nullopt;
  const std::uint32_t reserved = static_cast<std::uint8_t>(head[20]);
  if (f.pageSize_ - reserved < 480) return std::nullopt;
  f.usable_ = f.pageSize_ - reserved;
  // The pages of the database: as many as the log's last commit names, else as the header names when it
  // is known to be current (pages of the file past it are no longer the database's; a file shorter than it
  // was cut short), else as many as the file holds. However many that is, only the pages the file holds
  // whole and those the log's commits wrote are read: the others are missing. A page the log's last
  // commit holds is never dropped for the file being short, whatever its number.
  const std::uint64_t whole = f.mainBytes_ / f.pageSize_;
  std::uint64_t pages = whole;
  const std::uint32_t counted = U32(h, 28);
  if (committedPages != 0) pages = committedPages;
  else if (counted != 0 && U32(h, 92) == U32(h, 24)) pages = counted;
  f.pages_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(pages, UINT32_MAX));
  // Pages past the database's end are none of its own, in the file or in the log (a commit that made the
  // database smaller leaves them behind).
  for (auto it = f.logged_.begin(); it != f.logged_.end();)
    it = it->first > f.pages_ ? f.logged_.erase(it) : std::next(it);
  f.mainHeld_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(whole, f.pages_));
  for (const auto& [page, where] : f.logged_)
    if (page > f.mainHeld_) f.extra_.push_back(page);
  std::sort(f.extra_.begin(), f.extra_.end());
  f.freeTrunk_ = U32(h, 32);
  const std::uint32_t encoding = U32(h, 56);
  f.encoding_ = encoding >= 1 && encoding <= 3 ? static_cast<int>(encoding) : 1;
  return f;
}

std::uint32_t File::Slot(std::uint32_t page) const {
  if (page == 0 || page > pages_) return 0;
  if (page <= mainHeld_) return page;
  const auto at = std::lower_bound(extra_.begin(), extra_.end(), page);
  if (at == extra_.end() || *at != page) return 0;
  return mainHeld_ + 1 + static_cast<std::uint32_t>(at - extra_.begin());
}

bool File::Read(std::uint32_t page, std::string& buf) const {
  // A page neither file holds is missing: it is never read as zeros in place of its bytes.
  if (Slot(page) == 0) return false;
  ++reads_;
  buf.resize(pageSize_);
  if (auto logged = logged_.find(page); logged != logged_.end()) return ReadAt(log_, logged->second, buf.data(), pageSize_);
  return ReadAt(fd_, static_cast<std::uint64_t>(page - 1) * pageSize_, buf.data(), pageSize_);
}

std::vector<std::uint32_t> File::FreePages(Allowance& allowance) const {
  std::vector<std::uint32_t> out;
  std::vector<bool> seen(static_cast<std::size_t>(Held()) + 1);
  std::string buf;
  for (std::uint32_t trunk = freeTrunk_; Slot(trunk) != 0 && !seen[Slot(trunk)];) {
    seen[Slot(trunk)] = true;
    if (!allowance.Spend(ReadCost()) || !Read(trunk, buf)) break;
    out.push_back(trunk);
    const std::string_view b(buf);
    const std::uint32_t count = U32(b, 4);
    // More than the page holds: the list is damaged here.
    if (!files::claimFits(8, 4 * std::uint64_t{count}, usable_, usable_)) break;
    if (!allowance.Spend(count)) break;
    for (std::uint32_t k = 0; k < count; ++k) {
      const std::uint32_t leaf = U32(b, 8 + 4 * static_cast<std::size_t>(k));
      if (Slot(leaf) != 0) out.push_back(leaf);
    }
    trunk = U32(b, 0);
  }
  return out;
}

TreePage File::Parse(std::uint32_t page, const std::string& bytes) const {
  TreePage p;
  const std::string_view b(bytes.data(), usable_);
  const std::size_t head = page == 1 ? 100 : 0;
  switch (static_cast<std::uint8_t>(b[head])) {
    case 0x05: p.kind = PageKind::TableInterior; break;
    case 0x0d: p.kind = PageKind::TableLeaf; break;
    case 0x02: p.kind = PageKind::IndexInterior; break;
    case 0x0a: p.kind = PageKind::IndexLeaf; break;
    default: return p;
  }
  const bool interior = p.kind == PageKind::TableInterior || p.kind == PageKind::IndexInterior;
  const std::size_t pointers = head + (interior ? 12 : 8);
  const std::uint32_t count = U16(b, head + 3);
  // The cell pointers lie between the page's header and its cells, each pointing past them.
  if (!files::claimFits(pointers, 2 * std::uint64_t{count}, usable_, usable_)) {
    p.damaged = true;
    return p;
  }
  const std::size_t firstCell = pointers + 2 * static_cast<std::size_t>(count);
  auto inPage = [&](std::uint32_t child) { return child >= 1 && child <= pages_; };
  std::vector<bool> named(usable_);
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::uint32_t at = U16(b, pointers + 2 * static_cast<std::size_t>(k));
    if (at < firstCell || at >= usable_ || named[at]) {
      p.damaged = true;
      continue;
    }
    named[at] = true;
    if (p.kind == PageKind::TableInterior) {
      // A child's page number, then the largest row number in it.
      if (at + 4 > usable_) {
        p.damaged = true;
        continue;
      }
      const std::uint32_t child = U32(b, at);
      auto key = Varint(b, at + 4);
      if (!key || !inPage(child)) {
        p.damaged = true;
        continue;
      }
      p.children.push_back({child, static_cast<std::int64_t>(key->first)});
    } else {
      if (p.kind == PageKind::IndexInterior) {
        if (at + 4 > usable_ || !inPage(U32(b, at))) {
          p.damaged = true;
          continue;
        }
        p.children.push_back({U32(b, at), std::nullopt});
      }
      p.cells.push_back(at);
    }
  }
  if (interior) {
    const std::uint32_t right = U32(b, head + 8);
    if (inPage(right)) p.children.push_back({right, std::nullopt});
    else p.damaged = true;
  }
  return p;
}

bool File::Payload(const std::string& bytes, std::uint32_t at, std::uint64_t size, std::uint64_t maxLocal,
                   std::string& payload, bool (*claim)(void*, std::uint32_t), void* claimArg,
                   Allowance& allowance) const {
  payload.clear();
  // Where the cell keeps the whole payload in the page, and where only its first part, the rest in a
  // chain of overflow pages (each: the next page's number, then its share of the bytes).
  const std::uint64_t minLocal = (usable_ - 12) * 32 / 255 - 23;
  const std::uint64_t perPage = usable_ - 4;
  // A payload no longer than SQLite lets a value be, and than the pages the two files hold could carry.
  const std::uint64_t held = *files::addChecked(*files::mulChecked(Held(), perPage), usable_);
  if (!files::claimFits(0, size, held, kLongestPayload)) return false;
  std::uint64_t local = size;
  if (size > maxLocal) {
    const std::uint64_t k = minLocal + (size - minLocal) % perPage;
    local = k <= maxLocal ? k : minLocal;
  }
  // The part the cell keeps, and the overflow page's number after it, lie within the page.
  if (!files::claimFits(at, local + (local < size ? 4 : 0), usable_, usable_)) return false;
  if (!allowance.Spend(1 + static_cast<std::int64_t>((size - local + perPage - 1) / perPage) * ReadCost()))
    return false;
  payload.assign(bytes, at, static_cast<std::size_t>(local));
  if (local == size) return true;
  std::uint32_t next = U32(bytes, at + static_cast<std::size_t>(local));
  std::string page;
  while (payload.size() < size) {
    if (next == 0 || next > pages_ || !claim(claimArg, next) || !Read(next, page)) return false;
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(perPage, size - payload.size()));
    payload.append(page, 4, take);
    next = U32(page, 0);
  }
  return true;
}

}  // namespace localdb::detail::pages
