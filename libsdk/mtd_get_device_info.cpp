// mtd_get_device_info.cpp: the geometry of an MTD partition (the kernel's 32-byte
// mtd_info_user); callers use its size and erase block size.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <syslog.h>

#include "helpers/unique.h"
#include "velm_mtd.h"

// MEMGETINFO writes one whole record of this size, so the minimum `cbInfo` check below depends on
// it.
static_assert(sizeof(mtd_info_user) == 32, "the geometry record is 32 bytes");

extern "C" int VELMMTDGetDeviceInfo(const char* szDevice, struct mtd_info_user* pInfo, int cbInfo)
{
    // The caller's buffer must hold at least the full 32-byte record that MEMGETINFO writes.
    if (!szDevice || !pInfo || cbInfo < static_cast<int>(sizeof(mtd_info_user))) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    // All `cbInfo` bytes are cleared, including any beyond the record, so a failed open leaves the
    // caller a zeroed buffer.
    memset(pInfo, 0, static_cast<size_t>(cbInfo));
    velm::base::UniqueFd fd(open(szDevice, O_RDONLY));
    if (!fd) {
        syslog(LOG_ERR, "%s(%d): fail to open mtd device, errno = %d", __func__, __LINE__, errno);
        return -1;
    }
    if (ioctl(fd.get(), MEMGETINFO, pInfo) < 0) {
        syslog(LOG_ERR, "%s(%d): fail to get mtd size, errno = %d", __func__, __LINE__, errno);
        return -1;
    }
    return 0;
}
