// Column layouts of the task grids: defaults, the saved texts read back (both forms) and written.
#include "ui/GridLayouts.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "automation/error.h"
#include "utf8/characters.h"

namespace taskhost::ui {

namespace {

constexpr char kSep = ':';

std::vector<std::string> Fields(const std::string& text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (true) {
    std::size_t at = text.find(kSep, from);
    if (at == std::string::npos) {
      out.push_back(text.substr(from));
      return out;
    }
    out.push_back(text.substr(from, at - from));
    from = at + 1;
  }
}

[[noreturn]] void Damaged(const std::string& key, const std::string& why) {
  throw std::invalid_argument("The setting " + key + " is damaged (" + why + ") and is not used.");
}

// The field as a number, or the damage named.
double Number(const std::vector<std::string>& fields, std::size_t i, const std::string& key) {
  if (i >= fields.size()) Damaged(key, "it ends early");
  auto v = ParseSettingNumber(fields[i]);
  if (!v) Damaged(key, "'" + fields[i] + "' is no number");
  return *v;
}

std::int16_t Whole16(double v, const std::string& key) {
  double r = std::nearbyint(v);
  if (r < -32768 || r > 32767) Damaged(key, "a value leaves the 16-bit range");
  return static_cast<std::int16_t>(r);
}

void CheckGrid(int grid) {
  if (grid != kCompletedGrid && grid != kTaskGrid)
    automation::RaiseError(automation::kSubscriptOutOfRange, "fmTsksTop.GridLayout");
}

}  // namespace

std::optional<double> ParseSettingNumber(const std::string& text) {
  std::size_t b = text.find_first_not_of(' ');
  if (b == std::string::npos) return std::nullopt;
  std::size_t e = text.find_last_not_of(' ');
  std::string t = text.substr(b, e - b + 1);
  // Only the forms a number was ever written in: no hexadecimal, infinity or "nan".
  for (char c : t)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E'))
      return std::nullopt;
  char* end = nullptr;
  double v = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::string SingleText(float value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.7G", static_cast<double>(value));
  return buf;
}

void MakePositionsUnique(GridLayout& layout) {
  const int n = layout.Count;
  std::array<bool, kMaxGridColumns> taken{};
  std::array<bool, kMaxGridColumns> keep{};
  for (int i = 0; i < n; ++i) {
    int o = layout.Order[i];
    if (o >= 0 && o < n && !taken[o]) taken[o] = keep[i] = true;
  }
  for (int i = 0; i < n; ++i) {
    if (keep[i]) continue;
    int free = 0;
    while (taken[free]) ++free;
    taken[free] = true;
    layout.Order[i] = static_cast<std::int16_t>(free);
  }
}

void GridLayouts::SetColumnDefault(int grid, int column, std::int16_t offset, std::int16_t width, std::int16_t position,
                                   bool visible) {
  CheckGrid(grid);
  if (column < 1 || column > kMaxGridColumns)
    automation::RaiseError(automation::kSubscriptOutOfRange, "fmTsksTop.SetColumnDefault");
  if (offset > 32767 - 600) automation::RaiseError(automation::kOverflow, "fmTsksTop.SetColumnDefault");
  GridLayout& g = Layout[grid];
  const int slot = column - 1;
  g.Caption[slot] = message_(600 + offset);
  long w = std::max<long>(width, static_cast<long>(utf8::Characters(g.Caption[slot])));
  if (InitialVbxToOcx) w *= kTwipsPerCharacter;
  if (w > 32767) automation::RaiseError(automation::kOverflow, "fmTsksTop.SetColumnDefault");
  g.Width[slot] = static_cast<std::int16_t>(w);
  g.Order[slot] = static_cast<std::int16_t>(position - 1);
  g.Visible[slot] = visible ? -1 : 0;
}

void GridLayouts::SetNameColumns(int grid) {
  SetColumnDefault(grid, 1, 48, 18, 1, true);
  SetColumnDefault(grid, 2, 49, 20, 2, true);
}

void GridLayouts::InitGridLayouts(const LayoutSettings& settings, const std::function<void(const std::string&)>& report) {
  Layout = {};
  Look = {};
  ColumnsSaved = {};
  InitialVbxToOcx = -1;
  // Completed jobs: where each ran, its start, when its result was last viewed, errors. The place
  // column once shared its position with the viewing column; it takes the third place it shows in.
  // A place on the request server names the database, the batch and the job after it ("Request server
  // central, 70412, 17"), a duration of a recurring task its first and last day: their columns are as
  // wide as those texts are, so that the grids open showing them whole.
  SetNameColumns(kCompletedGrid);
  SetColumnDefault(kCompletedGrid, 3, 35, 29, 3, true);
  SetColumnDefault(kCompletedGrid, 4, 36, 25, 4, true);
  SetColumnDefault(kCompletedGrid, 5, 37, 22, 5, true);
  SetColumnDefault(kCompletedGrid, 6, 38, 13, 6, true);
  Layout[kCompletedGrid].Count = 6;
  // Tasks: next run, status, place, time of day, frequency, duration.
  SetNameColumns(kTaskGrid);
  SetColumnDefault(kTaskGrid, 3, 39, 24, 3, true);
  SetColumnDefault(kTaskGrid, 4, 40, 12, 4, true);
  SetColumnDefault(kTaskGrid, 5, 41, 26, 5, true);
  SetColumnDefault(kTaskGrid, 6, 42, 16, 6, true);
  SetColumnDefault(kTaskGrid, 7, 43, 12, 7, true);
  SetColumnDefault(kTaskGrid, 8, 44, 21, 8, true);
  Layout[kTaskGrid].Count = 8;
  LoadGridSettings(settings, report);
}

void GridLayouts::LoadGridSettings(const LayoutSettings& settings, const std::function<void(const std::string&)>& report) {
  auto tell = [&](const std::exception& e) {
    if (report) report(e.what());
  };
  bool columnsEnded = false;
  for (int n = 0; n < 2; ++n) {
    const std::string suffix = std::to_string(n);
    // A damaged colour or font is passed over alone: the window still opens with its own.
    try {
      const std::string key = "CT" + suffix, text = settings.read(key);
      if (!text.empty()) {
        double v = Number({text}, 0, key);
        if (std::nearbyint(v) < INT32_MIN || std::nearbyint(v) > INT32_MAX) Damaged(key, "the colour leaves the 32-bit range");
        Look[n].BackColor = static_cast<std::int32_t>(std::nearbyint(v));
      }
    } catch (const std::invalid_argument& e) {
      tell(e);
    }
    try {
      const std::string key = "FT" + suffix, text = settings.read(key);
      if (!text.empty()) {
        auto f = Fields(text);
        GridFont font;
        font.Name = f[0];
        if (font.Name.empty()) Damaged(key, "the font has no name");
        font.Bold = Number(f, 1, key) != 0;
        font.Size = Number(f, 2, key) / 100;
        if (!(font.Size >= 1 && font.Size <= 1638)) Damaged(key, "the size is out of range");
        font.Italic = Number(f, 3, key) != 0;
        Look[n].Font = font;
      }
    } catch (const std::invalid_argument& e) {
      tell(e);
    }
    if (columnsEnded) continue;
    const std::string key = "T" + suffix, text = settings.read(key);
    if (text.empty()) continue;
    // From the first column text on, a damaged text ends the reading; what was taken stays.
    try {
      auto f = Fields(text);
      GridLayout& g = Layout[n];
      double count = Number(f, 0, key);
      if (count != g.Count) continue;  // written for another set of columns
      InitialVbxToOcx = -1;
      for (int i = 0; i < g.Count; ++i)
        if (Number(f, 2 + 3 * i, key) == 0) {
          InitialVbxToOcx = 0;
          break;
        }
      for (int i = 0; i < g.Count; ++i) {
        double width = Number(f, 1 + 3 * i, key);
        double position = Number(f, 2 + 3 * i, key);
        double visible = Number(f, 3 + 3 * i, key);
        if (width < 0) Damaged(key, "a width is negative");
        if (InitialVbxToOcx) {
          width *= kTwipsPerCharacter;
          position -= 1;
        } else {
          width /= 1000;
        }
        g.Width[i] = Whole16(width, key);
        g.Order[i] = Whole16(position, key);
        g.Visible[i] = visible != 0 ? -1 : 0;
      }
      MakePositionsUnique(g);
      ColumnsSaved[n] = true;
    } catch (const std::invalid_argument& e) {
      tell(e);
      MakePositionsUnique(Layout[n]);
      columnsEnded = true;
    }
  }
}

std::string GridLayouts::ColumnsText(int grid) const {
  CheckGrid(grid);
  const GridLayout& g = Layout[grid];
  std::string t = std::to_string(g.Count) + kSep;
  for (int i = 0; i < g.Count; ++i)
    t += SingleText(static_cast<float>(g.Width[i]) * 1000.0f) + kSep + std::to_string(g.Order[i]) + kSep +
         (g.Visible[i] ? "1" : "0") + kSep;
  return t;
}

std::string GridLayouts::FontText(const GridFont& font) {
  return font.Name + kSep + (font.Bold ? "1" : "0") + kSep + SingleText(static_cast<float>(font.Size * 100)) + kSep +
         (font.Italic ? "1" : "0") + kSep;
}

void GridLayouts::SaveGridSettings(const LayoutSettings& settings) const {
  for (int n = 0; n < 2; ++n) {
    const std::string suffix = std::to_string(n);
    settings.write("CT" + suffix, std::to_string(Look[n].BackColor.value_or(kWindowBackgroundColour)));
    if (Look[n].Font) settings.write("FT" + suffix, FontText(*Look[n].Font));
    settings.write("T" + suffix, ColumnsText(n));
  }
}

std::string WindowPlaceText(const WindowPlace& p) {
  std::string s(1, kSep);
  return std::to_string(p.Height) + s + std::to_string(p.Width) + s + std::to_string(p.Left) + s +
         std::to_string(p.Top) + s;
}

std::optional<WindowPlace> ParseWindowPlace(const std::string& text) {
  if (text.empty()) return std::nullopt;
  auto f = Fields(text);
  const std::string key = "W";
  auto field = [&](std::size_t i) {
    double r = std::nearbyint(Number(f, i, key));
    // Far beyond any screen: a damaged entry, not a place.
    if (r < -1000000 || r > 1000000) Damaged(key, "a value is out of range");
    return static_cast<int>(r);
  };
  WindowPlace p{field(0), field(1), field(2), field(3)};
  if (p.Height <= 0 || p.Width <= 0) Damaged(key, "the size is not positive");
  return p;
}

}  // namespace taskhost::ui
