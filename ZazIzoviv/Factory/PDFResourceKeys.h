// Where a resource known by its content lies in the process's resource cache, or is put: pictures and forms
// alike. A resource's CRC-32 is only where its search starts; the keys are tried in turn from there, each
// judged by what the cache holds at it (nothing, the resource itself, or another resource), and the first
// that is free or the resource's own is used. The keys a search looks at are claimed while it holds its
// lock, so no other resource takes them meanwhile; the judging (a form's comparison with a record of the
// cache file) and the registration itself (the reduction and compression of a picture) run without the lock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

enum class PDFKeyHolds {
    nothing,  // the keys are free: the resource is registered there
    itself,   // the resource is there: the document knows it, or registers it again
    another,  // something else is there: the search goes on
};

struct PDFKeySearch {
    // The keys a resource at this key takes, its own first (a picture's data and colour space follow it).
    std::function<std::vector<uint32_t>(uint32_t key)> keysOf;
    // What the cache holds at the keys, asked while this search claims them (no other search touches them).
    std::function<PDFKeyHolds(uint32_t key)> holds;
    // For a resource that is there: whether the document knows it (its name then filled).
    std::function<bool(uint32_t key)> known;
    // Registers the resource at the key, which it has claimed.
    std::function<void(uint32_t key)> place;
};

// The next key of a search after this one.
uint32_t pdfNextResourceKey(uint32_t key);

// The keys a search tries before it ends.
constexpr int kPdfResourceKeyTries = 64;

// Whether a resource at these keys would take a standard font's key or its widths': a search passes over it.
bool pdfStandardFontKeys(const std::vector<uint32_t>& keys);

// The key the resource has now, with found true where the document knew it (place then not called); none
// when the cache holds other resources at every key of the search. A key that is a standard font's, or
// its widths', is passed over: those fonts are known by their fixed identities alone.
std::optional<uint32_t> pdfSettleResourceKey(uint32_t first, const PDFKeySearch& search, bool& found);
