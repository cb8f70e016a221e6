// The imaging kit: images held by handle in one process-wide table, made from the pictures a host hands
// over (packed device-independent bitmaps, BMP, PNG, JPEG and TIFF files or bytes, device bitmaps, Windows
// metafiles) and read back as packed rows, areas and palettes.
//
// Every operation that can fail returns the number of errors it put on the calling thread's error list
// (0 or 1); the caller reads them with kitGetError and empties the list with kitClearErrors. A handle is a
// number, never an address: one that was never made or is already deleted is refused.
//
// Image model: width x height pixels at 1, 4 or 8 bits per pixel with a palette of 2^depth entries (4 bytes
// each: blue, green, red, 0), or 24 bits per pixel as red, green, blue. Rows run from the top, packed
// without padding, samples high-order bits first. Alpha is composited over white while decoding, and grey,
// CMYK and 16-bit samples become 8-bit grey palettes or RGB, so every decoded image is one of those four.
//
// Images come from outside: every decoder checks sizes, counts and offsets before it uses them, and an
// image whose pixels, with the room its decoder takes beside them, would need more than the memory limit is
// refused before anything is allocated. What decoding a picture takes can be read from its header first
// (kitInspectPicture), so that a caller that holds more of a picture on its way (copies, compressed rows)
// can weigh the whole way against the limit before anything is decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace imaging {

using KitHandle = uint32_t;

// The bytes of an image's rows. They come zeroed from the system, so a page of them that is never written
// is never touched either: a canvas that is mostly left blank takes memory, and the time to clear it, only
// where something is drawn. kitTakeRows hands them out.
class KitBytes {
public:
    KitBytes() = default;
    // size bytes, all 0; std::bad_alloc when they cannot be had.
    explicit KitBytes(size_t size);
    KitBytes(const KitBytes& other);
    KitBytes& operator=(const KitBytes& other);
    KitBytes(KitBytes&& other) noexcept;
    KitBytes& operator=(KitBytes&& other) noexcept;
    ~KitBytes() = default;

    uint8_t* data() { return bytes_.get(); }
    const uint8_t* data() const { return bytes_.get(); }
    size_t size() const { return size_; }
    std::string_view view() const { return {reinterpret_cast<const char*>(bytes_.get()), size_}; }
    // Keeps the first size bytes (a larger size changes nothing) and gives the rest back.
    void shrink(size_t size);

private:
    struct Free {
        void operator()(uint8_t* p) const noexcept;
    };
    std::unique_ptr<uint8_t, Free> bytes_;
    size_t size_ = 0;
};

// Error codes of the kit's error list.
enum KitErrorCode : int32_t {
    kitBadArgument = 1,     // a null or out-of-range argument
    kitTooLarge = 2,        // the image needs more memory than the limit allows
    kitNoMemory = 3,        // an allocation failed
    kitUnknownFormat = 4,   // the bytes are no image of a kind the kit reads
    kitDamaged = 5,         // the image data is damaged or cut short
    kitCannotOpen = 6,      // the file cannot be opened or read
    kitInvalidHandle = 7,   // no image has this handle
    kitUnsupported = 8,     // a valid image in a variant the kit does not read
    kitTooManyColours = 9,  // colour reduction asked for fewer colours than the image has
};

struct KitError {
    int32_t code = 0;
    std::string module;  // at most 29 characters: "kit", "dib", "png", "jpeg", "tiff", "wmf"
    int32_t line = 0;
    std::string text;    // what went wrong, in words
};

// A device bitmap as a host fills it: rows from the top, `stride` bytes apart; 1, 4 or 8 bits per pixel
// with `colourCount` colours 0x00BBGGRR (a 1-bit bitmap without colours is black for 0 and white for 1),
// or 24 (blue, green, red) or 32 (blue, green, red, unused) bits per pixel.
struct KitBitmap {
    int32_t width = 0;
    int32_t height = 0;
    uint32_t bitsPerPixel = 0;
    uint32_t stride = 0;
    const void* bits = nullptr;
    const uint32_t* colours = nullptr;
    uint32_t colourCount = 0;
};

// An inclusive pixel rectangle.
struct KitRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// The largest number of bytes an image may take while it is made: its pixels and what its decoder holds
// beside them. Larger images are refused with kitTooLarge. The default is 512 MiB. Process-wide; returns
// the previous limit.
size_t kitSetMemoryLimit(size_t bytes);
size_t kitMemoryLimit();

// What making an image of a picture takes, read from the picture's header.
struct KitPictureInfo {
    int64_t width = 0;
    int64_t height = 0;
    int32_t bitsPerPixel = 0;   // of the image the kit makes: 1, 4, 8 or 24
    uint64_t pixelBytes = 0;    // the image's pixels (rows packed)
    uint64_t decoderBytes = 0;  // what the decoder holds beside them at most while it decodes
};
// The info of the bytes of a BMP, PNG, JPEG or TIFF file (packedDib: of a packed DIB), from the header
// alone: nothing is decoded or allocated in proportion to the pixels, and a size past the limit is not
// refused here. A header that cannot be read is reported as the decoder would report it.
int32_t kitInspectPicture(const void* data, size_t size, bool packedDib, KitPictureInfo* info);
// The info of an image of this size and depth that needs no decoder's room (a device bitmap, a new image).
KitPictureInfo kitPictureOf(int64_t width, int64_t height, int32_t bitsPerPixel);
// The info of a metafile played into a picture of this size (kitRenderMetafile).
KitPictureInfo kitMetafilePictureOf(int64_t width, int64_t height);

// Accepted for every value; kept so that each load can be prepared the same way.
int32_t kitLoadSetting(int32_t value);

// Decoding. Each makes a new image and stores its handle in *out (untouched on failure).
int32_t kitImportDib(const void* dib, size_t size, KitHandle* out);   // packed DIB: header, colours, bits
int32_t kitLoadFile(const char* path, KitHandle* out);               // BMP, PNG, JPEG or TIFF file
int32_t kitLoadMemory(const void* data, size_t size, KitHandle* out);  // the bytes of such a file
int32_t kitImportDdb(const KitBitmap& bitmap, KitHandle* out);
// Plays a Windows metafile (with or without its placeable header) into a width x height picture filled
// first with the background colour (0x00BBGGRR), the metafile's window mapped onto the whole picture.
// A palette (0x00BBGGRR colours) is accepted for the callers that pass one; the picture is true colour, so
// it changes nothing.
int32_t kitRenderMetafile(const void* wmf, size_t size, int32_t width, int32_t height, uint32_t background,
                          const uint32_t* palette, uint32_t paletteCount, KitHandle* out);

bool kitIsValid(KitHandle image);
// A blank image (all samples 0; a palette image gets a black palette).
int32_t kitCreateImage(int32_t width, int32_t height, int32_t bitsPerPixel, KitHandle* out);
// A new image of width x height pixels covered with the tile repeated from its top-left corner, at the
// tile's depth and with its palette. Only the part of the tile the image shows is read.
int32_t kitTile(KitHandle tile, int32_t width, int32_t height, KitHandle* out);
void kitDelete(KitHandle image);
int32_t kitDuplicate(KitHandle image, KitHandle* out);

// Turns the image in place into a palette image of the given number of colours (1 to 256), at 1 bit for
// up to 2 colours, 4 bits for up to 16 and 8 bits above; the palette holds the image's own colours. The
// new rows are written over the old ones: the reduction takes no second image's memory.
int32_t kitReduceColours(KitHandle image, int32_t colours);
// The same reduction into a new image; the image is left as it is (for an image that is not the caller's
// to change, without a copy of it first).
int32_t kitReducedCopy(KitHandle image, int32_t colours, KitHandle* out);
// The number of distinct colours of the image, counted up to limit + 1 (a larger count is not exact).
int32_t kitCountColours(KitHandle image, int32_t limit, int32_t* count);

int32_t kitGetDimensions(KitHandle image, int32_t* width, int32_t* height, int32_t* bitsPerPixel);
// 4 bytes per entry (blue, green, red, 0), 2^depth entries; empty for a 24-bit image.
int32_t kitGetPalette(KitHandle image, std::vector<uint8_t>& entries);
// Replaces palette entries from the first (count entries of 4 bytes); more than the depth holds is refused.
int32_t kitSetPalette(KitHandle image, const uint8_t* entries, size_t count);
int32_t kitGetRowSize(KitHandle image, uint32_t* size);
// Copies row `row` (0 = top) into buffer; size must be at least the row size.
int32_t kitGetRow(KitHandle image, int32_t row, uint8_t* buffer, size_t size);
// Copies `count` rows from row `first` on, one after the other; size must be at least count row sizes.
int32_t kitGetRows(KitHandle image, int32_t first, int32_t count, uint8_t* buffer, size_t size);
// Hands the image's rows, packed from the top as kitGetRows gives them, to visit in pieces of at most a
// mebibyte each, in order, without copying them (a piece may end inside a row): for a caller that only reads
// them (a checksum), however long a row is. The pieces are valid during the call that gets them. A piece
// handed with null bytes is that many bytes of 0, of any length: a stretch of a canvas its decoder never
// wrote (run-length pictures draw on part of theirs), which is neither read nor given a page of memory.
int32_t kitVisitRows(KitHandle image, const std::function<void(const uint8_t* bytes, size_t size)>& visit);
// Hands the image's rows over (all of them, packed from the top, as kitGetRows gives them) without copying
// them, and deletes the image: for a caller that has no further use for the image than its rows. drawn,
// when given, receives where the rows may hold other than 0, as sorted, disjoint [begin, end) stretches:
// every byte outside them is 0 (a canvas its decoder drew on in part), known without reading it.
int32_t kitTakeRows(KitHandle image, KitBytes& rows, std::vector<std::pair<size_t, size_t>>* drawn = nullptr);
// Areas in one byte per pixel (a palette index) for palette images, three (red, green, blue) for 24-bit
// images, row after row. kitGetArea refuses a rectangle outside the image; kitSetArea clips to it.
int32_t kitGetArea(KitHandle image, const KitRect& area, uint8_t* buffer, size_t size);
int32_t kitSetArea(KitHandle image, const KitRect& area, const uint8_t* buffer, size_t size);

// The JPEG data the image was decoded from, when that data can stand for the image as it is (see
// kitInspectJpeg) and decoded without a warning, and the image has not been changed since. Else null.
std::shared_ptr<const std::string> kitGetJpegData(KitHandle image);

// What the markers of JPEG data say of it, read without decoding the picture.
struct KitJpegInfo {
    int32_t width = 0;
    int32_t height = 0;
    size_t length = 0;  // the data up to and with the end-of-image marker
};
// Looks at JPEG data without decoding it. True, with info filled, when the data can stand for the picture
// as they are in a file that takes JPEG data: a baseline (sequential, Huffman-coded) picture of three 8-bit
// components in YCbCr, within the memory limit, whose segments all lie within the data, whose tables come
// before the scans that use them, whose scans take every component once with their restart markers in
// order and in number, and which ends with its end-of-image marker. False for anything else: other kinds of
// JPEG, data that is cut short or damaged, data that is no JPEG. The caller decodes those, and the decoder
// says what is wrong with a damaged one. The entropy-coded data are not decoded, so a damage inside them
// that keeps their markers whole is not seen.
bool kitInspectJpeg(const void* data, size_t size, KitJpegInfo* info);

// The bytes of an image file as they are, for a caller that looks at them before decoding them with
// kitLoadMemory; a file larger than an image may be is refused (kitCannotOpen, kitTooLarge).
int32_t kitReadFile(const char* path, std::string& bytes);

int32_t kitErrorCount();
// False when index is outside the list.
bool kitGetError(int32_t index, KitError& error);
void kitClearErrors();

}  // namespace imaging
