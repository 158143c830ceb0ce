// update_unlink_man_util.cpp: removes the obsolete "/usr/velm/etc/manutil.conf". A file
// that is already gone is success.
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"

#include <unistd.h>

#include "steps_services.h"

int UpdateUnlinkManUtil()
{
    constexpr const char* kFile = "/usr/velm/etc/manutil.conf";
    int err = 0;
    if (unlink(kFile) != 0 && errno != ENOENT) {
        VLOG(LOG_ERR, "Failed to update [%s], errno=%m", kFile);
        err = -1;
    }
    VLOG(LOG_ERR, "%s, err: %d", __func__, err);
    return err;
}
