// How the PDF builder reports: hard errors are generic errors with a message number, its text and one
// backtrace entry, registered and thrown by pointer; soft errors are log entries of type 2 whose source is
// the text of message 0x7D1199FB, after which the work goes on.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "pdfservices/SvsMessage.h"
#include "talsp/errors.h"

namespace pdfmsg {
constexpr uint32_t source = 0x7D1199FB;
constexpr uint32_t noDocument = 0x7D410969;
constexpr uint32_t missingArgument = 0x7D476A39;
constexpr uint32_t noPageCommitted = 0x7D41EDD1;
constexpr uint32_t nullElement = 0x7D42B143;
constexpr uint32_t nullAnnotation = 0x7D427BA0;
constexpr uint32_t bookmarkTooDeep = 0x7D46E73C;
constexpr uint32_t changeAfterResolve = 0x7D43B600;
constexpr uint32_t readBeforeResolve = 0x7D41D8CF;
constexpr uint32_t destinationX = 0x7D43F876;
constexpr uint32_t destinationY = 0x7D43FA76;
constexpr uint32_t destinationPage = 0x7D476220;
constexpr uint32_t noDestination = 0x7D4402AB;
constexpr uint32_t scriptTooLong = 0x7D4225CD;
constexpr uint32_t secondUrl = 0x7D46DD81;
constexpr uint32_t spoolFailed = 0x7D425C31;
constexpr uint32_t writeFailed = 0x7D44B6BC;
constexpr uint32_t threadError = 0x7D43F747;
constexpr uint32_t missingPage = 0x7D475303;
constexpr uint32_t tempFolderGone = 0x7D2230F0;
constexpr uint32_t fontFile = 0x7D472D79;
constexpr uint32_t resourceType = 0x7D41EADC;
constexpr uint32_t adminNotConnected = 0x7D46B691;
constexpr uint32_t notFinite = svsmsg::notFinite;
constexpr uint32_t pageSize = svsmsg::pageSize;
constexpr uint32_t badArgument = svsmsg::badArgument;
constexpr uint32_t actionLeftOut = svsmsg::actionLeftOut;
constexpr uint32_t destinationBeyondEnd = svsmsg::destinationBeyondEnd;
constexpr uint32_t nameTooLong = svsmsg::nameTooLong;
constexpr uint32_t tooManyBookmarks = svsmsg::tooManyBookmarks;
constexpr uint32_t emptyResource = svsmsg::emptyResource;
constexpr uint32_t givenBack = svsmsg::givenBack;
constexpr uint32_t bookmarkBeyondEnd = svsmsg::bookmarkBeyondEnd;
constexpr uint32_t stillHeld = svsmsg::stillHeld;
constexpr uint32_t pictureRefused = svsmsg::pictureRefused;
}  // namespace pdfmsg

// Raises a generic error with the message's text and the arguments placed in it.
[[noreturn]] void pdfRaise(uint32_t number, const char* file, int32_t line, const std::vector<std::string>& args = {});
// Raises message 0x7D476A39 naming the argument that is missing ("the URL").
[[noreturn]] void pdfRaiseMissing(const char* what, const char* file, int32_t line);
// Raises message 0x7D48F101 with a text that says what is wrong with the argument.
[[noreturn]] void pdfRaiseBadArgument(const std::string& what, const char* file, int32_t line);
// Raises an error for a part of the builder that does not exist yet; its text says so plainly.
[[noreturn]] void pdfNotBuilt(const std::string& what, const char* file, int32_t line);
// Raises message 0x7D48F0A1 naming what.
[[noreturn]] void pdfRaiseNotFinite(const char* what, const char* file, int32_t line);
// Raises message 0x7D48F0A1 naming what when any value is NaN or infinite: such a number cannot be written
// into a file, and refusing it where the host hands it over says which call was wrong. The test stands
// here, in line, since every line of text and every coordinate goes through it.
inline void pdfRequireFinite(const char* what, std::initializer_list<double> values, const char* file,
                             int32_t line) {
    for (double v : values)
        if (!std::isfinite(v)) pdfRaiseNotFinite(what, file, line);
}
class PDFObject;
class PDFDocument;
// Raises message 0x7D48F107 naming what, unless the object is handed out for the document doc: an object
// given back to the factory is reset and pooled, and handed out again for another use, so it cannot be
// added anywhere (nor one of another document, whose objects go back when that document goes).
void pdfRequireHandedOut(const PDFObject* object, const PDFDocument* doc, const char* what, const char* file,
                         int32_t line);
// Raises message 0x7D48F101 for a dash count below 0, or a dash array readers cannot draw: a negative
// length, or no dash above 0 (a dash is an entry at an even place, or any entry of an array of an odd
// count, which repeats with dashes and gaps swapped). count values of dashes are read; a count of 0, or no
// array, is no dash array and passes. what names the array in the message ("a border's dash array").
void pdfRequireDrawableDashes(const char* what, int count, const int* dashes, const char* file, int line);
// Logs a soft error (type 2) to the process protocol, or to the given one.
void pdfSoftError(uint32_t number, const std::vector<std::string>& args = {}, const char* source = nullptr);
