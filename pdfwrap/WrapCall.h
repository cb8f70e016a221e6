// How every wrapper member calls the builder: the call runs inside one translation that turns whatever the
// builder throws into CppPDFException; texts cross as pointer and length, truth values as int.
#pragma once

#include <stdexcept>
#include <string>

#include "CppPDFFrame.h"

namespace pdfwrap {

// Rethrows the exception in flight as CppPDFException. A builder error gives its number, text and
// backtrace; it is taken off the exception manager's list and deleted (the shared memory error excepted),
// so that it cannot fail a later save of the same process. Anything else gives -1 and
// "UEX: <builderClass>::<member>".
[[noreturn]] void rethrowTranslated(const char* builderClass, const char* member);

template <class F>
decltype(auto) call(const char* builderClass, const char* member, F&& f) {
    try {
        return f();
    } catch (...) {
        rethrowTranslated(builderClass, member);
    }
}

// Exactly length bytes of text. A negative length, or a null text with a positive length, is refused
// (as an error of the member) rather than read.
std::string textIn(const char* text, int length);
// Without a buffer *length receives the text's length + 1; with one, the length, and the buffer the text
// and a zero byte (also for an empty text: the buffer holds at least the one byte the first call asked for).
void textOut(const std::string& text, char* buffer, int* length);

inline int truth(bool value) { return value ? 1 : 0; }

}  // namespace pdfwrap

// The special members of a borrowing wrapper with one base wrapper: a null pointer, the object at every
// level, re-pointing every level, and the conversion to its own level.
#define PDFWRAP_LEVEL(Wrapper, Base, Builder, field)   \
    Wrapper::Wrapper() : field(nullptr) {}             \
    Wrapper::Wrapper(Builder* object) : Base(object), field(object) {} \
    Wrapper& Wrapper::operator=(Builder* object) {     \
        Base::operator=(object);                       \
        field = object;                                \
        return *this;                                  \
    }                                                  \
    Wrapper::operator Builder*() { return field; }
