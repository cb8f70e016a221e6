// What the page and the elements need of an annotation: the base of link annotations and form fields.
// Their concrete classes live with the annotation and field code.
#pragma once

#include <cstdint>

#include "PDFObject.h"

class PDFAction;
class SvsStreamableAnnotation;

class PDFAnnotation : public PDFObject {
public:
    virtual void resolve() = 0;
    // Number of annotation objects this annotation contributes; adds its dynamic fields to fieldCount.
    virtual int16_t getCount(int16_t& fieldCount) = 0;
    virtual bool isField() const = 0;
    // Adds this annotation's record as a child of root.
    virtual void getStreamable(SvsStreamableAnnotation& root) = 0;
    // A new count-prefixed array of resource identities (element 0 the count); the caller deletes it.
    virtual uint32_t* getResourceList() = 0;
    virtual void setRect(const PDFRect& rect) = 0;
    virtual void setAction(PDFAction* action) = 0;

protected:
    PDFAnnotation() = default;
};
