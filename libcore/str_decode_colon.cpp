// str_decode_colon.cpp: decodes the colon escape of stored values: ";," is ":" and ";;" is
// ";". A ";" followed by anything else ends the decoded text.
#include <cstring>
#include <string>

#include "vlibc.h"
#include "helpers/errors.h"

extern "C" int VLIBCStrDecodeColon(const char* str, char* dest, int size)
{
    if (!str || !dest) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    size_t len = strlen(str);
    std::string decoded;
    decoded.reserve(len);
    for (size_t i = 0; i < len; ++i) {
        if (str[i] != ';') {
            decoded += str[i];
        } else if (str[i + 1] == ',') {
            decoded += ':';
            ++i;
        } else if (str[i + 1] == ';') {
            decoded += ';';
            ++i;
        } else {
            break;
        }
    }
    // The destination must hold the string's length, and in every case the decoded text
    // with its terminator.
    if (size < 0 || static_cast<size_t>(size) < len ||
        decoded.size() + 1 > static_cast<size_t>(size))
        return VERR(VLIBC_ERR_BUFFER_TOO_SMALL), -1;
    memcpy(dest, decoded.c_str(), decoded.size() + 1);
    return static_cast<int>(decoded.size());
}
