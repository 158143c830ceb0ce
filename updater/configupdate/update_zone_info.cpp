// update_zone_info.cpp: sets the configured time zone again, so that the new firmware's zone
// data replace the copies the old firmware installed ("/etc/localtime", "/etc/TZ").
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"
#include "vlibc_err.h"

#include <cstddef>
#include <vector>

#include "steps_services.h"
#include "velmsdk.h"

int UpdateZoneInfo(const StepEnv&)
{
    std::vector<char> name(256);
    int needed = 0;
    if (VELMZoneGet(name.data(), static_cast<int>(name.size()), &needed) != 0) {
        bool retried = false;
        if (VLIBCErrGet() == VLIBC_ERR_BUFFER_TOO_SMALL && needed > 0) {
            name.assign(static_cast<size_t>(needed), '\0');
            retried = VELMZoneGet(name.data(), needed, &needed) == 0;
        }
        if (!retried) {
            VLOG(LOG_ERR, "get timezone failed");
            return -1;
        }
    }
    syslog(LOG_WARNING, "update zoneinfo: %s", name.data());
    if (VELMZoneSet(name.data()) != 0) {
        VLOG(LOG_ERR, "set timezone failed");
        return -1;
    }
    return 0;
}
