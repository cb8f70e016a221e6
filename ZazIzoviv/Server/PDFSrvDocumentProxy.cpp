// The document bridge: forwards to the server document and gathers the texts of pending errors into the
// error that passes it.
#include "PDFSrvDocumentProxy.h"

#include <climits>
#include <new>

#include "PDFErrors.h"
#include "PDFSrvApplication.h"
#include "PDFSrvDocument.h"
#include "pdfservices/wholenumber.h"

namespace {
// Runs one forwarding call with the bridge's error gathering around it.
template <class F>
auto gathered(F&& call) -> decltype(call()) {
    // The handlers are tried in order, and a throw from one is not caught by the others, so an
    // ExMemory passes with its text untouched and no pending errors are gathered for it.
    try {
        return call();
    } catch (ExMemory*) {
        throw;
    } catch (ExGeneric* e) {
        std::string text = e->getText() + "\n";
        // Taken off the manager's list before the report, so that its own text, which already
        // leads the report, is not gathered a second time as a pending error.
        if (e->isRegistered()) ExManager::instance()->unRegisterException(e);
        e->setText(ExManager::instance()->reportExceptions(true, text));
        throw;
    } catch (const std::bad_alloc&) {
        throw ExMemory::instance();
    } catch (...) {
        // This exception has no text that could be extended, so the report's result is dropped.
        ExManager::instance()->reportExceptions(true, std::string());
        throw;
    }
}
}  // namespace

PDFSrvDocumentProxy::PDFSrvDocumentProxy() {
    try {
        document_ = std::make_unique<PDFSrvDocument>();
    } catch (const std::bad_alloc&) {
        throw ExMemory::instance();
    }
}

// Defaulted here, where PDFSrvDocument is a complete type, as unique_ptr needs that to delete it.
PDFSrvDocumentProxy::~PDFSrvDocumentProxy() = default;

int PDFSrvDocumentProxy::getSimulatePatterns() {
    PDFSrvApplication* app = PDFSrvApplication::existing();
    return app ? app->settings.getSimulatePatterns() : 1;
}

void PDFSrvDocumentProxy::getDefaultURLColor(int& red, int& green, int& blue) {
    // Blue stands when no application exists; reading the settings does not create one.
    double r = 0, g = 0, b = 255;
    if (PDFSrvApplication* app = PDFSrvApplication::existing()) app->settings.getDefaultURLColor(r, g, b);
    // The bounds are those of int, so nothing here narrows a part to 0..255.
    red = svsWholeNumber<int>(r, INT_MIN, INT_MAX);
    green = svsWholeNumber<int>(g, INT_MIN, INT_MAX);
    blue = svsWholeNumber<int>(b, INT_MIN, INT_MAX);
}

void PDFSrvDocumentProxy::setOptions(bool linearized, bool embedFonts) {
    if (document_) document_->setOptions(linearized, embedFonts);
}

void PDFSrvDocumentProxy::setEventLogger(const char* name) {
    if (document_) gathered([&] { document_->setEventLogger(name ? name : ""); });
}

void PDFSrvDocumentProxy::setFileLogger(const char* folder, const char* file, int32_t first, int32_t second,
                                        const char* name) {
    if (!document_) return;
    // With both missing, the folder is the one named. The check stands outside gathered, so
    // pending errors are not added to this one.
    if (!folder || !file) pdfRaiseMissing(folder ? "the log file name" : "the log folder", __FILE__, __LINE__);
    gathered([&] { document_->setFileLogger(folder, file, first, second, name ? name : ""); });
}

bool PDFSrvDocumentProxy::findResource(uint32_t crc, uint16_t type, std::string& name) {
    if (!document_) return false;
    return gathered([&] { return document_->findResource(crc, type, name); });
}

void PDFSrvDocumentProxy::addResource(uint32_t crc, uint16_t type, const std::string& part1,
                                      std::string_view part2, uint32_t nextCrc, std::string& name,
                                      const SvsDrawnStretches* drawn) {
    if (!document_) return;
    gathered([&] { document_->addResource(crc, type, part1, part2, nextCrc, name, 0, drawn); });
}

void PDFSrvDocumentProxy::getFontResource(const char* fontName, uint16_t type, std::vector<int32_t>& widths,
                                          uint32_t& crc, std::string& name) {
    if (!document_) return;
    if (!fontName) pdfRaiseMissing("the font name", __FILE__, __LINE__);
    gathered([&] {
        // Collected apart and appended only after the call succeeds: a failure leaves the caller's
        // widths as they were. Two widths already there and three fetched make five. The crc and
        // name go straight to the document and have no such protection.
        std::vector<int32_t> got;
        document_->getFontResource(fontName, type, got, crc, name);
        widths.insert(widths.end(), got.begin(), got.end());
    });
}

std::string PDFSrvDocumentProxy::takeContentStorage() {
    return document_ ? document_->takeContentStorage() : std::string();
}

void PDFSrvDocumentProxy::commitPage(std::string fragment, std::string content, std::string annotations,
                                     std::string bookmarks, const std::set<uint32_t>& ids) {
    // Without a server document there is nowhere for the page to go: that is an error, not a silent drop.
    if (!document_) pdfRaise(pdfmsg::spoolFailed, __FILE__, __LINE__);
    gathered([&] {
        // These own the pieces until every allocation has succeeded, so a failure halfway frees
        // those already made.
        std::unique_ptr<std::string> f, c, a, b;
        std::unique_ptr<uint32_t[]> array;
        try {
            f = std::make_unique<std::string>(std::move(fragment));
            c = std::make_unique<std::string>(std::move(content));
            a = std::make_unique<std::string>(std::move(annotations));
            b = std::make_unique<std::string>(std::move(bookmarks));
            // One element more than there are ids, as the count goes first: ids 9 and 7 become 2,
            // 7, 9, ascending and without duplicates because they come from a set.
            array.reset(new uint32_t[ids.size() + 1]);
        } catch (const std::bad_alloc&) {
            throw ExMemory::instance();
        }
        array[0] = static_cast<uint32_t>(ids.size());
        size_t i = 1;
        for (uint32_t id : ids) array[i++] = id;
        // Ownership ends here: after the releases nothing in this method frees the five pieces,
        // even if the call throws.
        document_->commitPage(f.release(), c.release(), a.release(), b.release(), array.release());
    });
}

void PDFSrvDocumentProxy::save(const std::string& fileName, const std::string& catalogExtra,
                               const std::string& info, const std::string& bookmarks) {
    // As in commitPage, a missing document is an error, since a silent return would look like a
    // finished save.
    if (!document_) pdfRaise(pdfmsg::writeFailed, __FILE__, __LINE__);
    gathered([&] { document_->save(fileName, catalogExtra, info, bookmarks); });
}
