// crontab_schedule_set.cpp: writes a schedule record as its crontab line (see
// VELMScheduleSetNoHup) and makes cron reload the crontab.
#include <syslog.h>

#include "sched/crontab_internal.h"
#include "velm_schedule.h"

using namespace velm::sched;

extern "C" int VELMScheduleSet(PVELMSCHEDULE schedule, int append)
{
    if (!ScheduleValid(__func__, schedule)) return -1;
    if (VELMScheduleSetNoHup(schedule, append) != 0) return -1;
    if (HupCrond() < 0) syslog(LOG_ERR, "%s (%d) Failed to hup crond", __FILE_NAME__, __LINE__);
    return 0;
}
