// update_ntp_to_ntpd.cpp: the time client's on/off flag moves from `run_ntpdate` to
// `run_ntpd` in /etc/velminfo.conf. The old key goes only once the new one is written, so a
// failed write keeps the user's setting; a second run finds no `run_ntpdate` and changes
// nothing.
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"

#include "step_keys.h"
#include "steps_settings.h"
#include "vlibc.h"

using namespace settings_steps;

int UpdateNtpToNtpd(const StepEnv&)
{
    const int result = MoveKey(kInfoFile, "run_ntpdate", "run_ntpd") < 0 ? -1 : 0;
    VLOG(LOG_ERR, "updater: %s, err=%d", __func__, result);
    return result;
}
