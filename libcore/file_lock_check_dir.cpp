// file_lock_check_dir.cpp: prepares "/tmp/lock/" and every lock file of the table, so that
// every program of the appliance finds the same files to flock.
//
// /tmp is shared: a link planted in place of the directory or of a lock file is not
// followed (it is "not a directory" / "not a regular file" and creating over it fails).
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "helpers/errors.h"
#include "internal/lock_table.h"
#include "helpers/unique.h"
#include "vlibc.h"

using namespace vlibc::internal;

extern "C" int VLIBCFileLockCheckDir(void)
{
    struct stat st;
    if (::lstat(kLockDir, &st) != 0 || !S_ISDIR(st.st_mode)) {
        // Programs that lock for the first time at the same moment all try to create the
        // directory: one made meanwhile by another one is as good as our own. Only a real
        // directory counts (lstat: a planted link is not followed).
        bool made = ::mkdir(kLockDir, 0700) == 0;
        if (!made && !(errno == EEXIST && ::lstat(kLockDir, &st) == 0 && S_ISDIR(st.st_mode)))
            return VERR(VLIBC_ERR_LOCK_DIR_FAILED), -1;
        if (made && ::chmod(kLockDir, 0755) != 0) return VERR(VLIBC_ERR_LOCK_DIR_FAILED), -1;
    }
    for (const LockEntry& entry : LockTable()) {
        if (::lstat(entry.path, &st) == 0 && S_ISREG(st.st_mode)) continue;
        UniqueFd fd(
            ::open(entry.path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
        if (!fd) return VERR(VLIBC_ERR_OPEN_FAILED), -1;
    }
    return 0;
}
