// Entry points that hosts of earlier releases still call: debugging dumps, a list helper, a
// picture import and search, key polls, row and column counts kept by other releases, graph-file
// parts this engine does not keep, and chart kinds it has no drawing for. They change nothing;
// those with a status answer 0.
#include "chartengine/hbwcore.h"
#include "chartengine/hbwfiles.h"

extern "C" {
void AddToLL(void) {}
void FreeLL(void) {}
void DumpCell(void) {}
void DumpCellMatrix(void) {}
void DumpDevCapsInfo(void) {}
void DumpRasterCaps(void) {}
void DumpStdMemDiags(void) {}
void DumpTextCaps(void) {}
void Open_Mac_SFX_PICT(void) {}
void _CheckHandleLockCount(void) {}

int16_t CheckEnterKey(int16_t) { return 0; }
int16_t SearchPictionary(const char *, char *, int16_t) { return 0; }
int16_t GetGraphRowColPageData(Graph *, int16_t *, int16_t *, int16_t *) { return 0; }
int16_t _SetGraphRowColPageData(Graph *, int16_t, int16_t, int16_t) { return 0; }
int16_t PKSGetReleaseStatus(void) { return 0; }

int16_t Histogram(DrawEnvironment *, Graph *, void *, int16_t, int16_t, int16_t, int16_t, int16_t) { return 0; }
int16_t PieBarDraw(DrawEnvironment *, Graph *, void *, int16_t, int16_t, int16_t, int16_t) { return 0; }

int16_t GPHF_ReadOleTargetData(TiffReader *, Graph *) { return 0; }
int16_t GPHF_ReadPictures(TiffReader *, Graph *) { return 0; }
int16_t GPHF_WriteDDELinks(TiffWriter *, Graph *) { return 0; }
int16_t GPHF_WriteOleTargetData(TiffWriter *, Graph *) { return 0; }
int16_t GPHF_WritePictures(TiffWriter *, Graph *) { return 0; }
}
