// Every wrapper of the PDF builder in one include.
#ifndef PDFWRAP_CPPPDF_H
#define PDFWRAP_CPPPDF_H

#include "CppPDFAction.h"
#include "CppPDFAdministrator.h"
#include "CppPDFAnnotation.h"
#include "CppPDFDocument.h"
#include "CppPDFElement.h"
#include "CppPDFFrame.h"
#include "CppPDFImage.h"
#include "CppPDFShared.h"

#endif
