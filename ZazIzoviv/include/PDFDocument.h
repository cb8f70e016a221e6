// The client side of one PDF file under construction: geometry, options, the Info dictionary, the font
// table, the current page and the bookmarker; commitPage turns the page into the texts the server needs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PDFObject.h"
#include "pdfservices/PDFPrimitive.h"
#include "talsp/containers.h"

class PDFFactory;
class PDFPage;
class PDFBookmarker;
class PDFSharedForm;
class PDFSrvDocumentProxy;

class PDFDocument : public PDFObject {
public:
    enum OriginType { topLeft = 0, bottomLeft = 1 };
    // The page sizes readers accept, in points.
    static constexpr double kMinPageSize = 3;
    static constexpr double kMaxPageSize = 14400;

    struct font {
        uint32_t crc = 0;
        std::string name;
        std::vector<int32_t> widths;  // one width per character code from 0, thousandths of the size
    };

    void reset() override;
    ~PDFDocument() override;

    void setPageSize(double width, double height);
    void setMargins(double top, double left, double bottom, double right);
    double getPageWidth() const;
    double getPageHeight() const;
    double getOriginX() const;
    double getOriginY() const;
    OriginType getOrigin() const { return origin_; }
    void setOrigin(OriginType o) { origin_ = o; }
    double getFullPageWidth() const { return pageWidth_; }
    double getFullPageHeight() const { return pageHeight_; }
    const PDFRect& getMargins() const { return margins_; }
    // Directs the geometry queries to the form (its own size unless one is given); null: back to the page.
    void scopeToForm(PDFSharedForm* form, double width = 0, double height = 0);
    void setMultilineBreakString(const char* s);
    void setMultilineBreakString(const std::string& s) { breakString_ = s; }
    std::string getMultilineBreakString() const { return breakString_; }
    PdfRGB getUrlColor() const { return urlColor_; }
    ePdfSimulatePatterns getSimulatePatterns() const { return simulatePatterns_; }
    int getPageNumber() const { return pageNumber_; }
    PDFPage* getPage() const { return page_; }
    void setPage(PDFPage* page) { page_ = page; }
    PDFFactory* getFactory() const { return factory_; }
    void setFactory(PDFFactory* f) { factory_ = f; }
    PDFBookmarker*& getBookmarker();
    // A go-to destination of a committed page: save refuses a document that lacks the page it leads to.
    void noteDestinationPage(int32_t page) { highestDestination_ = std::max<int64_t>(highestDestination_, page); }
    void setInfoOptions(const char* creator, const char* title, const char* subject, const char* keywords,
                        const char* author);
    const PDFPrimitive& getInfo() const { return info_; }
    void setEventLogger(const char* name);
    void setFileLogger(const char* folder, const char* file, int32_t first, int32_t second, const char* name);

    void commitPage();
    void save(const char* fileName);

    void getFontResource(const char* name, ePdfResourceType type, font** out);
    bool findResource(uint32_t crc, ePdfResourceType type, int32_t*, std::string& name);
    void addResource(uint32_t crc, ePdfResourceType type, const std::string& part1, const std::string& part2,
                     uint32_t nextCrc, int32_t*, std::string& name);

    // Where this document placed a form of exactly these bytes (its dictionary part, its content and the key
    // text its caller gave, each compared whole: a form of another content with the same CRC-32 is not it):
    // true with its key and resource name. notePlacedForm records a form once it is placed.
    bool placedForm(uint32_t crc, const std::string& part1, const std::string& part2, const std::string& keyText,
                    uint32_t& key, std::string& name);
    void notePlacedForm(uint32_t crc, const std::string& part1, const std::string& part2, const std::string& keyText,
                        uint32_t key, const std::string& name);

    // The bridge to this document's server document.
    PDFSrvDocumentProxy* getServerProxy() const { return proxy_.get(); }

protected:
    friend class PDFFactory;
    explicit PDFDocument(PDFFactory* factory);
    PDFDocument(bool linearized, bool useFontEmbeded, bool simulatePatterns, double red, double green, double blue,
                PDFFactory* factory);

private:
    std::string bookmarkRecords();

    PDFSharedForm* scopedForm_ = nullptr;
    double formWidth_ = 0;
    double formHeight_ = 0;
    std::unique_ptr<PDFSrvDocumentProxy> proxy_;
    OriginType origin_ = topLeft;
    double pageHeight_ = 792;
    double pageWidth_ = 612;
    PDFRect margins_;
    TSTValMap<std::string, std::unique_ptr<font>> fonts_;
    font* lastFont_ = nullptr;  // the font table's last answer, for the same name and type
    std::string lastFontName_;
    ePdfResourceType lastFontType_ = ePdfFont;
    std::string breakString_ = "\r\n";
    PdfRGB urlColor_{0, 0, 1};
    ePdfSimulatePatterns simulatePatterns_ = ePdfSimulatePatternsOn;
    int pageNumber_ = 0;
    int64_t highestDestination_ = -1;  // the highest page a committed go-to action leads to
    size_t lastContentSize_ = 0;  // room the next page's content is read into
    PDFPrimitive info_{256};
    TFMutex fontMutex_;
    TFMutex controlMutex_;
    // The forms this document placed, by the CRC-32 their search started from, each with its bytes.
    struct PlacedForm {
        std::string part1, part2, keyText;
        uint32_t key = 0;
        std::string name;
    };
    std::map<uint32_t, std::vector<PlacedForm>> placedForms_;
    TFMutex formsMutex_;
    PDFPage* page_ = nullptr;
    PDFBookmarker* bookmarker_ = nullptr;
    PDFFactory* factory_ = nullptr;
};
