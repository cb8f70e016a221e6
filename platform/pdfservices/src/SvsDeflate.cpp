// One deflate stream per thread, reset between uses.
#include "pdfservices/SvsDeflate.h"

#include <zlib.h>

#include <climits>

namespace {
class ThreadDeflater {
public:
    ~ThreadDeflater() {
        if (ready_) deflateEnd(&z_);
    }
    // The stream at level, reset; null when zlib cannot make one.
    z_stream* at(int level) {
        if (!ready_) {
            z_ = z_stream{};
            if (deflateInit(&z_, level) != Z_OK) return nullptr;
            ready_ = true;
            level_ = level;
            return &z_;
        }
        if (deflateReset(&z_) != Z_OK) return nullptr;
        if (level != level_) {
            if (deflateParams(&z_, level, Z_DEFAULT_STRATEGY) != Z_OK) return nullptr;
            level_ = level;
        }
        return &z_;
    }

private:
    z_stream z_{};
    bool ready_ = false;
    int level_ = 0;
};
}  // namespace

bool svsDeflate(std::string_view in, int level, std::string& out) {
    if (level < 1) level = 1;
    if (level > 9) level = 9;
    if (in.size() > UINT_MAX / 2) return false;
    thread_local ThreadDeflater deflater;
    z_stream* z = deflater.at(level);
    if (!z) return false;
    out.resize(deflateBound(z, static_cast<uLong>(in.size())));
    z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z->avail_in = static_cast<uInt>(in.size());
    z->next_out = reinterpret_cast<Bytef*>(out.data());
    z->avail_out = static_cast<uInt>(out.size());
    if (deflate(z, Z_FINISH) != Z_STREAM_END) return false;
    out.resize(z->total_out);
    return true;
}
