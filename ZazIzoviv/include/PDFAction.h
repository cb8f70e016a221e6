// Actions: the entries of one PDF action dictionary as tokens, plus a go-to destination that travels in
// the action record. Go-to, script, reset-form, submit-form and URI kinds.
#pragma once

#include <cstdint>
#include <string>

#include "PDFObject.h"
#include "pdfservices/PDFPrimitive.h"
#include "talsp/containers.h"

class SvsStreamableAction;
class PDFFactory;

class PDFAction : public PDFObject {
public:
    void reset() override;
    ~PDFAction() override;
    virtual void getContent(std::string& out);
    virtual unsigned getContentSize();
    virtual void resolve() { resolved_ = true; }
    virtual void getStreamable(SvsStreamableAction& record);
    bool getIsResolved() const { return resolved_; }
    TSTValDlist<PDFPrimitive*>& getPrimitives() { return buffers_; }
    // What the action lacks that a reader needs ("A URI action without a URL"), or null. Such an action is
    // left out of its annotation with a logged warning, since a reader cannot carry it out.
    const char* getLack() const { return lack_; }

protected:
    PDFAction();
    const char* lack_ = nullptr;
    virtual PDFPrimitive* getCurrentPrimitive();
    virtual void setupPrimitives();
    bool resolved_ = false;

private:
    TSTValDlist<PDFPrimitive*> buffers_;
};

class PDFGotoAction : public PDFAction {
public:
    void reset() override;
    void getStreamable(SvsStreamableAction& record) override;
    void setDestination(double x, double y, int32_t page);
    double getX() const { return x_; }
    double getY() const { return y_; }
    int32_t getPage() const { return page_; }

protected:
    friend class PDFFactory;
    PDFGotoAction();

private:
    double x_ = -1.0;
    double y_ = -1.0;
    int32_t page_ = -1;
};

class PDFJavaScriptAction : public PDFAction {
public:
    static constexpr size_t kMaxScript = 65535;
    void reset() override;
    void resolve() override;
    void insertScript(const char* script);

protected:
    friend class PDFFactory;
    PDFJavaScriptAction();
    const std::string& getJavaScript() const { return script_; }
    void setJavaScript(const std::string& s) { script_ = s; }

private:
    std::string script_;
};

class PDFResetFormAction : public PDFAction {
public:
    void reset() override;

protected:
    friend class PDFFactory;
    PDFResetFormAction();
};

class PDFSubmitFormAction : public PDFAction {
public:
    void reset() override;
    void resolve() override;
    void insertURL(const char* url);
    bool getIncludeNoValueFields() const { return includeNoValueFields_; }
    void setIncludeNoValueFields(bool v) { includeNoValueFields_ = v; }
    bool getFormat() const { return format_; }
    void setFormat(bool v) { format_ = v; }

protected:
    friend class PDFFactory;
    PDFSubmitFormAction();

private:
    bool urlSet_ = false;
    bool includeNoValueFields_ = true;
    bool format_ = true;
};

class PDFUriAction : public PDFAction {
public:
    void reset() override;
    void insertURL(const char* url);

protected:
    friend class PDFFactory;
    PDFUriAction();

private:
    bool urlSet_ = false;
};
