// What a reader made of a file (a parsed registry hive, the lines of a profile file), kept per name and
// handed out again while the name leads to the very file it was made from, unchanged: one look at the name
// (unchangedSince) instead of a walk, a read and a parse. Any change (another file at the name, a folder on
// the way leading elsewhere, a change of size, content, rights or owner, a stamp not taken because the file
// changed while it was read) reads through readFile's walk again, by every rule of the walk, and makes the
// value again. A value being handed out is never that of a file the name no longer leads to.
#pragma once

#include "files/files.h"

#include <cstddef>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace files {

template <class T>
class KeptReads {
public:
    using Value = std::shared_ptr<const T>;

    // At most `most` names are kept at once: a program reads a few; one that reads ever new names makes room
    // by forgetting them all.
    explicit KeptReads(std::size_t most = std::numeric_limits<std::size_t>::max()) : most_(most) {}

    // The value made by `make` (called with readFile's answer: the file's bytes, or nullopt where the name leads
    // to nothing) from the file at `file` as it is now. What readFile throws is passed on, and nothing is kept
    // for it. The look at the name, the read and the making run outside the lock: threads read at once.
    template <class Make>
    Value get(const std::filesystem::path& file, Make&& make) {
        const std::string key = file.string();
        Entry known;
        {
            std::lock_guard<std::mutex> g(mutex_);
            if (auto it = kept_.find(key); it != kept_.end()) known = it->second;
        }
        if (known.value && unchangedSince(file, known.stamp)) return known.value;
        Stamp stamp;
        const std::optional<std::string> text = readFile(file, stamp);
        Value value = std::forward<Make>(make)(text);
        std::lock_guard<std::mutex> g(mutex_);
        if (kept_.size() >= most_ && !kept_.count(key)) kept_.clear();
        kept_[key] = Entry{stamp, value};
        return value;
    }

private:
    struct Entry {
        Stamp stamp; // the file the value was made from, as it was then
        Value value;
    };
    std::mutex mutex_;
    std::map<std::string, Entry> kept_;
    std::size_t most_;
};

} // namespace files
