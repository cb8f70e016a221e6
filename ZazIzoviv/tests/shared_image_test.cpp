// Shared images and placements: an image made once and placed by reference, a form placed at its own size,
// the placement's geometry in both origin modes, and what a resolved or refilled resource does.
#include <gtest/gtest.h>

#include "PDFDocument.h"
#include "PDFErrors.h"
#include "PDFFactory.h"
#include "PDFPath.h"
#include "PDFSharedImage.h"
#include "imaging_fixtures.h"
#include "pipeline_support.h"

using namespace pipeline_test;
namespace fx = imaging_fixtures;

namespace {
class SharedImages : public BuilderWithDocument {
protected:
    std::string picture = fx::png(30, 20, 3, [](int x, int y) { return uint32_t(x * 8) << 16 | uint32_t(y * 12) << 8; });
};
}  // namespace

TEST_F(SharedImages, AnImageIsMadeOnceAndPlacedByItsName) {
    PDFSharedImage* image = factory.requestSharedImage();
    image->insert(picture.data(), int32_t(picture.size()));
    EXPECT_EQ(image->getWidth(), 30);
    EXPECT_EQ(image->getHeight(), 20);
    EXPECT_EQ(image->getName().rfind("Im", 0), 0u);
    // Width and height 0 take the image's own size; the placement names the image and draws it.
    PDFSharedElement* e = factory.requestSharedElement();
    e->setResource(image, 0, 0, 0, 0);
    EXPECT_EQ(resolvedContent(e), "q 30 0 0 20 36 736 cm /" + image->getName() + " Do Q ");
    std::set<uint32_t> crcs;
    e->getCRCs(crcs);
    EXPECT_EQ(crcs, std::set<uint32_t>{image->getCrc()});
    // The same picture placed as an ordinary image is the same resource.
    PDFImage* plain = factory.requestImage();
    plain->insert(0, 0, picture.data(), int32_t(picture.size()), 0, 0);
    EXPECT_EQ(plain->getCrc(), image->getCrc());

    // A second picture is only logged; after a reset the resource takes one again.
    size_t logged = log->count();
    std::string other = fx::png(5, 5, 3, [](int, int) { return 0x00FF00u; });
    image->insert(other.data(), int32_t(other.size()));
    EXPECT_EQ(log->count(), logged + 1);
    EXPECT_EQ(image->getWidth(), 30);
    image->reset();
    EXPECT_EQ(image->getCrc(), 0u);
    image->insert(other.data(), int32_t(other.size()));
    EXPECT_EQ(image->getWidth(), 5);
    // A tiled image has the area's size.
    PDFSharedImage* tiled = factory.requestSharedImage();
    uint8_t bits[1] = {0x80};
    PDF_HBITMAP__ tile{1, 1, 1, 1, bits, nullptr, 0};
    tiled->insertPattern(&tile, 0x000000, 0xFFFFFF, 12, 8);
    EXPECT_EQ(tiled->getWidth(), 12);
    EXPECT_EQ(tiled->getHeight(), 8);
}

TEST_F(SharedImages, PlacementGeometryOfFormsAndImages) {
    PDFSharedForm* form = factory.requestSharedForm();
    form->setSize(200, 100);
    doc->scopeToForm(form);
    PDFPath* p = factory.requestPath();
    p->rectangle(0, 0, 200, 100);
    p->paint(PDFPath::stroke);
    form->addElement(p);
    doc->scopeToForm(nullptr);

    // Top-left: a form of height 100 at (10, 20) hangs from originY - 20.
    PDFSharedElement* e = factory.requestSharedElement();
    e->setResource(form, 10, 20, 1, 1);
    EXPECT_EQ(resolvedContent(e), "q 1 0 0 1 46 636 cm /" + form->getName() + " Do Q ");
    // Scaled, it still hangs from there, and its rectangle is what it covers.
    PDFSharedElement* scaled = factory.requestSharedElement();
    scaled->setResource(form, 10, 20, 2, 0.5);
    EXPECT_EQ(resolvedContent(scaled), "q 2 0 0 0.5 46 686 cm /" + form->getName() + " Do Q ");
    EXPECT_EQ(scaled->getRect().Top(), 736);
    EXPECT_EQ(scaled->getRect().Bottom(), 686);
    EXPECT_EQ(scaled->getRect().Right(), 446);
    std::set<uint32_t> crcs;
    e->getCRCs(crcs);
    EXPECT_TRUE(crcs.count(form->getCrc()));
    // A form placed with width and height 0 keeps them: a degenerate matrix, nothing visible.
    PDFSharedElement* zero = factory.requestSharedElement();
    zero->setResource(form, 0, 0, 0, 0);
    EXPECT_NE(resolvedContent(zero).find("q 0 0 0 0 36 756 cm"), std::string::npos) << resolvedContent(zero);
    // Bottom-left: y counts up from the bottom margin.
    doc->setOrigin(PDFDocument::bottomLeft);
    PDFSharedImage* image = factory.requestSharedImage();
    image->insert(picture.data(), int32_t(picture.size()));
    PDFSharedElement* up = factory.requestSharedElement();
    up->setResource(image, 10, 20, 60, 40);
    EXPECT_EQ(resolvedContent(up), "q 60 0 0 40 46 56 cm /" + image->getName() + " Do Q ");
    EXPECT_EQ(up->getRect().Top(), 96);
    // A resolved placement takes no other resource; a null one is refused.
    size_t logged = log->count();
    up->setResource(form, 0, 0, 1, 1);
    EXPECT_EQ(log->count(), logged + 1);
    EXPECT_EQ(up->getResource(), image);
    PDFSharedElement* none = factory.requestSharedElement();
    EXPECT_EQ(thrownNumber([&] { none->setResource(nullptr, 0, 0, 1, 1); }), pdfmsg::missingArgument);
}
