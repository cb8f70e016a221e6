// Text elements: one insert lays out a single line, a multi-line text split at the document's break
// string, or a word-wrapped text in the element's box, with alignment, underline, strike-through, rotation
// and link styling. PDFFieldText is the variant used inside form-field appearances.
#pragma once

#include <list>
#include <memory>
#include <string>

#include "PDFDocument.h"
#include "PDFElement.h"

enum renderType { renderFill = 0, renderStroke = 1, renderFillStroke = 2 };

class PDFText : public PDFStrokedElement {
public:
    enum Alignment : int16_t { alignRight = 1, alignCenter = 2, alignBottom = 4, alignMiddle = 8 };

    void reset() override;
    ~PDFText() override;
    void annotateWithURL(const char* url) override;
    void annotateWithJavaScript(const char* script) override;
    void resolve() override;
    void setLinewidth(double width) override;
    void setFillColorRGB(double r, double g, double b) override;
    void setStrokeColorRGB(double r, double g, double b) override;
    void setDash(int phase, int count, const int* values) override;

    // Text is UTF-8; it is placed in the Windows character order of the PDF fonts. length 0: up to the
    // NUL; width 0: the text's natural width; height 0: one font size.
    void insert(double x, double y, const char* text, long length = 0, double width = 0, double height = 0);
    void setFont(const char* name, long size, ePdfResourceType type = ePdfFont);
    void setRenderMode(int mode);
    void setAlignment(short a) { alignment_ = a; }
    short getAlignment() const { return alignment_; }
    void setMultiline(bool m) { multiline_ = m; }
    bool getMultiline() const { return multiline_; }
    void setWordwrap(bool w) { wordwrap_ = w; }
    bool getWordwrap() const { return wordwrap_; }
    void setUnderline(bool u) { underline_ = u; }
    bool getUnderline() const { return underline_; }
    void setStrikethrough(bool s) { strikethrough_ = s; }
    bool getStrikethrough() const { return strikethrough_; }
    void rotate(double r);
    void setConcatMatrix(double a, double b, double c, double d, double e, double f);
    PDFRect& getTextRect() { return textRect_; }

protected:
    friend class PDFFactory;
    PDFText();
    PDFPrimitive* getCurrentPrimitive() override;
    // Widths and indexes work on text already in the Windows character order.
    double calcWidth(const char* text, int n);
    int getIndexAtWidth(const char* text, double limit);
    void insertLine(double x, double y, const char* s, long n);
    void insertMultiLine(double x, double y, const char* text, long length);
    void insertWrapped(double& x, double& y, const char* s, long n);
    void adjustTextRect(double x, double y);
    void drawline(double x1, double y1, double x2, double y2);
    static bool withinRect(const PDFRect& outer, const PDFRect& inner);
    static bool intersectingRect(PDFRect& r, const PDFRect& clip);
    // Where the text state and showing operators go (the first buffer; PDFFieldText's own one).
    PDFPrimitive* textBuffer();
    PDFPrimitive* lineBuffer();

    // A text keeps its buffers from one use to the next (a long text reuses its elements line by line):
    // they are emptied where they stand and the text object's bounds written again.
    void resetBuffers() override;

private:
    void setupPrimitives();
    void styleAsLink();
    double charWidth(unsigned char c) const { return c < widthCount_ ? widths_[c] : 0; }
    // insertLine with the line's width already measured.
    void placeLine(double x, double y, const char* s, long n, double w);
    void emit(double x, double y, const char* s, long n);

    // The buffers in the element's list (owned by it): the text object, its end, the lines drawn outside.
    PDFPrimitive* textBuffer_ = nullptr;
    PDFPrimitive* endBuffer_ = nullptr;
    PDFPrimitive* lineBuffer_ = nullptr;
    // The font record's widths by character code, without the count in front.
    const int32_t* widths_ = nullptr;
    size_t widthCount_ = 0;
    std::string converted_;  // the inserted text in the Windows character order; its storage is reused
    std::string matrixStart_;  // "1 r -r 1 " of the text matrix for matrixRotation_
    double matrixRotation_ = 0;
    bool fontSet_ = false;
    double fontSize_ = 0;
    PDFDocument::font* font_ = nullptr;
    bool inserted_ = false;
    bool linkStyled_ = false;
    bool ownsClip_ = false;
    std::unique_ptr<std::list<std::string>> pendingLines_;
    double rotation_ = 0;
    bool underline_ = false;
    bool strikethrough_ = false;
    short alignment_ = 0;
    bool multiline_ = false;
    bool wordwrap_ = false;
    PDFRect textRect_;
};

class PDFFieldText : public PDFText {
public:
    void reset() override;
    ~PDFFieldText() override;
    void resolve() override;
    // The tokens of its current buffer: the default-appearance string of a field.
    std::string getAttributes();

protected:
    friend class PDFFactory;
    PDFFieldText();
    PDFPrimitive* getCurrentPrimitive() override;

private:
    void insertFieldBuffer();
    PDFPrimitive* fieldBuffer_ = nullptr;
};
