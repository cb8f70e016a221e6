// The message component: user texts by number, read from catalogue files of our own
// ("<number><TAB><text>" a line) installed beside the program in the folder "messages".
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace messages {

class Catalogue {
 public:
  // Adds the texts of one file; a later file overrides numbers given earlier. Throws
  // std::runtime_error when the file cannot be read or a line is malformed.
  void LoadFile(const std::string& path);
  // Adds every "*.msg" file of the folder, in name order; a missing folder adds nothing.
  void LoadFolder(const std::string& dir);
  std::optional<std::string> Find(std::int32_t number) const;
  // The text, or a text that names the missing number.
  std::string Get(std::int32_t number) const;
  std::size_t Size() const { return texts_.size(); }

 private:
  std::map<std::int32_t, std::string> texts_;
};

// The process's catalogue: "<folder of the program>/messages/*.msg", then the folder named by
// the environment variable SUITE_MESSAGES_DIR when it is set.
Catalogue& Default();
std::string GetMessage(std::int32_t number);
// The text of a number with its placeholders ^1 to ^9 filled by the values in order (a placeholder
// without a value stays as it is), for programs of the group that word a text as the scheduler does.
std::string Format(std::int32_t number, const std::vector<std::string>& values);

}  // namespace messages
