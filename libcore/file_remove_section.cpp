// file_remove_section.cpp: removes a section's header and entries; its comment lines stay.
#include "vlibc.h"

extern "C" int VLIBCFileRemoveSection(const char* file, const char* section)
{
    return VLIBCFileModifySection(file, section, nullptr, nullptr, VLIBC_SECTION_REMOVE, nullptr);
}
