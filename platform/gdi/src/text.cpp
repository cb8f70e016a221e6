// Fonts and text: matching a font description to an installed face through fontconfig, metrics and
// extents with whole-pixel advances, and drawing text by the alignment flags about a reference point that
// also holds for rotated text (the glyphs are laid out upright, then turned about that point), plus the
// wrapping and aligning text-in-a-rectangle call. Glyphs are rendered by cairo over FreeType without
// anti-aliasing and painted through the same masks as the shapes.
#include "internal.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <numbers>

namespace gdi::detail {

// build drops a font that fails partway, so either pointer may still be unset when this runs.
RealFont::~RealFont() {
  if (scaled) cairo_scaled_font_destroy(scaled);
  if (face) cairo_font_face_destroy(face);
}

namespace {

// Halves round away from zero (2.5 gives 3, -2.5 gives -3), and the clamp comes before the cast
// because converting an out-of-range double to an integer is undefined; 1e12 becomes 2147483647.
LONG toLong(double v) { return LONG(std::clamp(std::round(v), -2147483648.0, 2147483647.0)); }

// Made once on first use, then shared and never destroyed. The same options serve measuring in
// scaledAt and drawing in paintRun, so glyphs are drawn with the metrics they were laid out by;
// hinted metrics are what make the advances whole pixels.
cairo_font_options_t* fontOptions() {
  static cairo_font_options_t* opts = [] {
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_ON);
    return o;
  }();
  return opts;
}

// The low two bits hold the pitch and the high four the family. Fixed pitch is tested first, so a
// fixed-pitch FF_ROMAN request gives monospace, not serif.
const char* fallbackFamily(BYTE pitchAndFamily) {
  if ((pitchAndFamily & 0x03) == FIXED_PITCH || (pitchAndFamily & 0xF0) == FF_MODERN) return "monospace";
  if ((pitchAndFamily & 0xF0) == FF_ROMAN) return "serif";
  return "sans-serif";
}

// The identity matrix makes em a size in device pixels and keeps measuring upright; the turn is
// applied only when painting. The caller owns the returned reference.
cairo_scaled_font_t* scaledAt(cairo_font_face_t* face, double em) {
  cairo_matrix_t fm, ctm;
  cairo_matrix_init_scale(&fm, em, em);
  cairo_matrix_init_identity(&ctm);
  return cairo_scaled_font_create(face, &fm, &ctm, fontOptions());
}

// Returns null when no face matches or cairo cannot load it. The sign of deviceHeight picks the
// meaning: negative is the em size, positive the cell height, zero the default cell.
std::shared_ptr<RealFont> build(const LOGFONT& lf, int deviceHeight, int dpi) {
  FcPattern* pat = FcPatternCreate();
  const char* family = lf.lfFaceName[0] ? lf.lfFaceName : fallbackFamily(lf.lfPitchAndFamily);
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  // Weights collapse to two: 500 asks for regular, 600 for bold.
  FcPatternAddInteger(pat, FC_WEIGHT, lf.lfWeight >= 600 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pat, FC_SLANT, lf.lfItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  // Fontconfig expects both substitutions before FcFontMatch; they apply the configured aliases
  // and fill in what the pattern leaves open.
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res;
  FcPattern* match = FcFontMatch(nullptr, pat, &res);
  FcPatternDestroy(pat);
  if (!match) return nullptr;
  // Whatever the system configuration says, glyphs are rendered two-level.
  FcPatternDel(match, FC_ANTIALIAS);
  FcPatternAddBool(match, FC_ANTIALIAS, FcFalse);
  auto rf = std::make_shared<RealFont>();
  FcChar8* fam = nullptr;
  // The string belongs to match, so it is copied before match is destroyed. It names the face
  // found, which can differ from the one asked for, and GetTextFace reports it.
  if (FcPatternGetString(match, FC_FAMILY, 0, &fam) == FcResultMatch && fam)
    rf->family = reinterpret_cast<const char*>(fam);
  rf->face = cairo_ft_font_face_create_for_pattern(match);
  FcPatternDestroy(match);
  // Cairo reports failure through an error object rather than a null pointer, so the status is the
  // test that counts.
  if (!rf->face || cairo_font_face_status(rf->face) != CAIRO_STATUS_SUCCESS) return nullptr;

  int h = deviceHeight;
  if (h == 0) h = int(std::lround(16.0 * dpi / 96.0));  // the default: a 16-pixel cell on the display
  if (h < 0) {
    rf->em = -h;
  } else {
    // A positive height is the cell (ascent + descent); find the em size that gives it.
    cairo_scaled_font_t* probe = scaledAt(rf->face, 1000);
    // Measuring at an em of 1000 keeps the whole-pixel rounding of hinted metrics to about a
    // thousandth of the em. With ascent 900 and descent 250 the cell is 1.15 em, so a height of 23
    // gives an em of 20.
    cairo_font_extents_t fe;
    cairo_scaled_font_extents(probe, &fe);
    cairo_scaled_font_destroy(probe);
    double cell = (fe.ascent + fe.descent) / 1000.0;
    rf->em = cell > 0 ? h / cell : h;
  }
  rf->em = std::max(rf->em, 1.0);
  rf->scaled = scaledAt(rf->face, rf->em);
  if (cairo_scaled_font_status(rf->scaled) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_font_extents_t fe;
  cairo_scaled_font_extents(rf->scaled, &fe);
  // The small subtraction absorbs floating-point noise: 12.0000001 stays 12 instead of being
  // raised to 13.
  rf->ascent = int(std::ceil(fe.ascent - 1e-6));
  rf->descent = int(std::ceil(fe.descent - 1e-6));
  // The part of the cell beyond the em: ascent 15, descent 4 and em 16 leave 3. The floor at zero
  // covers faces whose cell is smaller than their em.
  rf->internalLeading = std::max(0, rf->ascent + rf->descent - int(std::lround(rf->em)));
  rf->externalLeading = std::max(0, int(std::lround(fe.height - fe.ascent - fe.descent)));
  rf->maxWidth = int(std::ceil(fe.max_x_advance - 1e-6));
  cairo_text_extents_t te;
  // The advance of "x" serves as the average width unless the OS/2 table supplies one below.
  cairo_scaled_font_text_extents(rf->scaled, "x", &te);
  rf->aveWidth = int(std::lround(te.x_advance));
  // Proportions of the em, kept when the font's own tables give no usable values. At em 28 the
  // underline lies 2.8 below the baseline and is 2 thick. Both positions are stored as positive
  // distances, the underline's downward and the strike-out's upward.
  rf->underlinePos = rf->em * 0.1, rf->underlineThick = std::max(1.0, rf->em / 14);
  rf->strikePos = rf->em * 0.3, rf->strikeThick = rf->underlineThick;
  // The lock must be paired with the unlock below, and the face and its tables are read only
  // between the two. If no face comes back, the proportions above stand.
  if (FT_Face ft = cairo_ft_scaled_font_lock_face(rf->scaled)) {
    // Pixels per font unit. A face without an em size in units gives 0, which turns off every
    // table-based value below.
    double k = ft->units_per_EM ? rf->em / ft->units_per_EM : 0;
    if (k > 0 && ft->underline_thickness > 0) {
      // The font measures upward, so a line under the baseline has a negative position and the
      // sign is flipped: -256 units of 2048 at em 16 becomes 2 pixels below.
      rf->underlinePos = -ft->underline_position * k;
      rf->underlineThick = std::max(1.0, ft->underline_thickness * k);
    }
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
    if (os2 && k > 0 && os2->yStrikeoutSize > 0) {
      // Already positive above the baseline, so it is kept as it is; the painting code negates it.
      rf->strikePos = os2->yStrikeoutPosition * k;
      rf->strikeThick = std::max(1.0, os2->yStrikeoutSize * k);
    }
    if (os2 && k > 0 && os2->xAvgCharWidth > 0) rf->aveWidth = int(std::lround(os2->xAvgCharWidth * k));
    cairo_ft_scaled_font_unlock_face(rf->scaled);
  }
  return rf;
}

// Text as valid UTF-8: bytes that do not form a UTF-8 sequence are taken as Latin-1 characters.
std::string sanitize(const char* text, int count) {
  std::string out;
  if (!text) return out;
  // A negative count means the text ends at its NUL; otherwise exactly count bytes are read.
  size_t n = count < 0 ? std::strlen(text) : size_t(count);
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  for (size_t i = 0; i < n;) {
    unsigned c = s[i];
    // The lead byte gives the sequence length: 0xC3 gives 2. Stray continuation bytes and leads
    // from 0xF8 up give 0 and go the Latin-1 way.
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // A sequence cut off by the end of the text is not read past it; its bytes are converted
    // singly.
    bool ok = len > 0 && i + size_t(len) <= n;
    for (int k = 1; ok && k < len; ++k) ok = (s[i + size_t(k)] & 0xC0) == 0x80;
    if (ok && len > 1) {
      // The bits alone are not enough, so the code point is decoded to refuse overlong forms (C0
      // 80 decodes to 0, below 0x80), surrogates and values above 0x10FFFF.
      unsigned cp = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
      for (int k = 1; k < len; ++k) cp = (cp << 6) | (s[i + size_t(k)] & 0x3F);
      ok = cp >= (len == 2 ? 0x80u : len == 3 ? 0x800u : 0x10000u) && cp <= 0x10FFFF &&
           !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (ok) {
      out.append(text + i, size_t(len));
      i += size_t(len);
    } else {
      // Only bytes from 0x80 up get here, and each becomes two: 0xE9 turns into C3 A9. Just one
      // byte is consumed, so the next may still begin a proper sequence.
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
      ++i;
    }
    if (c == 0 && ok) out.pop_back();  // an embedded NUL draws nothing
  }
  return out;
}

// Glyphs laid out upright on a baseline starting at 0, with their advances.
struct Run {
  // Parallel to advances: entry i of both describes the same glyph, and width is the sum of the
  // advances.
  std::vector<cairo_glyph_t> glyphs;
  std::vector<double> advances;
  double width = 0;
  // The text and which of its bytes each glyph shows, so that a PDF page keeps the text itself.
  std::string utf8;
  // May be empty, in which case vectorRun shows the glyphs without their text.
  std::vector<cairo_text_cluster_t> clusters;
  cairo_text_cluster_flags_t clusterFlags = cairo_text_cluster_flags_t(0);
};

// Empty text or a failed conversion gives a run with no glyphs and zero width, which callers treat
// like any other. Values in spacing are device units and replace the font's advances glyph by
// glyph.
Run layout(RealFont& f, const std::string& utf8, const std::vector<double>* spacing) {
  Run run;
  if (utf8.empty()) return run;
  cairo_glyph_t* glyphs = nullptr;
  cairo_text_cluster_t* clusters = nullptr;
  int n = 0, nClusters = 0;
  // Glyph and cluster arrays passed in as null are allocated by cairo and must go back through its
  // own free functions.
  if (cairo_scaled_font_text_to_glyphs(f.scaled, 0, 0, utf8.data(), int(utf8.size()), &glyphs, &n, &clusters,
                                       &nClusters, &run.clusterFlags) != CAIRO_STATUS_SUCCESS)
    return run;
  run.utf8 = utf8;
  run.clusters.assign(clusters, clusters + nClusters);
  cairo_text_cluster_free(clusters);
  double x = 0;
  for (int i = 0; i < n; ++i) {
    cairo_glyph_t g = glyphs[i];
    cairo_text_extents_t te;
    cairo_scaled_font_glyph_extents(f.scaled, &g, 1, &te);
    // Glyphs beyond the end of spacing fall back to the font's advance.
    double adv = spacing && size_t(i) < spacing->size() ? (*spacing)[size_t(i)] : te.x_advance;
    // Positions are rebuilt from the chosen advances: 10 and 12 put the glyphs at 0 and 10 and
    // make the run 22 wide.
    g.x = x, g.y = 0;
    run.glyphs.push_back(g);
    run.advances.push_back(adv);
    x += adv;
  }
  run.width = x;
  cairo_glyph_free(glyphs);
  return run;
}

// Ties the upright frame of a Run to the device. Device y grows downward, hence the minus on the
// sine: at 90 degrees a point 10 along the baseline lands 10 above the origin.
struct Placement {
  PointD origin;  // device position of the baseline start
  double angle;   // radians, counter-clockwise
  PointD map(double u, double v) const {  // text frame (u along the baseline, v downward) to device
    double c = std::cos(angle), s = std::sin(angle);
    return PointD{origin.x + u * c + v * s, origin.y - u * s + v * c};
  }
};

// Corners are mapped one by one in order around the rectangle, so the ring stays correct at any
// angle.
Ring frameRect(const Placement& p, double u0, double v0, double u1, double v1) {
  return {p.map(u0, v0), p.map(u1, v0), p.map(u1, v1), p.map(u0, v1)};
}

// A laid-out run on a page's vectors: the glyphs as text of their font (the face is embedded, and the
// text stays searchable), the background cell and the bars as filled paths, all placed as on the pixels.
void vectorRun(Dc& dc, Vectors& v, RealFont& f, const Run& run, const Placement& pl, bool opaque, bool underline,
               bool strike, const RECT* clip, int mnemonic) {
  cairo_t* cr = v.begin(dc, clip);
  // The rasteriser places glyph origins on pixel centres.
  cairo_translate(cr, pl.origin.x + 0.5, pl.origin.y + 0.5);
  // Cairo turns clockwise for positive angles when y points down, hence the negation. Translating
  // first makes the baseline start the centre of the turn.
  cairo_rotate(cr, -pl.angle);
  // The half pixel taken off here cancels the one in the translation, so upright bars have their
  // edges on pixel boundaries while glyph origins stay on centres.
  auto bar = [&](double u0, double u1, double top, double thick) {
    cairo_rectangle(cr, u0 - 0.5, top - 0.5, u1 - u0, std::max(1.0, std::round(thick)));
    cairo_fill(cr);
  };
  if (opaque) {
    v.setSource(dc, resolveColor(dc.s.bkColor));
    bar(0, run.width, -f.ascent, f.ascent + f.descent);
  }
  v.setSource(dc, resolveColor(dc.s.textColor));
  cairo_set_font_face(cr, f.face);
  cairo_set_font_size(cr, f.em);
  if (!run.glyphs.empty()) {
    if (!run.clusters.empty())
      cairo_show_text_glyphs(cr, run.utf8.data(), int(run.utf8.size()), run.glyphs.data(), int(run.glyphs.size()),
                             run.clusters.data(), int(run.clusters.size()), run.clusterFlags);
    else
      cairo_show_glyphs(cr, run.glyphs.data(), int(run.glyphs.size()));
  }
  double ul = std::round(f.underlinePos);
  if (underline) bar(0, run.width, ul, f.underlineThick);
  if (strike) bar(0, run.width, -std::round(f.strikePos), f.strikeThick);
  // A negative index, or one past the last glyph, draws no mark.
  if (mnemonic >= 0 && size_t(mnemonic) < run.glyphs.size())
    bar(run.glyphs[size_t(mnemonic)].x, run.glyphs[size_t(mnemonic)].x + run.advances[size_t(mnemonic)], ul, 1);
  v.end();
}

// Paints a laid-out run: optional background cell, glyphs, underline and strike-out, all clipped to the
// context's clip and, when given, to `clip` (device units).
void paintRun(Dc& dc, RealFont& f, const Run& run, const Placement& pl, bool opaque, bool underline, bool strike,
              const RECT* clip, int mnemonic) {
  // Glyphs may reach outside their advances and the cell, as slanted letters do, so the box grows
  // by one em on each side to keep that ink from being cut off.
  double pad = f.em;
  Ring box = frameRect(pl, -pad, -f.ascent - pad, run.width + pad, f.descent + pad);
  int x0, y0, x1, y1;
  boundsOf({box}, x0, y0, x1, y1);
  int vx0, vy0, vx1, vy1;
  dc.visibleBox(vx0, vy0, vx1, vy1);
  if (clip) vx0 = std::max(vx0, int(clip->left)), vy0 = std::max(vy0, int(clip->top)),
            vx1 = std::min(vx1, int(clip->right)), vy1 = std::min(vy1, int(clip->bottom));
  // The mask covers only the overlap of the run's box, the visible box and clip. When nothing is
  // left the function returns before touching pixels or vectors.
  Mask ink(std::max(x0, vx0), std::max(y0, vy0), std::min(x1, vx1), std::min(y1, vy1));
  if (ink.empty()) return;
  // Copied before any glyph is set, so both masks have the same bounds.
  Mask back = ink;
  if (opaque) fillRings(back, {frameRect(pl, 0, -f.ascent, run.width, f.descent)}, false);

  int w = ink.right() - ink.left(), h = ink.bottom() - ink.top();
  cairo_surface_t* sf = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  cairo_t* cr = cairo_create(sf);
  // The surface covers only the mask's box, so the origin is shifted by its corner; the half pixel
  // puts it on a pixel centre.
  cairo_translate(cr, pl.origin.x - ink.left() + 0.5, pl.origin.y - ink.top() + 0.5);
  cairo_rotate(cr, -pl.angle);
  cairo_set_font_face(cr, f.face);
  cairo_set_font_size(cr, f.em);
  cairo_set_font_options(cr, fontOptions());
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_show_glyphs(cr, run.glyphs.data(), int(run.glyphs.size()));
  // Cairo requires a flush before the surface's bytes are read directly.
  cairo_surface_flush(sf);
  if (cairo_status(cr) == CAIRO_STATUS_SUCCESS) {
    const unsigned char* data = cairo_image_surface_get_data(sf);
    // Rows lie stride bytes apart, which can be more than w because cairo pads them.
    int stride = cairo_image_surface_get_stride(sf);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (data[size_t(y) * size_t(stride) + size_t(x)] >= 128) ink.set(ink.left() + x, ink.top() + y);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(sf);

  // Bars join the glyphs in ink, so they share its bounds and text colour. Thickness is rounded
  // but never falls below one pixel.
  auto bar = [&](double u0, double u1, double top, double thick) {
    fillRings(ink, {frameRect(pl, u0, top, u1, top + std::max(1.0, std::round(thick)))}, false);
  };
  double ul = std::round(f.underlinePos);
  if (underline) bar(0, run.width, ul, f.underlineThick);
  if (strike) bar(0, run.width, -std::round(f.strikePos), f.strikeThick);
  if (mnemonic >= 0 && size_t(mnemonic) < run.glyphs.size())
    bar(run.glyphs[size_t(mnemonic)].x, run.glyphs[size_t(mnemonic)].x + run.advances[size_t(mnemonic)], ul, 1);

  if (opaque) {
    // Taking the ink out of the background means no pixel is painted in both colours.
    back.subtract(ink);
    dc.paintSolid(back, resolveColor(dc.s.bkColor), R2_COPYPEN);
  }
  dc.paintSolid(ink, resolveColor(dc.s.textColor), R2_COPYPEN);
  if (Vectors* v = dc.device->vectors()) vectorRun(dc, *v, f, run, pl, opaque, underline, strike, clip, mnemonic);
}

// Escapement is in tenths of a degree: 900 gives a quarter turn.
double angleOf(const LOGFONT& lf) { return lf.lfEscapement / 10.0 * std::numbers::pi / 180.0; }

// Where the baseline starts for text of width `w` whose reference point `ref` (device) is aligned by
// `align`, turned by `angle`.
Placement place(const RealFont& f, PointD ref, double w, UINT align, double angle) {
  // TA_CENTER includes the TA_RIGHT bit, and TA_BASELINE the TA_BOTTOM bit, so the wider value is
  // compared whole and first; testing the single bit first would take centred text for
  // right-aligned.
  double u = (align & TA_CENTER) == TA_CENTER ? -w / 2 : (align & TA_RIGHT) ? -w : 0;
  double v = (align & TA_BASELINE) == TA_BASELINE ? 0 : (align & TA_BOTTOM) ? -f.descent : f.ascent;
  Placement p{ref, angle};
  // The placement starts at ref so that map turns the offset about the reference point; only then
  // does the result become the origin. Centred text 40 wide starts 20 back along its own
  // direction.
  p.origin = p.map(u, v);
  return p;
}

}  // namespace

// The key is the raw bytes of the arguments, so descriptions that differ only in bytes after the
// face name's NUL get separate entries.
std::shared_ptr<RealFont> realise(const LOGFONT& lf, int deviceHeight, int dpi) {
  static std::mutex m;
  static std::map<std::string, std::shared_ptr<RealFont>> cache;
  std::string key(reinterpret_cast<const char*>(&lf), sizeof lf);
  key.append(reinterpret_cast<const char*>(&deviceHeight), sizeof deviceHeight);
  key.append(reinterpret_cast<const char*>(&dpi), sizeof dpi);
  // Held through build, so two threads asking for the same font do not both create it.
  std::lock_guard lock(m);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  auto rf = build(lf, deviceHeight, dpi);
  // A failure is not cached, and the next request tries again.
  if (!rf) return nullptr;
  if (cache.size() >= 128) cache.clear();  // fonts in use stay alive through their contexts
  cache[key] = rf;
  return rf;
}

}  // namespace gdi::detail


namespace gdi {
using namespace detail;

// With a null buffer the result is the size needed, NUL included; otherwise it is the length
// copied, without the NUL. A size of 5 turns "Arial" into "Aria" and returns 4.
int GetTextFace(HDC h, int size, char* face) {
  Dc* dc = findDc(h);
  RealFont* f = dc ? dc->font() : nullptr;
  if (!f) return 0;
  if (!face) return int(f->family.size()) + 1;
  if (size <= 0) return 0;
  size_t n = std::min(f->family.size(), size_t(size - 1));
  std::memcpy(face, f->family.data(), n);
  face[n] = 0;
  return int(n);
}

BOOL GetTextMetrics(HDC h, TEXTMETRIC* tm) {
  Dc* dc = findDc(h);
  RealFont* f = dc ? dc->font() : nullptr;
  if (!f || !tm) return FALSE;
  // The font is measured in device pixels and the results are logical, so sizes are divided by the
  // scale; its sign is dropped because a flipped axis must not give negative sizes.
  double sx = std::fabs(dc->scaleX()), sy = std::fabs(dc->scaleY());
  auto lx = [&](double v) { return toLong(v / sx); };
  auto ly = [&](double v) { return toLong(v / sy); };
  const LOGFONT& lf = dc->s.font->lf;
  *tm = TEXTMETRIC{};
  tm->tmAscent = ly(f->ascent);
  tm->tmDescent = ly(f->descent);
  // Converted from the device sum, so it can differ from the two rounded parts: 13 and 3 at scale
  // 2 give 7 and 2, but a height of 8.
  tm->tmHeight = ly(f->ascent + f->descent);
  tm->tmInternalLeading = ly(f->internalLeading);
  tm->tmExternalLeading = ly(f->externalLeading);
  tm->tmAveCharWidth = lx(f->aveWidth);
  tm->tmMaxCharWidth = lx(f->maxWidth);
  tm->tmWeight = lf.lfWeight >= 600 ? FW_BOLD : FW_NORMAL;
  tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = dc->device->dpi();
  tm->tmFirstChar = 32, tm->tmLastChar = 255, tm->tmDefaultChar = '?', tm->tmBreakChar = ' ';
  tm->tmItalic = lf.lfItalic ? 1 : 0;
  tm->tmUnderlined = lf.lfUnderline ? 1 : 0;
  tm->tmStruckOut = lf.lfStrikeOut ? 1 : 0;
  bool fixed = f->aveWidth == f->maxWidth;
  // Bit 0 set means a variable pitch; 0x04 a scalable outline font.
  tm->tmPitchAndFamily = BYTE((fixed ? 0 : 0x01) | 0x04 | (lf.lfPitchAndFamily & 0xF0));
  tm->tmCharSet = lf.lfCharSet;
  return TRUE;
}

// Null text is accepted unless count is positive, and gives zero width with the full line height.
BOOL GetTextExtentPoint32(HDC h, const char* text, int count, SIZE* size) {
  Dc* dc = findDc(h);
  RealFont* f = dc ? dc->font() : nullptr;
  if (!f || !size || (!text && count > 0)) return FALSE;
  Run run = layout(*f, sanitize(text, text ? count : 0), nullptr);
  size->cx = toLong(run.width / std::fabs(dc->scaleX()));
  size->cy = toLong((f->ascent + f->descent) / std::fabs(dc->scaleY()));
  return TRUE;
}

BOOL GetTextExtentPoint(HDC h, const char* text, int count, SIZE* size) {
  return GetTextExtentPoint32(h, text, count, size);
}

BOOL ExtTextOut(HDC h, int x, int y, UINT options, const RECT* rect, const char* text, UINT count,
                const int* spacing) {
  if (meta::recording(h)) return meta::recordText(h, x, y, options, rect, text, count);
  Dc* dc = findDc(h);
  RealFont* f = dc ? dc->font() : nullptr;
  if (!f || !dc->drawable() || (!text && count > 0)) return FALSE;
  RECT drect{};
  if (rect) drect = dc->rectToDevice(rect->left, rect->top, rect->right, rect->bottom);
  // Painted before the text is looked at, so an empty string can serve to fill a rectangle.
  if ((options & ETO_OPAQUE) && rect) {
    Mask m = dc->visibleMask(drect.left, drect.top, drect.right, drect.bottom);
    for (int yy = m.top(); yy < m.bottom(); ++yy) m.span(yy, m.left(), m.right());
    dc->paintSolid(m, resolveColor(dc->s.bkColor), R2_COPYPEN);
    if (Vectors* v = dc->device->vectors()) {
      Brush back;
      back.color = dc->s.bkColor;
      v->fillRect(*dc, drect, back);
    }
  }
  // The cap keeps the cast from going negative, which sanitize would read as NUL-terminated text.
  std::string utf8 = sanitize(text, int(std::min<UINT>(count, INT32_MAX)));
  std::vector<double> adv;
  if (spacing) {
    size_t chars = 0;
    // Every byte that is not a continuation byte starts a character, so this counts characters.
    // spacing must hold at least that many entries, in logical units.
    for (unsigned char c : utf8) chars += (c & 0xC0) != 0x80;
    for (size_t i = 0; i < chars; ++i) adv.push_back(spacing[i] * std::fabs(dc->scaleX()));
  }
  Run run = layout(*f, utf8, spacing ? &adv : nullptr);
  const LOGFONT& lf = dc->s.font->lf;
  double angle = angleOf(lf);
  bool updateCp = dc->s.align & TA_UPDATECP;
  // With TA_UPDATECP the current position replaces x and y.
  POINT refL = updateCp ? dc->s.cur : POINT{x, y};
  POINT refD = dc->toDevice(refL.x, refL.y);
  Placement pl = place(*f, PointD{double(refD.x), double(refD.y)}, run.width, dc->s.align, angle);
  // The run's own background cell is left out under ETO_OPAQUE.
  paintRun(*dc, *f, run, pl, dc->s.bkMode == OPAQUE && !(options & ETO_OPAQUE), lf.lfUnderline, lf.lfStrikeOut,
           (options & ETO_CLIPPED) && rect ? &drect : nullptr, -1);
  if (updateCp) {
    UINT horiz = dc->s.align & TA_CENTER;
    double move = horiz == TA_CENTER ? 0 : horiz == TA_RIGHT ? -run.width : run.width;
    // Built on the reference point rather than the baseline start, so the position advances along
    // the text's direction without picking up the vertical alignment offset. Left-aligned text
    // moves it forward by the width, right-aligned text backward, and centred text leaves it in
    // place.
    Placement at{PointD{double(refD.x), double(refD.y)}, angle};
    PointD end = at.map(move, 0);
    dc->s.cur = dc->toLogical(int(std::lround(end.x)), int(std::lround(end.y)));
  }
  return TRUE;
}

BOOL TextOut(HDC h, int x, int y, const char* text, int count) {
  // A negative count would become a huge unsigned one in the call below.
  if (count < 0) return FALSE;
  return ExtTextOut(h, x, y, 0, nullptr, text, UINT(count), nullptr);
}

namespace {
struct TextLine {
  std::string text;
  int mnemonic = -1;  // character index drawn underlined
  Run run;
};

// The lines DrawText draws a text in: by line ends (a single-line text takes them as blanks), tabs expanded
// to blanks, broken at blanks to `limit` device units with DT_WORDBREAK, "&" marks taken out unless
// DT_NOPREFIX.
std::vector<TextLine> breakLines(RealFont& f, const std::string& all, UINT format, double limit) {
  std::vector<std::string> raw;
  std::string cur;
  for (char c : all) {
    // Dropping carriage returns makes a CR LF pair a single line end.
    if (c == '\r') continue;
    if (c == '\n' && !(format & DT_SINGLELINE)) {
      raw.push_back(cur);
      cur.clear();
    } else if (c == '\n') {
      cur += ' ';
    } else if (c == '\t' && (format & DT_EXPANDTABS)) {
      // Adds at least one blank, then fills to a multiple of 8 bytes in the line: after "ab" the
      // line is 8 long, and after exactly 8 it becomes 16.
      do cur += ' '; while (cur.size() % 8);
    } else {
      cur += c;
    }
  }
  // Pushed even when empty, so there is at least one line, and "a" followed by a line end gives
  // two.
  raw.push_back(cur);

  auto measure = [&](const std::string& s) { return layout(f, s, nullptr).width; };
  std::vector<TextLine> lines;
  for (auto& r : raw) {
    std::vector<std::string> parts;
    if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE)) {
      std::string line;
      size_t i = 0;
      while (i < r.size()) {
        size_t j = r.find(' ', i);
        std::string word = r.substr(i, j == std::string::npos ? std::string::npos : j - i);
        std::string cand = line.empty() ? word : line + " " + word;
        // With words 20 wide, blanks 5 and a limit of 50, two words fit at 45 and a third, at 70,
        // starts a new line; the blank at the break is dropped. A word wider than the limit is
        // never split, since an empty line takes any word.
        if (!line.empty() && measure(cand) > limit) {
          parts.push_back(line);
          line = word;
        } else {
          line = cand;
        }
        if (j == std::string::npos) break;
        i = j + 1;
      }
      parts.push_back(line);
    } else {
      parts.push_back(r);
    }
    for (auto& p : parts) {
      TextLine ln;
      if (!(format & DT_NOPREFIX)) {
        int chars = 0;
        for (size_t i = 0; i < p.size(); ++i) {
          if (p[i] == '&') {
            if (i + 1 < p.size() && p[i + 1] == '&') {
              ln.text += '&', ++i, ++chars;
              continue;
            }
            // The first mark wins, and a trailing one is removed without effect. "Save && E&xit"
            // becomes "Save & Exit" with index 8, counted in characters rather than bytes.
            if (i + 1 < p.size() && ln.mnemonic < 0) ln.mnemonic = chars;
            continue;
          }
          ln.text += p[i];
          if ((static_cast<unsigned char>(p[i]) & 0xC0) != 0x80) ++chars;
        }
      } else {
        ln.text = p;
      }
      // Laid out after the marks are removed, so they take no room in the width.
      ln.run = layout(f, ln.text, nullptr);
      lines.push_back(std::move(ln));
    }
  }
  return lines;
}
}  // namespace

// The width is logical and is scaled because breakLines measures in device units. Null text gives
// no lines, empty text one empty line.
std::vector<std::string> TextLines(HDC h, const char* text, int count, int width, UINT format) {
  Dc* dc = findDc(h);
  RealFont* f = dc ? dc->font() : nullptr;
  std::vector<std::string> out;
  if (!f || !text) return out;
  for (auto& ln : breakLines(*f, sanitize(text, count), format, width * std::fabs(dc->scaleX()))) out.push_back(ln.text);
  return out;
}

// Gives one logical end position per character, measured from the start of the text. The result is
// empty when clusters run backward, because the walk below pairs bytes and glyphs in ascending
// order.
std::vector<int> CharacterEnds(HDC h, const char* text, int count) {
  Dc* dc = findDc(h);
  RealFont* f = dc ? dc->font() : nullptr;
  std::vector<int> out;
  if (!f || !text) return out;
  // One layout of the whole text: the advance where each cluster of glyphs ends, by the byte it ends at.
  Run run = layout(*f, sanitize(text, count), nullptr);
  const std::string& s = run.utf8;
  if (s.empty() || (run.clusterFlags & CAIRO_TEXT_CLUSTER_FLAG_BACKWARD)) return out;
  // Indexed by byte offset; -1 marks offsets where no cluster ends.
  std::vector<double> endsAt(s.size() + 1, -1.0);
  size_t byte = 0, glyph = 0;
  double x = 0;
  for (const cairo_text_cluster_t& c : run.clusters) {
    for (int k = 0; k < c.num_glyphs && glyph < run.advances.size(); ++k) x += run.advances[glyph++];
    byte = std::min(s.size(), byte + size_t(std::max(c.num_bytes, 0)));
    endsAt[byte] = x;
  }
  // Setting the last offset guarantees that the forward search below stops.
  endsAt[s.size()] = run.width;
  // A character within a cluster of several ends where its cluster does.
  double scale = std::fabs(dc->scaleX());
  for (size_t b = 1; b <= s.size(); ++b) {
    // An offset inside a multi-byte character is not an end. If "fi" is one cluster 9 wide and "g"
    // adds 8, "fig" gives 9, 9, 17.
    if (b < s.size() && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80) continue;
    size_t e = b;
    while (endsAt[e] < 0) ++e;
    out.push_back(int(toLong(endsAt[e] / scale)));
  }
  return out;
}

int DrawText(HDC h, const char* text, int count, RECT* rect, UINT format) {
  Dc* dc = findDc(h);
  RealFont* f = dc ? dc->font() : nullptr;
  if (!f || !rect || !text) return 0;
  bool calc = format & DT_CALCRECT;
  bool recording = meta::recording(h);
  // Measuring needs no drawable surface, and recording paints nothing here, so only real drawing
  // is refused.
  if (!calc && !dc->drawable() && !recording) return 0;
  RECT d = dc->rectToDevice(rect->left, rect->top, rect->right, rect->bottom);
  // Widened before subtracting, so extreme rectangle edges cannot overflow.
  double limit = double(d.right) - d.left;
  std::vector<TextLine> lines = breakLines(*f, sanitize(text, count), format, limit);

  int lineH = f->ascent + f->descent;
  int total = lineH * int(lines.size());
  double widest = 0;
  for (auto& ln : lines) widest = std::max(widest, ln.run.width);
  int64_t top = d.top;
  // Vertical alignment applies to single-line text only. A rectangle from 100 to 140 with a line
  // height of 20 starts the centred line at 110.
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER) top = d.top + (int64_t(d.bottom) - d.top - lineH) / 2;
    else if (format & DT_BOTTOM) top = int64_t(d.bottom) - lineH;
  }
  double sy = std::fabs(dc->scaleY());
  // Only the right and bottom edges change and nothing is drawn; the widest line sets the width.
  if (calc) {
    rect->right = toLong(rect->left + widest / std::fabs(dc->scaleX()));
    rect->bottom = toLong(rect->top + total / sy);
    return toLong(total / sy);
  }
  const RECT* clip = (format & DT_NOCLIP) ? nullptr : &d;
  const LOGFONT& lf = dc->s.font->lf;
  // A metafile keeps the laid-out lines as text records placed by their top-left corner.
  UINT align = dc->s.align;
  // The records carry top-left positions, so the alignment is switched for the loop and put back
  // afterwards; otherwise the caller's setting would be lost.
  if (recording) SetTextAlign(h, TA_LEFT | TA_TOP);
  for (size_t i = 0; i < lines.size(); ++i) {
    const TextLine& ln = lines[i];
    double x = (format & DT_CENTER) ? d.left + (limit - ln.run.width) / 2
               : (format & DT_RIGHT) ? d.right - ln.run.width
                                     : d.left;
    if (recording) {
      // Positions are computed in device units, while the record takes logical ones.
      POINT at = dc->toLogical(int(std::floor(x)), int(top + int64_t(lineH) * int64_t(i)));
      meta::recordText(h, at.x, at.y, clip ? ETO_CLIPPED : 0, rect, ln.text.data(), UINT(ln.text.size()));
      continue;
    }
    // Horizontal alignment is already in x, so the width passed is 0 and place only lowers the
    // baseline by the ascent. The angle of 0 keeps these lines upright whatever the font's
    // escapement.
    Placement pl = place(*f, PointD{std::floor(x), double(top) + double(lineH) * double(i)}, 0, TA_TOP, 0);
    paintRun(*dc, *f, ln.run, pl, dc->s.bkMode == OPAQUE, lf.lfUnderline, lf.lfStrikeOut, clip, ln.mnemonic);
  }
  if (recording) SetTextAlign(h, align);
  // The height runs from the rectangle's top to the end of the text, including any alignment
  // offset: the centred line above gives 10 + 20 = 30 before scaling.
  return toLong(double(top - d.top + total) / sy);
}

}  // namespace gdi
