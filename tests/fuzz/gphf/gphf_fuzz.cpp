// Any bytes as a GPHF graph file: the Graph, its preview, description and master name are read
// within the file's bounds; a Graph that reads is written again as a GPHF graph tag and drawn with
// hit-test nodes on within a second. The bytes are read again at the start of a sparse file far larger.
#include "file_fixtures.h"
#include "../graph_draw.h"
#include "chartengine/hbwdata.h"
#include "chartengine/hbwgraph.h"

#include <cstdlib>
#include <cstring>

using namespace hbwtest;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Graph *g = AllocGraphPtr();
    giveData(g, 1, 1);
    {
        Ram in({data, data + size});
        TiffReader *r = Tiff_AllocInputInfo(&in.s);
        if (r) {
            if (GPHF_ReadGraph(r, g, 1) == 0) {
                Ram out;
                TiffWriter *w = Tiff_AllocOutputInfo(&out.s);
                if (!w || GPHF_WriteGraph(w, g, 255) != 0 || Tiff_WriteDir(w) != 0) std::abort();
                Tiff_FreeOutputInfo(w);
                fuzzdraw::drawWithNodes(g);
            }
            void *dib = nullptr;
            GPHF_ReadThumbnail(r, &dib);
            _FreePtr(dib, __FILE__, __LINE__);
            char text[40];
            if (GPHF_ReadDescription(r, text, sizeof text) == 0 && std::strlen(text) >= sizeof text) std::abort();
            if (GPHF_ReadMasterName(r, text, 5) == 0 && std::strlen(text) >= 5) std::abort();
            Tiff_FreeInputInfo(r);
        }
    }
    // The same bytes at the start of a sparse file of a gigabyte more: every offset and size a tag claims
    // that far is one the file seems to hold, and must still be refused before it is read.
    {
        Sparse in({data, data + size}, uint64_t(size) + (uint64_t(1) << 30));
        if (TiffReader *r = Tiff_AllocInputInfo(&in.s)) {
            Graph *sparse = AllocGraphPtr();
            GPHF_ReadGraph(r, sparse, 1);
            FreeGraphPtr(sparse);
            void *dib = nullptr;
            GPHF_ReadThumbnail(r, &dib);
            _FreePtr(dib, __FILE__, __LINE__);
            Tiff_FreeInputInfo(r);
        }
    }
    FreeGraphPtr(g);
    return 0;
}
