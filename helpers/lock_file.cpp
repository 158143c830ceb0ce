// lock_file.cpp: opening a lock file, never through a link and only as root's (lock_file.h).
#include "helpers/lock_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "helpers/errors.h"
#include "helpers/unique.h"

namespace velm::base {

int OpenLockFile(const char* path, bool create)
{
    // O_NOFOLLOW fails on a link as the final name, and O_NONBLOCK keeps a FIFO planted under the
    // name from blocking the open.
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (create ? O_CREAT : 0);
    UniqueFd fd(::open(path, flags, 0644));
    if (!fd) return VERR_ERRNO(VLIBC_ERR_OPEN_FAILED), -1;
    struct stat st {};
    // Checked on the open descriptor, so the test applies to the file actually opened. A file this
    // call creates for a caller other than root is owned by that caller and so refused.
    if (::fstat(fd.get(), &st) != 0) return VERR_ERRNO(VLIBC_ERR_OPEN_FAILED), -1;
    if (!S_ISREG(st.st_mode) || st.st_uid != 0) {
        VLOG(LOG_ERR, "Lock file [%s] refused: owner %u, mode %04o%s", path,
             static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode & 07777),
             S_ISREG(st.st_mode) ? "" : ", not a regular file");
        return VERR(VLIBC_ERR_LOCK_FAILED), -2;
    }
    return fd.release();
}

} // namespace velm::base
