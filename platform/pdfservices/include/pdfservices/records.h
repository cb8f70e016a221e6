// The records that travel inside a committed page from the document model to the server: bookmarks,
// annotations with their appearances and actions. The byte form is ours: little-endian integers, doubles
// as their IEEE bits, bools as one byte, texts as a 32-bit length and the bytes. The reader checks every
// length and count against the bytes it has and fails with a clear error instead of reading past them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class PdfRecordWriter {
public:
    void putInt16(int16_t v) { putRaw(static_cast<uint16_t>(v), 2); }
    void putUInt32(uint32_t v) { putRaw(v, 4); }
    void putInt32(int32_t v) { putRaw(static_cast<uint32_t>(v), 4); }
    void putBool(bool v) { out_.push_back(v ? 1 : 0); }
    void putDouble(double v);
    void putString(const std::string& s);
    const std::string& bytes() const { return out_; }
    std::string& bytes() { return out_; }

private:
    void putRaw(uint64_t v, int n) {
        for (int i = 0; i < n; ++i) out_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
    std::string out_;
};

class PdfRecordReader {
public:
    PdfRecordReader(const char* data, size_t size) : p_(data), size_(size) {}
    explicit PdfRecordReader(const std::string& s) : p_(s.data()), size_(s.size()) {}
    int16_t getInt16();
    uint32_t getUInt32();
    int32_t getInt32() { return static_cast<int32_t>(getUInt32()); }
    bool getBool();
    double getDouble();
    std::string getString();
    // A count of items that each take at least minItemBytes: fails when the rest cannot hold them.
    uint32_t getCount(size_t minItemBytes);
    size_t remaining() const { return size_ - pos_; }
    size_t position() const { return pos_; }

private:
    const unsigned char* take(size_t n);
    const char* p_;
    size_t size_;
    size_t pos_ = 0;
};

class PDFBookMark {
public:
    void setLabel(const std::string& label) { label_ = label; }
    const std::string& getLabel() const { return label_; }
    void setDestination(double x, double y) {
        x_ = x;
        y_ = y;
    }
    double getX() const { return x_; }
    double getY() const { return y_; }
    int16_t level = 0;
    int32_t pageIndex = 0;

    void write(PdfRecordWriter& w) const;
    void read(PdfRecordReader& r);

private:
    std::string label_;
    // Negative: no destination (a bookmark added without an element).
    double x_ = -1;
    double y_ = -1;
};

struct SvsAppearance {
    std::string stateName;
    uint32_t crc = 0;
    void write(PdfRecordWriter& w) const;
    void read(PdfRecordReader& r);
};

class SvsStreamableAction {
public:
    std::string& getContent() { return content; }
    std::string content;
    std::string key;
    double x = 0;
    double y = 0;
    int32_t page = 0;
    bool hasDestination = false;
    void write(PdfRecordWriter& w) const;
    void read(PdfRecordReader& r);
};

class SvsStreamableAnnotation {
public:
    std::string& getContent() { return content; }
    std::string& getName() { return name; }
    std::string& getValue() { return value; }
    bool& getField() { return isField; }
    bool& getDynamic() { return isDynamic; }
    // Copies a count-prefixed identity array (element 0 = count).
    void getCRCs(const uint32_t* counted);
    void addAction(const SvsStreamableAction& a) { actions.push_back(a); }
    void addChild(std::unique_ptr<SvsStreamableAnnotation> c) { children.push_back(std::move(c)); }

    std::string content;
    std::string name;
    std::string value;
    std::vector<uint32_t> crcs;
    bool isField = false;
    bool isDynamic = false;
    std::vector<SvsAppearance> normal;
    std::vector<SvsAppearance> rollover;
    std::vector<SvsAppearance> down;
    std::vector<SvsStreamableAction> actions;
    std::vector<std::unique_ptr<SvsStreamableAnnotation>> children;

    void write(PdfRecordWriter& w) const;
    // depth guards against a damaged record nesting without end.
    void read(PdfRecordReader& r, int depth = 0);
};
