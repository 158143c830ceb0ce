// crontab_update_crontab.cpp: the one writer of crontab schedule lines: removes the line of a
// command, or replaces it, or adds the line when the command has none; then gives the crontab
// the mode cron expects and, when asked, makes cron reload it.
#include <cstring>
#include <sys/stat.h>
#include <syslog.h>

#include "helpers/errors.h"
#include "sched/crontab_internal.h"
#include "velm_schedule.h"
#include "vlibc.h"

using namespace velm::sched;

namespace {
// Enough to tell whether the key has a line; a longer line is found all the same (its
// "does not fit" answer means it is there).
constexpr int kLookupBuffer = 128;
} // namespace

extern "C" int crontab_update_crontab(const char* key, const char* line, int hup)
{
    if (!key) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    // One line: a CR or LF inside would let the text add lines of its own to the crontab.
    if (line && strpbrk(line, "\r\n")) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    CrontabLock lock;
    if (!lock.ok()) {
        syslog(LOG_ERR, "%s (%d) Failed to lock crontab (0x%x)", __FILE_NAME__, __LINE__,
               VLIBCErrGet());
        return -1;
    }
    const std::string pattern = CrontabKey(key);
    if (!line) {
        if (VLIBCFileSetLine(kCrontab, pattern.c_str(), nullptr, 0) < 0) {
            syslog(LOG_ERR, "%s (%d) Failed to remove line in crontab (0x%x)", __FILE_NAME__,
                   __LINE__, VLIBCErrGet());
            return -1;
        }
    } else {
        char found[kLookupBuffer];
        int got = VLIBCFileGetLine(kCrontab, pattern.c_str(), found, sizeof found, 0);
        const bool exists = got > 0 || (got < 0 && VLIBCErrGet() == VLIBC_ERR_BUFFER_TOO_SMALL);
        if (got < 0 && !exists) {
            syslog(LOG_ERR, "%s (%d) Failed to get line in crontab (0x%x)", __FILE_NAME__, __LINE__,
                   VLIBCErrGet());
            return -1;
        }
        if (exists) {
            if (VLIBCFileSetLine(kCrontab, pattern.c_str(), line, 0) <= 0) {
                syslog(LOG_ERR, "%s (%d) Failed to set line in crontab (0x%x)", __FILE_NAME__,
                       __LINE__, VLIBCErrGet());
                return -1;
            }
        } else if (VLIBCFileAddLine(kCrontab, nullptr, line, VLIBC_LINE_AFTER) <= 0) {
            syslog(LOG_ERR, "%s (%d) Failed to add line in crontab (0x%x)", __FILE_NAME__, __LINE__,
                   VLIBCErrGet());
            return -1;
        }
    }
    chmod(kCrontab, 0644);
    if (hup == 1 && HupCrond() < 0)
        syslog(LOG_ERR, "%s (%d) Failed to hup crond", __FILE_NAME__, __LINE__);
    return 0;
}
