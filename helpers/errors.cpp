// errors.cpp: the shared parts of argument checks and the errno-to-code mapping.
#include "helpers/errors.h"

namespace velm::base {

void ArgFailed(const char* module, int line, const char* condition, int value)
{
    // The failed check is logged with its module and line, then recorded as an invalid-argument
    // error under the same module and line.
    syslog(LOG_ERR, "%s:%d Invaild Argument (%s)=[%d]\n", module, line, condition, value);
    RecordError(VLIBC_ERR_INVALID_ARGUMENT, module, line);
}

int CodeFromErrno(int err, int generic)
{
    // Only the six errno values listed get their own code; any other value, zero included, returns
    // the caller's generic code unchanged.
    switch (err) {
    case ENOENT:
        return VLIBC_ERR_NO_SUCH_FILE;
    case EACCES:
        return VLIBC_ERR_ACCESS_DENIED;
    case EIO:
        return VLIBC_ERR_IO;
    case EINTR:
        return VLIBC_ERR_INTERRUPTED;
    case ENOSPC:
        return VLIBC_ERR_NO_SPACE;
    case EROFS:
        return VLIBC_ERR_READ_ONLY_FS;
    default:
        return generic;
    }
}

} // namespace velm::base
