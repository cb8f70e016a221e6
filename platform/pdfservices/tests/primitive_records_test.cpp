// Token writer escaping and number forms, and the page records' round trip and damage checks.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "pdfservices/PDFPrimitive.h"
#include "pdfservices/PDFPrimitiveState.h"
#include "pdfservices/SvsDeflate.h"
#include "pdfservices/SvsMessage.h"
#include "pdfservices/records.h"
#include "talsp/errors.h"

// Feeds chosen and generated values to the PDF token writer, the page record reader and writer,
// and the deflate wrapper, and compares the resulting bytes with expected text or with an
// independent reference. The references are small lambdas, the same tokens written one by one, or
// zlib itself. Refusals arrive as EFError pointers, which the handlers unregister from ExManager
// before deleting them. The record cases write an object into bytes and read it back through a
// second object, then repeat the reading with damaged bytes. Test cases share no objects of their
// own, though the deflate case counts on state kept between its calls.
TEST(PdfTokens, StringsAndNamesFromHostsAreEscaped) {
    struct Case {
        std::string in;
        std::string string;
        // The two forms escape differently: a backslash is doubled in a string but passes
        // unchanged through a name, while a space, slash or # needs a hex code in a name and none
        // in a string.
        std::string name;
    } cases[] = {
        {"plain", "(plain) ", "/plain "},
        {"a(b)c\\d", "(a\\(b\\)c\\\\d) ", "/a#28b#29c\\d "},
        {"caf\xC3\xA9", "(caf\\303\\251) ", "/caf#C3#A9 "},
        {"tab\there\n", "(tab\\there\\n) ", "/tab#09here#0A "},
        {"with space/slash#", "(with space/slash#) ", "/with#20space#2Fslash#23 "},
        {std::string("nul\0x", 5), "(nul\\000x) ", "/nul#00x "},
    };
    for (const auto& c : cases) {
        PDFPrimitive s, n;
        s.addString(c.in);
        n.addName(c.in);
        EXPECT_EQ(s.str(), c.string) << c.in;
        EXPECT_EQ(n.str(), c.name) << c.in;
    }
}

// Thirty-five bytes are two stretches of sixteen and a tail of three, so the odd byte visits each
// lane of the wide path and the leftover path too.
TEST(PdfTokens, EveryByteAtEveryPlaceOfALongStringIsEscaped) {
    // Strings are looked at sixteen (or eight) bytes at a time: each byte value, at each place in two
    // such stretches and the bytes after them, must come out as its own escape.
    auto reference = [](unsigned char c) -> std::string {
        switch (c) {
            case '(': return "\\(";
            case ')': return "\\)";
            case '\\': return "\\\\";
            case '\n': return "\\n";
            case '\r': return "\\r";
            case '\t': return "\\t";
            case '\b': return "\\b";
            case '\f': return "\\f";
        }
        // DEL (0x7F) and all bytes above it go out as octal, like the control bytes without a
        // letter escape. The code has three digits even for small values, so a digit that follows
        // in the text cannot be read as part of it: byte 1 before '7' gives \0017.
        if (c < 0x20 || c >= 0x7F) {
            // Backslash, three octal digits and the terminator fill the five bytes exactly; the
            // largest value, 255, gives \377.
            char oct[5];
            std::snprintf(oct, sizeof oct, "\\%03o", c);
            return oct;
        }
        return std::string(1, static_cast<char>(c));
    };
    for (int c = 0; c < 256; ++c)
        for (size_t at = 0; at < 35; ++at) {
            std::string in(35, 'a');
            in[at] = static_cast<char>(c);
            // The odd byte replaces one 'a', so at + 1 + (34 - at) input bytes make up the 35.
            std::string expected = "(" + std::string(at, 'a') + reference(static_cast<unsigned char>(c)) +
                                   std::string(34 - at, 'a') + ") ";
            PDFPrimitive p;
            p.addString(in);
            ASSERT_EQ(p.str(), expected) << "byte " << c << " at " << at;
        }
}

TEST(PdfTokens, LongStringsAreEscapedPieceByPiece) {
    // Past a thousand bytes a string is escaped in pieces: bytes to escape at and around the seams come
    // out as they do in a short string.
    std::string in;
    // Each seventh byte takes its index modulo 256. As 7 and 256 share no factor, all byte values
    // occur within the first 1792 bytes, and the letters between them keep plain runs short.
    for (size_t i = 0; i < 3000; ++i) in += i % 7 == 0 ? static_cast<char>(i % 256) : static_cast<char>('a' + i % 26);
    for (size_t len : {1023, 1024, 1025, 2049, 3000}) {
        PDFPrimitive p;
        p.addString(in.data(), len);
        std::string head = PDFPrimitive::escapeString(in.data(), len);
        EXPECT_EQ(p.str(), "(" + head + ") ") << len;
        // Escaping one byte at a time has no seams or wide stretches, so it shows that a byte's
        // escape does not depend on its neighbours or its place.
        std::string expected;
        for (size_t i = 0; i < len; ++i) expected += PDFPrimitive::escapeString(&in[i], 1);
        EXPECT_EQ(head, expected) << len;
    }
}

TEST(PdfTokens, ATextLineIsTheTokensItStandsFor) {
    // One line written in one piece must read as its matrix, reals, string and operators written one by
    // one: plain and escaped bytes at the ends of the 8 and 16 byte stretches, and past the piece size.
    std::vector<std::string> texts = {"", "A", "plain line of text", std::string(1500, 'x') + "(\\)"};
    for (size_t len : {7, 8, 9, 15, 16, 17, 31, 32, 33})
        for (char odd : {'(', ')', '\\', '\n', '\x7F', '\xE9', '\0'}) {
            for (size_t at : {size_t(0), len / 2, len - 1}) {
                std::string t(len, 'a');
                t[at] = odd;
                texts.push_back(t);
            }
        }
    struct Place {
        double x, y;
    } places[] = {{0, 0}, {72, 706.5}, {-0.0004, 1e-4}, {9999.9996, -12.3456}, {40000, -40000}};
    // The places cover zero, ordinary values, values that round to zero, a carry (9999.9996
    // becomes 10000 at three decimals) and values beyond the range, which addReal holds to 32767
    // and -32767.
    for (const std::string& t : texts)
        for (Place at : places) {
            PDFPrimitive whole, parts;
            whole.addTextLine("1 0.25 -0.25 1 ", at.x, at.y, t.data(), t.size());
            // addVerbatim adds no separator, so the matrix text carries its own trailing space;
            // the reals, constants and strings after it bring theirs.
            parts.addVerbatim("1 0.25 -0.25 1 ");
            parts.addReal(at.x, 3);
            parts.addReal(at.y, 3);
            parts.addConstant("Tm");
            parts.addString(t);
            parts.addConstant("Tj");
            ASSERT_EQ(whole.str(), parts.str()) << t.size() << " at " << at.x;
        }
    PDFPrimitive p;
    p.addConstant("BT");
    try {
        // The NaN is the second coordinate, so x is already known to be good when the refusal
        // comes. That is what makes the check for half-written text below meaningful.
        p.addTextLine("1 0 0 1 ", 0, std::nan(""), "x", 1);
        ADD_FAILURE() << "a line at NaN was written";
    } catch (EFError* e) {
        EXPECT_EQ(static_cast<uint32_t>(e->getErrorNumber()), svsmsg::notFinite);
        ExManager::instance()->unRegisterException(e);
        delete e;
    }
    EXPECT_EQ(p.str(), "BT ") << "a refused line leaves nothing half written";
}

TEST(PdfTokens, ABufferResetToItsHeadHoldsOnlyTheHead) {
    // The earlier contents include nothing, a partial head, the head itself, the head followed by
    // more, the head further in, and other text of the same length. A shortcut that compares only
    // sizes would fail on "ET ".
    for (const char* before : {"", "B", "BT", "BT ", "BT 1 0 0 1 2 3 Tm (x) Tj ", "q BT (x) Tj ", "ET "}) {
        PDFPrimitive p;
        p.addVerbatim(before);
        p.resetTo("BT ");
        EXPECT_EQ(p.str(), "BT ") << before;
    }
}

TEST(PdfTokens, NumbersAreDeterministic) {
    PDFPrimitive p;
    p.addReal(36, 3);
    p.addReal(706.5, 3);
    p.addReal(-0.0001, 3);
    p.addReal(1.23456, 3);
    p.addInteger(42);
    // The width counts the sign, which stands before the zeros: -7 in four places is -007. With a
    // space as fill, 12 in ten places gets eight spaces in front.
    p.addInteger(-7, 4, '0');
    p.addInteger(12, 10, ' ');
    EXPECT_EQ(p.str(), "36 706.5 0 1.235 42 -007         12 ");
}

TEST(PdfTokens, RealsAreWhatTheCLibraryPrintsTrimmed) {
    // The token writer formats reals itself; its text must be the "%.*f" text with trailing zeros (and a
    // trailing point) removed, so that resource identities over the tokens stay what they were.
    auto reference = [](double v, int d) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*f", d, v);
        std::string s = buf;
        // Zeros may be trimmed only behind a decimal point. With no decimals 10000 prints without
        // one, and trimming it would leave 1.
        if (s.find('.') != std::string::npos) {
            while (s.back() == '0') s.pop_back();
            if (s.back() == '.') s.pop_back();
        }
        // A small negative value such as -0.0001 prints as -0.000 at three decimals and trims to
        // -0; the token writer drops that sign.
        return s == "-0" ? std::string("0") : s;
    };
    std::vector<double> values = {0, -0.0, 1, -1, 0.5, 1.5, 2.5, -2.5, 0.0005, 1.0005, 2.0005, -1.0005, 0.1,
                                  0.125, 706.5, 595.28, 841.89, 1e-300, 32766.9999, 32767, -32767, 12.3456789,
                                  // Rounding that carries into another digit of the whole part, values
                                  // that round to zero from either side, and the ends of the range.
                                  9.9996, 99.9995, 999.9996, 9999.9996, -9.9996, -0.0004, 0.0004, 1e-4, -1e-4,
                                  1e-7, 10000, 100, 32766.9996, -32766.9996};
    uint64_t seed = 12345;
    for (int i = 0; i < 20000; ++i) {
        // The unsigned product wraps modulo 2^64 by definition, so the fixed seed gives the same
        // values on each run and a failure can be repeated.
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        // The shift leaves 53 bits, as many as a double holds exactly, and the divisor is 2^53, so
        // the quotient stays below 1.
        double unit = static_cast<double>(seed >> 11) / 9007199254740992.0;  // [0, 1)
        // Maps the unit value to both signs at three magnitudes: 0.75 with i = 1 gives 0.25 * 2 *
        // 1000 = 500.
        double v = (unit - 0.5) * 2 * (i % 3 == 0 ? 32767 : i % 3 == 1 ? 1000 : 1);
        // Every third value sits on a half of the last decimal, where rounding is decided.
        if (i % 4 == 0) v = std::round(v * 1000) / 1000 + 0.0005;
        values.push_back(v);
    }
    for (double v : values)
        for (int d : {0, 1, 3, 6, 9}) {
            PDFPrimitive p;
            p.addReal(v, d);
            ASSERT_EQ(p.str(), reference(v, d) + " ") << v << " with " << d << " decimals";
        }
}

TEST(PdfTokens, NumbersOutsideTheFormatAreRefusedOrHeldToItsRange) {
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        PDFPrimitive p;
        p.addConstant("q");
        try {
            p.addReal(bad, 3);
            ADD_FAILURE() << bad << " was written";
        } catch (EFError* e) {
            EXPECT_EQ(static_cast<uint32_t>(e->getErrorNumber()), svsmsg::notFinite);
            ExManager::instance()->unRegisterException(e);
            delete e;
        }
        try {
            // The bad value is the last of six, so a writer that emitted numbers as it checked
            // them would leave five behind the "q ".
            p.addMatrix(1, 0, 0, 1, 0, bad);
            ADD_FAILURE() << bad << " was written in a matrix";
        } catch (EFError* e) {
            ExManager::instance()->unRegisterException(e);
            delete e;
        }
        EXPECT_EQ(p.str(), "q ") << "a refused number leaves nothing half written";
    }
    PDFPrimitive p;
    // Finite values beyond the range are clamped, not refused: 1e300 becomes 32767 and -40000.25
    // becomes -32767, while 32766.5 is inside and keeps its fraction.
    p.addReal(1e300, 3);
    p.addReal(-40000.25, 3);
    p.addReal(32766.5, 3);
    EXPECT_EQ(p.str(), "32767 -32767 32766.5 ");
}

TEST(PdfTokens, FixedWidthEntriesAndInPlaceRewrite) {
    PDFPrimitive p;
    // An entry is twenty bytes: ten digits, a space, five digits, a space, the letter and CR LF.
    // The last argument selects f over n.
    p.addXRef(1234, 0, false);
    p.addXRef(0, 65535, true);
    EXPECT_EQ(p.str(), "0000001234 00000 n\r\n0000000000 65535 f\r\n");
    PDFPrimitive q;
    // The number is padded to ten places, which leaves room to put another number over it later
    // without moving the bytes behind it.
    q.addObjectReference(7, 10);
    size_t size = q.getSize();
    EXPECT_TRUE(q.replaceVerbatim(0, "        12"));
    EXPECT_EQ(q.getSize(), size);
    EXPECT_EQ(q.str(), "        12 0 R ");
    // Two bytes remain from size - 2, so three do not fit; the rewrite is refused because it may
    // not lengthen the buffer.
    EXPECT_FALSE(q.replaceVerbatim(size - 2, "abc"));
    PDFPrimitive o;
    o.addVerbatim("%PDF-1.2");
    // The offset must be asked for before the object is started. It has to point at the object
    // number itself, past any separator that startIndirectObject puts after the header text.
    size_t at = o.getOffsetOfNextIndirectObject();
    o.startIndirectObject(3);
    EXPECT_EQ(o.str().substr(at, 8), "3 0 obj\n");
}

TEST(PdfTokens, NumberingCountsFromOne) {
    // Asking for three numbers returns the first and reserves 1 to 3, so the next is 4. Fonts and
    // images count separately and still begin at 1.
    PDFPrimitiveState s(1, 1, 1, 1, 1);
    EXPECT_EQ(s.getNextReferenceNumber(3), 1u);
    EXPECT_EQ(s.getNextReferenceNumber(), 4u);
    EXPECT_EQ(s.getNextFontNumber(), 1u);
    EXPECT_EQ(s.getNextFontNumber(), 2u);
    EXPECT_EQ(s.getNextImageNumber(), 1u);
}

TEST(PdfRecords, AnnotationTreeRoundTrips) {
    SvsStreamableAnnotation root;
    auto child = std::make_unique<SvsStreamableAnnotation>();
    child->content = "/Type /Annot ";
    child->name = "field(1)";
    child->value = std::string("v\0w", 3);
    // The first element is the count of those that follow, so {2, 7, 9} is stored as the two CRCs
    // 7 and 9.
    uint32_t crcs[] = {2, 7, 9};
    child->getCRCs(crcs);
    child->isField = true;
    child->normal.push_back({"On", 0xDEADBEEF});
    SvsStreamableAction a;
    a.content = "/S /GoTo ";
    a.key = "D";
    a.x = 46;
    a.y = 736.5;
    a.page = 2;
    a.hasDestination = true;
    child->addAction(a);
    child->addChild(std::make_unique<SvsStreamableAnnotation>());
    root.addChild(std::move(child));

    PdfRecordWriter w;
    root.write(w);
    PdfRecordReader r(w.bytes());
    SvsStreamableAnnotation back;
    back.read(r);
    // Nothing may be left over: a field written but not read would show here even if the values
    // below matched.
    EXPECT_EQ(r.remaining(), 0u);
    ASSERT_EQ(back.children.size(), 1u);
    const auto& c = *back.children[0];
    EXPECT_EQ(c.name, "field(1)");
    EXPECT_EQ(c.value, std::string("v\0w", 3));
    EXPECT_EQ(c.crcs, (std::vector<uint32_t>{7, 9}));
    EXPECT_TRUE(c.isField);
    ASSERT_EQ(c.normal.size(), 1u);
    EXPECT_EQ(c.normal[0].crc, 0xDEADBEEFu);
    ASSERT_EQ(c.actions.size(), 1u);
    EXPECT_EQ(c.actions[0].y, 736.5);
    EXPECT_EQ(c.actions[0].page, 2);
    EXPECT_EQ(c.children.size(), 1u);
}

TEST(PdfRecords, DamagedRecordsFailInsteadOfReadingPastTheEnd) {
    PDFBookMark m;
    m.setLabel("Intro");
    m.level = 1;
    m.pageIndex = 3;
    PdfRecordWriter w;
    m.write(w);
    std::string full = w.bytes();

    // Cut short at every length, and a text length or a child count far beyond the bytes.
    std::string hugeText = full;
    // Lengths are four bytes, lowest first, so index 3 is the highest byte of the first one; 0x7F
    // there makes it claim more than two billion bytes.
    hugeText[3] = '\x7F';
    std::string hugeCount(12, '\0');  // three empty texts, then a count that claims 2^31 CRCs
    hugeCount += std::string("\x00\x00\x00\x80", 4);
    // Three bytes end inside the first length field, while the second cut loses just the final
    // byte, so both the earliest and the latest reads meet the end.
    std::vector<std::string> damaged = {full.substr(0, 3), full.substr(0, full.size() - 1), hugeText};
    for (const auto& d : damaged) {
        PdfRecordReader r(d);
        PDFBookMark back;
        try {
            back.read(r);
            ADD_FAILURE() << "damaged bookmark was read";
        } catch (EFError* e) {
            ExManager::instance()->unRegisterException(e);
            delete e;
        }
    }
    PdfRecordReader r(hugeCount);
    SvsStreamableAnnotation a;
    try {
        // The refusal has to be an EFError. An allocation failure from believing the count would
        // pass this handler and fail the test.
        a.read(r);
        ADD_FAILURE() << "damaged annotation was read";
    } catch (EFError* e) {
        ExManager::instance()->unRegisterException(e);
        delete e;
    }
}

TEST(PdfDeflate, SameBytesAsCompressAtEveryLevelWithTheStateReused) {
    std::string text;
    // Each line is 46 bytes, 138000 in all, which is well past deflate's 32 KiB window.
    for (int i = 0; i < 3000; ++i) text += "BT /TiRo 10 Tf 1 0 0 1 72 " + std::to_string(700 - i % 60) + " Tm (line) Tj ET ";
    std::string out;
    // Levels change from call to call and sizes shrink and grow, on one thread's reused state.
    for (int level : {2, 9, 1, 2, 6, 6}) {
        // The same out string serves all calls, so a shorter result must replace the longer one
        // before it, also for empty input.
        for (size_t size : {text.size(), size_t(100), size_t(0), text.size() / 2}) {
            std::string in = text.substr(0, size);
            // On entry n is the room available, here zlib's worst case; compress2 sets it to the
            // size used, and expected is cut to that before comparing.
            uLongf n = compressBound(static_cast<uLong>(in.size()));
            std::string expected(n, '\0');
            ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(expected.data()), &n,
                                reinterpret_cast<const Bytef*>(in.data()), static_cast<uLong>(in.size()), level),
                      Z_OK);
            expected.resize(n);
            ASSERT_TRUE(svsDeflate(in, level, out));
            EXPECT_EQ(out, expected) << "level " << level << ", " << size << " bytes";
        }
    }
}
