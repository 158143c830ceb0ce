// file_touch.cpp: makes sure a regular file exists, creating it empty when it does not. An
// existing file keeps its content and times. The file is created without following a final
// symbolic link: callers create marker files in user-writable places (shared folders, /tmp),
// where a planted link must not make us create a file elsewhere.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vlibc.h"
#include "helpers/errors.h"

extern "C" int VLIBCFileTouch(const char* path)
{
    if (!path) {
        VLOG(LOG_ERR, "Bad parameters");
        return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    }
    struct stat st {};
    if (stat(path, &st) == 0 && S_ISREG(st.st_mode)) return 0;
    // O_NONBLOCK: a FIFO in the way fails at once instead of waiting for a reader.
    int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        int err = errno;
        VLOG(LOG_ERR, "file exist: %s, errno=%m", path);
        errno = err; // callers report the reason
        return -1;
    }
    close(fd);
    return 0;
}
