// Any bytes as a picture file an effect names: as a BMP or DIB file, refused or read into a block that
// holds every row its header announces, which then converts to a device bitmap and paints, also row by
// row through a region; and as a metafile file with or without its placeable header, refused or played
// into a small picture. Each input is read twice: as the file of its bytes, and as a sparse file of 4 GiB
// that begins with them, so that every size a header claims is one the file seems to hold.
#include "chartengine/hbwcore.h"
#include "chartengine/hbwraster.h"

#include "gdi/gdi.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
void readAsPicture(const std::string &path) {
    gdi::HDC dc = gdi::CreateMemoryDC(16, 16);
    MEMHDL dib = OpenDIB(path.c_str());
    if (dib) {
        gdi::BITMAPINFOHEADER h;
        if (!DibInfo(dib, &h)) std::abort();
        uint64_t need = 40 + uint64_t(HOLLEN_PaletteSize(&h)) + h.biSizeImage;
        if (SizeOfHandle(dib) < need) std::abort();
        if (void *bmp = BitmapFromDib(dib, nullptr)) gdi::DeleteObject(bmp);
        DibBlt(dc, 0, 0, 8, 8, dib, 0, 0, gdi::SRCCOPY);
        gdi::HRGN rgn = gdi::CreateEllipticRgn(0, 0, 12, 12);
        StretchDibBlt(dc, 1, 1, 12, 12, dib, 0, 0, int16_t(h.biWidth), int16_t(h.biHeight < 0 ? -h.biHeight : h.biHeight),
                      gdi::SRCCOPY, rgn, 5);
        gdi::DeleteObject(rgn);
        _FreeHandle(dib, __FILE__, __LINE__);
    }
    if (auto mf = static_cast<gdi::HMETAFILE>(APMtoWMF(path.c_str()))) {
        gdi::SetMapMode(dc, gdi::MM_ANISOTROPIC);
        gdi::SetViewportExtEx(dc, 16, 16, nullptr);
        gdi::PlayMetaFile(dc, mf);
        gdi::DeleteMetaFile(mf);
    }
    gdi::DeleteDC(dc);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string path = "/tmp/picture_file_fuzz." + std::to_string(getpid()) + ".bmp";
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    readAsPicture(path);
    if (::truncate(path.c_str(), off_t(4) << 30) == 0) readAsPicture(path);
    std::remove(path.c_str());
    return 0;
}
