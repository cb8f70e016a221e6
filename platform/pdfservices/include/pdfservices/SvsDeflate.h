// Deflate for page contents and cached resources, as zlib's compress2 writes it, with zlib's state kept by
// each thread between calls: making and freeing that state (a quarter of a megabyte, zeroed) for every
// page cost the pipeline more than the compression itself, and freeing it made the system flush every
// processor's address translations.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What is known of bytes handed over to be deflated: where they may hold other than 0, as sorted, disjoint
// [begin, end) stretches; every byte outside them is 0. A picture whose decoder drew on part of its canvas
// hands this over, so that its blank stretches are deflated without being read (and without their pages
// being given memory). A null pointer where one is taken: nothing is known, every byte is read.
using SvsDrawnStretches = std::vector<std::pair<size_t, size_t>>;

// Compresses in at level (1 to 9) into out, which is replaced (its storage is reused); false when zlib
// fails. The bytes are those compress2 gives at that level.
bool svsDeflate(std::string_view in, int level, std::string& out);

// Large inputs are deflated in chunks of kSvsDeflateChunk bytes that several threads can share. Each chunk
// is deflated with the 32 KiB of input before it as dictionary and ends on a byte boundary, so the chunks
// join into one zlib stream (header once, the whole input's adler32 last). The chunk size is fixed, so the
// bytes depend on the input and the level only, never on how many threads did the work.
constexpr size_t kSvsDeflateChunk = 64 * 1024;
// Inputs up to this size keep svsDeflate's bytes: one thread deflates them in a few milliseconds at most,
// and the font programs and palettes stay as they were.
constexpr size_t kSvsDeflateChunkedAbove = 2 * kSvsDeflateChunk;

// Asks other threads to run task, up to count times each on a thread of its own. It may run it fewer
// times, late or never: a task run after the work is done finds nothing to do, and the task keeps what it
// uses alive itself.
using SvsDeflateHelp = std::function<void(const std::function<void()>& task, size_t count)>;

// svsDeflate's bytes up to kSvsDeflateChunkedAbove; above, svsDeflateChunked's.
bool svsDeflateShared(std::string_view in, int level, std::string& out, const SvsDeflateHelp& help,
                      const SvsDrawnStretches* drawn = nullptr);
// The chunked stream of in, whatever its size. The calling thread claims chunks itself, as do the helpers
// that help starts; it waits only for chunks a helper has begun. help may be empty. A chunk that drawn
// says is 0, with the dictionary before it, is not read: its bytes are those of the last such chunk.
bool svsDeflateChunked(std::string_view in, int level, std::string& out, const SvsDeflateHelp& help,
                       const SvsDrawnStretches* drawn = nullptr);
