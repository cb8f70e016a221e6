// Text elements: font selection, the three token buffers (text object, its end, the lines drawn outside
// it), the layout of single, multi-line and word-wrapped text with alignment, and the link styling.
#include "PDFText.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "PDFDocumentEpoch.h"
#include "PDFErrors.h"
#include "PDFFactory.h"
#include "PDFGeometry.h"
#include "pdfservices/SvsFontMetrics.h"

PDF_FACTORY_KIND(PDFFactory::text, PDFText);
PDF_FACTORY_KIND(PDFFactory::fieldText, PDFFieldText);

PDFText* PDFFactory::requestText() { return static_cast<PDFText*>(requestObject(text)); }
PDFFieldText* PDFFactory::requestFieldText() { return static_cast<PDFFieldText*>(requestObject(fieldText)); }

namespace {
// The font a text asked for last on this thread, with the tokens that select it at its size ("/name size
// Tf"): a long text sets the same font on line after line, and each time it took the document's font
// lock, searched its table and made these tokens anew. The record is trusted only for the same document
// while no document was made, reset or destroyed since (their records may be gone). The choice is plain
// data, so the thread's copy needs no set-up on first use; a name or tokens too long for it are not kept.
struct FontChoice {
    const PDFDocument* doc;
    uint64_t epoch;
    ePdfResourceType type;
    long size;
    PDFDocument::font* font;  // null: nothing kept
    size_t tokenLength;
    char name[64];  // NUL-terminated
    char tokens[128];
};
thread_local FontChoice tLastFont;

// The font record for name at size; tokens: where the tokens that select it stand (in the thread's kept
// choice, or in spare when they cannot be kept).
PDFDocument::font* chooseFont(PDFDocument* doc, const char* name, ePdfResourceType type, long size,
                              std::string& spare, std::string_view& tokens) {
    FontChoice& last = tLastFont;
    const uint64_t epoch = pdfDocumentEpoch();
    if (last.font && last.doc == doc && last.epoch == epoch && last.type == type && last.size == size &&
        std::strcmp(last.name, name) == 0) {
        tokens = std::string_view(last.tokens, last.tokenLength);
        return last.font;
    }
    PDFDocument::font* f = nullptr;
    doc->getFontResource(name, type, &f);
    PDFPrimitive p(32);
    p.addName(f->name);
    p.addInteger(size);
    p.addConstant("Tf");
    const std::string& made = p.str();
    const size_t nameLength = std::strlen(name);
    if (nameLength >= sizeof last.name || made.size() > sizeof last.tokens) {
        spare = made;
        tokens = spare;
        return f;
    }
    last.font = nullptr;  // a failure above left the kept choice as it was
    std::memcpy(last.name, name, nameLength + 1);
    std::memcpy(last.tokens, made.data(), made.size());
    last.tokenLength = made.size();
    last.doc = doc;
    last.epoch = epoch;
    last.type = type;
    last.size = size;
    last.font = f;
    tokens = std::string_view(last.tokens, last.tokenLength);
    return f;
}

[[noreturn]] void invalidWidths(int line) {
    ExGeneric* e = new ExGeneric();
    e->setText("PDFText: Invalid font widths.");
    e->insertBacktrace("PDFText", line, e->getText());
    ExManager::instance()->addException(e);
    throw e;
}

// The width of count characters in whole font units (exact in an integer); codes beyond the table weigh
// nothing. Four sums side by side keep the additions from waiting on each other. Left scalar: without a
// gather instruction the vector form spends more on widening each width than on the sum.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-vectorize")))
#endif
int64_t sumWidths(const int32_t* widths, size_t size, const char* text, size_t count) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    int64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    size_t i = 0;
    if (size >= 256) {
        for (; i + 8 <= count; i += 8) {
            s0 += widths[p[i]];
            s1 += widths[p[i + 1]];
            s2 += widths[p[i + 2]];
            s3 += widths[p[i + 3]];
            s0 += widths[p[i + 4]];
            s1 += widths[p[i + 5]];
            s2 += widths[p[i + 6]];
            s3 += widths[p[i + 7]];
        }
        for (; i < count; ++i) s0 += widths[p[i]];
    } else {
        for (; i < count; ++i) s0 += p[i] < size ? widths[p[i]] : 0;
    }
    return s0 + s1 + s2 + s3;
}

constexpr uint32_t kInsertTwice = 0x7D4371E7;
constexpr uint32_t kFontTwice = 0x7D45C98F;
constexpr uint32_t kNoFont = 0x7D42AC85;
constexpr uint32_t kNoWidths = 0x7D40DCD1;
}  // namespace

PDFText::PDFText() { setupPrimitives(); }

// An own clip goes back to the pool with the element's other parts (the element base does that on reset,
// and the factory resets every element before it is destroyed).
PDFText::~PDFText() = default;

void PDFText::setupPrimitives() {
    TFGuard g(getPrimitives().mutex());
    auto& items = getPrimitives().items();
    items.front()->addConstant("BT");
    endBuffer_ = new PDFPrimitive(4);
    endBuffer_->addConstant("ET");
    items.push_back(endBuffer_);
    lineBuffer_ = new PDFPrimitive(256);
    items.push_back(lineBuffer_);
    textBuffer_ = items.front();
}

void PDFText::resetBuffers() {
    TFGuard g(getPrimitives().mutex());
    for (PDFPrimitive* p : getPrimitives().items())
        if (p != textBuffer_ && p != endBuffer_) p->reset();
    // The text object's bounds mostly stand where they were: they are kept instead of written again.
    textBuffer_->resetTo("BT ");
    endBuffer_->resetTo("ET ");
}

PDFPrimitive* PDFText::textBuffer() { return textBuffer_; }

PDFPrimitive* PDFText::lineBuffer() { return lineBuffer_; }

PDFPrimitive* PDFText::getCurrentPrimitive() { return textBuffer(); }

void PDFText::reset() {
    fontSet_ = false;
    font_ = nullptr;
    widths_ = nullptr;
    widthCount_ = 0;
    fontSize_ = 0;
    inserted_ = false;
    linkStyled_ = false;
    ownsClip_ = false;
    underline_ = strikethrough_ = multiline_ = wordwrap_ = false;
    alignment_ = 0;
    rotation_ = 0;
    textRect_ = PDFRect();
    pendingLines_.reset();
    PDFStrokedElement::reset();
}

// ---- state setters ----

void PDFText::setFont(const char* name, long size, ePdfResourceType type) {
    if (fontSet_ || getIsResolved()) {
        pdfSoftError(kFontTwice);
        return;
    }
    if (!name) pdfRaiseMissing("the font name", __FILE__, __LINE__);
    PDFDocument* doc = getDocument();
    if (!doc) pdfRaise(pdfmsg::noDocument, __FILE__, __LINE__);
    // A size beyond what readers keep is written, and laid out, at that limit.
    const long limit = static_cast<long>(PDFPrimitive::kMaxReal);
    size = std::clamp(size, -limit, limit);
    std::string spare;
    std::string_view tokens;
    PDFDocument::font* f = chooseFont(doc, name, type, size, spare, tokens);
    font_ = f;
    // The record's widths are count-prefixed (element 0 the count) as the server hands them over.
    const std::vector<int32_t>& w = f->widths;
    if (!w.empty() && w[0] >= 0 && static_cast<size_t>(w[0]) == w.size() - 1) {
        widths_ = w.data() + 1;
        widthCount_ = w.size() - 1;
    } else {
        widths_ = w.data();
        widthCount_ = w.size();
    }
    fontSize_ = static_cast<double>(size);
    addCRC(f->crc);
    getCurrentPrimitive()->addVerbatim(tokens.data(), tokens.size());
    fontSet_ = true;
}

void PDFText::setRenderMode(int mode) {
    if (refuseChange()) return;
    if (mode < 0 || mode > 2) mode = 0;
    PDFPrimitive* p = getCurrentPrimitive();
    p->addInteger(mode);
    p->addConstant("Tr");
}

void PDFText::rotate(double r) {
    pdfRequireFinite("A text rotation", {r}, "PDFText", __LINE__);
    rotation_ = r;
}

void PDFText::setConcatMatrix(double a, double b, double c, double d, double e, double f) {
    pdfRequireFinite("A matrix entry", {a, b, c, d, e, f}, "PDFText", __LINE__);
    getCurrentPrimitive()->addMatrix(a, b, c, d, e, f);
}

// A link styles the text only when it comes before the text is placed; the text then keeps the link
// colour, so its own colour, width and dash setters are ignored from here on.
void PDFText::annotateWithURL(const char* url) {
    if (refuseChange()) return;
    PDFStrokedElement::annotateWithURL(url);
    styleAsLink();
}

void PDFText::annotateWithJavaScript(const char* script) {
    if (refuseChange()) return;
    PDFStrokedElement::annotateWithJavaScript(script);
    styleAsLink();
}

void PDFText::styleAsLink() {
    if (inserted_ || linkStyled_ || !getDocument()) return;
    PdfRGB c = getDocument()->getUrlColor();
    PDFStrokedElement::setFillColorRGB(c.red, c.green, c.blue);
    PDFStrokedElement::setStrokeColorRGB(c.red, c.green, c.blue);
    linkStyled_ = true;
}

void PDFText::setLinewidth(double width) {
    if (!linkStyled_) PDFStrokedElement::setLinewidth(width);
}
void PDFText::setFillColorRGB(double r, double g, double b) {
    if (!linkStyled_) PDFStrokedElement::setFillColorRGB(r, g, b);
}
void PDFText::setStrokeColorRGB(double r, double g, double b) {
    if (!linkStyled_) PDFStrokedElement::setStrokeColorRGB(r, g, b);
}
void PDFText::setDash(int phase, int count, const int* values) {
    if (!linkStyled_) PDFStrokedElement::setDash(phase, count, values);
}

// ---- measuring ----

double PDFText::calcWidth(const char* text, int n) {
    if (!font_ || font_->widths.empty()) invalidWidths(__LINE__);
    size_t count = n > 0 ? strnlen(text, static_cast<size_t>(n)) : std::strlen(text);
    return static_cast<double>(sumWidths(widths_, widthCount_, text, count)) / 1000.0 * fontSize_;
}

int PDFText::getIndexAtWidth(const char* text, double limit) {
    if (!font_ || font_->widths.empty()) pdfRaise(kNoWidths, "PDFText", __LINE__);
    double sum = 0;
    int i = 0;
    while (sum < limit && text[i]) {
        sum += charWidth(static_cast<unsigned char>(text[i])) / 1000.0 * fontSize_;
        ++i;
    }
    return i - 1;
}

// ---- layout ----

void PDFText::insert(double x, double y, const char* utf8, long length, double width, double height) {
    if (!fontSet_) pdfRaise(kNoFont, "PDFText", __LINE__);
    if (inserted_ || getIsResolved()) {
        pdfSoftError(kInsertTwice);
        return;
    }
    if (!utf8) pdfRaiseMissing("the text to insert", __FILE__, __LINE__);
    pdfRequireFinite("The position or size of a text", {x, y, width, height}, "PDFText", __LINE__);
    PDFDocument* doc = getDocument();
    if (!doc) pdfRaise(pdfmsg::noDocument, __FILE__, __LINE__);
    size_t raw = length > 0 ? strnlen(utf8, static_cast<size_t>(length)) : std::strlen(utf8);
    // Plain ASCII reads the same in the Windows character order: a single line of it is laid out from
    // the caller's bytes. Other text, and text split into lines (which wants its end marked), is
    // converted into storage the element keeps from one use to the next.
    const char* text = utf8;
    long n = static_cast<long>(raw);
    if (multiline_ || svsAsciiPrefix(std::string_view(utf8, raw)) != raw) {
        svsUtf8ToWinAnsi(std::string_view(utf8, raw), converted_);
        text = converted_.c_str();
        n = static_cast<long>(converted_.size());
    }
    auto measure = [&] { return calcWidth(text, static_cast<int>(std::min<long>(n, INT_MAX))); };

    if (height == 0) height = fontSize_;
    double natural = -1;  // the text's own width, once measured
    if (width == 0) width = natural = measure();
    double bottom, baseline;
    const double originY = doc->getOriginY();
    if (doc->getOrigin() == PDFDocument::topLeft) {
        bottom = originY - y - height;
        baseline = originY - y - fontSize_;
    } else {
        bottom = originY + y;
        baseline = originY + y + height - fontSize_;
    }
    double left = doc->getOriginX() + x;
    if (linkStyled_) {
        height += 1;
        bottom -= 1;
    }
    pdfSetHeldRect(getRect(), bottom + height, left, bottom, left + width);

    if (multiline_) {
        if (alignment_ & (alignMiddle | alignBottom)) pendingLines_ = std::make_unique<std::list<std::string>>();
        insertMultiLine(left, baseline, text, n);
        pendingLines_.reset();
    } else {
        double h = getRect().Top() - getRect().Bottom();
        if (alignment_ & alignMiddle) baseline -= (h - fontSize_) / 2 - 1;
        else if (alignment_ & alignBottom) baseline -= h - fontSize_;
        if (natural < 0) natural = measure();
        placeLine(left, baseline, text, n, natural);
    }
    inserted_ = true;
}

void PDFText::insertLine(double x, double y, const char* s, long n) {
    placeLine(x, y, s, n, calcWidth(s, static_cast<int>(n)));
}

void PDFText::placeLine(double x, double y, const char* s, long n, double w) {
    const PDFRect& box = getRect();
    if (alignment_ & alignCenter) x += (box.Right() - box.Left() - w) / 2;
    else if (alignment_ & alignRight) x += box.Right() - box.Left() - w;
    adjustTextRect(x, y);
    adjustTextRect(x + w, y + fontSize_);

    PDFPrimitive* p = getCurrentPrimitive();
    // The rotation stands directly in the matrix (no sine or cosine), as hosts pass it. The four entries
    // it makes are the same for every line, so they are written once and kept.
    if (matrixStart_.empty() || rotation_ != matrixRotation_) {
        PDFPrimitive m(32);
        for (double v : {1.0, rotation_, -rotation_, 1.0}) m.addReal(v, 3);
        matrixStart_ = m.str();
        matrixRotation_ = rotation_;
    }
    p->addTextLine(matrixStart_, x, y, s, static_cast<size_t>(n));

    if (linkStyled_) drawline(x, y - 0.5, x + w, y - 0.5);
    if (underline_ || strikethrough_) {
        const PdfRGB& st = getStrokeColor();
        const PdfRGB& fi = getFillColor();
        if (st.red == -1 && st.green == -1 && st.blue == -1 && fi.red > -1 && fi.green > -1 && fi.blue > -1)
            setStrokeColorRGB(fi.red, fi.green, fi.blue);
        if (underline_) drawline(x, y - 0.5, x + w, y - 0.5);
        if (strikethrough_) drawline(x, y + fontSize_ / 3 - 0.5, x + w, y + fontSize_ / 3 - 0.5);
    }
}

void PDFText::drawline(double x1, double y1, double x2, double y2) {
    PDFPrimitive* p = lineBuffer();
    p->addReal(x1, 3);
    p->addReal(y1, 3);
    p->addConstant("m");
    p->addReal(x2, 3);
    p->addReal(y2, 3);
    p->addConstant("l S");
}

void PDFText::adjustTextRect(double x, double y) {
    PDFRect& r = textRect_;
    if (r.Left() > x || r.Left() == 0) r.Left(x);
    else if (r.Right() < x) r.Right(x);
    if (r.Bottom() > y || r.Bottom() == 0) r.Bottom(y);
    else if (r.Top() < y) r.Top(y);
}

void PDFText::insertMultiLine(double x, double y, const char* textIn, long length) {
    std::string text(textIn);
    if (length == 0 || length > static_cast<long>(text.size())) length = static_cast<long>(text.size());
    double y0 = y;
    std::string brk = svsUtf8ToWinAnsi(getDocument()->getMultilineBreakString());
    long pos = 0;
    while (!brk.empty()) {
        size_t k = text.find(brk, static_cast<size_t>(pos));
        if (k == std::string::npos || static_cast<long>(k) >= length) break;
        if (static_cast<long>(k) == pos) {
            y -= fontSize_;
        } else {
            insertWrapped(x, y, text.c_str() + pos, static_cast<long>(k) - pos);
            y -= fontSize_;
        }
        pos = static_cast<long>(k + brk.size());
    }
    if (pos < length) insertWrapped(x, y, text.c_str() + pos, length - pos);

    if (pendingLines_) {
        double n = static_cast<double>(pendingLines_->size());
        double h = getRect().Top() - getRect().Bottom();
        if (alignment_ & alignMiddle) y0 -= (h - n * fontSize_) / 2;
        else if (alignment_ & alignBottom) y0 -= h - n * fontSize_;
        auto lines = std::move(pendingLines_);
        for (const std::string& line : *lines) {
            insertLine(x, y0, line.c_str(), static_cast<long>(line.size()));
            y0 -= fontSize_;
        }
    }
}

void PDFText::emit(double x, double y, const char* s, long n) {
    if (pendingLines_) pendingLines_->emplace_back(s, static_cast<size_t>(n));
    else if (n > 0) insertLine(x, y, s, n);
}

void PDFText::insertWrapped(double& x, double& y, const char* s, long n) {
    const PDFRect& box = getRect();
    double avail = (box.Right() - box.Left()) + 4.1;
    // A copy ending where the piece ends: the measuring stops at its NUL instead of running on into the
    // next paragraph.
    std::string piece(s, static_cast<size_t>(n));
    if (!wordwrap_) {
        emit(x, y, piece.c_str(), n);
        return;
    }
    const char* t = piece.c_str();
    if (!font_ || font_->widths.empty()) calcWidth(t, static_cast<int>(n));  // raises its error
    // The width of what is left is kept as a sum of whole font units, taking off each placed line's
    // characters, instead of measuring the rest again after every line: that made a long text's layout
    // grow with the square of its length. Whole units add up exactly, so every width is the one a fresh
    // measurement gives.
    auto units = [this](const char* from, long count) {
        double sum = 0;
        for (long i = 0; i < count; ++i) sum += charWidth(static_cast<unsigned char>(from[i]));
        return sum;
    };
    double left = units(t, n);
    double w = left / 1000.0 * fontSize_;
    long start = 0;
    while (w > avail) {
        long k = start + getIndexAtWidth(t + start, avail);
        if (k <= start) {
            insertLine(x, y, t + start, n - start);
            start = n;
            break;
        }
        long end = k, next;
        while (end > start && t[end - 1] != ' ') --end;
        next = end;
        while (end > start && t[end - 1] == ' ') --end;
        if (end == start) {
            end = start + getIndexAtWidth(t + start, avail);
            next = end;
        }
        emit(x, y, std::string(t + start, static_cast<size_t>(end - start)).c_str(), end - start);
        y -= fontSize_;
        left -= units(t + start, next - start);
        start = next;
        w = left / 1000.0 * fontSize_;
        if (n - start <= 0) break;
    }
    if (start < n) emit(x, y, std::string(t + start, static_cast<size_t>(n - start)).c_str(), n - start);
}

// ---- resolve ----

bool PDFText::withinRect(const PDFRect& outer, const PDFRect& inner) {
    return outer.Left() <= inner.Left() && inner.Right() <= outer.Right() && outer.Bottom() <= inner.Bottom() &&
           inner.Top() <= outer.Top();
}

bool PDFText::intersectingRect(PDFRect& r, const PDFRect& c) {
    PDFRect o;
    o.setRect(std::min(r.Top(), c.Top()), std::max(r.Left(), c.Left()), std::max(r.Bottom(), c.Bottom()),
              std::min(r.Right(), c.Right()));
    if (o.Left() < o.Right() && o.Bottom() < o.Top()) {
        r = o;
        return true;
    }
    return false;
}

void PDFText::resolve() {
    if (getIsResolved()) return;
    PDFRect& box = getRect();
    // What resolving changes, kept so that a failed resolve leaves the text as it was.
    const PDFRect before = box;
    PDFClip* const clipBefore = getClipRegion();
    const PDFRect& t = textRect_;
    if (t.Right() <= box.Right() && t.Bottom() >= box.Bottom() && t.Left() >= box.Left() && t.Top() <= box.Top()) {
        box = t;
    } else {
        PDFClip* clip = getClipRegion();
        if (!clip || withinRect(clip->getRect(), box) || intersectingRect(box, clip->getRect())) {
            PDFFactory* f = factory();
            if (f) {
                PDFClip* own = f->requestClip();
                own->setClippingRegion(box);
                own->setReuse(getReuse());
                setClipRegion(own);
                ownsClip_ = true;
            }
        }
    }
    try {
        PDFStrokedElement::resolve();
    } catch (...) {
        if (ownsClip_) {
            PDFClip* own = getClipRegion();
            setClipRegion(clipBefore);
            ownsClip_ = false;
            if (PDFFactory* f = factory()) f->reuseObject(own);
        }
        box = before;
        throw;
    }
}

// ---- PDFFieldText ----

PDFFieldText::PDFFieldText() { insertFieldBuffer(); }

PDFFieldText::~PDFFieldText() = default;

void PDFFieldText::insertFieldBuffer() {
    TFGuard g(getPrimitives().mutex());
    auto& items = getPrimitives().items();
    // After the text's own set-up: the field's buffer goes between "BT" and "ET".
    fieldBuffer_ = new PDFPrimitive(256);
    items.insert(std::next(items.begin()), fieldBuffer_);
}

PDFPrimitive* PDFFieldText::getCurrentPrimitive() { return fieldBuffer_; }

void PDFFieldText::reset() {
    // The field's buffer stays in its place between "BT" and "ET" and is emptied with the others.
    PDFText::reset();
}

void PDFFieldText::resolve() {
    if (getIsResolved()) return;
    PDFPrimitive *first, *last;
    {
        TFGuard g(getPrimitives().mutex());
        first = getPrimitives().items().front();
        last = getPrimitives().items().back();
    }
    const std::string firstBefore = first->str(), lastBefore = last->str();
    first->prependVerbatim("/Tx BMC ");
    last->addVerbatim("EMC ");
    try {
        PDFText::resolve();
    } catch (...) {
        first->reset();
        first->addVerbatim(firstBefore);
        last->reset();
        last->addVerbatim(lastBefore);
        throw;
    }
}

std::string PDFFieldText::getAttributes() { return getCurrentPrimitive()->str(); }
