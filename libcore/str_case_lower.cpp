// str_case_lower.cpp: lower-cases the bytes of a string by the C locale's table (ASCII
// letters only; UTF-8 sequences pass unchanged), in place or into a destination.
#include <cstring>

#include "vlibc.h"
#include "helpers/errors.h"

extern "C" int VLIBCStrCaseLower(char* str, char* dest, int size)
{
    if (!str) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    size_t len = strlen(str);
    if (dest && dest != str) {
        if (size <= 0 || len + 1 > static_cast<size_t>(size))
            return VERR(VLIBC_ERR_BUFFER_TOO_SMALL), -1;
        memmove(dest, str, len + 1);
    } else {
        dest = str;
    }
    for (size_t i = 0; i < len; ++i)
        if (dest[i] >= 'A' && dest[i] <= 'Z') dest[i] = static_cast<char>(dest[i] - 'A' + 'a');
    return static_cast<int>(len);
}
