// The column layouts of the two task grids and the texts that keep the grids' looks and the main
// window's place between runs: the defaults, the reading of the saved texts (also those an older form
// of the program wrote, with widths in characters and positions from 1) and the writing of new ones.
// Nothing here needs a screen; the window applies the records to its grids.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace taskhost::ui {

// Grid 0 lists the completed jobs, grid 1 the tasks.
constexpr int kCompletedGrid = 0;
constexpr int kTaskGrid = 1;
constexpr int kMaxGridColumns = 11;
// A character of the older layouts, in twips.
constexpr int kTwipsPerCharacter = 120;

struct GridLayout {
  std::int16_t Count = 0;
  std::array<std::int16_t, kMaxGridColumns> Width{};  // twips
  std::array<std::int16_t, kMaxGridColumns> Order{};  // display position from 0
  std::array<std::string, kMaxGridColumns> Caption;
  std::array<std::int16_t, kMaxGridColumns> Visible{};
};

// The row font of a grid as the settings keep it.
struct GridFont {
  std::string Name;
  bool Bold = false;
  double Size = 0;  // points
  bool Italic = false;
  bool operator==(const GridFont&) const = default;
};

// What the settings say of a grid's looks; an absent value leaves the grid's own.
struct GridLook {
  std::optional<std::int32_t> BackColor;  // 0x00BBGGRR, or a system colour (negative)
  std::optional<GridFont> Font;
};

// The system colour of a window's background, which a grid has until the user picks another.
constexpr std::int32_t kWindowBackgroundColour = static_cast<std::int32_t>(0x80000005u);

// Entries of the section "Scheduler" of the configuration file, as the layouts read and write them.
struct LayoutSettings {
  std::function<std::string(const std::string& key)> read;
  std::function<void(const std::string& key, const std::string& value)> write;
};

class GridLayouts {
 public:
  explicit GridLayouts(std::function<std::string(std::int32_t)> message) : message_(std::move(message)) {}

  std::array<GridLayout, 2> Layout;
  std::array<GridLook, 2> Look;
  // True while the layouts are in the older units (widths in characters, positions from 1).
  std::int16_t InitialVbxToOcx = 0;
  // Whether a grid's columns were read whole from the saved text (else they are the defaults, or a damaged
  // text's part of them, whose widths the window widens to the texts it shows until the user sets one).
  std::array<bool, 2> ColumnsSaved{};

  // Fills slot column - 1 of the grid's layout: caption message 600 + offset, width the larger of the
  // given one and the caption's length (in characters of 120 twips while InitialVbxToOcx is set),
  // position from 1. A column outside 1 to 11, an offset above 32167 or a width that leaves the 16-bit
  // range raises.
  void SetColumnDefault(int grid, int column, std::int16_t offset, std::int16_t width, std::int16_t position,
                        bool visible);
  void SetNameColumns(int grid);
  // The default layouts, then the saved texts; what a damaged text cannot give stays at its default and
  // the damage is described to `report`.
  void InitGridLayouts(const LayoutSettings& settings, const std::function<void(const std::string&)>& report = {});
  void LoadGridSettings(const LayoutSettings& settings, const std::function<void(const std::string&)>& report = {});
  // Writes "CT", "FT" and "T" of both grids.
  void SaveGridSettings(const LayoutSettings& settings) const;

  // The saved texts of one grid, as SaveGridSettings writes them.
  std::string ColumnsText(int grid) const;
  static std::string FontText(const GridFont& font);

 private:
  std::function<std::string(std::int32_t)> message_;
};

// Makes the display positions of the first `count` columns a permutation of 0 .. count - 1: a
// position outside that range, or one an earlier column already holds, becomes the lowest free one.
// Layouts saved before the defaults were mended hold a position twice; they load this way.
void MakePositionsUnique(GridLayout& layout);

// The main window's place as the settings keep it (entry "W"): height, width, left and top in twips,
// each followed by the field separator.
struct WindowPlace {
  int Height = 0, Width = 0, Left = 0, Top = 0;
  bool operator==(const WindowPlace&) const = default;
};
std::string WindowPlaceText(const WindowPlace& place);
// The place the text holds; nothing for an empty text; a damaged one raises std::invalid_argument.
std::optional<WindowPlace> ParseWindowPlace(const std::string& text);

// A width in twips times 1000 as a single-precision number prints: plain digits below 10,000,000,
// else mantissa and exponent ("1E+07", "1.2345E+07").
std::string SingleText(float value);
// A whole number as the settings hold it (digits with an optional sign, or a decimal or exponent form
// that the older program could write); nothing when the text is no number.
std::optional<double> ParseSettingNumber(const std::string& text);

}  // namespace taskhost::ui
