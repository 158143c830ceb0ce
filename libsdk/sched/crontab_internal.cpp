// crontab_internal.cpp: the crontab lock, the reload of cron and the command rules shared by
// the crontab schedules and the task scheduler (see crontab_internal.h).
#include "sched/crontab_internal.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "helpers/errors.h"
#include "helpers/unique.h"
#include "helpers/lock_file.h"
#include "vlibc.h"

namespace velm::sched {

namespace {

// The process's hold on the lock file: one descriptor, taken once, counted for nesting.
struct LockHold {
    int fd = -1;
    int nesting = 0;
};
LockHold& Hold()
{
    static LockHold hold;
    return hold;
}

constexpr int kLockWaitMs = 30 * 1000;
constexpr int kLockRetryMs = 50;

} // namespace

bool TakeCrontabLock()
{
    LockHold& hold = Hold();
    if (hold.nesting > 0) {
        ++hold.nesting;
        return true;
    }
    // A lock directory or lock file that is not root's is refused (logged): the writer fails
    // rather than going ahead unlocked.
    if (VLIBCFileLockCheckDir() != 0) return false;
    // The name is shared with the appliance's other writers; a planted link is not followed.
    velm::base::UniqueFd fd(velm::base::OpenLockFile(kCrontabLockFile, true));
    if (!fd) return VERR(VLIBC_ERR_LOCK_FAILED), false;
    for (int waited = 0;; waited += kLockRetryMs) {
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) break;
        if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= kLockWaitMs)
            return VERR(VLIBC_ERR_LOCK_FAILED), false;
        ::usleep(kLockRetryMs * 1000);
    }
    hold.fd = fd.release();
    hold.nesting = 1;
    return true;
}

void ReleaseCrontabLock()
{
    LockHold& hold = Hold();
    if (hold.nesting <= 0 || --hold.nesting > 0) return;
    ::flock(hold.fd, LOCK_UN);
    ::close(hold.fd);
    hold.fd = -1;
}

int HupCrond()
{
    struct stat st {};
    if (::stat(kCrondPidFile, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    // Only a plain decimal pid above 1: an empty, garbled or planted file never turns into a
    // signal to init or to a process group.
    velm::base::UniqueFile fp(::fopen(kCrondPidFile, "re"));
    if (!fp) return -1;
    char text[32] = {};
    if (!::fgets(text, sizeof text, fp.get())) return -1;
    char* end = nullptr;
    errno = 0;
    long pid = std::strtol(text, &end, 10);
    if (end == text || errno != 0 || pid <= 1 || pid > 0x3FFFFFFF) return -1;
    while (*end == '\n' || *end == '\r' || *end == ' ' || *end == '\t')
        ++end;
    if (*end != '\0' || text[0] < '0' || text[0] > '9') return -1;
    return VLIBCProcSignalByPidFile(kCrondPidFile, SIGHUP) == 0 ? 1 : -1;
}

std::string CrontabKey(const char* key)
{
    std::optional<std::string> written = CrontabCommand(key);
    return written ? *written : std::string(key);
}

std::optional<std::string> CrontabCommand(std::string_view command)
{
    if (command.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
    std::string out;
    out.reserve(command.size() + 8);
    for (size_t i = 0; i < command.size(); ++i) {
        // An already escaped "\%" stays as it is; a bare "%" gets its backslash.
        if (command[i] == '%' && (i == 0 || command[i - 1] != '\\')) out += '\\';
        out += command[i];
    }
    return out;
}

std::string PlainCommand(std::string_view written)
{
    std::string out;
    out.reserve(written.size());
    for (size_t i = 0; i < written.size(); ++i) {
        if (written[i] == '\\' && i + 1 < written.size() && written[i + 1] == '%') continue;
        out += written[i];
    }
    return out;
}

bool ScheduleValid(const char* function, const VELMSCHEDULE* s)
{
    if (!s) {
        VERR(VLIBC_ERR_INVALID_ARGUMENT);
        syslog(LOG_ERR, "%s(%d): PVELMSCHEDULE is NULL", function, __LINE__);
        return false;
    }
    const size_t length = strnlen(s->command, sizeof s->command);
    // An empty command would match (and replace) the first line of the crontab; one holding
    // CR or LF would end the line early. Neither makes a line cron can run.
    const bool commandBad = length == sizeof s->command || length == 0 ||
                            strspn(s->command, " \t") == length ||
                            strpbrk(s->command, "\r\n") != nullptr;
    if ((s->wday & VELM_SCHEDULE_EVERY_DAY) == 0 || s->hour < 0 || s->hour > 23 ||
        s->last_hour < 0 || s->last_hour > 23 || s->hour > s->last_hour || s->hour_interval < 0 ||
        s->hour_interval > 23 || s->min < 0 || s->min > 59 || commandBad) {
        VERR(VLIBC_ERR_INVALID_ARGUMENT);
        syslog(LOG_ERR, "%s(%d): time or command error %d,%d,%d,%d,%.*s", function, __LINE__,
               s->hour, s->min, s->hour_interval, s->last_hour, static_cast<int>(length),
               s->command);
        return false;
    }
    return true;
}

std::string ScheduleLine(const VELMSCHEDULE& s)
{
    char hours[20], wdays[20];
    if (s.hour_interval == 0 || s.hour == s.last_hour)
        snprintf(hours, sizeof hours, "%d", s.hour);
    else
        snprintf(hours, sizeof hours, "%d-%d/%d", s.hour, s.last_hour, s.hour_interval);
    if ((s.wday & VELM_SCHEDULE_EVERY_DAY) == VELM_SCHEDULE_EVERY_DAY) {
        snprintf(wdays, sizeof wdays, "*");
    } else {
        int used = 0;
        wdays[0] = '\0';
        for (int day = 0; day < 7; ++day)
            if (s.wday & (1 << day))
                used += snprintf(wdays + used, sizeof wdays - used, used ? ",%d" : "%d", day);
    }
    std::string line = std::to_string(s.min) + "\t" + hours + "\t*\t*\t" + wdays + "\troot\t";
    line += CrontabCommand(std::string_view(s.command, strnlen(s.command, sizeof s.command)))
                .value_or(std::string());
    return line;
}

} // namespace velm::sched
