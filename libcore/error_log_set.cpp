// error_log_set.cpp: appends one line to a log file (the update log among others) and syncs
// it, so that a line written before a power cut is on disk. The text is written as it is,
// never used as a format.
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "vlibc.h"
#include "internal/errors.h"
#include "internal/unique.h"

extern "C" int VLIBCErrorLogSet(const char* path, const char* text)
{
    if (!path || !text) return VERR(0x0D00), -1;
    vlibc::internal::UniqueFile fp(fopen(path, "a"));
    if (!fp) return VERR(0x0900), -1;
    size_t len = strlen(text);
    if ((len && fwrite(text, 1, len, fp.get()) != len) || fputc('\n', fp.get()) == EOF)
        return VERR(0x0B00), -1;
    fflush(fp.get());
    fsync(fileno(fp.get()));
    return 0;
}
