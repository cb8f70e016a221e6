// The kit's handle table, error list and the operations on decoded images: sizes, rows, areas, palettes,
// counting and reducing colours. The decoders live in their own files, one per format.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "files/claim.h"
#include "files/files.h"

#include "internal.h"

namespace imaging {
namespace detail {

namespace {
std::mutex tableMutex;
std::unordered_map<KitHandle, std::unique_ptr<Image>> table;
KitHandle lastHandle = 0;
std::atomic<size_t> memoryLimit{size_t(512) << 20};
thread_local std::vector<KitError> errors;

KitHandle keep(std::unique_ptr<Image> image) {
    std::lock_guard<std::mutex> g(tableMutex);
    do {
        ++lastHandle;
    } while (lastHandle == 0 || table.count(lastHandle));
    table.emplace(lastHandle, std::move(image));
    return lastHandle;
}

// The image of a handle; the caller must not delete it meanwhile (one image is worked on by one thread).
Image& find(KitHandle h) {
    std::lock_guard<std::mutex> g(tableMutex);
    auto it = table.find(h);
    if (it == table.end()) KIT_FAIL(kitInvalidHandle, "kit", "no image has the handle " + std::to_string(h));
    return *it->second;
}

// Runs one operation: a Failure or a failed allocation becomes one entry of the error list.
template <class F>
int32_t guarded(F f) {
    try {
        f();
        return 0;
    } catch (const Failure& e) {
        errors.push_back({e.code, e.module, e.line, e.what()});
    } catch (const std::bad_alloc&) {
        errors.push_back({kitNoMemory, "kit", __LINE__, "out of memory while working on an image"});
    } catch (const std::length_error&) {
        errors.push_back({kitNoMemory, "kit", __LINE__, "out of memory while working on an image"});
    }
    return 1;
}

std::string sizeText(int64_t w, int64_t h, int32_t bpp) {
    return std::to_string(w) + " x " + std::to_string(h) + " pixels at " + std::to_string(bpp) + " bits";
}

}  // namespace

void fail(int32_t code, const char* module, int32_t line, const std::string& text) {
    throw Failure(code, module, line, text);
}

void Reader::need(size_t at, size_t n) const {
    if (!has(at, n)) fail(kitDamaged, module_, __LINE__, std::string("the ") + module_ + " data is cut short");
}

uint32_t Image::index(int32_t x, int32_t y) const {
    const uint8_t* r = row(y);
    switch (bpp) {
        case 1: return (r[x >> 3] >> (7 - (x & 7))) & 1;
        case 4: return (r[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
        default: return r[x];
    }
}

void Image::setIndex(int32_t x, int32_t y, uint32_t v) {
    uint8_t* r = row(y);
    switch (bpp) {
        case 1: {
            uint8_t bit = uint8_t(0x80 >> (x & 7));
            r[x >> 3] = uint8_t((v & 1) ? (r[x >> 3] | bit) : (r[x >> 3] & ~bit));
            break;
        }
        case 4: {
            int shift = (x & 1) ? 0 : 4;
            r[x >> 1] = uint8_t((r[x >> 1] & ~(0xF << shift)) | ((v & 0xF) << shift));
            break;
        }
        default: r[x] = uint8_t(v);
    }
}

void Image::settleDrawn() {
    std::sort(drawn.begin(), drawn.end(), [](const Stretch& a, const Stretch& b) { return a.begin < b.begin; });
    size_t kept = 0;
    for (const Stretch& st : drawn) {
        if (kept > 0 && st.begin <= drawn[kept - 1].end) drawn[kept - 1].end = std::max(drawn[kept - 1].end, st.end);
        else drawn[kept++] = st;
    }
    drawn.resize(kept);
}

namespace {
std::string wholeNumber(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
}
}  // namespace

void checkSize(int64_t width, int64_t height, double bytesPerPixel, const char* module) {
    if (width <= 0 || height <= 0)
        fail(kitBadArgument, module, __LINE__,
             "an image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels has no pixels");
    double need = double(width) * double(height) * bytesPerPixel;
    size_t limit = memoryLimit.load();
    if (width > (int64_t(1) << 30) || height > (int64_t(1) << 30) || need > double(limit))
        fail(kitTooLarge, module, __LINE__,
             "an image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels needs " +
                 wholeNumber(need) + " bytes, more than the " + std::to_string(limit) + " bytes an image may take");
}

KitPictureInfo pictureInfo(int64_t width, int64_t height, int32_t bpp, uint64_t decoderBytes) {
    KitPictureInfo info;
    info.width = width;
    info.height = height;
    info.bitsPerPixel = bpp;
    // Sides are bounded only when checked; a product that cannot be held is as good as endless.
    if (width > 0 && height > 0 && width <= (int64_t(1) << 31) && height <= (int64_t(1) << 31))
        info.pixelBytes = (uint64_t(width) * uint64_t(bpp) + 7) / 8 * uint64_t(height);
    else if (width > 0 && height > 0)
        info.pixelBytes = UINT64_MAX / 4;
    info.decoderBytes = decoderBytes;
    return info;
}

void checkDecode(const KitPictureInfo& info, const char* module) {
    if (info.width <= 0 || info.height <= 0) checkSize(info.width, info.height, 0, module);
    double need = double(info.pixelBytes) + double(info.decoderBytes);
    size_t limit = memoryLimit.load();
    if (info.width > (int64_t(1) << 30) || info.height > (int64_t(1) << 30) || need > double(limit))
        fail(kitTooLarge, module, __LINE__,
             "an image of " + std::to_string(info.width) + " x " + std::to_string(info.height) + " pixels needs " +
                 wholeNumber(need) + " bytes to be decoded, more than the " + std::to_string(limit) +
                 " bytes an image may take");
}

std::unique_ptr<Image> makeImage(int64_t width, int64_t height, int32_t bpp, const char* module) {
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24)
        fail(kitBadArgument, module, __LINE__, "an image of " + std::to_string(bpp) + " bits per pixel");
    checkSize(width, height, bpp / 8.0, module);
    auto im = std::make_unique<Image>();
    im->width = int32_t(width);
    im->height = int32_t(height);
    im->bpp = bpp;
    im->rowBytes = uint32_t((uint64_t(width) * uint64_t(bpp) + 7) / 8);
    uint64_t total = uint64_t(im->rowBytes) * uint64_t(height);
    if (total > memoryLimit.load())
        fail(kitTooLarge, module, __LINE__, "an image of " + sizeText(width, height, bpp) + " is too large");
    im->pixels = KitBytes(size_t(total));
    if (bpp <= 8) im->palette.assign(size_t(4) << bpp, 0);
    return im;
}

namespace {
// A file format's reader: the inspection of its header and its decoder.
struct Codec {
    KitPictureInfo (*inspect)(const uint8_t*, size_t);
    std::unique_ptr<Image> (*decode)(const uint8_t*, size_t);
};

// The reader of the format the first bytes of a file name.
const Codec& codecOf(const uint8_t* d, size_t n) {
    static const Codec bmp{[](const uint8_t* p, size_t k) { return inspectDib(p, k, true); },
                           [](const uint8_t* p, size_t k) { return decodeDib(p, k, true); }},
        png{inspectPng, decodePng}, jpeg{inspectJpeg, decodeJpeg}, tiff{inspectTiff, decodeTiff};
    if (n >= 2 && d[0] == 'B' && d[1] == 'M') return bmp;
    if (n >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0) return png;
    if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return jpeg;
    if (n >= 4 && (std::memcmp(d, "II*\0", 4) == 0 || std::memcmp(d, "MM\0*", 4) == 0)) return tiff;
    fail(kitUnknownFormat, "kit", __LINE__, "the data is no BMP, PNG, JPEG or TIFF image");
}

std::unique_ptr<Image> decodeAny(const uint8_t* d, size_t n) { return codecOf(d, n).decode(d, n); }
KitPictureInfo inspectAny(const uint8_t* d, size_t n) { return codecOf(d, n).inspect(d, n); }

// Maps RGB colours onto the palette entries they name, for an exact reduction.
struct ColourIndex {
    std::unordered_map<uint32_t, uint32_t> index;
    std::vector<uint32_t> colours;
    // The colour's entry, a new one while fewer than limit are taken; -1 past the limit.
    int32_t add(uint32_t c, size_t limit) {
        auto it = index.find(c);
        if (it != index.end()) return int32_t(it->second);
        if (colours.size() >= limit) return -1;
        index.emplace(c, uint32_t(colours.size()));
        colours.push_back(c);
        return int32_t(colours.size() - 1);
    }
};

// Packs samples of up to 8 bits one after the other, high-order bits first.
class BitWriter {
public:
    explicit BitWriter(uint8_t* at) : at_(at) {}
    void put(uint32_t v, int bits) {
        acc_ = (acc_ << bits) | v;
        have_ += bits;
        while (have_ >= 8) {
            have_ -= 8;
            *at_++ = uint8_t(acc_ >> have_);
        }
    }
    // Writes the last, partly filled byte (its low bits zero).
    void finish() {
        if (have_ > 0) *at_++ = uint8_t(acc_ << (8 - have_));
        have_ = 0;
    }
    uint8_t*& at() { return at_; }

private:
    uint8_t* at_;
    uint32_t acc_ = 0;
    int have_ = 0;
};

// Whether the 64 bytes at p are the 8-byte word repeated: a plain stretch of a picture is passed over
// this many bytes at a time.
inline bool repeats64(const uint8_t* p, uint64_t word) {
    uint64_t diff = 0;
    for (int k = 0; k < 8; ++k) {
        uint64_t w;
        std::memcpy(&w, p + 8 * k, 8);
        diff |= w ^ word;
    }
    return diff == 0;
}

// The palette entries a palette image's pixels use, in the order they first appear. A byte already seen
// names no entry that is not noted yet, so each distinct byte is looked into once; a row's last byte may
// hold padding, which its own mask leaves out. Rows without padding, and rows of one byte (a picture one
// pixel wide), are one run of bytes under one mask, with no work of a row's own.
const std::vector<uint8_t>& entriesUsed(Image& im) {
    if (!im.entriesUsed.empty()) return im.entriesUsed;
    const size_t all = size_t(1) << im.bpp;
    const int perByte = 8 / im.bpp;
    const int32_t fullBytes = im.width / perByte, rest = im.width % perByte;
    const uint32_t mask = (1u << im.bpp) - 1;
    const uint8_t lastMask = uint8_t(0xFF00u >> (rest * im.bpp));  // the rest pixels' bits of a last byte
    bool used[256] = {}, byteSeen[256] = {}, lastSeen[256] = {};
    std::vector<uint8_t> order;
    // The pixels of byte v, count of them, from its high-order bits.
    auto note = [&](uint8_t v, int count) {
        for (int k = perByte - 1; k >= perByte - count; --k) {
            uint32_t i = (v >> (k * im.bpp)) & mask;
            if (!used[i]) used[i] = true, order.push_back(uint8_t(i));
        }
    };
    // The bytes from p on, n of them, each under mask m and holding count pixels; seen marks the bytes
    // already looked into. Eight bytes the same as the eight before them name nothing new: a plain stretch
    // is passed over a word, then 64 bytes, at a time.
    auto scanBytes = [&](const uint8_t* p, size_t n, uint8_t m, int count, bool* seen) {
        uint64_t last = 0;
        bool haveLast = false;
        for (size_t i = 0; i < n && order.size() < all;) {
            if (n - i >= 8) {
                uint64_t word;
                std::memcpy(&word, p + i, 8);
                if (haveLast && word == last) {
                    i += 8;
                    while (n - i >= 64 && repeats64(p + i, last)) i += 64;
                    continue;
                }
                for (size_t k = 0; k < 8; ++k) {
                    uint8_t v = p[i + k] & m;
                    if (!seen[v]) seen[v] = true, note(v, count);
                }
                last = word, haveLast = true;
                i += 8;
                continue;
            }
            uint8_t v = p[i++] & m;
            if (!seen[v]) seen[v] = true, note(v, count);
        }
    };
    // A byte no decoder wrote is 0 under any mask: entry 0, known without reading it.
    auto blank = [&](int count, bool* seen) {
        if (!seen[0]) seen[0] = true, note(0, count);
    };
    // Bytes [from, to) of the pixels, each under mask m and holding count pixels.
    auto scan = [&](size_t from, size_t to, uint8_t m, int count, bool* seen) {
        im.forEachPiece(from, to, [&](size_t at, size_t n, bool isBlank) {
            if (order.size() >= all) return;
            if (isBlank) blank(count, seen);
            else scanBytes(im.data() + at, n, m, count, seen);
        });
    };
    if (rest == 0 || im.rowBytes == 1) {
        // Every byte is a whole one, or every byte a row's last: one run of bytes under one mask.
        scan(0, im.pixels.size(), rest ? lastMask : 0xFF, rest ? rest : perByte, lastSeen);
    } else {
        const size_t rowBytes = im.rowBytes;
        for (int32_t y = 0; y < im.height && order.size() < all; ++y) {
            const size_t rowAt = rowBytes * size_t(y);
            const size_t next = im.nextDrawn(rowAt);
            if (next >= rowAt + rowBytes) {
                // No decoder wrote this row, nor those below it up to the row it wrote in next.
                blank(perByte, byteSeen);
                blank(rest, lastSeen);
                y = int32_t(std::min(next / rowBytes, size_t(im.height)) - 1);
                continue;
            }
            scan(rowAt, rowAt + size_t(fullBytes), 0xFF, perByte, byteSeen);
            const size_t last = rowAt + size_t(fullBytes);
            uint8_t v = im.nextDrawn(last) > last ? 0 : uint8_t(im.data()[last] & lastMask);
            if (!lastSeen[v]) lastSeen[v] = true, note(v, rest);
        }
    }
    im.entriesUsed = std::move(order);
    return im.entriesUsed;
}

// The colours of a 24-bit image into seen, in the order they first appear; false at the first colour past
// limit of them. Runs of one colour are looked up once.
bool collectColours(const Image& im, ColourIndex& seen, size_t limit) {
    uint32_t last = 0xFFFFFFFF;
    for (int32_t y = 0; y < im.height; ++y) {
        const uint8_t* s = im.row(y);
        for (int32_t x = 0; x < im.width; ++x, s += 3) {
            uint32_t c = uint32_t(s[0]) << 16 | uint32_t(s[1]) << 8 | s[2];
            if (c == last) continue;
            last = c;
            if (seen.add(c, limit) < 0) return false;
        }
    }
    return true;
}

// A colour reduction worked out before a pixel is written: the new depth, the new palette's colours in
// the order they first appear, and for a palette image the new entry of each old one.
struct Reduction {
    int32_t bpp = 0;
    ColourIndex seen;
    uint8_t map[256] = {};
};

Reduction planReduction(Image& im, int32_t colours) {
    if (colours < 1 || colours > 256) KIT_FAIL(kitBadArgument, "kit", "a palette of " + std::to_string(colours) + " colours");
    Reduction r;
    r.bpp = colours <= 2 ? 1 : colours <= 16 ? 4 : 8;
    auto tooMany = [&] {
        KIT_FAIL(kitTooManyColours, "kit", "the image has more than the " + std::to_string(colours) + " colours asked for");
    };
    if (im.bpp == 24) {
        if (!collectColours(im, r.seen, size_t(colours))) tooMany();
        return r;
    }
    for (uint8_t e : entriesUsed(im)) {
        const uint8_t* p = im.palette.data() + 4 * size_t(e);
        int32_t entry = r.seen.add(uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0], size_t(colours));
        if (entry < 0) tooMany();
        r.map[e] = uint8_t(entry);
    }
    return r;
}

// Writes the image's pixels, reduced, as rows of the new depth dstRowBytes apart from dst on. dst may be
// the image's own pixels when the new depth is not above the old: every byte is read before a new one is
// written over it (a row's new bytes start no later than its old ones and never outrun them).
void writeReduced(const Image& im, Reduction& r, uint8_t* dst, uint32_t dstRowBytes) {
    const int32_t bpp = r.bpp;
    if (im.bpp == 24) {
        uint32_t last = 0xFFFFFFFF;
        int32_t lastEntry = 0;
        for (int32_t y = 0; y < im.height; ++y) {
            const uint8_t* s = im.row(y);
            BitWriter w(dst + size_t(dstRowBytes) * size_t(y));
            for (int32_t x = 0; x < im.width; ++x, s += 3) {
                uint32_t c = uint32_t(s[0]) << 16 | uint32_t(s[1]) << 8 | s[2];
                if (c != last) lastEntry = r.seen.add(c, 256), last = c;
                w.put(uint32_t(lastEntry), bpp);
            }
            w.finish();
        }
        return;
    }
    // Each source byte's pixels, mapped and packed at the new depth: perByte * bpp bits of a table entry.
    const int perByte = 8 / im.bpp, bits = perByte * bpp;
    const uint32_t mask = (1u << im.bpp) - 1;
    const int32_t fullBytes = im.width / perByte, rest = im.width % perByte;
    std::vector<uint64_t> table(256);
    for (uint32_t v = 0; v < 256; ++v) {
        uint64_t t = 0;
        for (int k = perByte - 1; k >= 0; --k) t = (t << bpp) | r.map[(v >> (k * im.bpp)) & mask];
        table[v] = t;
    }
    // One row: the source bytes whose pixels all count, then the pixels of a last byte that holds padding.
    auto row = [&](const uint8_t* s, uint8_t* d) {
        BitWriter w(d);
        int32_t b = 0;
        if (bits == 8) {
            for (; b < fullBytes; ++b) *w.at()++ = uint8_t(table[s[b]]);
        } else if (bits > 8) {
            // A source byte fills whole bytes of the new row (bits is 16, 32 or 64).
            for (; b < fullBytes; ++b)
                for (int k = bits / 8 - 1; k >= 0; --k) *w.at()++ = uint8_t(table[s[b]] >> (8 * k));
        } else {
            // Several source bytes fill one new byte, and eight of them fill `bits` new ones: eight the same
            // as the eight before them fill the same, which are not worked out again.
            const int group = 8 / bits;
            uint64_t lastIn = 0;
            uint8_t lastOut[4] = {};
            bool haveLast = false;
            // Exactly the new bytes of eight source bytes: in place, the bytes past them may be pixels still
            // to be read (a row's new bytes never outrun the source bytes read).
            auto put = [&] {
                switch (bits) {
                    case 1: *w.at() = lastOut[0]; break;
                    case 2: std::memcpy(w.at(), lastOut, 2); break;
                    default: std::memcpy(w.at(), lastOut, 4); break;
                }
                w.at() += bits;
            };
            while (b + 8 <= fullBytes) {
                uint64_t word;
                std::memcpy(&word, s + b, 8);
                if (!haveLast || word != lastIn) {
                    for (int o = 0; o < bits; ++o) {
                        uint32_t acc = 0;
                        for (int k = 0; k < group; ++k) acc = (acc << bits) | uint32_t(table[s[b + o * group + k]]);
                        lastOut[o] = uint8_t(acc);
                    }
                    lastIn = word, haveLast = true;
                }
                put();
                b += 8;
                // A plain stretch after them, 64 source bytes at a time.
                while (fullBytes - b >= 64 && repeats64(s + b, lastIn)) {
                    for (int k = 0; k < 8; ++k) put();
                    b += 64;
                }
            }
            for (; b + group <= fullBytes; b += group) {
                uint32_t acc = 0;
                for (int k = 0; k < group; ++k) acc = (acc << bits) | uint32_t(table[s[b + k]]);
                *w.at()++ = uint8_t(acc);
            }
            for (; b < fullBytes; ++b) w.put(uint32_t(table[s[b]]), bits);
        }
        for (int k = 0; k < rest; ++k) w.put(r.map[(s[fullBytes] >> ((perByte - 1 - k) * im.bpp)) & mask], bpp);
        w.finish();
    };
    if (im.rowBytes == 1 && dstRowBytes == 1) {
        // Rows of one byte: what each byte becomes is worked out once, then the rows are one run of bytes.
        uint8_t whole[256];
        for (uint32_t v = 0; v < 256; ++v) {
            uint32_t out = 0;
            for (int32_t x = 0; x < im.width; ++x)
                out |= uint32_t(r.map[(v >> (8 - (x + 1) * im.bpp)) & mask]) << (8 - (x + 1) * bpp);
            whole[v] = uint8_t(out);
        }
        const uint8_t* s = im.data();
        const size_t n = size_t(im.height);
        // Eight bytes the same as the eight before them become the same eight bytes: a plain stretch is
        // mapped a word at a time. Over the image's own pixels, a stretch that stays as it is is not
        // written at all, so the pages of a canvas nobody drew on stay untouched.
        const bool inPlace = dst == s;
        uint64_t lastIn = 0, lastOut = 0;
        bool haveLast = false;
        size_t i = 0;
        while (i + 8 <= n) {
            uint64_t word;
            std::memcpy(&word, s + i, 8);
            if (!haveLast || word != lastIn) {
                uint8_t out[8];
                for (size_t k = 0; k < 8; ++k) out[k] = whole[s[i + k]];
                lastIn = word, haveLast = true;
                std::memcpy(&lastOut, out, 8);
            }
            // The stretch is read up to its end before any of it is written.
            size_t end = i + 8;
            while (n - end >= 64 && repeats64(s + end, lastIn)) end += 64;
            if (!inPlace || lastIn != lastOut)
                for (; i < end; i += 8) std::memcpy(dst + i, &lastOut, 8);
            i = end;
        }
        for (; i < n; ++i) dst[i] = whole[s[i]];
        return;
    }
    for (int32_t y = 0; y < im.height; ++y) row(im.row(y), dst + size_t(dstRowBytes) * size_t(y));
}

// Whether the reduction can be made from what a decoder drew alone: the blank bytes are all entry 0.
bool reducesFromDrawn(const Image& im) { return im.sparse && im.bpp <= 8; }

// The reduction of a canvas a decoder drew on in part into out, a fresh canvas of the new depth (all 0):
// only the stretches drawn on are read. The blank pixels take the new entry of entry 0: while that is 0
// nothing else is written, and out keeps where the stretches went; otherwise (a drawn pixel came first, and
// its colour took the first entry) every row is first filled with it, without a pixel read. Each stretch is
// widened, within its row, to whole bytes of the new depth, which are written whole.
void writeReducedDrawn(const Image& im, const Reduction& r, Image& out) {
    const int32_t perByte = 8 / im.bpp, perOut = 8 / r.bpp;
    const size_t rowBytes = im.rowBytes;
    uint8_t fill = 0;
    for (int k = 0; k < perOut; ++k) fill = uint8_t(fill << r.bpp | r.map[0]);
    if (fill != 0) {
        // A row's last byte keeps its padding bits 0, as every packed row does.
        const int rest = int((int64_t(out.width) * r.bpp) % 8);
        const uint8_t last = rest ? uint8_t(fill & (0xFF00u >> rest)) : fill;
        if (last == fill || out.rowBytes == 1) {
            std::memset(out.data(), last, out.pixels.size());
        } else {
            for (int32_t y = 0; y < out.height; ++y) {
                std::memset(out.row(y), fill, out.rowBytes - 1);
                out.row(y)[out.rowBytes - 1] = last;
            }
        }
    }
    for (const Image::Stretch& st : im.drawn) {
        for (size_t at = st.begin; at < st.end;) {
            const int32_t y = int32_t(at / rowBytes);
            const size_t rowAt = rowBytes * size_t(y), rowEnd = std::min(st.end, rowAt + rowBytes);
            int64_t x0 = int64_t(at - rowAt) * perByte;
            int64_t x1 = std::min<int64_t>(int64_t(rowEnd - rowAt) * perByte, im.width);
            x0 -= x0 % perOut;
            x1 = std::min<int64_t>(im.width, (x1 + perOut - 1) / perOut * perOut);
            const size_t outAt = size_t(out.row(y) - out.data()) + size_t(x0 / perOut);
            BitWriter w(out.data() + outAt);
            for (int64_t x = x0; x < x1; ++x) w.put(r.map[im.index(int32_t(x), y)], r.bpp);
            w.finish();
            out.noteDrawn(outAt, size_t(w.at() - out.data()));
            at = rowEnd;
        }
    }
    out.sparse = fill == 0;
    if (out.sparse) out.settleDrawn();
    else out.drawn.clear();
}

// The reduced image's palette: the colours in the order they were first seen.
void setReducedPalette(Image& out, const Reduction& r) {
    out.palette.assign(size_t(4) << out.bpp, 0);
    for (size_t i = 0; i < r.seen.colours.size(); ++i) {
        uint32_t c = r.seen.colours[i];
        out.palette[4 * i] = uint8_t(c);
        out.palette[4 * i + 1] = uint8_t(c >> 8);
        out.palette[4 * i + 2] = uint8_t(c >> 16);
    }
}

// The image's pixels in a new palette image of the given number of colours, at 1 bit for up to 2, 4 bits
// for up to 16 and 8 bits above, its palette holding the image's own colours in the order they first
// appear.
std::unique_ptr<Image> reduced(Image& im, int32_t colours) {
    Reduction r = planReduction(im, colours);
    auto out = makeImage(im.width, im.height, r.bpp, "kit");
    if (reducesFromDrawn(im)) writeReducedDrawn(im, r, *out);
    else writeReduced(im, r, out->data(), out->rowBytes);
    setReducedPalette(*out, r);
    return out;
}

// The same reduction over the image's own rows where the depth does not grow, so that no second image is
// held; a new image otherwise.
void reduceInPlace(Image& im, int32_t colours) {
    Reduction r = planReduction(im, colours);
    if (reducesFromDrawn(im)) {
        // A new canvas, of which only the stretches drawn on are touched: written over the old one, the
        // reduction would have to clear every blank byte the old drawn ones leave behind in their places.
        auto out = makeImage(im.width, im.height, r.bpp, "kit");
        writeReducedDrawn(im, r, *out);
        setReducedPalette(*out, r);
        im = std::move(*out);
        return;
    }
    if (r.bpp > im.bpp) {
        auto out = makeImage(im.width, im.height, r.bpp, "kit");
        writeReduced(im, r, out->data(), out->rowBytes);
        setReducedPalette(*out, r);
        im = std::move(*out);
        return;
    }
    const uint32_t rowBytes = uint32_t((uint64_t(im.width) * uint64_t(r.bpp) + 7) / 8);
    writeReduced(im, r, im.data(), rowBytes);
    im.pixels.shrink(size_t(rowBytes) * size_t(im.height));
    im.bpp = r.bpp;
    im.rowBytes = rowBytes;
    setReducedPalette(im, r);
    im.changed();
}
}  // namespace

}  // namespace detail

using namespace detail;

// calloc, not new and a clear: the system's fresh pages are zero already, so the bytes are not written
// here, and a page nobody writes later stays the system's shared zero page.
KitBytes::KitBytes(size_t size) {
    if (size == 0) return;
    bytes_.reset(static_cast<uint8_t*>(std::calloc(size, 1)));
    if (!bytes_) throw std::bad_alloc();
    size_ = size;
}

KitBytes::KitBytes(const KitBytes& other) {
    if (other.size_ == 0) return;
    // Every byte is copied over, so none is cleared first.
    bytes_.reset(static_cast<uint8_t*>(std::malloc(other.size_)));
    if (!bytes_) throw std::bad_alloc();
    std::memcpy(bytes_.get(), other.bytes_.get(), other.size_);
    size_ = other.size_;
}

KitBytes& KitBytes::operator=(const KitBytes& other) {
    if (this != &other) *this = KitBytes(other);
    return *this;
}

KitBytes::KitBytes(KitBytes&& other) noexcept : bytes_(std::move(other.bytes_)), size_(std::exchange(other.size_, 0)) {}

KitBytes& KitBytes::operator=(KitBytes&& other) noexcept {
    bytes_ = std::move(other.bytes_);
    size_ = std::exchange(other.size_, 0);
    return *this;
}

void KitBytes::shrink(size_t size) {
    if (size >= size_) return;
    if (size == 0) {
        bytes_.reset();
        size_ = 0;
        return;
    }
    // Made smaller where it lies; should the system keep the block as it is, the bytes are the same.
    if (void* smaller = std::realloc(bytes_.get(), size)) {
        (void)bytes_.release();
        bytes_.reset(static_cast<uint8_t*>(smaller));
    }
    size_ = size;
}

void KitBytes::Free::operator()(uint8_t* p) const noexcept { std::free(p); }

size_t kitSetMemoryLimit(size_t bytes) { return memoryLimit.exchange(bytes); }
size_t kitMemoryLimit() { return memoryLimit.load(); }

int32_t kitLoadSetting(int32_t) { return 0; }

int32_t kitInspectPicture(const void* data, size_t size, bool packedDib, KitPictureInfo* info) {
    return guarded([&] {
        if (!data || !info) KIT_FAIL(kitBadArgument, "kit", "no image data was given");
        const auto* d = static_cast<const uint8_t*>(data);
        *info = packedDib ? inspectDib(d, size, false) : inspectAny(d, size);
    });
}

KitPictureInfo kitPictureOf(int64_t width, int64_t height, int32_t bitsPerPixel) {
    return pictureInfo(width, height, bitsPerPixel, 0);
}

KitPictureInfo kitMetafilePictureOf(int64_t width, int64_t height) { return metafileInfo(width, height); }

int32_t kitImportDib(const void* dib, size_t size, KitHandle* out) {
    return guarded([&] {
        if (!dib || !out) KIT_FAIL(kitBadArgument, "dib", "no bitmap was given");
        *out = keep(decodeDib(static_cast<const uint8_t*>(dib), size, false));
    });
}

int32_t kitLoadMemory(const void* data, size_t size, KitHandle* out) {
    return guarded([&] {
        if (!data || !out) KIT_FAIL(kitBadArgument, "kit", "no image data was given");
        *out = keep(decodeAny(static_cast<const uint8_t*>(data), size));
    });
}

namespace {
// Reads up to n bytes at `into`, as many as the file gives before its end; what was read. Given `end` (less
// than n), a read that asked past it and stopped there is taken for the end as well: the file's size said so.
size_t readUpTo(int fd, char* into, size_t n, const char* path, size_t end = SIZE_MAX) {
    size_t have = 0;
    while (have < n) {
        const ssize_t got = ::read(fd, into + have, n - have);
        if (got < 0 && errno == EINTR) continue;
        // Opened without waiting; a file system that makes even a regular file's read wait is then waited for.
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const int flags = ::fcntl(fd, F_GETFL);
            if (flags >= 0 && (flags & O_NONBLOCK) && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) continue;
        }
        if (got < 0)
            KIT_FAIL(kitCannotOpen, "kit", std::string("cannot read the image file ") + path + ": " + std::strerror(errno));
        if (got == 0) break;
        have += size_t(got);
        if (have == end) break;
    }
    return have;
}

// The bytes of a picture's file the kit reads, at most all of them, worked out from its first bytes (head) in
// a file of `size` bytes: a picture whose header says it is larger than an image may be is refused before more
// is read, and an uncompressed bitmap is read up to the end of its rows only (what lies after them is no part
// of the picture, however large the file). Where the head says nothing certain (a TIFF whose directory lies
// further on, a header longer than the head) the whole file is read, and the decoder judges it.
uint64_t bytesToRead(const std::string& head, uint64_t size) {
    const auto* d = reinterpret_cast<const uint8_t*>(head.data());
    const size_t n = head.size();
    try {
        checkDecode(inspectAny(d, n), "kit");
        if (n >= 2 && d[0] == 'B' && d[1] == 'M') return std::min(size, dibExtent(d, n));
        if (n >= 4 && (std::memcmp(d, "II*\0", 4) == 0 || std::memcmp(d, "MM\0*", 4) == 0))
            return std::min(size, tiffExtent(d, n));
    } catch (const Failure& f) {
        // Too large is known from the header, and no picture from its first bytes; anything else may be the
        // head ending where the file goes on.
        if (f.code == kitTooLarge || f.code == kitUnknownFormat) throw;
    }
    return size;
}

std::string readWhole(const char* path) {
    if (!path) KIT_FAIL(kitBadArgument, "kit", "no file name was given");
    // Opened by the file services' rule for names: a link another account planted is not followed, and only a
    // regular file is taken, without waiting (a pipe, a device that never ends, a socket or a folder at the
    // name is refused at once). The folder of a document's many pictures is walked once.
    int fd = -1;
    struct stat st {};
    try {
        fd = files::openRegularAtOnce(std::string_view(path), st);
    } catch (const std::system_error& e) {
        KIT_FAIL(kitCannotOpen, "kit", std::string("cannot open the image file ") + path + ": " + e.what());
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // A compressed file never holds more than the limit allows its pixels (and then some headers): a larger
    // file is refused by its size, before anything of it is read. A sparse file is as large as it says.
    const uint64_t cap = uint64_t(memoryLimit.load()) + (uint64_t(1) << 20);
    if (auto refused = files::checkClaim("the image file", 0, uint64_t(st.st_size), UINT64_MAX, cap))
        KIT_FAIL(kitTooLarge, "kit", std::string(path) + ": " + refused.why + " (the most an image's file may be)");
    const uint64_t size = uint64_t(st.st_size);
    constexpr size_t kHead = 64 * 1024;
    // A file smaller than the head is read in one piece, asking for a byte more than its size: a read that
    // stops at its size has found its end, and one that gives the byte more finds a file that grew.
    const bool small = size < kHead;
    std::string bytes(size_t(small ? size + 1 : kHead), '\0');
    bytes.resize(readUpTo(fd, bytes.data(), bytes.size(), path, small ? size_t(size) : SIZE_MAX));
    if (small && bytes.size() <= size) return bytes;
    uint64_t want = size;
    if (bytes.size() == kHead && size > kHead) want = bytesToRead(bytes, size);
    if (want > bytes.size()) {
        const size_t had = bytes.size();
        bytes.resize(size_t(want));
        bytes.resize(had + readUpTo(fd, bytes.data() + had, bytes.size() - had, path));
    }
    if (want < size) return bytes;
    // The end is where a read gives nothing: a file that grew since its size was taken is read on, up to the cap.
    char more[4096];
    for (size_t got; (got = readUpTo(fd, more, sizeof more, path)) > 0;) {
        if (auto refused = files::checkClaim("the image file", 0, uint64_t(bytes.size()) + got, UINT64_MAX, cap))
            KIT_FAIL(kitTooLarge, "kit", std::string(path) + ": " + refused.why + " (the most an image's file may be)");
        bytes.append(more, got);
    }
    return bytes;
}
}  // namespace

int32_t kitReadFile(const char* path, std::string& bytes) {
    return guarded([&] { bytes = readWhole(path); });
}

int32_t kitLoadFile(const char* path, KitHandle* out) {
    return guarded([&] {
        if (!out) KIT_FAIL(kitBadArgument, "kit", "no image was asked for");
        std::string bytes = readWhole(path);
        *out = keep(decodeAny(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    });
}

int32_t kitImportDdb(const KitBitmap& bm, KitHandle* out) {
    return guarded([&] {
        if (!out || !bm.bits) KIT_FAIL(kitBadArgument, "kit", "no bitmap was given");
        uint32_t bpp = bm.bitsPerPixel;
        if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)
            KIT_FAIL(kitUnsupported, "kit", "a bitmap of " + std::to_string(bpp) + " bits per pixel");
        if (bm.width <= 0 || bm.height <= 0) KIT_FAIL(kitBadArgument, "kit", "a bitmap without pixels");
        if (uint64_t(bm.stride) * 8 < uint64_t(bm.width) * bpp)
            KIT_FAIL(kitBadArgument, "kit", "the bitmap's rows are shorter than its width");
        if (bpp <= 8 && bm.colourCount > (1u << bpp))
            KIT_FAIL(kitBadArgument, "kit", "the bitmap has more colours than its depth holds");
        if (bpp <= 8 && bm.colourCount > 0 && !bm.colours) KIT_FAIL(kitBadArgument, "kit", "the bitmap's colours are missing");
        auto im = makeImage(bm.width, bm.height, bpp <= 8 ? int32_t(bpp) : 24, "kit");
        const auto* src = static_cast<const uint8_t*>(bm.bits);
        for (int32_t y = 0; y < bm.height; ++y) {
            const uint8_t* s = src + size_t(bm.stride) * size_t(y);
            uint8_t* d = im->row(y);
            if (bpp <= 8) {
                std::memcpy(d, s, im->rowBytes);
            } else {
                size_t step = bpp / 8;
                for (int32_t x = 0; x < bm.width; ++x) {
                    d[3 * x] = s[step * x + 2];
                    d[3 * x + 1] = s[step * x + 1];
                    d[3 * x + 2] = s[step * x];
                }
            }
        }
        if (bpp <= 8) {
            if (bm.colourCount == 0 && bpp == 1) {
                std::memset(im->palette.data() + 4, 0xFF, 3);
            }
            for (uint32_t i = 0; i < bm.colourCount; ++i) {
                uint32_t c = bm.colours[i];
                im->palette[4 * i] = uint8_t(c >> 16);
                im->palette[4 * i + 1] = uint8_t(c >> 8);
                im->palette[4 * i + 2] = uint8_t(c);
            }
        }
        *out = keep(std::move(im));
    });
}

int32_t kitRenderMetafile(const void* wmf, size_t size, int32_t width, int32_t height, uint32_t background,
                          const uint32_t* palette, uint32_t paletteCount, KitHandle* out) {
    return guarded([&] {
        if (!wmf || !out) KIT_FAIL(kitBadArgument, "wmf", "no metafile was given");
        *out = keep(renderMetafile(static_cast<const uint8_t*>(wmf), size, width, height, background, palette,
                                   paletteCount));
    });
}

bool kitIsValid(KitHandle image) {
    std::lock_guard<std::mutex> g(tableMutex);
    return table.count(image) != 0;
}

int32_t kitCreateImage(int32_t width, int32_t height, int32_t bitsPerPixel, KitHandle* out) {
    return guarded([&] {
        if (!out) KIT_FAIL(kitBadArgument, "kit", "no place for the new image's handle");
        *out = keep(makeImage(width, height, bitsPerPixel, "kit"));
    });
}

int32_t kitTile(KitHandle tile, int32_t width, int32_t height, KitHandle* out) {
    return guarded([&] {
        if (!out) KIT_FAIL(kitBadArgument, "kit", "no place for the new image's handle");
        const Image& t = find(tile);
        checkSize(width, height, t.bpp / 8.0, "kit");
        auto im = std::make_unique<Image>();
        im->width = width;
        im->height = height;
        im->bpp = t.bpp;
        im->rowBytes = uint32_t((uint64_t(width) * uint64_t(t.bpp) + 7) / 8);
        im->palette = t.palette;
        // Every byte is written once: the new pixels are not cleared first (see KitBytes).
        im->pixels = KitBytes(size_t(im->rowBytes) * size_t(height));
        const int32_t shown = std::min(t.height, height);
        for (int32_t ty = 0; ty < shown; ++ty) {
            const uint8_t* s = t.row(ty);
            uint8_t* row = im->row(ty);
            const size_t rowBytes = im->rowBytes;
            if (t.bpp >= 8 || int64_t(t.width) * t.bpp % 8 == 0) {
                // Whole bytes: the tile's row copied across, the last copy cut where the image ends.
                const size_t tileBytes = size_t(t.width) * size_t(t.bpp) / 8;
                for (size_t at = 0; at < rowBytes; at += tileBytes) std::memcpy(row + at, s, std::min(tileBytes, rowBytes - at));
                // A last byte of the row holds no more than the image's own pixels.
                if (int rest = int((int64_t(width) * t.bpp) % 8)) row[rowBytes - 1] &= uint8_t(0xFF00u >> rest);
            } else {
                BitWriter w(row);
                for (int32_t x = 0; x < width; ++x) w.put(t.index(x % t.width, ty), t.bpp);
                w.finish();
            }
        }
        // The rows below repeat those: each a copy of the row a tile's height above it.
        for (int32_t y = shown; y < height; ++y) std::memcpy(im->row(y), im->row(y - shown), im->rowBytes);
        *out = keep(std::move(im));
    });
}

void kitDelete(KitHandle image) {
    std::unique_ptr<Image> gone;
    std::lock_guard<std::mutex> g(tableMutex);
    auto it = table.find(image);
    if (it == table.end()) return;
    gone = std::move(it->second);
    table.erase(it);
}

int32_t kitDuplicate(KitHandle image, KitHandle* out) {
    return guarded([&] {
        if (!out) KIT_FAIL(kitBadArgument, "kit", "no place for the copy's handle");
        *out = keep(std::make_unique<Image>(find(image)));
    });
}

int32_t kitCountColours(KitHandle image, int32_t limit, int32_t* count) {
    return guarded([&] {
        if (!count || limit < 0) KIT_FAIL(kitBadArgument, "kit", "no place for the count");
        Image& im = find(image);
        if (im.bpp <= 8) {
            // The palette entries the pixels use (each entry counts once, as a colour of the image).
            *count = int32_t(std::min(entriesUsed(im).size(), size_t(limit) + 1));
            return;
        }
        ColourIndex seen;
        size_t cap = size_t(limit) + 1;
        *count = collectColours(im, seen, cap) ? int32_t(seen.colours.size()) : int32_t(cap);
    });
}

int32_t kitReduceColours(KitHandle image, int32_t colours) {
    return guarded([&] {
        reduceInPlace(find(image), colours);
    });
}

int32_t kitReducedCopy(KitHandle image, int32_t colours, KitHandle* out) {
    return guarded([&] {
        if (!out) KIT_FAIL(kitBadArgument, "kit", "no place for the copy's handle");
        *out = keep(reduced(find(image), colours));
    });
}

int32_t kitGetDimensions(KitHandle image, int32_t* width, int32_t* height, int32_t* bitsPerPixel) {
    return guarded([&] {
        Image& im = find(image);
        if (width) *width = im.width;
        if (height) *height = im.height;
        if (bitsPerPixel) *bitsPerPixel = im.bpp;
    });
}

int32_t kitGetPalette(KitHandle image, std::vector<uint8_t>& entries) {
    return guarded([&] { entries = find(image).palette; });
}

int32_t kitSetPalette(KitHandle image, const uint8_t* entries, size_t count) {
    return guarded([&] {
        Image& im = find(image);
        if (!entries || count * 4 > im.palette.size())
            KIT_FAIL(kitBadArgument, "kit", "a palette of " + std::to_string(count) + " entries for an image of " +
                                                std::to_string(im.bpp) + " bits per pixel");
        std::memcpy(im.palette.data(), entries, count * 4);
        for (size_t i = 0; i < count; ++i) im.palette[4 * i + 3] = 0;
        im.jpeg.reset();  // the colours changed; which entries the pixels use did not
    });
}

int32_t kitGetRowSize(KitHandle image, uint32_t* size) {
    return guarded([&] {
        if (!size) KIT_FAIL(kitBadArgument, "kit", "no place for the row size");
        *size = find(image).rowBytes;
    });
}

int32_t kitGetRow(KitHandle image, int32_t row, uint8_t* buffer, size_t size) { return kitGetRows(image, row, 1, buffer, size); }

int32_t kitGetRows(KitHandle image, int32_t first, int32_t count, uint8_t* buffer, size_t size) {
    return guarded([&] {
        Image& im = find(image);
        if (!buffer || count < 1 || first < 0 || first >= im.height || count > im.height - first ||
            size / count < im.rowBytes)
            KIT_FAIL(kitBadArgument, "kit", "rows " + std::to_string(first) + " to " + std::to_string(int64_t(first) + count - 1) +
                                                " of an image of " + std::to_string(im.height) + " rows");
        std::memcpy(buffer, im.row(first), size_t(im.rowBytes) * size_t(count));
    });
}

int32_t kitVisitRows(KitHandle image, const std::function<void(const uint8_t*, size_t)>& visit) {
    return guarded([&] {
        const Image& im = find(image);
        constexpr size_t kPiece = size_t(1) << 20;
        im.forEachPiece(0, im.pixels.size(), [&](size_t at, size_t n, bool blank) {
            if (blank) return visit(nullptr, n);
            for (size_t k = 0; k < n; k += kPiece) visit(im.data() + at + k, std::min(kPiece, n - k));
        });
    });
}

int32_t kitTakeRows(KitHandle image, KitBytes& rows, std::vector<std::pair<size_t, size_t>>* drawn) {
    return guarded([&] {
        std::unique_ptr<Image> gone;
        {
            std::lock_guard<std::mutex> g(tableMutex);
            auto it = table.find(image);
            if (it == table.end()) KIT_FAIL(kitInvalidHandle, "kit", "no image has the handle " + std::to_string(image));
            gone = std::move(it->second);
            table.erase(it);
        }
        if (drawn) {
            drawn->clear();
            if (!gone->sparse) drawn->emplace_back(0, gone->pixels.size());
            else
                for (const Image::Stretch& s : gone->drawn) drawn->emplace_back(s.begin, s.end);
        }
        rows = std::move(gone->pixels);
    });
}

namespace {
size_t areaBytes(const Image& im, const KitRect& a) {
    return size_t(int64_t(a.right) - a.left + 1) * size_t(int64_t(a.bottom) - a.top + 1) * (im.bpp == 24 ? 3 : 1);
}
}  // namespace

int32_t kitGetArea(KitHandle image, const KitRect& a, uint8_t* buffer, size_t size) {
    return guarded([&] {
        Image& im = find(image);
        if (!buffer || a.left < 0 || a.top < 0 || a.right < a.left || a.bottom < a.top || a.right >= im.width ||
            a.bottom >= im.height || size < areaBytes(im, a))
            KIT_FAIL(kitBadArgument, "kit", "an area outside the image or larger than its buffer");
        uint8_t* d = buffer;
        for (int32_t y = a.top; y <= a.bottom; ++y) {
            if (im.bpp == 24) {
                size_t n = size_t(a.right - a.left + 1) * 3;
                std::memcpy(d, im.row(y) + size_t(a.left) * 3, n);
                d += n;
            } else {
                for (int32_t x = a.left; x <= a.right; ++x) *d++ = uint8_t(im.index(x, y));
            }
        }
    });
}

int32_t kitSetArea(KitHandle image, const KitRect& a, const uint8_t* buffer, size_t size) {
    return guarded([&] {
        Image& im = find(image);
        if (!buffer || a.right < a.left || a.bottom < a.top || size < areaBytes(im, a))
            KIT_FAIL(kitBadArgument, "kit", "an empty area or one larger than its buffer");
        int64_t w = int64_t(a.right) - a.left + 1;
        int32_t x0 = std::max(a.left, 0), x1 = std::min(a.right, im.width - 1);
        int32_t y0 = std::max(a.top, 0), y1 = std::min(a.bottom, im.height - 1);
        uint32_t mask = im.bpp == 24 ? 0 : (1u << im.bpp) - 1;
        for (int32_t y = y0; y <= y1; ++y) {
            const uint8_t* s = buffer + size_t(y - a.top) * size_t(w) * (im.bpp == 24 ? 3 : 1);
            if (x0 > x1) break;
            if (im.bpp == 24) {
                std::memcpy(im.row(y) + size_t(x0) * 3, s + size_t(x0 - a.left) * 3, size_t(x1 - x0 + 1) * 3);
            } else {
                for (int32_t x = x0; x <= x1; ++x) im.setIndex(x, y, s[x - a.left] & mask);
            }
        }
        im.changed();
    });
}

std::shared_ptr<const std::string> kitGetJpegData(KitHandle image) {
    std::lock_guard<std::mutex> g(tableMutex);
    auto it = table.find(image);
    return it == table.end() ? nullptr : it->second->jpeg;
}

int32_t kitErrorCount() { return int32_t(errors.size()); }

bool kitGetError(int32_t index, KitError& error) {
    if (index < 0 || size_t(index) >= errors.size()) return false;
    error = errors[size_t(index)];
    return true;
}

void kitClearErrors() { errors.clear(); }

}  // namespace imaging
