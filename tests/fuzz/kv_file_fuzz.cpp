// kv_file_fuzz.cpp: key/value files as input. Reads keys with both match rules, then sets,
// reads back and removes a key: a value just set must read back as set, and a removed key
// must be gone, whatever else the file holds.
#include <cstring>

#include "fuzz_file.h"
#include "vlibc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string file = fuzz::Write("settings.conf", data, size);
    char value[64];
    for (const char* key : {"key", "buildnumber", "#", "", "k"}) {
        VLIBCFileGetKeyValue(file.c_str(), key, value, sizeof value, 0);
        VLIBCFileGetKeyValue(file.c_str(), key, value, sizeof value, 1);
        VLIBCFileGetKeyValue(file.c_str(), key, nullptr, 0, 0);
    }
    if (VLIBCFileSetKeyValue(file.c_str(), "k", "set value", nullptr) != 1) std::abort();
    if (VLIBCFileGetKeyValue(file.c_str(), "k", value, sizeof value, 0) != 10 ||
        std::strcmp(value, "set value") != 0)
        std::abort();
    if (VLIBCFileGetKeyValue(file.c_str(), "k", value, sizeof value, 1) != 10) std::abort();
    if (VLIBCFileRemoveKey(file.c_str(), "k") < 1) std::abort();
    if (VLIBCFileGetKeyValue(file.c_str(), "k", value, sizeof value, 0) > 0) std::abort();
    return 0;
}
