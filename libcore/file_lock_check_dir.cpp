// file_lock_check_dir.cpp: prepares "/tmp/lock/" and every lock file of the table, so that
// every program of the appliance finds the same files to flock.
//
// /tmp is shared: the directory is used only when it is root's own, a real directory (not a
// link to one) with mode 0755 or tighter. Another user's directory, or one others may write,
// would let them hold or swap the lock files; it is refused (logged with its owner and mode)
// and every lock then fails. A link planted in place of a lock file is not followed (creating
// over it fails); the lock files themselves are checked when they are opened to be locked.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "helpers/errors.h"
#include "helpers/unique.h"
#include "internal/lock_table.h"
#include "vlibc.h"

using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace vlibc::internal;

namespace {

// The directory without its final "/": a trailing slash would make lstat follow a link.
constexpr const char* kLockDirName = "/tmp/lock";

bool DirTrusted(const struct stat& st)
{
    return S_ISDIR(st.st_mode) && st.st_uid == 0 && (st.st_mode & 07777 & ~0755u) == 0;
}

} // namespace

extern "C" int VLIBCFileLockCheckDir(void)
{
    struct stat st;
    if (::lstat(kLockDirName, &st) != 0) {
        if (errno != ENOENT) return VERR(VLIBC_ERR_LOCK_DIR_FAILED), -1;
        // Programs that lock for the first time at the same moment all try to create the
        // directory: one made meanwhile by another one is as good as our own (it is checked
        // below like any other).
        // Made with its final mode, so that a program killed right after the mkdir leaves
        // the directory as every later one expects it; the mode is set again only where a
        // stricter umask took bits away.
        bool made = ::mkdir(kLockDirName, 0755) == 0;
        if (!made && errno != EEXIST) return VERR(VLIBC_ERR_LOCK_DIR_FAILED), -1;
        if (::lstat(kLockDirName, &st) != 0) return VERR(VLIBC_ERR_LOCK_DIR_FAILED), -1;
        if (made && (st.st_mode & 07777) != 0755) {
            if (::chmod(kLockDirName, 0755) != 0 || ::lstat(kLockDirName, &st) != 0)
                return VERR(VLIBC_ERR_LOCK_DIR_FAILED), -1;
        }
    }
    if (!DirTrusted(st)) {
        VLOG(LOG_ERR, "Lock directory [%s] refused: owner %u, mode %04o%s", kLockDirName,
             static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode & 07777),
             S_ISDIR(st.st_mode) ? "" : ", not a directory");
        return VERR(VLIBC_ERR_LOCK_DIR_FAILED), -1;
    }
    for (const LockEntry& entry : LockTable()) {
        if (::lstat(entry.path, &st) == 0 && S_ISREG(st.st_mode)) continue;
        UniqueFd fd(
            ::open(entry.path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
        if (!fd) return VERR(VLIBC_ERR_OPEN_FAILED), -1;
    }
    return 0;
}
