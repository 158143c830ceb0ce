// info_get_key_val_from_tmp.cpp: reads back a setting published as "/tmp/<name>".
#include <cstdio>
#include <cstring>

#include "internal/errors.h"
#include "internal/unique.h"
#include "vlibc.h"

using namespace vlibc::internal;

extern "C" int VLIBCINFOGetKeyValFromTmp(const char* name, char* buffer, int bufferSize)
{
    if (!name || !buffer || bufferSize <= 0) return VERR(0x0D00), -1;
    char path[64];
    snprintf(path, sizeof path, "/tmp/%s", name);
    UniqueFile fp(std::fopen(path, "re"));
    if (!fp) return -1; // not published: nothing recorded
    if (!std::fgets(buffer, bufferSize, fp.get())) buffer[0] = '\0';
    // The value without the line's end, as it was published.
    buffer[std::strcspn(buffer, "\n")] = '\0';
    return 0;
}
