// The image half of placed and shared images: host pictures decoded by the imaging kit, identified by what
// they show (size, depth, pixel rows and palette), reduced to a palette where one suffices, and registered
// with the document as up to three chained resources (image, image data, indexed colour space). A JPEG
// picture whose data can stand for it goes into the file as those data: it is never decoded, and the data
// are its identity, since they, not a decoder's pixels, are what a reader of the file draws.
//
// A picture's identity is a CRC-32, where its search in the resource cache starts, and a 256-bit digest of
// the same bytes, which its image resource carries: a resource found at a key is taken for the picture only
// when it carries the picture's digest, so two pictures of one CRC-32 (or another resource at the key) are
// never taken for each other; the picture moves on to the next key of its search instead.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include <sodium.h>

#include "PDFDocument.h"
#include "PDFErrors.h"
#include "PDFImage.h"
#include "PDFResourceKeys.h"
#include "PDFSrvDocumentProxy.h"
#include "PDFSrvResourceCache.h"
#include "imaging/kit.h"
#include "pdfservices/PDFPrimitive.h"
#include "pdfservices/SvsDeflate.h"
#include "pdfservices/crc.h"
#include "pdfservices/wholenumber.h"

using namespace imaging;

namespace {
const char* const kModule = "ZazIzoviv\\Client\\PDFImageBase";

[[noreturn]] void raise(uint32_t number, int line) { pdfRaise(number, kModule, line); }

// Raises the kit's pending errors as one error, a line for each, and empties the kit's list.
[[noreturn]] void raiseKitErrors(int line);

// The header of a picture's bytes; one the kit cannot read is refused as the decoder would refuse it.
KitPictureInfo inspect(const void* data, size_t size, bool packedDib, int line) {
    KitPictureInfo info;
    if (kitInspectPicture(data, size, packedDib, &info) > 0) raiseKitErrors(line);
    return info;
}

// A picture's identity: the CRC-32 of what defines it (its search key in the resource cache) and a digest
// of the same bytes wide enough that two pictures never share it. The rows are digested in blocks whose
// digests are digested in turn, so that a block known to be blank (a stretch the decoder never wrote) takes
// the digest of a blank block without its bytes being read, as the CRC-32 takes their zeros.
class Identity {
public:
    // kind: what sort of picture (its decoded pixels, its JPEG data, a pattern's tiles), so that bytes of
    // one sort never give the identity of another.
    explicit Identity(std::string_view kind) {
        init(whole_);
        init(block_);
        digestOnly(kind.data(), kind.size() + 1);
    }
    void bytes(const void* data, size_t size) {
        crc_ = pdfCrc32(crc_, data, size);
        digestOnly(data, size);
    }
    void number(uint64_t v, int size) {
        uint8_t b[8];
        for (int i = 0; i < size; ++i) b[i] = uint8_t(v >> (8 * i));
        bytes(b, size_t(size));
    }
    void real(double d) {
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        number(bits, 8);
    }
    // Pixel rows, one piece after another; their last piece is followed by endRows.
    void rowBytes(const uint8_t* p, size_t n) {
        crc_ = pdfCrc32(crc_, p, n);
        while (n > 0) {
            size_t take = std::min(n, kBlock - inBlock_);
            crypto_generichash_update(&block_, p, take);
            inBlock_ += take, p += take, n -= take;
            if (inBlock_ == kBlock) endBlock();
        }
    }
    void rowZeros(uint64_t n) {
        crc_ = pdfCrc32Zeros(crc_, n);
        while (n > 0) {
            if (inBlock_ == 0 && n >= kBlock) {
                // Whole blank blocks: their digest is known.
                for (; n >= kBlock; n -= kBlock) digestOnly(blankBlock().data(), blankBlock().size());
                continue;
            }
            size_t take = size_t(std::min<uint64_t>({n, kBlock - inBlock_, sizeof kZeros}));
            crypto_generichash_update(&block_, kZeros, take);
            inBlock_ += take, n -= take;
            if (inBlock_ == kBlock) endBlock();
        }
    }
    void endRows() {
        if (inBlock_ > 0) endBlock();
    }
    uint32_t key() const { return crc_; }
    std::string digest() {
        std::string d(crypto_generichash_BYTES, '\0');
        crypto_generichash_final(&whole_, reinterpret_cast<unsigned char*>(d.data()), d.size());
        return d;
    }

private:
    static constexpr size_t kBlock = 64 * 1024;
    static constexpr uint8_t kZeros[4096] = {};
    static void init(crypto_generichash_state& s) {
        static const bool ready = sodium_init() >= 0;
        (void)ready;  // the digest works without the faster implementations sodium_init picks
        crypto_generichash_init(&s, nullptr, 0, crypto_generichash_BYTES);
    }
    static const std::string& blankBlock() {
        static const std::string d = [] {
            crypto_generichash_state s;
            init(s);
            for (size_t n = 0; n < kBlock; n += sizeof kZeros) crypto_generichash_update(&s, kZeros, sizeof kZeros);
            std::string out(crypto_generichash_BYTES, '\0');
            crypto_generichash_final(&s, reinterpret_cast<unsigned char*>(out.data()), out.size());
            return out;
        }();
        return d;
    }
    void digestOnly(const void* data, size_t size) {
        crypto_generichash_update(&whole_, static_cast<const unsigned char*>(data), size);
    }
    void endBlock() {
        unsigned char d[crypto_generichash_BYTES];
        crypto_generichash_final(&block_, d, sizeof d);
        digestOnly(d, sizeof d);
        init(block_);
        inBlock_ = 0;
    }

    uint32_t crc_ = 0;
    size_t inBlock_ = 0;
    crypto_generichash_state whole_, block_;
};

// Adds a kit image to an identity: its size and depth, its rows and (withPalette) its palette.
void identify(Identity& identity, KitHandle h, bool withPalette) {
    auto checkKit = [](int32_t errors, int line) {
        if (errors > 0) raiseKitErrors(line);
    };
    int32_t w = 0, ht = 0, bits = 0;
    checkKit(kitGetDimensions(h, &w, &ht, &bits), __LINE__);
    identity.number(uint32_t(w), 4);
    identity.number(uint32_t(ht), 4);
    identity.number(uint32_t(bits), 4);
    // The kit's rows are packed (no padding): the rows one after another are one run of bytes, read where
    // they lie a piece at a time, however long a row is. A stretch the decoder never wrote is known to be
    // zeros: its part of the identity is worked out from its length, without reading it.
    checkKit(kitVisitRows(h, [&](const uint8_t* bytes, size_t size) {
        if (bytes) identity.rowBytes(bytes, size);
        else identity.rowZeros(size);
    }), __LINE__);
    identity.endRows();
    if (!withPalette) return;
    std::vector<uint8_t> palette;
    checkKit(kitGetPalette(h, palette), __LINE__);
    // The kit holds exactly the entries the depth can address (none for 24 bits).
    identity.bytes(palette.data(), palette.size());
}

// The keys of one place in the resource cache: the image's and those of its data and colour space, which
// follow from it alone, so that another picture never reaches them in the same role.
struct Slot {
    uint32_t image, data, space;
    explicit Slot(uint32_t key)
        : image(key), data(pdfCrc32(key, "ImageData", 9)), space(pdfCrc32(key, "ColorSpace", 10)) {}
};

// Where a picture of this identity lies in the resource cache, or is put. The keys are tried in turn from
// the identity's own: one whose image carries the picture's digest is the picture (the document then knows
// it, or registers it again where its chain lost a member); one where nothing lies, with its data's and
// colour space's keys free as well, gets the picture (place is called to register it there); any other is
// another resource's and passed by. Gives back the image key; name is filled for a picture found whole.
uint32_t placeInCache(PDFDocument* doc, Identity& identity, std::string& name, bool& found,
                      const std::function<void(const Slot&, const std::string& digest)>& place) {
    const std::string digest = identity.digest();
    PDFKeySearch search;
    search.keysOf = [](uint32_t key) {
        Slot slot(key);
        return std::vector<uint32_t>{slot.image, slot.data, slot.space};
    };
    search.holds = [&](uint32_t key) {
        Slot slot(key);
        // The three asked at once: the threads of many documents placing pictures would otherwise take turns
        // at the cache three times a picture.
        const uint32_t keys[] = {slot.image, slot.data, slot.space};
        int16_t types[3] = {};
        pdfSrvCachedTypes(keys, types, 3);
        const int16_t image = types[0], data = types[1], space = types[2];
        bool membersFree = data == 0 && space == 0;
        bool membersOurs = (data == 0 || data == ePdfImageData) && (space == 0 || space == ePdfColorSpace);
        if (image == 0 && membersFree) return PDFKeyHolds::nothing;
        if (image == ePdfImage && membersOurs && pdfSrvCachedAs(slot.image, ePdfImage, digest))
            return PDFKeyHolds::itself;
        return PDFKeyHolds::another;
    };
    search.known = [&](uint32_t key) { return doc->findResource(key, ePdfImage, nullptr, name); };
    search.place = [&](uint32_t key) { place(Slot(key), digest); };
    std::optional<uint32_t> key = pdfSettleResourceKey(identity.key(), search, found);
    if (!key)
        pdfRaise(pdfmsg::pictureRefused, kModule, __LINE__,
                 {"the resource cache holds other resources at every key the picture's identity leads to"});
    return *key;
}

[[noreturn]] void missing(const char* what, int line) { pdfRaiseMissing(what, kModule, line); }

// An image dictionary's entries: size, depth and, without a colour space resource, DeviceRGB.
std::string imageDictionary(int32_t width, int32_t height, int32_t bitsPerComponent, bool deviceRgb) {
    PDFPrimitive tokens(256);
    tokens.addName("Width");
    tokens.addInteger(width);
    tokens.addName("Height");
    tokens.addInteger(height);
    tokens.addName("BitsPerComponent");
    tokens.addInteger(bitsPerComponent);
    if (deviceRgb) {
        tokens.addName("ColorSpace");
        tokens.addName("DeviceRGB");
    }
    return tokens.str();
}

// The image data (with the filter its bytes already carry, or none) and the image that heads them. drawn:
// where the data may hold other than 0, when that is known.
// digest: the picture's identity, which the image carries as its second part (the file writer writes
// none of an image's own).
void addImage(PDFDocument* doc, const Slot& slot, uint32_t colourSpaceCrc, const std::string& dictionary,
              const std::string& filter, std::string_view data, const std::string& digest, std::string& name,
              const SvsDrawnStretches* drawn = nullptr) {
    const uint32_t dataCrc = slot.data;
    std::string dataName;
    // Straight to the server's bridge, which takes the rows where they lie: the document's own entry takes a
    // string, and a copy of a canvas of hundreds of megabytes would be made for nothing.
    doc->getServerProxy()->addResource(dataCrc, ePdfImageData, filter, data, colourSpaceCrc, dataName, drawn);
    doc->addResource(slot.image, ePdfImage, dictionary, digest, dataCrc, nullptr, name);
}

// What placing a picture holds at most at once, weighed against the imaging kit's one memory limit before
// the picture is decoded, the same way for every kind of picture: while it is decoded, the data it is
// decoded from where they are ours (a file's bytes, read in), its pixels and its decoder's room; for a
// pattern, then the tile beside the image tiled from it; and last the pixels placed with one copy of them
// (their rows compressed into the resource cache, or the rows of a host's image copied or reduced: a
// reduction of our own image is made in place). The picture is refused with its sizes when that passes the
// limit.
void requireRoom(const KitPictureInfo& picture, uint64_t held, const KitPictureInfo* pattern, int line) {
    const KitPictureInfo& placed = pattern ? *pattern : picture;
    double decoded = double(held) + double(picture.pixelBytes) + double(picture.decoderBytes);
    double tiled = pattern ? double(picture.pixelBytes) + double(pattern->pixelBytes) : 0;
    double stored = 2 * double(placed.pixelBytes);
    double need = std::max({decoded, tiled, stored});
    const size_t limit = kitMemoryLimit();
    if (need <= double(limit)) return;
    char text[320];
    auto side = [](int64_t v) { return static_cast<long long>(v); };
    if (pattern)
        std::snprintf(text, sizeof text,
                      "a pattern of %lld x %lld pixels tiled from a picture of %lld x %lld needs %.0f bytes while it "
                      "is placed, more than the %zu bytes a picture may take",
                      side(pattern->width), side(pattern->height), side(picture.width), side(picture.height), need, limit);
    else
        std::snprintf(text, sizeof text,
                      "a picture of %lld x %lld pixels needs %.0f bytes while it is placed, more than the %zu bytes a "
                      "picture may take",
                      side(picture.width), side(picture.height), need, limit);
    pdfRaise(pdfmsg::pictureRefused, kModule, line, {text});
}

// A pattern area side as whole pixels: 0 and what is not a positive number are refused; sides beyond what
// an image can have are left for the kit to refuse as too large.
int32_t areaSide(double v) {
    if (!(v >= 1)) {
        char text[96];
        std::snprintf(text, sizeof text, "a pattern area side of %g pixels (it must be at least 1)", v);
        pdfRaiseBadArgument(text, kModule, __LINE__);
    }
    return svsWholeNumber<int32_t>(v, 1, std::numeric_limits<int32_t>::max());
}

// Refuses, before the tile is decoded, a pattern of width x height pixels from a tile that would not fit
// the memory limit on its way (held: the tile's data, where they are ours).
void requirePatternRoom(const KitPictureInfo& tile, uint64_t held, double width, double height, int line) {
    const KitPictureInfo pattern = kitPictureOf(areaSide(width), areaSide(height), tile.bitsPerPixel);
    requireRoom(tile, held, &pattern, line);
}
}  // namespace

PDFImageBase::~PDFImageBase() { release(); }

void PDFImageBase::reset() { release(); }

void PDFImageBase::release() {
    if (image_ && ownsImage_) kitDelete(image_);
    image_ = 0;
    // A pooled owner takes its next picture as a fresh one: the next image is its own again.
    ownsImage_ = true;
    sourceBound_ = false;
    colourCount_ = -1;
}

void PDFImageBase::checkKit(int32_t errors, int line) {
    if (errors > 0) throwIGerror(line);
}

void PDFImageBase::throwIGerror(int line) { raiseKitErrors(line); }

namespace {
[[noreturn]] void raiseKitErrors(int line) {
    // One line for each of the kit's pending errors, in their order.
    std::string text;
    KitError e;
    for (int32_t i = 0; kitGetError(i, e); ++i) {
        text += (i ? "\n" : "") + std::string("Imaging Error# ") + std::to_string(e.code) + " in Module " + e.module +
                " at Line " + std::to_string(e.line) + ": " + e.text;
    }
    kitClearErrors();
    if (text.empty()) text = "the imaging kit failed without saying why";
    pdfRaise(pdfmsg::pictureRefused, kModule, line, {text});
}
}  // namespace

template <class Load>
void PDFImageBase::load(Load l, int line) {
    release();
    kitLoadSetting(1);
    KitHandle h = 0;
    checkKit(l(&h), line);
    image_ = h;
}

// ---- the inserts ----

void PDFImageBase::insert(PDFDocument* doc, PDF_HGLOBAL dib, uint32_t* crc, std::string* name, double* width,
                          double* height) {
    if (!dib || !dib->data) missing("the bitmap (or its bits)", __LINE__);
    requireRoom(inspect(dib->data, dib->size, true, __LINE__), 0, nullptr, __LINE__);
    load([&](KitHandle* h) { return kitImportDib(dib->data, dib->size, h); }, __LINE__);
    processImage(doc, crc, name, width, height);
}

void PDFImageBase::insert(PDFDocument* doc, PDF_HMETAFILE metafile, uint32_t background, const PDF_RECT& extent,
                          PDF_HPALETTE palette, uint32_t* crc, std::string* name, double* width, double* height) {
    if (!metafile || !metafile->data) missing("the metafile (or its data)", __LINE__);
    int64_t w = std::llabs(int64_t(extent.right) - extent.left), h = std::llabs(int64_t(extent.top) - extent.bottom);
    // An empty extent makes no bitmap to play into.
    if (w == 0 || h == 0 || w > std::numeric_limits<int32_t>::max() || h > std::numeric_limits<int32_t>::max())
        raise(0x7D4158E2, __LINE__);
    requireRoom(kitMetafilePictureOf(w, h), 0, nullptr, __LINE__);
    const uint32_t* colours = palette ? palette->colours : nullptr;
    uint32_t count = palette && palette->colours ? palette->count : 0;
    load([&](KitHandle* out) {
        return kitRenderMetafile(metafile->data, metafile->size, int32_t(w), int32_t(h), background, colours, count, out);
    }, __LINE__);
    processImage(doc, crc, name, width, height);
}

void PDFImageBase::insert(PDFDocument* doc, const char* fileName, uint32_t* crc, std::string* name, double* width,
                          double* height) {
    if (!fileName) missing("the picture's file name", __LINE__);
    // The file is read once: looked at as JPEG data first, decoded from memory otherwise.
    std::string bytes;
    release();
    kitLoadSetting(1);
    checkKit(kitReadFile(fileName, bytes), __LINE__);
    if (insertJpegData(doc, bytes.data(), bytes.size(), &bytes, crc, name, width, height)) return;
    // The file's bytes are held while they are decoded.
    requireRoom(inspect(bytes.data(), bytes.size(), false, __LINE__), bytes.size(), nullptr, __LINE__);
    load([&](KitHandle* h) { return kitLoadMemory(bytes.data(), bytes.size(), h); }, __LINE__);
    bytes = std::string();
    processImage(doc, crc, name, width, height);
}

void PDFImageBase::insert(PDFDocument* doc, uint32_t* kitImage, uint32_t* crc, std::string* name, double* width,
                          double* height) {
    if (!kitImage) missing("the imaging kit image", __LINE__);
    if (!kitIsValid(*kitImage)) pdfRaiseBadArgument("the imaging kit image handle is not a valid image", kModule, __LINE__);
    int32_t w = 0, h = 0, bits = 0;
    checkKit(kitGetDimensions(*kitImage, &w, &h, &bits), __LINE__);
    requireRoom(kitPictureOf(w, h, bits), 0, nullptr, __LINE__);
    release();
    // The caller's image is used as it is; a reduction works on a copy. The handle's value is kept, not the
    // caller's variable, so nothing here depends on that variable living on.
    image_ = *kitImage;
    ownsImage_ = false;
    sourceBound_ = true;
    processImage(doc, crc, name, width, height);
}

void PDFImageBase::insert(PDFDocument* doc, const void* buffer, int32_t length, uint32_t* crc, std::string* name,
                          double* width, double* height) {
    if (!buffer) missing("the picture's bytes", __LINE__);
    if (length < 0) pdfRaiseBadArgument("a negative length of the picture's bytes", kModule, __LINE__);
    if (insertJpegData(doc, buffer, size_t(length), nullptr, crc, name, width, height)) return;
    requireRoom(inspect(buffer, size_t(length), false, __LINE__), 0, nullptr, __LINE__);
    load([&](KitHandle* h) { return kitLoadMemory(buffer, size_t(length), h); }, __LINE__);
    processImage(doc, crc, name, width, height);
}

bool PDFImageBase::insertJpegData(PDFDocument* doc, const void* data, size_t size, std::string* owned, uint32_t* crc,
                                  std::string* name, double* width, double* height) {
    KitJpegInfo info;
    if (!kitInspectJpeg(data, size, &info)) return false;
    release();
    // The data up to their end-of-image marker; what a file holds after it is not the picture's.
    std::string copy;
    if (owned) owned->resize(info.length);
    else copy.assign(static_cast<const char*>(data), info.length);
    storeJpegData(doc, owned ? *owned : copy, info.width, info.height, crc, name, width, height);
    return true;
}

void PDFImageBase::storeJpegData(PDFDocument* doc, const std::string& data, int32_t w, int32_t h, uint32_t* crc,
                                 std::string* name, double* width, double* height) {
    try {
        if (!doc) raise(pdfmsg::noDocument, __LINE__);
        // The data hold the picture's size: they are its identity alone.
        Identity identity("JPEG data");
        identity.bytes(data.data(), data.size());
        *width = w;
        *height = h;
        bool found = false;
        *crc = placeInCache(doc, identity, *name, found, [&](const Slot& slot, const std::string& digest) {
            PDFPrimitive filter(16);
            filter.addName("DCTDecode");
            addImage(doc, slot, 0, imageDictionary(w, h, 8, true), filter.str(), data, digest, *name);
        });
    } catch (...) {
        resetOwner();
        throw;
    }
}

void PDFImageBase::insertPattern(PDFDocument* doc, PDF_HBITMAP tile, uint32_t colour1, uint32_t colour2, double width,
                                 double height, uint32_t* crc, std::string* name) {
    if (!tile || !tile->bits) missing("the pattern's bitmap (or its bits)", __LINE__);
    KitBitmap bm{tile->width, tile->height, tile->bitsPerPixel, tile->stride, tile->bits, tile->colours, tile->colourCount};
    const int32_t depth = bm.bitsPerPixel <= 8 ? int32_t(bm.bitsPerPixel) : 24;
    requirePatternRoom(kitPictureOf(bm.width, bm.height, depth), 0, width, height, __LINE__);
    KitHandle h = 0;
    kitLoadSetting(1);
    checkKit(kitImportDdb(bm, &h), __LINE__);
    createPattern(doc, h, height, width, colour1, colour2, crc, name);
}

void PDFImageBase::insertPattern(PDFDocument* doc, const char* fileName, uint32_t colour1, uint32_t colour2,
                                 double width, double height, uint32_t* crc, std::string* name) {
    if (!fileName) missing("the pattern's file name", __LINE__);
    std::string bytes;
    kitLoadSetting(1);
    checkKit(kitReadFile(fileName, bytes), __LINE__);
    requirePatternRoom(inspect(bytes.data(), bytes.size(), false, __LINE__), bytes.size(), width, height, __LINE__);
    KitHandle h = 0;
    checkKit(kitLoadMemory(bytes.data(), bytes.size(), &h), __LINE__);
    bytes = std::string();
    createPattern(doc, h, height, width, colour1, colour2, crc, name);
}

void PDFImageBase::insertPattern(PDFDocument* doc, PDF_HGLOBAL dib, uint32_t colour1, uint32_t colour2, double width,
                                 double height, uint32_t* crc, std::string* name) {
    if (!dib || !dib->data) missing("the pattern's bitmap (or its bits)", __LINE__);
    requirePatternRoom(inspect(dib->data, dib->size, true, __LINE__), 0, width, height, __LINE__);
    KitHandle h = 0;
    kitLoadSetting(1);
    checkKit(kitImportDib(dib->data, dib->size, &h), __LINE__);
    createPattern(doc, h, height, width, colour1, colour2, crc, name);
}

void PDFImageBase::insertPattern(PDFDocument* doc, const void* buffer, int32_t length, uint32_t colour1,
                                 uint32_t colour2, double width, double height, uint32_t* crc, std::string* name) {
    if (!buffer) missing("the picture's bytes", __LINE__);
    if (length < 0) pdfRaiseBadArgument("a negative length of the picture's bytes", kModule, __LINE__);
    requirePatternRoom(inspect(buffer, size_t(length), false, __LINE__), 0, width, height, __LINE__);
    KitHandle h = 0;
    kitLoadSetting(1);
    checkKit(kitLoadMemory(buffer, size_t(length), &h), __LINE__);
    createPattern(doc, h, height, width, colour1, colour2, crc, name);
}

// ---- queries ----

int32_t PDFImageBase::getBitmapWidth(uint32_t handle) {
    int32_t w = 0;
    checkKit(kitGetDimensions(handle ? handle : image_, &w, nullptr, nullptr), __LINE__);
    return w;
}

int32_t PDFImageBase::getBitmapHeight(uint32_t handle) {
    int32_t h = 0;
    checkKit(kitGetDimensions(handle ? handle : image_, nullptr, &h, nullptr), __LINE__);
    return h;
}

int32_t PDFImageBase::getBitsPerPixel(uint32_t handle) {
    int32_t b = 0;
    checkKit(kitGetDimensions(handle ? handle : image_, nullptr, nullptr, &b), __LINE__);
    return b;
}

int32_t PDFImageBase::getBitsPerComponent() {
    int32_t b = getBitsPerPixel();
    return b <= 8 ? b : b / 3;
}

int32_t PDFImageBase::getNumColours() {
    switch (getBitsPerPixel()) {
        case 8: return 256;
        case 4: return 16;
        case 1: return 2;
        default: return 0;
    }
}

uint32_t PDFImageBase::calcBytesPerLine(uint32_t handle) {
    int32_t w = 0, b = 0;
    checkKit(kitGetDimensions(handle ? handle : image_, &w, nullptr, &b), __LINE__);
    return uint32_t((uint64_t(b) * uint64_t(w) + 7) / 8);
}

size_t PDFImageBase::getSize() {
    uint32_t row = 0;
    checkKit(kitGetRowSize(image_, &row), __LINE__);
    return size_t(row) * size_t(getBitmapHeight());
}

int32_t PDFImageBase::getNumUniqueColours() {
    // The distinct colours themselves, up to one more than a palette holds: a count of levels per channel
    // would take an image of up to 27 colours for 9 and reduce it to fewer colours than it has.
    if (colourCount_ < 0) checkKit(kitCountColours(image_, 256, &colourCount_), __LINE__);
    return colourCount_;
}

int32_t PDFImageBase::calcBitsPerPixel() {
    int32_t n = getNumUniqueColours();
    int32_t bits = n <= 0 || n > 256 ? 0 : n <= 2 ? 1 : n <= 16 ? 4 : 8;
    return bits == getBitsPerPixel() ? 0 : bits;
}

void PDFImageBase::optimizeColours() {
    int32_t n = getNumUniqueColours();
    if (calcBitsPerPixel() == 0 || n == 0) return;
    if (sourceBound_) {
        // The caller's image stays as it is: the reduction is made into an image of our own.
        KitHandle copy = 0;
        checkKit(kitReducedCopy(image_, n, &copy), __LINE__);
        if (ownsImage_) kitDelete(image_);
        image_ = copy;
        ownsImage_ = true;
        sourceBound_ = false;
        return;
    }
    checkKit(kitReduceColours(image_, n), __LINE__);
}

uint32_t PDFImageBase::getCRC(uint32_t handle, bool withColourSpace) {
    KitHandle h = handle ? handle : image_;
    // The kit's rows are packed (no padding): one run of bytes, read a piece at a time; a stretch the
    // decoder never wrote is known to be zeros and is counted from its length.
    uint32_t crc = 0;
    checkKit(kitVisitRows(h, [&](const uint8_t* bytes, size_t size) {
        crc = bytes ? pdfCrc32(crc, bytes, size) : pdfCrc32Zeros(crc, size);
    }), __LINE__);
    return withColourSpace ? getColourSpaceCRC(crc, h) : crc;
}

uint32_t PDFImageBase::getColourSpaceCRC(uint32_t seed, uint32_t handle) {
    std::vector<uint8_t> palette;
    checkKit(kitGetPalette(handle ? handle : image_, palette), __LINE__);
    // The kit holds exactly the entries the depth can address (none for 24 bits).
    return palette.empty() ? seed : pdfCrc32(seed, palette.data(), palette.size());
}

void PDFImageBase::getColourSpace(std::string& out) {
    int32_t n = getNumColours();
    if (n < 1 || n > 256) return;
    std::vector<uint8_t> palette;
    checkKit(kitGetPalette(image_, palette), __LINE__);
    for (int32_t i = 0; i < n && size_t(4 * i + 2) < palette.size(); ++i) {
        out += char(palette[size_t(4 * i + 2)]);
        out += char(palette[size_t(4 * i + 1)]);
        out += char(palette[size_t(4 * i)]);
    }
}

void PDFImageBase::getData(std::string& out) {
    // The kit's rows are packed (no padding): they are the picture's data as they stand.
    uint32_t rowSize = 0;
    checkKit(kitGetRowSize(image_, &rowSize), __LINE__);
    int32_t height = getBitmapHeight();
    size_t at = out.size();
    out.resize(at + size_t(rowSize) * size_t(height));
    checkKit(kitGetRows(image_, 0, height, reinterpret_cast<uint8_t*>(out.data() + at), out.size() - at), __LINE__);
}

// ---- resources ----

void PDFImageBase::createImgResource(PDFDocument* doc, uint32_t crc, uint32_t colourSpaceCrc, const std::string& identity,
                                     std::string& name) {
    const Slot slot(crc);
    // The dictionary first: the rows of an image of our own are taken over below, and the image goes with them.
    std::string dictionary =
        imageDictionary(getBitmapWidth(), getBitmapHeight(), getBitsPerComponent(), colourSpaceCrc == 0);
    // An image of our own has no further use once its rows are the document's: they are taken over, not
    // copied, so a large picture is not held twice while it is compressed into the cache; and the stretches
    // its decoder never wrote are compressed without being read, so their pages are never touched.
    if (ownsImage_ && !sourceBound_) {
        KitBytes rows;
        SvsDrawnStretches drawn;
        checkKit(kitTakeRows(image_, rows, &drawn), __LINE__);
        image_ = 0;
        addImage(doc, slot, colourSpaceCrc, dictionary, std::string(), rows.view(), identity, name, &drawn);
        return;
    }
    std::string rows;
    getData(rows);
    addImage(doc, slot, colourSpaceCrc, dictionary, std::string(), rows, identity, name);
}

void PDFImageBase::createImgResource(PDFDocument* doc, uint32_t crc, uint32_t colourSpaceCrc, std::string& name) {
    Identity identity("decoded picture");
    identify(identity, image_, true);
    createImgResource(doc, crc, colourSpaceCrc, identity.digest(), name);
}

void PDFImageBase::createCSResource(PDFDocument* doc, uint32_t colourSpaceCrc, std::string& name) {
    PDFPrimitive tokens(64);
    tokens.addName("Indexed");
    tokens.addName("DeviceRGB");
    tokens.addInteger(getNumColours() - 1);
    std::string lookup;
    getColourSpace(lookup);
    doc->addResource(colourSpaceCrc, ePdfColorSpace, tokens.str(), lookup, 0, nullptr, name);
}

void PDFImageBase::registerImage(PDFDocument* doc, uint32_t crc, const std::string& identity, std::string& name) {
    uint32_t colourSpaceCrc = 0;
    if (calcBitsPerPixel() > 0 || getBitsPerPixel() <= 8) {
        optimizeColours();
        colourSpaceCrc = Slot(crc).space;
        std::string csName;
        createCSResource(doc, colourSpaceCrc, csName);
    }
    createImgResource(doc, crc, colourSpaceCrc, identity, name);
}

void PDFImageBase::processImage(PDFDocument* doc, uint32_t* crc, std::string* name, double* width, double* height) {
    try {
        if (!doc) raise(pdfmsg::noDocument, __LINE__);
        // A caller's image decoded from JPEG data that can stand for it goes in as those data.
        if (std::shared_ptr<const std::string> jpeg = kitGetJpegData(image_)) {
            storeJpegData(doc, *jpeg, getBitmapWidth(), getBitmapHeight(), crc, name, width, height);
            return;
        }
        Identity identity("decoded picture");
        identify(identity, image_, true);
        *width = getBitmapWidth();
        *height = getBitmapHeight();
        bool found = false;
        *crc = placeInCache(doc, identity, *name, found, [&](const Slot& slot, const std::string& digest) {
            registerImage(doc, slot.image, digest, *name);
        });
        // A picture the document has is not needed any more.
        if (found) release();
    } catch (...) {
        resetOwner();
        throw;
    }
}

void PDFImageBase::createPattern(PDFDocument* doc, uint32_t tile, double height, double width, uint32_t colour1,
                                 uint32_t colour2, uint32_t* crc, std::string* name) {
    // The tile is this call's own image, whatever happens.
    struct Tile {
        KitHandle h;
        ~Tile() {
            if (h) kitDelete(h);
        }
    } held{tile};
    try {
        if (!doc) raise(pdfmsg::noDocument, __LINE__);
        if (!tile) missing("the pattern's picture", __LINE__);
        int32_t w = areaSide(width), h = areaSide(height);
        checkKit(kitLoadSetting(1), __LINE__);
        int32_t tw = 0, th = 0, tb = 0;
        checkKit(kitGetDimensions(tile, &tw, &th, &tb), __LINE__);

        // The tile as it is (a 1-bit tile with its two colours in place of its palette) and the area.
        Identity identity("pattern");
        identify(identity, tile, tb > 1);
        if (tb <= 1) {
            identity.number(colour2, 4);
            identity.number(colour1, 4);
        }
        identity.real(width);
        identity.real(height);
        bool found = false;
        *crc = placeInCache(doc, identity, *name, found, [&](const Slot& slot, const std::string& digest) {
            release();
            KitHandle image = 0;
            checkKit(kitTile(tile, w, h, &image), __LINE__);
            image_ = image;
            // The tile is of no further use: its memory goes before the image is reduced and stored.
            kitDelete(tile);
            held.h = 0;
            if (tb == 1) {
                // A 1 of the tile shows colour 1, a 0 colour 2. Deeper palette tiles keep their own colours.
                const uint8_t palette[] = {uint8_t(colour2 >> 16), uint8_t(colour2 >> 8), uint8_t(colour2), 0,
                                           uint8_t(colour1 >> 16), uint8_t(colour1 >> 8), uint8_t(colour1), 0};
                checkKit(kitSetPalette(image_, palette, 2), __LINE__);
            }
            registerImage(doc, slot.image, digest, *name);
            release();
        });
    } catch (...) {
        resetOwner();
        throw;
    }
}
