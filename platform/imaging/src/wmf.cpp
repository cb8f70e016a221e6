// Windows metafiles played into a picture through the drawing layer: a memory context over a bitmap of the
// asked size, filled with the background colour, its window mapped onto the whole bitmap (anisotropic), then
// the metafile's records in order. The records of lines, shapes, text, pens, brushes, fonts, clipping and
// the window are played; the others are passed over (objects they make still take their slot).
#include <algorithm>

#include "gdi/gdi.h"
#include "internal.h"

namespace imaging::detail {

namespace {
const char* const kModule = "wmf";
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;

// The objects and contexts of one playing, released however it ends.
struct Player {
    gdi::HDC dc = nullptr;
    gdi::HBITMAP bitmap = nullptr;
    gdi::HGDIOBJ previous = nullptr;
    std::vector<gdi::HGDIOBJ> objects;  // slot table; null: free
    std::vector<bool> placeholder;      // slots taken by objects that are not played
    gdi::HGDIOBJ stockPen = nullptr, stockBrush = nullptr, stockFont = nullptr;
    ~Player() {
        if (dc) {
            // Deselect what the metafile selected before its objects go.
            gdi::SelectObject(dc, stockPen);
            gdi::SelectObject(dc, stockBrush);
            gdi::SelectObject(dc, stockFont);
            gdi::SelectObject(dc, previous);
        }
        for (gdi::HGDIOBJ o : objects)
            if (o) gdi::DeleteObject(o);
        if (dc) gdi::DeleteDC(dc);
        if (bitmap) gdi::DeleteObject(bitmap);
    }
    int take(gdi::HGDIOBJ o, bool isPlaceholder) {
        for (size_t i = 0; i < objects.size(); ++i)
            if (!objects[i] && !placeholder[i]) {
                objects[i] = o;
                placeholder[i] = isPlaceholder;
                return int(i);
            }
        if (o) gdi::DeleteObject(o);  // more objects than the header announced: the record is passed over
        return -1;
    }
};

std::vector<gdi::POINT> points(const Reader& r, size_t at, size_t count) {
    r.need(at, count * 4);
    std::vector<gdi::POINT> p(count);
    for (size_t i = 0; i < count; ++i) p[i] = {r.s16(at + 4 * i), r.s16(at + 4 * i + 2)};
    return p;
}

std::string text(const Reader& r, size_t at, size_t count) {
    const uint8_t* s = r.at(at, count);
    // Metafile texts are in the ANSI code page; as Latin-1 they become UTF-8 for the drawing layer.
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        uint8_t c = s[i];
        if (c < 0x80) {
            out += char(c);
        } else {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}
}  // namespace

std::unique_ptr<Image> renderMetafile(const uint8_t* data, size_t size, int32_t width, int32_t height,
                                      uint32_t background, const uint32_t*, uint32_t) {
    Reader r(data, size, kModule);
    // The drawing layer's bitmap (4 bytes a pixel) and the picture made from it.
    checkSize(width, height, 4 + 3, kModule);
    size_t at = 0;
    bool placeable = r.has(0, 4) && r.u32(0) == kPlaceableKey;
    gdi::RECT frame;
    if (placeable) {
        frame = {r.s16(6), r.s16(8), r.s16(10), r.s16(12)};
        at = 22;
    }
    uint16_t type = r.u16(at), headerWords = r.u16(at + 2);
    if ((type != 1 && type != 2) || headerWords != 9) fail(kitUnknownFormat, kModule, __LINE__, "no Windows metafile header");
    uint16_t objectCount = r.u16(at + 10);
    at += 18;

    Player p;
    p.dc = gdi::CreateCompatibleDC(nullptr);
    p.bitmap = p.dc ? gdi::CreateBitmap(width, height, 1, 32, nullptr) : nullptr;
    if (!p.dc || !p.bitmap) fail(kitNoMemory, kModule, __LINE__, "the drawing layer made no bitmap for the metafile");
    p.previous = gdi::SelectObject(p.dc, p.bitmap);
    p.stockPen = gdi::GetStockObject(gdi::BLACK_PEN);
    p.stockBrush = gdi::GetStockObject(gdi::WHITE_BRUSH);
    p.stockFont = gdi::GetStockObject(gdi::SYSTEM_FONT);
    p.objects.assign(objectCount, nullptr);
    p.placeholder.assign(objectCount, false);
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

    while (r.has(at, 6)) {
        uint64_t words = r.u32(at);
        uint16_t fn = r.u16(at + 4);
        if (fn == 0) break;  // end of the metafile
        if (words < 3 || words * 2 > size - at) fail(kitDamaged, kModule, __LINE__, "a metafile record runs past the end");
        Reader rec(data + at + 6, size_t(words * 2 - 6), kModule);  // the record's parameters only
        at += size_t(words * 2);
        auto s16 = [&](size_t i) { return int(rec.s16(2 * i)); };
        auto colour = [&](size_t i) { return rec.u32(2 * i) & 0xFFFFFF; };
        switch (fn) {
            case 0x020B: gdi::SetWindowOrgEx(p.dc, s16(1), s16(0), nullptr); break;
            case 0x020C: gdi::SetWindowExtEx(p.dc, s16(1), s16(0), nullptr); break;
            case 0x0201: gdi::SetBkColor(p.dc, colour(0)); break;
            case 0x0102: gdi::SetBkMode(p.dc, s16(0)); break;
            case 0x0209: gdi::SetTextColor(p.dc, colour(0)); break;
            case 0x0104: gdi::SetROP2(p.dc, s16(0)); break;
            case 0x0106: gdi::SetPolyFillMode(p.dc, s16(0)); break;
            case 0x012E: gdi::SetTextAlign(p.dc, rec.u16(0)); break;
            case 0x001E: gdi::SaveDC(p.dc); break;
            case 0x0127: gdi::RestoreDC(p.dc, s16(0)); break;
            case 0x02FA: {
                gdi::LOGPEN lp;
                lp.lopnStyle = rec.u16(0);
                lp.lopnWidth = {s16(1), 0};
                lp.lopnColor = colour(3);
                p.take(gdi::CreatePenIndirect(&lp), false);
                break;
            }
            case 0x02FC: {
                gdi::LOGBRUSH lb;
                lb.lbStyle = rec.u16(0);
                lb.lbColor = colour(1);
                lb.lbHatch = rec.u16(6);
                if (lb.lbStyle == gdi::BS_PATTERN || lb.lbStyle > gdi::BS_HATCHED) lb.lbStyle = gdi::BS_SOLID;
                p.take(gdi::CreateBrushIndirect(&lb), false);
                break;
            }
            case 0x02FB: {
                gdi::LOGFONT lf;
                lf.lfHeight = s16(0);
                lf.lfWidth = s16(1);
                lf.lfEscapement = s16(2);
                lf.lfOrientation = s16(3);
                lf.lfWeight = s16(4);
                const uint8_t* b = rec.at(10, 8);
                lf.lfItalic = b[0], lf.lfUnderline = b[1], lf.lfStrikeOut = b[2], lf.lfCharSet = b[3];
                size_t faceBytes = std::min<size_t>(rec.size() - 18, gdi::LF_FACESIZE - 1);
                const uint8_t* face = rec.at(18, faceBytes);
                for (size_t i = 0; i < faceBytes && face[i]; ++i) lf.lfFaceName[i] = char(face[i]);
                p.take(gdi::CreateFontIndirect(&lf), false);
                break;
            }
            case 0x00F7: case 0x0142: case 0x01F9: case 0x06FF: p.take(nullptr, true); break;
            case 0x012D: {
                size_t i = rec.u16(0);
                if (i < p.objects.size() && p.objects[i]) gdi::SelectObject(p.dc, p.objects[i]);
                break;
            }
            case 0x01F0: {
                size_t i = rec.u16(0);
                if (i < p.objects.size()) {
                    if (gdi::HGDIOBJ o = p.objects[i]) {
                        // The drawing layer keeps a selected object alive until it is deselected.
                        gdi::DeleteObject(o);
                    }
                    p.objects[i] = nullptr;
                    p.placeholder[i] = false;
                }
                break;
            }
            case 0x0214: gdi::MoveToEx(p.dc, s16(1), s16(0), nullptr); break;
            case 0x0213: gdi::LineTo(p.dc, s16(1), s16(0)); break;
            case 0x041B: gdi::Rectangle(p.dc, s16(3), s16(2), s16(1), s16(0)); break;
            case 0x0418: gdi::Ellipse(p.dc, s16(3), s16(2), s16(1), s16(0)); break;
            case 0x061C: gdi::RoundRect(p.dc, s16(5), s16(4), s16(3), s16(2), s16(1), s16(0)); break;
            case 0x0817: gdi::Arc(p.dc, s16(7), s16(6), s16(5), s16(4), s16(3), s16(2), s16(1), s16(0)); break;
            case 0x081A: gdi::Pie(p.dc, s16(7), s16(6), s16(5), s16(4), s16(3), s16(2), s16(1), s16(0)); break;
            case 0x0830: gdi::Chord(p.dc, s16(7), s16(6), s16(5), s16(4), s16(3), s16(2), s16(1), s16(0)); break;
            case 0x041F: gdi::SetPixel(p.dc, s16(3), s16(2), colour(0)); break;
            case 0x0324:
            case 0x0325: {
                size_t n = rec.u16(0);
                auto pts = points(rec, 2, n);
                if (n == 0) break;
                if (fn == 0x0324) gdi::Polygon(p.dc, pts.data(), int(n));
                else gdi::Polyline(p.dc, pts.data(), int(n));
                break;
            }
            case 0x0538: {
                size_t polys = rec.u16(0), total = 0;
                std::vector<int> counts(polys);
                for (size_t i = 0; i < polys; ++i) total += counts[i] = rec.u16(2 + 2 * i);
                auto pts = points(rec, 2 + 2 * polys, total);
                if (polys) gdi::PolyPolygon(p.dc, pts.data(), counts.data(), int(polys));
                break;
            }
            case 0x0416: gdi::IntersectClipRect(p.dc, s16(3), s16(2), s16(1), s16(0)); break;
            case 0x0415: gdi::ExcludeClipRect(p.dc, s16(3), s16(2), s16(1), s16(0)); break;
            case 0x0521: {
                size_t n = size_t(rec.u16(0));
                size_t padded = (n + 1) & ~size_t(1);
                std::string s = text(rec, 2, n);
                size_t after = 2 + padded;
                gdi::TextOut(p.dc, rec.s16(after + 2), rec.s16(after), s.data(), int(s.size()));
                break;
            }
            case 0x0A32: {
                int y = s16(0), x = s16(1);
                size_t n = rec.u16(4);
                uint16_t options = rec.u16(6);
                size_t t = 8;
                gdi::RECT box;
                bool hasBox = options & (gdi::ETO_OPAQUE | gdi::ETO_CLIPPED);
                if (hasBox) {
                    box = {rec.s16(8), rec.s16(10), rec.s16(12), rec.s16(14)};
                    t += 8;
                }
                std::string s = text(rec, t, n);
                gdi::ExtTextOut(p.dc, x, y, options & (gdi::ETO_OPAQUE | gdi::ETO_CLIPPED), hasBox ? &box : nullptr,
                                s.data(), gdi::UINT(s.size()), nullptr);
                break;
            }
            default: break;  // records that do not draw here
        }
    }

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
