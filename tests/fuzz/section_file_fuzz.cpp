// section_file_fuzz.cpp: sectioned files as input. Lists the sections, loads each, and sets a
// value in the first one with entries: the value must then read back from that section.
#include <string>

#include "fuzz_file.h"
#include "vlibc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string file = fuzz::Write("smb.conf", data, size);
    PSZLIST list = VLIBCSzListAlloc(0);
    if (!list) return 0;
    int count = VLIBCFileEnumSection(file.c_str(), &list);
    std::string target;
    for (int i = 0; i < count && i < 8; ++i) {
        const char* name = VLIBCSzListGet(list, i);
        PSZHASH hash = VLIBCSzHashAlloc(0);
        if (VLIBCFileGetSection(file.c_str(), name, &hash) > 0 && target.empty()) target = name;
        VLIBCSzHashFree(hash);
    }
    VLIBCSzListFree(list);
    if (target.empty()) return 0;
    if (VLIBCFileSetSectionValue(file.c_str(), target.c_str(), "k", "v", "\t%s=%s\n") != 0)
        return 0; // a rewrite may fail on its own terms (a hash that cannot take the entries)
    char value[8];
    if (VLIBCFileGetSectionValue(file.c_str(), target.c_str(), "k", value, sizeof value) != 0 ||
        std::string(value) != "v")
        std::abort();
    return 0;
}
