// A saved page rendered to pixels, for tests that look at what a reader draws.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/kit.h"
#include "writer_fixture.h"

namespace pipeline_test {
// A page rendered at 72 dpi (one pixel a point), kept beside the tests for a look by eye.
struct Picture {
    int32_t w = 0, h = 0;
    std::vector<uint8_t> rgb;
    uint32_t at(int x, int y) const {
        const uint8_t* p = rgb.data() + 3 * (size_t(y) * size_t(w) + size_t(x));
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};
inline Picture render(const std::string& pdf, int page, const std::string& keepAs) {
    std::filesystem::path dir = std::filesystem::current_path() / "pdf_pictures";
    std::filesystem::create_directories(dir);
    std::string base = (dir / keepAs).string();
    writertest::run("pdftoppm -r 72 -png -singlefile -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" +
                    pdf + "' '" + base + "'");
    Picture p;
    imaging::KitHandle h = 0;
    if (imaging::kitLoadFile((base + ".png").c_str(), &h)) return p;
    int32_t bpp = 0;
    imaging::kitGetDimensions(h, &p.w, &p.h, &bpp);
    if (bpp == 24) {
        p.rgb.resize(size_t(p.w) * size_t(p.h) * 3);
        imaging::kitGetArea(h, {0, 0, p.w - 1, p.h - 1}, p.rgb.data(), p.rgb.size());
    }
    imaging::kitDelete(h);
    return p;
}

}  // namespace pipeline_test
