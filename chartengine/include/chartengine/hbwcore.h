/* Engine start-up, global settings, failure reporting, memory blocks, lists, growable
 * tables, RAM files, string and path helpers, and geometry: the plumbing every other family
 * of the chart engine stands on. */
#ifndef CHARTENGINE_HBWCORE_H
#define CHARTENGINE_HBWCORE_H

#include "chartengine/hbwtypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- start-up, settings, errors, debug output ---- */
HBW_EXPORT int16_t InitHBWLIB(void);
HBW_EXPORT int16_t FiniHBWLIB(void);
HBW_EXPORT int16_t GetHBWStartCount(void);
/* The start and stop steps of the library on their own: the environment switches and regional
   formats and strings (always 0), the drawing layer's start (nothing to do, 0), and the release of
   the regional strings and cached drawing objects. */
HBW_EXPORT int16_t InitUtil(void);
HBW_EXPORT int16_t InitDraw(void);
HBW_EXPORT void FiniUtil(void);
/* Entry points kept for hosts that still call them; they do nothing. */
HBW_EXPORT void AddToLL(void);
HBW_EXPORT void FreeLL(void);
HBW_EXPORT void DumpCell(void);
HBW_EXPORT void DumpCellMatrix(void);
HBW_EXPORT void DumpDevCapsInfo(void);
HBW_EXPORT void DumpRasterCaps(void);
HBW_EXPORT void DumpStdMemDiags(void);
HBW_EXPORT void DumpTextCaps(void);
HBW_EXPORT void Open_Mac_SFX_PICT(void);
HBW_EXPORT void _CheckHandleLockCount(void);
/* Further entry points kept for hosts: they answer 0 and neither read nor write what they are
   handed (the key poll finds no Enter key, the picture search finds nothing, the row, column and
   page counts are left as the caller had them). */
HBW_EXPORT int16_t CheckEnterKey(int16_t ask);
HBW_EXPORT int16_t SearchPictionary(const char *name, char *found, int16_t size);
HBW_EXPORT int16_t GetGraphRowColPageData(Graph *g, int16_t *rows, int16_t *columns, int16_t *pages);
HBW_EXPORT int16_t _SetGraphRowColPageData(Graph *g, int16_t rows, int16_t columns, int16_t pages);
HBW_EXPORT int16_t PKSGetReleaseStatus(void);
/* Chart kinds without a drawing of their own: they draw nothing and answer 0. */
HBW_EXPORT int16_t Histogram(DrawEnvironment *e, Graph *g, void *access, int16_t x1, int16_t y1, int16_t x2,
                             int16_t y2, int16_t orientation);
HBW_EXPORT int16_t PieBarDraw(DrawEnvironment *e, Graph *g, void *access, int16_t left, int16_t top, int16_t right,
                              int16_t bottom);

HBW_EXPORT int32_t GloSetHasATM(int32_t v);
HBW_EXPORT int32_t GloGetHasATM(void);
HBW_EXPORT void GloSetGraphFrameRect(const Rect *r);
HBW_EXPORT Rect *GloGetGraphFrameRect(void);
HBW_EXPORT void GloSetGraphBackgroundRect(const Rect *r);
HBW_EXPORT Rect *GloGetGraphBackgroundRect(void);
HBW_EXPORT int16_t GloSetRedrawFlag(int16_t v);
HBW_EXPORT int16_t GloGetRedrawFlag(void);
HBW_EXPORT int32_t GloSetSelectiveRedraw(int32_t v);
HBW_EXPORT int32_t GloGetSelectiveRedraw(void);
HBW_EXPORT int32_t GloSetEscCheckFlag(int32_t v);
HBW_EXPORT int32_t GloGetEscCheckFlag(void);
HBW_EXPORT int32_t GloSetEnableDetective(int32_t v);
HBW_EXPORT int32_t GloGetEnableDetective(void);
HBW_EXPORT int32_t GloSetRecordAnode(int32_t v);
HBW_EXPORT int32_t GloGetRecordAnode(void);
HBW_EXPORT int32_t GloSetMinAutofitSize(int16_t v);
HBW_EXPORT int32_t GloGetMinAutofitSize(void);
HBW_EXPORT int32_t GloSetMaxAutofitSize(int16_t v);
HBW_EXPORT int32_t GloGetMaxAutofitSize(void);
HBW_EXPORT int32_t GloGetDetNodeCount(void);
HBW_EXPORT int32_t GloGetDetNodeStorage(void);
HBW_EXPORT int32_t GloResetDetNodeStats(void);
HBW_EXPORT int16_t GloSetDefaultFontName(const char *name);
HBW_EXPORT const char *GloGetDefaultFontName(void);

HBW_EXPORT int16_t SetErrorCallBack(HBWErrorProc proc);
HBW_EXPORT int16_t xReportError(void *record, int16_t errClass, int16_t errId, int32_t extra,
                                const char *file, int32_t line);
HBW_EXPORT const char *GetHBWErrText(int16_t code);

/* The Escape key and the alert boxes belong to the host's window system: the host answers them
 * through these procedures. Without one, no key is ever pressed and every box takes its default. */
typedef int32_t (*HBWEscKeyProc)(void);
typedef int32_t (*HBWMessageBoxProc)(const char *text, const char *caption, uint32_t flags);
HBW_EXPORT HBWEscKeyProc SetEscKeyProc(HBWEscKeyProc proc);
HBW_EXPORT HBWMessageBoxProc SetMessageBoxProc(HBWMessageBoxProc proc);
HBW_EXPORT int16_t CheckEscKey(int16_t ask);

/* Named apart from the C library's dprintf(int, ...), which every Linux process already has. */
HBW_EXPORT int32_t hbw_dprintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
HBW_EXPORT int16_t SwitchLogFile(void);
HBW_EXPORT int16_t GetConsoleLogFlag(void);
HBW_EXPORT int16_t SetConsoleLogFlag(int16_t v);
HBW_EXPORT int16_t GetLogFileFlag(void);
HBW_EXPORT int16_t SetLogFileFlag(int16_t v);
HBW_EXPORT const char *_GetFileLineString(const char *file, int32_t line);
HBW_EXPORT const char *ptoa(uint32_t v);
HBW_EXPORT const char *ftoa(double v);
HBW_EXPORT char *InitBugBuf(void);
HBW_EXPORT char *ProcessBugBuf(void);
HBW_EXPORT int32_t CheckSum(const void *p, int32_t len);
HBW_EXPORT void _Beep(void);
HBW_EXPORT int32_t GeneralAlert(const char *caption, const char *l1, const char *l2, const char *l3);
HBW_EXPORT void _FailErrno(int32_t err, const char *text, const char *file, int32_t line);
HBW_EXPORT void _FailMemError(const char *file, int32_t line);
HBW_EXPORT void _FailResError(const char *file, int32_t line);
HBW_EXPORT void _FailNIL(const void *p, const char *text, const char *file, int32_t line);
HBW_EXPORT void _FailOSErr(int32_t flag, const char *text, const char *file, int32_t line);
/* A false condition is logged and reported to the error procedure (class 10, id 1, the file and line);
 * the condition is returned and the process goes on. */
HBW_EXPORT int32_t _assert(int32_t cond, const char *text, const char *file, int32_t line);
HBW_EXPORT int32_t _ErrorMessage(const char *file, int32_t line, int16_t num, const char *extra);
HBW_EXPORT int16_t Points2Poly(void);
HBW_EXPORT int16_t SaveUndoInfo(void);
HBW_EXPORT int16_t env_CompactMem(void);

/* ---- memory blocks ---- */
HBW_EXPORT MEMHDL _AllocHandle(MEMSIZE n, const char *file, int32_t line);
HBW_EXPORT MEMHDL _AllocHandleClear(MEMSIZE n, const char *file, int32_t line);
HBW_EXPORT MEMHDL ReAllocHandle(MEMHDL *h, MEMSIZE n);
HBW_EXPORT MEMHDL ReAllocHandleClear(MEMHDL *h, MEMSIZE n);
HBW_EXPORT void *LockHandle(MEMHDL h);
HBW_EXPORT void UnlockHandle(MEMHDL h);
HBW_EXPORT void _FreeHandle(MEMHDL h, const char *file, int32_t line);
HBW_EXPORT MEMSIZE SizeOfHandle(MEMHDL h);
HBW_EXPORT void *_AllocPtr(MEMSIZE n, const char *file, int32_t line);
HBW_EXPORT void *_AllocPtrClear(MEMSIZE n, const char *file, int32_t line);
HBW_EXPORT void _FreePtr(void *p, const char *file, int32_t line);
HBW_EXPORT MEMSIZE SizeOfPtr(void *p);
HBW_EXPORT int16_t Ptr2XHandle(const void *src, MEMHDL *h, MEMSIZE n);
HBW_EXPORT int16_t Ptr2Handle(const void *src, MEMHDL *h, MEMSIZE n);
HBW_EXPORT int16_t CloneHandle(MEMHDL *h);
HBW_EXPORT int16_t ClonePtr(void **p);
HBW_EXPORT int16_t SetvarHdlSize(MEMHDL *h, void **elems, int16_t elemSize, int16_t count);
/* Live block counters kept for diagnosis. */
HBW_EXPORT void GetLiveBlockCounts(int32_t *handles, int32_t *pointers);

/* ---- linked lists ---- */
typedef struct LL_List LL_List;
typedef int16_t (*LL_AcceptProc)(LL_List *list, void *item);
typedef void (*LL_ReleaseProc)(LL_List *list, void *item);
struct LL_List {
    LL_AcceptProc accept;
    LL_ReleaseProc release;
    uint16_t listSize;
    uint16_t uItemCount;
    void *head;
};
HBW_EXPORT LL_List *LL_AllocList(LL_AcceptProc accept, LL_ReleaseProc release, uint16_t listSize);
HBW_EXPORT void *LL_AllocItem(LL_List *list, uint16_t itemSize);
HBW_EXPORT void *LL_FreeItem(LL_List *list, void *item);
HBW_EXPORT void LL_FreeList(LL_List *list);
HBW_EXPORT int32_t FixedSin(int16_t degrees);

/* ---- growable tables ---- */
typedef struct VTAB {
    uint32_t entrySize, growth, capacity, count;
} VTAB;
HBW_EXPORT VTAB *xVTAB_AllocTable(uint32_t entrySize, uint32_t initial, uint32_t growth,
                                  const char *file, int32_t line);
HBW_EXPORT int16_t VTAB_ReAllocTable(VTAB **t, uint32_t newCount);
HBW_EXPORT void *VTAB_AppendEntries(VTAB **t, uint32_t n);
HBW_EXPORT void *VTAB_GetEntryPtr(VTAB *t, uint32_t index);
HBW_EXPORT uint32_t VTAB_GetEntryCount(VTAB *t);
HBW_EXPORT uint32_t VTAB_GetEntrySize(VTAB *t);
HBW_EXPORT int16_t VTAB_DeleteEntry(VTAB **t, uint32_t first, uint32_t n);
HBW_EXPORT void VTAB_FreeTable(VTAB **t);

/* ---- RAM files: in-memory files found by their "**RAM**<number>" name ---- */
HBW_EXPORT RamFile *AllocRamFile(uint32_t initialSize);
HBW_EXPORT void FreeRamFile(RamFile *rf);
HBW_EXPORT const char *GetRamFileName(RamFile *rf);
HBW_EXPORT RamFile *XlateRamFileName(const char *name);
HBW_EXPORT uint8_t *GetRamFileBuffer(RamFile *rf);
HBW_EXPORT uint32_t GetRamFileSize(RamFile *rf);
HBW_EXPORT uint32_t GetRamFileBufSize(RamFile *rf);
HBW_EXPORT int16_t SetRamFileSize(RamFile *rf, uint32_t n);
HBW_EXPORT void RFrewind(RamFile *rf);
HBW_EXPORT int32_t RFseek(RamFile *rf, int32_t offset, int16_t origin);
HBW_EXPORT int32_t RFtell(RamFile *rf);
HBW_EXPORT int16_t RFgetc(RamFile *rf);
HBW_EXPORT int16_t RFwrite(RamFile *rf, const void *src, uint32_t n);
HBW_EXPORT int32_t RFread(RamFile *rf, void *dst, uint32_t n);

/* ---- IO streams: the one byte channel of every graph file, export and picture, over a disk
 * file or, for a "**RAM**<number>" name, a RAM file ---- */
typedef struct IOStream {
    int32_t handle;         /* disk file descriptor; -1 after a failed open; 0 for a RAM stream;
                               HBW_IO_REPLACING for a named file being created (no descriptor) */
    int16_t isRam;          /* 1 over a RAM file */
    void *cursor;           /* RAM stream: its RamFile; disk stream: next byte in lineBuffer */
    uint8_t *lineBuffer;    /* disk text reading: 4,096 bytes, a NUL and a spare byte, or null */
    uint8_t reserved[8];    /* a file being created: the engine's number for its replacement */
} IOStream;
/* The handle of a stream that creates a named file. It names no descriptor (no process can have
 * one so high), so a call of the system on it fails rather than writing elsewhere. */
#define HBW_IO_REPLACING 0x7FFFFFFF
/* 0 when opened (the caller closes with IOclose), 1 when the path cannot be opened. A disk path
 * is opened read-only, or created when create is non-zero. A created file is never truncated in
 * place: what is written goes into a replacement beside it (an existing file keeps its mode and
 * owner), which IOclose puts in place whole; a save that fails leaves the file saved before as it
 * was. Such a stream writes and seeks (a gap left past its end is zeros, as on disk), but does not
 * read back. A path in a folder that is not there is not created, nor one that leads to no regular
 * file (a device, a pipe, a folder), nor one through a link another account planted in a folder
 * others may write. A RAM name opens that RAM file at its start whatever create says. */
HBW_EXPORT int16_t IOopen(IOStream *stream, const char *path, int16_t ignored, int16_t create);
HBW_EXPORT int16_t IOconnect(IOStream *stream, int32_t handle);
/* 0, or 21 (HBW_NOTWRITTEN) when a created file could not be put in place: a write failed before,
 * or the final flush or rename did. The file saved before is then as it was. */
HBW_EXPORT int16_t IOclose(IOStream *stream);
/* Closes a stream keeping nothing of a file it was creating: for a save that failed on its own
 * account, after which the file saved before stays as it was and a new name is never made. Other
 * streams close as with IOclose. */
HBW_EXPORT int16_t IOdiscard(IOStream *stream);
HBW_EXPORT int16_t IOgetc(IOStream *stream);
HBW_EXPORT char *IOgets(IOStream *stream, char *buffer, int16_t size);
HBW_EXPORT int32_t IOread(IOStream *stream, void *buffer, int32_t count);
HBW_EXPORT int32_t IOwrite(IOStream *stream, const void *buffer, int32_t count);
HBW_EXPORT int32_t IOseek(IOStream *stream, int32_t offset, int16_t origin);
HBW_EXPORT int32_t IOtell(IOStream *stream);
/* 0, or 27 (HBW_NODELETE) when nothing was removed: no file at the name, anything but a regular file
 * there, or a name whose way passes a link another account may have put there (the file services' rule
 * for links). A link the rule follows is followed, and the file it leads to removed. */
HBW_EXPORT int16_t IOdelete(const char *path);

/* ---- strings ---- */
HBW_EXPORT int32_t strcmpi(const char *a, const char *b);
HBW_EXPORT int32_t strncmpi(const char *a, const char *b, int32_t n);
HBW_EXPORT unsigned char *pstrcpy(unsigned char *dst, const unsigned char *src);
HBW_EXPORT unsigned char *pstrcat(unsigned char *dst, const unsigned char *src);
HBW_EXPORT int32_t pstrcmp(const unsigned char *a, const unsigned char *b);
HBW_EXPORT int32_t pstrcmpi(const unsigned char *a, const unsigned char *b);
HBW_EXPORT unsigned char *c2pcpy(unsigned char *dst, const char *src);
HBW_EXPORT char *p2ccpy(char *dst, const unsigned char *src);
HBW_EXPORT char *AllocCloneStr(const char *s);
HBW_EXPORT void FreeCloneStr(char *s);

/* ---- paths and environment: every destination is given with its size ---- */
HBW_EXPORT char *Basename(const char *path, char *dst, size_t dstSize);
HBW_EXPORT char *Mac_Basename(const char *path, char *dst, size_t dstSize);
HBW_EXPORT char *DoGetEnv(const char *name, char *dst, size_t dstSize);
HBW_EXPORT int16_t DoSearchEnv(const char *file, const char *envName, char *dst, size_t dstSize);
HBW_EXPORT char *PeelDir(const char **pos, char *dst, size_t dstSize);
HBW_EXPORT int16_t PathLen(const char *pos);
HBW_EXPORT int16_t ResolveShortcut(void *window, const char *link, char *dst, int32_t dstSize);
HBW_EXPORT int16_t CreateLink(const char *target, const char *link, const char *description);
HBW_EXPORT int16_t BrowseForFolder(void *owner, char *dst, const char *title);
HBW_EXPORT const char *LoadResourceText(void *module, int32_t id, const char *file, int32_t line);

/* ---- geometry ---- */
HBW_EXPORT void XchgINT(int32_t *a, int32_t *b);
HBW_EXPORT void AddPoints(Point *out, const Point *a, const Point *b);
HBW_EXPORT void SubPoints(Point *out, const Point *a, const Point *b);
HBW_EXPORT void AbsPoint(Point *p);
HBW_EXPORT void ScalePoint(Point *p, const Point *num, const Point *den);
HBW_EXPORT void xSetPt(Point *p, int16_t x, int16_t y);
HBW_EXPORT void xDefineRect(Rect *r, int16_t l, int16_t t, int16_t rr, int16_t b);
HBW_EXPORT int16_t xCompareRects(const Rect *a, const Rect *b);
HBW_EXPORT void xOffsetRect(Rect *r, int32_t dx, int32_t dy);
HBW_EXPORT void xInsetRect(Rect *r, int32_t dx, int32_t dy);
HBW_EXPORT int32_t xWidthOfRect(const Rect *r);
HBW_EXPORT int32_t xHeightOfRect(const Rect *r);
HBW_EXPORT void xIntersectRect(Rect *r, const Rect *clip);
HBW_EXPORT void xSumOfRects(Rect *out, const Rect *a, const Rect *b);
HBW_EXPORT void xBoxToRect(const Box *b, Rect *r);
HBW_EXPORT void xRectToBox(const Rect *r, Box *b);
HBW_EXPORT void xPoint2DToPoint(const Point2D *a, Point *b);
HBW_EXPORT void xPointToPoint2D(const Point *a, Point2D *b);
HBW_EXPORT int16_t xWidthOfBox(const Box *b);
HBW_EXPORT int16_t xHeightOfBox(const Box *b);
HBW_EXPORT void xInsetBox(Box *b, int16_t dx, int16_t dy);
HBW_EXPORT int32_t xNormalizeDegrees(int32_t a);
HBW_EXPORT double xNormalizeRadians(double a);
HBW_EXPORT double xPt2Degrees(const Point *p, const Rect *r);
HBW_EXPORT double xPt2Radians(const Point *p, const Rect *r);

HBW_EXPORT void vdPoint(DrawEnvironment *e, Point *p);
HBW_EXPORT void dvPoint(DrawEnvironment *e, Point *p);
HBW_EXPORT void vdPoint2D(DrawEnvironment *e, Point2D *p);
HBW_EXPORT void dvPoint2D(DrawEnvironment *e, Point2D *p);
HBW_EXPORT void dvPoint16(DrawEnvironment *e, Point2D *p);
HBW_EXPORT void vdRect(DrawEnvironment *e, Rect *r);
HBW_EXPORT void dvRect(DrawEnvironment *e, Rect *r);
HBW_EXPORT void vdPoly(DrawEnvironment *e, PolyHandle h);
HBW_EXPORT void dvPoly(DrawEnvironment *e, PolyHandle h);
HBW_EXPORT void vdWedge(DrawEnvironment *e, WedgeRecord *w);
HBW_EXPORT void dvWedge(DrawEnvironment *e, WedgeRecord *w);
HBW_EXPORT void vdCrust(DrawEnvironment *e, CrustInfo *c);
HBW_EXPORT void dvCrust(DrawEnvironment *e, CrustInfo *c);
HBW_EXPORT void vdSlice(DrawEnvironment *e, SliceInfo *s);
HBW_EXPORT void dvSlice(DrawEnvironment *e, SliceInfo *s);
HBW_EXPORT void vdLogSlice(DrawEnvironment *e, SliceInfo *s);
HBW_EXPORT void vdLogCrust(DrawEnvironment *e, CrustInfo *c);
HBW_EXPORT int16_t vdScaleWidth(DrawEnvironment *e, int16_t w);
HBW_EXPORT int16_t vdScaleHeight(DrawEnvironment *e, int16_t h);
HBW_EXPORT int16_t dvScaleWidth(DrawEnvironment *e, int16_t w);
HBW_EXPORT int16_t dvScaleHeight(DrawEnvironment *e, int16_t h);
HBW_EXPORT void vdScalePoint(DrawEnvironment *e, Point *p);
HBW_EXPORT void dvScalePoint(DrawEnvironment *e, Point *p);
HBW_EXPORT void vdScalePoint2D(DrawEnvironment *e, Point2D *p);
HBW_EXPORT void dvScalePoint2D(DrawEnvironment *e, Point2D *p);
HBW_EXPORT int16_t pvScaleWidth(DrawEnvironment *e, int16_t w);
HBW_EXPORT int16_t pvScaleHeight(DrawEnvironment *e, int16_t h);
HBW_EXPORT int16_t vpScaleWidth(DrawEnvironment *e, int16_t w);
HBW_EXPORT int16_t vpScaleHeight(DrawEnvironment *e, int16_t h);
HBW_EXPORT void dSetRect(DrawEnvironment *e, Rect *r, int16_t l, int16_t t, int16_t rr, int16_t b);
HBW_EXPORT void vSetRect(DrawEnvironment *e, Rect *r, int16_t l, int16_t t, int16_t rr, int16_t b);
HBW_EXPORT void dCheckRect(DrawEnvironment *e, Rect *r);
HBW_EXPORT void vCheckRect(DrawEnvironment *e, Rect *r);

HBW_EXPORT double GetDeviceAspect(DrawEnvironment *e);
HBW_EXPORT void ConstrainBox(Box *b, const Margins *m);
HBW_EXPORT void UnConstrainBox(Box *b, const Margins *m);
HBW_EXPORT void ConstrainBoxUniform(Box *b, const Margins *m, int16_t size);
HBW_EXPORT void ConstrainBoxSquare(Box *b, const Margins *m);
HBW_EXPORT void ConstrainBoxAspect(Box *b, const Margins *m, double aspect);
HBW_EXPORT void ConstrainSizes(int16_t *width, int16_t *height, const Margins *m, int16_t orientation);
HBW_EXPORT void UnConstrainSizes(int16_t *width, int16_t *height, const Margins *m, int16_t orientation);

HBW_EXPORT int16_t xPtInRect(const Point *p, const Rect *r);
HBW_EXPORT int16_t xPtInEllipse(const Point *p, const Rect *r);
HBW_EXPORT int16_t xPtInWedge(const Point *p, const WedgeTest *w);
HBW_EXPORT int16_t xPtInSlice(const Point *p, const SliceInfo *s);
HBW_EXPORT int16_t xPtInPoly(const Point *p, PolyHandle h);
/* The same hit tests on plain shapes: an ellipse inscribed in a box, a wedge of it between two angles in
   radians, a pie slice between two angles in whole degrees (no hole), a polygon's handle. */
HBW_EXPORT int16_t PtInEllipseBox(const Point *p, const Rect *r);
HBW_EXPORT int16_t PtInWedgeBox(const Point *p, const WedgeTest *w);
HBW_EXPORT int16_t PtInSliceBox(const Point *p, const Rect *r, int16_t startAngle, int16_t endAngle);
HBW_EXPORT int16_t PtInPolyHandle(const Point *p, PolyHandle h);
HBW_EXPORT int16_t SegmentsIntersect(const Point *a1, const Point *a2, const Point *b1, const Point *b2);

#ifdef __cplusplus
}
#endif

#endif
