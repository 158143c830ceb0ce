// mtd_modify_fis_entry.cpp: hands one FIS entry update record (name, flash base, size, data
// length) to the appliance MTD driver, which rewrites the directory entry of that name.
#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <syslog.h>

#include "helpers/unique.h"
#include "velm_mtd.h"

extern "C" int VELMMTDModifyFISEntry(const char* szFisDevice, const FIS_ENTRY_UPDATE* pEntry)
{
    if (!szFisDevice || !pEntry) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    velm::base::UniqueFd fd(open(szFisDevice, O_RDWR));
    if (!fd) {
        syslog(LOG_ERR, "%s(%d): fail to open mtd device %s, errno = %d", __func__, __LINE__,
               szFisDevice, errno);
        return -1;
    }
    FIS_ENTRY_UPDATE record = *pEntry;
    if (ioctl(fd.get(), VELM_MTD_IOC_FIS_ENTRY, &record) < 0) {
        syslog(LOG_ERR, "%s: Failed to set the mtd info of %s by ioctl, errno = %d\n", __func__,
               szFisDevice, errno);
        return -1;
    }
    return 0;
}
