// Reading the shared result file: every count and type is checked against the bytes there are before
// it is used, since the file comes from another user's scheduler.
#include "SharedResultFile.h"

#include "automation/error.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace sharing {

using automation::RaiseError;
using automation::Variant;

namespace {

constexpr int32_t kInputPastEnd = 62;
constexpr int32_t kUnsupportedType = 458;
constexpr int32_t kPathFileAccess = 75;
constexpr int32_t kBadFileFormat = 321;
// Fifteen texts of the longest a 16-bit count allows, with their codes: no real file is larger.
constexpr std::streamsize kLargestFile = static_cast<std::streamsize>(kResultElements) * (4 + 0xffff);

class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    Variant Next(size_t element) {
        element_ = element;
        const int16_t type = static_cast<int16_t>(U16());
        switch (type) {
        case 0: return Variant();
        case 1: return Variant::Null();
        case 2: return Variant(static_cast<int16_t>(U16()));
        case 3: return Variant(static_cast<int32_t>(U32()));
        case 4: {
            const uint32_t bits = U32();
            float f;
            std::memcpy(&f, &bits, sizeof f);
            return Variant(static_cast<double>(f));
        }
        case 5: return Variant(F64());
        case 7: {
            // Another user's file: a date outside the calendar's years (or no number at all) is damage,
            // and never reaches a date conversion. The years are the date values' own, to the second
            // (a time of 1 January 100 is in them), so that whatever the writer could save is read.
            const double serial = F64();
            if (!automation::IsDate(serial))
                RaiseError(kBadFileFormat, "TalvexKXBatcher60",
                           "Value " + std::to_string(element) + " of the shared result file is no date of the years 100 to 9999.");
            return Variant::Date(serial);
        }
        case 8: {
            const size_t length = U16();
            return Variant(FromWesternCodePage(Take(length)));
        }
        case 11: return Variant(U16() != 0);
        default:
            RaiseError(kUnsupportedType, "TalvexKXBatcher60",
                       "Value " + std::to_string(element) + " of the shared result file has the type " +
                           std::to_string(type) + ", which such a file never holds.");
        }
    }

private:
    std::string_view Take(size_t n) {
        if (bytes_.size() - at_ < n)
            RaiseError(kInputPastEnd, "TalvexKXBatcher60",
                       "Input past end of file: the shared result file ends inside value " + std::to_string(element_) +
                           ".");
        const std::string_view piece = bytes_.substr(at_, n);
        at_ += n;
        return piece;
    }
    uint64_t Little(size_t n) {
        const std::string_view b = Take(n);
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) v |= uint64_t{static_cast<unsigned char>(b[i])} << (8 * i);
        return v;
    }
    uint16_t U16() { return static_cast<uint16_t>(Little(2)); }
    uint32_t U32() { return static_cast<uint32_t>(Little(4)); }
    double F64() {
        const uint64_t bits = Little(8);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

    std::string_view bytes_;
    size_t at_ = 0;
    size_t element_ = 0;
};

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

std::string FromWesternCodePage(std::string_view bytes) {
    // The code page's 0x80..0x9F row; its five unassigned places are read as the control characters
    // of the same numbers. 0xA0..0xFF are Latin-1's own.
    static const char32_t row80[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                       0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        AppendUtf8(out, b >= 0x80 && b < 0xA0 ? row80[b - 0x80] : char32_t{b});
    }
    return out;
}

std::vector<Variant> ParseSharedResult(std::string_view bytes) {
    Reader reader(bytes);
    std::vector<Variant> values;
    values.reserve(kResultElements);
    for (size_t i = 0; i < kResultElements; ++i) values.push_back(reader.Next(i));
    return values;
}

std::vector<Variant> ReadSharedResultFile(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) {
        if (errno == ENOENT) RaiseError(automation::kFileNotFound, "TalvexKXBatcher60", "File not found");
        RaiseError(kPathFileAccess, "TalvexKXBatcher60", "Path/File access error");
    }
    std::string bytes(static_cast<size_t>(kLargestFile), '\0');
    in.read(bytes.data(), kLargestFile);
    if (in.bad()) RaiseError(kPathFileAccess, "TalvexKXBatcher60", "Path/File access error");
    bytes.resize(static_cast<size_t>(in.gcount()));
    return ParseSharedResult(bytes);
}

} // namespace sharing
