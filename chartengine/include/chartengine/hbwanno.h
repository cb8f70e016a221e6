/* Annotations: the free shapes a host places over a chart (lines, block arrows, rectangles,
 * ellipses, point lists, wedges, arcs and text in several box styles), kept per Graph in a doubly
 * linked list in z-order, their drawing, their attribute engine and z-order commands, and the
 * text-chart tables of boxes and texts. */
#ifndef CHARTENGINE_HBWANNO_H
#define CHARTENGINE_HBWANNO_H

#include "chartengine/hbwdraw.h"
#include "chartengine/hbwgraph.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Node kinds. 4, 8 and 20 to 22 are never made and draw nothing; 13, 14, 19 and 24 upwards are
 * unknown and raise the engine's alert when drawn. */
enum {
    ANODE_BLOCKARROW = 0,
    ANODE_BALLOON = 1,
    ANODE_ELLIPSE = 2,
    ANODE_POLYLINE = 3,
    ANODE_LINE = 5,
    ANODE_POLYGON = 6,
    ANODE_RECT = 7,
    ANODE_TEXT = 9,
    ANODE_TEXTBOX = 10,
    ANODE_TEXTCHART = 11,
    ANODE_WEDGE = 12,
    ANODE_DBLBOX = 15,
    ANODE_3DBOX = 16,
    ANODE_ARC = 17,
    ANODE_FREEHAND = 18,
    ANODE_ROUNDRECT = 23
};

/* Object ids of annotations: the ids of the drawn shapes (and of the creation requests), and the
 * parts of the composite shapes. Detective nodes of annotations carry 1024 to 1046. */
enum {
    OAN_ARC = 1024,
    OAN_BLOCKARROW = 1025,
    OAN_BALLOONTEXT = 1027,
    OAN_DBLBOX = 1028,
    OAN_DBLBOXOUTER = 1029,
    OAN_ELLIPSE = 1030,
    OAN_POLYLINE = 1031,
    OAN_LINE = 1033,
    OAN_POLYGON = 1034,
    OAN_FREEHAND = 1035,
    OAN_RECT = 1036,
    OAN_ROUNDRECT = 1037,
    OAN_TEXT = 1038,
    OAN_BULLET = 1039,
    OAN_TCITEM = 1040,
    OAN_TEXTREQUEST = 1041,
    OAN_TEXTBOX = 1042,
    OAN_TEXTCHART = 1043,
    OAN_3DBOX = 1044,
    OAN_3DBOXSIDE = 1045,
    OAN_WEDGE = 1046,
    OAN_RANGE_BEGIN = 1024,
    OAN_DETECTIVE_END = 1046,
    OAN_RANGE_END = 1279,
    OAN_TCTEXTBOX = 779,     /* a text-chart text box linked to an annotation */
    OAN_NONODE = 9999
};

/* The 52-byte shape record of wedges and arcs: the ellipse's box, the points that fix the
 * directions of the two radii, and 20 bytes carried along unread. */
typedef struct {
    Rect bounds;
    Point start, end;
    uint8_t carried[20];
} AnodeShape;

typedef struct Anode Anode;

/* The node: one zero-filled block per annotation. The union part is chosen by the kind. */
struct Anode {
    int16_t type;
    Anode *back;            /* neighbour towards the back, null for the back-most node */
    Anode *front;           /* neighbour towards the front, null for the front-most node */
    int16_t spare;          /* kept by the graph files, read by nothing else */
    Rect bounds;            /* virtual, y up */
    AreaInst *pArea;
    LineInst *pLine;
    FontInst *pFont;
    int16_t radius;         /* corner radius of rectangles */
    int16_t number;         /* 1 .. 32766, unique within the Graph */
    int32_t rect2[4];       /* kept by the graph files, read by nothing else */
    union {
        struct {            /* kind 5 */
            int32_t x1, y1, x2, y2;
            int16_t widening, headStart, headEnd, headSize;
        } line;
        struct {            /* kind 0: the first four fields are the line's */
            int32_t x1, y1, x2, y2;
            double headLength;
            int16_t headHalfWidth, junction, shaftHalfWidth, tailNotch, tailHalfWidth;
        } arrow;
        struct {            /* kinds 3, 6 and 18 */
            int16_t closed;
            PolyHandle poly;
        } points;
        AnodeShape shape;   /* kinds 12 and 17 */
        struct {            /* kinds 1, 9, 10, 11, 15 and 16 */
            MEMHDL hText;   /* NUL-terminated string */
            int16_t marginLeft, marginTop, marginRight, marginBottom;
            int16_t bodyWidth, bodyHeight;  /* balloon body, percent of the bounds */
            int16_t tailWidth;              /* balloon tail; also the link to a text-chart text box */
            int16_t spare;
            int16_t bullet;                 /* text chart: bullet size, percent */
            int16_t gap;                    /* text chart: between bullet and text */
            int16_t marker;                 /* text chart: bullet marker kind */
            int16_t frameGap;               /* double box: frame gap; 3-D box: depth */
            AreaInst *area2;                /* text-chart frame, outer frame, 3-D side */
            LineInst *line2;
        } text;
    } info;
};

/* ---- nodes and the list ---- */
HBW_EXPORT Anode *InsertAnode(Graph *g, Anode *n);
HBW_EXPORT Anode *InsertAnodeAtBack(Graph *g, Anode *n);
HBW_EXPORT Anode *UnlinkAnode(Graph *g, Anode *n);
HBW_EXPORT Anode *NewTextAnode(Graph *g, const Rect *r, MEMHDL text);
HBW_EXPORT Anode *NewLineAnode(Graph *g, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
HBW_EXPORT Anode *NewArrowAnode(Graph *g, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
HBW_EXPORT Anode *NewRectAnode(Graph *g, const Rect *r, int16_t radius);
HBW_EXPORT Anode *NewEllipseAnode(Graph *g, const Rect *r);
HBW_EXPORT Anode *NewSliceAnode(Graph *g, const AnodeShape *shape);
HBW_EXPORT Anode *NewArcAnode(Graph *g, const AnodeShape *shape);
/* The point-list creators take the polygon over (the node frees it), also when they fail. */
HBW_EXPORT Anode *NewPolygonAnode(Graph *g, PolyHandle poly);
HBW_EXPORT Anode *NewPolylineAnode(Graph *g, PolyHandle poly);
HBW_EXPORT Anode *NewFreehandAnode(Graph *g, PolyHandle poly);
HBW_EXPORT void FreeAnode(Graph *g, Anode *n);
HBW_EXPORT void FreeAllAnodes(Graph *g);
HBW_EXPORT int16_t DrawAnode(DrawEnvironment *e, Graph *g, Anode *n);
/* DrawAnodeList(e, g) is declared with the Graph's editing services. */
HBW_EXPORT Anode *NextAnnotation(Graph *g, Anode *n);
HBW_EXPORT int16_t AnodeToMessageNum(Anode *n);
HBW_EXPORT Anode *MessageNumToAnode(Graph *g, int16_t position);
HBW_EXPORT Anode *DetNode2Anode(DetNode *n);
HBW_EXPORT int16_t FindAnodeDetRef(Graph *g, Anode *n, DetNodeRef *ref);
HBW_EXPORT int16_t GetAnnotationText(Graph *g, int16_t number, char *buffer, int16_t *size);
HBW_EXPORT int16_t SetAnnotationText(Graph *g, DrawEnvironment *e, int16_t number, const char *text);
HBW_EXPORT int16_t GetAnodeType(Anode *n);
HBW_EXPORT int16_t NextFreeAnodeNumber(Graph *g);
/* The node of a number (searched from the back end), null when none: the lookup the text calls use. */
HBW_EXPORT Anode *AnodeOfNumber(Graph *g, int16_t number);
/* 1 when the node is a live annotation node of the Graph. */
HBW_EXPORT int16_t IsAnodeOfGraph(Graph *g, const Anode *n);
/* The nine outline vertices of a block arrow (tip, head, shaft, tail, notch, back to the tip). */
HBW_EXPORT void GetArrowVertices(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double headLength,
                                 int16_t headHalfWidth, int16_t junction, int16_t shaftHalfWidth, int16_t tailNotch,
                                 int16_t tailHalfWidth, Point2D out[9]);
/* Recomputes a node's bounds from its own fields (line, arrow and point-list kinds). */
HBW_EXPORT void AnodeRecalcBounds(Anode *n);
/* The node's link to a text-chart text box (the balloon tail-width word of the text kinds; 0 for
 * the other kinds, which have none). */
HBW_EXPORT int16_t GetAnodeTextboxLink(const Anode *n);
HBW_EXPORT int16_t SetAnodeTextboxLink(Anode *n, int16_t id);
HBW_EXPORT Anode *GetAnodeFromTextboxID(Graph *g, int16_t id);

/* ---- shapes ---- */
HBW_EXPORT int16_t DrawAnArrow(DrawEnvironment *e, AreaInst *a, LineInst *l, int16_t x1, int16_t y1, int16_t x2,
                               int16_t y2, double headLength, int16_t headHalfWidth, int16_t junction,
                               int16_t shaftHalfWidth, int16_t tailNotch, int16_t tailHalfWidth, HBW_IDS);
HBW_EXPORT int16_t DrawArrowHead(DrawEnvironment *e, LineInst *l, int16_t xFrom, int16_t yFrom, int16_t xTo,
                                 int16_t yTo, int16_t size, HBW_IDS);
HBW_EXPORT int16_t DrawTxt(DrawEnvironment *e, AreaInst *a, LineInst *l, FontInst *f, int16_t left, int16_t top,
                           int16_t right, int16_t bottom, int16_t font1, int16_t font2, const char *text, HBW_IDS);
HBW_EXPORT int16_t DrawTBox(DrawEnvironment *e, AreaInst *a, LineInst *l, FontInst *f, int16_t left, int16_t top,
                            int16_t right, int16_t bottom, int16_t font1, int16_t font2, const char *text,
                            int16_t mL, int16_t mT, int16_t mR, int16_t mB, HBW_IDS);
HBW_EXPORT int16_t DrawBalloon(DrawEnvironment *e, AreaInst *a, LineInst *l, FontInst *f, int16_t left, int16_t top,
                               int16_t right, int16_t bottom, int16_t font1, int16_t font2, const char *text,
                               int16_t mL, int16_t mT, int16_t mR, int16_t mB, int16_t widthPercent,
                               int16_t heightPercent, int16_t tail, HBW_IDS);
HBW_EXPORT int16_t DrawTChart(DrawEnvironment *e, Graph *g, AreaInst *a, LineInst *l, FontInst *f, AreaInst *a2,
                              LineInst *l2, int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t font1,
                              int16_t font2, const char *text, int16_t margin, int16_t spare, int16_t bullet,
                              int16_t gap, int16_t marker, HBW_IDS);
HBW_EXPORT int16_t DrawDblTBox(DrawEnvironment *e, AreaInst *a, LineInst *l, FontInst *f, AreaInst *a2, LineInst *l2,
                               int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t font1, int16_t font2,
                               const char *text, int16_t mL, int16_t mT, int16_t mR, int16_t mB, int16_t frameGap,
                               HBW_IDS);
HBW_EXPORT int16_t Draw3DTBox(DrawEnvironment *e, AreaInst *a, LineInst *l, FontInst *f, AreaInst *a2, LineInst *l2,
                              int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t font1, int16_t font2,
                              const char *text, int16_t mL, int16_t mT, int16_t mR, int16_t mB, int16_t depth,
                              HBW_IDS);

/* ---- attribute engine, functions and z-order ----
 * Annotation items of a selection list (kind 1) carry their node in the item's `geode` field. */
#pragma pack(push, 1)
/* Creation request of function 8, packed without padding as hosts hand it. */
typedef struct {
    Anode *result;
    const Rect *rect;
    int16_t object;         /* in: the kind of shape; out: the new node's number */
    int32_t x1, y1, x2, y2;
    const AnodeShape *shape;
    void *data;             /* point-list handle or text handle */
} AnodeRequest;
#pragma pack(pop)

enum { ANA_FORWARD = 6, ANA_TOFRONT = 7, ANA_CREATE = 8, ANA_DRAWALL = 9, ANA_DRAWONE = 10, ANA_REMOVE = 13,
       ANA_REMOVEONE = 14, ANA_BACKWARD = 15, ANA_TOBACK = 16 };

/* The record of functions 9 and 10. */
typedef struct {
    DrawEnvironment *env;
    Anode *node;
} AnodeDrawRecord;

HBW_EXPORT int16_t SetAttrAna(Graph *g, SelList *list, int16_t code, void *value);
HBW_EXPORT int16_t SetItemAttrAna(Graph *g, SelectItem *item, int16_t code, void *value);
HBW_EXPORT int16_t SetAnodeAttr(Graph *g, Anode *n, int16_t code, void *value);
HBW_EXPORT int16_t GetAttrAna(Graph *g, SelList *list, int16_t code, void *value);
HBW_EXPORT int16_t GetItemAttrAna(Graph *g, SelectItem *item, int16_t code, void *value);
HBW_EXPORT int16_t GetAnodeAttr(Graph *g, Anode *n, int16_t code, void *value);
HBW_EXPORT int16_t FunctionAna(Graph *g, SelList *list, int16_t function, void *record);
HBW_EXPORT int16_t BringForward(Graph *g, SelList *list);
HBW_EXPORT int16_t Bring2Front(Graph *g, SelList *list);
HBW_EXPORT int16_t SendBackward(Graph *g, SelList *list);
HBW_EXPORT int16_t Send2Back(Graph *g, SelList *list);
HBW_EXPORT int16_t GetObjectMobilityAna(void *ignored, int16_t object);
HBW_EXPORT int16_t IsAnode(DetNode *n);
/* The map rule of resizes: a point of rectangle `from` to the same place in rectangle `to`. */
HBW_EXPORT void MapAnodePoint(const Rect *from, const Rect *to, int32_t *x, int32_t *y);

/* ---- text-chart tables ----
 * Boxes and texts of text charts live in two growable tables of the Graph. Pointers into them
 * (GetTCText, GetTCBox) hold until the next addition or deletion. */
/* A text of a text chart: its text, the box that owns it (-1 none), three more words, the item's
 * own array and that array's locked address (not kept across a save and load). */
typedef struct {
    MEMHDL hText;
    int16_t owner;
    int16_t words[3];
    void *locked;
    MEMHDL hSecond;
} TCText;

/* A box of a text chart. Kinds 0 to 11 refer to a text they do not own, 12 owns its text, 13 to 21
 * are graph boxes. The box owns the instances, the handle and the two blocks it points to. */
typedef struct {
    AreaInst *area;
    LineInst *line;
    MEMHDL handle;
    AreaInst *area2;
    LineInst *line2;
    AreaInst *area3;
    void *block1, *block2;
    Rect bounds;
    int16_t kind;
    int16_t textIndex;
    int16_t selfIndex;
    int16_t spare;
} TCBox;

/* Appends a text (a private copy of the string, and an empty array of its own) or a box (the record
 * as given: the table owns what it points to from then on; a text box stores its own index) and
 * answers the new index, -1 when memory runs out or the Graph is unknown. */
HBW_EXPORT int16_t AddTCText(Graph *g, const char *text, int16_t owner);
HBW_EXPORT int16_t AddTCBox(Graph *g, const TCBox *box);
HBW_EXPORT TCText *GetTCText(Graph *g, int16_t index);
HBW_EXPORT TCBox *GetTCBox(Graph *g, int16_t index);
HBW_EXPORT int16_t GetTCTextCount(Graph *g);
HBW_EXPORT int16_t GetTCBoxCount(Graph *g);
HBW_EXPORT int16_t IsGraphBox(const TCBox *box);
HBW_EXPORT TCText *GetTCBoxText(Graph *g, const TCBox *box);
HBW_EXPORT int16_t IsTCTextBox(const TCBox *box);
HBW_EXPORT int16_t IsTCLinkedBox(const TCBox *box);
/* The box looks of text charts: font records kept in a table of the Graph (stored with the look).
 * Adding appends the record as given and answers its index (-1 when memory runs out or the Graph is
 * unknown); an owned effect handle in its colour belongs to the table from then on and is released
 * with the Graph's look. */
HBW_EXPORT int16_t AddTCBoxLook(Graph *g, const FontInst *look);
HBW_EXPORT FontInst *GetTCBoxLook(Graph *g, int16_t index);
HBW_EXPORT int16_t GetTCBoxLookCount(Graph *g);
/* Completion of a loaded Graph's text-chart texts: the first re-locks the table and each item's
 * array, the second empties each item's array and marks the frame record valid with the Graph's
 * text-chart rectangle. */
HBW_EXPORT int16_t PostInitText3D3(Graph *g);
HBW_EXPORT int16_t PostInitText3DL(Graph *g);
/* The text-chart frame record: valid switch and rectangle (null when the Graph has none yet). */
HBW_EXPORT int16_t GetTCFrame(Graph *g, int16_t *valid, Rect *r);
/* The frame box of a text chart, drawn around the whole chart inside its text-chart rectangle: a
 * font, fill and border of its own, an inner rectangle, and the second fill and border of a framed
 * box. Kept with the look and stored with it in graph files; an owned effect in one of its colours
 * is released with the look. Null for an unknown Graph. */
typedef struct {
    FontInst font;
    AreaInst area;
    LineInst line;
    Rect inner;
    AreaInst area2;
    LineInst line2;
} TCFrameBox;
HBW_EXPORT TCFrameBox *GetTCFrameBox(Graph *g);

#ifdef __cplusplus
}
#endif

#endif
