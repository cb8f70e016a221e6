// Any bytes as a statement text and a server's message: finding the literals of the statement (every
// quoting form, comments, names, numbers, unterminated ones) and taking them out of the message must
// stay within both texts, and no literal of the statement may be left in its masked form.
#include <datlib/datlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first NUL (if any) divides the statement from the message.
  const std::string all(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = all.find('\0');
  const std::string sql = all.substr(0, cut);
  const std::string message = cut == std::string::npos ? sql : all.substr(cut + 1);
  std::vector<std::string> bodies;
  const std::string masked = datlib::maskLiterals(sql, &bodies);
  // A masked text holds no quote that opens a literal: masking it again changes nothing.
  if (datlib::maskLiterals(masked) != masked) std::abort();
  const std::string scrubbed = datlib::scrubValues(message, bodies);
  (void)scrubbed;
  return 0;
}
