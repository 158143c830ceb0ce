// update_unlink_old_php_conf.cpp: removes the obsolete "/usr/velm/etc/php.ini". A file that
// is already gone is success.
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"

#include <unistd.h>

#include "steps_services.h"
#include "step_files.h"

int UpdateUnlinkOldPHPConf(const StepEnv&)
{
    int err = 0;
    if (!step_files::RemoveFile("/usr/velm/etc/php.ini")) {
        VLOG(LOG_ERR, "Failed to remove /usr/velm/etc/php.ini, errno=(%m)");
        err = -1;
    }
    VLOG(LOG_ERR, "%s, err: %d", __func__, err);
    return err;
}
