// The PDF token writer. Every add operation appends one token followed by one blank (or a line end), so
// buffers may be joined verbatim. Texts from hosts are escaped here: strings escape "(", ")", "\", control
// bytes and bytes above 127 as octal escapes; names escape everything outside the regular printable
// characters as #xx. Numbers are written deterministically because resource identities cover the tokens,
// and without the C library's formatted printing, which costs more than everything else a token needs.
// A real that is not a number or infinite is refused (it would make the file unreadable); a finite one
// is held to the range readers of the format keep reals in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

class PDFPrimitive {
public:
    explicit PDFPrimitive(size_t capacity = 256);

    // Texts: len 0 means up to the terminating NUL.
    void addConstant(const char* text, size_t len = 0) {
        // Inline: operators are literals, whose length the compiler knows.
        if (!text) text = "";
        buf_.append(text, len ? len : std::strlen(text)).push_back(' ');
    }
    void addName(const char* name, size_t len = 0);
    void addName(const std::string& name) { addName(name.data(), name.size() ? name.size() : 0, true); }
    void addString(const char* text, size_t len = 0);
    void addString(const std::string& text) { addStringBytes(text.data(), text.size()); }
    void addVerbatim(const char* text, size_t len = 0);
    void addVerbatim(const std::string& text) { buf_.append(text); }
    void addVerbatim(char c, size_t count) { buf_.append(count, c); }
    void prependConstant(const char* text, size_t len = 0);
    void prependVerbatim(const char* text, size_t len = 0);

    // Raises the generic error (message 0x7D48F0A1) for NaN and infinity; magnitudes beyond kMaxReal are
    // written as kMaxReal.
    void addReal(double value, int decimals = 3);
    static constexpr double kMaxReal = 32767.0;
    // One line of text: the text matrix, whose first four entries head holds as written ("a b c d "),
    // with the translation x y, and the string shown there: "a b c d x y Tm (text) Tj ". Refuses a
    // translation that is not finite before anything is written.
    void addTextLine(std::string_view head, double x, double y, const char* text, size_t len);
    // width: minimum width, padded on the left with fill; sign: write plus for values >= 0.
    void addInteger(int64_t value, int width = 1, char fill = '0', bool sign = false, char plus = '+',
                    char minus = '-');
    void addNull();
    void addBool(bool v);
    // D:YYYYMMDDHHMMSS of the local time.
    void addDate(std::time_t t);
    // "n 0 R"; width > 0 pads the number with blanks to that width (fixed-width placeholders).
    void addObjectReference(uint32_t number, int width = 0);
    void addMatrix(double a, double b, double c, double d, double e, double f);
    // An XObject name with its paint operator: /name Do
    void addDoName(const char* name, size_t len = 0);

    void startArray();
    void endArray();
    void startDictionary();
    void endDictionary();
    // "\n" + "n 0 obj" on a line of its own; getOffsetOfNextIndirectObject gives where "n" will stand.
    void startIndirectObject(uint32_t number);
    void endIndirectObject();
    void startStreamDictionary() { startDictionary(); }
    void endStreamDictionary() { endDictionary(); }
    // "stream" and one line feed; the stream data follows directly.
    void startStreamData();
    // A line feed, "endstream" and a line feed.
    void endStreamData();
    // One cross-reference entry of exactly 20 bytes.
    void addXRef(uint32_t offset, uint16_t generation, bool free);

    // Overwrites bytes in place (length 0: up to the NUL); never changes the size. False when the range
    // does not lie inside the buffer.
    bool replaceVerbatim(size_t offset, const char* bytes, size_t len = 0);

    size_t getOffsetOfNextIndirectObject() const { return buf_.size() + 1; }
    void reset() { buf_.clear(); }
    // Empties the buffer down to head, as reset followed by appending head, leaving head's bytes where
    // they already stand at the start.
    void resetTo(std::string_view head) {
        if (std::string_view(buf_).substr(0, head.size()) == head) buf_.erase(head.size());
        else buf_.assign(head.data(), head.size());
    }
    void getTokens(std::string& out) const { out.append(buf_); }
    size_t getSize() const { return buf_.size(); }
    const std::string& str() const { return buf_; }
    operator std::string() const { return buf_; }

    // The escaped body of a PDF string / name, without delimiters (shared with other writers).
    static std::string escapeString(const char* text, size_t len);
    static std::string escapeName(const char* name, size_t len);
    static std::string formatReal(double value, int decimals);

private:
    void addName(const char* name, size_t len, bool exact);
    void addStringBytes(const char* text, size_t len);
    std::string buf_;
};

// Appends the decimal text of a number, with the options of addInteger.
void longCvt(std::string& out, int64_t value, int width = 1, char fill = '0', bool sign = false, char plus = '+',
             char minus = '-');
