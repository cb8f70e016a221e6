/* A host written in C draws every chart kind the way an application would: a new Graph with its
 * default look on a white page, a preset kind, several series of realistic data with their labels,
 * titles, legend and axis titles, the elements placed by default placement with the frame fitted, and
 * the whole drawn through DrawTheGraph onto a memory surface. Each picture is written as a PNG into the
 * folder named by the first argument, to be looked at; checks of pixels and hit-test nodes catch the
 * faults a picture shows plainly: figures in the colour of what they stand on, labels over each other
 * or outside the chart, fills that vanish, scales that run the wrong way.
 *
 * Usage: chartengine_c_gallery_host OUTPUT_FOLDER [KIND ...] (no kind: every kind). */
#define _POSIX_C_SOURCE 200809L /* the thread's processor clock */
#include "chartengine/hbw2d.h"
#include "chartengine/hbwanno.h"
#include "chartengine/hbwattr.h"
#include "chartengine/hbwchart.h"
#include "chartengine/hbwcore.h"
#include "chartengine/hbwcurve.h"
#include "chartengine/hbwdata.h"
#include "chartengine/hbwdraw.h"
#include "chartengine/hbwgraph.h"
#include "chartengine/hbwsfx.h"
#include "gdi/gdisurface.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { W = 800, H = 600, MAXNODES = 2000 };

static int g_failures = 0;
static double g_drawSeconds = 0; /* processor time of the kind's drawing */
static int g_checks = 0;
static const char *g_kind = "";

#define CHECK(cond, ...)                                                                                            \
    do {                                                                                                            \
        ++g_checks;                                                                                                 \
        if (!(cond)) {                                                                                              \
            ++g_failures;                                                                                           \
            fprintf(stderr, "%s:%d: %s: ", __FILE__, __LINE__, g_kind);                                            \
            fprintf(stderr, __VA_ARGS__);                                                                           \
            fputc('\n', stderr);                                                                                    \
        }                                                                                                           \
    } while (0)

typedef struct Picture {
    Graph *g;
    gdi_dc dc;
    DrawEnvironment *e;
} Picture;

/* ---- data ---- */
static const char *const kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
static const char *const kRegions[6] = {"North", "South", "East", "West", "Central", "Overseas"};

/* Titles as a report would give them; the second value axis is named only where there is one. */
static void titles(Graph *g, const char *title, const char *groups, const char *y1, const char *y2) {
    SetGraphTitle(g, title);
    SetGraphSubTitle(g, "Fiscal year 2023, all figures in thousands");
    SetGraphFootNote(g, "Source: regional ledgers, unaudited");
    SetGraphSeriesTitle(g, "Regions");
    SetGraphGroupsTitle(g, groups);
    SetGraphY1AxisTitle(g, y1);
    SetGraphY2AxisTitle(g, y2);
}

/* Series s, group j of a sales table: a seasonal swing around a level that rises by series. */
static double sales(int s, int j) { return 120.0 + 45.0 * s + 30.0 * sin((j + s) * 0.7) + 4.0 * j; }

static void cellMode(Graph *g, int series, int columns) {
    DataInfo d;
    memset(&d, 0, sizeof d);
    d.cellMode = 1;
    d.seriesCount = (int16_t)series;
    d.groupCount = (int16_t)columns;
    SetGraphDataInfo(g, &d);
}

/* Series by groups of sales; groups named by month ("Jan" ...) or by quarter. */
static void table(Graph *g, int series, int groups, int monthly) {
    cellMode(g, series, groups);
    for (int s = 0; s < series; ++s) {
        SetGraphSeriesLabel(g, (int16_t)s, kRegions[s % 6]);
        for (int j = 0; j < groups; ++j) SetGraphRowColData(g, (int16_t)s, (int16_t)j, sales(s, j));
    }
    for (int j = 0; j < groups; ++j) {
        char t[32];
        if (monthly) snprintf(t, sizeof t, "%.3s", kMonths[j % 12]);
        else snprintf(t, sizeof t, "Q%d", j + 1);
        SetGraphGroupsLabel(g, (int16_t)j, t);
    }
}

/* Values of `slots` columns an item, in the data format that names them; an item's label heads the first
 * of its columns. */
static void items(Graph *g, int series, int count, int slots, int16_t format, const double *v,
                  const char *const *seriesNames) {
    cellMode(g, series, count * slots);
    for (int s = 0; s < series; ++s) {
        SetGraphSeriesLabel(g, (int16_t)s, seriesNames[s]);
        for (int c = 0; c < count * slots; ++c) SetGraphRowColData(g, (int16_t)s, (int16_t)c, v[s * count * slots + c]);
    }
    SetDataFormatID(g, format);
}

static int16_t barAttr(Graph *g, int16_t code, int16_t value) { return SetBarAttr(g, -3, -3, 9999, code, &value); }

/* ---- pixels and nodes ---- */
static uint32_t px(const Picture *p, int x, int y) {
    uint32_t rgb = 0xFFFFFF;
    if (x < 0 || y < 0 || x >= W || y >= H) return 0xFFFFFF;
    gdi_get_pixel(p->dc, x, y, &rgb);
    return rgb;
}

typedef struct DevBox {
    int l, t, r, b; /* device pixels, [l, r) x [t, b) */
} DevBox;

static DevBox devBox(const Picture *p, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    Point a = {left, top}, c = {right, bottom};
    DevBox d;
    vdPoint(p->e, &a);
    vdPoint(p->e, &c);
    d.l = a.x < c.x ? a.x : c.x, d.r = a.x < c.x ? c.x : a.x;
    d.t = a.y < c.y ? a.y : c.y, d.b = a.y < c.y ? c.y : a.y;
    return d;
}
static DevBox frameBox(const Picture *p) {
    Box f;
    GetGraphFrameRect(p->g, &f);
    return devBox(p, f.left, f.top, f.right, f.bottom);
}

/* Pixels of a device box that have a colour. */
static int count(const Picture *p, DevBox b, uint32_t colour) {
    int n = 0;
    for (int y = b.t; y < b.b; ++y)
        for (int x = b.l; x < b.r; ++x) n += px(p, x, y) == colour;
    return n;
}

typedef struct NodeBox {
    int16_t object, series, group;
    DevBox d;
} NodeBox;

/* The nodes of one object in one hit-test list, in drawing order. */
static int nodes(const Picture *p, int16_t list, int16_t object, NodeBox *out) {
    DetNodeRef ref;
    int n = 0;
    for (int16_t ok = GetDetNode(p->g, object, -3, -3, 0, &ref); ok && n < MAXNODES;
         ok = GetNextDetNode(p->g, object, -3, -3, 0, &ref)) {
        Rect r;
        int16_t kind;
        if (ref.listIndex != list) continue;
        GetDetNodeInfo(LockDetNodeRef(&ref), &kind, &out[n].object, &out[n].series, &out[n].group, &r);
        out[n].d = devBox(p, r.left, r.top, r.right, r.bottom);
        ++n;
    }
    return n;
}
static const NodeBox *find(const NodeBox *b, int n, int16_t series, int16_t group) {
    for (int i = 0; i < n; ++i)
        if (b[i].series == series && b[i].group == group) return &b[i];
    return NULL;
}

/* Two label nodes that share more than their margins: a label's node reaches a little beyond its text
 * (about two pixels across and one and a half up and down). */
static int overlap(DevBox a, DevBox b) {
    int w = (a.r < b.r ? a.r : b.r) - (a.l > b.l ? a.l : b.l), h = (a.b < b.b ? a.b : b.b) - (a.t > b.t ? a.t : b.t);
    return w > 5 && h > 3;
}
static int inside(DevBox in, DevBox out, int slack) {
    return in.l >= out.l - slack && in.r <= out.r + slack && in.t >= out.t - slack && in.b <= out.b + slack;
}

/* The label nodes of an axis (its label object), from the Graph's axis record. */
static int axisLabels(const Picture *p, int16_t axis, NodeBox *out) {
    int16_t axisObject, labelObject, line, show, descending, ordinal;
    GetGraphAxisInfo(p->g, axis, &axisObject, &labelObject, &line, &show, &descending, &ordinal);
    return nodes(p, 1, labelObject, out);
}

/* A series' colour as the picture shows it: the middle of its legend marker. */
static uint32_t seriesColour(const Picture *p, int16_t series) {
    static NodeBox b[MAXNODES];
    int n = nodes(p, 1, 8, b);
    const NodeBox *m = find(b, n, series, -3);
    return m ? px(p, (m->d.l + m->d.r) / 2, (m->d.t + m->d.b) / 2) : 0xFFFFFF;
}

static NodeBox g_a[MAXNODES], g_b[MAXNODES], g_c[MAXNODES];

/* ---- the kinds: data before placement ---- */
static void quarterly(Graph *g) {
    table(g, 4, 4, 0);
    titles(g, "Sales by region", "Quarter", "Sales", "");
}
static void monthly(Graph *g) {
    table(g, 3, 12, 1);
    titles(g, "Monthly sales", "Month", "Sales", "");
}
static void depthOn(Graph *g) {
    barAttr(g, 21, 1);
    barAttr(g, 18, 45);
    barAttr(g, 20, 100);
}
static void quarterlyDepth(Graph *g) {
    quarterly(g);
    depthOn(g);
}
static void monthlyDepth(Graph *g) {
    monthly(g);
    depthOn(g);
}
static void horizontal(Graph *g) {
    quarterly(g);
    barAttr(g, 62, 0);
}
static void dual(Graph *g) {
    table(g, 4, 6, 1);
    titles(g, "Sales and margin", "Month", "Sales", "Margin");
}
static void manyGroups(Graph *g) {
    int groups = 420;
    cellMode(g, 2, groups);
    SetGraphSeriesLabel(g, 0, "Orders");
    SetGraphSeriesLabel(g, 1, "Returns");
    for (int j = 0; j < groups; ++j) {
        char t[16];
        SetGraphRowColData(g, 0, (int16_t)j, 200 + 80 * sin(j / 25.0) + (j % 7) * 6);
        SetGraphRowColData(g, 1, (int16_t)j, 40 + 20 * cos(j / 17.0));
        snprintf(t, sizeof t, "D%d", j + 1);
        SetGraphGroupsLabel(g, (int16_t)j, t);
    }
    titles(g, "Daily orders and returns", "Day", "Items", "");
}
static void trend(Graph *g) {
    Access a;
    table(g, 2, 12, 1);
    for (int j = 0; j < 12; ++j) SetGraphGroupsLabel(g, (int16_t)j, kMonths[j]);
    titles(g, "Sales with their trend", "Month", "Sales", "");
    /* The per-series records exist once the data is bound. */
    if (AccBindGraph(g, &a) == 0) AccUnBindGraph(g, &a);
    for (int16_t s = 0; s < 2; ++s) {
        int16_t on = 1;
        SetBarAttr(g, s, -3, 9999, 100, &on); /* linear regression */
        SetBarAttr(g, s, -3, 9999, 103, &on); /* with its equation */
        SetBarAttr(g, s, -3, 9999, 101, &on); /* and its correlation */
    }
}
static void pies(Graph *g) {
    table(g, 3, 5, 0);
    titles(g, "Sales shares", "Quarter", "", "");
}
static const char *const kStores[3] = {"Stores 2021", "Stores 2022", "Stores 2023"};
static void scatter(Graph *g) {
    double v[3 * 8 * 2];
    for (int s = 0; s < 3; ++s)
        for (int i = 0; i < 8; ++i) {
            v[(s * 8 + i) * 2] = 20 + i * 11 + s * 3;
            v[(s * 8 + i) * 2 + 1] = 60 + s * 25 + i * 6 * (s + 1) - (i % 3) * 5;
        }
    items(g, 3, 8, 2, 1, v, kStores);
    titles(g, "Floor space and sales", "Floor space", "Sales", "");
}
static void scatterDual(Graph *g) {
    scatter(g);
    SetGraphY2AxisTitle(g, "Visitors");
}
static void bubbles(Graph *g) {
    /* x, y and size; the first and last stores of each year stand at the ends of the data. */
    double v[3 * 5 * 3];
    for (int s = 0; s < 3; ++s)
        for (int i = 0; i < 5; ++i) {
            v[(s * 5 + i) * 3] = 10 + i * 20 + s * 5;
            v[(s * 5 + i) * 3 + 1] = 100 + s * 60 + i * 25 - (i % 2) * 30;
            v[(s * 5 + i) * 3 + 2] = 10 + ((i + s) % 4) * 25;
        }
    items(g, 3, 5, 3, 2, v, kStores);
    titles(g, "Stores by size and sales", "Floor space", "Sales", "");
}
static void spectral(Graph *g) {
    table(g, 6, 8, 1);
    titles(g, "Sales heat map", "Month", "Region", "");
}
static void polar(Graph *g) {
    static const char *const names[3] = {"Antenna A", "Antenna B", "Antenna C"};
    double v[3 * 12 * 2];
    for (int s = 0; s < 3; ++s)
        for (int i = 0; i < 12; ++i) {
            v[(s * 12 + i) * 2] = i * 30;
            v[(s * 12 + i) * 2 + 1] = s == 2 ? 400 + 160 * cos(i * 0.5) : 20 + 10 * s + 8 * cos(i * 0.5 + s);
        }
    items(g, 3, 12, 2, 1, v, names);
    titles(g, "Signal strength by bearing", "Bearing", "Strength", "");
}
static void polarDual(Graph *g) {
    polar(g);
    SetGraphY2AxisTitle(g, "Power");
}
/* The polar chart of both antennas' power with a spline and a quadratic fit through each series, its
 * equation and correlation shown. */
static void polarTrend(Graph *g) {
    Access a;
    polarDual(g);
    titles(g, "Signal strength by bearing, fitted", "Bearing", "Strength", "Power");
    if (AccBindGraph(g, &a) == 0) AccUnBindGraph(g, &a);
    for (int16_t s = 0; s < 3; ++s) {
        int16_t on = 1, quadratic = 1;
        SetBarAttr(g, s, -3, 9999, 99, &on);         /* spline */
        SetBarAttr(g, s, -3, 9999, 250, &quadratic); /* quadratic fit */
        SetBarAttr(g, s, -3, 9999, 103, &on);        /* its equation */
        SetBarAttr(g, s, -3, 9999, 101, &on);        /* and correlation */
    }
}
static void radar(Graph *g) {
    table(g, 3, 6, 0);
    titles(g, "Regional scores", "Quarter", "Score", "");
}
/* Ten trading days: high, low, open and close. */
static void stock(Graph *g) {
    static const char *const names[1] = {"Share price"};
    double v[10 * 4], close = 52;
    for (int d = 0; d < 10; ++d) {
        double open = close, c = open + ((d * 7) % 5 - 2) * 1.5 + (d % 3 == 0 ? -2 : 1);
        v[d * 4] = (open > c ? open : c) + 1.2 + (d % 2);
        v[d * 4 + 1] = (open < c ? open : c) - 1.0 - (d % 3) * 0.5;
        v[d * 4 + 2] = open, v[d * 4 + 3] = c;
        close = c;
    }
    items(g, 1, 10, 4, 3, v, names);
    for (int d = 0; d < 10; ++d) {
        char t[16];
        snprintf(t, sizeof t, "May %d", d + 2);
        SetGraphGroupsLabel(g, (int16_t)(d * 4), t);
    }
    titles(g, "Share price", "Trading day", "Price", "");
}
static void wideCandles(Graph *g) {
    stock(g);
    barAttr(g, 220, 500); /* bodies wide enough to tell hollow from filled */
}
static void gantt(Graph *g) {
    static const char *const names[2] = {"Planned", "Actual"};
    static const char *const tasks[6] = {"Survey", "Design", "Approval", "Build", "Testing", "Handover"};
    double v[2 * 6 * 2] = {0, 3, 3, 4, 7, 2, 9, 8, 15, 4, 19, 1, 0, 4, 4, 5, 9, 3, 12, 9, 20, 5, 25, 1};
    items(g, 2, 6, 2, 1, v, names); /* start and duration */
    for (int t = 0; t < 6; ++t) SetGraphGroupsLabel(g, (int16_t)(2 * t), tasks[t]);
    titles(g, "Project plan", "Task", "Week", "");
}
static void threeD(Graph *g) {
    table(g, 4, 5, 0);
    titles(g, "Sales by region", "Quarter", "Sales", "");
}

/* ---- what the host does once the chart is placed ---- */
/* The last legend label lit in a large font of its own, as a user picking it would. */
static void lightLastLegendLabel(Graph *g) {
    int16_t size = 2600;
    CHECK(AddHighLight(g, 3, -3, 9) == 0, "highlight refused");
    CHECK(SetGraphAttr(g, 1, 9, 3, -3, 482, &size) == 1, "highlight size refused");
}

static ColorInst rgbColour(int r, int gr, int b) {
    ColorInst c;
    memset(&c, 0, sizeof c);
    c.paletteIndex = -1;
    c.colorIndex = 1;
    c.red = (int16_t)((r << 8) | r), c.green = (int16_t)((gr << 8) | gr), c.blue = (int16_t)((b << 8) | b);
    return c;
}
/* A blue wash from deep to light along a text. */
static SFXHandle *blueWash(void) {
    SFXHandle *fx = NewSFXHandle(NULL);
    if (!fx) return NULL;
    fx->layers[0].nLayerKind = SFX_LAYER_WASH;
    fx->layers[0].u.wash.washColor1.red = 0x1010, fx->layers[0].u.wash.washColor1.green = 0x3030;
    fx->layers[0].u.wash.washColor1.blue = 0xA0A0;
    fx->layers[0].u.wash.washColor2.red = 0xA0A0, fx->layers[0].u.wash.washColor2.green = 0xD0D0;
    fx->layers[0].u.wash.washColor2.blue = 0xFFFF;
    fx->layers[0].u.wash.nWashStyle = 1;
    fx->layers[0].u.wash.nWashType = 5;
    return fx;
}
static const Rect kList = {-9000, 11000, 4000, -12000};
/* A bulleted list in a box too small for all of it at the annotation's own font size. */
static void bulletedList(Graph *g) {
    static const char text[] = "Sales rose in every region/The North led with a gain of twelve percent over the "
                               "year before, and the South followed closely/New stores opened in the East and "
                               "Overseas/Margins held steady";
    MEMHDL h = NULL;
    Anode *n;
    CHECK(Ptr2Handle(text, &h, (MEMSIZE)sizeof text) == 1, "no text handle");
    n = NewTextAnode(g, &kList, h);
    _FreeHandle(h, __FILE__, __LINE__);
    CHECK(n != NULL, "no text chart");
    if (!n) return;
    n->type = ANODE_TEXTCHART;
    n->pArea->color = rgbColour(250, 248, 235);
    n->pLine->color = rgbColour(0, 0, 0);
    n->info.text.area2->color = rgbColour(30, 90, 170);
    n->info.text.line2->color = rgbColour(30, 90, 170);
}

/* ---- counts a host sets far beyond what the picture shows ---- */
/* Tens of thousands of fixed divisions on the value axis, drawn as gridlines. */
static void denseDivisions(Graph *g) {
    int16_t w[7] = {0, 1, 0, 1, 0, 32766, 0}; /* bLog, bFixedDivs, bFixedMinor, major style, minor style, nDivs, nMinor */
    CHECK(SetBarAttr(g, -3, -3, 9999, 40, w) == 1, "divisions refused");
}
/* The same count as the step count of a 3-D chart's value axis. */
static void denseDivisions3D(Graph *g) {
    int16_t w[2] = {1, 30000};
    CHECK(SetGraphAttr(g, 1, 9999, -3, -3, 263, w) == 1, "3-D divisions refused");
}
static void denseQuadrants(Graph *g) {
    barAttr(g, 240, 32767);
    barAttr(g, 241, 32767);
}
static void denseRings(Graph *g) { barAttr(g, 215, 32767); }
static void wrappedOnEveryLine(Graph *g) {
    barAttr(g, 50, 1);
    barAttr(g, 51, 32767);
}
/* The charts with the counts set before they are placed, as a graph file would bring them. */
static void quarterlyDense(Graph *g) {
    quarterly(g);
    denseDivisions(g);
}
static void quarterlyDepthDense(Graph *g) {
    quarterlyDepth(g);
    denseDivisions(g);
}
static void quarterlyPictographDense(Graph *g) {
    int16_t scale[9] = {1}; /* both ends given: 0 to 300, in 32,767 divisions */
    double high = 300, low = 0;
    quarterlyDense(g);
    memcpy(scale + 1, &high, 8);
    memcpy(scale + 5, &low, 8);
    CHECK(SetBarAttr(g, -3, -3, 9999, 93, scale) == 1, "scale refused");
    barAttr(g, 150, 1); /* each bar a stack of pieces, one a division */
}
static void threeDDense(Graph *g) {
    threeD(g);
    denseDivisions3D(g);
}

/* ---- the checks of the kinds ---- */

/* Every ribbon segment of every series shows in the series' colour (its face, or its outline when it is
 * seen edge-on). */
static void checkRibbons(const Picture *p) {
    int n = nodes(p, 1, 258, g_a);
    CHECK(n == 3 * 11, "%d ribbon segments", n);
    for (int i = 0; i < n; ++i) {
        uint32_t c = seriesColour(p, g_a[i].series);
        DevBox b = g_a[i].d;
        int seen = 0;
        for (int y = b.t; y <= b.b; ++y)
            for (int x = b.l; x <= b.r; ++x) {
                uint32_t q = px(p, x, y);
                /* the series' colour, or the same darkened for a face turned away */
                seen += q == c || (((q >> 16) & 255) <= ((c >> 16) & 255) && ((q >> 8) & 255) <= ((c >> 8) & 255) &&
                                   (q & 255) <= (c & 255) && q != 0 && q != c && (q & 0xFFFFFF) != 0x000000 &&
                                   ((c >> 16) & 255) * 7 / 10 <= ((q >> 16) & 255) + 1);
            }
        CHECK(seen >= 3, "ribbon of series %d, group %d: %d pixels of its colour", g_a[i].series, g_a[i].group, seen);
    }
}

/* The second value axis's labels stand right of the frame, the first's left of it. */
static void checkDualLabels(const Picture *p) {
    DevBox f = frameBox(p);
    int n1 = axisLabels(p, 0, g_a), n2 = axisLabels(p, 1, g_b);
    CHECK(n1 > 2 && n2 > 2, "%d and %d value labels", n1, n2);
    for (int i = 0; i < n1; ++i) CHECK(g_a[i].d.l < f.l, "a Y1 label at x %d, frame from %d", g_a[i].d.l, f.l);
    for (int i = 0; i < n2; ++i) CHECK(g_b[i].d.l >= f.r - 2, "a Y2 label at x %d, frame to %d", g_b[i].d.l, f.r);
    {
        int16_t placement = -1;
        CHECK(GetBarAttr(p->g, -3, -3, 9999, 137, &placement) == 1 && placement == 0,
              "the second axis's stored side changed to %d", placement);
    }
}

/* Bars at 420 groups still show their fill. */
static void checkManyBars(const Picture *p) {
    DevBox f = frameBox(p);
    int orders = count(p, f, seriesColour(p, 0)), returns = count(p, f, seriesColour(p, 1));
    CHECK(orders > (f.r - f.l) * (f.b - f.t) / 8, "%d pixels of the first series", orders);
    CHECK(returns > (f.r - f.l) * (f.b - f.t) / 40, "%d pixels of the second series", returns);
}

/* Group labels along the bottom keep clear of each other. */
static void checkGroupLabels(const Picture *p) {
    int n = axisLabels(p, 3, g_a);
    CHECK(n >= 4, "%d group labels", n);
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            CHECK(!overlap(g_a[i].d, g_a[j].d), "group labels %d and %d overlap", g_a[i].group, g_a[j].group);
}

/* Stems, open and close ticks in the series' colour. */
static void checkHighLowOpenClose(const Picture *p) {
    uint32_t c = seriesColour(p, 0);
    int n = nodes(p, 1, 350, g_a);
    CHECK(n == 30, "%d stems and ticks", n);
    for (int i = 0; i < n; ++i) {
        DevBox b = g_a[i].d;
        b.r += 1, b.b += 1;
        CHECK(count(p, b, c) > 0, "stem or tick %d of day %d not in its colour", i, g_a[i].group);
    }
}

/* Falling days filled, rising days hollow with an outline in the series' colour, wicks above and below. */
static void checkCandles(const Picture *p) {
    uint32_t c = seriesColour(p, 0);
    int n = nodes(p, 1, 350, g_a), filled = 0, hollow = 0;
    CHECK(n == 10, "%d candle bodies", n);
    for (int i = 0; i < n; ++i) {
        DevBox b = g_a[i].d;
        int cx = (b.l + b.r) / 2, cy = (b.t + b.b) / 2;
        if (b.b - b.t < 4) continue; /* a day that closed where it opened */
        if (px(p, cx, cy) == c) ++filled;
        else if (px(p, cx, cy) == 0xFFFFFF && px(p, b.l, cy) == c) ++hollow;
        {
            /* The wick stands on the body's middle pixel, or beside it where the body is an even number of
             * pixels wide. */
            int wick = 0;
            for (int x = cx - 1; x <= cx + 1; ++x) wick |= px(p, x, b.t - 2) == c || px(p, x, b.b + 2) == c;
            CHECK(wick, "no wick at day %d", g_a[i].group);
        }
    }
    CHECK(filled > 0 && hollow > 0 && filled + hollow >= 8, "%d filled and %d hollow bodies", filled, hollow);
}

/* Six task rows, labelled one each, and drawing again keeps them. */
static void checkGantt(const Picture *p) {
    DevBox f = frameBox(p);
    int bars = nodes(p, 1, 286, g_a), labels = axisLabels(p, 3, g_b);
    Access a;
    CHECK(bars == 12, "%d task bars", bars);
    for (int i = 0; i < bars; ++i) CHECK(inside(g_a[i].d, f, 1), "task bar %d outside the frame", i);
    CHECK(labels == 6, "%d task labels", labels);
    for (int i = 0; i < labels; ++i)
        for (int j = i + 1; j < labels; ++j) CHECK(!overlap(g_b[i].d, g_b[j].d), "task labels %d and %d overlap", i, j);
    CHECK(AccBindGraph(p->g, &a) == 0 && AccGroupsCount(&a) == 6, "%d tasks after drawing", AccGroupsCount(&a));
    AccUnBindGraph(p->g, &a);
    /* The value axis runs along the bottom: its title stands below the frame, the tasks' title left of the
     * task labels, and neither over a label. */
    {
        int values = nodes(p, 1, 299, g_a), tasks = nodes(p, 1, 293, g_a + 1);
        CHECK(values == 1 && tasks == 1, "%d and %d axis titles", values, tasks);
        if (values == 1) CHECK(g_a[0].d.t >= f.b, "the value axis title at y %d, the frame's bottom %d", g_a[0].d.t, f.b);
        if (tasks == 1) CHECK(g_a[1].d.r <= f.l, "the task axis title reaches x %d, the frame from %d", g_a[1].d.r, f.l);
        for (int t = 0; t < 2; ++t)
            for (int i = 0; i < labels; ++i) CHECK(!overlap(g_a[t].d, g_b[i].d), "an axis title over task label %d", i);
    }
}

/* The equation labels: readable, inside the frame, clear of the titles; the month labels apart. */
/* Default placement puts the equation labels in rows between the subtitle and the frame: on the page, clear
 * of the frame (and so of its gridlines), the titles and the scale labels. */
static void checkTrend(const Picture *p) {
    DevBox f = frameBox(p), page = {0, 0, W, H};
    int n = nodes(p, 1, 268, g_a), titles = nodes(p, 1, 4, g_b), scale = axisLabels(p, 0, g_c);
    CHECK(n == 2, "%d equation labels", n);
    for (int i = 0; i < n; ++i) {
        CHECK(g_a[i].d.b - g_a[i].d.t >= 12, "equation label %d is %d pixels high", i, g_a[i].d.b - g_a[i].d.t);
        CHECK(inside(g_a[i].d, page, 0), "equation label %d leaves the page", i);
        CHECK(g_a[i].d.b <= f.t, "equation label %d reaches into the frame (bottom %d, frame top %d)", i, g_a[i].d.b, f.t);
        for (int k = 0; k < titles; ++k) CHECK(!overlap(g_a[i].d, g_b[k].d), "equation label %d over the subtitle", i);
        for (int k = 0; k < scale; ++k) CHECK(!overlap(g_a[i].d, g_c[k].d), "equation label %d over scale label %d", i, k);
        for (int k = 0; k < i; ++k) CHECK(!overlap(g_a[i].d, g_a[k].d), "equation labels %d and %d overlap", i, k);
    }
    checkGroupLabels(p);
}

/* Every bubble inside the frame. */
static void checkBubbles(const Picture *p) {
    DevBox f = frameBox(p);
    int n = nodes(p, 1, 259, g_a);
    CHECK(n == 15, "%d bubbles", n);
    for (int i = 0; i < n; ++i)
        CHECK(inside(g_a[i].d, f, 1), "bubble %d,%d at %d..%d x %d..%d outside the frame %d..%d x %d..%d", g_a[i].series,
              g_a[i].group, g_a[i].d.l, g_a[i].d.r, g_a[i].d.t, g_a[i].d.b, f.l, f.r, f.t, f.b);
}

/* The class scale's labels beside the class strip keep clear of each other. */
static void checkSpectral(const Picture *p) {
    int cells = nodes(p, 1, 259, g_a), samples = nodes(p, 1, 351, g_b), labels;
    DevBox strip = g_b[0].d;
    CHECK(cells == 6 * 7, "%d cells with nodes", cells);
    CHECK(samples == 10, "%d class samples", samples);
    for (int i = 1; i < samples; ++i) {
        if (g_b[i].d.t < strip.t) strip.t = g_b[i].d.t;
        if (g_b[i].d.b > strip.b) strip.b = g_b[i].d.b;
    }
    labels = axisLabels(p, 0, g_a);
    CHECK(labels >= 3, "%d class scale labels", labels);
    for (int i = 0; i < labels; ++i)
        for (int j = i + 1; j < labels; ++j) CHECK(!overlap(g_a[i].d, g_a[j].d), "class labels %d and %d overlap", i, j);
}

/* The lit label's cell holds it: inside the legend box and the picture. */
static void checkLegendHighlight(const Picture *p) {
    int n = nodes(p, 1, 9, g_a), boxes = nodes(p, 1, 6, g_b);
    const NodeBox *lit = find(g_a, n, 3, -3), *plain = find(g_a, n, 0, -3);
    DevBox page = {0, 0, W, H};
    CHECK(lit && plain && boxes == 1, "legend nodes missing");
    if (!lit || !plain || boxes != 1) return;
    CHECK(lit->d.b - lit->d.t > 2 * (plain->d.b - plain->d.t), "the lit label is not larger");
    CHECK(inside(lit->d, g_b[0].d, 2), "the lit label leaves the legend box");
    CHECK(inside(g_b[0].d, page, 0), "the legend box leaves the picture");
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) CHECK(!overlap(g_a[i].d, g_a[j].d), "legend labels %d and %d overlap", i, j);
}

/* Both radial scales grow from the centre out, on their own radii. */
static void checkPolarDual(const Picture *p) {
    int first = nodes(p, 1, 300, g_a), second = nodes(p, 1, 306, g_b);
    DevBox f = frameBox(p);
    int cx = (f.l + f.r) / 2, cy = (f.t + f.b) / 2;
    CHECK(first > 2 && second > 2, "%d and %d radial labels", first, second);
    if (first < 2 || second < 2) return;
    /* A scale's labels are numbered from its smallest value up. */
    for (int k = 0; k < 2; ++k) {
        const NodeBox *b = k ? g_b : g_a, *low = find(b, k ? second : first, -3, 0);
        const NodeBox *high = find(b, k ? second : first, -3, (int16_t)((k ? second : first) - 1));
        if (!low || !high) {
            CHECK(0, "radial axis %d: labels missing", k + 1);
            continue;
        }
        int dl = abs((low->d.t + low->d.b) / 2 - cy) + abs((low->d.l + low->d.r) / 2 - cx);
        int dh = abs((high->d.t + high->d.b) / 2 - cy) + abs((high->d.l + high->d.r) / 2 - cx);
        CHECK(dl < dh, "radial axis %d: the smallest value %d from the centre, the largest %d", k + 1, dl, dh);
    }
    {
        int16_t axisObject, labelObject, line, show, descending = 0, ordinal;
        GetGraphAxisInfo(p->g, 1, &axisObject, &labelObject, &line, &show, &descending, &ordinal);
        CHECK(descending == 1, "the second value axis's stored direction changed");
    }
    /* Away from the centre, where both start, the two scales keep apart. */
    for (int i = 0; i < first; ++i)
        for (int j = 0; j < second; ++j)
            CHECK(g_a[i].group == 0 || g_b[j].group == 0 || !overlap(g_a[i].d, g_b[j].d), "radial labels %d and %d over each other",
                  g_a[i].group, g_b[j].group);
}

/* Two boxes at least `gap` pixels apart (or not sharing rows or columns at all). */
static int apart(DevBox a, DevBox b, int gap) {
    return a.r + gap <= b.l || b.r + gap <= a.l || a.b + gap <= b.t || b.b + gap <= a.t;
}
/* Default placement keeps the axis titles clear of the angle labels around the circle and of the frame, and
 * puts the equation labels in rows between the subtitle and the frame, clear of both. */
static void checkPolarTrend(const Picture *p) {
    DevBox f = frameBox(p), page = {0, 0, W, H};
    int titles = 0, angles = nodes(p, 1, 302, g_b), n = nodes(p, 1, 268, g_c);
    const int16_t titleObjects[2] = {299, 305};
    CHECK(angles >= 6, "%d angle labels", angles);
    CHECK(n == 3, "%d equation labels", n);
    for (int k = 0; k < 2; ++k) {
        NodeBox *t = g_a; /* as many as the drawing left: a title and the radial axis line, or more */
        int m = nodes(p, 1, titleObjects[k], t);
        for (int i = 0; i < m; ++i) {
            if (t[i].d.r - t[i].d.l < 20) continue; /* the radial axis line shares the title's object */
            ++titles;
            CHECK(apart(t[i].d, f, 2), "title %d touches the frame", titleObjects[k]);
            for (int j = 0; j < angles; ++j)
                CHECK(apart(t[i].d, g_b[j].d, 4), "title %d within 4 pixels of angle label %d (%d..%d, %d..%d)",
                      titleObjects[k], g_b[j].group, g_b[j].d.l, g_b[j].d.r, g_b[j].d.t, g_b[j].d.b);
            for (int j = 0; j < n; ++j) CHECK(!overlap(t[i].d, g_c[j].d), "title %d over equation %d", titleObjects[k], j);
        }
    }
    CHECK(titles == 2, "%d value-axis titles", titles);
    for (int i = 0; i < n; ++i) {
        CHECK(inside(g_c[i].d, page, 0), "equation label %d leaves the page", i);
        CHECK(g_c[i].d.b <= f.t, "equation label %d reaches into the frame", i);
        for (int j = 0; j < angles; ++j) CHECK(!overlap(g_c[i].d, g_b[j].d), "equation label %d over angle label %d", i, j);
    }
}

/* The list stays in its box; a heading turned a quarter turn has its wash under its letters. */
static void checkTextChart(const Picture *p) {
    DevBox box = devBox(p, kList.left, kList.top, kList.right, kList.bottom);
    int n = nodes(p, 0, OAN_TCITEM, g_a), ink = 0;
    CHECK(n >= 2, "%d list items", n);
    for (int i = 0; i < n; ++i) CHECK(inside(g_a[i].d, box, 1), "list item %d leaves its box", i);
    /* Nothing of the list below the box. */
    for (int y = box.b + 2; y < H - 40; ++y)
        for (int x = box.l; x < box.r; ++x) ink += px(p, x, y) != 0xFFFFFF;
    CHECK(ink == 0, "%d pixels of the list below its box", ink);
}
static void drawWashedHeading(const Picture *p) {
    FontInst *f = AllocFontInst();
    SFXHandle *fx = blueWash();
    Box at = {-15000, -11000, -11000, -11000};
    int n, washed = 0, beside = 0;
    CHECK(f && fx, "no heading look");
    if (!f || !fx) return;
    f->size = 2600;
    f->style = 1;
    f->rotation = 8; /* a quarter turn: the text runs upwards from its corner */
    f->color.sfxOwned = 1;
    f->color.hSFX = fx;
    DESetDetList(p->e, GetGraphDetListSlot(p->g, 0));
    CHECK(DrawRotLabel(p->e, f, &at, "Highlights", 0, 0, 1038, 1, -3, NULL, 0) == 0, "heading not drawn");
    n = nodes(p, 0, 1038, g_b);
    CHECK(n == 1, "%d heading nodes", n);
    if (n == 1) {
        DevBox b = g_b[0].d;
        CHECK(b.b - b.t > 3 * (b.r - b.l), "the heading's rectangle is %d x %d, not upright", b.r - b.l, b.b - b.t);
        int left = devBox(p, kList.left, kList.top, kList.right, kList.bottom).l;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < left; ++x) {
                uint32_t q = px(p, x, y);
                int blue = (q & 255) > 150 && ((q >> 16) & 255) < 170;
                if (!blue) continue;
                if (x >= b.l - 1 && x <= b.r + 1 && y >= b.t - 1 && y <= b.b + 1) ++washed;
                else ++beside;
            }
        CHECK(washed > 200 && beside == 0, "%d washed pixels under the heading, %d beside it", washed, beside);
    }
    FreeFontInst(f);
}

#if defined(__SANITIZE_ADDRESS__)
static const double kSlower = 8; /* the checked build's instrumentation */
#else
static const double kSlower = 1;
#endif
/* A drawing that stays within a second, with between `least` and `most` nodes of an object. */
static void checkBounded(const Picture *p, int16_t object, int least, int most) {
    int n = nodes(p, 1, object, g_a);
    CHECK(g_drawSeconds < 1.0 * kSlower, "the drawing took %.2f s of processor time", g_drawSeconds);
    CHECK(n >= least && n <= most, "%d nodes of object %d, wanted %d to %d", n, object, least, most);
}
/* Gridlines of the value axis three free pixels apart at most: a quarter of the frame's height. */
static void checkDenseDivisions(const Picture *p) {
    DevBox f = frameBox(p);
    checkBounded(p, 297, (f.b - f.t) / 16, (f.b - f.t) / 4 + 2);
}
/* Pictograph bars: a piece a division, but no piece under two pixels. */
static void checkDensePictographs(const Picture *p) {
    DevBox f = frameBox(p);
    checkBounded(p, 286, 16, 16 * ((f.b - f.t) / 2 + 1));
}
/* The same along the three walls of a frame with depth. */
static void checkDenseDivisionsDepth(const Picture *p) {
    DevBox f = frameBox(p);
    checkBounded(p, 297, (f.b - f.t) / 16, 3 * ((f.b - f.t) / 4 + 2));
}
/* The 3-D value labels (where its gridlines stand): a label's height apart along the cube's edge, fewer than a
 * quarter of the picture's diagonal in pixels. */
static void checkDenseDivisions3D(const Picture *p) {
    int diagonal = (int)sqrt((double)W * W + (double)H * H);
    checkBounded(p, 532, 8, diagonal / 4 + 2);
}
static void checkDenseQuadrants(const Picture *p) {
    DevBox f = frameBox(p);
    checkBounded(p, 363, (f.r - f.l) / 8, (f.r - f.l) / 2 + (f.b - f.t) / 2);
    checkBubbles(p);
}
static void checkDenseRings(const Picture *p) {
    DevBox f = frameBox(p);
    int across = f.r - f.l < f.b - f.t ? f.r - f.l : f.b - f.t;
    checkBounded(p, 346, across / 16, across / 4 + 1);
}
/* Each group label drawn and readable, on as many lines as its words fill (the labels are not shrunk to make
 * room for lines no label fills). */
static void checkWrappedLabels(const Picture *p) {
    int n = axisLabels(p, 3, g_a);
    CHECK(g_drawSeconds < 1.0 * kSlower, "the drawing took %.2f s of processor time", g_drawSeconds);
    CHECK(n == 4, "%d group labels", n);
    for (int i = 0; i < n; ++i) {
        DevBox b = g_a[i].d;
        CHECK(b.b - b.t >= 10 && b.b - b.t < 60, "group label %d is %d pixels high", i, b.b - b.t);
        CHECK(count(p, b, 0x000000) > 10, "group label %d shows no text", i);
    }
}

/* ---- the gallery ---- */
typedef struct Kind {
    const char *name;
    int16_t family, variant;
    void (*data)(Graph *g);                /* data, titles and looks, before placement */
    void (*placed)(Graph *g);              /* what the host changes once the chart is placed, or null */
    void (*check)(const Picture *p);       /* checks of the drawn picture, or null */
    int16_t placement;                     /* default placement flags (0: none) */
    /* A kind the engine leaves to the host: the graph layer answers 2 after the frame, and the host draws
     * the chart into the frame with the data bound. */
    int16_t (*hostDrawer)(DrawEnvironment *e, Graph *g, Access *a, int16_t x1, int16_t y1, int16_t x2, int16_t y2);
    int16_t annotations;                   /* the host draws the Graph's annotations over it */
    void (*overlay)(const Picture *p);     /* what the host draws itself afterwards, or null */
} Kind;

/* Fit the frame; title, subtitle, footnote, the three axis titles; legend, scale and group labels and data
 * labels, each from one font size. */
#define PLACE_ALL ((int16_t)0x3F7F)

static const Kind kKinds[] = {
    {"bars", 2, 8, quarterly, NULL, checkGroupLabels, PLACE_ALL, NULL, 0, NULL},
    {"bars-stacked", 2, 4, quarterly, NULL, NULL, PLACE_ALL, NULL, 0, NULL},
    {"bars-horizontal", 2, 8, horizontal, NULL, NULL, PLACE_ALL, NULL, 0, NULL},
    {"bars-dual", 2, 9, dual, NULL, checkDualLabels, PLACE_ALL, NULL, 0, NULL},
    {"bars-depth", 2, 8, quarterlyDepth, NULL, NULL, PLACE_ALL, NULL, 0, NULL},
    {"bars-420-groups", 2, 8, manyGroups, NULL, checkManyBars, PLACE_ALL, NULL, 0, NULL},
    {"lines", 3, 0, monthly, NULL, checkGroupLabels, PLACE_ALL, NULL, 0, NULL},
    {"lines-dual", 3, 1, dual, NULL, checkDualLabels, PLACE_ALL, NULL, 0, NULL},
    {"lines-depth", 3, 0, monthlyDepth, NULL, checkRibbons, PLACE_ALL, NULL, 0, NULL},
    {"lines-trend", 3, 0, trend, NULL, checkTrend, PLACE_ALL, NULL, 0, NULL},
    {"area", 1, 0, monthly, NULL, NULL, PLACE_ALL, NULL, 0, NULL},
    {"area-stacked", 1, 4, monthly, NULL, NULL, PLACE_ALL, NULL, 0, NULL},
    {"area-depth", 1, 4, monthlyDepth, NULL, NULL, PLACE_ALL, NULL, 0, NULL},
    {"pie", 4, 0, pies, NULL, NULL, PLACE_ALL, NULL, 0, NULL},
    {"multipie", 4, 2, pies, NULL, NULL, PLACE_ALL, NULL, 0, NULL},
    {"scatter", 5, 3, scatter, NULL, NULL, PLACE_ALL, NULL, 0, NULL},
    {"scatter-dual", 5, 4, scatterDual, NULL, checkDualLabels, PLACE_ALL, NULL, 0, NULL},
    {"bubbles", 5, 17, bubbles, NULL, checkBubbles, PLACE_ALL, NULL, 0, NULL},
    {"spectral-map", 5, 1, spectral, NULL, checkSpectral, PLACE_ALL, SpecMap2D, 0, NULL},
    {"polar", 5, 2, polar, NULL, NULL, PLACE_ALL, NULL, 0, NULL},
    {"polar-dual", 5, 11, polarDual, NULL, checkPolarDual, PLACE_ALL, NULL, 0, NULL},
    {"polar-dual-trend", 5, 11, polarTrend, NULL, checkPolarTrend, PLACE_ALL, NULL, 0, NULL},
    {"radar", 5, 12, radar, NULL, NULL, PLACE_ALL, NULL, 0, NULL},
    {"radar-area", 5, 13, radar, NULL, NULL, PLACE_ALL, NULL, 0, NULL},
    {"stock-hloc", 5, 5, stock, NULL, checkHighLowOpenClose, PLACE_ALL, NULL, 0, NULL},
    {"stock-candles", 5, 21, wideCandles, NULL, checkCandles, PLACE_ALL, NULL, 0, NULL},
    {"stock-candles-narrow", 5, 21, stock, NULL, NULL, PLACE_ALL, NULL, 0, NULL},
    {"gantt", 5, 19, gantt, NULL, checkGantt, PLACE_ALL, NULL, 0, NULL},
    {"3d-bars", 0, 0, threeD, NULL, NULL, PLACE_ALL, NULL, 0, NULL},
    {"3d-surface", 0, 15, threeD, NULL, NULL, PLACE_ALL, NULL, 0, NULL},
    {"legend-highlight", 2, 8, quarterly, lightLastLegendLabel, checkLegendHighlight, PLACE_ALL, NULL, 0, NULL},
    {"text-chart", 7, 0, quarterly, bulletedList, checkTextChart, 0, NULL, 1, drawWashedHeading},
    {"dense-divisions", 2, 8, quarterlyDense, NULL, checkDenseDivisions, PLACE_ALL, NULL, 0, NULL},
    {"dense-divisions-depth", 2, 8, quarterlyDepthDense, NULL, checkDenseDivisionsDepth, PLACE_ALL, NULL, 0, NULL},
    {"dense-divisions-pictographs", 2, 8, quarterlyPictographDense, NULL, checkDensePictographs, PLACE_ALL, NULL, 0,
     NULL},
    {"dense-divisions-3d", 0, 0, threeDDense, NULL, checkDenseDivisions3D, PLACE_ALL, NULL, 0, NULL},
    {"dense-quadrants", 5, 17, bubbles, denseQuadrants, checkDenseQuadrants, PLACE_ALL, NULL, 0, NULL},
    {"dense-rings", 5, 2, polar, denseRings, checkDenseRings, PLACE_ALL, NULL, 0, NULL},
    {"wrapped-on-32767-lines", 2, 8, quarterly, wrappedOnEveryLine, checkWrappedLabels, PLACE_ALL, NULL, 0, NULL},
};

static void drawKind(const Kind *k, const char *folder) {
    Picture p;
    FontNameInfo face;
    Rect dest = {0, 0, W, H};
    char path[1024];
    int16_t st;

    g_kind = k->name;
    p.g = AllocGraphPtr();
    memset(&face, 0, sizeof face);
    strcpy(face.faceName, "Liberation Sans");
    face.pitchAndFamily = 0x22;
    if (!p.g || AddFontToFontMaster(GetGraphFontMaster(p.g), &face) != 0) {
        CHECK(0, "no graph");
        return;
    }
    PostInitLook(p.g);
    /* A light page: white background, frame and legend box under the default black text. */
    {
        int16_t white[3] = {-1, -1, -1};
        static const int16_t objects[3] = {1, 2, 6};
        for (int i = 0; i < 3; ++i) SetGraphAttr(p.g, 1, objects[i], -3, -3, 464, white);
    }
    CHECK(SetGraphPresetType(p.g, k->family, k->variant) == 1, "preset %d/%d refused", k->family, k->variant);
    k->data(p.g);
    p.dc = gdi_create_memory_dc(W, H);
    p.e = p.dc ? AllocDrawEnvPtr(p.dc, PORT_MEMORY) : NULL;
    if (!p.e) {
        CHECK(0, "no drawing surface");
        FreeGraphPtr(p.g);
        return;
    }
    DESetDestRect(p.e, &dest);
    DESetFontMaster(p.e, GetGraphFontMaster(p.g));
    DEForceDetNodes(p.e, 1);
    if (k->placement) CHECK((st = PlaceDefaultElements(p.e, p.g, k->placement, 0)) == 0, "placement answers %d", st);
    if (k->placed) k->placed(p.g);
    CHECK(DrawBegin(p.e) == 0, "begin");
    {
        struct timespec t0, t1;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
        st = DrawTheGraph(p.e, p.g, 1, 1, k->annotations);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
        g_drawSeconds = (double)(t1.tv_sec - t0.tv_sec) + (double)(t1.tv_nsec - t0.tv_nsec) * 1e-9;
    }
    if (k->annotations) {
        /* With the annotation layer asked for, the graph layer's answer is the host's cue to draw them. */
        CHECK(st == 1 || st == 2, "the graph layer answers %d", st);
        /* A kind without a drawer answers before the annotation layer is made current. */
        if (st != 1) DESetDetList(p.e, GetGraphDetListSlot(p.g, 0));
        st = DrawAnodeList(p.e, p.g);
    }
    if (k->hostDrawer) {
        Access a;
        Box f;
        CHECK(st == 2, "the graph layer leaves the chart to the host: %d", st);
        GetGraphFrameRect(p.g, &f);
        DESetDetList(p.e, GetGraphDetListSlot(p.g, 1));
        st = AccBindGraph(p.g, &a);
        if (st == 0) st = k->hostDrawer(p.e, p.g, &a, f.left, f.top, f.right, f.bottom);
        AccUnBindGraph(p.g, &a);
    }
    CHECK(st == 0, "drawing answers %d", st);
    if (k->overlay) k->overlay(&p);
    CHECK(DrawEnd(p.e) == 0, "end");
    snprintf(path, sizeof path, "%s/%s.png", folder, k->name);
    CHECK(gdi_save_png(p.dc, path), "cannot write %s", path);
    if (k->check) k->check(&p);
    FreeDrawEnvPtr(p.e);
    gdi_delete_dc(p.dc);
    FreeGraphPtr(p.g);
}

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s OUTPUT_FOLDER [KIND ...]\n", argv[0]);
        return 2;
    }
    if (InitHBWLIB() != 0) return fprintf(stderr, "the engine did not start\n"), 1;
    /* The default look picks riser colours at random; the same every run. */
    SeedLookRandom(20231);
    for (size_t i = 0; i < sizeof kKinds / sizeof kKinds[0]; ++i) {
        int wanted = argc == 2;
        for (int a = 2; a < argc; ++a) wanted |= strcmp(argv[a], kKinds[i].name) == 0;
        if (wanted) drawKind(&kKinds[i], argv[1]);
    }
    FiniHBWLIB();
    printf("%d checks passed, %d failed\n", g_checks - g_failures, g_failures);
    return g_failures ? 1 : 0;
}
