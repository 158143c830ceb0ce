// file_get_section_value.cpp: reads one value of a section, cut to the caller's buffer.
#include <cstdio>

#include "helpers/errors.h"
#include "helpers/unique.h"
#include "vlibc_owners.h"
#include "vlibc.h"

using namespace velm::base;

// Loads the whole section into a temporary hash, then copies one key's value into the buffer and
// returns 0. Any failure returns -1.
extern "C" int VLIBCFileGetSectionValue(const char* file, const char* section, const char* key,
                                        char* buffer, int bufferSize)
{
    if (VARG_BAD(nullptr != file, file) || VARG_BAD(nullptr != section, section) ||
        VARG_BAD(nullptr != key, key) || VARG_BAD(nullptr != buffer, buffer) ||
        VARG_BAD(0 < bufferSize, bufferSize))
        return -1;
    vlibc::UniqueHash hash(VLIBCSzHashAlloc(1024));
    if (!hash) return -1;
    // A section that exists but holds no entries also counts as missing.
    if (VLIBCFileGetSection(file, section, HandleRef(hash)) <= 0)
        return VERR(VLIBC_ERR_NO_SECTION), -1;
    const char* value = VLIBCSzHashGetValue(hash.get(), key);
    if (!value) return VERR(VLIBC_ERR_NOT_FOUND), -1;
    // A value too long for the buffer is cut and still NUL-terminated, and the call still returns
    // 0. For example, "abcdef" with bufferSize 4 gives "abc".
    snprintf(buffer, bufferSize, "%s", value);
    return 0;
}
