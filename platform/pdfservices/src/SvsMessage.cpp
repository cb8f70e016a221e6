// The PDF message set: our own short texts for every message number the builder raises or logs, overlaid
// by the message file a host names in its client key.
#include "pdfservices/SvsMessage.h"

#include <memory>
#include <mutex>

namespace {
// Keeps one message set shared by the whole process and counted by its users, and builds message
// texts from it. The first acquire fills the set from a table of built-in texts, an acquire that
// names a file loads it into the same set, and the last release deletes the set. While no shared
// set exists, pdfMessage turns to a second one that holds only the built-in texts, so a message
// can be built before the first acquire and after the last release.
struct DefaultText {
    uint32_t number;
    const char* text;
};

// A new line here reaches both sets, since fillDefaults walks the whole table. The callers' args
// must follow the numbering of the %1, %2 and %3 in the text. Adjacent literals join, so a text
// split over two source lines is still one entry.
const DefaultText kDefaults[] = {
    {0x7D1199FB, "PDF builder"},
    {0x7D27CE84, "Font %1 is not available: %2 is used in its place"},
    {0x7D2230F0, "Temporary folder %1 does not exist and is dropped from the settings"},
    {0x7D402294, "Image %1 has no image data in the resource cache"},
    {0x7D4079E0, "A page uses resource %1, which the document does not hold"},
    {0x7D40DCD1, "The text's font has no width table, so the text cannot be laid out"},
    {0x7D40FF1C, "The font of the form fields' default resources is missing"},
    {0x7D410969, "No document: create a document before requesting objects"},
    {0x7D4158E2, "No bitmap could be made to play the metafile into"},
    {0x7D416C18, "The widths of font %1 are missing from the resource cache"},
    {0x7D417B4A, "The element already holds an image; a further picture is not placed"},
    {0x7D41D8CF, "The object is read before it was resolved"},
    {0x7D41EADC, "Resource type %1 does not match the cached resource"},
    {0x7D41EDD1, "The document has no committed page to save"},
    {0x7D4225CD, "The script is longer than %1 bytes"},
    {0x7D425C31, "A page could not be compressed or spooled; the document is not saved"},
    {0x7D427BA0, "A null annotation cannot be added to a page"},
    {0x7D42AC85, "The text has no font: set one before inserting text"},
    {0x7D42B143, "A null element cannot be added to a page"},
    {0x7D42B787, "A null child field cannot be added to a field"},
    {0x7D436BC2, "The pattern already holds its fill; a further pattern is not drawn"},
    {0x7D4371E7, "The text already holds its text; a further insert is ignored"},
    {0x7D43B600, "The object is resolved and can no longer be changed"},
    {0x7D43F747, "A server job failed in step %1"},
    {0x7D43F876, "Destination x is negative or not a number"},
    {0x7D43FA76, "Destination y is negative or not a number"},
    {0x7D4402AB, "Go-to action without a destination: page 0 at 0, 0 is used"},
    {0x7D4447C4, "Font %1 is not in the resource cache"},
    {0x7D449AE3, "Font %1 cannot be registered with the document"},
    {0x7D44B6BC, "The PDF file could not be written"},
    {0x7D44D3B5, "The annotation's visibility flags are already set; a further setting is ignored"},
    {0x7D452E23, "The metafile's bitmap could not be filled with the background colour"},
    {0x7D45C98F, "The text already has its font; a further font is ignored"},
    {0x7D46439E, "A dynamic field's name is longer than %1 characters"},
    {0x7D46B691, "The administrator is not connected to a server"},
    {0x7D46DD81, "The action already has a URL"},
    {0x7D46E73C, "Bookmark level out of order: the outline starts at level 1, a bookmark is at most one level "
                 "below the one before it, and no level is beyond 32767"},
    {0x7D472D79, "Font metric file or folder %1 cannot be opened or created"},
    {0x7D475303, "Page %1 is not in the page spool"},
    {0x7D47625F, "An annotation names resource %1, which the document does not hold"},
    {0x7D476220, "Destination page is negative"},
    {0x7D476A39, "A required argument is missing: %1"},
    {0x7D476E1A, "Form %1 lists a resource the document does not hold"},
    {0x7D48F0A1, "%1 is not a finite number"},
    {0x7D48F0A2, "Page size %1 x %2 is outside 3 to 14400 points"},
    {0x7D48F101, "Invalid argument: %1"},
    {0x7D48F102, "%1 is left out of its annotation: a reader cannot use it"},
    {0x7D48F103, "A go-to action leads to page %1 (counted from 0), but the document has %2 pages"},
    {0x7D48F104, "%1 of %2 bytes is longer than the %3 bytes a PDF name holds"},
    {0x7D48F105, "Bookmark refused: %1 bookmarks already wait to be handed on at the next page commit or save"},
    {0x7D48F106, "The shared %1 has no content (it was never filled, or it was reset): it cannot be placed"},
    {0x7D48F107, "The %1 was given back to the factory, or belongs to another document: request a new one"},
    {0x7D48F108, "The bookmark \"%1\" leads to page %2 (counted from 0), but the document has %3 pages"},
    {0x7D48F109, "The %1 cannot be given back while %2 holds it: it goes back to the factory when its holder is "
                 "committed or reset"},
    {0x7D48F10A, "The picture cannot be used: %1"},
};

// Guards g_set and g_refs, which change together.
std::mutex g_mutex;
// Null until the first acquire and again after the release that brings g_refs to 0.
std::unique_ptr<EFMessageSet> g_set;
int32_t g_refs = 0;

void fillDefaults(EFMessageSet& s) {
    for (const auto& d : kDefaults) s.add(d.number, d.text);
}

// Built once, on the first call, even when several threads arrive together. The set is never
// deleted, so code that runs during static destruction can still use it.
const EFMessageSet& defaults() {
    static EFMessageSet* s = [] {
        auto* set = new EFMessageSet();
        fillDefaults(*set);
        return set;
    }();
    return *s;
}
}  // namespace

// Each call is to be paired with one release, whether or not it names a file.
void SvsMessage::acquire(const char* path) {
    std::lock_guard<std::mutex> g(g_mutex);
    if (!g_set) {
        g_set = std::make_unique<EFMessageSet>();
        // The built-in texts go in before any file is loaded, and only when the set is new, so a
        // later acquire does not put them over what an earlier file brought.
        fillDefaults(*g_set);
    }
    // Outside the block above, so a second user's file is loaded into the existing set too and
    // affects every user. A null or empty path loads nothing but still counts.
    if (path && *path) g_set->load(path);
    ++g_refs;
}

void SvsMessage::release() {
    std::lock_guard<std::mutex> g(g_mutex);
    // A release too many is ignored. At -1, the next acquire would only bring the count back to 0,
    // and its own release would miss the 0 that deletes the set.
    if (g_refs == 0) return;
    // After two acquires the first release leaves 1 and keeps the set; the second deletes it along
    // with the loaded texts.
    if (--g_refs == 0) g_set.reset();
}

// The lock ends with the call, so the pointer holds only until the last release: a caller keeps
// its own acquire open while using it.
EFMessageSet* SvsMessage::instance() {
    std::lock_guard<std::mutex> g(g_mutex);
    return g_set.get();
}

int32_t SvsMessage::references() {
    std::lock_guard<std::mutex> g(g_mutex);
    return g_refs;
}

std::string pdfMessage(uint32_t number, const std::vector<std::string>& args) {
    {
        std::lock_guard<std::mutex> g(g_mutex);
        // The text is built under the lock, so a release on another thread cannot delete the set
        // meanwhile.
        if (g_set) return g_set->getMessage(number, args);
    }
    return defaults().getMessage(number, args);
}
