// migrate_set_configure_to_no.cpp: after a firmware update the appliance asks its user to
// confirm the setup again ("configured" becomes "no"), unless the web or group installer
// left its marker file: then the installer's own setup stands.
// Reads /.WEBINST_OK, /.GRINST_OK; writes `configured` of /etc/velminfo.conf under its lock.
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"

#include "steps_settings.h"
#include "vlibc.h"

using namespace settings_steps;

int MigrateSetConfigureToNo(const StepEnv&)
{
    if (VLIBCFileIsRegular("/.WEBINST_OK") == 1 || VLIBCFileIsRegular("/.GRINST_OK") == 1) return 0;
    // Set only when it is not "no" already: a start-up with nothing to change writes nothing.
    if (VLIBCFileCheckKeyValue(kInfoFile, "configured", "no", 0) != 1 &&
        VLIBCINFOSetKeyValue("configured", "no") < 0) {
        VLOG(LOG_ERR, "[%s] Failed to set 'configured' of /etc/velminfo.conf to no", __func__);
        return -1;
    }
    VLOG(LOG_ERR, "[%s] Success to set 'configured' of /etc/velminfo.conf to no", __func__);
    return 0;
}
