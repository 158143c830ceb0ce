// mtd_modify_partition_size.cpp: hands a partition extent record (flash address, size) to
// the appliance MTD driver, which moves and resizes that MTD partition.
#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <syslog.h>

#include "helpers/unique.h"
#include "velm_mtd.h"

extern "C" int VELMMTDModifyPartitionSize(const char* szDevice, uint32_t start, uint32_t size)
{
    if (!szDevice) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    velm::base::UniqueFd fd(open(szDevice, O_RDWR));
    if (!fd) {
        syslog(LOG_ERR, "%s(%d): fail to open mtd device %s, errno = %d", __func__, __LINE__,
               szDevice, errno);
        return -1;
    }
    MTD_EXTENT extent{start, size};
    if (ioctl(fd.get(), VELM_MTD_IOC_EXTENT, &extent) < 0) {
        syslog(LOG_ERR, "Failed to set the mtd info of %s by ioctl, errno = %d\n", szDevice, errno);
        return -1;
    }
    return 0;
}
