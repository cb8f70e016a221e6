// Host texts that a reader shows as text (outline titles, field names, values and options, scripts): the
// suite keeps them in UTF-8, a PDF text string is PDFDocEncoding or UTF-16BE behind a byte order mark.
#pragma once

#include <string>
#include <string_view>

// The bytes of the text string for a UTF-8 text: PDFDocEncoding when every character has a code there
// (plain ASCII stays as it is), else FE FF and the UTF-16BE code units. Bytes that are not UTF-8 are taken
// as Windows characters, as the text elements take them.
std::string pdfTextString(std::string_view utf8);
