/* The peer of barchart_engine_host.c: the same bar chart drawn by a C program with cairo alone (a frame,
 * 1,000 bars, a value axis with its ticks and labels, a legend swatch) onto an 800 x 600 image and written
 * as a PNG file; the whole process is the benchmark. */
#include <cairo.h>

#include <math.h>
#include <stdio.h>

enum { W = 800, H = 600, GROUPS = 1000 };

static double value(int group) { return 50.0 + 40.0 * sin(group * 0.02) + (group % 7); }

int main(int argc, char **argv) {
    const char *out = argc > 1 ? argv[1] : "bars-cairo.png";
    cairo_surface_t *sf = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
    cairo_t *cr = cairo_create(sf);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    const double left = 60, right = W - 20, top = 20, bottom = H - 80;
    cairo_set_source_rgb(cr, 0.75, 0.75, 0.75);
    cairo_rectangle(cr, left, top, right - left, bottom - top);
    cairo_fill(cr);
    cairo_set_line_width(cr, 1);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 12);
    for (int k = 0; k <= 5; ++k) {
        double y = bottom - k * (bottom - top) / 5;
        cairo_move_to(cr, left - 5, y + 0.5);
        cairo_line_to(cr, right, y + 0.5);
        cairo_stroke(cr);
        char label[16];
        snprintf(label, sizeof label, "%d", k * 20);
        cairo_move_to(cr, left - 30, y + 4);
        cairo_show_text(cr, label);
    }
    double slot = (right - left) / GROUPS;
    cairo_set_source_rgb(cr, 0.85, 0, 0);
    for (int g = 0; g < GROUPS; ++g) {
        double h = value(g) * (bottom - top) / 100.0;
        cairo_rectangle(cr, left + g * slot + slot * 0.1, bottom - h, slot * 0.8, h);
    }
    cairo_fill(cr);
    cairo_rectangle(cr, W / 2 - 40, H - 40, 10, 10);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, W / 2 - 25, H - 30);
    cairo_show_text(cr, "Series 1");
    cairo_destroy(cr);
    int st = cairo_surface_write_to_png(sf, out) == CAIRO_STATUS_SUCCESS ? 0 : 1;
    cairo_surface_destroy(sf);
    return st;
}
