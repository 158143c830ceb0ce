// update_ntp_conf.cpp: UpdateNtpConf. The time service of the new firmware keeps one server,
// the preferred one, and no longer needs the crontab's ntpdate job, its own log, the
// local-clock fudge, the drift file or the old pool include:
//   - the crontab line of "/usr/sbin/ntpdate" goes (cron is not signalled);
//   - every "logfile", "fudge" and "driftfile" line of "/etc/ntp.conf" goes;
//   - the preferred-server line P is the line holding "prefer", else the first line that
//     starts with "server" plus " prefer", else "server 127.127.1.0 prefer"; every line that
//     starts with "server" goes and P is written back (at the end of the file);
//   - "includefile /etc/ntp.conf.pool" goes, and with it "/etc/ntp.conf.pool".
// When P cannot be read the server lines are left alone: deleting them would leave the
// service without a server. Run again, the step leaves the file as it is.
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"
#include "helpers/file_rewrite.h"
#include "helpers/unique.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

#include "steps_tasks.h"
#include "velmsdk.h"
#include "vlibc.h"
#include "step_files.h"

namespace {

constexpr const char* kNtpConf = "/etc/ntp.conf";

// Deletes every line found for `word`; false on a failed deletion.
bool DeleteAll(const char* word, int flags)
{
    for (;;) {
        int result = VELMNtpConfLineSet(word, nullptr, flags);
        if (result < 0) return false;
        if (result == 0) return true;
    }
}

// True when the file's server lines are already what the step makes of them: one line that
// begins with "server", equal to `prefer`, standing last, and no other line naming "prefer".
// Deleting the server lines and adding the preferred one again would then give the same
// bytes through two rewrites, which a start-up is spared.
bool PreferredServerInPlace(const std::string& prefer)
{
    velm::base::UniqueFd fd(open(kNtpConf, O_RDONLY | O_CLOEXEC));
    if (!fd) return false;
    velm::base::LineReader reader(fd.get());
    int servers = 0, prefers = 0;
    std::string lastLine;
    for (std::string_view line : velm::base::LineReader::Lines(reader)) {
        if (line.starts_with("server")) ++servers;
        if (line.find("prefer") != std::string_view::npos) ++prefers;
        lastLine.assign(line);
    }
    return !reader.failed() && servers == 1 && prefers == 1 && lastLine == prefer + "\n";
}

} // namespace

int UpdateNtpConf(const StepEnv&)
{
    if (crontab_update_crontab("/usr/sbin/ntpdate", nullptr, 0) < 0)
        VLOG_ERRSTATE(LOG_ERR, "Failed to remove ntpdate in /etc/crontab.");
    if (VLIBCFileIsRegular(kNtpConf) != 1) return 0;

    if (!DeleteAll("logfile", 0))
        VLOG_ERRSTATE(LOG_ERR, "Failed to remove logfile in /etc/ntp.conf.");
    if (!DeleteAll("fudge", 0)) VLOG_ERRSTATE(LOG_ERR, "Failed to remove fudge in /etc/ntp.conf.");
    if (!DeleteAll("driftfile", 0))
        VLOG_ERRSTATE(LOG_ERR, "Failed to remove driftfile in /etc/ntp.conf.");

    char line[128] = "";
    std::string prefer;
    bool known = true;
    int found = VLIBCFileGetLine(kNtpConf, "prefer", line, sizeof line, 0);
    if (found < 0) {
        VLOG_ERRSTATE(LOG_ERR, "Failed to get prefer line in /etc/ntp.conf.");
        known = false;
    } else if (found > 0) {
        prefer = line;
    } else {
        found = VLIBCFileGetLine(kNtpConf, "server", line, sizeof line, VLIBC_LINE_BEGIN);
        if (found < 0) {
            VLOG_ERRSTATE(LOG_ERR, "Failed to get server line in /etc/ntp.conf.");
            known = false;
        } else if (found > 0) {
            char withPrefer[128];
            snprintf(withPrefer, sizeof withPrefer, "%s prefer", line);
            prefer = withPrefer;
        } else {
            prefer = "server 127.127.1.0 prefer";
        }
    }
    if (known && !PreferredServerInPlace(prefer)) {
        if (!DeleteAll("server", VLIBC_LINE_BEGIN))
            VLOG_ERRSTATE(LOG_ERR, "Failed to remove server line in /etc/ntp.conf.");
        if (VELMNtpConfLineSet("prefer", prefer.c_str(), 0) < 0)
            VLOG_ERRSTATE(LOG_ERR, "Failed to insert prefer server in /etc/ntp.conf.");
    }

    if (VELMNtpConfLineSet("includefile /etc/ntp.conf.pool", nullptr, 0) >= 0) {
        if (!step_files::RemoveFile("/etc/ntp.conf.pool"))
            VLOG(LOG_ERR, "Failed to remove /etc/ntp.conf.pool (%m)");
    } else {
        VLOG(LOG_ERR, "Failed to remove includefile /etc/ntp.conf.pool");
    }
    return 0;
}
