// str_get.cpp: a newly allocated formatted string (freed with VLIBCStrFree): most results
// fit a first 256 bytes; a longer one is formatted again into exactly the size it needs.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "vlibc.h"
#include "helpers/errors.h"
#include "helpers/unique.h"

extern "C" char* VLIBCStrGet(const char* format, ...)
{
    if (!format) return VERR(VLIBC_ERR_INVALID_ARGUMENT), nullptr;
    constexpr size_t kFirstTry = 256;
    velm::base::UniqueMalloc<char> buf(static_cast<char*>(malloc(kFirstTry)));
    if (!buf) return VERR(VLIBC_ERR_OUT_OF_MEMORY), nullptr;
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(buf.get(), kFirstTry, format, ap);
    va_end(ap);
    if (n < 0) return VERR(VLIBC_ERR_FORMAT_FAILED), nullptr;
    if (static_cast<size_t>(n) < kFirstTry) return buf.release();

    buf.reset(static_cast<char*>(malloc(static_cast<size_t>(n) + 1)));
    if (!buf) return VERR(VLIBC_ERR_OUT_OF_MEMORY), nullptr;
    va_start(ap, format);
    int again = vsnprintf(buf.get(), static_cast<size_t>(n) + 1, format, ap);
    va_end(ap);
    if (again != n) return VERR(VLIBC_ERR_FORMAT_FAILED), nullptr;
    return buf.release();
}
