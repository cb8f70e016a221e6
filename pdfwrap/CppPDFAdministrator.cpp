// The administrator wrapper: every member forwards to the facade of the same name.
#include "CppPDFAdministrator.h"

#include <string>
#include <vector>

#include "PDFAdministrator.h"
#include "WrapCall.h"

using pdfwrap::call;

namespace {
// Wraps the administrator facade behind plain C-style types and owns the facade object it holds.
// Four macros generate the matching getter and setter pairs, one macro for each way a value
// crosses over: unchanged, as an int flag, as a string list, or as a character buffer with a
// length. Members that don't fit a pair are written out by hand below them. The facade calls run
// inside call, under this class name and the method's own name.
constexpr const char* kAdministrator = "PDFAdministrator";
// The list a PDFStringList holds, handed to the facade itself so that a getter fills the caller's list.
std::vector<std::string>& listOf(const PDFStringList& list) {
    // The const_cast is there because the list's call operator is used on a const reference. The
    // static_cast checks nothing at run time, so that operator has to yield the address of a
    // std::vector<std::string>. The reference is good only while the caller's list lives.
    return *static_cast<std::vector<std::string>*>(const_cast<PDFStringList&>(list)());
}
}  // namespace

CppPDFAdministrator::CppPDFAdministrator() : administrator_(new PDFAdministrator()) {}
// Takes ownership of the pointer. Two wrappers must not be given the same one, since both
// destructors would delete it.
CppPDFAdministrator::CppPDFAdministrator(PDFAdministrator* administrator) : administrator_(administrator) {}
// Assigning the pointer already held changes nothing; without the comparison, the object would be
// deleted and its stale address kept. Assigning null frees the old facade and leaves nothing to
// forward to, so give the wrapper another facade before calling its members.
CppPDFAdministrator& CppPDFAdministrator::operator=(PDFAdministrator* administrator) {
    // The wrapper owns what it holds: the facade it gives up would otherwise be lost.
    if (administrator != administrator_) delete administrator_;
    administrator_ = administrator;
    return *this;
}
CppPDFAdministrator::~CppPDFAdministrator() { delete administrator_; }
// Lends the pointer without giving up ownership: the caller must not delete it or use it after the
// wrapper is gone.
CppPDFAdministrator::operator PDFAdministrator*() { return administrator_; }

// Pasting builds both the method names and the reported strings, so PageMaxQueueSize with int32_t
// yields getPageMaxQueueSize and setPageMaxQueueSize. A new entry needs the same pair declared in
// the wrapper's header and present on the facade.
#define PDFWRAP_ADMIN_VALUE(Name, Type)                                                          \
    Type CppPDFAdministrator::get##Name() {                                                      \
        return call(kAdministrator, "get" #Name, [&] { return administrator_->get##Name(); });   \
    }                                                                                            \
    void CppPDFAdministrator::set##Name(Type value) {                                            \
        call(kAdministrator, "set" #Name, [&] { administrator_->set##Name(value); });            \
    }
// The wrapper side uses int where the facade uses a truth value. The setter folds any nonzero
// number into true, so 2 and 1 store the same setting.
#define PDFWRAP_ADMIN_TRUTH(Name)                                                                          \
    int CppPDFAdministrator::get##Name() {                                                                 \
        return call(kAdministrator, "get" #Name, [&] { return pdfwrap::truth(administrator_->get##Name()); }); \
    }                                                                                                      \
    void CppPDFAdministrator::set##Name(int value) {                                                       \
        call(kAdministrator, "set" #Name, [&] { administrator_->set##Name(value != 0); });                 \
    }
// Both directions work on the vector inside the caller's list, with no copy made here. The
// setter's list is const to the caller, yet listOf passes it on as a mutable reference.
#define PDFWRAP_ADMIN_LIST(Name)                                                                 \
    void CppPDFAdministrator::get##Name(PDFStringList& list) {                                   \
        call(kAdministrator, "get" #Name, [&] { administrator_->get##Name(listOf(list)); });     \
    }                                                                                            \
    void CppPDFAdministrator::set##Name(const PDFStringList& list) {                             \
        call(kAdministrator, "set" #Name, [&] { administrator_->set##Name(listOf(list)); });     \
    }
// The getter lets the facade fill a local string and hands it to textOut before that string goes
// out of scope. The setter needs an explicit length because textIn is given the pointer and the
// count together.
#define PDFWRAP_ADMIN_TEXT(Name)                                                                             \
    void CppPDFAdministrator::get##Name(char* buffer, int* length) {                                         \
        call(kAdministrator, "get" #Name, [&] {                                                              \
            std::string text;                                                                                \
            administrator_->get##Name(text);                                                                 \
            pdfwrap::textOut(text, buffer, length);                                                          \
        });                                                                                                  \
    }                                                                                                        \
    void CppPDFAdministrator::set##Name(char* text, int length) {                                            \
        call(kAdministrator, "set" #Name, [&] { administrator_->set##Name(pdfwrap::textIn(text, length)); }); \
    }

// UseFontEmbeded is a flag and FontEmbeded is a list, despite the close names. The spelling
// becomes part of the method names, so changing it here breaks the match with the header and the
// facade.
PDFWRAP_ADMIN_VALUE(SimulatePatterns, ePdfSimulatePatterns)
PDFWRAP_ADMIN_LIST(TempFilesPaths)
PDFWRAP_ADMIN_TRUTH(LinearizedPdf)
PDFWRAP_ADMIN_TRUTH(UseFontEmbeded)
PDFWRAP_ADMIN_LIST(FontEmbeded)
PDFWRAP_ADMIN_LIST(FontEmbededLicensed)
PDFWRAP_ADMIN_LIST(FontFilesPaths)
PDFWRAP_ADMIN_VALUE(PageMaxQueueSize, int32_t)
PDFWRAP_ADMIN_VALUE(PageCompressionFactor, int16_t)
PDFWRAP_ADMIN_VALUE(PageCompressionMinimalSize, int32_t)
PDFWRAP_ADMIN_TEXT(ResourceCacheFilePath)
PDFWRAP_ADMIN_VALUE(ResourceCacheDiskSize, int32_t)
PDFWRAP_ADMIN_VALUE(ResourceCacheMemorySize, int32_t)
PDFWRAP_ADMIN_VALUE(ResourceCompressionFactor, int16_t)
PDFWRAP_ADMIN_VALUE(ThreadsConcurrentCount, int32_t)
PDFWRAP_ADMIN_TEXT(ServerFontPath)

void CppPDFAdministrator::getDefaultURLColor(int16_t& red, int16_t& green, int16_t& blue) {
    // The three references go straight through, so the facade writes into the caller's variables.
    call(kAdministrator, "getDefaultURLColor", [&] { administrator_->getDefaultURLColor(red, green, blue); });
}
void CppPDFAdministrator::setDefaultURLColor(int16_t red, int16_t green, int16_t blue) {
    call(kAdministrator, "setDefaultURLColor", [&] { administrator_->setDefaultURLColor(red, green, blue); });
}
// Written by hand because PDFWRAP_ADMIN_TEXT would also define a setter, and this name has just a
// getter here.
void CppPDFAdministrator::getResourceCacheFileName(char* buffer, int* length) {
    call(kAdministrator, "getResourceCacheFileName", [&] {
        std::string text;
        administrator_->getResourceCacheFileName(text);
        pdfwrap::textOut(text, buffer, length);
    });
}
int CppPDFAdministrator::addFont(char* name, int length) {
    return call(kAdministrator, "addFont",
                [&] { return pdfwrap::truth(administrator_->addFont(pdfwrap::textIn(name, length))); });
}
void CppPDFAdministrator::getFontList(PDFStringList& keys) {
    call(kAdministrator, "getFontList", [&] { administrator_->getFontList(listOf(keys)); });
}
void CppPDFAdministrator::removeFont(char* key, int length) {
    // The key is passed with its length and joined by textIn, as in addFont; nothing is returned
    // to say whether a font was found.
    call(kAdministrator, "removeFont", [&] { administrator_->removeFont(pdfwrap::textIn(key, length)); });
}
void CppPDFAdministrator::connect(const char* host, unsigned short port, const char* alias, int flag) {
    call(kAdministrator, "connect", [&] { administrator_->connect(host, port, alias, flag != 0); });
}
int CppPDFAdministrator::validPath(char* path, int length) {
    return call(kAdministrator, "validPath",
                [&] { return pdfwrap::truth(administrator_->validPath(pdfwrap::textIn(path, length))); });
}
