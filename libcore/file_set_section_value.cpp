// file_set_section_value.cpp: sets one key of an existing section. The whole section is
// written back from a hash, so its entries come out in the hash's slot order with the
// caller's format; a missing or empty section is not created.
#include "helpers/errors.h"
#include "helpers/unique.h"
#include "vlibc_owners.h"
#include "vlibc.h"

using namespace velm::base;

extern "C" int VLIBCFileSetSectionValue(const char* file, const char* section, const char* key,
                                        const char* value, const char* format)
{
    if (VARG_BAD(nullptr != file, file) || VARG_BAD(nullptr != section, section) ||
        VARG_BAD(nullptr != key, key) || VARG_BAD(nullptr != value, value) ||
        VARG_BAD(nullptr != format, format))
        return -1;
    vlibc::UniqueHash hash(VLIBCSzHashAlloc(1024));
    if (!hash) return -1;
    int loaded = VLIBCFileGetSection(file, section, HandleRef(hash));
    if (loaded < 0) return -1;
    if (loaded == 0) return VERR(VLIBC_ERR_NO_SECTION), -1;
    if (VLIBCSzHashSetValue(HandleRef(hash), key, value) < 0) return -1;
    return VLIBCFileSetSection(file, section, nullptr, hash.get(), format) == 1 ? 0 : -1;
}
