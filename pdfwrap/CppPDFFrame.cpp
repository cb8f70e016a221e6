// The exception, start and stop, the lists of texts and the root wrapper; the translation every member
// runs its builder call in.
#include "CppPDFFrame.h"

#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "PDFApplication.h"
#include "PDFObject.h"
#include "WrapCall.h"
#include "talsp/errors.h"

namespace pdfwrap {

// Translates builder failures into CppPDFException and supplies the text helpers, the string list
// with its iterator, and the root object wrapper. Wrapper members run their builder calls in
// pdfwrap::call, whose catch block hands the exception in flight to rethrowTranslated; the list
// classes use listCall instead, which keeps the text of a standard exception. PDFStringList owns a
// vector behind a void pointer, and an iterator holds that vector's address with a position, so
// the list has to outlive its iterators. CppPDFException owns copies of its texts, which lets a
// builder error be deleted before the translated one is thrown.
[[noreturn]] void rethrowTranslated(const char* builderClass, const char* member) {
    try {
        // A bare throw raises the current exception again so that the handlers below can sort it
        // by type. With none in flight it would end in std::terminate, so this function may be
        // called only while an exception is being handled.
        throw;
    } catch (EFError* e) {
        // This must come before the delete below: the number and texts are read from e, and the
        // constructor copies the temporary strings before they vanish.
        CppPDFException translated(e->getErrorNumber(), e->getText().c_str(), e->backtraceText().c_str());
        if (!dynamic_cast<ExMemory*>(e)) {
            // Unregistering comes before the delete, or the manager's list would keep a pointer to
            // a freed error.
            if (e->isRegistered()) ExManager::instance()->unRegisterException(e);
            delete e;
        }
        throw translated;
    } catch (const CppPDFException&) {
        // A failure that a nested wrapper call has already translated keeps its own number and
        // text instead of becoming -1.
        throw;
    } catch (...) {
        // The what() of a standard exception is dropped here: a std::bad_alloc during PDFText's
        // setFont leaves as "UEX: PDFText::setFont".
        const std::string text = std::string("UEX: ") + builderClass + "::" + member;
        throw CppPDFException(-1, text.c_str(), nullptr);
    }
}

std::string textIn(const char* text, int length) {
    if (length < 0 || (!text && length > 0)) throw std::invalid_argument("text");
    // Zero is handled apart so that a null text, allowed with length 0, never reaches the string
    // constructor.
    return length == 0 ? std::string() : std::string(text, static_cast<size_t>(length));
}

// Meant for two calls: for "abc" the first, without a buffer, sets *length to 4; the second copies
// three letters and a zero byte and sets it to 3. The incoming *length is not read, so the buffer
// must already have room for the text's length + 1.
void textOut(const std::string& text, char* buffer, int* length) {
    if (!length) throw std::invalid_argument("length");
    const int n = static_cast<int>(text.size());
    if (!buffer) {
        *length = n + 1;
        return;
    }
    *length = n;
    std::memcpy(buffer, text.data(), text.size());
    buffer[n] = '\0';
}

}  // namespace pdfwrap

namespace {
// Null stays null, so a missing text remains distinct from an empty one. The array form of new
// pairs with the delete[] in the CppPDFException destructor.
char* copyText(const char* text) {
    if (!text) return nullptr;
    const size_t n = std::strlen(text) + 1;
    char* copy = new char[n];
    std::memcpy(copy, text, n);
    return copy;
}

using TextList = std::vector<std::string>;
// A place in a borrowed list. next runs from 0 to size + 1; from 1 to size, the text at index next
// - 1 is current.
struct ListPosition {
    TextList* list;
    size_t next;  // index of the text after the current one; 0 before the first
};
TextList& listOf(void* list) { return *static_cast<TextList*>(list); }
ListPosition& positionOf(void* iterator) { return *static_cast<ListPosition*>(iterator); }

// The lists call the standard library, not the builder: its exceptions give -1 and their own text.
template <class F>
decltype(auto) listCall(const char* member, F&& f) {
    try {
        return f();
    } catch (const std::exception& e) {
        throw CppPDFException(-1, e.what(), nullptr);
    } catch (...) {
        const std::string text = std::string("UEX: ") + member;
        throw CppPDFException(-1, text.c_str(), nullptr);
    }
}
}  // namespace

CppPDFException::CppPDFException() : error_(0), message_(nullptr), backtrace_(nullptr) {}

CppPDFException::CppPDFException(int32_t error, const char* message, const char* backtrace)
    : error_(error), message_(copyText(message)), backtrace_(nullptr) {
    try {
        // Copied in the body, inside a try, because a constructor that throws gets no destructor
        // call: message_ would leak if this second allocation failed.
        backtrace_ = copyText(backtrace);
    } catch (...) {
        delete[] message_;
        throw;
    }
}

CppPDFException::CppPDFException(const CppPDFException& other)
    : CppPDFException(other.error_, other.message_, other.backtrace_) {}

CppPDFException& CppPDFException::operator=(const CppPDFException& other) {
    if (this == &other) return *this;
    // Copying first means that a failed allocation leaves this exception unchanged; after the
    // swaps, the destructor of copy frees the old texts.
    CppPDFException copy(other);
    std::swap(error_, copy.error_);
    std::swap(message_, copy.message_);
    std::swap(backtrace_, copy.backtrace_);
    return *this;
}

CppPDFException::~CppPDFException() {
    delete[] message_;
    delete[] backtrace_;
}

// Null when no message was given. The pointer is good only while this exception lives and is not
// assigned to.
const char* CppPDFException::message() const { return message_; }
const char* CppPDFException::backtrace() const { return backtrace_; }
int32_t CppPDFException::error() const { return error_; }

// The concurrency type is ignored and nothing is set up, so the destructor has nothing to undo.
CppPDFInit::CppPDFInit(CPDFConcurrencyType) {}
CppPDFInit::~CppPDFInit() {}

void CppPDFApplication::run(const char* rootKey) {
    pdfwrap::call("PDFApplication", "run", [&] { PDFApplication::run(rootKey); });
}

void CppPDFApplication::terminate() {
    pdfwrap::call("PDFApplication", "terminate", [] { PDFApplication::terminate(); });
}

PDFStringList::PDFStringList() : list_(nullptr) {
    list_ = listCall("PDFStringList::PDFStringList", [] { return new TextList(); });
}

PDFStringList::PDFStringList(const PDFStringList& other) : list_(nullptr) {
    list_ = listCall("PDFStringList::PDFStringList", [&] { return new TextList(listOf(other.list_)); });
}

PDFStringList& PDFStringList::operator=(const PDFStringList& other) {
    // The contents are replaced, not the vector object, so iterators on this list keep a valid
    // address; their positions are not reset.
    if (this != &other) listCall("PDFStringList::operator=", [&] { listOf(list_) = listOf(other.list_); });
    return *this;
}

// The cast back to the vector type is needed for its destructor to run.
PDFStringList::~PDFStringList() { delete static_cast<TextList*>(list_); }

void PDFStringList::clear() {
    // Iterators keep their positions: one standing on the second text has next 2 against size 0,
    // so its string() throws.
    listCall("PDFStringList::clear", [&] { listOf(list_).clear(); });
}

int PDFStringList::entries() {
    return listCall("PDFStringList::entries", [&] { return static_cast<int>(listOf(list_).size()); });
}

void PDFStringList::append(const char* text, int length) {
    listCall("PDFStringList::append", [&] {
        if (!text) throw std::invalid_argument("a null text");
        // A length below 1 means a zero-terminated text: ("abc", 0) stores abc, while ("abc", 2)
        // stores ab. A positive length is taken exactly, zero bytes included.
        listOf(list_).push_back(length < 1 ? std::string(text) : std::string(text, static_cast<size_t>(length)));
    });
}

void* PDFStringList::operator()() { return list_; }

// Starts before the first text, so next() has to return 1 before string() can be used.
PDFStringListIterator::PDFStringListIterator(PDFStringList& list) : iterator_(nullptr) {
    iterator_ = listCall("PDFStringListIterator::PDFStringListIterator",
                         [&] { return new ListPosition{&listOf(list.list_), 0}; });
}

PDFStringListIterator::PDFStringListIterator(const PDFStringListIterator& other) : iterator_(nullptr) {
    iterator_ = listCall("PDFStringListIterator::PDFStringListIterator",
                         [&] { return new ListPosition(positionOf(other.iterator_)); });
}

PDFStringListIterator& PDFStringListIterator::operator=(const PDFStringListIterator& other) {
    positionOf(iterator_) = positionOf(other.iterator_);
    return *this;
}

PDFStringListIterator::~PDFStringListIterator() { delete static_cast<ListPosition*>(iterator_); }

void PDFStringListIterator::reset() { positionOf(iterator_).next = 0; }

// With two texts the calls return 1, 1 and 0 while the position goes 1, 2, 3; later calls return 0
// and leave it at 3. An empty list gives 0 at once.
int PDFStringListIterator::next() {
    ListPosition& p = positionOf(iterator_);
    if (p.next > p.list->size()) return 0;
    ++p.next;
    return p.next <= p.list->size() ? 1 : 0;
}

void PDFStringListIterator::string(char* buffer, int* length) {
    listCall("PDFStringListIterator::string", [&] {
        ListPosition& p = positionOf(iterator_);
        // Only a current text can be read; before the first or past the last there is none.
        if (p.next == 0 || p.next > p.list->size()) throw std::out_of_range("no current text");
        pdfwrap::textOut((*p.list)[p.next - 1], buffer, length);
    });
}

void* PDFStringListIterator::operator()() { return iterator_; }

namespace {
constexpr const char* kObject = "PDFObject";
}

CppPDFObject::CppPDFObject() : object_(nullptr) {}
CppPDFObject::CppPDFObject(PDFObject* object) : object_(object) {}
// Re-points only this level; the operators of derived wrappers call it before setting their own
// pointer.
CppPDFObject& CppPDFObject::operator=(PDFObject* object) {
    object_ = object;
    return *this;
}
CppPDFObject::operator PDFObject*() { return object_; }

PDFDocument* CppPDFObject::getDocument() {
    return pdfwrap::call(kObject, "getDocument", [&] { return object_->getDocument(); });
}
void CppPDFObject::reset() {
    pdfwrap::call(kObject, "reset", [&] { object_->reset(); });
}
int CppPDFObject::getReuse() {
    return pdfwrap::call(kObject, "getReuse", [&] { return pdfwrap::truth(object_->getReuse()); });
}
void CppPDFObject::setReuse(int reuse) {
    pdfwrap::call(kObject, "setReuse", [&] { object_->setReuse(reuse != 0); });
}
