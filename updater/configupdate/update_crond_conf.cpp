// update_crond_conf.cpp: UpdateCrondConf drops the crontab lines of two jobs that the
// firmware no longer has: the database vacuum ("vacuumdb") and the removal of the old HTML
// logs ("/bin/rm -f /var/log/*.html"). The crontab is filtered in this process through the
// atomic rewrite beside it, and rewritten only when a line was dropped, so the cron daemon
// never reads a half-written file and a failure leaves the crontab as it was. The filters
// run (after one read that finds what there is to drop) under the crontab lock that every writer of
// the crontab holds (the task scheduler's sync, the schedule writers): without it a change made
// between our read and our rename would be lost. When the lock cannot be had the crontab is left
// alone and the step fails.
//
// The task runner moved out of shared /tmp, where any user could plant the program that
// root's crontab starts. Crontabs written before still start "/tmp/velmschedtask"; the task
// scheduler's sync replaces those lines, so when the filter sees one it runs the sync once
// (after releasing the lock, which the sync takes itself). A crontab without such a line is
// neither rewritten nor synced.
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"
#include "helpers/file_rewrite.h"
#include "helpers/unique.h"
#include "sched/velm_sched.h"

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>

#include "step_files.h"
#include "steps_tasks.h"

namespace {

using velm::base::FileRewrite;
using velm::base::LineReader;

constexpr const char* kCrontab = "/etc/crontab";
constexpr std::string_view kVacuum = "vacuumdb";
constexpr std::string_view kHtmlLogs = "/bin/rm -f /var/log/*.html";

enum class FilterResult { Unchanged, Rewritten, ReadFailed, WriteFailed };

// What the crontab holds of the lines this step looks for, from one read without the lock: a
// start-up whose crontab holds none of them (every start-up after the first) takes no lock and
// opens no rewrite. A crontab that cannot be read counts as holding both retired jobs, so
// that their filters run and report it.
struct Found {
    bool vacuum = false;
    bool htmlLogs = false;
    bool legacyRunner = false; // on a line that the filters keep
};

Found ScanCrontab()
{
    velm::base::UniqueFd fd(open(kCrontab, O_RDONLY | O_CLOEXEC));
    if (!fd) return errno == ENOENT ? Found{} : Found{true, true, false};
    LineReader reader(fd.get());
    Found found;
    for (std::string_view line : LineReader::Lines(reader)) {
        const bool vacuum = line.find(kVacuum) != std::string_view::npos;
        const bool html = line.find(kHtmlLogs) != std::string_view::npos;
        found.vacuum = found.vacuum || vacuum;
        found.htmlLogs = found.htmlLogs || html;
        if (!vacuum && !html && line.find(VELM_SCHED_LEGACY_RUNNER) != std::string_view::npos)
            found.legacyRunner = true;
    }
    if (reader.failed()) found.vacuum = found.htmlLogs = true;
    return found;
}

// Rewrites the crontab without the lines that contain `text` (read again under the lock).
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

// Drops the retired jobs the scan found, under the crontab lock. 0, or -1 when the lock cannot
// be had.
int FilterCrontab(const Found& found)
{
    if (!found.vacuum && !found.htmlLogs) return 0;
    step_files::CrontabHold lock;
    if (!lock.ok()) {
        VLOG_ERRSTATE(LOG_ERR, "Failed to lock crontab, left as it is. ");
        return -1;
    }
    FilterResult vacuum = found.vacuum ? DropLinesContaining(kVacuum) : FilterResult::Unchanged;
    if (vacuum == FilterResult::ReadFailed || vacuum == FilterResult::WriteFailed)
        VLOG(LOG_ERR, "Failed to remove vacuumdb from crontab.");
    FilterResult html = found.htmlLogs ? DropLinesContaining(kHtmlLogs) : FilterResult::Unchanged;
    if (html == FilterResult::ReadFailed)
        VLOG(LOG_ERR, "Failed to remove \"rm -f /var/log/\\*.html\" from crontab.");
    else if (html == FilterResult::WriteFailed)
        VLOG(LOG_ERR, "Failed to remove \"rm -f /var/log/*.html\" from crontab.");
    return 0;
}

} // namespace

int UpdateCrondConf(const StepEnv&)
{
    const Found found = ScanCrontab();
    if (FilterCrontab(found) < 0) return -1;
    if (found.legacyRunner && velmschedule_sync() != 0) {
        VLOG_ERRSTATE(LOG_ERR, "Failed to move the task lines off %s. ", VELM_SCHED_LEGACY_RUNNER);
        return -1;
    }
    VLOG(LOG_ERR, "%s", __func__);
    return 0;
}
