// proc_module_is_load.cpp: answers whether a kernel module is loaded, by its directory under
// /sys/module (present for every loaded module and every built-in one with parameters).
#include <cerrno>
#include <string>
#include <sys/stat.h>

#include "vlibc.h"
#include "helpers/errors.h"

extern "C" int VLIBCModuleIsLoaded(const char* name)
{
    if (!name || !*name) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    std::string path = std::string("/sys/module/") + name;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return 0;
        return VERR(VLIBC_ERR_STAT_FAILED), -1;
    }
    if (S_ISDIR(st.st_mode)) return 1;
    return VERR(VLIBC_ERR_WRONG_TYPE), -1;
}
