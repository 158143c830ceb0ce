// lock_table.h: the process's table of lock files under "/tmp/lock/". Other programs of the
// appliance take the same files with flock, so names and bits are a contract; what this
// process holds (descriptor, nesting count, operation) lives here for the whole run.
//
// /tmp is shared: the lock directory and its files are trusted only as root's. A directory
// another user made (or may write) lets that user hold a lock for ever or swap a lock file,
// so that two writers lock different files; such a directory or file is refused, and the
// lock fails rather than the write going ahead unlocked.
#pragma once

#include <array>
#include <cstdint>

namespace vlibc::internal {

inline constexpr const char* kLockDir = "/tmp/lock/";

struct LockEntry {
    uint32_t bit;
    const char* path;
    int fd = -1;     // open on the lock file while held by this process
    int nesting = 0; // how many times this process locked it
    int op = 0;      // the flock operation it was locked with
};

// The table, in its fixed order.
std::array<LockEntry, 28>& LockTable();

// Opens a lock file under the lock directory for flock, never through a link, and only when
// it is root's regular file; with `create` a missing file is made (0644). The descriptor; -1
// when it could not be opened (error state from errno, 0x0900 generic); -2 when it is refused
// (0x0400; logged with its owner and mode).
int OpenLockFile(const char* path, bool create);

} // namespace vlibc::internal
