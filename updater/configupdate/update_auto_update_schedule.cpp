// update_auto_update_schedule.cpp: UpdateAutoUpdateSchedule. The automatic update job of
// the crontab ran "/usr/velm/bin/autoupdate.php"; the new firmware fetches updates with
// "/usr/velm/sbin/velmupgrade --fetch-all" at the same times. The new line is written
// before the old one is removed, so a failure never leaves the appliance without the job.
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"

#include <cstdio>

#include "steps_tasks.h"
#include "velmsdk.h"

int UpdateAutoUpdateSchedule(const StepEnv&)
{
    constexpr const char* kOldCommand = "/usr/velm/bin/autoupdate.php";
    VELMSCHEDULE schedule{};
    if (VELMScheduleGet(kOldCommand, &schedule) != 1) return 0;
    snprintf(schedule.command, sizeof schedule.command, "%s",
             "/usr/velm/sbin/velmupgrade --fetch-all");
    if (VELMScheduleSet(&schedule, 0) != 0) {
        VLOG_ERRSTATE(LOG_ERR, "Fail to set autoupdate schedule. ");
        return -1;
    }
    if (VELMScheduleRemove(kOldCommand) != 0) {
        VLOG_ERRSTATE(LOG_ERR, "Fail to remove autoupdate schedule. ");
        return -1;
    }
    return 0;
}
