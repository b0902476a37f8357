/*
 * Builds printf-style text in two passes, measuring first, then writing into a string of that
 * size.
 */
#include "platform/exceptions.h"

#include <cstdarg>
#include <cstdio>

namespace clarovex {

std::string Format(const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    va_list copy;
    // Each pass uses up its argument list, so measuring takes a copy.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, pattern, copy);
    va_end(copy);
    std::string out;
    // An encoding error (negative) or empty result returns "".
    if (n > 0) {
        // Room for vsnprintf's terminating null, trimmed afterwards: "abc" takes 4, then 3.
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), pattern, args);
        out.resize(static_cast<size_t>(n));
    }
    va_end(args);
    return out;
}

}  // namespace clarovex
