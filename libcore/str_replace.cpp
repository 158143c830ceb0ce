// str_replace.cpp: replaces the first occurrence of a text, in place or into a destination
// buffer of a given size. Without an occurrence the string is copied unchanged.
#include <cstring>
#include <string>

#include "vlibc.h"
#include "helpers/errors.h"

extern "C" int VLIBCStrReplace(char* str, const char* find, const char* replacement, char* dest,
                               int size)
{
    if (!str || !find || !*find || !replacement || size <= 0)
        return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    std::string result(str);
    size_t at = result.find(find);
    if (at != std::string::npos) result.replace(at, strlen(find), replacement);
    if (result.size() + 1 > static_cast<size_t>(size)) return VERR(VLIBC_ERR_BUFFER_TOO_SMALL), -1;
    memcpy(dest ? dest : str, result.c_str(), result.size() + 1);
    return at != std::string::npos ? 1 : 0;
}
