// info_get_key_val_from_tmp.cpp: reads back a setting published as "/tmp/<name>".
#include <cstdio>
#include <cstring>

#include "helpers/errors.h"
#include "helpers/unique.h"
#include "vlibc.h"

using namespace velm::base;

extern "C" int VLIBCINFOGetKeyValFromTmp(const char* name, char* buffer, int bufferSize)
{
    if (!name || !buffer || bufferSize <= 0) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    // A name cut to fit the contract's 64-byte path would name another file.
    char path[64];
    int n = snprintf(path, sizeof path, "/tmp/%s", name);
    if (n < 0 || static_cast<size_t>(n) >= sizeof path) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    UniqueFile fp(std::fopen(path, "re"));
    if (!fp) return -1; // not published: nothing recorded
    if (!std::fgets(buffer, bufferSize, fp.get())) buffer[0] = '\0';
    // The value without the line's end, as it was published.
    buffer[std::strcspn(buffer, "\n")] = '\0';
    return 0;
}
