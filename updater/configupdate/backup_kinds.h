// backup_kinds.h: the backup kinds whose schedules move from the crontab into tasks, shared
// by the steps that move them and that update their commands.
#pragma once

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "helpers/shell_quote.h"
#include "sched/velm_sched.h"

namespace backupkinds {

struct Kind {
    const char* file;    // sectioned file, one section per task (named after the task)
    const char* program; // the backup program
    const char* option;  // its option that takes the task name
    const char* app;     // the task's application
    const char* action;  // the task's action text (a string key)
};

enum { kLocal = 0, kNetwork = 1, kCloud = 2, kLunLocal = 3, kLunNetwork = 4 };

inline constexpr Kind kKinds[] = {
    {"/etc/velmlocalbkp.conf", "/usr/velm/bin/velmlocalbkp", "-a", "VELM.VDS.BackupApp.LocalBackup",
     "#tree:leaf_usbbkp#"},
    {"/etc/velmnetbkp.conf", "/usr/velm/bin/velmnetbkp", "-a", "VELM.VDS.BackupApp.NetBackup",
     "#netbackup:netbkp_subject#"},
    {"/etc/velmnetbkps3.conf", "/usr/velm/bin/velmnetbkps3", "--s3add",
     "VELM.VDS.BackupApp.S3Backup", "#netbackup:netbkp_s3_main_subject#"},
    {"/usr/velm/etc/lunbkp/lunbkptask.conf", "/usr/velm/bin/velmlunbkp", "--eq",
     "VELM.VDS.BackupApp.LUNBackup", "#lunbkp:local_lunbkp#"},
    {"/usr/velm/etc/lunbkp/lunbkptask.conf", "/usr/velm/bin/velmlunbkp", "--eq",
     "VELM.VDS.BackupApp.LUNBackup", "#lunbkp:net_lunbkp#"},
};

// The command of the old crontab line: `program option "task"` (the old firmware's form,
// used only to find that line).
inline std::string OldCommand(const Kind& kind, const char* task)
{
    return std::string(kind.program) + " " + kind.option + " \"" + task + "\"";
}

// The command a task runs: the task name is text a user chose, so it is one shell word
// however it is spelled.
inline std::string TaskCommand(const char* program, const char* option, const char* task)
{
    return std::string(program) + " " + option + " " + velm::base::ShellQuote(task);
}

// What a `schedule_id` value says: the id of a task (1 to INT_MAX, the range of task ids), no
// task (empty, "0" or negative: "-1" is written for a backup task without a schedule), or
// text that is not a whole number in range (never narrowed into some other id).
struct ScheduleId {
    enum Form { kNone, kTask, kBad } form = kNone;
    int id = 0;
};

inline ScheduleId ParseScheduleId(const char* text)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    if (*text == '\0') return {};
    char* end = nullptr;
    errno = 0;
    const long value = strtol(text, &end, 10);
    const bool whole = end != text && *end == '\0';
    if (whole && value <= 0) return {}; // no task, however negative
    if (!whole || errno == ERANGE || value > INT_MAX) return {ScheduleId::kBad, 0};
    return {ScheduleId::kTask, static_cast<int>(value)};
}

// Whether `task` is the task of backup task `section` of `file`: made for a kind kept in that
// file (its application and action, owner 0) and running that kind's program for this
// section, in the old command form or the new one. Only such a task is the backup task's to
// move or rewrite; a `schedule_id` may be stale and name a task of another program.
inline bool IsSectionTask(const VELM_SCHED_TASK& task, const char* file, const char* section)
{
    if (task.owner != 0) return false;
    for (const Kind& kind : kKinds) {
        if (strcmp(kind.file, file) != 0 || strcmp(task.app, kind.app) != 0 ||
            strcmp(task.action, kind.action) != 0)
            continue;
        if (task.cmd == OldCommand(kind, section) ||
            task.cmd == TaskCommand(kind.program, kind.option, section))
            return true;
    }
    return false;
}

} // namespace backupkinds
