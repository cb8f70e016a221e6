// The screen procedures for text: font selection from a font look, text colours, labels with
// justification and rotation codes, rotated labels, word-wrapped paragraphs (wrapped by hand on
// metafile ports, which cannot measure), raw characters, and the string measurements.
#include "engine_private.h"

#include "chartengine/hbwsfx.h"

#include "gdi/gdi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace hbw {
int16_t labelClipping();
}

namespace {
using gdi::HDC;

using hbw::preDraw;
using hbw::toGdi;
using hbw::wantsNode;
bool rectVisible(DrawEnvironment *e, const Rect &dev) { return hbw::rectVisible(e, dev, true); }
gdi::COLORREF shadowColor(const FontInst *f) {
    return gdi::RGB(uint16_t(f->shadowRed) >> 8, uint16_t(f->shadowGreen) >> 8, uint16_t(f->shadowBlue) >> 8);
}
gdi::SIZE extent(HDC dc, const char *text, int len) {
    gdi::SIZE s{};
    if (!dc || !text) return s;
    if (!gdi::GetTextExtentPoint32(dc, text, len, &s) && !gdi::GetTextExtentPoint(dc, text, len, &s)) s = {};
    return s;
}

// The common start of the text procedures: the host's pre-draw answer, device-pixel mode off,
// the Escape poll and the look check. go stays false when the procedure ends here with the
// answer returned (0 for an object the host skipped).
int16_t beginText(DrawEnvironment *e, int32_t o, int32_t s, int32_t g, AreaInst *a, LineInst *l, FontInst *f,
                  const Box *box, void *argCell, bool &go) {
    go = false;
    if (!preDraw(e, o, s, g, a, l, f, argCell)) return 0;
    DEClearDPMode(e);
    if (AbortStdDraw()) return HBW_ESCAPE;
    if (!f || !box) return HBW_NOOBJECT;
    go = true;
    return 0;
}

// A size in pixels is a screen's pixels (96 an inch). A printer's pixels are smaller, so there the
// height is taken in the printer's pixels of the same length: the label keeps its size on paper.
int32_t pixelHeight(DrawEnvironment *e, int16_t size) {
    if (e->nPortKind != PORT_PRINTER || !e->hOutDC) return size;
    int dpi = gdi::GetDeviceCaps(hbw::outDC(e), gdi::LOGPIXELSY);
    return dpi > 0 ? -hbw::roundToInt<int32_t>(-size * double(dpi) / 96.0) : size;
}
// A font whose colour carries an effect has it painted by the effects back end while the environment
// allows it.
bool textEffectOn(const DrawEnvironment *e, const FontInst *f) {
    return e->bUseEffects && f && f->color.sfxOwned && f->color.hSFX;
}

// A paragraph on a printed page, laid out as on the screen the page reproduces (the environment's screen
// rectangle, or a screen of 96 pixels an inch): the same lines, a screen line's height apart scaled to the
// page, and cut at the box where the screen cuts them. Laid out at the printer's own resolution the lines
// would break and fall differently, since the screen's fonts round to whole pixels: a last line that the
// screen cuts in half could show whole on paper.
void printedParagraph(DrawEnvironment *e, FontInst *f, const Rect &virt, const char *text, gdi::UINT fmt,
                      const gdi::RECT &page) {
    HDC dc = hbw::outDC(e);
    Rect screen = e->screenRect;
    if (screen.right - screen.left <= 0 || screen.bottom - screen.top <= 0) {
        int dpi = gdi::GetDeviceCaps(dc, gdi::LOGPIXELSY);
        double k = dpi > 0 ? 96.0 / dpi : 1.0;
        const Rect &d = e->destRect;
        screen = {0, 0, hbw::roundToInt<int32_t>(std::fabs(double(d.right) - d.left) * k),
                  hbw::roundToInt<int32_t>(std::fabs(double(d.bottom) - d.top) * k)};
    }
    // The box and the font as the screen has them: the environment's conversions with the screen as
    // destination, for the time of the measure.
    Rect kept = e->destRect;
    e->destRect = screen;
    hbw::computeFactors(e);
    Rect onScreen = virt;
    vdRect(e, &onScreen);
    int32_t height = f->size > 0 ? -std::abs(int32_t(vdScaleHeight(e, f->size))) : f->size;
    e->destRect = kept;
    hbw::computeFactors(e);
    gdi::HDC m = gdi::CreateCompatibleDC(nullptr);
    gdi::LOGFONT lf = e->curLogFont;
    lf.lfHeight = height;
    gdi::HFONT font = m ? gdi::CreateFontIndirect(&lf) : nullptr;
    // Each line with where the screen puts each of its letters (from the line's start).
    struct Line {
        std::string text;
        std::vector<int> ends;  // of the letters, UTF-8 characters
    };
    std::vector<Line> lines;
    gdi::TEXTMETRIC tm{};
    if (font) {
        gdi::HGDIOBJ old = gdi::SelectObject(m, font);
        for (std::string &l : gdi::TextLines(m, text, -1, std::abs(onScreen.right - onScreen.left), fmt)) {
            // Measured once a line: a long line measured a beginning at a time costs the square of its length.
            std::vector<int> ends = gdi::CharacterEnds(m, l.c_str(), int(l.size()));
            lines.push_back(Line{std::move(l), std::move(ends)});
        }
        if (!gdi::GetTextMetrics(m, &tm)) tm.tmHeight = 0;
        gdi::SelectObject(m, old);
        gdi::DeleteObject(font);
    }
    if (m) gdi::DeleteDC(m);
    double across = std::fabs(double(onScreen.bottom) - onScreen.top);
    if (lines.empty() || tm.tmHeight <= 0 || across <= 0) {
        gdi::RECT r = page;
        gdi::DrawText(dc, text, -1, &r, fmt);
        return;
    }
    double scale = (page.bottom - page.top) / across;
    // The letters are the screen's scaled to the page, each where the screen has it scaled, so that every
    // line takes the room it takes there.
    lf.lfHeight = -hbw::roundToInt<int32_t>(std::abs(height) * scale);
    gdi::HFONT paper = lf.lfHeight ? gdi::CreateFontIndirect(&lf) : nullptr;
    gdi::HGDIOBJ old = paper ? gdi::SelectObject(dc, paper) : nullptr;
    // Each line stands on the screen's baseline scaled: the paper font's own ascent would put its letters
    // a little higher or lower than the screen's rounded one does, and show more or less of a cut line.
    gdi::UINT align = gdi::SetTextAlign(dc, gdi::TA_LEFT | gdi::TA_BASELINE);
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line &l = lines[i];
        gdi::RECT r = page;
        r.top = page.top + hbw::roundToInt<int32_t>(double(i) * tm.tmHeight * scale);
        if (r.top >= page.bottom) break;
        std::vector<int> spacing;
        int32_t at = 0;
        for (int32_t end : l.ends) {
            int32_t next = hbw::roundToInt<int32_t>(end * scale);
            spacing.push_back(next - at);
            at = next;
        }
        int32_t x = fmt & gdi::DT_CENTER ? page.left + (page.right - page.left - at) / 2
                    : fmt & gdi::DT_RIGHT ? page.right - at
                                          : page.left;
        int32_t baseline = page.top + hbw::roundToInt<int32_t>((double(i) * tm.tmHeight + tm.tmAscent) * scale);
        gdi::ExtTextOut(dc, x, baseline, gdi::ETO_CLIPPED, &r, l.text.c_str(), gdi::UINT(l.text.size()), spacing.data());
    }
    gdi::SetTextAlign(dc, align);
    if (paper) {
        gdi::SelectObject(dc, old);
        gdi::DeleteObject(paper);
    }
}

}  // namespace

Rect hbw::rotatedLabelRect(DrawEnvironment *e, const FontInst *f, const Box *box, const char *text, int32_t *devX,
                           int32_t *devY) {
    gdi::SIZE ts = extent(e->hRefDC, text, text ? int(std::strlen(text)) : 0);
    double degrees = 0;
    switch (f ? f->rotation : 0) {
    case 8: degrees = 90; break;
    case 16: degrees = 180; break;
    case 32: degrees = 270; break;
    case 64: degrees = 45; break;
    case 128: degrees = 315; break;
    default: break;
    }
    // The text's corners from the point it is written at (device, y down): along its line (cos, -sin), and
    // down its letters (sin, cos).
    double c = std::cos(degrees * M_PI / 180), s = std::sin(degrees * M_PI / 180);
    const double xs[4] = {0, ts.cx * c, ts.cy * s, ts.cx * c + ts.cy * s};
    const double ys[4] = {0, -ts.cx * s, ts.cy * c, -ts.cx * s + ts.cy * c};
    double minX = *std::min_element(xs, xs + 4), maxX = *std::max_element(xs, xs + 4);
    double minY = *std::min_element(ys, ys + 4), maxY = *std::max_element(ys, ys + 4);
    int32_t w = hbw::roundToInt<int32_t>(maxX - minX), h = hbw::roundToInt<int32_t>(maxY - minY);
    Rect vr = {box->left, box->bottom + dvScaleHeight(e, int16_t(std::min<int32_t>(h, 32767))),
               box->left + dvScaleWidth(e, int16_t(std::min<int32_t>(w, 32767))), box->bottom};
    Rect dev = vr;
    vdRect(e, &dev);
    gdi::RECT r = toGdi(dev);
    if (devX) *devX = hbw::roundToInt<int32_t>(r.left - minX);
    if (devY) *devY = hbw::roundToInt<int32_t>(r.top - minY);
    return vr;
}

extern "C" {

int16_t SDM_SetFontColors(DrawEnvironment *e, FontInst *f) {
    if (!hbw::live(e) || !f) return 0;
    bool visible = hbw::lookVisible(f->color);
    if (visible && e->hOutDC) {
        gdi::SetBkMode(hbw::outDC(e), gdi::TRANSPARENT);
        gdi::SetTextColor(hbw::outDC(e), hbw::lookColor(f->color));
    }
    return visible;
}

int16_t SDM_SetFont(DrawEnvironment *e, FontInst *f, int16_t, int16_t) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    if (!f) return HBW_NOOBJECT;
    gdi::LOGFONT lf{};
    lf.lfHeight = f->size > 0 ? -std::abs(int32_t(vdScaleHeight(e, f->size))) : pixelHeight(e, f->size);
    switch (f->rotation) {
    case 8: lf.lfEscapement = 900; break;
    case 16: lf.lfEscapement = 1800; break;
    case 32: lf.lfEscapement = 2700; break;
    case 64: lf.lfEscapement = 450; break;
    case 128: lf.lfEscapement = 3150; break;
    default: lf.lfEscapement = 0; break;
    }
    lf.lfWeight = (f->style & 1) ? 700 : 400;
    lf.lfItalic = (f->style & 2) ? 1 : 0;
    lf.lfUnderline = (f->style & 4) ? 1 : 0;
    lf.lfStrikeOut = (f->style & 8) ? 1 : 0;
    lf.lfQuality = gdi::DRAFT_QUALITY;
    if (const FontNameInfo *fi = GetFontInfoFromIndex(e->pFontMaster, f->faceIndex)) {
        std::memcpy(lf.lfFaceName, fi->faceName, strnlen(fi->faceName, sizeof lf.lfFaceName - 1));
        lf.lfPitchAndFamily = fi->pitchAndFamily;
        lf.lfCharSet = fi->charSet;
    }
    if (e->hOutDC) gdi::SetTextAlign(hbw::outDC(e), gdi::TA_LEFT | gdi::TA_TOP);
    if (e->curFontValid && std::memcmp(&lf, &e->curLogFont, sizeof lf) == 0) return 0;
    gdi::HFONT font = gdi::CreateFontIndirect(&lf);
    if (!font) return HBW_NOMEMORY;
    if (e->hRefDC) gdi::SelectObject(e->hRefDC, font);
    if (e->nPortKind == PORT_METAFILE && e->hOutDC) gdi::SelectObject(hbw::outDC(e), font);
    if (e->hCurFont) gdi::DeleteObject(e->hCurFont);
    e->hCurFont = font;
    e->curLogFont = lf;
    e->curFontValid = 1;
    return 0;
}

int16_t SDM_DrawLabel(DrawEnvironment *e, FontInst *f, const Box *box, const char *text, HBW_IDS) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    FontInst *argCell = f;
    bool go;
    if (int16_t st = beginText(e, object, series, group, nullptr, nullptr, f, box, &argCell, go); !go) return st;
    Rect vr;
    vSetRect(e, &vr, box->left, box->top, box->right, box->bottom);
    Rect dev = vr;
    vdRect(e, &dev);
    gdi::RECT r = toGdi(dev);
    if (wantsNode(e, object)) {
        if (f->rotation == 64 || f->rotation == 128) {
            double m = (r.left + r.right) / 2.0, h = r.bottom - r.top, w = r.right - r.left, k = 0.7071;
            double c[4][2];
            if (f->rotation == 64) {
                double v[4][2] = {{m, double(r.top)}, {m + k * h, r.top + k * h}, {m + k * (h - w), r.top + k * (h + w)},
                                  {m - k * w, r.top + k * w}};
                std::memcpy(c, v, sizeof c);
            } else {
                double v[4][2] = {{m, double(r.top)}, {m - k * h, r.top + k * h}, {m + k * (w - h), r.top + k * (h + w)},
                                  {m + k * w, r.top + k * w}};
                std::memcpy(c, v, sizeof c);
            }
            PolyHandle poly = AllocPolyHandle(0);
            if (!poly) return HBW_NOMEMORY;
            for (auto &pt : c) {
                Point2D p = {int16_t(hbw::toInt<int32_t>(pt[0])), int16_t(hbw::toInt<int32_t>(pt[1]))};
                dvPoint16(e, &p);
                if (!AddPolyPoint(&poly, p.x, p.y, 0)) {
                    FreePolyHandle(poly);
                    return HBW_NOMEMORY;
                }
            }
            int16_t st = InsertDetNode(e, 6, int16_t(object), int16_t(series), int16_t(group), extraLen, extra, nullptr,
                                       nullptr, f, poly);
            if (st) {
                FreePolyHandle(poly);
                return st;
            }
        } else {
            Rect grown = vr;
            grown.left -= 100;
            grown.right += 100;
            grown.top += 80;
            grown.bottom -= 80;
            hbw::boxNode(e, 9, grown, f, object, series, group, extra, extraLen);
        }
    }
    if (object < 0 || !hbw::lookVisible(f->color) || !text || !*text) return 0;
    if (!rectVisible(e, dev)) return 0;
    int16_t st = SDM_SetFont(e, f, 0, 0);
    if (st) return st;
    // A font look's effect is painted behind the text, which is drawn over it as usual.
    if (textEffectOn(e, f)) SDFX_DrawLabel(e, f, box, text, object, series, group, extra, extraLen, 0);
    SDM_SetFontColors(e, f);
    HDC dc = hbw::outDC(e);
    int len = int(std::strlen(text));
    int32_t sdx = vdScaleWidth(e, f->shadowDx), sdy = vdScaleHeight(e, f->shadowDy);
    bool shadow = f->shadowDx || f->shadowDy;
    if (f->rotation == 2) {
        gdi::TEXTMETRIC tm;
        if (!gdi::GetTextMetrics(e->hRefDC, &tm)) return 0;
        auto column = [&](int dx, int dy) {
            for (int i = 0; i < len; ++i) {
                gdi::SIZE cs = extent(e->hRefDC, text + i, 1);
                gdi::TextOut(dc, r.left + (tm.tmMaxCharWidth - cs.cx) / 2 + dx, r.top + i * tm.tmHeight + dy, text + i, 1);
            }
        };
        if (shadow) {
            gdi::COLORREF old = gdi::SetTextColor(dc, shadowColor(f));
            column(sdx, sdy);
            gdi::SetTextColor(dc, old);
        }
        column(0, 0);
        return 0;
    }
    gdi::SIZE ts = extent(e->hRefDC, text, len);
    int32_t cx = (r.left + r.right) / 2, h = r.bottom - r.top;
    int32_t x = r.left, y = r.top;
    gdi::UINT align = gdi::TA_LEFT | gdi::TA_TOP;
    gdi::RECT clip = r;
    auto byJust = [](int16_t j, gdi::UINT a0, gdi::UINT a1, gdi::UINT a2) { return j == 1 ? a1 : j == 2 ? a2 : a0; };
    switch (f->rotation) {
    case 8:
    case 32: {
        x = cx - ts.cy / 2;
        y = f->vJustify == 1 ? (r.top + r.bottom) / 2 : f->vJustify == 2 ? r.top : r.bottom;
        gdi::UINT base = f->rotation == 8 ? 0 : gdi::TA_BOTTOM;
        align = base | (f->rotation == 8 ? byJust(f->vJustify, gdi::TA_LEFT, gdi::TA_CENTER, gdi::TA_RIGHT)
                                         : byJust(f->vJustify, gdi::TA_RIGHT, gdi::TA_CENTER, gdi::TA_LEFT));
        break;
    }
    case 16:
        x = f->justify == 1 ? cx : f->justify == 2 ? r.right : r.left;
        y = r.top + (h - ts.cy) / 2;
        align = gdi::TA_BOTTOM | byJust(f->justify, gdi::TA_RIGHT, gdi::TA_CENTER, gdi::TA_LEFT);
        break;
    case 64:
        x = cx;
        y = r.top;
        align = gdi::TA_RIGHT;
        break;
    case 128:
        x = cx;
        y = r.top;
        align = gdi::TA_LEFT;
        break;
    default: {
        bool wider = ts.cx > (r.right - r.left);
        y = r.top + (h - ts.cy) / 2;
        if (f->justify == 1 && !wider) {
            x = cx;
            align = gdi::TA_CENTER;
        } else if (f->justify == 2) {
            x = r.right;
            align = gdi::TA_RIGHT;
            if (wider) clip.left = r.right - ts.cx;
        } else {
            x = r.left;
            align = gdi::TA_LEFT;
            if (wider) clip.right = r.left + ts.cx;
        }
        break;
    }
    }
    gdi::SetTextAlign(dc, align);
    if (shadow) {
        gdi::COLORREF old = gdi::SetTextColor(dc, shadowColor(f));
        gdi::TextOut(dc, x + sdx, y + sdy, text, len);
        gdi::SetTextColor(dc, old);
    }
    if (e->nPortKind == PORT_WINDOW) {
        clip.left -= 1;
        clip.right += 1;
    } else {
        clip.left -= 4;
        clip.right += 1;
    }
    int16_t rot = f->rotation;
    if (hbw::labelClipping() && rot < 64) gdi::ExtTextOut(dc, x, y, gdi::ETO_CLIPPED, &clip, text, gdi::UINT(len), nullptr);
    else gdi::TextOut(dc, x, y, text, len);
    gdi::SetTextAlign(dc, gdi::TA_LEFT | gdi::TA_TOP);
    return 0;
}

int16_t SDM_DrawRotLabel(DrawEnvironment *e, FontInst *f, const Box *box, const char *text, int16_t v1, int16_t v2,
                         HBW_IDS) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    int32_t cell = object;
    bool go;
    if (int16_t st = beginText(e, object, series, group, nullptr, nullptr, f, box, &cell, go); !go) return st;
    int16_t st = SDM_SetFont(e, f, v1, v2);
    if (st) return st;
    int len = text ? int(std::strlen(text)) : 0;
    // The label's rectangle is where its text lies, turned as its look turns it; the text is written so
    // that it fills the rectangle, which its node and its effect take.
    int32_t x = 0, y = 0;
    Rect vr = hbw::rotatedLabelRect(e, f, box, text, &x, &y);
    if (wantsNode(e, object)) hbw::boxNode(e, 9, vr, f, object, series, group, extra, extraLen);
    if (object < 0 || !len || !hbw::lookVisible(f->color)) return 0;
    Rect dev = vr;
    vdRect(e, &dev);
    if (!rectVisible(e, dev)) return 0;
    if (textEffectOn(e, f)) SDFX_DrawRotLabel(e, f, box, text, v1, v2, object, series, group, extra, extraLen, 0);
    SDM_SetFontColors(e, f);
    gdi::TextOut(hbw::outDC(e), x, y, text, len);
    return 0;
}

int16_t SDM_DrawPara(DrawEnvironment *e, FontInst *f, AreaInst *a, LineInst *l, const Box *box, const char *text,
                     HBW_IDS) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    if (e->nPortKind == PORT_METAFILE)
        return SDM_DrawParaMetafile(e, f, a, l, box, text, object, series, group, extra, extraLen);
    FontInst *argCell = f;
    bool go;
    if (int16_t st = beginText(e, object, series, group, a, l, f, box, &argCell, go); !go) return st;
    Rect vr;
    vSetRect(e, &vr, box->left, box->top, box->right, box->bottom);
    if (wantsNode(e, object)) {
        DetBoxShape shape{};
        shape.box = vr;
        InsertDetNode(e, 9, int16_t(object), int16_t(series), int16_t(group), extraLen, extra, a, l, f, &shape);
    }
    if (object < 0 || !hbw::lookVisible(f->color)) return 0;
    Rect dev = vr;
    vdRect(e, &dev);
    if (!rectVisible(e, dev) || !text || !*text) return 0;
    int16_t st = SDM_SetFont(e, f, 0, 0);
    if (st) return st;
    if (textEffectOn(e, f)) SDFX_DrawPara(e, f, a, l, box, text, object, series, group, extra, extraLen, 0);
    SDM_SetFontColors(e, f);
    gdi::UINT fmt = (f->justify == 1 ? gdi::DT_CENTER : f->justify == 2 ? gdi::DT_RIGHT : gdi::DT_LEFT) |
                    gdi::DT_WORDBREAK | gdi::DT_NOPREFIX;
    gdi::RECT r = toGdi(dev);
    HDC dc = hbw::outDC(e);
    auto paragraph = [&](const gdi::RECT &at) {
        gdi::RECT copy = at;
        if (e->nPortKind == PORT_PRINTER) printedParagraph(e, f, vr, text, fmt, at);
        else gdi::DrawText(dc, text, -1, &copy, fmt);
    };
    if (f->shadowDx || f->shadowDy) {
        gdi::RECT sr = {r.left + vdScaleWidth(e, f->shadowDx), r.top + vdScaleHeight(e, f->shadowDy),
                        r.right + vdScaleWidth(e, f->shadowDx), r.bottom + vdScaleHeight(e, f->shadowDy)};
        gdi::COLORREF old = gdi::SetTextColor(dc, shadowColor(f));
        paragraph(sr);
        gdi::SetTextColor(dc, old);
    }
    paragraph(r);
    return 0;
}

int16_t SDM_DrawParaMetafile(DrawEnvironment *e, FontInst *f, AreaInst *a, LineInst *l, const Box *box,
                             const char *text, HBW_IDS) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    // The host sees the paragraph as one object before its lines, as on any other port.
    FontInst *argCell = f;
    bool go;
    if (int16_t st = beginText(e, object, series, group, a, l, f, box, &argCell, go); !go) return st;
    if (object < 0 || !hbw::lookVisible(f->color) || !text) return 0;
    Rect dev;
    vSetRect(e, &dev, box->left, box->top, box->right, box->bottom);
    vdRect(e, &dev);
    if (!rectVisible(e, dev)) return 0;
    int32_t boxW = std::abs(box->right - box->left);
    auto widthOf = [&](const std::string &s) {
        int16_t w = 0, h = 0;
        if (e->bAutofit) Get1LabelDimensions(e, s.c_str(), f, &w, &h);
        else Fast1DimEstimate(s.c_str(), f, &w, &h);
        return std::pair<int32_t, int32_t>{w, h};
    };
    std::vector<std::string> words;
    for (size_t i = 0; i < std::strlen(text);) {
        size_t j = std::strcspn(text + i, " ");
        if (j) words.emplace_back(text + i, j);
        i += j + 1;
    }
    int32_t top = std::max(box->top, box->bottom), bottom = std::min(box->top, box->bottom);
    size_t next = 0;
    while (next < words.size() && top > bottom) {
        std::string line = words[next++];
        while (next < words.size()) {
            std::string trial = line + " " + words[next];
            if (widthOf(trial).first >= boxW) break;
            line = trial;
            ++next;
        }
        int32_t lh = std::max<int32_t>(1, widthOf(line).second);
        Box lb = {box->left, int16_t(top), box->right, int16_t(std::max(bottom, top - lh))};
        int16_t st = SDM_DrawLabel(e, f, &lb, line.c_str(), object, series, group, extra, extraLen);
        if (st) return st;
        top -= lh;
    }
    return 0;
}

int16_t SDM_DrawCharacter(DrawEnvironment *e, int16_t x, int16_t y, const char *text) {
    if (!hbw::live(e) || !text || !e->hOutDC) return 0;
    Point p = {x, y};
    vdPoint(e, &p);
    gdi::TextOut(hbw::outDC(e), p.x, p.y, text, *text ? 1 : 0);
    return 0;
}

int16_t SDM_DrawExtText(DrawEnvironment *e, int16_t x, int16_t y, uint16_t options, const Rect *r, const char *text,
                        int16_t count, const int *spacing) {
    if (!hbw::live(e) || !text || !e->hOutDC) return 0;
    Point p = {x, y};
    vdPoint(e, &p);
    gdi::RECT gr{};
    if (r) {
        Rect d = *r;
        vdRect(e, &d);
        gr = toGdi(d);
    }
    // The count never reaches past the text's end: the text is read up to the count or its
    // terminating zero, whichever comes first (a negative count: the whole text).
    int n = int(count < 0 ? std::strlen(text) : strnlen(text, size_t(count)));
    gdi::ExtTextOut(hbw::outDC(e), p.x, p.y, options, r ? &gr : nullptr, text, gdi::UINT(n), spacing);
    return 0;
}

int32_t GetStringWidth(DrawEnvironment *e, const char *text, int16_t addW) {
    if (!hbw::live(e) || !text || !*text || !e->hRefDC) return 0;
    int32_t w = extent(e->hRefDC, text, int(std::strlen(text))).cx;
    if (addW) w += extent(e->hRefDC, "W", 1).cx;
    return w;
}

int32_t GetStringHeight(DrawEnvironment *e, const char *text) {
    if (!hbw::live(e) || !text || !*text || !e->hRefDC) return 0;
    return extent(e->hRefDC, text, int(std::strlen(text))).cy;
}

}  // extern "C"
