// mtd_whole_partition.h: what erase, lock and unlock share: the partition opened read-write
// and its geometry read, so that one request covers {start 0, length size}. No block loop and
// no bad-block handling: the driver takes the whole partition in one request.
#pragma once

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <syslog.h>

#include "helpers/unique.h"
#include "velm_mtd.h"

namespace velm::mtd {

// The device open read-write with `region` covering the whole partition, or an invalid
// descriptor after logging under `function` (the public function's name).
inline velm::base::UniqueFd OpenWholePartition(const char* function, const char* device,
                                               erase_info_user* region)
{
    velm::base::UniqueFd fd(open(device, O_RDWR));
    if (!fd) {
        syslog(LOG_ERR, "%s(%d): fail to open mtd device %s, errno = %d", function, __LINE__,
               device, errno);
        return fd;
    }
    mtd_info_user info{};
    if (ioctl(fd.get(), MEMGETINFO, &info) < 0) {
        syslog(LOG_ERR, "%s(%d): Could not get MTD device info for %s, errno = %d", function,
               __LINE__, device, errno);
        fd.reset();
        return fd;
    }
    region->start = 0;
    region->length = info.size;
    return fd;
}

} // namespace velm::mtd
