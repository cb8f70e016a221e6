// A number a host hands over, as the whole number a file or a count takes. Converting a double beyond an
// integer type's range (or one that is no number) to that type is undefined: the conversion may give
// anything, and a checked build stops on it. Every such conversion of the builder goes through here.
#pragma once

#include <type_traits>

// v truncated toward zero and held within [lo, hi]; lo for what is no number. lo and hi must be values of
// T that a double holds on both sides (every integer type's own limits do: a bound that rounds up when
// turned into a double is only ever compared against, never converted back).
template <class T>
constexpr T svsWholeNumber(double v, T lo, T hi) {
    static_assert(std::is_integral_v<T>);
    if (!(v > static_cast<double>(lo))) return lo;
    if (!(v < static_cast<double>(hi))) return hi;
    return static_cast<T>(v);
}
