// mtd_ilock.cpp: locks (lock == 1) or unlocks (any other value) a whole MTD partition.
// Locked blocks refuse erase and write, so the updater unlocks before erasing.
#include "mtd_whole_partition.h"

extern "C" int VELMMTDILock(const char* szDevice, int lock)
{
    if (!szDevice) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    erase_info_user region{};
    auto fd = velm::mtd::OpenWholePartition(__func__, szDevice, &region);
    if (!fd) return -1;
    if (ioctl(fd.get(), lock == 1 ? MEMLOCK : MEMUNLOCK, &region) < 0) {
        syslog(LOG_ERR, "Could not lock/unlock MTD device: %s, errno = %d\n", szDevice, errno);
        return -1;
    }
    return 0;
}
