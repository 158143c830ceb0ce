// file_is_regular.cpp: whether a path names a regular file (links followed).
#include <sys/stat.h>

#include "vlibc.h"

extern "C" int VLIBCFileIsRegular(const char* path)
{
    struct stat st {};
    return path && stat(path, &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
}
