// Any bytes as a value the database server sends in its text form, for a column of any type the driver
// maps and any declared length: reading it into the column's item (dates and times, numbers, counted
// texts of declared characters, bytes in either escape form, blobs) stays within the item, and the
// item is given back to the server's form just as safely. A server of another encoding than UTF-8 (bytes
// of no declared encoding, single-byte ones, the EUC ones) never hands a text item one that cannot be read as UTF-8.
#include "internal.h"
#include "utf8/characters.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Byte 0 picks the server type (its high bit: a server of another encoding than UTF-8, the three
  // after it which one), bytes 1 and 2 its declared length; the rest is the
  // value (the server's texts hold no NUL: it ends there).
  static const uint32_t kTypes[] = {16, 17, 19, 20, 21, 23, 25, 26, 700, 701, 1042, 1043, 1082, 1114, 1184, 1700};
  if (size < 3) return 0;
  const uint32_t oid = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
  const int typmod = (data[1] << 8 | data[2]) - 1;
  std::string text(reinterpret_cast<const char*>(data) + 3, size - 3);
  text = text.substr(0, text.find('\0'));
  static const char* const kEncodings[] = {"SQL_ASCII", "EUC_JIS_2004", "EUC_JP", "EUC_TW", "WIN1252", "EUC_CN", "EUC_KR", "LATIN1"};
  datlib::Connection conn;
  conn.serverEncoding = data[0] & 0x80 ? kEncodings[data[0] >> 4 & 7] : "UTF8";
  conn.characters.open(conn.serverEncoding);
  if (data[0] & 0x80) conn.codec.open(conn.serverEncoding);
  // The column is sized for the server's characters, as the driver sizes it.
  datlib::Item item;
  datlib::typeForServer(oid, typmod, false, item, conn.serverEncoding);
  if (item.length < 0 || item.length > 4 * 65536 + 4) std::abort();
  datlib::Statement stmt;
  stmt.conn = &conn;
  const bool refused = datlib::serverToItem(text.c_str(), static_cast<int>(text.size()), false, item, stmt) < 0;
  // A server of another encoding gives a text item nothing that cannot be read as UTF-8.
  if (!refused && !datlib::notText(stmt, item, text.c_str(), static_cast<int>(text.size())).empty()) std::abort();
  // The same bytes as a text of the server's for an explanation come back as UTF-8, and a text of ours
  // is either sent whole or refused with a reason.
  if (conn.codec.converts()) {
    if (utf8::FirstStrayByte(conn.codec.readable(text.c_str())) != std::string::npos) std::abort();
    std::string sent;
    std::size_t at = 0;
    if (!conn.codec.fromUtf8(text, sent, at) && (at >= text.size() || conn.codec.unsendable(text).empty())) std::abort();
  }
  if (refused) return 0;
  if (item.data.size() < static_cast<std::size_t>(item.length)) std::abort();
  std::optional<std::string> out;
  bool binary = false;
  if (item.type != datlib::kTextBlob && item.type != datlib::kBinaryBlob) (void)datlib::itemToServer(item, out, binary);
  return 0;
}
