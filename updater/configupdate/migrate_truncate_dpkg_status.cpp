// migrate_truncate_dpkg_status.cpp: the package manager's status file of the firmware image
// describes packages the appliance does not manage that way; it is emptied at every start so
// that package tools start from nothing.
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"

#include <fcntl.h>
#include <unistd.h>

#include "steps_settings.h"

using namespace settings_steps;

int MigrateTruncateDpkgStatus()
{
    const int fd = open(kDpkgStatusFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        VLOG(LOG_ERR, "Failed to truncate the file [%s] [%m]", kDpkgStatusFile);
        return -1;
    }
    close(fd);
    return 0;
}
