// The shared image (an image resource made once and placed wherever a placement names it) and the placement
// of any shared resource, image or form, on a page or inside another form.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "PDFImage.h"
#include "PDFSharedResource.h"

class PDFAnnotation;

class PDFSharedImage : public PDFSharedResource, public PDFImageBase {
public:
    // Forgets the image (name, identity, size) and releases the decoded picture; it can be filled again.
    void reset() override;
    ~PDFSharedImage() override;

    void insert(PDF_HGLOBAL dib);
    void insert(PDF_HMETAFILE metafile, uint32_t background, const PDF_RECT& extent, PDF_HPALETTE palette);
    void insert(const char* fileName);
    void insert(uint32_t* kitImage);
    void insert(const void* buffer, int32_t length);
    // A tile repeated over width x height pixels; width and height become the resource's size.
    void insertPattern(PDF_HBITMAP tile, uint32_t colour1, uint32_t colour2, double width, double height);
    void insertPattern(const char* fileName, uint32_t colour1, uint32_t colour2, double width, double height);
    void insertPattern(PDF_HGLOBAL dib, uint32_t colour1, uint32_t colour2, double width, double height);

protected:
    friend class PDFFactory;
    PDFSharedImage() = default;
    void resetOwner() override { reset(); }

private:
    // True (after logging) when the resource holds an image already.
    bool refuseSecond() const;
};

class PDFSharedElement : public PDFElement {
public:
    void reset() override;
    ~PDFSharedElement() override;
    // Places the resource (resolving it) at x, y. An image takes its own size for a width or height of 0; a
    // form is drawn at its own size scaled by width and height (1 and 1: as it is).
    void setResource(PDFSharedResource* resource, double x, double y, double width, double height);
    PDFSharedResource* getResource() const { return resource_; }
    // The placed resource's identities: a form's own and its elements', an image's own.
    void getCRCs(std::set<uint32_t>& crcs) override;
    // The links of the placed form's elements, and of the forms placed in it, each placed where this
    // placement puts it: a page holds a link of its own for every place a form is put. What a form holds
    // is found once for each form (at each depth) and kept in `known`, which one page's placements share,
    // so a form placed many times, or in forms placed many times, costs its elements once: the count
    // stops at kMostPlacedLinks + 1, and placing visits only the elements that lead to links.
    struct FormLinks {
        uint64_t count = 0;                // at most kMostPlacedLinks + 1
        std::vector<PDFElement*> leading;  // its links, and the placements of forms that hold links
    };
    using KnownFormLinks = std::map<std::pair<const PDFSharedForm*, int>, FormLinks>;
    static constexpr uint64_t kMostPlacedLinks = INT16_MAX;
    uint64_t placedLinkCount(KnownFormLinks& known);
    void placeLinks(KnownFormLinks& known, const std::function<void(PDFAnnotation* link, const PDFRect& rect)>& visit);

protected:
    friend class PDFFactory;
    PDFSharedElement();
    void setMatrix(double x, double y, double width, double height);

private:
    // The placement's map from the resource's units to those it is placed in: x' = scaleX x + x0.
    struct Placement {
        double scaleX = 1, scaleY = 1, x0 = 0, y0 = 0;
    };
    // The form this placement draws at this depth of forms in forms; null for a picture, an unresolved
    // placement, or a depth past what a reader follows.
    PDFSharedForm* placedForm(int depth) const;
    static const FormLinks& linksIn(PDFSharedForm* form, int depth, KnownFormLinks& known);
    void placeLinks(const Placement& outer, int depth, KnownFormLinks& known,
                    const std::function<void(PDFAnnotation*, const PDFRect&)>& visit);
    PDFSharedResource* resource_ = nullptr;  // not owned
    Placement placement_;
};
