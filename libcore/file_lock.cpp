// file_lock.cpp: takes lock files of the table with flock, waiting up to a timeout. Writers
// of shared configuration files serialise through these locks with the rest of the
// appliance. Locks nest within the process; a held lock is not upgraded.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

#include "helpers/errors.h"
#include "internal/lock_table.h"
#include "vlibc.h"

using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace vlibc::internal;

namespace {

constexpr int kSharedNonBlocking = LOCK_SH | LOCK_NB;
constexpr int kExclusiveNonBlocking = LOCK_EX | LOCK_NB;

// Undoes what one pass did: locks it took are released, nesting it added is taken back.
void ReleaseTouched(const std::vector<LockEntry*>& touched)
{
    for (LockEntry* entry : touched) {
        if (--entry->nesting > 0) continue;
        ::flock(entry->fd, LOCK_UN);
        ::close(entry->fd);
        entry->fd = -1;
        entry->op = 0;
        entry->nesting = 0;
    }
}

enum class Pass { Held, NotHeld, Refused };

Pass LockPass(uint32_t bits, int op)
{
    std::vector<LockEntry*> touched;
    for (LockEntry& entry : LockTable()) {
        if (!(bits & entry.bit)) continue;
        if (entry.fd >= 0) {
            if (entry.op == kSharedNonBlocking && op == kExclusiveNonBlocking) {
                ReleaseTouched(touched);
                return Pass::Refused;
            }
            ++entry.nesting;
            touched.push_back(&entry);
            continue;
        }
        // The lock file keeps its name (other programs lock it too); a planted link is
        // not followed, and a file that is not root's is refused at once (its owner could
        // hold it for ever, or have swapped it).
        int fd = OpenLockFile(entry.path, false);
        if (fd < 0) {
            ReleaseTouched(touched);
            return fd == -2 ? Pass::Refused : Pass::NotHeld;
        }
        if (::flock(fd, op) != 0) {
            ::close(fd);
            ReleaseTouched(touched);
            return Pass::NotHeld;
        }
        entry.fd = fd;
        entry.nesting = 1;
        entry.op = op;
        touched.push_back(&entry);
    }
    return Pass::Held;
}

} // namespace

extern "C" int VLIBCFileLock(int flags, int timeout)
{
    if (VLIBCFileLockCheckDir() != 0) return -1;
    const uint32_t bits = static_cast<uint32_t>(flags) & ~0xFu;
    const int op = flags & 0xF;
    // 50 ms per retry counts 5: the counter reaches 100 per second of waiting.
    for (long elapsed = 0;;) {
        Pass pass = LockPass(bits, op);
        if (pass == Pass::Held) return 0;
        if (pass == Pass::Refused || timeout <= 0) break;
        ::usleep(50 * 1000);
        elapsed += 5;
        if (elapsed > 100L * timeout) break;
    }
    return VERR(VLIBC_ERR_LOCK_FAILED), -1;
}
