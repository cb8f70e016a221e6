// Outline root and items from the bookmark records.
#include "PDFSrvOutlines.h"

#include <stdexcept>

#include "pdfservices/SvsMessage.h"
#include "pdfservices/textstring.h"
#include "talsp/errors.h"

namespace {
const char* const kSource = "ZazIzoviv\\Server\\PDFSrvOutlines";
constexpr uint32_t kTooDeep = 0x7D46E73C;
}  // namespace

PDFSrvOutlines::PDFSrvOutlines(PDFSrvObjectSink& sink, uint32_t first) : sink_(sink), first_(first), next_(first) {}

PDFSrvOutlines::~PDFSrvOutlines() = default;

// The block starts with a signed 16-bit count. An empty block, a zero and a negative count all
// give 0.
uint32_t PDFSrvOutlines::countBookmarks(const std::string& block) {
    if (block.empty()) return 0;
    PdfRecordReader r(block);
    int16_t n = r.getInt16();
    return n > 0 ? static_cast<uint32_t>(n) : 0;
}

// The line passed in tells which rule the level broke: 181 for a first bookmark not at level 1,
// 230 for a level below 1, 254 for one that skips a level.
void PDFSrvOutlines::tooDeep(int line) {
    talspRaise(static_cast<int32_t>(kTooDeep), pdfMessage(kTooDeep), kSource, line);
}

// Writes the root before its children are known, to be overwritten by finish(). levels_[k] is the
// latest item on the open path at level k, with the root at 0, so the path holds one entry more
// than the current level.
void PDFSrvOutlines::begin() {
    root_ = Entry{};
    root_.number = next_++;
    root_.bookmark.level = 0;
    levels_.assign(1, &root_);
    current_ = nullptr;
    writeEntry(root_, true);
}

// May be called for several blocks in turn: current_, levels_ and pending_ carry over, so a block
// can continue the tree where the last one stopped. Items wait in pending_ because their Next,
// First, Last and Count depend on later bookmarks.
void PDFSrvOutlines::readBookmarks(const std::string& block) {
    uint32_t n = countBookmarks(block);
    if (n == 0) return;
    PdfRecordReader r(block);
    // Steps over the count that countBookmarks has read with its own reader.
    r.getInt16();
    for (uint32_t i = 0; i < n; ++i) {
        auto e = std::make_unique<Entry>();
        e->number = next_++;
        e->bookmark.read(r);
        int level = e->bookmark.level;
        if (!current_) {
            // The first bookmark of the whole outline.
            if (level != 1) tooDeep(181);
            e->parent = root_.number;
            root_.first = root_.last = e->number;
            root_.count = 1;
            levels_.push_back(e.get());
        } else {
            int cur = current_->bookmark.level;
            if (level < 1) tooDeep(230);
            if (level == cur) {
                // The parent sits one level up on the open path. Its count takes in direct
                // children only.
                Entry* p = levels_[static_cast<size_t>(cur - 1)];
                p->last = e->number;
                ++p->count;
                current_->next = e->number;
                e->prev = current_->number;
                e->parent = current_->parent;
                levels_.back() = e.get();
            } else if (level < cur) {
                // Climbing back, say from level 3 to 2: p is levels_[1], the parent, and s is
                // levels_[2], the new item's previous sibling. The path is then cut to 2 entries
                // and the new item becomes levels_[2]. s->next must be set before flushPending,
                // which writes s and frees it.
                Entry* p = levels_[static_cast<size_t>(level - 1)];
                Entry* s = levels_[static_cast<size_t>(level)];
                p->last = e->number;
                ++p->count;
                s->next = e->number;
                e->prev = s->number;
                e->parent = s->parent;
                if (level == 1) {
                    // Everything before a new top-level item is complete: write it and let it go.
                    flushPending();
                    levels_.assign(1, &root_);
                } else {
                    levels_.resize(static_cast<size_t>(level));
                }
                levels_.push_back(e.get());
            } else if (level == cur + 1) {
                // One level deeper makes the current item a parent, with the new item as its first
                // and last child so far.
                current_->first = current_->last = e->number;
                current_->count = 1;
                e->parent = current_->number;
                levels_.push_back(e.get());
            } else {
                tooDeep(254);
            }
        }
        // The raw pointer is taken before the move empties e. The entry itself stays at its
        // address, so current_ and levels_ remain valid until pending_ is cleared.
        current_ = e.get();
        pending_.push_back(std::move(e));
    }
}

void PDFSrvOutlines::flushPending() {
    // The open path (levels_) only ever holds the root and entries still pending; the caller resets it.
    for (auto& e : pending_) writeEntry(*e, false);
    pending_.clear();
    current_ = nullptr;
}

// Writes the items still waiting, then the root again, whose First, Last and Count are final only
// now.
void PDFSrvOutlines::finish() {
    for (auto& e : pending_) writeEntry(*e, false);
    pending_.clear();
    current_ = nullptr;
    levels_.clear();
    writeEntry(root_, true);
}

// Writes one outline object. The root's second writing is built in a buffer of its own and patched
// over the first; the others go through the sink's buffer and are flushed.
void PDFSrvOutlines::writeEntry(const Entry& e, bool root) {
    bool again = root && rootOffset_ != 0;
    PDFPrimitive own(256);
    PDFPrimitive& b = again ? own : sink_.buffer();
    if (again) {
        // The same tokens and widths as the first writing, so the object keeps its length.
        b.addVerbatim("\n");
        b.addVerbatim(std::to_string(e.number));
        b.addVerbatim(" 0 obj\n");
    } else {
        // Must be taken before beginObject, which adds the object to the buffer; the later patch
        // relies on it.
        if (root) rootOffset_ = sink_.bufferOffset() + b.getOffsetOfNextIndirectObject();
        sink_.beginObject(e.number);
    }
    b.startDictionary();
    if (root) {
        b.addName("Type");
        b.addName("Outlines");
    } else {
        // A reader needs every item's title, an empty one included.
        b.addName("Title");
        b.addString(pdfTextString(e.bookmark.getLabel()));
        // A negative x or y means the bookmark has no destination, and its item is written without
        // Dest.
        bool toPage = e.bookmark.getX() >= 0 && e.bookmark.getY() >= 0;
        uint32_t page = toPage ? sink_.pageObject(e.bookmark.pageIndex) : 0;
        // A destination the file has no page for is the page index's bounds error, not an item without it.
        if (toPage && page == 0)
            throw std::out_of_range("a bookmark leads to page " + std::to_string(e.bookmark.pageIndex) +
                                    " (counted from 0), which the document does not have");
        if (page != 0) {
            b.addName("Dest");
            b.startArray();
            b.addObjectReference(page);
            b.addName("XYZ");
            b.addReal(e.bookmark.getX(), 3);
            b.addReal(e.bookmark.getY(), 3);
            // A null zoom in an XYZ destination leaves the reader's current magnification as it
            // is.
            b.addNull();
            b.endArray();
        }
    }
    // First and Last of the root are written even while 0, at width 10, so the final numbers fit
    // in the same space. For items a 0 means there is no such neighbour or child, and the key is
    // left out.
    int width = root ? 10 : 0;
    auto ref = [&](const char* key, uint32_t number, bool always) {
        if (number == 0 && !always) return;
        b.addName(key);
        b.addObjectReference(number, width);
    };
    if (!root) {
        ref("Parent", e.parent, false);
        ref("Prev", e.prev, false);
        ref("Next", e.next, false);
    }
    ref("First", e.first, root);
    ref("Last", e.last, root);
    if (root) {
        b.addName("Count");
        b.addInteger(e.count, 10, ' ', true, ' ', '-');
    } else if (e.count != 0) {
        // Negative: every item with children starts closed.
        b.addName("Count");
        // With all items closed, the direct children are exactly what opening this one would show:
        // 3 children give -3, whatever lies below them.
        b.addInteger(-static_cast<int64_t>(e.count));
    }
    b.endDictionary();
    b.endIndirectObject();
    if (again) {
        // The rewrite starts where the first writing's line feed stood.
        sink_.patch(rootOffset_ - 1, b.str());
    } else {
        sink_.flush();
    }
}
