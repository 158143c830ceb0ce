// update_ntp_to_ntpd.cpp: the time client's on/off flag moves from `run_ntpdate` to
// `run_ntpd` in /etc/velminfo.conf. The old key goes only once the new one is written, so a
// failed write keeps the user's setting; a second run finds no `run_ntpdate` and changes
// nothing.
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"

#include "steps_settings.h"
#include "vlibc.h"

using namespace settings_steps;

int UpdateNtpToNtpd(const StepEnv&)
{
    int result = 0;
    char value[32] = "";
    if (VLIBCFileGetKeyValue(kInfoFile, "run_ntpdate", value, sizeof(value), 0) < 1) {
        VLOG_ERRSTATE(LOG_ERR, "Failed to get run_ntpdate in /etc/velminfo.conf.");
    } else if (VLIBCFileSetKeyValue(kInfoFile, "run_ntpd", value, "%s=\"%s\"\n") < 0) {
        VLOG_ERRSTATE(LOG_ERR, "Failed to add run_ntpd in /etc/velminfo.conf.");
        result = -1;
    } else if (VLIBCFileRemoveKey(kInfoFile, "run_ntpdate") < 0) {
        VLOG_ERRSTATE(LOG_ERR, "Failed to remove run_ntpdate in /etc/velminfo.conf.");
        result = -1;
    }
    VLOG(LOG_ERR, "updater: %s, err=%d", __func__, result);
    return result;
}
