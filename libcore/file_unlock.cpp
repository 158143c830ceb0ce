// file_unlock.cpp: releases lock files taken with VLIBCFileLock; a lock taken several times
// by this process is released by its last unlock.
#include <sys/file.h>
#include <unistd.h>

#include "helpers/errors.h"
#include "internal/lock_table.h"
#include "vlibc.h"

using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace velm::base;
using namespace vlibc::internal;

extern "C" int VLIBCFileUnlock(int flags)
{
    const uint32_t bits = static_cast<uint32_t>(flags) & ~0xFu;
    int result = 0;
    for (LockEntry& entry : LockTable()) {
        if (!(bits & entry.bit) || entry.fd < 0) continue;
        if (entry.nesting > 1) {
            --entry.nesting;
            continue;
        }
        if (::flock(entry.fd, LOCK_UN) != 0) {
            VERR(VLIBC_ERR_UNLOCK_FAILED);
            result = -1;
        }
        if (::close(entry.fd) != 0) result = -1;
        entry.fd = -1;
        entry.nesting = 0;
        entry.op = 0;
    }
    return result;
}
