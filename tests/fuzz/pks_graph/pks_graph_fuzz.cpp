// Any bytes as a typed-stream graph file read into a Graph: the reader stays within the file and
// its counts, a file it accepts is saved, loaded and saved again to the same bytes, and then drawn
// with hit-test nodes on within a second. The Graphs have a data matrix, so that the data cells are
// read too.
#include "file_fixtures.h"
#include "../graph_draw.h"
#include "chartengine/hbwdata.h"
#include "chartengine/hbwgraph.h"

#include <cstdlib>

using namespace hbwtest;

namespace {
std::vector<uint8_t> save(Graph *g) {
    Ram ram;
    if (PKSWritePath(&ram.s, g, 255) != 0) std::abort();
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
    if (PKSReadPath(&in.s, g, 255) == 0) {
        std::vector<uint8_t> once = save(g);
        Graph *again = withData();
        Ram ram(once);
        if (PKSReadPath(&ram.s, again, 255) != 0) std::abort();
        if (save(again) != once) std::abort();
        FreeGraphPtr(again);
        fuzzdraw::drawWithNodes(g);
    }
    FreeGraphPtr(g);
    // The same bytes at the start of a sparse file of a gigabyte more: a section's or a list's claim that far
    // is one the file seems to hold, and must still be bounded before it is read.
    {
        Sparse in({data, data + size}, uint64_t(size) + (uint64_t(1) << 30));
        Graph *sparse = withData();
        PKSReadPath(&in.s, sparse, 255);
        FreeGraphPtr(sparse);
    }
    return 0;
}
