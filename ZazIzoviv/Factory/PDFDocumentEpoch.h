// A count that changes whenever any document's font records may have gone: a document made, reset or
// destroyed. A thread keeps the font a text asked for last together with this count, and trusts its
// record only while the count is unchanged (a new document may live at a freed one's address).
#pragma once

#include <cstdint>

uint64_t pdfDocumentEpoch();
void pdfNextDocumentEpoch();
