// update_poweroff_task.cpp: UpdatePoweroffTask. Power-off jobs of the crontab run
// "/sbin/poweroff" directly; the new firmware lets the feasibility check
// "/usr/velm/bin/velm_poweroff_feasible_check" decide whether to power off. Each such line
// keeps its times and days and gets the new command, replaced in place: there is no moment
// at which the schedule is gone from the crontab. Cron is not signalled (it starts later).
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"

#include <string>

#include "steps_tasks.h"
#include "velmsdk.h"
#include "vlibc.h"

namespace {
constexpr const char* kOldCommand = "/sbin/poweroff";
constexpr const char* kNewCommand = "/usr/velm/bin/velm_poweroff_feasible_check";
constexpr int kMaxLines = 4096; // the loop ends even if a replaced line still matched
} // namespace

int UpdatePoweroffTask()
{
    for (int i = 0; i < kMaxLines; ++i) {
        char line[1024] = "";
        int found = VLIBCFileGetLine("/etc/crontab", kOldCommand, line, sizeof line, 0);
        if (found == 0) return 0;
        if (found < 0) {
            VLOG(LOG_ERR, "Failed to get poweroff task");
            return -1;
        }
        std::string text(line);
        for (size_t pos = text.find(kOldCommand); pos != std::string::npos;
             pos = text.find(kOldCommand, pos + std::char_traits<char>::length(kNewCommand)))
            text.replace(pos, std::char_traits<char>::length(kOldCommand), kNewCommand);
        if (crontab_update_crontab(kOldCommand, text.c_str(), 0) < 0) {
            VLOG_ERRSTATE(LOG_ERR, "Failed to replace the command of poweroff task ");
            return -1;
        }
    }
    VLOG(LOG_ERR, "Failed to get poweroff task: %s still found after %d lines", kOldCommand,
         kMaxLines);
    return -1;
}
