// version_fuzz.cpp: a VERSION file as input, read as a package's and as the running
// system's. (The comparison of the records is left out: on acceptance it writes the
// machine's update log.)
#include <sys/stat.h>

#include "fuzz_file.h"
#include "version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string root = [] {
        std::string dir = fuzz::Dir() + "/etc.defaults";
        mkdir(dir.c_str(), 0755);
        const char info[] = "unique=\"velm_x86_fuzz\"\n";
        fuzz::Write("etc.defaults/velminfo.conf", reinterpret_cast<const uint8_t*>(info),
                    sizeof info - 1);
        return fuzz::Dir();
    }();
    fuzz::Write("VERSION", data, size);
    fuzz::Write("etc.defaults/VERSION", data, size);
    PatchVersionInfo patch{};
    SysVersionInfo sys{};
    int result = 0;
    (void)UPDTReadPatchVersion(root.c_str(), &patch, &result); // refusals are results too
    (void)UPDTReadSysVersion(root.c_str(), &sys, &result);
    return 0;
}
