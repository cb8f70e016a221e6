// Any bytes as a TIFFGRAPH file read into a Graph: the reader stays within the file, its records
// and its lists, a file it accepts is saved, loaded and saved again to the same bytes, and then drawn
// with hit-test nodes on within a second. The Graphs have a data matrix, so that the data records
// are read too.
#include "file_fixtures.h"
#include "../graph_draw.h"
#include "chartengine/hbwdata.h"
#include "chartengine/hbwgraph.h"

#include <cstdlib>

using namespace hbwtest;

namespace {
// Mask 255: every record but the preview, which would be drawn.
std::vector<uint8_t> save(Graph *g) {
    Ram ram;
    if (Save_TIFFGraphPath(&ram.s, g, 255, 1, 1) != 0) std::abort();
    return ram.bytes();
}

Graph *withData() {
    Graph *g = AllocGraphPtr();
    giveData(g, 1, 1);
    return g;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Graph *g = withData();
    Ram in({data, data + size});
    if (Load_TIFFGraphPath(&in.s, g, 255) == 0) {
        std::vector<uint8_t> once = save(g);
        fuzzdraw::drawWithNodes(g);
        // The data pages are the process's (512 in all): a file may take most of them, so the first
        // Graph lets go of its pages before the copy is read.
        FreeGraphPtr(g);
        g = nullptr;
        Graph *again = withData();
        Ram ram(once);
        if (Load_TIFFGraphPath(&ram.s, again, 255) != 0) std::abort();
        if (save(again) != once) std::abort();
        FreeGraphPtr(again);
    }
    if (g) FreeGraphPtr(g);
    // The same bytes at the start of a sparse file of a gigabyte more.
    {
        Sparse in({data, data + size}, uint64_t(size) + (uint64_t(1) << 30));
        Graph *sparse = withData();
        Load_TIFFGraphPath(&in.s, sparse, 255);
        FreeGraphPtr(sparse);
    }
    return 0;
}
