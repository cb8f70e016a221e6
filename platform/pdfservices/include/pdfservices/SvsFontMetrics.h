// Font metrics for the PDF writer: the 14 standard Type1 fonts (widths by code in the Windows character
// order), the Windows character order itself, a reader of metric (AFM) files and a reader of TrueType font
// files that gives a font's metrics, widths and program. Kept apart from the token writer because only font
// resolution and text layout need it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One of the 14 standard Type1 fonts.
struct SvsStandardFont {
    const char* name;       // exact PDF base font name, e.g. "Times-Roman"
    const char* shortName;  // resource name, e.g. "TiRo"
    const char* afmName;    // the metric file of the Debian font package the table was taken from
    const uint16_t* widths; // 256 widths, thousandths of the text size
    bool symbolic;          // Symbol and ZapfDingbats: built-in encoding, never WinAnsiEncoding
};

std::span<const SvsStandardFont> svsStandardFonts();
// Exact (case-sensitive) lookup; nullptr when the name is not one of the 14.
const SvsStandardFont* svsFindStandardFont(std::string_view name);

// The Windows character order (WinAnsiEncoding): glyph name and Unicode value of a code, empty / 0 where
// the code has no glyph.
const char* svsWinAnsiGlyphName(uint8_t code);
char32_t svsWinAnsiToUnicode(uint8_t code);
// Converts UTF-8 text to the Windows character order; characters it lacks become '?'. Invalid UTF-8 bytes are
// taken as Windows characters themselves, so already-converted text passes unchanged.
std::string svsUtf8ToWinAnsi(std::string_view text);
// The same into out, whose storage is reused.
void svsUtf8ToWinAnsi(std::string_view text, std::string& out);
// The length of text's leading ASCII part (bytes below 0x80), which the conversion leaves as it is.
size_t svsAsciiPrefix(std::string_view text);

// Metrics of an AFM file, as far as the writer needs them.
struct SvsAfmMetrics {
    std::string fontName;
    std::map<std::string, int> widthByName;
    std::map<int, int> widthByCode;  // only codes >= 0 of the file's own encoding
    int bbox[4] = {0, 0, 0, 0};
    int capHeight = 0, ascender = 0, descender = 0;
    double italicAngle = 0;
    bool fixedPitch = false;
};
// nullopt when the file cannot be read or holds no character metrics.
std::optional<SvsAfmMetrics> svsReadAfm(const std::string& path);

// Descriptor values of a font, in thousandths of the text size (FontDescriptor entries).
struct SvsFontDescriptorMetrics {
    int32_t ascent = 0, capHeight = 0, descent = 0;
    int32_t bbox[4] = {0, 0, 0, 0};
    int32_t italicAngle = 0, stemV = 0, avgWidth = 0, leading = 0, maxWidth = 0, stemH = 0, flags = 0;
};

// A font being resolved: its name, resource type, flags (bit 1, value 2: a font whose licence forbids
// embedding), metrics, widths by code 0..255 and, for TrueType, the program's bytes.
class SvsFont {
public:
    static constexpr uint32_t kLicensed = 2;

    std::string name;
    int16_t type = 0;
    uint32_t flags = 0;
    SvsFontDescriptorMetrics metrics;
    std::vector<uint32_t> widths;
    std::string program;

    // Reads a TrueType file. Every table offset and length is checked against the file; a damaged or
    // unsupported file gives false and a reason.
    static bool readTrueTypeFile(const std::string& path, SvsFont& out, std::string* reason = nullptr);
    // Finds a TrueType font in one folder or the folders below it by PostScript name, full name, family
    // name (regular face) or file name, ignoring case and blanks. Fills out (with the program) and returns
    // true when found.
    static bool findTrueTypeFont(const std::string& folder, std::string_view name, SvsFont& out);
    // The server font list's metric file (".cpf"): one font, every field; the reader checks the head, every
    // length and count against the file and refuses anything else.
    bool writeCpf(const std::string& path, std::string* reason = nullptr) const;
    static bool readCpf(const std::string& path, SvsFont& out, std::string* reason = nullptr);
    // A name usable as a PDF name: blanks removed (escaping of other bytes is the token writer's).
    static std::string fixFontName(std::string_view name);
};
