// Reader of font metric (AFM) files: the character widths by name and by code and the font-wide values.
// The standard font table is generated from such files and checked against them.
#include "pdfservices/SvsFontMetrics.h"

#include <fstream>
#include <sstream>

std::optional<SvsAfmMetrics> svsReadAfm(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    SvsAfmMetrics m;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string key;
        ls >> key;
        if (key == "FontName") {
            ls >> m.fontName;
        } else if (key == "FontBBox") {
            ls >> m.bbox[0] >> m.bbox[1] >> m.bbox[2] >> m.bbox[3];
        } else if (key == "CapHeight") {
            ls >> m.capHeight;
        } else if (key == "Ascender") {
            ls >> m.ascender;
        } else if (key == "Descender") {
            ls >> m.descender;
        } else if (key == "ItalicAngle") {
            ls >> m.italicAngle;
        } else if (key == "IsFixedPitch") {
            std::string v;
            ls >> v;
            m.fixedPitch = v == "true";
        } else if (key == "C") {
            // C code ; WX width ; N name ; B ... ;
            int code = -1, width = -1;
            std::string name, tok;
            ls >> code;
            while (ls >> tok) {
                if (tok == "WX") ls >> width;
                else if (tok == "N") ls >> name;
            }
            if (width < 0) continue;
            if (!name.empty()) m.widthByName.emplace(name, width);
            if (code >= 0) m.widthByCode[code] = width;
        }
    }
    if (m.widthByName.empty() && m.widthByCode.empty()) return std::nullopt;
    return m;
}
