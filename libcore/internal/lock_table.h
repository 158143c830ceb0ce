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

#include "helpers/lock_file.h"

namespace vlibc::internal {

using namespace velm::base; // the shared base the internals are written on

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

// In a forked child that goes on running this library's code (VLIBCProcFork and the like):
// closes the child's copies of the lock descriptors and forgets them, so that the child
// neither keeps the caller's locks nor thinks it holds them. Async-signal-safe. (Lock files
// are opened close-on-exec: a child that runs another program drops them at exec.)
void CloseLockStreamsInChild();

} // namespace vlibc::internal
