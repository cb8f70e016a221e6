// Vector output of a printer page: the copy-pen drawing of a device context written through cairo (a
// PDF surface) as paths, brushes and pens, and the pixel pictures that stand in for drawing with other
// raster operations. Kept apart from the rasteriser: both see the same figures, this file only says how
// a figure looks as a PDF path so that it covers the pixels the rasteriser paints.
//
// Geometry: a pixel (x, y) is the unit square from (x, y) to (x + 1, y + 1) on the page, and the
// rasteriser fills the pixels whose corner point lies inside an outline, so a fill path runs through
// the outline's own points; a pen paints pixels along its path, so a stroke runs half a pixel further
// right and down, through the pixels' centres.
#include "internal.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace gdi::detail {

namespace {
// Pen styles at one pixel wide: the rasteriser's runs of on and off pixels as a dash pattern.
void setDash(cairo_t* cr, int style) {
  const std::vector<int>& runs = styleRuns(style);
  std::vector<double> dash(runs.begin(), runs.end());
  cairo_set_dash(cr, dash.data(), int(dash.size()), 0);
}

void addRing(cairo_t* cr, const Ring& ring, double offset, bool close) {
  for (size_t i = 0; i < ring.size(); ++i)
    (i ? cairo_line_to : cairo_move_to)(cr, ring[i].x + offset, ring[i].y + offset);
  if (close) cairo_close_path(cr);
}

double channel(uint32_t pixel, int shift) { return ((pixel >> shift) & 0xFF) / 255.0; }

// An arc of the ellipse about (cx, cy) with radii rx, ry from angle `from` through `sweep` (counter-clockwise
// on the page when positive), joined to the path's current point.
void addArc(cairo_t* cr, double cx, double cy, double rx, double ry, double from, double sweep) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, -ry);  // the page's y grows downward
  if (sweep >= 0) cairo_arc(cr, 0, 0, 1, from, from + sweep);
  else cairo_arc_negative(cr, 0, 0, 1, from, from + sweep);
  cairo_restore(cr);
}

// Whether a curve's box (l, t, r, b) has a size both ways; a flat one's flattening is written as it is.
bool sized(const double* box) {
  double rx = (box[2] - box[0]) / 2, ry = (box[3] - box[1]) / 2;
  return rx > 0 && ry > 0 && std::isfinite(rx) && std::isfinite(ry);
}

// The curve in the box `box` (sized) as a path, moved by `offset` (the half pixel of a stroke): what the
// rings of ellipseRing, arcPoints and roundRectRing flatten, so the same outline.
void addCurve(cairo_t* cr, const Curve& c, const double* box, double offset, bool closed) {
  double l = box[0] + offset, t = box[1] + offset, r = box[2] + offset, b = box[3] + offset;
  double cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
  constexpr double kTurn = 2 * 3.14159265358979323846;
  switch (c.kind) {
    case Curve::Kind::Ellipse:
      cairo_new_sub_path(cr);
      addArc(cr, cx, cy, rx, ry, 0, kTurn);
      break;
    case Curve::Kind::Arc:
    case Curve::Kind::Pie:
    case Curve::Kind::Chord: {
      double from, sweep;
      PointD s{c.start.x + offset, c.start.y + offset}, e{c.end.x + offset, c.end.y + offset};
      arcAngles(l, t, r, b, s, e, c.clockwise, from, sweep);
      cairo_new_sub_path(cr);
      if (c.kind == Curve::Kind::Pie) cairo_move_to(cr, cx, cy);
      addArc(cr, cx, cy, rx, ry, from, sweep);
      break;
    }
    case Curve::Kind::RoundRect: {
      double ex = std::min(std::fabs(c.cornerWidth) / 2, rx), ey = std::min(std::fabs(c.cornerHeight) / 2, ry);
      cairo_new_sub_path(cr);
      if (!(ex > 0 && ey > 0)) {
        cairo_rectangle(cr, l, t, r - l, b - t);
        return;
      }
      const double quarter = kTurn / 4;
      addArc(cr, r - ex, t + ey, ex, ey, 0, quarter);
      addArc(cr, l + ex, t + ey, ex, ey, quarter, quarter);
      addArc(cr, l + ex, b - ey, ex, ey, 2 * quarter, quarter);
      addArc(cr, r - ex, b - ey, ex, ey, 3 * quarter, quarter);
      break;
    }
  }
  if (closed) cairo_close_path(cr);
}
}  // namespace

Vectors::Vectors(cairo_t* cr, double scale) : cr_(cr), scale_(scale) {}

Vectors::~Vectors() { cairo_destroy(cr_); }

cairo_t* Vectors::begin(Dc& dc, const RECT* clip) {
  // The context may be a host's: whatever is set here is undone by end().
  cairo_save(cr_);
  cairo_scale(cr_, scale_, scale_);
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
  cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
  if (dc.s.clip) {
    int n = 0;
    const pixman_box32_t* boxes = pixman_region32_rectangles(const_cast<pixman_region32_t*>(&dc.s.clip->r), &n);
    for (int i = 0; i < n; ++i)
      cairo_rectangle(cr_, boxes[i].x1, boxes[i].y1, double(boxes[i].x2) - boxes[i].x1, double(boxes[i].y2) - boxes[i].y1);
    cairo_clip(cr_);
  }
  if (clip) {
    cairo_rectangle(cr_, clip->left, clip->top, double(clip->right) - clip->left, double(clip->bottom) - clip->top);
    cairo_clip(cr_);
  }
  return cr_;
}

void Vectors::end() { cairo_restore(cr_); }

void Vectors::setSource(Dc&, uint32_t pixel) {
  cairo_set_source_rgb(cr_, channel(pixel, 16), channel(pixel, 8), channel(pixel, 0));
}

// A brush as a cairo source; false for a brush that paints nothing.
bool Vectors::setBrush(Dc& dc, const Brush& b) {
  switch (b.style) {
    case BS_SOLID: setSource(dc, resolveColor(b.color)); return true;
    case BS_HATCHED:
    case BS_PATTERN: {
      int w = 8, h = 8;
      if (b.style == BS_PATTERN) w = b.pattern->width, h = b.pattern->height;
      cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
      auto* data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(img));
      int stride = cairo_image_surface_get_stride(img) / 4;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          uint32_t px = 0;  // transparent: the pixel stays as it is
          if (b.style == BS_PATTERN) {
            uint32_t v = b.pattern->pixels[size_t(y) * size_t(w) + size_t(x)];
            px = 0xFF000000u | (b.pattern->mono ? resolveColor(v ? dc.s.bkColor : dc.s.textColor) : v);
          } else if (hatchOn(b.hatch, x, y)) {
            px = 0xFF000000u | resolveColor(b.color);
          } else if (dc.s.bkMode == OPAQUE) {
            px = 0xFF000000u | resolveColor(dc.s.bkColor);
          }
          data[size_t(y) * size_t(stride) + size_t(x)] = px;
        }
      cairo_surface_mark_dirty(img);
      cairo_pattern_t* pat = cairo_pattern_create_for_surface(img);
      cairo_pattern_set_extend(pat, CAIRO_EXTEND_REPEAT);
      cairo_pattern_set_filter(pat, CAIRO_FILTER_NEAREST);
      cairo_matrix_t m;
      cairo_matrix_init_translate(&m, -dc.s.brushOrg.x, -dc.s.brushOrg.y);
      cairo_pattern_set_matrix(pat, &m);
      cairo_set_source(cr_, pat);
      cairo_pattern_destroy(pat);
      cairo_surface_destroy(img);
      return true;
    }
    default: return false;
  }
}

void Vectors::figure(Dc& dc, const std::vector<Ring>& fill, const std::vector<Path>& paths, const Curve* curve) {
  begin(dc);
  if (!fill.empty() && setBrush(dc, *dc.s.brush)) {
    if (curve && sized(curve->fill)) addCurve(cr_, *curve, curve->fill, 0, true);
    else
      for (auto& r : fill) addRing(cr_, r, 0, true);
    cairo_set_fill_rule(cr_, dc.s.fillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill(cr_);
  }
  const Pen& pen = *dc.s.pen;
  if (pen.style != PS_NULL && !paths.empty()) {
    bool styled = pen.width == 1 && pen.style >= PS_DASH && pen.style <= PS_DASHDOTDOT;
    cairo_set_line_width(cr_, pen.width);
    bool wide = pen.width > 1;
    cairo_set_line_cap(cr_, wide ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_SQUARE);
    cairo_set_line_join(cr_, wide ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
    // A curve's joins are round: where a narrow ellipse turns at the end of its long axis, a mitred join
    // between two of its Béziers would reach out past the pixels the page has.
    bool curved = curve && sized(curve->outline);
    if (curved) cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
    auto stroke = [&] {
      if (curved) addCurve(cr_, *curve, curve->outline, 0.5, curve->kind != Curve::Kind::Arc);
      else
        for (auto& p : paths) addRing(cr_, p.pts, 0.5, p.closed);
      cairo_stroke(cr_);
    };
    if (styled && dc.s.bkMode == OPAQUE) {
      setSource(dc, resolveColor(dc.s.bkColor));
      stroke();
    }
    if (styled) {
      cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
      setDash(cr_, pen.style);
    }
    setSource(dc, resolveColor(pen.color));
    stroke();
  }
  end();
}

void Vectors::fillRect(Dc& dc, const RECT& d, const Brush& brush) {
  if (d.right <= d.left || d.bottom <= d.top) return;
  begin(dc);
  if (setBrush(dc, brush)) {
    cairo_rectangle(cr_, d.left, d.top, double(d.right) - d.left, double(d.bottom) - d.top);
    cairo_fill(cr_);
  }
  end();
}

void Vectors::fillRegion(Dc& dc, const RegionData& region, const Brush& brush) {
  begin(dc);
  if (setBrush(dc, brush)) {
    // Only the part on the page: a region may reach far beyond it.
    RegionData page;
    page.setRect(0, 0, dc.device->width(), dc.device->height());
    pixman_region32_intersect(&page.r, &page.r, const_cast<pixman_region32_t*>(&region.r));
    int n = 0;
    const pixman_box32_t* boxes = pixman_region32_rectangles(&page.r, &n);
    for (int i = 0; i < n; ++i)
      cairo_rectangle(cr_, boxes[i].x1, boxes[i].y1, double(boxes[i].x2) - boxes[i].x1, double(boxes[i].y2) - boxes[i].y1);
    cairo_fill(cr_);
  }
  end();
}

void Vectors::blend(Dc& dc, const Ring& ring, COLORREF color, int level) {
  begin(dc);
  cairo_set_source_rgba(cr_, GetRValue(color) / 255.0, GetGValue(color) / 255.0, GetBValue(color) / 255.0,
                        (255 - std::clamp(level, 0, 255)) / 255.0);
  addRing(cr_, ring, 0, true);
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_fill(cr_);
  end();
}

void Vectors::patch(Dc& dc, int x0, int y0, int x1, int y1) {
  auto sf = dc.device->surface();
  if (!sf) return;
  x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, sf->width), y1 = std::min(y1, sf->height);
  if (x1 <= x0 || y1 <= y0) return;
  cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, x1 - x0, y1 - y0);
  auto* data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(img));
  int stride = cairo_image_surface_get_stride(img) / 4;
  for (int y = y0; y < y1; ++y)
    std::copy(sf->row(y) + x0, sf->row(y) + x1, data + size_t(y - y0) * size_t(stride));
  cairo_surface_mark_dirty(img);
  cairo_save(cr_);
  cairo_scale(cr_, scale_, scale_);
  cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
  cairo_set_source_surface(cr_, img, x0, y0);
  cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_NEAREST);
  cairo_rectangle(cr_, x0, y0, x1 - x0, y1 - y0);
  cairo_fill(cr_);
  cairo_restore(cr_);
  cairo_surface_destroy(img);
}

}  // namespace gdi::detail
