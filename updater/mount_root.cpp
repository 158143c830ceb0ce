// mount_root.cpp: the root partition of the disks at "/tmpRoot", where the network
// installer's checks and the staging of the system patch files find the installed system.
#define VLOG_MODULE "updater"
#include "helpers/errors.h"
#include "helpers/shell_quote.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "updater_lib.h"
#include "velm_volume.h"

using velm::base::ShellQuote;

int UPDTMountRoot(const char* devPath)
{
    if (!devPath) return -1;
    // "mkdir -p" succeeds on a directory that exists: any other status is a failure.
    int status =
        UPDTShellStatus((std::string("/bin/mkdir -p ") + kTmpRoot + " > /dev/null 2>&1").c_str());
    if (status != 0) {
        VLOG(LOG_ERR, "fail to make directory :%s", kTmpRoot);
        return status;
    }
    FS_INFO* info = nullptr;
    int found = fs_info_get(kTmpRoot, &info);
    bool mounted = found > 0 && info && strcmp(info->device, devPath) == 0;
    fs_info_free(info);
    if (mounted) {
        VLOG(LOG_ERR, "already mounted. dev=%s, path=%s", devPath, kTmpRoot);
        return 0;
    }
    status = UPDTShellStatus(("/bin/mount " + ShellQuote(devPath) + " " + kTmpRoot).c_str());
    if (status != 0) {
        VLOG(LOG_ERR, "mount root partition failed. devPath=%s, path=%s", devPath, kTmpRoot);
        return status;
    }
    return 0;
}

int UPDTUmountRoot()
{
    return UPDTShellStatus((std::string("/bin/umount -f ") + kTmpRoot).c_str());
}
