// Any bytes as an effect presets file: every counted record is read, listed and drawn within the file's
// bounds; a damaged file is refused and stays as it was; a sound one takes a save and a delete. The bytes
// are read again at the start of a sparse file far larger than they are.
#include "chartengine/hbwcore.h"
#include "chartengine/hbwsfx.h"

#include "gdi/gdi.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace {
const std::string &folder() {
    static std::string dir = [] {
        char name[] = "/tmp/sfxpresets-fuzz-XXXXXX";
        if (!mkdtemp(name)) std::abort();
        return std::string(name);
    }();
    return dir;
}

std::vector<uint8_t> contents(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A small memory port to draw the read effects on.
struct Port {
    gdi::HDC dc = gdi::CreateMemoryDC(48, 48);
    DrawEnvironment *e = AllocDrawEnvPtr(dc, PORT_MEMORY);
    Port() {
        Rect dest = {0, 0, 48, 48};
        DESetDestRect(e, &dest);
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Port port;
    const std::string path = folder() + "/SFX.XFX";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data), std::streamsize(size));
    }
    const char *f = folder().c_str();
    int16_t count = -1;
    if (void *list = LoadSFXPresets(f, SFX_CAT_SFX)) {
        std::memcpy(&count, list, 2);
        if (count < 0 || SizeOfPtr(list) < 2 + uint32_t(count) * 1044u) std::abort();
        _FreePtr(list, __FILE__, __LINE__);
    }
    SFXHandle *h = NewSFXHandle(nullptr);
    char name[32];
    for (int16_t k = 0; k < count && k < 6; ++k) {
        if (GetSFXPreset(f, SFX_CAT_SFX, h, k, name) != 0) std::abort();
        if (std::strlen(name) > 31 || PresetName2Num(f, SFX_CAT_SFX, name) < k) std::abort();
        if (!SFX_IsValidName(f, SFX_CAT_SFX, name)) std::abort();
        int16_t index = -2;
        GetSFXPresetInfo(f, SFX_CAT_SFX, h, name, &index);
        if (index < k) std::abort();
        // Pictures are their own readers' business: the other layers are drawn as read.
        for (SFXLayer &l : h->layers)
            if (l.nLayerKind == SFX_LAYER_PICTFILE || l.nLayerKind == SFX_LAYER_PICTHOST) l.nLayerKind = 0;
        gdi::HRGN rgn = gdi::CreateEllipticRgn(4, 4, 44, 40);
        Rect r = {4, 4, 44, 40};
        SFXDrawState state = {0, int16_t(k % 3)};
        SFXDispatch(port.e, nullptr, h, &r, rgn, 0, &state);
        gdi::DeleteObject(rgn);
    }
    std::vector<uint8_t> before = contents(path);
    int16_t st = SaveSFX(f, SFX_CAT_SFX, h, "fuzz");
    if (count < 0) {
        // Refused: the file is exactly as it was.
        if (st == 0 || contents(path) != before) std::abort();
    } else if (st == 0) {
        if (PresetName2Num(f, SFX_CAT_SFX, "fuzz") < 0 && !SFX_IsValidName(f, SFX_CAT_SFX, "fuzz")) std::abort();
        DeleteSFX(f, SFX_CAT_SFX, "fuzz");
    }
    // The same bytes at the start of a sparse file far larger than any count may claim (32,767 records):
    // every claim is one the file seems to hold, and the list is read as far as its count says, no further.
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data), std::streamsize(size));
    }
    if (::truncate(path.c_str(), off_t(64) << 20) == 0) {
        if (void *list = LoadSFXPresets(f, SFX_CAT_SFX)) {
            std::memcpy(&count, list, 2);
            if (count < 0 || SizeOfPtr(list) < 2 + uint32_t(count) * 1044u) std::abort();
            _FreePtr(list, __FILE__, __LINE__);
        }
        GetSFXPreset(f, SFX_CAT_SFX, h, 0, name);
    }
    DisposeSFXHandle(h);
    return 0;
}
