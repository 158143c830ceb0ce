// crontab_schedule_remove_no_hup.cpp: removes the crontab line of a command without making
// cron reload (callers that change several lines signal once at the end).
#include <syslog.h>

#include "helpers/errors.h"
#include "velm_schedule.h"

extern "C" int VELMScheduleRemoveNoHup(const char* key)
{
    if (!key) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    if (crontab_update_crontab(key, nullptr, 0) < 0) {
        syslog(LOG_ERR, "%s(%d): fail to remove schedule to /etc/crontab", __func__, __LINE__);
        return -1;
    }
    return 0;
}
