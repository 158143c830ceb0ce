// crontab_schedule_set_no_hup.cpp: writes a schedule record as its crontab line, appended or
// in place of the line of the same command, without making cron reload (callers that write
// several lines signal once at the end).
#include <syslog.h>

#include "helpers/errors.h"
#include "sched/crontab_internal.h"
#include "velm_schedule.h"
#include "vlibc.h"

using namespace velm::sched;

namespace {
// A line longer than this could not be read back by the schedule reader.
constexpr size_t kLineMax = 1023;
} // namespace

extern "C" int VELMScheduleSetNoHup(PVELMSCHEDULE schedule, int append)
{
    if (!ScheduleValid(__func__, schedule)) return -1;
    const std::string line = ScheduleLine(*schedule);
    if (line.size() > kLineMax) return VERR(VLIBC_ERR_BUFFER_TOO_SMALL), -1;
    if (append) {
        CrontabLock lock;
        if (!lock.ok() ||
            VLIBCFileAddLine(kCrontab, nullptr, line.c_str(), VLIBC_LINE_AFTER) <= 0) {
            syslog(LOG_ERR, "%s (%d) Failed to add line in crontab (0x%x)", __FILE_NAME__, __LINE__,
                   VLIBCErrGet());
            return -1;
        }
        return 0;
    }
    if (crontab_update_crontab(schedule->command, line.c_str(), 0) != 0) {
        syslog(LOG_ERR, "%s(%d): fail to set the schedule to /etc/crontab", __func__, __LINE__);
        return -1;
    }
    return 0;
}
