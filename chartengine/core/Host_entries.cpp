// Entry points that hosts of earlier releases still call: debugging dumps, a list helper and a
// picture import that this engine has no use for. They answer nothing and change nothing.
#include "chartengine/hbwcore.h"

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
}
