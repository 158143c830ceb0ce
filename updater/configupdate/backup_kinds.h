// backup_kinds.h: the backup kinds whose schedules move from the crontab into tasks, shared
// by the steps that move them and that update their commands.
#pragma once

#include <string>

#include "helpers/shell_quote.h"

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
    return std::string(program) + " " + option + " " + vlibc::internal::ShellQuote(task);
}

} // namespace backupkinds
