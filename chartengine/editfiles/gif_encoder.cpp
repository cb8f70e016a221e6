// The GIF writer of the picture exports and the palette that matches a picture's colours to a caller's.
// The file is written as the GIF format lays it out: header, logical screen with the global colour
// table, for a transparent index a graphic control block, one image descriptor and the image's LZW
// codes in blocks of at most 255 bytes, then the trailer. Codes grow from the minimum code size plus one
// up to 12 bits; when all 4,096 codes are taken, a clear code starts the table afresh.
#include "gif_encoder.h"

#include <algorithm>
#include <cstring>

namespace hbw {

int ExportPalette::exact(Rgb c) const {
    for (size_t i = 0; i < colors_.size(); ++i)
        if (colors_[i].r == c.r && colors_[i].g == c.g && colors_[i].b == c.b) return int(i);
    return -1;
}

int ExportPalette::add(Rgb c) {
    if (colors_.size() >= 256) return -1;
    colors_.push_back(c);
    return int(colors_.size() - 1);
}

int ExportPalette::indexOf(Rgb c) {
    int k = exact(c);
    if (k >= 0) return k;
    k = add(c);
    if (k >= 0) return k;
    int best = -1;
    long bestDistance = 0;
    for (size_t i = 0; i < colors_.size(); ++i) {
        long dr = long(colors_[i].r) - c.r, dg = long(colors_[i].g) - c.g, db = long(colors_[i].b) - c.b;
        long d = dr * dr + dg * dg + db * db;
        if (best < 0 || d < bestDistance) best = int(i), bestDistance = d;
    }
    return best;
}

namespace {

// Bytes gathered for the stream, written in large pieces.
class Out {
public:
    explicit Out(IOStream *s) : stream_(s) { buf_.reserve(kFlushAt + 256); }
    void byte(uint8_t b) {
        buf_.push_back(b);
        if (buf_.size() >= kFlushAt) flush();
    }
    void word(int v) {
        byte(uint8_t(v & 0xFF));
        byte(uint8_t((v >> 8) & 0xFF));
    }
    void bytes(const void *p, size_t n) {
        auto *b = static_cast<const uint8_t *>(p);
        buf_.insert(buf_.end(), b, b + n);
        if (buf_.size() >= kFlushAt) flush();
    }
    bool flush() {
        if (!buf_.empty() && IOwrite(stream_, buf_.data(), int32_t(buf_.size())) != int32_t(buf_.size())) failed_ = true;
        buf_.clear();
        return !failed_;
    }

private:
    static constexpr size_t kFlushAt = 1 << 15;
    IOStream *stream_;
    std::vector<uint8_t> buf_;
    bool failed_ = false;
};

// Codes packed from the lowest bit up, cut into data blocks with their length byte in front.
class CodeWriter {
public:
    explicit CodeWriter(Out &out) : out_(out) {}
    void put(int code, int bits) {
        acc_ |= uint32_t(code) << held_;
        held_ += bits;
        while (held_ >= 8) {
            block(uint8_t(acc_ & 0xFF));
            acc_ >>= 8;
            held_ -= 8;
        }
    }
    void finish() {
        if (held_ > 0) block(uint8_t(acc_ & 0xFF));
        acc_ = 0, held_ = 0;
        if (n_) emit();
        out_.byte(0);  // the block terminator
    }

private:
    void block(uint8_t b) {
        data_[n_++] = b;
        if (n_ == 255) emit();
    }
    void emit() {
        out_.byte(uint8_t(n_));
        out_.bytes(data_, n_);
        n_ = 0;
    }
    Out &out_;
    uint32_t acc_ = 0;
    int held_ = 0;
    uint8_t data_[255];
    size_t n_ = 0;
};

// The string table: (prefix code, next index) to code, open addressing over a power-of-two table that
// is never more than half full (4,096 codes at most).
class Table {
public:
    Table() : keys_(kSize), codes_(kSize) { clear(); }
    void clear() { std::memset(keys_.data(), 0xFF, keys_.size() * sizeof keys_[0]); }
    // The code of the string, or -1 with `slot` where it would go.
    int find(uint32_t key, size_t &slot) const {
        size_t i = (key * 2654435761u) >> (32 - kBits);
        while (keys_[i] != kEmpty) {
            if (keys_[i] == key) return codes_[i];
            i = (i + 1) & (kSize - 1);
        }
        slot = i;
        return -1;
    }
    void put(size_t slot, uint32_t key, int code) {
        keys_[slot] = key;
        codes_[slot] = int16_t(code);
    }

private:
    static constexpr int kBits = 13;
    static constexpr size_t kSize = size_t(1) << kBits;
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
    std::vector<uint32_t> keys_;
    std::vector<int16_t> codes_;
};

// The order rows are stored in: top to bottom, or the four passes of interlacing.
std::vector<int> rowOrder(int height, bool interlace) {
    std::vector<int> rows;
    rows.reserve(size_t(height));
    if (!interlace) {
        for (int y = 0; y < height; ++y) rows.push_back(y);
        return rows;
    }
    const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = start[pass]; y < height; y += step[pass]) rows.push_back(y);
    return rows;
}

void compress(Out &out, const GifImage &im, int minCodeSize) {
    const int clearCode = 1 << minCodeSize, endCode = clearCode + 1;
    const uint8_t mask = uint8_t((1u << minCodeSize) - 1);
    Table table;
    CodeWriter codes(out);
    int next = endCode + 1, bits = minCodeSize + 1;
    codes.put(clearCode, bits);
    int prefix = -1;
    for (int y : rowOrder(im.height, im.interlace)) {
        const uint8_t *row = im.pixels + size_t(y) * size_t(im.width);
        for (int x = 0; x < im.width; ++x) {
            int k = row[x] & mask;
            if (prefix < 0) {
                prefix = k;
                continue;
            }
            uint32_t key = uint32_t(prefix) << 8 | uint32_t(k);
            size_t slot = 0;
            int code = table.find(key, slot);
            if (code >= 0) {
                prefix = code;
                continue;
            }
            codes.put(prefix, bits);
            if (next < 4096) {
                table.put(slot, key, next++);
                // A reader adds its entries one code later, so it widens its codes when the entry just
                // made here reaches the next power of two.
                if (next > (1 << bits) && bits < 12) ++bits;
            } else {
                codes.put(clearCode, bits);
                table.clear();
                next = endCode + 1;
                bits = minCodeSize + 1;
            }
            prefix = k;
        }
    }
    if (prefix >= 0) codes.put(prefix, bits);
    codes.put(endCode, bits);
    codes.finish();
}

}  // namespace

int16_t writeGif(IOStream *stream, const GifImage &im) {
    if (!stream || !im.pixels || !im.colors || im.width <= 0 || im.height <= 0 || im.width > 65535 ||
        im.height > 65535 || im.colorCount < 1 || im.colorCount > 256 || im.transparent > 255)
        return HBW_BADARG;
    // The colour table holds a power of two entries, at least two, and covers the transparent index
    // and every index the pixels use.
    uint8_t highest = 0;
    for (size_t i = 0, n = size_t(im.width) * size_t(im.height); i < n; ++i) highest = std::max(highest, im.pixels[i]);
    int need = std::max({im.colorCount, im.transparent + 1, highest + 1});
    int depth = 1;
    while ((1 << depth) < need) ++depth;
    Out out(stream);
    out.bytes(im.transparent >= 0 ? "GIF89a" : "GIF87a", 6);
    out.word(im.width);
    out.word(im.height);
    out.byte(uint8_t(0x80 | (7 << 4) | (depth - 1)));  // a global table, 8 bits per primary in the source
    out.byte(0);                                       // background index
    out.byte(0);                                       // no aspect ratio
    for (int i = 0; i < (1 << depth); ++i) {
        Rgb c = i < im.colorCount ? im.colors[i] : Rgb{0, 0, 0};
        out.bytes(&c, 3);
    }
    if (im.transparent >= 0) {
        const uint8_t control[8] = {0x21, 0xF9, 4, 0x01, 0, 0, uint8_t(im.transparent), 0};
        out.bytes(control, sizeof control);
    }
    out.byte(0x2C);
    out.word(0);
    out.word(0);
    out.word(im.width);
    out.word(im.height);
    out.byte(im.interlace ? 0x40 : 0);
    int minCodeSize = depth < 2 ? 2 : depth;
    out.byte(uint8_t(minCodeSize));
    compress(out, im, minCodeSize);
    out.byte(0x3B);
    return out.flush() ? 0 : int16_t(HBW_NOTWRITTEN);
}

}  // namespace hbw
