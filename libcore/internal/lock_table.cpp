// lock_table.cpp: the lock files and this process's hold on them (see lock_table.h).
#include "internal/lock_table.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "helpers/errors.h"
#include "helpers/proc_child.h"
#include "helpers/unique.h"

namespace vlibc::internal {

using namespace velm::base; // the shared base the internals are written on

std::array<LockEntry, 28>& LockTable()
{
    static std::array<LockEntry, 28> table{{
        {0x800, "/tmp/lock/lock_velminfo"},
        {0x10, "/tmp/lock/lock_pw"},
        {0x20, "/tmp/lock/lock_gr"},
        {0x80, "/tmp/lock/lock_rc"},
        {0x100, "/tmp/lock/lock_host"},
        {0x40, "/tmp/lock/lock_smb"},
        {0x200, "/tmp/lock/lock_exports"},
        {0x400, "/tmp/lock/lock_nw"},
        {0x1000, "/tmp/lock/lock_apple"},
        {0x2000, "/tmp/lock/lock_snmp"},
        {0x4000, "/tmp/lock/lock_win"},
        {0x8000, "/tmp/lock/lock_tapebkp"},
        {0x10000, "/tmp/lock/lock_connect"},
        {0x20000, "/tmp/lock/lock_usbidmap"},
        {0x40000, "/tmp/lock/lock_duseruid"},
        {0x80000, "/tmp/lock/lock_dusergid"},
        {0x100000, "/tmp/lock/lock_fstab"},
        {0x200000, "/tmp/lock/lock_hotswap"},
        {0x400000, "/tmp/lock/lock_space"},
        {0x800000, "/tmp/lock/lock_ttys1"},
        {0x1000000, "/tmp/lock/lock_srvmgr"},
        {0x2000000, "/tmp/lock/lock_velmmount"},
        {0x4000000, "/tmp/lock/lock_lunbkptask"},
        {0x8000000, "/tmp/lock/lock_lunbkp_env"},
        {0x10000000, "/tmp/lock/lock_pkg"},
        {0x20000000, "/tmp/lock/lock_ftp_currlog"},
        {0x40000000, "/tmp/lock/lock_sshd_refernce"},
        {0x80000000u, "/tmp/lock/lock_sftp_currlog"},
    }};
    return table;
}

// A child that runs another program must not keep our locks: closing its copies of the
// descriptors leaves the parent's locks as they are. Async-signal-safe (close only).
void CloseLockStreamsInChild()
{
    for (LockEntry& entry : LockTable()) {
        if (entry.fd >= 0) ::close(entry.fd);
        entry.fd = -1;
        entry.nesting = 0;
        entry.op = 0;
    }
}

} // namespace vlibc::internal
