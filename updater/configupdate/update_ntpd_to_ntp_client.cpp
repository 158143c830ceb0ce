// update_ntpd_to_ntp_client.cpp: the time service splits into a client and a server; the
// client takes over `run_ntpd`, the new server starts off. Runs after UpdateNtpToNtpd in the
// same walk. The old key goes only once the new one is written; `run_ntp_server` is set to
// "no" in every case, so a second run leaves the file as the first one did.
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"

#include "steps_settings.h"
#include "vlibc.h"

using namespace settings_steps;

int UpdateNtpdToNtpClient(const StepEnv&)
{
    int result = 0;
    char value[32] = "";
    if (VLIBCFileGetKeyValue(kInfoFile, "run_ntpd", value, sizeof(value), 0) < 1) {
        VLOG_ERRSTATE(LOG_ERR, "Failed to get run_ntpd in /etc/velminfo.conf. ");
    } else if (VLIBCFileSetKeyValue(kInfoFile, "run_ntp_client", value, "%s=\"%s\"\n") < 0) {
        VLOG_ERRSTATE(LOG_ERR, "Failed to add run_ntp_client in /etc/velminfo.conf. ");
        result = -1;
    } else if (VLIBCFileRemoveKey(kInfoFile, "run_ntpd") < 0) {
        VLOG_ERRSTATE(LOG_ERR, "Failed to remove run_ntpd in /etc/velminfo.conf. ");
        result = -1;
    }
    if (VLIBCFileSetKeyValue(kInfoFile, "run_ntp_server", "no", "%s=\"%s\"\n") < 0) {
        VLOG_ERRSTATE(LOG_ERR, "Failed to add run_ntp_server in /etc/velminfo.conf. ");
        result = -1;
    }
    return result;
}
