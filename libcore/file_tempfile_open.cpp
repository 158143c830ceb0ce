// file_tempfile_open.cpp: creates a unique file from a template ending in "XXXXXX",
// exclusively and with mode 0600, and returns a write stream on it; the template holds the
// name afterwards.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "vlibc.h"
#include "helpers/errors.h"
#include "helpers/unique.h"

extern "C" FILE* VLIBCFileTempfileOpen(char* szTemplate)
{
    if (!szTemplate) return VERR(VLIBC_ERR_INVALID_ARGUMENT), nullptr;
    velm::base::UniqueFd fd(mkostemp(szTemplate, O_CLOEXEC));
    if (!fd) return VERR(VLIBC_ERR_OPEN_FAILED), nullptr;
    FILE* fp = fdopen(fd.get(), "w");
    if (!fp) {
        unlink(szTemplate);
        return VERR(VLIBC_ERR_OPEN_FAILED), nullptr;
    }
    fd.release();
    return fp;
}
