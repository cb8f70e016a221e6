// One raw deflate stream per thread, reset between uses, under the zlib stream's header and check value; large
// inputs deflated in chunks that helper threads share.
#include "pdfservices/SvsDeflate.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {
constexpr int kWindowBits = 15;
constexpr size_t kWindow = size_t{1} << kWindowBits;
// A thread's room for the bytes deflate makes, emptied into the output after every call.
constexpr size_t kDeflateRoom = 64 * 1024;
static_assert(kSvsDeflateChunk >= kWindow, "a chunk's dictionary is the whole chunk before it");
static_assert(kSvsDeflateChunk <= UINT_MAX / 2, "a chunk fits zlib's counts");

class ThreadDeflater {
public:
    ~ThreadDeflater() {
        if (ready_) deflateEnd(&z_);
    }
    // The stream at level, reset; null when zlib cannot make one.
    z_stream* at(int level) {
        if (!ready_) {
            z_ = z_stream{};
            if (deflateInit2(&z_, level, Z_DEFLATED, -kWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) return nullptr;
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

int clampLevel(int level) { return level < 1 ? 1 : level > 9 ? 9 : level; }

Bytef* bytes(std::string_view s) { return reinterpret_cast<Bytef*>(const_cast<char*>(s.data())); }

// Deflates in raw, with dict as preset dictionary, and appends the bytes to out: to the stream's end when
// last, else to a byte boundary (a sync flush) so that the next chunk's bytes follow on. The zlib stream's
// header and check value are the caller's, so one stream per thread serves whole inputs and chunks. The
// bytes are made in a room of the thread's own, used again from call to call, and out grows by what they
// are: room as large as the input, cleared first and mostly never written, would cost more than deflating.
bool deflateChunk(std::string_view dict, std::string_view in, int level, bool last, std::string& out) {
    thread_local ThreadDeflater deflater;
    thread_local std::unique_ptr<Bytef[]> room(new Bytef[kDeflateRoom]);
    z_stream* z = deflater.at(level);
    if (!z) return false;
    if (!dict.empty() && deflateSetDictionary(z, bytes(dict), static_cast<uInt>(dict.size())) != Z_OK) return false;
    z->next_in = bytes(in);
    z->avail_in = static_cast<uInt>(in.size());
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
        z->next_out = room.get();
        z->avail_out = static_cast<uInt>(kDeflateRoom);
        int rc = deflate(z, flush);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return false;
        out.append(reinterpret_cast<const char*>(room.get()), kDeflateRoom - z->avail_out);
        // Done at the stream's end, or once a flush has all the input and left room to spare.
        if (last ? rc == Z_STREAM_END : z->avail_in == 0 && z->avail_out > 0) return true;
    }
}

// A chunk that is one byte repeated, its dictionary too, deflates to the same bytes wherever it lies: a
// thread keeps the last such chunk's bytes and check value and hands them out again for the next one of the
// same byte, length, dictionary length and level, so that a blank stretch of a picture costs a comparison
// of its bytes instead of zlib's search through them.
struct RunChunk {
    bool known = false;
    unsigned char byte = 0;
    size_t size = 0, dictSize = 0;
    int level = 0;
    bool last = false;
    std::string out;
    uLong adler = 0;
    bool same(unsigned char b, size_t n, size_t d, int l, bool end) const {
        return known && byte == b && size == n && dictSize == d && level == l && last == end;
    }
};

// Whether the bytes are one byte repeated.
bool oneByte(std::string_view s) { return s.empty() || std::memcmp(s.data(), s.data() + 1, s.size() - 1) == 0; }

// Deflates one chunk (with dict, the input before it) into out with the chunk's adler32 (from 1). blank: the
// caller knows both to be 0, and they are not read unless no such chunk was deflated before.
bool deflateOne(std::string_view dict, std::string_view chunk, int level, bool last, std::string& out, uLong& adler,
                bool blank) {
    thread_local RunChunk run;
    // The dictionary lies just before the chunk: one comparison covers both.
    const std::string_view both(chunk.data() - dict.size(), dict.size() + chunk.size());
    const bool repeated = blank || oneByte(both);
    const auto byte = blank ? static_cast<unsigned char>(0) : static_cast<unsigned char>(chunk.front());
    if (repeated && run.same(byte, chunk.size(), dict.size(), level, last)) {
        out = run.out;
        adler = run.adler;
        return true;
    }
    if (!deflateChunk(dict, chunk, level, last, out)) return false;
    adler = adler32(1, bytes(chunk), static_cast<uInt>(chunk.size()));
    if (repeated) {
        // Made whole before it replaces the one kept: a copy that fails leaves no half-changed entry.
        RunChunk made{true, byte, chunk.size(), dict.size(), level, last, out, adler};
        run = std::move(made);
    }
    return true;
}

// The chunks of one input, shared by the caller and its helpers. Helpers hold it by reference count, so a
// helper that starts after the caller has returned finds every chunk claimed and touches only this.
struct ChunkWork {
    ChunkWork(std::string_view in_, int level_, const SvsDrawnStretches* drawn)
        : in(in_), level(level_), count((in_.size() + kSvsDeflateChunk - 1) / kSvsDeflateChunk), out(count),
          adler(count), blank(drawn ? count : 0, 1) {
        // A drawn byte at p is in the chunk p / kSvsDeflateChunk and in the dictionary of the chunks that
        // start within kWindow after it.
        if (drawn)
            for (const auto& [begin, end] : *drawn) {
                if (begin >= end || begin >= in.size()) continue;
                const size_t last = std::min(count - 1, (std::min(end, in.size()) - 1 + kWindow) / kSvsDeflateChunk);
                for (size_t i = begin / kSvsDeflateChunk; i <= last; ++i) blank[i] = 0;
            }
    }
    // Read only for a claimed chunk: the caller waits for every claimed chunk before it returns.
    const std::string_view in;
    const int level;
    const size_t count;
    std::atomic<size_t> next{0};
    std::vector<std::string> out;
    std::vector<uLong> adler;
    // Per chunk, when the caller said what is drawn: whether the chunk and its dictionary are all 0.
    std::vector<char> blank;
    std::mutex m;
    std::condition_variable cv;
    size_t finished = 0;  // under m
    bool failed = false;  // under m
};

// Claims chunks until none is left and deflates them.
void runChunks(ChunkWork& w) {
    for (;;) {
        size_t i = w.next.fetch_add(1, std::memory_order_relaxed);
        if (i >= w.count) return;
        size_t start = i * kSvsDeflateChunk;
        std::string_view chunk = w.in.substr(start, kSvsDeflateChunk);
        std::string_view dict = i == 0 ? std::string_view() : w.in.substr(start - kWindow, kWindow);
        bool ok = false;
        try {
            ok = deflateOne(dict, chunk, w.level, i + 1 == w.count, w.out[i], w.adler[i], !w.blank.empty() && w.blank[i]);
        } catch (...) {
            ok = false;  // out of memory: the caller reports the failure
        }
        bool all;
        {
            std::lock_guard<std::mutex> g(w.m);
            if (!ok) w.failed = true;
            all = ++w.finished == w.count;
        }
        if (all) w.cv.notify_all();
    }
}

// The zlib header compress2 writes at level: deflate method, 32 KiB window, the level's class, no
// dictionary, check bits.
void appendHeader(std::string& out, int level) {
    unsigned levelFlags = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    unsigned header = ((Z_DEFLATED + ((kWindowBits - 8) << 4)) << 8) | (levelFlags << 6);
    header += 31 - header % 31;
    out += static_cast<char>(header >> 8);
    out += static_cast<char>(header & 0xFF);
}

// The zlib stream's check value, most significant byte first.
void appendAdler(std::string& out, uLong adler) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((adler >> shift) & 0xFF);
}
}  // namespace

bool svsDeflate(std::string_view in, int level, std::string& out) {
    level = clampLevel(level);
    if (in.size() > UINT_MAX / 2) return false;
    // compress2's bytes: its header, the deflate data (the same with or without zlib's wrapper), the check.
    out.clear();
    appendHeader(out, level);
    if (!deflateChunk({}, in, level, true, out)) return false;
    appendAdler(out, adler32(adler32(0, nullptr, 0), bytes(in), static_cast<uInt>(in.size())));
    return true;
}

bool svsDeflateChunked(std::string_view in, int level, std::string& out, const SvsDeflateHelp& help,
                       const SvsDrawnStretches* drawn) {
    level = clampLevel(level);
    if (in.empty()) return svsDeflate(in, level, out);
    auto work = std::make_shared<ChunkWork>(in, level, drawn);
    if (help && work->count > 1) {
        // The caller takes chunks too, so helpers beyond count - 1 would find nothing.
        std::function<void()> task = [work] { runChunks(*work); };
        try {
            help(task, work->count - 1);
        } catch (...) {
            // No help: the caller does every chunk.
        }
    }
    runChunks(*work);
    {
        std::unique_lock<std::mutex> l(work->m);
        work->cv.wait(l, [&] { return work->finished == work->count; });
        if (work->failed) {
            std::vector<std::string>().swap(work->out);
            return false;
        }
    }
    size_t total = 2 + 4;
    for (const std::string& c : work->out) total += c.size();
    out.clear();
    out.reserve(total);
    appendHeader(out, level);
    uLong adler = adler32(0, nullptr, 0);
    for (size_t i = 0; i < work->count; ++i) {
        out += work->out[i];
        // Each chunk goes once joined: the deflated bytes are not held twice.
        std::string().swap(work->out[i]);
        size_t len = std::min(kSvsDeflateChunk, in.size() - i * kSvsDeflateChunk);
        adler = adler32_combine(adler, work->adler[i], static_cast<z_off_t>(len));
    }
    appendAdler(out, adler);
    // Help jobs still queued keep the shared state alive, maybe behind many pages: it lets go of the
    // chunks now (a late helper reads only the counter).
    std::vector<std::string>().swap(work->out);
    return true;
}

bool svsDeflateShared(std::string_view in, int level, std::string& out, const SvsDeflateHelp& help,
                      const SvsDrawnStretches* drawn) {
    if (in.size() <= kSvsDeflateChunkedAbove) return svsDeflate(in, level, out);
    return svsDeflateChunked(in, level, out, help, drawn);
}
