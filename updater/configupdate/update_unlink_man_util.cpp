// update_unlink_man_util.cpp: removes the obsolete "/usr/velm/etc/manutil.conf". A file
// that is already gone is success.
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"

#include <unistd.h>

#include "steps_services.h"
#include "step_files.h"

int UpdateUnlinkManUtil(const StepEnv&)
{
    constexpr const char* kFile = "/usr/velm/etc/manutil.conf";
    int err = 0;
    if (!step_files::RemoveFile(kFile)) {
        VLOG(LOG_ERR, "Failed to update [%s], errno=%m", kFile);
        err = -1;
    }
    VLOG(LOG_ERR, "%s, err: %d", __func__, err);
    return err;
}
