// Font resolution: standard Type1 fonts by exact name, TrueType fonts from the server font list and the
// "Font Files Paths" folders, and the Times fallback chosen by "bold" and "italic" in the requested name.
// Dependants are registered before the resource that chains to them.
#include "PDFSrvFontResources.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

#include <sodium.h>

#include "PDFResourceKeys.h"
#include "PDFSrvResourceCache.h"
#include "pdfservices/PDFPrimitive.h"
#include "pdfservices/PDFPrimitiveState.h"
#include "pdfservices/SvsFontMetrics.h"
#include "pdfservices/SvsMessage.h"
#include "pdfservices/crc.h"
#include "talsp/errors.h"

namespace {
const char* const kFile = "ZazIzoviv\\Server\\PDFSrvDocument";

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

void putLE(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

bool getStandardFont(const std::string& name, SvsFont& font, uint32_t& crc) {
    const SvsStandardFont* f = svsFindStandardFont(name);
    if (!f) return false;
    font.name = f->name;
    font.type = kPdfFontType1;
    font.widths.assign(f->widths, f->widths + 256);
    crc = pdfSrvFontIdentity(f->name, kPdfFontType1);
    return true;
}

bool findTrueTypeFont(const std::string& name, const PDFSrvFontSearch& search, SvsFont& font, uint32_t& crc,
                      uint32_t& flags) {
    font.type = kPdfFontTrueType;
    bool found = search.serverFont && search.serverFont(name, font);
    for (size_t i = 0; !found && i < search.fontFilesPaths.size(); ++i)
        found = SvsFont::findTrueTypeFont(search.fontFilesPaths[i], name, font);
    if (!found) return false;
    if (font.flags & SvsFont::kLicensed) flags |= PDFSrvCacheResource::kLicensedFont;
    font.name = SvsFont::fixFontName(font.name);
    // The identity goes by the name asked for, so that the next request for it is known at once.
    crc = pdfSrvFontIdentity(name, kPdfFontTrueType);
    return true;
}

enum class FontAt {
    nothing,   // no resource at the identity
    it,        // the font asked for
    untagged,  // a TrueType font of an earlier cache, which does not say whose it is
    another,   // another resource: another font of the same identity, or no font
};

// What the cache holds at a font's key for this name and type. A standard font is known by its name
// alone: the only Type1 fonts are the 14, each at its own name's identity.
FontAt fontAt(PDFSrvFontRegistry& doc, uint32_t crc, int16_t type, const std::string& name) {
    PDFSrvCacheResource* r = doc.cachedResource(crc, 0);
    if (!r) return FontAt::nothing;
    FontAt at = FontAt::another;
    bool inHand = !r->part2InFile && !r->part2Compressed;
    if (r->type != type) at = FontAt::another;
    else if (type == kPdfFontType1) at = svsFindStandardFont(name) ? FontAt::it : FontAt::another;
    else if (inHand && r->part2 == pdfSrvFontTag(type, name)) at = FontAt::it;
    else if (inHand && r->part2.empty()) at = FontAt::untagged;
    r->release();
    return at;
}

// The keys a TrueType font at key takes: its head's and those its widths, descriptor and program follow
// from it.
std::vector<uint32_t> trueTypeKeys(uint32_t key) {
    return {key, pdfSrvDependentIdentity(key, "Widths"), pdfSrvDependentIdentity(key, "Descriptor"),
            pdfSrvDependentIdentity(key, "Embeded")};
}

bool keysFree(PDFSrvFontRegistry& doc, const std::vector<uint32_t>& keys) {
    for (uint32_t k : keys) {
        PDFSrvCacheResource* r = doc.cachedResource(k, 0);
        if (!r) continue;
        r->release();
        return false;
    }
    return true;
}

// Whether the document or the cache has the font of this name and type, by its name and type: crc is
// its key. Type kPdfFont asks for the standard font of the name, else a TrueType font. A TrueType font is
// looked for along the keys its search goes (a key another resource took moved it on), up to the first
// whose keys are all free: no search for it would have gone past that one.
bool findFontResource(PDFSrvFontRegistry& doc, uint32_t& crc, int16_t type, const std::string& name) {
    if (type == kPdfFont)
        return findFontResource(doc, crc, kPdfFontType1, name) || findFontResource(doc, crc, kPdfFontTrueType, name);
    crc = pdfSrvFontIdentity(name, type);
    std::string scratch;
    if (type != kPdfFontTrueType)
        return fontAt(doc, crc, type, name) == FontAt::it && doc.findResource(crc, kPdfFont, scratch);
    for (uint32_t key = crc, tries = 0; tries < kPdfResourceKeyTries; ++tries, key = pdfNextResourceKey(key)) {
        if (pdfStandardFontKeys(trueTypeKeys(key))) continue;
        FontAt at = fontAt(doc, key, type, name);
        if (at == FontAt::it) {
            crc = key;
            return doc.findResource(key, kPdfFont, scratch);
        }
        if (at == FontAt::nothing && keysFree(doc, trueTypeKeys(key))) break;
    }
    crc = pdfSrvFontIdentity(name, type);
    return false;
}

// The font's dictionary, which its head carries as its first part.
std::string fontDictionary(const SvsFont& font) {
    const bool standard = font.type == kPdfFontType1;
    PDFPrimitive f(128);
    f.addName("Type");
    f.addName("Font");
    f.addName("Subtype");
    f.addName(standard ? "Type1" : "TrueType");
    f.addName("BaseFont");
    f.addName(font.name);
    if (!standard) {
        f.addName("FirstChar");
        f.addInteger(0);
        f.addName("LastChar");
        f.addInteger(static_cast<int64_t>(font.widths.size()) - 1);
    }
    return f.str();
}

// Registers a font at crc: its dependants first, then its head, which names the font it was asked by.
void registerFont(PDFSrvFontRegistry& doc, const SvsFont& font, uint32_t crc, const std::string& dictionary,
                  const std::string& askedAs, uint32_t flags) {
    std::string scratch;
    bool standard = font.type == kPdfFontType1;
    uint32_t fileCrc = 0, descCrc = 0;
    if (!standard) {
        fileCrc = pdfSrvDependentIdentity(crc, "Embeded");
        PDFPrimitive p1(32);
        p1.addName("Length1");
        p1.addInteger(static_cast<int64_t>(font.program.size()));
        doc.addResource(fileCrc, kPdfFontFile, p1.str(), font.program, 0, scratch, flags);

        descCrc = pdfSrvDependentIdentity(crc, "Descriptor");
        const SvsFontDescriptorMetrics& m = font.metrics;
        PDFPrimitive d(256);
        d.addName("Type");
        d.addName("FontDescriptor");
        auto entry = [&](const char* key, int32_t v) {
            d.addName(key);
            d.addInteger(v);
        };
        entry("Ascent", m.ascent);
        entry("CapHeight", m.capHeight);
        entry("Descent", m.descent);
        d.addName("FontBBox");
        d.startArray();
        for (int32_t v : m.bbox) d.addInteger(v);
        d.endArray();
        d.addName("FontName");
        d.addName(font.name);
        entry("ItalicAngle", m.italicAngle);
        entry("StemV", m.stemV);
        entry("AvgWidth", m.avgWidth);
        entry("Leading", m.leading);
        entry("MaxWidth", m.maxWidth);
        entry("StemH", m.stemH);
        entry("Flags", m.flags);
        doc.addResource(descCrc, kPdfFontDescriptor, d.str(), "", fileCrc, scratch, flags);
    }
    uint32_t widthsCrc = pdfSrvDependentIdentity(crc, "Widths");
    std::string w;
    putLE(w, static_cast<uint32_t>(font.widths.size()));
    for (uint32_t v : font.widths) putLE(w, v);
    doc.addResource(widthsCrc, kPdfFontWidths, "", w, standard ? 0 : descCrc, scratch, flags);
    doc.addResource(crc, font.type, dictionary, pdfSrvFontTag(font.type, askedAs), widthsCrc, scratch, flags);
}

// Where a TrueType font found by its name lies in the cache, or is registered: its search starts at its
// identity and moves on from keys that hold anything else (a form or picture made to have one of them,
// another font whose name has the same CRC-32). A head of an earlier cache that names no font is this font
// only where its dictionary is this font's. False when its every key is another's: the font is not had.
bool settleTrueTypeFont(PDFSrvFontRegistry& doc, const SvsFont& font, const std::string& name, uint32_t flags,
                        uint32_t& crc, bool& known) {
    const std::string dictionary = fontDictionary(font);
    PDFKeySearch search;
    search.keysOf = trueTypeKeys;
    search.holds = [&](uint32_t key) {
        switch (fontAt(doc, key, font.type, name)) {
            case FontAt::nothing:
                return keysFree(doc, trueTypeKeys(key)) ? PDFKeyHolds::nothing : PDFKeyHolds::another;
            case FontAt::it:
                return PDFKeyHolds::itself;
            case FontAt::untagged: {
                PDFSrvCacheResource* r = doc.cachedResource(key, 0);
                bool same = r && r->part1 == dictionary && !r->part1Compressed;
                if (r) r->release();
                return same ? PDFKeyHolds::itself : PDFKeyHolds::another;
            }
            case FontAt::another:
                break;
        }
        return PDFKeyHolds::another;
    };
    std::string scratch;
    search.known = [&](uint32_t key) { return doc.findResource(key, kPdfFont, scratch); };
    search.place = [&](uint32_t key) { registerFont(doc, font, key, dictionary, name, flags); };
    std::optional<uint32_t> key = pdfSettleResourceKey(crc, search, known);
    if (!key) return false;
    crc = *key;
    return true;
}
}  // namespace

uint32_t pdfSrvFontIdentity(const std::string& name, int16_t type) {
    uint32_t c = pdfCrc32(0, name.data(), name.size());
    const unsigned char t[2] = {static_cast<unsigned char>(type & 0xFF), static_cast<unsigned char>((type >> 8) & 0xFF)};
    return pdfCrc32(c, t, 2);
}

uint32_t pdfSrvDependentIdentity(uint32_t parent, const char* word) {
    return pdfCrc32(parent, word, std::strlen(word));
}

// The digest keeps the tag a few bytes whatever the name's length, so a head is always in hand.
std::string pdfSrvFontTag(int16_t type, const std::string& name) {
    static const bool ready = sodium_init() >= 0;
    (void)ready;  // the digest works without the faster implementations sodium_init picks
    std::string tag(2 + crypto_generichash_BYTES, '\0');
    tag[0] = static_cast<char>(type & 0xFF);
    tag[1] = static_cast<char>((type >> 8) & 0xFF);
    crypto_generichash(reinterpret_cast<unsigned char*>(tag.data() + 2), crypto_generichash_BYTES,
                       reinterpret_cast<const unsigned char*>(name.data()), name.size(), nullptr, 0);
    return tag;
}

void pdfSrvGetFontResource(PDFSrvFontRegistry& doc, const PDFSrvFontSearch& search, const std::string& fontName,
                           uint16_t requested, std::vector<int32_t>& widths, uint32_t& crc, std::string& name) {
    int16_t type = static_cast<int16_t>(requested);
    bool known = findFontResource(doc, crc, type, fontName);
    // The name the font is registered by: the one asked for, or the fallback's.
    std::string askedAs = fontName;
    SvsFont font;
    uint32_t flags = 0;
    bool resolved = false;
    if (!known) {
        if (type == kPdfFont) {
            if (getStandardFont(fontName, font, crc)) resolved = true;
            else resolved = findTrueTypeFont(fontName, search, font, crc, flags);
        } else if (type == kPdfFontType1) {
            resolved = getStandardFont(fontName, font, crc);
        } else if (type == kPdfFontTrueType) {
            resolved = findTrueTypeFont(fontName, search, font, crc, flags);
        }
        // A TrueType font found by its name finds its key, or is registered, by its search. A standard font
        // keeps its own identity, which nothing else takes; a name made to have a standard font's identity
        // is not that font, and is drawn as a font not had.
        if (resolved && font.type != kPdfFontType1) {
            resolved = settleTrueTypeFont(doc, font, fontName, flags, crc, known);
            if (known) resolved = false;
        } else if (resolved && fontAt(doc, crc, font.type, fontName) == FontAt::another) {
            resolved = false;
        }
        if (!resolved && !known) {
            std::string l = lower(fontName);
            bool bold = l.find("bold") != std::string::npos, italic = l.find("italic") != std::string::npos;
            const char* fallback = bold && italic ? "Times-BoldItalic" : bold ? "Times-Bold"
                                 : italic ? "Times-Italic" : "Times-Roman";
            font = SvsFont{};
            flags = 0;
            known = findFontResource(doc, crc, kPdfFontType1, fallback);
            if (!known) resolved = getStandardFont(fallback, font, crc);
            askedAs = fallback;
            doc.logSoft(pdfMessage(0x7D27CE84, {fontName, fallback}));
        }
        if (resolved && font.type == kPdfFontType1) registerFont(doc, font, crc, fontDictionary(font), askedAs, flags);
        // Another registration may have taken the key since it was looked at: the font is then not had,
        // never drawn as that other one.
        if (resolved) {
            FontAt at = fontAt(doc, crc, font.type, askedAs);
            if (at != FontAt::it && at != FontAt::untagged)
                talspRaise(0x7D449AE3, pdfMessage(0x7D449AE3, {fontName}), kFile, 644);
        }
    }

    if (!doc.findResource(crc, kPdfFont, name)) talspRaise(0x7D449AE3, pdfMessage(0x7D449AE3, {fontName}), kFile, 644);
    PDFSrvCacheResource* cached = doc.cachedResource(crc, 0);
    if (!cached) talspRaise(0x7D4447C4, pdfMessage(0x7D4447C4, {fontName}), kFile, 649);
    uint32_t next = cached->nextCrc;
    cached->release();
    PDFSrvCacheResource* wr = doc.cachedResource(next, kPdfFontWidths);
    if (!wr) talspRaise(0x7D416C18, pdfMessage(0x7D416C18, {fontName}), kFile, 654);
    const std::string& part = wr->part2;
    uint32_t n = part.size() >= 4 ? static_cast<uint32_t>(uint8_t(part[0]) | uint8_t(part[1]) << 8 |
                                                          uint8_t(part[2]) << 16 | uint32_t(uint8_t(part[3])) << 24)
                                  : 0;
    if (wr->part2Compressed || part.size() < 4 || n != (part.size() - 4) / 4) {
        wr->release();
        talspRaise(0x7D416C18, pdfMessage(0x7D416C18, {fontName}), kFile, 654);
    }
    widths.assign(n + 1, 0);
    for (uint32_t i = 0; i <= n; ++i) {
        size_t at = 4 * size_t(i);
        widths[i] = static_cast<int32_t>(uint8_t(part[at]) | uint8_t(part[at + 1]) << 8 | uint8_t(part[at + 2]) << 16 |
                                         uint32_t(uint8_t(part[at + 3])) << 24);
    }
    wr->release();
}

std::string pdfSrvResourceName(uint32_t crc, int16_t type, PDFPrimitiveState& numbering) {
    if (pdfResourceIs(type, 0x21)) {
        if (type == kPdfFontType1)
            for (const SvsStandardFont& f : svsStandardFonts())
                if (pdfSrvFontIdentity(f.name, kPdfFontType1) == crc) return f.shortName;
        return "F" + std::to_string(numbering.getNextFontNumber());
    }
    if (type == kPdfImage) return "Im" + std::to_string(numbering.getNextImageNumber());
    if (type == kPdfForm) return "Fm" + std::to_string(numbering.getNextFormNumber());
    return "";
}
