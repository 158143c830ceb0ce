// error_log_truncate.cpp: empties a log file (creating it). Records nothing: a log that
// cannot be emptied is not a failure of the caller.
#include <cstdio>
#include <unistd.h>

#include "vlibc.h"

extern "C" int VLIBCErrorLogTruncate(const char* path)
{
    if (!path) return 0;
    FILE* fp = fopen(path, "w");
    if (!fp) return 0;
    fflush(fp);
    fsync(fileno(fp));
    return fclose(fp);
}
