// Font metrics: the shipped standard-font widths against the Debian metric files they came from, the
// TrueType reader on the Liberation fonts and on damaged files, and the Windows character order.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "files/size_limit.h"
#include "pdfservices/SvsFontMetrics.h"

namespace {
// Runs the font code on real font and metric files installed on the machine, so the tests need
// those packages in these folders. Expected widths are worked out from the metric files or given
// as fixed rows. Damaged inputs are made from a good file by cutting, extending or overwriting it,
// or are plain junk, and go through a temporary file; the reader must both refuse them and give a
// reason. Tests that write files remove them at the end.
const std::string kAfmDir = "/usr/share/fonts/type1/urw-base35/";
const std::string kTtfDir = "/usr/share/fonts/truetype/liberation2/";

// A file that cannot be opened gives an empty string, not an error, so a caller that needs the
// bytes has to check for that.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

TEST(FontMetrics, StandardTablesMatchTheMetricFiles) {
    ASSERT_EQ(svsStandardFonts().size(), 14u);
    for (const SvsStandardFont& f : svsStandardFonts()) {
        auto afm = svsReadAfm(kAfmDir + f.afmName + ".afm");
        ASSERT_TRUE(afm) << "metric file missing (package fonts-urw-base35): " << f.afmName;
        int space = afm->widthByName.count("space") ? afm->widthByName["space"] : 0;
        for (int c = 0; c < 256; ++c) {
            int expected;
            if (f.symbolic) {
                bool dingbats = std::string(f.name) == "ZapfDingbats";
                // Symbolic fonts are looked up by the metric file's own codes. A code it lacks is
                // 0 wide in ZapfDingbats and as wide as a space in the other symbolic font.
                expected = afm->widthByCode.count(c) ? afm->widthByCode[c] : (dingbats ? 0 : space);
                if (dingbats && c < 32) expected = 0;
            } else {
                // The other fonts go from code to Windows glyph name to width, because the codes
                // in the metric file do not follow the Windows order.
                std::string glyph = svsWinAnsiGlyphName(static_cast<uint8_t>(c));
                // A code without a glyph name, or whose glyph the file lacks, takes the space
                // width below 32 and the bullet width from there on. Helvetica's code 127 is such
                // a case: 350, as the rows of the next test also expect.
                if (!glyph.empty() && afm->widthByName.count(glyph)) expected = afm->widthByName[glyph];
                else expected = c < 32 ? space : afm->widthByName["bullet"];
                // the one historical filler, in the table Helvetica shares with its oblique face
                if ((std::string(f.name) == "Helvetica" || std::string(f.name) == "Helvetica-Oblique") && c == 2)
                    expected = 333;
            }
            ASSERT_EQ(f.widths[c], expected) << f.name << " code " << c;
        }
    }
}

TEST(FontMetrics, StandardFontsAreFoundByExactNameOnly) {
    struct Row { const char* name; int code; int width; const char* shortName; };
    // Codes 2 and 3 of Helvetica (333 and 278) and code 2 of Helvetica-Bold (278) pin the one odd
    // filler to its place, so a table rebuilt without it, or with it spread to other faces, is
    // noticed.
    const Row rows[] = {
        {"Courier", 65, 600, "Cour"},          {"Courier-BoldOblique", 200, 600, "CoBO"},
        {"Helvetica", 32, 278, "Helv"},        {"Helvetica", 65, 667, "Helv"},
        {"Helvetica", 2, 333, "Helv"},         {"Helvetica", 3, 278, "Helv"},
        {"Helvetica-Bold", 2, 278, "HeBo"},    {"Times-Roman", 2, 250, "TiRo"},
        {"Helvetica", 97, 556, "Helv"},        {"Helvetica", 127, 350, "Helv"},
        {"Helvetica-Bold", 65, 722, "HeBo"},   {"Times-Roman", 32, 250, "TiRo"},
        {"Times-Roman", 65, 722, "TiRo"},      {"Times-Roman", 97, 444, "TiRo"},
        {"Symbol", 5, 250, "Symb"},            {"ZapfDingbats", 5, 0, "ZaDb"},
        {"ZapfDingbats", 32, 278, "ZaDb"},     {"Times-BoldItalic", 65, 667, "TiBI"},
    };
    for (const Row& r : rows) {
        const SvsStandardFont* f = svsFindStandardFont(r.name);
        // Has to stop the test here, since the next lines read through the pointer.
        ASSERT_NE(f, nullptr) << r.name;
        EXPECT_EQ(f->widths[r.code], r.width) << r.name << " " << r.code;
        EXPECT_STREQ(f->shortName, r.shortName);
    }
    // Neither a difference in case nor a trailing space is forgiven.
    EXPECT_EQ(svsFindStandardFont("helvetica"), nullptr);
    EXPECT_EQ(svsFindStandardFont("Helvetica "), nullptr);
    EXPECT_TRUE(svsFindStandardFont("Symbol")->symbolic);
    EXPECT_FALSE(svsFindStandardFont("Times-Roman")->symbolic);
}

TEST(FontMetrics, TrueTypeFontIsReadAndFoundByName) {
    SvsFont f;
    ASSERT_TRUE(SvsFont::readTrueTypeFile(kTtfDir + "LiberationSans-Regular.ttf", f))
        << "package fonts-liberation2 missing";
    EXPECT_EQ(f.name, "LiberationSans");
    EXPECT_EQ(f.type, 1057);
    // An assertion and not an expectation, because the widths are indexed right after it.
    ASSERT_EQ(f.widths.size(), 256u);
    // Metric-compatible with Helvetica for the Latin letters.
    EXPECT_EQ(f.widths['A'], 667u);
    EXPECT_EQ(f.widths[' '], 278u);
    // The program is the font file byte for byte, not a subset or a converted form.
    EXPECT_EQ(f.program, slurp(kTtfDir + "LiberationSans-Regular.ttf"));
    EXPECT_GT(f.metrics.ascent, 800);
    EXPECT_LT(f.metrics.descent, 0);
    EXPECT_EQ(f.metrics.flags & 32, 32);

    // Spaces, case and the -Regular ending do not matter to this search, unlike the exact lookup
    // of the standard fonts; each spelling yields the same stored name.
    for (const char* name : {"Liberation Sans", "LiberationSans", "liberation sans", "LiberationSans-Regular"}) {
        SvsFont g;
        EXPECT_TRUE(SvsFont::findTrueTypeFont(kTtfDir, name, g)) << name;
        EXPECT_EQ(g.name, "LiberationSans") << name;
    }
    SvsFont bi;
    ASSERT_TRUE(SvsFont::findTrueTypeFont(kTtfDir, "Liberation Serif Bold Italic", bi));
    EXPECT_EQ(bi.name, "LiberationSerif-BoldItalic");
    EXPECT_EQ(bi.metrics.flags & 64, 64);
    EXPECT_EQ(bi.metrics.flags & 2, 2);
    SvsFont none;
    EXPECT_FALSE(SvsFont::findTrueTypeFont(kTtfDir, "No Such Face", none));
    EXPECT_FALSE(SvsFont::findTrueTypeFont("/nonexistent-folder", "Liberation Sans", none));
}

TEST(FontMetrics, FontsAreFoundInTheFoldersBelowAFontFolder) {
    // Font packages install into subfolders of the system's font folder; the search goes down into them,
    // and folders linked into each other do not keep it going.
    namespace fs = std::filesystem;
    fs::path root = fs::path(testing::TempDir()) / "font-tree";
    // Clears what an interrupted run left behind; copy_file and create_directory_symlink would
    // fail on names that already exist.
    fs::remove_all(root);
    fs::create_directories(root / "truetype" / "deep" / "deeper");
    // Copied under another file name, so that the search can only succeed by the name inside the
    // font.
    fs::copy_file(kTtfDir + "LiberationSerif-Bold.ttf", root / "truetype" / "deep" / "deeper" / "Serif.ttf");
    std::ofstream(root / "truetype" / "broken.ttf") << "not a font";
    // Points back at the root, so a search that followed links without a check would go round
    // truetype/loop/truetype/loop.
    fs::create_directory_symlink(root, root / "truetype" / "loop");
    SvsFont f;
    ASSERT_TRUE(SvsFont::findTrueTypeFont(root.string(), "Liberation Serif Bold", f));
    EXPECT_EQ(f.name, "LiberationSerif-Bold");
    EXPECT_EQ(f.program, slurp(kTtfDir + "LiberationSerif-Bold.ttf"));
    EXPECT_FALSE(SvsFont::findTrueTypeFont(root.string(), "broken", f));
    // Removes the link itself and does not follow it.
    fs::remove_all(root);

    // The default font folder of the server settings on this system.
    SvsFont system;
    EXPECT_TRUE(SvsFont::findTrueTypeFont("/usr/share/fonts/", "Liberation Sans", system));
    EXPECT_EQ(system.name, "LiberationSans");
}

TEST(FontMetrics, DamagedTrueTypeFilesAreRefused) {
    std::string good = slurp(kTtfDir + "LiberationMono-Regular.ttf");
    // A missing font would give an empty string here, and the cuts and the overwritten byte below
    // need real content.
    ASSERT_GT(good.size(), 1000u);
    // A TrueType file starts with a 12-byte header, then table records of tag, checksum, offset
    // and length, 4 bytes each with the highest byte first. Byte 12 + 8 = 20 is thus the top byte
    // of the first offset, and 0x7f there puts it near 2 GB.
    std::string tableBeyondEnd = good;
    // First table record's offset field points past the end of the file.
    tableBeyondEnd[12 + 8] = '\x7f';
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"truncated header", good.substr(0, 10)},
        {"truncated tables", good.substr(0, good.size() / 3)},
        {"offset beyond end", tableBeyondEnd},
        {"not a font", std::string(4096, 'x')},
    };
    std::string path = testing::TempDir() + "damaged.ttf";
    for (auto& [what, bytes] : cases) {
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before the reader opens it.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        SvsFont f;
        std::string reason;
        EXPECT_FALSE(SvsFont::readTrueTypeFile(path, f, &reason)) << what;
        EXPECT_FALSE(reason.empty()) << what;
    }
    std::remove(path.c_str());
}

TEST(FontMetrics, Utf8BecomesWindowsCharacters) {
    EXPECT_EQ(svsUtf8ToWinAnsi("abc"), "abc");
    EXPECT_EQ(svsUtf8ToWinAnsi("caf\xC3\xA9"), "caf\xE9");
    EXPECT_EQ(svsUtf8ToWinAnsi("\xE2\x82\xAC 5"), "\x80 5");
    // A character Windows has no code for becomes one question mark, not one for each of its three
    // bytes.
    EXPECT_EQ(svsUtf8ToWinAnsi("\xE6\xBC\xA2"), "?");
    // A lone high byte is taken as a Windows character already.
    EXPECT_EQ(svsUtf8ToWinAnsi("\xE9t\xE9"), "\xE9t\xE9");
    // Plain text is passed over a word at a time: a character to convert is found wherever it stands.
    for (size_t at = 0; at <= 20; ++at) {
        std::string plain(20, 'x'), text = plain, want = plain;
        // Position 20 is the end of the text, so the character is tried before, between and after
        // the plain ones.
        text.insert(at, "\xE2\x82\xAC");
        want.insert(at, "\x80");
        EXPECT_EQ(svsUtf8ToWinAnsi(text), want) << at;
    }
    // The plain start, which the conversion leaves alone, for every length and place of a high byte
    // (short ends are looked at as the last word).
    for (size_t len = 0; len <= 40; ++len)
        for (size_t at = 0; at <= len; ++at) {
            std::string s(len, 'x');
            // With at equal to len no high byte is set, and the prefix must be the whole string.
            if (at < len) s[at] = '\xC3';
            EXPECT_EQ(svsAsciiPrefix(s), at) << len << " " << at;
        }
    EXPECT_EQ(svsWinAnsiToUnicode(0x80), U'\u20AC');
    // Zero means that the code has no character; decodeUtf8 in textstring.cpp relies on it to put
    // U+FFFD there.
    EXPECT_EQ(svsWinAnsiToUnicode(0x81), 0u);
    EXPECT_STREQ(svsWinAnsiGlyphName('A'), "A");
}

TEST(FontMetrics, MetricFilesReadBackAndRefuseDamage) {
    SvsFont f;
    ASSERT_TRUE(SvsFont::readTrueTypeFile(kTtfDir + "LiberationMono-Regular.ttf", f));
    // Changed from what the font file gave, so that the name read back can only come from the
    // metric file.
    f.name = "Office Mono";
    f.flags = SvsFont::kLicensed;
    std::string path = testing::TempDir() + "OfficeMono-TTF.cpf";
    ASSERT_TRUE(f.writeCpf(path));
    SvsFont back;
    ASSERT_TRUE(SvsFont::readCpf(path, back));
    EXPECT_EQ(back.name, "Office Mono");
    EXPECT_EQ(back.type, 1057);
    EXPECT_EQ(back.flags, SvsFont::kLicensed);
    EXPECT_EQ(back.widths, f.widths);
    EXPECT_EQ(back.program, f.program);
    EXPECT_EQ(back.metrics.bbox[2], f.metrics.bbox[2]);
    EXPECT_EQ(back.metrics.flags, f.metrics.flags);

    std::string good = slurp(path);
    // The name length stands right after the eight bytes that the head case replaces.
    std::string hugeName = good;
    hugeName[8] = '\xFF';
    hugeName[9] = '\xFF';
    const std::pair<const char*, std::string> cases[] = {
        {"cut", good.substr(0, good.size() - 10)},
        {"extra", good + "x"},
        {"head", "XXXXXXXX" + good.substr(8)},
        {"name length", hugeName},
        {"empty", ""},
    };
    for (auto& [what, bytes] : cases) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        SvsFont g;
        std::string reason;
        EXPECT_FALSE(SvsFont::readCpf(path, g, &reason)) << what;
        EXPECT_FALSE(reason.empty()) << what;
    }

    // A metric file written over one that is there, failing for want of room, leaves that one whole.
    ASSERT_TRUE(f.writeCpf(path));
    // The extra 65536 bytes do not fit under a limit of the good file's size plus 1024, so the
    // write starts with room and fails on the way.
    SvsFont larger = f;
    larger.program += std::string(64 * 1024, 'p');
    std::string reason;
    {
        files::FileSizeLimit room(good.size() + 1024);
        EXPECT_FALSE(larger.writeCpf(path, &reason));
    }
    EXPECT_NE(reason.find("File too large"), std::string::npos) << reason;
    // The good bytes date from the first write, so this also expects the same font to give the
    // same bytes each time.
    EXPECT_EQ(slurp(path), good);
    std::remove(path.c_str());
}
