// Whole files from the writer, judged by outside readers: one plain page, three linearized pages sharing a
// font, all 14 standard fonts, an embedded TrueType font, a thousand pages, and the failure paths.
#include <fstream>
#include <iterator>
#include <sstream>

#include "talsp/errors.h"
#include "pdfservices/SvsFontMetrics.h"
#include "writer_fixture.h"

using namespace writertest;

namespace {
// Reads in binary so that positions in the string are byte offsets in the file; the startxref
// check below depends on that. A file that cannot be opened gives an empty string.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The dictionary that holds needle, from its "<<" to its ">>".
std::string dictionaryAround(const std::string& bytes, const std::string& needle) {
    // A needle that is not in the file gives an empty string, which callers can tell from a
    // dictionary.
    size_t at = bytes.find(needle);
    if (at == std::string::npos) return "";
    // Takes the nearest "<<" before the needle and the nearest ">>" after it, without counting
    // nesting. The needle therefore has to stand in a dictionary that has no other dictionary
    // inside it, as the font dictionaries looked up here do.
    size_t open = bytes.rfind("<<", at), close = bytes.find(">>", at);
    return bytes.substr(open, close - open + 2);
}

// The line of a tool's output that starts with the given word.
std::string lineOf(const std::string& out, const std::string& first) {
    std::istringstream in(out);
    std::string line;
    // The space added to the word makes it match a whole first column: "LiberationSans" does not
    // match a line that begins "LiberationSans-Bold".
    while (std::getline(in, line))
        if (line.rfind(first + " ", 0) == 0) return line;
    return "";
}

// Builds one complete text object: font and size, position, string. Td moves relative to the
// current line, but BT resets the position, so x and y count from the page's origin in each call,
// however many results are joined into one page.
std::string textLine(const std::string& font, int size, double x, double y, const std::string& text) {
    PDFPrimitive p(128);
    p.addConstant("BT");
    p.addName(font);
    p.addInteger(size);
    p.addConstant("Tf");
    p.addReal(x);
    p.addReal(y);
    p.addConstant("Td");
    p.addString(text);
    p.addConstant("Tj ET");
    return p.str();
}

// The cache is declared before the document because the document is built on it and must be
// destroyed first. Each test gets a new pair, so the numbering of resource names starts again. The
// settings name no folder, which keeps the cache in memory.
struct Fixture : testing::Test {
    PDFSrvCacheBroker cache{PDFSrvCacheSettings{}};
    TestDocument doc{cache};
    PDFSrvWriterOptions options(bool linearized) {
        PDFSrvWriterOptions o;
        o.linearized = linearized;
        return o;
    }
};
using WriterFile = Fixture;
}  // namespace

TEST_F(WriterFile, OnePagePlainHasTheDocumentedNumbering) {
    auto f = doc.font("Helvetica");
    EXPECT_EQ(f.name, "Helv");
    // A page is its content operators plus the ids of the resources they use. The operators refer
    // to the font by name, the list by crc, and the writer needs both to agree.
    doc.addPage(textLine(f.name, 24, 72, 700, "Hello plain world"), {f.crc});
    std::string path = tempPdf("plain.pdf");
    pdfSrvWriteFile(path, doc, options(false));
    std::string info = checkFile(path, false, 1);
    // No page size was given, so this is the default: 612 x 792 points, which is 8.5 x 11 inches
    // at 72 points to the inch.
    EXPECT_NE(info.find("612 x 792 pts"), std::string::npos) << info;
    EXPECT_NE(run("pdftotext '" + path + "' -").find("Hello plain world"), std::string::npos);
    renders(path, 1, 1);

    // Pages 1, Info 2, catalog 3, page object 4; the first-page section starts at the catalog.
    std::string bytes = slurp(path);
    // Fifteen bytes: the nine of the version line, then a comment with four bytes above 127, by
    // which other programs recognise the file as binary.
    EXPECT_EQ(bytes.substr(0, 15), "%PDF-1.2\n%\xE2\xE3\xCF\xD3\n");
    EXPECT_NE(bytes.find("1 0 obj\n<< /Type /Pages "), std::string::npos);
    EXPECT_NE(bytes.find("3 0 obj\n<< /Type /Catalog /Pages 1 0 R "), std::string::npos);
    EXPECT_NE(bytes.find("4 0 obj\n<< /Type /Page /Parent 1 0 R "), std::string::npos);
    // A section header gives the first object number and the count, so "3 4" covers objects 3 to
    // 6.
    EXPECT_NE(bytes.find("xref\n3 4\n"), std::string::npos);  // catalog, page, font, content
    // The second section covers objects 0 to 2, and the two together leave no number out. Object 0
    // is the head of the free list, and its entry has the fixed 20 bytes, line end included.
    EXPECT_NE(bytes.find("xref\n0 3\n0000000000 65535 f\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("/Font << /Helv 5 0 R >> "), std::string::npos);
    EXPECT_NE(bytes.find("/ProcSet [ /PDF /Text ] "), std::string::npos);
    // The final startxref points to the first-page section at the top.
    size_t last = bytes.rfind("startxref\n");
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(bytes.substr(bytes.size() - 6), "%%EOF\n");
    // "startxref\n" has ten characters, so last + 10 is where the decimal offset begins; stoul
    // stops at the line end after it. The seven bytes at that offset must open the section that
    // starts with object 3.
    EXPECT_EQ(bytes.substr(std::stoul(bytes.substr(last + 10)), 7), "xref\n3 ");
}

TEST_F(WriterFile, ThreePagesLinearizedWithASharedFont) {
    auto helv = doc.font("Helvetica");
    auto times = doc.font("Times-Roman");
    auto courier = doc.font("Courier");
    // Page 0 alone uses Helvetica; pages 1 and 2 share Times; Courier is used by pages 0 and 2.
    doc.addPage(textLine(helv.name, 20, 72, 700, "First page") + textLine(courier.name, 10, 72, 650, "mono"),
                {helv.crc, courier.crc});
    // Times is listed twice on purpose: a repeated id must still give a valid page that names the
    // font.
    doc.addPage(textLine(times.name, 20, 72, 700, "Second page"), {times.crc, times.crc});
    doc.addPage(textLine(times.name, 20, 72, 700, "Third page") + textLine(courier.name, 10, 72, 650, "mono"),
                {times.crc, courier.crc});
    std::string path = tempPdf("three-linearized.pdf");
    pdfSrvWriteFile(path, doc, options(true));
    checkFile(path, true, 3);
    std::string text = run("pdftotext '" + path + "' -");
    for (const char* s : {"First page", "Second page", "Third page"}) EXPECT_NE(text.find(s), std::string::npos) << s;
    renders(path, 1, 3);
    std::string bytes = slurp(path);
    EXPECT_NE(bytes.find("/Linearized 1 /O "), std::string::npos);
    // Both searches must stop at the same place, which happens only if the first object in the
    // file is the linearization dictionary. The check before this one rules out that both simply
    // found nothing.
    EXPECT_EQ(bytes.find("0 obj\n<< /Linearized"), bytes.find("0 obj")) << "the linearization dictionary comes first";
    // Each page names its own fonts, also where the page before had others.
    std::vector<std::string> named;
    // Visits the font dictionaries in file order, which for these three pages is also page order.
    for (size_t at = bytes.find("/Font << "); at != std::string::npos; at = bytes.find("/Font << ", at + 1)) {
        std::string dictionary = bytes.substr(at, bytes.find(">>", at) - at);
        std::string names;
        // The fonts are tried in a fixed order, so the collected string does not depend on the
        // order of the entries in the dictionary. The slash and the space around the name keep one
        // name from matching part of another.
        for (const auto* f : {&helv, &times, &courier})
            if (dictionary.find("/" + f->name + " ") != std::string::npos) names += f->name + ";";
        named.push_back(names);
    }
    // The whole list is compared, so an additional font dictionary, a missing one or a font
    // carried over from the page before fails here.
    EXPECT_EQ(named, (std::vector<std::string>{helv.name + ";" + courier.name + ";", times.name + ";",
                                               times.name + ";" + courier.name + ";"}));
}

TEST_F(WriterFile, AllFourteenStandardFonts) {
    std::string ops;
    std::vector<uint32_t> ids;
    // Lines go down by 40 points from 750; the fourteenth stands at 750 - 13 * 40 = 230, still on
    // the page.
    double y = 750;
    for (const SvsStandardFont& sf : svsStandardFonts()) {
        auto f = doc.font(sf.name);
        EXPECT_EQ(f.name, sf.shortName);
        // Entry 0 holds the number of widths, 256, and the width of character c is at 1 + c. 'A'
        // is 65, so its width is entry 66.
        ASSERT_EQ(f.widths.size(), 257u);
        EXPECT_EQ(f.widths[0], 256);
        EXPECT_EQ(f.widths[1 + 'A'], sf.widths['A']);
        ops += textLine(f.name, 14, 72, y, std::string(sf.name) + " ABC abc");
        ids.push_back(f.crc);
        y -= 40;
    }
    doc.addPage(ops, ids);
    std::string path = tempPdf("standard14.pdf");
    pdfSrvWriteFile(path, doc, options(true));
    checkFile(path, true, 1);
    std::string fonts = run("pdffonts '" + path + "'");
    for (const SvsStandardFont& sf : svsStandardFonts()) EXPECT_NE(fonts.find(sf.name), std::string::npos) << sf.name;
    std::string bytes = slurp(path);
    // The symbol fonts keep their own encoding.
    EXPECT_NE(bytes.find("/BaseFont /Symbol "), std::string::npos);
    for (const char* symbolic : {"/BaseFont /Symbol ", "/BaseFont /ZapfDingbats "}) {
        std::string dict = dictionaryAround(bytes, symbolic);
        ASSERT_FALSE(dict.empty()) << symbolic;
        // WinAnsiEncoding would map the codes to Latin glyph names, which these two fonts do not
        // have; without an entry a reader uses the encoding built into the font.
        EXPECT_EQ(dict.find("Encoding"), std::string::npos) << dict;
    }
    EXPECT_NE(dictionaryAround(bytes, "/BaseFont /Times-Roman ").find("/Encoding /WinAnsiEncoding"), std::string::npos);
    // A font with Latin letters is chosen here, because the same codes in Symbol come back as
    // Greek.
    EXPECT_NE(run("pdftotext '" + path + "' -").find("Times-BoldItalic ABC abc"), std::string::npos);
    renders(path, 1, 1);
}

TEST_F(WriterFile, TrueTypeFontIsEmbeddedAndFallbackIsTimes) {
    auto sans = doc.font("Liberation Sans");
    // Fonts from outside the standard set are named F1, F2 and so on in the order they are first
    // asked for; the standard ones have fixed short names.
    EXPECT_EQ(sans.name, "F1");
    // Widths are in thousandths of the font size: at 18 points this 'A' takes 667 * 18 / 1000,
    // about 12 points.
    EXPECT_EQ(sans.widths[1 + 'A'], 667);
    auto again = doc.font("Liberation Sans");
    EXPECT_EQ(again.crc, sans.crc);
    EXPECT_EQ(again.name, "F1") << "a font is registered once";
    auto serif = doc.font("Liberation Serif Bold Italic", 1057);
    EXPECT_EQ(serif.name, "F2");
    // Unknown names fall back by their style words, with a logged message.
    auto fb = doc.font("Unknown BOLD iTaLiC face");
    // The style words count in any mix of cases: "BOLD" and "iTaLiC" together choose the bold
    // italic Times.
    EXPECT_EQ(fb.name, "TiBI");
    // The font name itself is matched with its case, so "helvetica" is unknown and, having no
    // style word, gets the regular Times.
    auto lower = doc.font("helvetica");
    EXPECT_EQ(lower.name, "TiRo");
    // A known name is not enough when a type is asked for as well: Helvetica with this type falls
    // back too.
    auto wrongType = doc.font("Helvetica", 18);
    EXPECT_EQ(wrongType.name, "TiRo");
    // One message for each of the three fallbacks; the fonts that were found, and the repeated
    // request, log nothing.
    EXPECT_EQ(doc.log.size(), 3u);

    // \xE9 is the single WinAnsi byte for é. pdftotext writes UTF-8, so the check further down
    // looks for the two bytes C3 A9.
    doc.addPage(textLine(sans.name, 18, 72, 700, "Embedded sans caf\xE9") +
                    textLine(serif.name, 18, 72, 660, "Embedded serif") + textLine(fb.name, 18, 72, 620, "Fallback"),
                {sans.crc, serif.crc, fb.crc});
    doc.addPage(textLine(sans.name, 18, 72, 700, "Second page sans"), {sans.crc});
    std::string path = tempPdf("truetype.pdf");
    pdfSrvWriteFile(path, doc, options(true));
    checkFile(path, true, 2);
    std::string fonts = run("pdffonts '" + path + "'");
    for (const char* name : {"LiberationSans", "LiberationSerif-BoldItalic"}) {
        std::istringstream words(lineOf(fonts, name));
        std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
        // The columns are split at spaces, so the fixed positions below hold only because the name
        // and the type "TrueType" are one word each. A short or missing line must stop the test
        // before w is indexed.
        ASSERT_GE(w.size(), 4u) << fonts;
        EXPECT_EQ(w[1], "TrueType");
        EXPECT_EQ(w[2], "WinAnsi");
        EXPECT_EQ(w[3], "yes") << "embedded";
    }
    std::string text = run("pdftotext '" + path + "' -");
    EXPECT_NE(text.find("Embedded sans caf\xC3\xA9"), std::string::npos) << text;
    EXPECT_NE(text.find("Second page sans"), std::string::npos) << text;
    renders(path, 1, 2);
    std::string bytes = slurp(path);
    EXPECT_NE(bytes.find("/FontFile2 "), std::string::npos);
    EXPECT_NE(bytes.find("/Length1 "), std::string::npos);
}

TEST_F(WriterFile, FontProgramsStayOutWhenTheSettingsSaySo) {
    auto sans = doc.font("Liberation Sans");
    doc.addPage(textLine(sans.name, 18, 72, 700, "Not embedded"), {sans.crc});
    PDFSrvWriterOptions o = options(false);
    o.useEmbedded = 1;
    // Says no for every font, whatever its id and name.
    o.isEmbedded = [](uint32_t, const std::string&) { return false; };
    std::string path = tempPdf("not-embedded.pdf");
    pdfSrvWriteFile(path, doc, o);
    checkFile(path, false, 1);
    EXPECT_EQ(slurp(path).find("/FontFile2"), std::string::npos);
    // The text can still be extracted, since that goes by character codes and encoding and not by
    // the font program.
    EXPECT_NE(run("pdftotext '" + path + "' -").find("Not embedded"), std::string::npos);
}

TEST_F(WriterFile, AThousandPages) {
    auto times = doc.font("Times-Roman");
    auto helv = doc.font("Helvetica-Bold");
    for (int i = 0; i < 1000; ++i) {
        std::vector<uint32_t> ids = {times.crc};
        std::string ops = textLine(times.name, 12, 72, 720, "Page number " + std::to_string(i + 1));
        // True for i = 1, 4, ... 997, which is 333 pages, so neighbouring pages often need
        // different font dictionaries.
        if (i % 3 == 1) {
            ids.push_back(helv.crc);
            ops += textLine(helv.name, 12, 72, 700, "bold line");
        }
        doc.addPage(ops, ids);
    }
    std::string path = tempPdf("thousand.pdf");
    pdfSrvWriteFile(path, doc, options(true));
    checkFile(path, true, 1000);
    // Every page gives its own text back, in order, and renders.
    std::string text = run("pdftotext '" + path + "' -");
    size_t at = 0;
    for (int i = 1; i <= 1000 && at != std::string::npos; ++i) {
        // Searching on from the last hit enforces page order, and the line end after the number
        // keeps "Page number 1" from matching "Page number 10". The loop ends at the first page
        // that is missing instead of reporting all that follow.
        at = text.find("Page number " + std::to_string(i) + "\n", at);
        EXPECT_NE(at, std::string::npos) << "page " << i;
    }
    ASSERT_TRUE(renders(path, 1, 1000));
    size_t images = 0;
    // The rendered pages lie beside the PDF in a folder other tests write to as well, so they are
    // counted by name prefix.
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
        if (e.path().filename().string().rfind("thousand.pdf-page", 0) == 0) ++images;
    EXPECT_EQ(images, 1000u);
}

// A save that fails half way leaves the file saved under the name before as it was, and nothing beside it.
TEST_F(WriterFile, AFailedSaveLeavesTheEarlierFileAndNothingElse) {
    auto times = doc.font("Times-Roman");
    doc.addPage(textLine(times.name, 12, 72, 720, "ok"), {times.crc});
    // No resource was added under the last id, while the first page is complete; the writer
    // therefore fails on a document that is partly good.
    doc.addPage(textLine(times.name, 12, 72, 720, "unknown resource"), {times.crc, 0xDEADBEEF});
    std::string path = tempPdf("failed/failed.pdf");
    // The test has a folder to itself so that the count at the end sees only what this save left.
    // It must exist before the old file is written, as a stream creates no folders.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "old";
    EXPECT_EQ(raisedNumber([&] { pdfSrvWriteFile(path, doc, options(true)); }), 0x7D4079E0);
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path())) {
        (void)e;
        ++files;
    }
    // The one file is the old one; a temporary file left behind would make it two.
    EXPECT_EQ(files, 1u);
}

TEST_F(WriterFile, StepsWriteEachObjectOnceOrFail) {
    auto times = doc.font("Times-Roman");
    doc.addPage(textLine(times.name, 12, 72, 720, "one"), {times.crc});
    doc.addPage(textLine(times.name, 12, 72, 720, "two"), {times.crc});
    // Keeps the output in memory so that the writer can be driven step by step. patch replaces as
    // many bytes as it is given, so a patch within the written bytes leaves the length alone; a
    // position past the end makes std::string throw.
    struct MemorySink : PDFSrvWriterSink {
        std::string bytes;
        void append(const std::string& b) override { bytes += b; }
        void patch(uint64_t at, const std::string& b) override { bytes.replace(at, b.size(), b); }
    };
    {
        // A page written twice would shift every later cross-reference entry: the writer refuses it.
        MemorySink sink;
        PDFSrvFileWriter w(doc, sink, options(true));
        w.writeDocumentHead();
        w.writePage(1);
        EXPECT_THROW(w.writePage(1), std::logic_error);
    }
    {
        // A page never written leaves a reserved number without an object: the tail refuses to finish.
        MemorySink sink;
        PDFSrvFileWriter w(doc, sink, options(false));
        w.writeDocumentHead();
        w.writeSharedObjects();
        EXPECT_THROW(w.writeDocumentTail(), std::logic_error);
    }
    {
        MemorySink sink;
        PDFSrvFileWriter w(doc, sink, options(true));
        // Before anything is written a page has no object yet, and 0 says so; 0 is never the
        // number of a real object in a PDF.
        EXPECT_EQ(w.pageObjectNumber(0), 0u);
        w.writeAll();
        EXPECT_EQ(w.fileLength(), sink.bytes.size()) << "placeholders keep the file's length";
        // Pages are counted from 0, so with two pages index 2 is the first one out of range.
        EXPECT_THROW(w.pageObjectNumber(2), std::out_of_range);
    }
}

TEST(WriterFileCache, ADamagedCacheFileStillGivesARightFile) {
    namespace fs = std::filesystem;
    fs::path dir = writertest::testFolder() / "writer-damaged-cache";
    // Clears what an aborted run may have left: a failed ASSERT returns before the removal at the
    // end of the test.
    fs::remove_all(dir);
    fs::create_directories(dir);
    PDFSrvCacheSettings s;
    s.folder = dir.string();
    // The broker lives only inside this function. Its end closes the cache file, so the next call
    // starts like a new process, and the test can rewrite the file in between.
    auto save = [&](const std::string& name) {
        PDFSrvCacheBroker cache(s);
        TestDocument doc(cache);
        auto sans = doc.font("Liberation Sans");
        auto times = doc.font("Times-Roman");
        doc.addPage(textLine(sans.name, 18, 72, 700, "Cached sans") + textLine(times.name, 12, 72, 650, "Cached times"),
                    {sans.crc, times.crc});
        std::string path = tempPdf(name);
        // Default options write a linearized file, which is why the checks below expect one.
        pdfSrvWriteFile(path, doc, PDFSrvWriterOptions{});
        return path;
    };
    std::string first = save("cache-first.pdf");
    fs::path file = dir / PDFSrvCacheSettings::kFileName;
    ASSERT_GT(fs::file_size(file), 100000u) << "the font program went to the cache file";

    // Second run reuses the file as it is.
    checkFile(save("cache-reused.pdf"), true, 1);

    // Damage: bytes in the middle of the font program, a version that is not ours, a cut-off file.
    std::string bytes = slurp(file.string());
    // Each variant is made from the same good bytes. The first two keep the file's length, with 64
    // bytes overwritten in the middle or the one byte at offset 8 changed; the third loses its
    // last 1000 bytes.
    std::vector<std::pair<std::string, std::string>> damaged = {
        {"middle", bytes.substr(0, bytes.size() / 2) + std::string(64, '\x5A') + bytes.substr(bytes.size() / 2 + 64)},
        {"version", bytes.substr(0, 8) + std::string(1, '\x0E') + bytes.substr(9)},
        {"truncated", bytes.substr(0, bytes.size() - 1000)},
    };
    for (auto& [what, content] : damaged) {
        // The whole file is replaced each time, so neither the damage nor the rebuilt records of
        // one round reach the next.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
        std::string path = save("cache-" + what + ".pdf");
        checkFile(path, true, 1);
        std::string text = run("pdftotext '" + path + "' -");
        EXPECT_NE(text.find("Cached sans"), std::string::npos) << what << ": " << text;
        EXPECT_NE(text.find("Cached times"), std::string::npos) << what;
        EXPECT_NE(run("pdffonts '" + path + "'").find("LiberationSans"), std::string::npos) << what;
    }
    fs::remove_all(dir);
}

TEST_F(WriterFile, FontNamesAreEscapedAsPdfNames) {
    // Stands in for the server's own font source: it answers for one name and returns false for
    // others.
    doc.search.serverFont = [](const std::string& name, SvsFont& font) {
        if (name != "Odd (Name)#1") return false;
        bool ok = SvsFont::readTrueTypeFile("/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf", font);
        // Set after the read, so that the odd name stands whatever the font file calls itself.
        font.name = name;
        return ok;
    };
    auto odd = doc.font("Odd (Name)#1");
    EXPECT_EQ(odd.name, "F1");
    doc.addPage(textLine(odd.name, 18, 72, 700, "Odd name"), {odd.crc});
    std::string path = tempPdf("odd-name.pdf");
    pdfSrvWriteFile(path, doc, options(true));
    checkFile(path, true, 1);
    std::string bytes = slurp(path);
    // The space is dropped, and "(", ")" and "#" become # with their hex codes 28, 29 and 23. The
    // final "#1" thus turns into "#231", which is #23 followed by the digit 1.
    EXPECT_NE(bytes.find("/BaseFont /Odd#28Name#29#231 "), std::string::npos);
    EXPECT_NE(bytes.find("/FontName /Odd#28Name#29#231 "), std::string::npos);
    EXPECT_NE(run("pdffonts '" + path + "'").find("Odd(Name)#1"), std::string::npos);
    EXPECT_NE(run("pdftotext '" + path + "' -").find("Odd name"), std::string::npos);
}

TEST_F(WriterFile, ImagesColourSpacesAndFormsAcrossPages) {
    // The ids are picked by hand here; next is the id of the resource this one leads to, or 0 at
    // the end of a chain. The document hands the name back through the reference.
    auto addResource = [&](uint32_t crc, int16_t type, const std::string& p1, const std::string& p2, uint32_t next) {
        std::string name;
        doc.addResource(crc, type, p1, p2, next, name, 0);
        return name;
    };
    // Packs 32-bit numbers with the lowest byte first: 1 becomes 01 00 00 00.
    auto le = [](std::initializer_list<uint32_t> v) {
        std::string s;
        for (uint32_t x : v)
            for (int i = 0; i < 4; ++i) s += static_cast<char>((x >> (8 * i)) & 0xFF);
        return s;
    };
    // An RGB image that names its colour space itself, and an indexed image with a palette stream.
    std::string rgb;
    for (int i = 0; i < 64 * 64; ++i) rgb += std::string{char(i % 256), char((i / 64) * 4), char(200)};
    addResource(0x1001, kPdfImageData, "", rgb, 0);
    std::string rgbName = addResource(0x1000, kPdfImage,
                                      "/Width 64 /Height 64 /BitsPerComponent 8 /ColorSpace /DeviceRGB", "", 0x1001);
    // Two palette entries of three bytes, red and blue; the 1 in the dictionary is the highest
    // index. The length 6 is given because the bytes contain zeros, at which a plain literal would
    // end.
    addResource(0x2002, kPdfColorSpace, "/Indexed /DeviceRGB 1", std::string("\xFF\x00\x00\x00\x00\xFF", 6), 0);
    std::string pixels;
    // The width is even, so i and the column have the same parity and this is a checkerboard of
    // the indexes 0 and 1.
    for (int i = 0; i < 32 * 32; ++i) pixels += static_cast<char>((i / 32 + i) % 2);
    // The chain runs from image 0x2000 to its data 0x2001 and on to the colour space 0x2002.
    addResource(0x2001, kPdfImageData, "", pixels, 0x2002);
    std::string indexedName = addResource(0x2000, kPdfImage, "/Width 32 /Height 32 /BitsPerComponent 8", "", 0x2001);
    EXPECT_EQ(rgbName, "Im1");
    // Only the images take an Im number; the data and colour space resources added in between use
    // none up.
    EXPECT_EQ(indexedName, "Im2");
    // A form that draws text in its own font.
    auto helv = doc.font("Helvetica");
    std::string form = "BT /Helv 14 Tf 5 5 Td (In a form) Tj ET";
    // The first part of a form starts with eight binary bytes, a count of 1 and the font's id,
    // followed by the dictionary text. Its content says /Helv, so that id has to belong to the
    // font of this name.
    std::string formName = addResource(0x3000, kPdfForm, le({1, helv.crc}) + "/BBox [ 0 0 200 30 ] ", form, 0);
    EXPECT_EQ(formName, "Fm1");

    // An image fills a unit square, so the matrix gives its size in points; the form has its own
    // size and is placed at scale 1.
    std::string draw = "q 100 0 0 100 72 600 cm /" + rgbName + " Do Q q 50 0 0 50 200 600 cm /" + indexedName +
                       " Do Q q 1 0 0 1 72 500 cm /" + formName + " Do Q ";
    doc.addPage(draw + textLine("Helv", 12, 72, 700, "Page one"), {0x1000, 0x2000, 0x3000, helv.crc});
    // Helvetica is not in this page's list: it is needed only inside the form, which brings it
    // along.
    doc.addPage(draw, {0x1000, 0x2000, 0x3000});
    doc.addPage("q 50 0 0 50 200 600 cm /" + indexedName + " Do Q q 1 0 0 1 72 500 cm /" + formName + " Do Q ",
                {0x2000, 0x3000});
    doc.addPage("q 100 0 0 100 72 600 cm /" + rgbName + " Do Q ", {0x1000});
    for (bool linearized : {true, false}) {
        std::string path = tempPdf(linearized ? "images-linearized.pdf" : "images-plain.pdf");
        pdfSrvWriteFile(path, doc, options(linearized));
        checkFile(path, linearized, 4);
        renders(path, 1, 4);
        std::string images = run("pdfimages -list '" + path + "'");
        EXPECT_NE(images.find("index"), std::string::npos) << images;
        EXPECT_NE(run("pdftotext '" + path + "' -").find("In a form"), std::string::npos);
        std::string bytes = slurp(path);
        EXPECT_NE(bytes.find("/ColorSpace [ /Indexed /DeviceRGB 1 "), std::string::npos);
        EXPECT_NE(bytes.find("/Subtype /Form "), std::string::npos);
        // /XObject directly after the procedure sets shows that no /Font entry stands between
        // them, and the sets do not include /Text.
        EXPECT_NE(bytes.find("/ProcSet [ /PDF /ImageB /ImageC /ImageI ] /XObject"), std::string::npos)
            << "a page with images only has no font dictionary";
    }
}
