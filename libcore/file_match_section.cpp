// file_match_section.cpp: whether a line is the header of a given section of a sectioned
// file: "[", the name byte for byte, "]", then only white space.
#include <string_view>

#include "helpers/errors.h"
#include "helpers/kv_line.h"
#include "vlibc.h"

extern "C" int VLIBCFileMatchSection(const char* line, int length, const char* section)
{
    if (!line || !section || length < 0) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    return velm::base::kv::IsHeaderOf(std::string_view(line, length), section) ? 1 : 0;
}
