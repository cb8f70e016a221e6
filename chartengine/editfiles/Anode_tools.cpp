// The annotation side of selection items.
#include "select_private.h"

void *hbw::anodeOfDetNode(DetNode *) { return nullptr; }
bool hbw::fillAnodeItem(SelectItem *) { return false; }
bool hbw::moveAnodeItem(Graph *, SelectItem *, const Rect &) { return false; }
bool hbw::anodeItemRect(Graph *, SelectItem *, Rect &) { return false; }
