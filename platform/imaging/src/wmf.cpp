// Windows metafiles played into a picture through the drawing layer: a memory context over a bitmap of the
// asked size, filled with the background colour, its window mapped onto the whole bitmap (anisotropic), then
// the metafile played by the drawing layer's own player (which checks every record).
#include <algorithm>

#include "files/claim.h"
#include "gdi/gdi.h"
#include "internal.h"

namespace imaging::detail {

namespace {
const char* const kModule = "wmf";
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;

// The context and bitmap of one playing, released however it ends.
struct Canvas {
    gdi::HDC dc = nullptr;
    gdi::HBITMAP bitmap = nullptr;
    gdi::HGDIOBJ previous = nullptr;
    gdi::HMETAFILE mf = nullptr;
    ~Canvas() {
        if (mf) gdi::DeleteMetaFile(mf);
        if (dc) gdi::SelectObject(dc, previous);
        if (dc) gdi::DeleteDC(dc);
        if (bitmap) gdi::DeleteObject(bitmap);
    }
};
}  // namespace

// The picture, and beside it the drawing layer's bitmap it is played into (4 bytes a pixel).
KitPictureInfo metafileInfo(int64_t width, int64_t height) {
    return pictureInfo(width, height, 24, width > 0 && height > 0 ? 4 * uint64_t(width) * uint64_t(height) : 0);
}

std::unique_ptr<Image> renderMetafile(const uint8_t* data, size_t size, int32_t width, int32_t height,
                                      uint32_t background, const uint32_t*, uint32_t) {
    Reader r(data, size, kModule);
    checkDecode(metafileInfo(width, height), kModule);
    size_t at = 0;
    bool placeable = r.has(0, 4) && r.u32(0) == kPlaceableKey;
    gdi::RECT frame;
    if (placeable) {
        frame = {r.s16(6), r.s16(8), r.s16(10), r.s16(12)};
        at = 22;
    }
    uint16_t type = r.u16(at), headerWords = r.u16(at + 2);
    if ((type != 1 && type != 2) || headerWords != 9) fail(kitUnknownFormat, kModule, __LINE__, "no Windows metafile header");
    r.need(at, 18);
    // The metafile is copied whole by the drawing layer: it may be as large as an image may be, no larger, and
    // the size its header claims (in 16-bit words) must lie within the bytes given. Both are weighed in 64
    // bits before the drawing layer sees a byte.
    const uint64_t claimed = uint64_t(r.u32(at + 6)) * 2;
    if (auto refused = files::checkClaim("the metafile", 0, size - at, UINT64_MAX, kitMemoryLimit()))
        fail(kitTooLarge, kModule, __LINE__, refused.why + " (the kit's memory limit)");
    if (auto refused = files::checkClaim("the metafile's header", at, claimed, size, kitMemoryLimit()))
        fail(claimed > kitMemoryLimit() ? kitTooLarge : kitDamaged, kModule, __LINE__, refused.why);
    const auto length = files::narrowSize<gdi::UINT>(size - at);
    if (!length) fail(kitTooLarge, kModule, __LINE__, "a metafile of more bytes than the drawing layer takes");
    Canvas p;
    // The drawing layer walks every record's size before it keeps the metafile.
    p.mf = gdi::SetMetaFileBitsEx(*length, data + at);
    if (!p.mf) fail(kitDamaged, kModule, __LINE__, "a metafile record runs past the end");
    p.dc = gdi::CreateCompatibleDC(nullptr);
    p.bitmap = p.dc ? gdi::CreateBitmap(width, height, 1, 32, nullptr) : nullptr;
    if (!p.dc || !p.bitmap) fail(kitNoMemory, kModule, __LINE__, "the drawing layer made no bitmap for the metafile");
    p.previous = gdi::SelectObject(p.dc, p.bitmap);
    {
        gdi::HBRUSH fill = gdi::CreateSolidBrush(background & 0xFFFFFF);
        gdi::RECT all{0, 0, width, height};
        int ok = fill ? gdi::FillRect(p.dc, &all, fill) : 0;
        if (fill) gdi::DeleteObject(fill);
        if (!ok) fail(kitNoMemory, kModule, __LINE__, "the metafile's picture could not be filled with its background");
    }
    gdi::SetBkColor(p.dc, background & 0xFFFFFF);
    gdi::SetMapMode(p.dc, gdi::MM_ANISOTROPIC);
    gdi::SetWindowOrgEx(p.dc, 0, 0, nullptr);
    gdi::SetWindowExtEx(p.dc, width, height, nullptr);
    gdi::SetViewportOrgEx(p.dc, 0, 0, nullptr);
    gdi::SetViewportExtEx(p.dc, width, height, nullptr);
    if (placeable && frame.right != frame.left && frame.bottom != frame.top) {
        gdi::SetWindowOrgEx(p.dc, frame.left, frame.top, nullptr);
        gdi::SetWindowExtEx(p.dc, frame.right - frame.left, frame.bottom - frame.top, nullptr);
    }
    gdi::PlayMetaFile(p.dc, p.mf);

    auto im = makeImage(width, height, 24, kModule);
    gdi::SetMapMode(p.dc, gdi::MM_TEXT);
    gdi::SelectClipRgn(p.dc, nullptr);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* d = im->row(y);
        for (int32_t x = 0; x < width; ++x) {
            gdi::COLORREF c = gdi::GetPixel(p.dc, x, y);
            d[3 * x] = gdi::GetRValue(c);
            d[3 * x + 1] = gdi::GetGValue(c);
            d[3 * x + 2] = gdi::GetBValue(c);
        }
    }
    return im;
}

}  // namespace imaging::detail
