// disk_sys_device_path_get.cpp: the device of the system partition on the disks: the
// RAID array on appliances that support RAID, else the first partition of the first disk.
#include "helpers/errors.h"

#include <cstdio>

#include "velm_volume.h"
#include "vlibc_kv.h"

extern "C" int disk_sys_device_path_get(char* buffer, int size)
{
    if (!buffer || size <= 0) {
        VLOG(LOG_ERR, "out put szDevPath can not be NULL and path length can't be zero");
        return -1;
    }
    if (VLIBCConfSupportRaid())
        snprintf(buffer, static_cast<size_t>(size), "%s", "/dev/md0");
    else
        snprintf(buffer, static_cast<size_t>(size), "%s/%sa1", "/dev", "sd");
    return 0;
}
