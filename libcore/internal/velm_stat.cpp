// velm_stat.cpp: the extended status calls and their fallback (see velm_stat.h).
#include "internal/velm_stat.h"

#include <cerrno>
#include <cstring>

#include "helpers/errors.h"
#include "helpers/kernel_ext.h"

namespace vlibc::internal {

using namespace velm::base; // the shared base the internals are written on

namespace {

// Reads file status with a creation time through the appliance kernel's extended system calls,
// using stat, fstat or lstat when the kernel answers ENOSYS. VelmStatCall picks the call number by
// kind and passes the descriptor or path as its target. VelmStatQuery wraps it, reporting a read
// failure and filling a missing creation time from the earliest standard time, with a second call
// when the first did not ask for the basic fields. VelmSetCreateTime issues its call with no
// fallback.
constexpr long kNrVelmStat = 419;
constexpr long kNrVelmFStat = 420;
constexpr long kNrVelmLStat = 421;
constexpr long kNrVelmUtime = 402;

bool Before(const timespec& a, const timespec& b)
{
    // Seconds decide first; nanoseconds only break a tie, so {5, 900} comes before {6, 0}.
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

timespec EarliestTime(const struct stat& st)
{
    // With access 100, modification 50 and status change 70 (seconds), the result is 50.
    timespec earliest = st.st_atim;
    if (Before(st.st_mtim, earliest)) earliest = st.st_mtim;
    if (Before(st.st_ctim, earliest)) earliest = st.st_ctim;
    return earliest;
}

bool NoCreateTime(const timespec& t)
{
    return t.tv_sec == 0 || t.tv_sec == -1;
}

// The standard calls in place of the appliance's.
int StandardStat(VelmStatKind kind, const char* path, int fd, VELMSTAT* st)
{
    struct stat plain {};
    int rc = kind == VelmStatKind::Fd     ? fstat(fd, &plain)
             : kind == VelmStatKind::Path ? stat(path, &plain)
                                          : lstat(path, &plain);
    if (rc != 0) return -1;
    st->st = plain;
    st->st_createtime = EarliestTime(plain);
    return 0;
}

} // namespace

int VelmStatCall(VelmStatKind kind, const char* path, int fd, int flags, VELMSTAT* st)
{
    long nr = kind == VelmStatKind::Fd     ? kNrVelmFStat
              : kind == VelmStatKind::Path ? kNrVelmStat
                                           : kNrVelmLStat;
    long target = kind == VelmStatKind::Fd ? SyscallArg(fd) : SyscallArg(path);
    long rc = KernelExtensionSyscall(nr, target, SyscallArg(flags), SyscallArg(st));
    // A result of -1 with errno ENOSYS means the call is missing; any other errno is a real
    // failure.
    if (rc != -1) return 0;
    if (errno != ENOSYS) return -1;
    return StandardStat(kind, path, fd, st);
}

int VelmStatQuery(VelmStatKind kind, const char* path, int fd, int flags, VELMSTAT* st)
{
    if (VelmStatCall(kind, path, fd, flags, st) != 0) return VERR(VLIBC_ERR_READ_FAILED), -1;
    // Done unless a creation time was asked for and the file system gave 0 or -1.
    if (!(flags & VELMST_CREATE_TIME) || !NoCreateTime(st->st_createtime)) return 0;
    // The file system keeps no creation time: the earliest of the standard times stands in.
    if (flags & VELMST_BASIC) {
        // The basic fields were requested, so st->st already holds the standard times.
        st->st_createtime = EarliestTime(st->st);
        return 0;
    }
    VELMSTAT basic{};
    // The caseless flag is kept so the second lookup finds the same file as the first.
    int basicFlags = VELMST_BASIC | (flags & VELMST_IS_CASELESS);
    if (VelmStatCall(kind, path, fd, basicFlags, &basic) != 0)
        return VERR(VLIBC_ERR_READ_FAILED), -1;
    st->st_createtime = EarliestTime(basic.st);
    return 0;
}

int VelmSetCreateTime(const char* path, const struct timespec* createTime, int flags)
{
    long rc = KernelExtensionSyscall(kNrVelmUtime, SyscallArg(path), SyscallArg(createTime),
                                     SyscallArg(flags));
    return rc == -1 ? -1 : 0;
}

} // namespace vlibc::internal
