// file_utime.cpp: sets a file's access and modification times (0x1, through utimensat; with
// 0x1000 on a final symbolic link itself) and its creation time (0x2, through the appliance
// kernel's call; kernels without it refuse with 0xD900, as the call's absence means).
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#include "vlibc.h"
#include "helpers/errors.h"
#include "internal/velm_stat.h"

namespace {

int CodeOfFailure(int err)
{
    return err == EPERM || err == EACCES || err == ENOSYS ? VLIBC_ERR_NOT_PERMITTED
                                                          : VLIBC_ERR_SYSCALL_FAILED;
}

} // namespace

extern "C" int VLIBCFileUTime(const char* path, int flags, const struct timespec times[3])
{
    if (VARG_BAD(nullptr != path, path)) return -1;
    if (VARG_BAD(!(flags & VELMUTIME_CREATE) || nullptr != times, times)) return -1;
    if (flags & VELMUTIME_ACCESS_MODIFY) {
        int at = (flags & VELMUTIME_NOFOLLOW) ? AT_SYMLINK_NOFOLLOW : 0;
        if (utimensat(AT_FDCWD, path, times, at) != 0) {
            int err = errno;
            VERR(CodeOfFailure(err));
            if (flags & VELMUTIME_LOG)
                VLOG(LOG_ERR, "failed to __NR_utimensat [%s], err: %m", path);
            return -1;
        }
    }
    if (flags & VELMUTIME_CREATE) {
        if (vlibc::internal::VelmSetCreateTime(path, &times[2], flags) != 0) {
            int err = errno;
            VERR(CodeOfFailure(err));
            if (flags & VELMUTIME_LOG) VLOG(LOG_ERR, "failed to VELMUtime [%s], err: %m", path);
            return -1;
        }
    }
    return 0;
}
