// error_log_set.cpp: appends one line to a log file (the update log among others) and syncs
// it, so that a line written before a power cut is on disk. The text is written as it is,
// never used as a format.
//
// The line goes out in one write on a descriptor opened for appending (as fopen's "a"
// would open it), so that lines of several writers do not interleave; the update run
// appends here at every start, and a stdio stream cost it a buffer and more of the C
// library's code.
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "vlibc.h"
#include "helpers/errors.h"
#include "helpers/fd_io.h"
#include "helpers/unique.h"

extern "C" int VLIBCErrorLogSet(const char* path, const char* text)
{
    if (!path || !text) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    velm::base::UniqueFd fd(open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
    if (!fd) return VERR(VLIBC_ERR_OPEN_FAILED), -1;
    std::string line(text);
    line += '\n';
    // A full disk or a file-size limit shows in the write, or only in the sync or the close;
    // any of them failing is a failed write. (A file that cannot be synced at all, EINVAL,
    // is not a failed write.)
    if (!velm::base::WriteAll(fd.get(), line) || (fsync(fd.get()) != 0 && errno != EINVAL))
        return VERR(VLIBC_ERR_WRITE_FAILED), -1;
    if (close(fd.release()) != 0) return VERR(VLIBC_ERR_WRITE_FAILED), -1;
    return 0;
}
