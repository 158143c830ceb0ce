// lock_file.h: the one way to open a lock file of the appliance for flock, shared by the core
// library's lock table and the device library's crontab lock.
#pragma once

namespace velm::base {

// Opens a lock file under the lock directory for flock, never through a link, and only when
// it is root's regular file; with `create` a missing file is made (0644). The descriptor; -1
// when it could not be opened (error state from errno, 0x0900 generic); -2 when it is refused
// (0x0400; logged with its owner and mode).
int OpenLockFile(const char* path, bool create);

} // namespace velm::base
