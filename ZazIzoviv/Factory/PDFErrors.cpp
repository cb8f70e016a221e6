// Hard and soft errors of the PDF builder.
#include "PDFErrors.h"

#include <cmath>

#include "PDFObject.h"
#include "talsp/log.h"

void pdfRaise(uint32_t number, const char* file, int32_t line, const std::vector<std::string>& args) {
    talspRaise(static_cast<int32_t>(number), pdfMessage(number, args), file, line);
}

void pdfRaiseMissing(const char* what, const char* file, int32_t line) {
    pdfRaise(pdfmsg::missingArgument, file, line, {what});
}

void pdfRaiseBadArgument(const std::string& what, const char* file, int32_t line) {
    pdfRaise(pdfmsg::badArgument, file, line, {what});
}

void pdfNotBuilt(const std::string& what, const char* file, int32_t line) {
    talspRaise(0, what + " is not built yet", file, line);
}

void pdfRaiseNotFinite(const char* what, const char* file, int32_t line) {
    pdfRaise(pdfmsg::notFinite, file, line, {what});
}

void pdfRequireHandedOut(const PDFObject* object, const PDFDocument* doc, const char* what, const char* file,
                         int32_t line) {
    if (object && (!doc || object->getDocument() != doc)) pdfRaise(pdfmsg::givenBack, file, line, {what});
}

// Readers draw nothing of a line or border for a dash array of [0 0], [-3 2] or [0 3]: the dashes (the
// entries at even places, which alternate with the gaps) are what draws, and an array of an odd count
// repeats with the roles of its entries swapped, so there every entry is a dash once.
void pdfRequireDrawableDashes(const char* what, int count, const int* dashes, const char* file, int line) {
    if (count < 0)
        pdfRaiseBadArgument(std::string(what) + " of " + std::to_string(count) + " values (the count must be 0 or more)",
                            file, line);
    if (count == 0 || !dashes) return;
    bool dashAboveZero = false, anyNegative = false;
    for (int i = 0; i < count; ++i) {
        dashAboveZero = dashAboveZero || (dashes[i] > 0 && (i % 2 == 0 || count % 2 == 1));
        anyNegative = anyNegative || dashes[i] < 0;
    }
    if (dashAboveZero && !anyNegative) return;
    std::string shown = "[";
    for (int i = 0; i < count && i < 8; ++i) shown += (i ? " " : "") + std::to_string(dashes[i]);
    shown += count > 8 ? " ...]" : "]";
    pdfRaiseBadArgument(std::string(what) + " " + shown +
                            " (no length may be negative, and one dash at least must be above 0)",
                        file, line);
}

void pdfSoftError(uint32_t number, const std::vector<std::string>& args, const char* source) {
    EFErrorHandler::instance()->writeLogProtocol(pdfMessage(number, args),
                                                 source ? std::string(source) : pdfMessage(pdfmsg::source), 2);
}
