// errors.cpp: the shared parts of argument checks and the errno-to-code mapping.
#include "internal/errors.h"

namespace vlibc::internal {

void ArgFailed(const char* module, int line, const char* condition, int value)
{
    syslog(LOG_ERR, "%s:%d Invaild Argument (%s)=[%d]\n", module, line, condition, value);
    VLIBCErrSet(0x0D00, module, line);
}

int CodeFromErrno(int err, int generic)
{
    switch (err) {
    case ENOENT:
        return 0x0700;
    case EACCES:
        return 0x0300;
    case EIO:
        return 0x6C00;
    case EINTR:
        return 0xA700;
    case ENOSPC:
        return 0x2900;
    case EROFS:
        return 0x8400;
    default:
        return generic;
    }
}

} // namespace vlibc::internal
