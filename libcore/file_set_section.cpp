// file_set_section.cpp: replaces the entries of a section (and renames it when a new name is
// given); the entries come out in the hash's slot order with the caller's line format.
#include "helpers/errors.h"
#include "vlibc.h"

extern "C" int VLIBCFileSetSection(const char* file, const char* section, const char* newName,
                                   PSZHASH hash, const char* format)
{
    if (!hash) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    return VLIBCFileModifySection(file, section, newName, hash, VLIBC_SECTION_REPLACE, format);
}
