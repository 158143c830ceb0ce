// root_mount.cpp: the one mount/unmount sequence of the disks' root partition (root_mount.h).
#define VLOG_MODULE "updater"
#include "root_mount.h"

#include "helpers/errors.h"
#include "updater_lib.h"
#include "velm_volume.h"

RootMount::RootMount()
{
    char device[32] = "";
    disk_sys_device_path_get(device, sizeof device);
    // mounted_ is true only when UPDTMountRoot returns 0, and ReadSystem relies on that flag.
    mounted_ = UPDTMountRoot(device) == 0;
    if (!mounted_) VLOG(LOG_ERR, "fail to mount root partition at %s", kTmpRoot);
}

RootMount::~RootMount()
{
    UPDTUmountRoot();
}

bool RootMount::ReadSystem(SysVersionInfo* sys) const
{
    int result = 0;
    // A failed mount short-circuits, so nothing is read from an unmounted /tmpRoot. The detail
    // code written to result is discarded.
    return mounted_ && UPDTReadSysVersion(kTmpRoot, sys, &result) == 0;
}
