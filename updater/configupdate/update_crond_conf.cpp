// update_crond_conf.cpp: UpdateCrondConf drops the crontab lines of two jobs that the
// firmware no longer has: the database vacuum ("vacuumdb") and the removal of the old HTML
// logs ("/bin/rm -f /var/log/*.html"). The crontab is filtered in this process through the
// atomic rewrite beside it, and rewritten only when a line was dropped, so the cron daemon
// never reads a half-written file and a failure leaves the crontab as it was. Both filters
// run under the crontab lock that every writer of the crontab holds (the task scheduler's
// sync, the schedule writers): without it a change made between our read and our rename
// would be lost. When the lock cannot be had the crontab is left alone and the step fails.
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"
#include "helpers/file_rewrite.h"
#include "sched/crontab_internal.h"

#include <string_view>
#include <sys/stat.h>

#include "steps_tasks.h"

namespace {

using vlibc::internal::FileRewrite;

constexpr const char* kCrontab = "/etc/crontab";

enum class FilterResult { Unchanged, Rewritten, ReadFailed, WriteFailed };

// Rewrites the crontab without the lines that contain `text`.
FilterResult DropLinesContaining(std::string_view text)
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
        if (!rewrite.write(line)) return FilterResult::WriteFailed;
    }
    if (rewrite.readFailed()) return FilterResult::ReadFailed;
    if (!dropped) return FilterResult::Unchanged; // the temporary file goes, the crontab stays
    return rewrite.commit() ? FilterResult::Rewritten : FilterResult::WriteFailed;
}

} // namespace

int UpdateCrondConf(const StepEnv&)
{
    velm::sched::CrontabLock lock;
    if (!lock.ok()) {
        VLOG_ERRSTATE(LOG_ERR, "Failed to lock crontab, left as it is. ");
        return -1;
    }
    FilterResult vacuum = DropLinesContaining("vacuumdb");
    if (vacuum == FilterResult::ReadFailed || vacuum == FilterResult::WriteFailed)
        VLOG(LOG_ERR, "Failed to remove vacuumdb from crontab.");
    FilterResult html = DropLinesContaining("/bin/rm -f /var/log/*.html");
    if (html == FilterResult::ReadFailed)
        VLOG(LOG_ERR, "Failed to remove \"rm -f /var/log/\\*.html\" from crontab.");
    else if (html == FilterResult::WriteFailed)
        VLOG(LOG_ERR, "Failed to remove \"rm -f /var/log/*.html\" from crontab.");
    VLOG(LOG_ERR, "%s", __func__);
    return 0;
}
