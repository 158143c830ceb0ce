// mtd_erase_partition.cpp: erases a whole MTD partition in one MEMERASE request. A failed
// erase leaves the partition partly erased; the flash engine erases again on its next attempt.
#include "mtd_whole_partition.h"

extern "C" int VELMMTDErasePartition(const char* szDevice)
{
    if (!szDevice) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    erase_info_user region{};
    auto fd = velm::mtd::OpenWholePartition(__func__, szDevice, &region);
    if (!fd) return -1;
    if (ioctl(fd.get(), MEMERASE, &region) < 0) {
        syslog(LOG_ERR, "Could not erase MTD device: %s, errno = %d\n", szDevice, errno);
        return -1;
    }
    return 0;
}
