// str_cat.cpp: appends a string to a growable buffer that the caller owns (buffer and size
// handles), growing it in steps of 1024 bytes, or by what a long string needs.
#include <cstdlib>
#include <cstring>

#include "vlibc.h"
#include "helpers/errors.h"

namespace {
constexpr size_t kStep = 1024;
// Room for a string: a step, or its length plus one when that is more.
size_t Room(size_t len)
{
    return len > kStep - 2 ? len + 1 : kStep;
}
} // namespace

extern "C" int VLIBCStrCat(char** buffer, int* size, const char* str)
{
    if (!buffer || !size || !str || (*buffer && *size <= 0))
        return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    size_t len = strlen(str);
    size_t used = 0;
    size_t total = *buffer ? static_cast<size_t>(*size) : 0;
    if (*buffer) used = strnlen(*buffer, total);
    if (!*buffer || used + len + 1 > total) {
        size_t grown = total + Room(len);
        if (grown > static_cast<size_t>(INT32_MAX)) return VERR(VLIBC_ERR_OUT_OF_MEMORY), -1;
        char* bigger = static_cast<char*>(realloc(*buffer, grown));
        if (!bigger) return VERR(VLIBC_ERR_OUT_OF_MEMORY), -1;
        if (!*buffer) bigger[0] = '\0';
        *buffer = bigger;
        *size = static_cast<int>(grown);
    }
    memcpy(*buffer + used, str, len + 1);
    return 0;
}
