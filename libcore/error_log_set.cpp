// error_log_set.cpp: appends one line to a log file (the update log among others) and syncs
// it, so that a line written before a power cut is on disk. The text is written as it is,
// never used as a format.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "vlibc.h"
#include "helpers/errors.h"
#include "helpers/unique.h"

extern "C" int VLIBCErrorLogSet(const char* path, const char* text)
{
    if (!path || !text) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    vlibc::internal::UniqueFile fp(fopen(path, "a"));
    if (!fp) return VERR(VLIBC_ERR_OPEN_FAILED), -1;
    size_t len = strlen(text);
    if ((len && fwrite(text, 1, len, fp.get()) != len) || fputc('\n', fp.get()) == EOF)
        return VERR(VLIBC_ERR_WRITE_FAILED), -1;
    // The stream buffers the line: a full disk or a file-size limit shows only in the flush,
    // the sync or the close, and any of them failing is a failed write.
    // (A file that cannot be synced at all, EINVAL, is not a failed write.)
    if (fflush(fp.get()) != 0 || (fsync(fileno(fp.get())) != 0 && errno != EINVAL))
        return VERR(VLIBC_ERR_WRITE_FAILED), -1;
    if (fclose(fp.release()) != 0) return VERR(VLIBC_ERR_WRITE_FAILED), -1;
    return 0;
}
