// str_trim_space.cpp: trims space, tab, CR and LF at both ends and removes one pair of
// enclosing double quotes, as the key/value files read keys and values.
#include <cstring>

#include "vlibc.h"
#include "helpers/errors.h"
#include "helpers/kv_line.h"

extern "C" int VLIBCStrTrimSpace(char* str, char* dest)
{
    if (!str) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    size_t len = strlen(str);
    // A destination inside the string would be overwritten while it is read.
    if (dest && dest > str && dest <= str + len) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    if (!dest) dest = str;
    std::string_view clean = velm::base::kv::Clean(std::string_view(str, len));
    memmove(dest, clean.data(), clean.size());
    dest[clean.size()] = '\0';
    return static_cast<int>(clean.size());
}
