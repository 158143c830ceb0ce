// unicode_utf8_str_upper.cpp: Unicode upper-casing of UTF-8 text (so "straße" becomes
// "STRASSE"), with the same case mapping as the library's case-insensitive comparisons.
#include <cstring>
#include <new>
#include <string>

#include "vlibc.h"
#include "helpers/caseless.h"
#include "helpers/errors.h"

extern "C" int VLIBCUnicodeUTF8StrUpper(const char* str, char* dest, int size)
{
    if (!str || !dest || size <= 0) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    try {
        std::string upper;
        if (!velm::base::CaselessUpperUtf8(str, &upper)) return -1;
        if (upper.size() + 1 > static_cast<size_t>(size))
            return VERR(VLIBC_ERR_BUFFER_TOO_SMALL), -1;
        memcpy(dest, upper.c_str(), upper.size() + 1);
        return static_cast<int>(upper.size());
    } catch (const std::bad_alloc&) {
        return VERR(VLIBC_ERR_OUT_OF_MEMORY), -1;
    }
}
