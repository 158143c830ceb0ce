// update_ntpd_to_ntp_client.cpp: the time service splits into a client and a server; the
// client takes over `run_ntpd`, the new server starts off. Runs after UpdateNtpToNtpd in the
// same walk. The old key goes only once the new one is written; `run_ntp_server` is set to
// "no" in every case, so a second run leaves the file as the first one did.
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"

#include "step_keys.h"
#include "steps_settings.h"
#include "vlibc.h"

using namespace settings_steps;

int UpdateNtpdToNtpClient(const StepEnv&)
{
    int result = MoveKey(kInfoFile, "run_ntpd", "run_ntp_client", " ") < 0 ? -1 : 0;
    if (VLIBCFileSetKeyValue(kInfoFile, "run_ntp_server", "no", kQuotedLine) < 0) {
        VLOG_ERRSTATE(LOG_ERR, "Failed to add run_ntp_server in /etc/velminfo.conf. ");
        result = -1;
    }
    return result;
}
