// steps_tasks.h: migration steps of scheduled tasks, backup data and logs, and of the time
// service's configuration. Each step takes nothing and returns 0 or -1 (see the module of
// each for its inputs and effects); the internal operations are declared for their tests.
#pragma once

#include "configupdate.h"

#include <cstddef>
#include <cstdio>

// Scheduled tasks.
int UpdateCrondConf(const StepEnv& env);
int UpdateSmartTestTasks(const StepEnv& env);
int UpdatePoweroffTask(const StepEnv& env);
int UpdateBkpScheduleToTask(const StepEnv& env);
int UpdateBkpTaskCommand(const StepEnv& env);
int UpdateAutoUpdateSchedule(const StepEnv& env);
// Moves the crontab schedule of `cmd` into a new task and records its id as `schedule_id` of
// section `task` of `file`; `kind` is 0 local, 1 network, 2 cloud, 3 LUN local, 4 LUN network.
// Finishes a move left half done by an earlier run; -1 while the move stays unfinished.
int MoveBkpScheduleToTask(const char* cmd, const char* file, const char* task, int kind);
// Rewrites the command of every task named by a `schedule_id` above 0 in `file` to
// `program option 'section name'`, when that task is the section's own backup task; -1 when
// any named task could not be handled (the others are rewritten all the same).
int UpdateBackupSchedSetting(const char* file, const char* program, const char* option);

// Backup data and logs.
int UpdateBkpConf(const StepEnv& env);
int UpdateLogConvert(const StepEnv& env);
int UpdateFolderBkpMeta(const StepEnv& env);
int UpdateLunBkpDestType(const StepEnv& env);
// One text-log line for a ring-log record body of `length` bytes (nothing for a record
// that cannot be read or whose event has no text).
void ConvertLogRecord(FILE* out, const unsigned char* body, size_t length);
int ConvertBkpSharesToFolders(const char* file);
int MarkFolderBkp(const char* sharePath, const char* folder, const char* archivedPath);

// Time service.
int UpdateNtpConf(const StepEnv& env);
