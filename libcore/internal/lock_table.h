// lock_table.h: the process's table of lock files under "/tmp/lock/". Other programs of the
// appliance take the same files with flock, so names and bits are a contract; what this
// process holds (descriptor, nesting count, operation) lives here for the whole run.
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

} // namespace vlibc::internal
