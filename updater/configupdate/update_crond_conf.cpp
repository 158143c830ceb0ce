// update_crond_conf.cpp: UpdateCrondConf drops the crontab lines of two jobs that the
// firmware no longer has: the database vacuum ("vacuumdb") and the removal of the old HTML
// logs ("/bin/rm -f /var/log/*.html"). The crontab is filtered in this process through the
// atomic rewrite beside it, and rewritten only when a line was dropped, so the cron daemon
// never reads a half-written file and a failure leaves the crontab as it was. Both filters
// run under the crontab lock that every writer of the crontab holds (the task scheduler's
// sync, the schedule writers): without it a change made between our read and our rename
// would be lost. When the lock cannot be had the crontab is left alone and the step fails.
//
// The task runner moved out of shared /tmp, where any user could plant the program that
// root's crontab starts. Crontabs written before still start "/tmp/velmschedtask"; the task
// scheduler's sync replaces those lines, so when the filter sees one it runs the sync once
// (after releasing the lock, which the sync takes itself). A crontab without such a line is
// neither rewritten nor synced.
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"
#include "helpers/file_rewrite.h"
#include "sched/crontab_internal.h"
#include "sched/sched_internal.h"
#include "sched/velm_sched.h"

#include <string_view>
#include <sys/stat.h>

#include "steps_tasks.h"

namespace {

using vlibc::internal::FileRewrite;

constexpr const char* kCrontab = "/etc/crontab";

enum class FilterResult { Unchanged, Rewritten, ReadFailed, WriteFailed };

// Rewrites the crontab without the lines that contain `text`; `seen`, when given, is set when a
// kept line contains `watch`.
FilterResult DropLinesContaining(std::string_view text, std::string_view watch = {},
                                 bool* seen = nullptr)
{
    struct stat st;
    if (stat(kCrontab, &st) != 0) return FilterResult::Unchanged; // no crontab: nothing to drop
    FileRewrite rewrite;
    if (!rewrite.open(kCrontab)) return FilterResult::ReadFailed;
    bool dropped = false;
    for (std::string_view line : rewrite.lines()) {
        if (line.find(text) != std::string_view::npos) {
            dropped = true;
            continue;
        }
        if (seen && line.find(watch) != std::string_view::npos) *seen = true;
        if (!rewrite.write(line)) return FilterResult::WriteFailed;
    }
    if (rewrite.readFailed()) return FilterResult::ReadFailed;
    if (!dropped) return FilterResult::Unchanged; // the temporary file goes, the crontab stays
    return rewrite.commit() ? FilterResult::Rewritten : FilterResult::WriteFailed;
}

// Drops the two retired jobs under the crontab lock; `legacyRunner` tells whether a kept line
// still starts the former task runner. 0, or -1 when the lock cannot be had.
int FilterCrontab(bool* legacyRunner)
{
    velm::sched::CrontabLock lock;
    if (!lock.ok()) {
        VLOG_ERRSTATE(LOG_ERR, "Failed to lock crontab, left as it is. ");
        return -1;
    }
    FilterResult vacuum = DropLinesContaining("vacuumdb", velm::sched::kLegacyRunner, legacyRunner);
    if (vacuum == FilterResult::ReadFailed || vacuum == FilterResult::WriteFailed)
        VLOG(LOG_ERR, "Failed to remove vacuumdb from crontab.");
    FilterResult html = DropLinesContaining("/bin/rm -f /var/log/*.html");
    if (html == FilterResult::ReadFailed)
        VLOG(LOG_ERR, "Failed to remove \"rm -f /var/log/\\*.html\" from crontab.");
    else if (html == FilterResult::WriteFailed)
        VLOG(LOG_ERR, "Failed to remove \"rm -f /var/log/*.html\" from crontab.");
    return 0;
}

} // namespace

int UpdateCrondConf(const StepEnv&)
{
    bool legacyRunner = false;
    if (FilterCrontab(&legacyRunner) < 0) return -1;
    if (legacyRunner && velmschedule_sync() != 0) {
        VLOG_ERRSTATE(LOG_ERR, "Failed to move the task lines off %s. ",
                      velm::sched::kLegacyRunner);
        return -1;
    }
    VLOG(LOG_ERR, "%s", __func__);
    return 0;
}
