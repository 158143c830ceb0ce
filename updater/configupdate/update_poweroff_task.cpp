// update_poweroff_task.cpp: UpdatePoweroffTask. Power-off jobs of the crontab run the
// power-off program ("/sbin/poweroff" or "/usr/sbin/poweroff", with or without arguments)
// directly; the new firmware lets the feasibility check
// "/usr/velm/bin/velm_poweroff_feasible_check" decide whether to power off. Each such job keeps
// its times, days and user, byte for byte, and its command becomes the check, whole: the job
// is recognised by the program as the first word of its command, never by a text anywhere in
// the line. A command that goes on with more than plain arguments (";", "&&", a redirection)
// is not a plain power-off and stays as it is. The crontab is rewritten once, atomically and
// under the crontab lock, and only when a job changed; cron is not signalled (it starts
// later).
#define VLOG_MODULE "updater_lib"
#include "helpers/errors.h"
#include "helpers/file_rewrite.h"

#include <string>
#include <string_view>
#include <sys/stat.h>

#include "step_files.h"
#include "steps_tasks.h"

namespace {

using velm::base::FileRewrite;

constexpr const char* kCrontab = "/etc/crontab";
constexpr std::string_view kOldCommands[] = {"/sbin/poweroff", "/usr/sbin/poweroff"};
constexpr std::string_view kNewCommand = "/usr/velm/bin/velm_poweroff_feasible_check";
constexpr std::string_view kBlanks = " \t";

// Where the command of a job line of the system crontab starts ("m h dom mon dow user
// command", or "@keyword user command"); npos for a line that is no job (blank, comment,
// variable) or has no command.
size_t CommandStart(std::string_view line)
{
    size_t pos = line.find_first_not_of(kBlanks);
    if (pos == std::string_view::npos) return pos;
    const char first = line[pos];
    if (first != '@' && first != '*' && (first < '0' || first > '9')) return std::string_view::npos;
    for (int field = first == '@' ? 2 : 6; field > 0; --field) {
        pos = line.find_first_of(kBlanks, pos);
        if (pos == std::string_view::npos) return pos;
        pos = line.find_first_not_of(kBlanks, pos);
        if (pos == std::string_view::npos) return pos;
    }
    return pos;
}

// Whether `command` runs the power-off program, alone or with plain arguments.
bool IsPoweroff(std::string_view command)
{
    const size_t end = command.find_first_of(kBlanks);
    const std::string_view program = command.substr(0, end);
    bool known = false;
    for (std::string_view old : kOldCommands)
        known = known || program == old;
    if (!known) return false;
    const std::string_view rest = end == std::string_view::npos ? "" : command.substr(end);
    return rest.find_first_of(";&|<>`$(){}\\%") == std::string_view::npos;
}

// The job line with the feasibility check as its command, or "" when the line is not a
// power-off job. The line's ending ("\n", "\r\n" or none) stays.
std::string PoweroffJob(std::string_view line)
{
    std::string_view body = line;
    if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
    if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
    const size_t start = CommandStart(body);
    if (start == std::string_view::npos) return {};
    std::string_view command = body.substr(start);
    const size_t last = command.find_last_not_of(kBlanks);
    command = command.substr(0, last + 1);
    if (!IsPoweroff(command)) return {};
    return std::string(line.substr(0, start)) + std::string(kNewCommand) +
           std::string(line.substr(body.size()));
}

} // namespace

int UpdatePoweroffTask(const StepEnv&)
{
    struct stat st;
    if (stat(kCrontab, &st) != 0) return 0; // no crontab: no power-off job
    step_files::CrontabHold lock;
    if (!lock.ok()) {
        VLOG_ERRSTATE(LOG_ERR, "Failed to get poweroff task ");
        return -1;
    }
    FileRewrite rewrite;
    if (!rewrite.open(kCrontab)) {
        VLOG_ERRSTATE(LOG_ERR, "Failed to get poweroff task ");
        return -1;
    }
    bool changed = false, ok = true;
    for (std::string_view line : rewrite.lines()) {
        std::string job = PoweroffJob(line);
        changed = changed || !job.empty();
        ok = ok && rewrite.write(job.empty() ? line : std::string_view(job));
    }
    if (rewrite.readFailed()) {
        VLOG_ERRSTATE(LOG_ERR, "Failed to get poweroff task ");
        return -1;
    }
    if (!changed) return 0; // the temporary file goes, the crontab stays
    if (!ok || !rewrite.commit()) {
        VLOG_ERRSTATE(LOG_ERR, "Failed to replace the command of poweroff task ");
        return -1;
    }
    return 0;
}
