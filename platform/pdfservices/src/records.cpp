// Writing and checked reading of the records inside a committed page.
#include "pdfservices/records.h"

#include <cstring>

#include "talsp/errors.h"

namespace {
// Turns bookmarks, appearances, actions and annotations into a flat run of bytes and back. Fields
// carry no tag or name, so each read must take them in the order and widths its write put them,
// and a change to one side needs the same change to the other. Strings and lists follow a 32-bit
// length or count. Reads move forward through take, and a check that fails ends in damaged, which
// does not return. Annotations recurse into their children, with the depth limited on reading.
[[noreturn]] void damaged(const char* what) {
    talspRaise(0, std::string("damaged page record: ") + what, "platform/pdfservices/records", __LINE__);
}
// Bounds the recursion of SvsStreamableAnnotation::read, so that a damaged record cannot use up
// the stack.
constexpr int kMaxDepth = 64;
}  // namespace

void PdfRecordWriter::putDouble(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    putRaw(bits, 8);
}

void PdfRecordWriter::putString(const std::string& s) {
    putUInt32(static_cast<uint32_t>(s.size()));
    out_.append(s);
}

const unsigned char* PdfRecordReader::take(size_t n) {
    // With pos_ at or below size_, which this check preserves, the subtraction cannot wrap; pos_ +
    // n could for a huge n.
    if (n > size_ - pos_) damaged("record ends early");
    const unsigned char* p = reinterpret_cast<const unsigned char*>(p_) + pos_;
    pos_ += n;
    return p;
}

int16_t PdfRecordReader::getInt16() {
    const unsigned char* p = take(2);
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

uint32_t PdfRecordReader::getUInt32() {
    const unsigned char* p = take(4);
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

bool PdfRecordReader::getBool() { return take(1)[0] != 0; }

double PdfRecordReader::getDouble() {
    const unsigned char* p = take(8);
    uint64_t bits = 0;
    // Starts at p[7], so p[0] ends in the lowest eight bits whatever the processor's byte order.
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

std::string PdfRecordReader::getString() {
    uint32_t n = getUInt32();
    if (n > remaining()) damaged("text longer than the record");
    const unsigned char* p = take(n);
    return std::string(reinterpret_cast<const char*>(p), n);
}

uint32_t PdfRecordReader::getCount(size_t minItemBytes) {
    uint32_t n = getUInt32();
    // Dividing avoids an overflow in n * minItemBytes. With 20 bytes left and items of at least 8,
    // 20 / 8 = 2, so a count of 3 is refused before the caller allocates for it. A minimum of 0
    // skips the check.
    if (minItemBytes && n > remaining() / minItemBytes) damaged("count larger than the record");
    return n;
}

void PDFBookMark::write(PdfRecordWriter& w) const {
    w.putString(label_);
    w.putInt16(level);
    w.putInt32(pageIndex);
    w.putDouble(x_);
    w.putDouble(y_);
}

void PDFBookMark::read(PdfRecordReader& r) {
    label_ = r.getString();
    level = r.getInt16();
    pageIndex = r.getInt32();
    x_ = r.getDouble();
    y_ = r.getDouble();
}

void SvsAppearance::write(PdfRecordWriter& w) const {
    w.putString(stateName);
    w.putUInt32(crc);
}

void SvsAppearance::read(PdfRecordReader& r) {
    stateName = r.getString();
    crc = r.getUInt32();
}

void SvsStreamableAction::write(PdfRecordWriter& w) const {
    w.putString(content);
    w.putString(key);
    w.putDouble(x);
    w.putDouble(y);
    w.putInt32(page);
    w.putBool(hasDestination);
}

void SvsStreamableAction::read(PdfRecordReader& r) {
    content = r.getString();
    key = r.getString();
    x = r.getDouble();
    y = r.getDouble();
    page = r.getInt32();
    hasDestination = r.getBool();
}

void SvsStreamableAnnotation::getCRCs(const uint32_t* counted) {
    crcs.clear();
    if (!counted) return;
    // counted[0] says how many values follow it: {2, a, b} gives a and b.
    crcs.assign(counted + 1, counted + 1 + counted[0]);
}

namespace {
void writeAppearances(PdfRecordWriter& w, const std::vector<SvsAppearance>& list) {
    w.putUInt32(static_cast<uint32_t>(list.size()));
    for (const auto& a : list) a.write(w);
}
void readAppearances(PdfRecordReader& r, std::vector<SvsAppearance>& list) {
    // The least an appearance takes: 4 bytes of string length and 4 of crc.
    uint32_t n = r.getCount(8);
    list.assign(n, SvsAppearance{});
    for (auto& a : list) a.read(r);
}
}  // namespace

void SvsStreamableAnnotation::write(PdfRecordWriter& w) const {
    w.putString(content);
    w.putString(name);
    w.putString(value);
    w.putUInt32(static_cast<uint32_t>(crcs.size()));
    for (uint32_t c : crcs) w.putUInt32(c);
    w.putBool(isField);
    w.putBool(isDynamic);
    writeAppearances(w, normal);
    writeAppearances(w, rollover);
    writeAppearances(w, down);
    w.putUInt32(static_cast<uint32_t>(actions.size()));
    for (const auto& a : actions) a.write(w);
    w.putUInt32(static_cast<uint32_t>(children.size()));
    for (const auto& c : children) c->write(w);
}

void SvsStreamableAnnotation::read(PdfRecordReader& r, int depth) {
    if (depth > kMaxDepth) damaged("annotations nested too deeply");
    content = r.getString();
    name = r.getString();
    value = r.getString();
    uint32_t n = r.getCount(4);
    crcs.resize(n);
    for (auto& c : crcs) c = r.getUInt32();
    isField = r.getBool();
    isDynamic = r.getBool();
    readAppearances(r, normal);
    readAppearances(r, rollover);
    readAppearances(r, down);
    // Two empty strings (8), two doubles (16), the page (4) and a bool (1).
    n = r.getCount(29);
    actions.assign(n, SvsStreamableAction{});
    for (auto& a : actions) a.read(r);
    // Three empty strings (12), the crc count (4), two bools (2), three appearance counts (12),
    // the action and child counts (8). A minimum above the true one would refuse good records.
    n = r.getCount(38);
    children.clear();
    for (uint32_t i = 0; i < n; ++i) {
        auto c = std::make_unique<SvsStreamableAnnotation>();
        c->read(r, depth + 1);
        children.push_back(std::move(c));
    }
}
