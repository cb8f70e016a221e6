// The font metric file of the server font list (".cpf"): one font's name, type, flags, descriptor metrics,
// widths and program, little-endian, behind a head that names the format. Files in the server font folder
// may be placed by hand, so the reader trusts no length or count it has not checked against the file.
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "files/files.h"
#include "pdfservices/SvsFontMetrics.h"

namespace {
constexpr char kHead[8] = {'T', 'V', 'X', 'C', 'P', 'F', '0', '1'};
constexpr uint32_t kMaxName = 1024, kMaxWidths = 65536;

void put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

class In {
public:
    explicit In(const std::string& d) : d_(d) {}
    bool u32(uint32_t& v) {
        if (d_.size() - at_ < 4) return false;
        const unsigned char* p = reinterpret_cast<const unsigned char*>(d_.data()) + at_;
        v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        at_ += 4;
        return true;
    }
    bool i32(int32_t& v) {
        uint32_t u;
        if (!u32(u)) return false;
        v = static_cast<int32_t>(u);
        return true;
    }
    bool bytes(std::string& out, uint32_t n) {
        if (d_.size() - at_ < n) return false;
        out.assign(d_, at_, n);
        at_ += n;
        return true;
    }
    bool done() const { return at_ == d_.size(); }

private:
    const std::string& d_;
    size_t at_ = 0;
};

// The descriptor values in file order, field by field.
std::vector<int32_t*> metricFields(SvsFontDescriptorMetrics& m) {
    return {&m.ascent,  &m.capHeight,   &m.descent, &m.bbox[0],   &m.bbox[1],   &m.bbox[2],   &m.bbox[3],
            &m.italicAngle, &m.stemV,   &m.avgWidth, &m.leading, &m.maxWidth, &m.stemH, &m.flags};
}
}  // namespace

bool SvsFont::writeCpf(const std::string& path, std::string* reason) const {
    std::string out(kHead, sizeof kHead);
    put32(out, static_cast<uint32_t>(name.size()));
    out += name;
    put32(out, static_cast<uint32_t>(static_cast<uint16_t>(type)));
    put32(out, flags);
    SvsFontDescriptorMetrics m = metrics;
    for (int32_t* v : metricFields(m)) put32(out, static_cast<uint32_t>(*v));
    put32(out, static_cast<uint32_t>(widths.size()));
    for (uint32_t w : widths) put32(out, w);
    put32(out, static_cast<uint32_t>(program.size()));
    out += program;
    // Written beside an earlier file of the name and renamed over it: a full disk leaves that one whole.
    try {
        files::replaceFile(path, out);
    } catch (const std::system_error& e) {
        if (reason) *reason = e.what();
        return false;
    }
    return true;
}

bool SvsFont::readCpf(const std::string& path, SvsFont& out, std::string* reason) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        if (reason) *reason = "cannot read " + path;
        return false;
    }
    std::string data((std::istreambuf_iterator<char>(file)), {});
    auto bad = [&](const char* why) {
        if (reason) *reason = path + ": " + why;
        return false;
    };
    if (data.size() < sizeof kHead || std::memcmp(data.data(), kHead, sizeof kHead) != 0)
        return bad("not a font metric file of this version");
    data.erase(0, sizeof kHead);
    In in(data);
    SvsFont f;
    uint32_t len = 0, type = 0, count = 0;
    if (!in.u32(len) || len == 0 || len > kMaxName || !in.bytes(f.name, len)) return bad("bad font name");
    if (!in.u32(type) || (type != 1057 && type != 8737 && type != 33) || !in.u32(f.flags)) return bad("bad font type");
    f.type = static_cast<int16_t>(type);
    for (int32_t* v : metricFields(f.metrics))
        if (!in.i32(*v)) return bad("metrics cut short");
    if (!in.u32(count) || count > kMaxWidths) return bad("bad width count");
    f.widths.resize(count);
    for (uint32_t& w : f.widths)
        if (!in.u32(w)) return bad("widths cut short");
    if (!in.u32(len) || !in.bytes(f.program, len)) return bad("font program cut short");
    if (!in.done()) return bad("bytes after the font program");
    out = std::move(f);
    return true;
}
