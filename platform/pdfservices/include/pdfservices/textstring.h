// Host texts that a reader shows as text (outline titles, field names, values and options, scripts): the
// suite keeps them in UTF-8, a PDF text string is PDFDocEncoding or UTF-16BE behind a byte order mark.
#pragma once

#include <string>
#include <string_view>

// The bytes of the text string for a UTF-8 text: unchanged when it is plain ASCII (the same bytes in
// PDFDocEncoding), else FE FF and the UTF-16BE code units. Bytes that are not UTF-8 pass unchanged.
std::string pdfTextString(std::string_view utf8);
