// file_check_dir.cpp: whether an absolute path names a directory (links followed).
#include <cstring>
#include <sys/stat.h>

#include "vlibc.h"
#include "helpers/errors.h"

extern "C" int VLIBCFileCheckDir(const char* path)
{
    if (!path || strlen(path) <= 1 || path[0] != '/') {
        VERR(VLIBC_ERR_INVALID_ARGUMENT);
        VLOG_ERRSTATE(LOG_ERR, "Parameters error. ");
        return 0;
    }
    struct stat st {};
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}
