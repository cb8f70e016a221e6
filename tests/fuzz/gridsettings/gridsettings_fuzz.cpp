// Any bytes as the saved looks of the task grids and the main window's place (the entries CT0, FT0, T0,
// CT1, FT1, T1 and W, one a line): reading never fails on them, leaves every display position once,
// keeps widths in range, and what the window would save from the result reads back the same.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>

#include "ui/GridLayouts.h"

using namespace taskhost::ui;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckLayout(const GridLayout& g) {
  bool seen[kMaxGridColumns] = {};
  for (int i = 0; i < g.Count; ++i) {
    Check(g.Order[i] >= 0 && g.Order[i] < g.Count && !seen[g.Order[i]]);
    seen[g.Order[i]] = true;
    Check(g.Width[i] >= 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const char* const keys[] = {"CT0", "FT0", "T0", "CT1", "FT1", "T1", "W"};
  std::map<std::string, std::string> entries;
  std::string text(reinterpret_cast<const char*>(data), size);
  std::size_t from = 0;
  for (const char* key : keys) {
    std::size_t end = text.find('\n', from);
    entries[key] = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
    if (end == std::string::npos) break;
    from = end + 1;
  }
  LayoutSettings settings{[&](const std::string& k) { return entries.count(k) ? entries[k] : std::string(); },
                          [&](const std::string& k, const std::string& v) { entries[k] = v; }};
  auto caption = [](std::int32_t n) { return "caption " + std::to_string(n); };

  GridLayouts read(caption);
  read.InitGridLayouts(settings, [](const std::string&) {});
  CheckLayout(read.Layout[0]);
  CheckLayout(read.Layout[1]);

  std::map<std::string, std::string> saved;
  LayoutSettings into{[&](const std::string& k) { return saved.count(k) ? saved[k] : std::string(); },
                      [&](const std::string& k, const std::string& v) { saved[k] = v; }};
  read.SaveGridSettings(into);
  GridLayouts again(caption);
  bool damaged = false;
  again.InitGridLayouts(into, [&](const std::string&) { damaged = true; });
  Check(!damaged);
  for (int n = 0; n < 2; ++n) {
    Check(again.Layout[n].Width == read.Layout[n].Width);
    Check(again.Layout[n].Order == read.Layout[n].Order);
    Check(again.Layout[n].Visible == read.Layout[n].Visible);
    Check(again.Look[n].BackColor.value_or(kWindowBackgroundColour) ==
          read.Look[n].BackColor.value_or(kWindowBackgroundColour));
  }

  try {
    if (auto place = ParseWindowPlace(entries["W"])) Check(ParseWindowPlace(WindowPlaceText(*place)) == place);
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
