// A look at JPEG data without decoding the picture: the markers, the tables and the scans' extent are read
// and checked, the entropy-coded data only scanned for the markers that end or restart it. It says whether
// the data can stand for the picture as they are, in a file that takes JPEG data (a reader decodes them
// there); anything it is not sure of is left to the decoder, which says what is wrong.
#include <algorithm>
#include <cstring>
#include <vector>

#include "internal.h"

namespace imaging {

namespace {

struct Component {
    uint8_t id = 0, h = 0, v = 0, table = 0;
    bool scanned = false;
};

class JpegScan {
public:
    JpegScan(const uint8_t* d, size_t n) : d_(d), n_(n) {}

    bool run(KitJpegInfo& out) {
        if (n_ < 4 || d_[0] != 0xFF || d_[1] != 0xD8) return false;
        size_t at = 2;
        for (;;) {
            // A marker: 0xFF, any number of fill bytes 0xFF, the code.
            if (at >= n_ || d_[at] != 0xFF) return false;
            while (at < n_ && d_[at] == 0xFF) ++at;
            if (at >= n_) return false;
            uint8_t m = d_[at++];
            if (m == 0xD9) {
                if (components_.empty() || scans_ == 0) return false;
                for (const Component& c : components_)
                    if (!c.scanned) return false;
                out.length = at;
                break;
            }
            // Stuffing, a restart outside a scan, a second start of image: not a whole picture of ours.
            if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD8)) return false;
            if (n_ - at < 2) return false;
            size_t len = size_t(d_[at]) << 8 | d_[at + 1];
            if (len < 2 || len > n_ - at) return false;
            const uint8_t* seg = d_ + at + 2;
            size_t segLen = len - 2;
            size_t next = at + len;
            if (m == 0xC0 || m == 0xC1) {
                if (!frame(seg, segLen)) return false;
            } else if (m == 0xC4) {
                if (!huffmanTables(seg, segLen)) return false;
            } else if (m == 0xDB) {
                if (!quantTables(seg, segLen)) return false;
            } else if (m == 0xDD) {
                if (segLen != 2) return false;
                restartInterval_ = uint32_t(seg[0]) << 8 | seg[1];
            } else if (m == 0xDA) {
                if (!scan(seg, segLen, next)) return false;
            } else if (m == 0xEE) {
                if (segLen >= 12 && std::memcmp(seg, "Adobe", 5) == 0) {
                    adobe_ = true;
                    adobeTransform_ = seg[11];
                }
            } else if ((m >= 0xE0 && m <= 0xEF) || m == 0xFE) {
                // Application data and comments: nothing of the picture.
            } else {
                // Other frame kinds (progressive, lossless, arithmetic, hierarchical), their tables, and
                // markers no baseline picture has.
                return false;
            }
            at = next;
        }
        // Three components in YCbCr, as a reader of the data takes them: an Adobe marker must say so, and
        // without one the components must not be named R, G, B (a decoder takes those as RGB).
        bool rgbNames = components_.size() == 3 && components_[0].id == 'R' && components_[1].id == 'G' &&
                        components_[2].id == 'B';
        if (precision_ != 8 || components_.size() != 3 || rgbNames || (adobe_ && adobeTransform_ != 1)) return false;
        // What the decoder would refuse as too large is not stored either.
        if (double(width_) * double(height_) * 3 > double(kitMemoryLimit())) return false;
        out.width = int32_t(width_);
        out.height = int32_t(height_);
        return true;
    }

private:
    bool frame(const uint8_t* s, size_t n) {
        if (!components_.empty() || n < 6) return false;
        precision_ = s[0];
        height_ = uint32_t(s[1]) << 8 | s[2];
        width_ = uint32_t(s[3]) << 8 | s[4];
        size_t count = s[5];
        // A height of 0 is given later by a marker no baseline decoder of readers needs to know.
        if (width_ == 0 || height_ == 0 || count < 1 || count > 4 || n != 6 + 3 * count) return false;
        for (size_t i = 0; i < count; ++i) {
            Component c;
            c.id = s[6 + 3 * i];
            c.h = s[7 + 3 * i] >> 4;
            c.v = s[7 + 3 * i] & 15;
            c.table = s[8 + 3 * i];
            if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4 || c.table > 3) return false;
            for (const Component& o : components_)
                if (o.id == c.id) return false;
            components_.push_back(c);
            maxH_ = std::max<uint32_t>(maxH_, c.h);
            maxV_ = std::max<uint32_t>(maxV_, c.v);
        }
        return true;
    }

    bool huffmanTables(const uint8_t* s, size_t n) {
        size_t i = 0;
        while (i < n) {
            if (n - i < 17) return false;
            uint8_t cls = s[i] >> 4, slot = s[i] & 15;
            // A baseline picture has two tables of each class.
            if (cls > 1 || slot > 1) return false;
            // The code lengths must leave room for their codes, none of them all ones.
            uint32_t code = 0, count = 0;
            for (int len = 1; len <= 16; ++len) {
                code += s[i + size_t(len)];
                count += s[i + size_t(len)];
                if (code >= (1u << len)) return false;
                code <<= 1;
            }
            i += 17;
            if (count == 0 || n - i < count) return false;
            // A DC table codes sizes of differences, at most 11 bits at this precision.
            if (cls == 0)
                for (uint32_t k = 0; k < count; ++k)
                    if (s[i + k] > 11) return false;
            i += count;
            (cls == 0 ? dcTables_ : acTables_)[slot] = true;
        }
        return true;
    }

    bool quantTables(const uint8_t* s, size_t n) {
        size_t i = 0;
        while (i < n) {
            uint8_t bits = s[i] >> 4, slot = s[i] & 15;
            if (bits > 1 || slot > 3) return false;
            size_t size = bits ? 128 : 64;
            if (n - i - 1 < size) return false;
            i += 1 + size;
            quantTables_[slot] = true;
        }
        return true;
    }

    // The scan header, then its entropy-coded data up to the marker that ends it (next is moved there).
    bool scan(const uint8_t* s, size_t n, size_t& next) {
        if (components_.empty() || n < 1) return false;
        size_t count = s[0];
        if (count < 1 || count > 4 || n != 1 + 2 * count + 3) return false;
        std::vector<Component*> inScan;
        uint32_t blocksPerUnit = 0;
        for (size_t i = 0; i < count; ++i) {
            uint8_t id = s[1 + 2 * i], dc = s[2 + 2 * i] >> 4, ac = s[2 + 2 * i] & 15;
            auto it = std::find_if(components_.begin(), components_.end(), [&](const Component& c) { return c.id == id; });
            if (it == components_.end() || it->scanned) return false;
            if (dc > 1 || ac > 1 || !dcTables_[dc] || !acTables_[ac] || !quantTables_[it->table]) return false;
            for (const Component* o : inScan)
                if (o == &*it) return false;
            it->scanned = true;
            inScan.push_back(&*it);
            blocksPerUnit += uint32_t(it->h) * it->v;
        }
        // A sequential scan takes every coefficient at full precision.
        const uint8_t* sel = s + 1 + 2 * count;
        if (sel[0] != 0 || sel[1] != 63 || sel[2] != 0) return false;
        if (count > 1 && blocksPerUnit > 10) return false;
        ++scans_;

        // How many units the scan codes: interleaved, whole units of the largest sampling; one component
        // alone, its own blocks.
        auto up = [](uint64_t a, uint64_t b) { return (a + b - 1) / b; };
        uint64_t units;
        if (count > 1) {
            units = up(width_, 8 * uint64_t(maxH_)) * up(height_, 8 * uint64_t(maxV_));
        } else {
            const Component& c = *inScan[0];
            units = up(up(uint64_t(width_) * c.h, maxH_), 8) * up(up(uint64_t(height_) * c.v, maxV_), 8);
        }

        size_t q = next;
        uint64_t restarts = 0;
        for (;;) {
            const void* f = q < n_ ? std::memchr(d_ + q, 0xFF, n_ - q) : nullptr;
            if (!f) return false;  // the data end inside the scan
            q = size_t(static_cast<const uint8_t*>(f) - d_);
            if (q + 1 >= n_) return false;
            uint8_t b = d_[q + 1];
            if (b == 0x00) {
                q += 2;
            } else if (b == 0xFF) {
                q += 1;
            } else if (b >= 0xD0 && b <= 0xD7) {
                // Restart markers count 0 to 7 round, one after every interval of units.
                if (restartInterval_ == 0 || uint64_t(b - 0xD0) != (restarts & 7)) return false;
                ++restarts;
                q += 2;
            } else {
                break;
            }
        }
        if (q == next) return false;  // a scan without data
        if (restartInterval_ && restarts != up(units, restartInterval_) - 1) return false;
        next = q;
        return true;
    }

    const uint8_t* d_;
    size_t n_;
    std::vector<Component> components_;
    uint32_t width_ = 0, height_ = 0, precision_ = 0, maxH_ = 1, maxV_ = 1;
    uint32_t restartInterval_ = 0;
    bool dcTables_[2] = {}, acTables_[2] = {}, quantTables_[4] = {};
    bool adobe_ = false;
    uint8_t adobeTransform_ = 0;
    int scans_ = 0;
};

}  // namespace

bool kitInspectJpeg(const void* data, size_t size, KitJpegInfo* info) {
    if (!data || !info) return false;
    KitJpegInfo found;
    if (!JpegScan(static_cast<const uint8_t*>(data), size).run(found)) return false;
    *info = found;
    return true;
}

}  // namespace imaging
