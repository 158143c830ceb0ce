// velm_stat.h: the appliance kernel's extended status and creation-time system calls, with
// the fallback used on kernels that lack them.
//
// The calls are 419 (by path), 420 (by descriptor) and 421 (by path, final link not
// followed), each taking the target, the flags and the record; 402 sets a creation time.
// Other kernels answer ENOSYS: the status then comes from stat, fstat or lstat, and the
// creation time reported is the earliest of the access, modification and status-change
// times. A case-insensitive lookup is then an ordinary (case-sensitive) one.
#pragma once

#include "vlibc_file.h"

namespace vlibc::internal {

enum class VelmStatKind { Path, Fd, LinkPath };

// One status call; -1 with errno on failure. Fills the standard fields and the creation time
// as the flags ask (0x1, 0x8; VELMST_IS_CASELESS for a case-insensitive lookup).
int VelmStatCall(VelmStatKind kind, const char* path, int fd, int flags, VELMSTAT* st);

// The status as the library functions give it: the call, 0x0A00 when it fails, and a
// creation time of 0 or -1 (none kept by the file system) replaced by the earliest of the
// three standard times. 0 or -1.
int VelmStatQuery(VelmStatKind kind, const char* path, int fd, int flags, VELMSTAT* st);

// The creation-time setter (402): the path, the time, the flags; -1 with errno on failure.
int VelmSetCreateTime(const char* path, const struct timespec* createTime, int flags);

} // namespace vlibc::internal
