// migrate_check_info_max_lan_port.cpp: the number of LAN ports is a property of the
// hardware, so the firmware's defaults are copied over the live setting at every start.
// Reads `maxlanport` of /etc.defaults/velminfo.conf; writes it into /etc/velminfo.conf.
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"

#include <cstring>

#include "steps_settings.h"
#include "vlibc.h"
#include "step_keys.h"

using namespace settings_steps;

namespace {
int CopyMaxLanPort()
{
    char value[32] = "";
    if (VLIBCFileGetKeyValue(kInfoDefaultsFile, "maxlanport", value, sizeof(value), 0) < 1) {
        VLOG_ERRSTATE(LOG_ERR,
                      "[%s] failed to get maxlanport from /etc.defaults/velminfo.conf errno=",
                      "MigrateCheckInfoMaxLanPort");
        return -1;
    }
    // Written only when it differs: a start-up with nothing to change writes nothing.
    char current[32] = "";
    if (VLIBCFileGetKeyValue(kInfoFile, "maxlanport", current, sizeof(current), 0) >= 0 &&
        strcmp(current, value) == 0)
        return 0;
    if (VLIBCFileSetKeyValue(kInfoFile, "maxlanport", value, kQuotedLine) < 0) {
        VLOG_ERRSTATE(LOG_ERR, "[%s] failed to set maxlanport(%s) into /etc/velminfo.conf errno=",
                      "MigrateCheckInfoMaxLanPort", value);
        return -1;
    }
    return 0;
}
} // namespace

int MigrateCheckInfoMaxLanPort(const StepEnv&)
{
    const int result = CopyMaxLanPort();
    VLOG(LOG_ERR, "[%s] %s !", __func__, result == 0 ? "Success" : "Failed");
    return result;
}
